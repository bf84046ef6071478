// The online session: one synchroniser, one poll loop and transport, and one endpoint per remote
// player and spectator, with the session's policy on top (handshake, confirmation, disconnects,
// time-sync advice).
#pragma once

#include <array>
#include <memory>

#include "rbk/clock.h"
#include "rbk/network/udp_proto.h"
#include "rbk/poll.h"
#include "rbk/session.h"
#include "rbk/sync.h"
#include "rbk/udp.h"

// Joins three roles in one object: a session for the game to call, a sink for the poll loop and a
// receiver for UDP datagrams. Endpoint events have separate virtual handlers for players and
// spectators, so a subclass can replace either path. The connect status, synchroniser, socket and
// spectator endpoints are direct members and share the session's lifetime, while the player
// endpoints sit in an owned heap array.
class Peer2PeerBackend : public RbkSession, public IPollSink, public Udp::Callbacks {
 public:
  static constexpr int kMaxSpectators = 32;
  static constexpr int kMaxPlayers = 4;
  static constexpr int kPredictionFrames = 8;
  static constexpr int kAdviceIntervalFrames = 240;
  static constexpr int kDefaultPeerTimeoutMs = 5000;
  static constexpr int kDefaultStallNoticeMs = 750;
  static constexpr int kMaxFrame = 0xEFFFFFF;  // the library's largest frame number

  Peer2PeerBackend(const SessionHooks* hooks, const char* game_name, uint16_t local_port, int num_players,
                   int input_size, const RbkNetworkHooks& network);
  ~Peer2PeerBackend() override;

  SessionResult Pump(int timeout_ms) override;
  SessionResult RegisterPlayer(const SessionPlayer* player, int* handle) override;
  SessionResult SubmitInput(int handle, const void* values, int size) override;
  SessionResult GatherInputs(void* values, int size, int* disconnect_flags) override;
  SessionResult EndFrame() override;
  SessionResult DropPlayer(int handle) override;
  SessionResult QueryStats(LinkStats* stats, int handle) override;
  SessionResult SetInputDelay(int handle, int frames) override;
  SessionResult SetPeerTimeout(int ms) override;
  SessionResult SetStallNotice(int ms) override;

  // Sync events are ignored here; a subclass that needs them overrides this empty body.
  virtual void HandleSyncEvent(const Sync::Event&) {}
  virtual void HandleEndpointEvent(const EndpointEvent& event, int handle);
  virtual void HandlePeerEvent(const EndpointEvent& event, int queue);
  virtual void HandleSpectatorEvent(const EndpointEvent& event, int index);

  void DeliverDatagram(const RbkAddress& from, const uint8_t* message, int length) override;

  int ConfirmedFrame() const { return _sync.ConfirmedFrame(); }
  // Read by tests.
  const Sync& Synchroniser() const { return _sync; }
  // The index is not checked, so the caller must keep it inside the endpoint array.
  const UdpProtocol& Endpoint(int queue) const { return _endpoints[static_cast<size_t>(queue)]; }
  const UdpProtocol& Spectator(int index) const { return _spectators[static_cast<size_t>(index)]; }
  const ConnectStatus& LocalStatus(int queue) const { return _local_connect_status[queue]; }
  bool Synchronizing() const { return _synchronizing; }

 private:
  // Remote players and spectators start alike: queue is the endpoint's number in its log lines.
  void StartEndpoint(UdpProtocol& endpoint, int queue, const SessionPlayer& player);
  void DrainEndpointEvents();
  int ConfirmTwoPlayers();
  int ConfirmManyPlayers();
  void DropQueue(int queue, int sync_to);
  void CheckInitialSync();
  void Notify(SessionEventCode code, int a = 0, int b = 0, int c = 0);
  // Handles count from 1. With four players handle 4 passes, yet it is one past the last index of
  // _local_connect_status, so a handle cannot serve as an array index unchanged.
  bool ValidHandle(int handle) const { return handle >= 1 && handle <= _num_players; }

  SessionHooks _hooks;
  RbkClock _clock;
  PollLoop _poll;
  // Declared before _sync, so it is constructed earlier and destroyed later than the synchroniser.
  ConnectStatus _local_connect_status[kMaxPlayers] = {};
  Sync _sync;
  Udp _udp;
  // Null until allocated, so the array's length can be chosen at run time; the spectators below
  // are constructed with the session, whatever number is in use.
  std::unique_ptr<UdpProtocol[]> _endpoints;
  std::array<UdpProtocol, kMaxSpectators> _spectators;
  int _num_spectators = 0;
  int _input_size;
  bool _synchronizing = true;
  int _num_players;
  int _next_recommended_sleep = 0;
  int _next_spectator_frame = 0;
  int _disconnect_timeout = kDefaultPeerTimeoutMs;
  int _disconnect_notify_start = kDefaultStallNoticeMs;
};
