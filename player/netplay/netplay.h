// The netplay glue: from the frontend's four state adapters and initial state to a rollback match
// with the other player, carried by the Steam client layer. One object per match side, so that
// tests can run two in one process; everything runs on the caller's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "netplay/netplay_message.h"
#include "rbk/session.h"
#include "rbk/state_adapters.h"

class SteamLayer;

// Every 60th frame's game RAM checksum is compared with the other player's.
constexpr int kNetplayChecksumEvery = 60;
// A peer not heard from, or heard from without new inputs, is waited for after 2 s and counts as
// gone after 12 s; so does one that lets less than a second of frames through in 12 s.
constexpr int kNetplayStallNoticeMs = 2000;
constexpr int kNetplayPeerTimeoutMs = 12000;
constexpr int kNetplayFramesPerSecond = 60;

// The glue's one state record, also the rollback self test's.
struct NetplayContext {
  // NetplayState.
  enum : int { Idle = 0, HostPreparing = 1, GuestReceiving = 2, Rollback = 3 };
  int state = Idle;
  StateAdapters adapters;
  RbkSession* session = nullptr;
  bool running = false;
  int replays = 0;  // frames replayed by the step hook since the session opened
  bool self_test = false;

  // Initial-state transfer.
  StateBuffer initial_state;
  StateBuffer pre_match_state;
  uint64_t fingerprint = 0;
  std::vector<uint8_t> transfer;
  StateOffer offer;
  uint64_t state_hash = 0;
  uint64_t session_id = 0;
  uint8_t local_index = 0;
  uint64_t match_peer = 0;
  bool accepted = false;
  uint32_t sent_bytes = 0;
  uint32_t acked_bytes = 0;
  uint32_t received_bytes = 0;
  uint64_t last_progress_ms = 0;
  uint64_t offer_timer_ms = 0;
  bool done_sent = false;
  uint64_t progress_timer_ms = 0;

  // The match.
  int local_handle = 0;
  int remote_handle = 0;
  int input_delay = 2;
  int idle_frames = 0;
  std::deque<std::vector<uint8_t>> datagrams;
  std::map<int, uint64_t> local_checksums;
  std::map<int, uint64_t> peer_checksums;
  int last_sent_checksum_frame = -1;
  // The session's confirmed frame as last seen, and since when: a peer that keeps the link alive
  // but sends no input stalls it as a cut link would.
  int confirmed_seen = -1;
  uint64_t confirmed_since_ms = 0;
  bool stall_shown = false;
  // The confirmed frame where the match stalled, and since when (-1: not stalled): a peer that
  // trickles inputs moves the frame now and then but keeps the match standing until it plays a second.
  int stall_frame = -1;
  uint64_t stall_since_ms = 0;
  // A repeated Offer or Done was answered in this pump: at most one answer a pump.
  bool answered_this_pump = false;
  // Chunks were stored in this pump: one Ack for all of them goes out after the messages.
  bool ack_due = false;
  std::string status_text = "Crie uma sala ou procure um amigo.";
  std::string pending_failure;
  std::string last_failure;
  uint64_t last_failure_until_ms = 0;
};

struct NetplaySetup {
  std::function<uint64_t()> now_ms;             // the system's millisecond tick count
  std::function<void(const std::string&)> log;  // one line of the program's log, line break included
};

class Netplay {
 public:
  // Empty members take a steady clock and stdout.
  explicit Netplay(SteamLayer& steam, NetplaySetup setup = {});
  ~Netplay();
  Netplay(const Netplay&) = delete;
  Netplay& operator=(const Netplay&) = delete;

  NetplayContext& Context() { return _c; }
  const NetplayContext& Context() const { return _c; }

  // For the frontend.
  void NetplayConfigure(StateAdapters adapters, StateBuffer initial_state, uint64_t fingerprint);
  void NetplaySetInitialState(const StateBuffer& bytes);
  bool NetplayIsActive() const { return _c.state != NetplayContext::Idle; }
  void NetplayPump();
  bool NetplayRunFrame(uint16_t input);
  void NetplayShutdown();
  bool NetplayPrepareSelfTest();
  // A sync-test session over scripted inputs through this glue's own hooks; prints
  // "RBK_SELFTEST_PASS frames=%d replays=%d" and answers whether every frame was replayed. The
  // session is closed, the game's state put back and the context reset also when it throws.
  bool RollbackSelfTest(int frames);

  // For the online windows and the transfer.
  void NetplayEndMatch();
  void NetplaySetStatus(std::string text);
  void NetplayStartSession();
  void NetplayStartVersus();
  bool NetplaySendMessage(NetplayMessageType type, uint32_t value_a, uint32_t value_b, uint64_t digest,
                          const uint8_t* payload, size_t payload_length, bool reliable);

  // The session's datagram transport.
  int NetplaySendDatagram(const uint8_t* bytes, uint32_t length);
  int NetplayReceiveDatagram(uint8_t* buffer, int capacity);
  int NetplayPeerPort() const { return _c.local_index ^ 7001; }
  uint32_t NetplayClockMs() const { return static_cast<uint32_t>(_now()); }

  // The session's hooks, reached through the object whose session is being called.
  bool NetplaySaveCallback(uint8_t** buffer, int* length, int* checksum, int frame);
  bool NetplayLoadCallback(const uint8_t* buffer, int length);
  bool NetplayDumpCallback(const char* file_name, const uint8_t* buffer, int length);
  void NetplayFreeCallback(uint8_t* buffer);
  bool NetplayStepCallback(int flags);
  bool NetplayEventCallback(const SessionEvent* event);

 // Names the object whose session is being called, for the hooks (netplay_scope.h).
  class Scope;

 private:

  uint64_t Now() const { return _now(); }
  void Log(const std::string& line) { _log(line); }
  void FailNow(const std::string& text);
  void ReceiveMessages();
  void HandleMessage(const NetplayHeader& header, const uint8_t* payload, size_t length);
  void CheckOffer(const NetplayHeader& header, const uint8_t* payload, size_t length);
  // The guest turns the host's offer down and leaves the lobby.
  void RefuseOffer();
  void OnChunk(const NetplayHeader& header, const uint8_t* payload, size_t length);
  void OnDone(const NetplayHeader& header);
  void HostSending();
  void ProgressTexts();
  bool SendOffer();
  // Answers a repeated Offer or Done, once a pump at most.
  void AnswerOnce(NetplayMessageType type, uint64_t digest);
  void AcceptPeerChecksum(int frame, uint64_t checksum);
  void DesyncCheck();
  void StallCheck();

  SteamLayer& _steam;
  std::function<uint64_t()> _now;
  std::function<void(const std::string&)> _log;
  NetplayContext _c;
  std::vector<uint8_t> _packet;
};
