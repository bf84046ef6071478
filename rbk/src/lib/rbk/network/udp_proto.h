// One endpoint: the local end of the link with one remote player or spectator. It shakes hands,
// carries local inputs to the peer until acknowledged, rebuilds the peer's inputs, measures the
// link, watches for silence and reports what happened as events for its session.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "rbk/clock.h"
#include "rbk/game_input.h"
#include "rbk/log.h"
#include "rbk/network/udp_msg.h"
#include "rbk/poll.h"
#include "rbk/ring_buffer.h"
#include "rbk/session.h"
#include "rbk/timesync.h"
#include "rbk/udp.h"

struct EndpointEvent {
  enum Type : int32_t {
    Unknown = -1,
    Connected = 0,
    Synchronizing = 1,
    Synchronized = 2,
    Input = 3,
    Disconnected = 4,
    NetworkInterrupted = 5,
    NetworkResumed = 6,
  };
  Type type = Unknown;
  GameInput input{};                 // Input
  int32_t total = 0, count = 0;      // Synchronizing
  int32_t disconnect_timeout = 0;    // NetworkInterrupted: ms left
};

class UdpProtocol : public IPollSink {
 public:
  enum class State { Syncing, Running, Disconnected };

  static constexpr int kSyncRoundTrips = 5;
  static constexpr int kSyncFirstRetryMs = 500;
  static constexpr int kSyncRetryMs = 2000;
  static constexpr int kRunningRetryMs = 200;
  static constexpr int kKeepAliveMs = 200;
  static constexpr int kQualityReportMs = 1000;
  static constexpr int kStatsMs = 1000;
  static constexpr int kShutdownDelayMs = 5000;
  static constexpr int kUdpHeaderOverhead = 28;
  // What a peer may ask of the local queues: its frames reach at most this far past the local frame,
  // and one message brings at most this many new ones (what 63 pending outputs can hold).
  static constexpr int kMaxFramesAhead = 64;
  static constexpr int kMaxNewFramesPerMessage = 63;
  // Input events one pass may queue: the other slots stay free for the handshake, silence and
  // disconnect events. Frames beyond it are taken from the peer's next message.
  static constexpr int kMaxInputEvents = 63 - 8;
  // Round trips from pongs outside (now - 60 s, now] are not measurements.
  static constexpr uint32_t kMaxRoundTripMs = 60000;

  UdpProtocol();
  ~UdpProtocol() override;
  UdpProtocol(const UdpProtocol&) = delete;
  UdpProtocol& operator=(const UdpProtocol&) = delete;

  // The session's clock and the input size the peer's inputs must have.
  void Attach(const RbkClock* clock, int expected_input_size);

  void Start(Udp* udp, PollLoop* poll, int queue, const char* ip, uint16_t port, ConnectStatus* status);
  void BeginHandshake();
  void SetPeerTimeout(uint32_t ms) { _peer_timeout = ms; }
  void SetStallNotice(uint32_t ms) { _stall_notice = ms; }
  void QueueInput(const GameInput& input);
  bool Owns(const RbkAddress& from) const;
  void HandleDatagram(const uint8_t* bytes, int length);
  bool PopEvent(EndpointEvent& out);
  void NoteLocalFrame(int local_frame);
  int RecommendedWait() { return _timesync.RecommendWait(); }
  bool PeerStatus(int id, int* last_frame) const;
  void FillStats(LinkStats& stats) const;
  void Close();
  bool IsStarted() const { return _udp != nullptr; }
  bool IsRunning() const { return _state == State::Running; }
  bool ServiceLoop(void* cookie) override;

  // Read by tests.
  State CurrentState() const { return _state; }
  uint16_t Magic() const { return _magic; }
  uint16_t RemoteMagic() const { return _remote_magic; }
  int RoundTrip() const { return _round_trip; }
  int SendRate() const { return _kbps_sent; }
  int LocalFrameAdvantage() const { return _local_frame_advantage; }
  int PendingOutputs() const { return _pending_output.size(); }
  int LastReceivedFrame() const { return _last_received_input.frame; }
  uint32_t PeerTimeout() const { return _peer_timeout; }
  uint32_t StallNotice() const { return _stall_notice; }
  uint16_t LastReceiveSequence() const { return _last_recv_seq; }
  void SetStatsCounters(int packets, int bytes, uint32_t stats_start) {
    _packets_sent = packets;
    _bytes_sent = bytes;
    _stats_start_time = stats_start;
  }
  void UpdateStats();

 private:
  struct QueueEntry {
    uint32_t queue_time = 0;
    RbkAddress dest_addr;
    std::unique_ptr<UdpMsg> msg;
  };
  struct HeldMessage {
    uint32_t send_time = 0;
    RbkAddress dest_addr;
    std::unique_ptr<UdpMsg> msg;
  };

  static std::unique_ptr<UdpMsg> NewMessage(UdpMsg::MsgType type);
  void SendMessage(std::unique_ptr<UdpMsg> msg);
  void SendSyncRequest();
  void DrainSendQueue();
  void Transmit(const UdpMsg& msg, const RbkAddress& dest);
  void FlushInputs();
  void QueueEvent(const EndpointEvent& event);
  void Log(const char* format, ...) const RBK_PRINTF(2, 3);
  static void LogSink(const void* self, const char* line);
  void LogMessage(const char* prefix, const UdpMsg& msg) const;
  bool InputAcceptable(const UdpMsg& msg) const;

  bool OnSyncRequest(const UdpMsg& msg);
  bool OnSyncReply(const UdpMsg& msg);
  bool OnInput(const UdpMsg& msg);
  bool OnQualityReport(const UdpMsg& msg);
  bool OnQualityReply(const UdpMsg& msg);
  bool OnInputAck(const UdpMsg& msg);
  void DropAcknowledged(int ack_frame);

  const RbkClock* _clock = nullptr;
  int _expected_input_size = 0;

  Udp* _udp = nullptr;
  RbkAddress _peer_addr;
  uint16_t _magic = 0;
  int _queue = -1;
  uint16_t _remote_magic = 0;
  bool _connected = false;
  int _send_latency = 0;
  int _oop_percent = 0;
  HeldMessage _oo_packet;
  FixedRing<QueueEntry, 64> _send_queue;

  int _round_trip = 0;
  int _packets_sent = 0;
  int _bytes_sent = 0;
  int _kbps_sent = 0;
  uint32_t _stats_start_time = 0;

  ConnectStatus* _local_connect_status = nullptr;
  ConnectStatus _peer_connect_status[UDP_MSG_MAX_PLAYERS];

  State _state = State::Syncing;
  union {
    struct {
      uint32_t roundtrips_remaining;
      uint32_t random;
    } sync;
    struct {
      uint32_t last_quality_report_time;
      uint32_t last_network_stats_interval;
      uint32_t last_input_packet_recv_time;
    } running;
  } _state_record{};

  int _local_frame_advantage = 0;
  int _remote_frame_advantage = 0;
  int _local_frame = 0;  // the session's frame at its last pump

  FixedRing<GameInput, 64> _pending_output;
  GameInput _last_received_input{};
  GameInput _last_sent_input{};
  GameInput _last_acked_input{};
  uint32_t _last_send_time = 0;
  uint32_t _last_recv_time = 0;
  uint32_t _shutdown_timeout = 0;
  bool _disconnect_event_sent = false;
  uint32_t _peer_timeout = 0;
  uint32_t _stall_notice = 0;
  bool _disconnect_notify_sent = false;
  uint16_t _next_send_seq = 0;
  uint16_t _last_recv_seq = 0;

  TimeSync _timesync;
  FixedRing<EndpointEvent, 64> _event_queue;
};

// The runtime generator's 15-bit draw, as the endpoints' magic numbers and handshake values use it.
inline int RbkRand() { return std::rand() & 0x7FFF; }
