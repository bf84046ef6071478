/*
 * Runs a rollback session between peers. The host registers players, then per frame submits local
 * input, gathers the inputs of all players and ends the frame; Pump moves the network, corrects
 * wrong predictions and works out which frame is confirmed. _local_connect_status is the shared
 * record of each queue's last frame and whether it was dropped: the input handlers write it, and
 * _sync and the endpoints are given it. While _synchronizing is set, input is refused and Pump
 * does no more than network work.
 */
#include "rbk/backends/p2p.h"

#include <algorithm>
#include <cstring>

#include "rbk/log.h"

Peer2PeerBackend::Peer2PeerBackend(const SessionHooks* hooks, const char* game_name, uint16_t local_port,
                                   int num_players, int input_size, const RbkNetworkHooks& network)
    : _hooks(*hooks),
      _clock(network),
      _poll(&_clock),
      _sync(_local_connect_status),
      _udp(network, &_clock),
      _input_size(input_size),
      _num_players(std::clamp(num_players, 0, kMaxPlayers)) {
  SyncConfig config{};
  config.hooks = _hooks;
  config.prediction_frames = kPredictionFrames;
  config.num_players = _num_players;
  config.input_size = input_size;
  _sync.Configure(config);
  _udp.Start(local_port, &_poll, this);
  // One endpoint per player, local ones included. Only remote players' endpoints are started, so
  // IsStarted is how the rest of the class tells remote from local.
  _endpoints = std::make_unique<UdpProtocol[]>(static_cast<size_t>(_num_players));
  for (int i = 0; i < _num_players; i++) _endpoints[static_cast<size_t>(i)].Attach(&_clock, input_size);
  // A spectator receives the inputs of all players in one piece, hence the larger size.
  for (UdpProtocol& spectator : _spectators) spectator.Attach(&_clock, input_size * _num_players);
  // Connected, with no frame received yet: -1 comes just before frame 0.
  for (ConnectStatus& status : _local_connect_status) status.Set(false, -1);
  _hooks.on_start(game_name);
}

Peer2PeerBackend::~Peer2PeerBackend() = default;

void Peer2PeerBackend::Notify(SessionEventCode code, int a, int b, int c) {
  SessionEvent event{code, {a, b, c}};
  _hooks.on_notify(&event);
}

// A player's handle is its number, from 1, and its queue is one less. Spectators get no handle
// written; events name them 1000 plus their index.
SessionResult Peer2PeerBackend::RegisterPlayer(const SessionPlayer* player, int* handle) {
  if (player->kind == PlayerSpectator) {
    if (_num_spectators == kMaxSpectators) return SessionResult::SpectatorsFull;
    if (!_synchronizing) return SessionResult::SpectatorTooLate;
    int index = _num_spectators++;
    StartEndpoint(_spectators[static_cast<size_t>(index)], 1000 + index, *player);
    return SessionResult::Ok;
  }
  if (player->number < 1 || player->number > _num_players) return SessionResult::BadPlayerNumber;
  *handle = player->number;
  if (player->kind != PlayerRemote) return SessionResult::Ok;
  int queue = player->number - 1;
  // A remote player holds the session in synchronization until its handshake is done;
  // CheckInitialSync ends that.
  _synchronizing = true;
  StartEndpoint(_endpoints[static_cast<size_t>(queue)], queue, *player);
  return SessionResult::Ok;
}

// Later endpoints take the stored timeouts here, which is why the setters keep them as well as
// passing them on.
void Peer2PeerBackend::StartEndpoint(UdpProtocol& endpoint, int queue, const SessionPlayer& player) {
  endpoint.Start(&_udp, &_poll, queue, player.address, player.port, _local_connect_status);
  endpoint.SetPeerTimeout(static_cast<uint32_t>(_disconnect_timeout));
  endpoint.SetStallNotice(static_cast<uint32_t>(_disconnect_notify_start));
  endpoint.BeginHandshake();
}

// Refused inputs are not queued or sent. During a replay the inputs come from the queues, so new
// ones are turned away.
SessionResult Peer2PeerBackend::SubmitInput(int handle, const void* values, int size) {
  if (_sync.InRollback()) return SessionResult::RollingBack;
  if (_synchronizing) return SessionResult::Syncing;
  if (!ValidHandle(handle)) return SessionResult::BadHandle;
  int queue = handle - 1;
  GameInput input;
  input.Assign(GameInput::NullFrame, values, size);
  // PushLocal sets the frame the input was stored under, which an input delay can move from the
  // current one.
  if (!_sync.PushLocal(queue, input)) return SessionResult::PredictionFull;
  // No frame means the input was not stored under one, so there is nothing to send, and the call
  // still succeeds.
  if (input.frame == GameInput::NullFrame) return SessionResult::Ok;
  RbkLog("setting local connect status for local queue %d to %d", queue, input.frame);
  // Keeps the disconnected flag and moves only the frame. It comes before queueing because the
  // endpoints were given this array.
  _local_connect_status[queue].Set(_local_connect_status[queue].disconnected(), input.frame);
  for (int i = 0; i < _num_players; i++) {
    UdpProtocol& endpoint = _endpoints[static_cast<size_t>(i)];
    if (endpoint.IsStarted()) endpoint.QueueInput(input);
  }
  return SessionResult::Ok;
}

SessionResult Peer2PeerBackend::GatherInputs(void* values, int size, int* disconnect_flags) {
  if (_synchronizing) return SessionResult::Syncing;
  int flags = _sync.ReadPredicted(values, size);
  if (disconnect_flags) *disconnect_flags = flags;
  return SessionResult::Ok;
}

SessionResult Peer2PeerBackend::EndFrame() {
  RbkLog("End of frame (%d)...\n", _sync.FrameCount());
  // The frame counter advances first, so Pump tells the endpoints the new frame and measures
  // against it.
  _sync.NextFrame();
  Pump(0);
  Sync::Event event;
  while (_sync.PollEvent(event)) HandleSyncEvent(event);
  return SessionResult::Ok;
}

SessionResult Peer2PeerBackend::Pump(int timeout_ms) {
  // An EndFrame made during a replay also lands here; returning keeps network events and a second
  // rollback out of the running one.
  if (_sync.InRollback()) return SessionResult::Ok;
  _poll.RunOnce(0);
  // Runs during synchronization too, since the handshake events that end it arrive here.
  DrainEndpointEvents();
  if (_synchronizing) return SessionResult::Ok;

  // May rewind and replay, so the frame count is read after it.
  _sync.VerifyPredictions();
  int frame = _sync.FrameCount();
  for (int i = 0; i < _num_players; i++) _endpoints[static_cast<size_t>(i)].NoteLocalFrame(frame);

  int total = _num_players <= 2 ? ConfirmTwoPlayers() : ConfirmManyPlayers();
  RbkLog("last confirmed frame in p2p backend is %d.\n", total);
  // With no connected queue the total stays at the largest frame: nothing to confirm or feed then.
  if (total >= 0 && total != kMaxFrame) {
    if (_num_spectators > 0) {
      // Catches spectators up with each confirmed frame in order: with 10 next and 12 confirmed,
      // frames 10, 11 and 12 go out. This precedes ConfirmThrough, after which _sync need not keep
      // those inputs.
      while (_next_spectator_frame <= total) {
        RbkLog("pushing frame %d to spectators.\n", _next_spectator_frame);
        GameInput input;
        input.Assign(_next_spectator_frame, nullptr, _input_size * _num_players);
        _sync.ReadConfirmed(input.bits, input.size, _next_spectator_frame);
        for (int s = 0; s < _num_spectators; s++) _spectators[static_cast<size_t>(s)].QueueInput(input);
        _next_spectator_frame++;
      }
    }
    RbkLog("setting confirmed frame in sync to %d.\n", total);
    _sync.ConfirmThrough(total);
  }

  // The slowest link decides the advice. After a notice the next one waits kAdviceIntervalFrames;
  // a wait of 0 starts no pause, so the check is repeated on the next pump.
  if (frame > _next_recommended_sleep) {
    int wait = 0;
    for (int i = 0; i < _num_players; i++) wait = std::max(wait, _endpoints[static_cast<size_t>(i)].RecommendedWait());
    if (wait > 0) {
      Notify(SessionEventCode::TimeSyncAdvice, wait);
      _next_recommended_sleep = frame + kAdviceIntervalFrames;
    }
  }
  // The timeout acts as a switch: any nonzero value gives one sleep of 1 ms.
  if (timeout_ms) _clock.Sleep(1);
  return SessionResult::Ok;
}

// The confirmed frame is the lowest last frame among the queues still connected here: 120 and 117
// give 117. A queue its own peer reports as gone is dropped at the minimum reached so far.
int Peer2PeerBackend::ConfirmTwoPlayers() {
  int total = kMaxFrame;
  for (int i = 0; i < _num_players; i++) {
    bool queue_connected = true;
    UdpProtocol& endpoint = _endpoints[static_cast<size_t>(i)];
    if (endpoint.IsRunning()) {
      int ignored;
      queue_connected = endpoint.PeerStatus(i, &ignored);
    }
    const ConnectStatus& status = _local_connect_status[i];
    if (!status.disconnected()) total = std::min(total, status.last_frame());
    RbkLog("  local endp: connected = %d, last_received = %d, total_min_confirmed = %d.\n", !status.disconnected(),
           status.last_frame(), total);
    if (!queue_connected && !status.disconnected()) {
      RbkLog("disconnecting i %d by remote request.\n", i);
      DropQueue(i, total);
    }
    RbkLog("  total_min_confirmed = %d.\n", total);
  }
  return total;
}

// With more peers, a frame counts as confirmed once all running peers have it too. If this side
// has a queue up to 50 and two peers report 48 and 47, the queue's minimum is 47, and the lowest
// queue minimum is the result.
int Peer2PeerBackend::ConfirmManyPlayers() {
  int total = kMaxFrame;
  for (int queue = 0; queue < _num_players; queue++) {
    bool queue_connected = true;
    int queue_min = kMaxFrame;
    RbkLog("considering queue %d.\n", queue);
    for (int i = 0; i < _num_players; i++) {
      UdpProtocol& endpoint = _endpoints[static_cast<size_t>(i)];
      if (endpoint.IsRunning()) {
        int last_received;
        bool connected = endpoint.PeerStatus(queue, &last_received);
        queue_connected = queue_connected && connected;
        queue_min = std::min(queue_min, last_received);
        RbkLog("  endpoint %d: connected = %d, last_received = %d, queue_min_confirmed = %d.\n", i, connected,
               last_received, queue_min);
      } else {
        RbkLog("  endpoint %d: ignoring... not running.\n", i);
      }
    }
    const ConnectStatus& status = _local_connect_status[queue];
    if (!status.disconnected()) queue_min = std::min(queue_min, status.last_frame());
    RbkLog("  local endp: connected = %d, last_received = %d, queue_min_confirmed = %d.\n", !status.disconnected(),
           status.last_frame(), queue_min);
    if (queue_connected) {
      total = std::min(total, queue_min);
    } else if (!status.disconnected() || status.last_frame() > queue_min) {
      RbkLog("disconnecting queue %d by remote request.\n", queue);
      DropQueue(queue, queue_min);
    }
    RbkLog("  total_min_confirmed = %d.\n", total);
  }
  return total;
}

void Peer2PeerBackend::DrainEndpointEvents() {
  EndpointEvent event;
  for (int i = 0; i < _num_players; i++) {
    UdpProtocol& endpoint = _endpoints[static_cast<size_t>(i)];
    event.type = EndpointEvent::Unknown;
    while (endpoint.PopEvent(event)) HandlePeerEvent(event, i);
  }
  for (int s = 0; s < _num_spectators; s++) {
    UdpProtocol& endpoint = _spectators[static_cast<size_t>(s)];
    event.type = EndpointEvent::Unknown;
    while (endpoint.PopEvent(event)) HandleSpectatorEvent(event, s);
  }
}

void Peer2PeerBackend::HandlePeerEvent(const EndpointEvent& event, int queue) {
  // The host hears of the event before the queue is changed by it.
  HandleEndpointEvent(event, queue + 1);
  switch (event.type) {
    case EndpointEvent::Input: {
      // Input still waiting from a dropped player is ignored, or it would move the frame at which
      // the queue was cut off.
      if (_local_connect_status[queue].disconnected()) break;
      int current_remote_frame = _local_connect_status[queue].last_frame();
      int new_remote_frame = event.input.frame;
      // Inputs must arrive without gaps: after 41 comes 42. The first one, after -1, may have any
      // frame.
      RBK_ASSERT(current_remote_frame == -1 || new_remote_frame == (current_remote_frame + 1));
      GameInput input = event.input;
      _sync.PushRemote(queue, input);
      RbkLog("setting remote connect status for queue %d to %d\n", queue, event.input.frame);
      _local_connect_status[queue].Set(_local_connect_status[queue].disconnected(), event.input.frame);
      break;
    }
    // If the queue was dropped already, DropPlayer returns AlreadyDisconnected and nothing is done
    // twice.
    case EndpointEvent::Disconnected: DropPlayer(queue + 1); break;
    default: break;
  }
}

// A lost spectator supplies no input, so its endpoint is closed and the game is not rewound.
void Peer2PeerBackend::HandleSpectatorEvent(const EndpointEvent& event, int index) {
  HandleEndpointEvent(event, 1000 + index);
  if (event.type == EndpointEvent::Disconnected) {
    _spectators[static_cast<size_t>(index)].Close();
    Notify(SessionEventCode::PeerDisconnected, 1000 + index);
  }
}

void Peer2PeerBackend::HandleEndpointEvent(const EndpointEvent& event, int handle) {
  switch (event.type) {
    case EndpointEvent::Connected: Notify(SessionEventCode::PeerConnected, handle); break;
    case EndpointEvent::Synchronizing: Notify(SessionEventCode::PeerSynchronizing, handle, event.count, event.total); break;
    case EndpointEvent::Synchronized:
      Notify(SessionEventCode::PeerSynchronized, handle);
      CheckInitialSync();
      break;
    case EndpointEvent::NetworkInterrupted:
      Notify(SessionEventCode::PeerInterrupted, handle, event.disconnect_timeout);
      break;
    case EndpointEvent::NetworkResumed: Notify(SessionEventCode::PeerResumed, handle); break;
    default: break;
  }
}

void Peer2PeerBackend::CheckInitialSync() {
  if (!_synchronizing) return;
  for (int i = 0; i < _num_players; i++) {
    const UdpProtocol& endpoint = _endpoints[static_cast<size_t>(i)];
    // A dropped player is not waited for, or one lost during the handshake would block the start.
    if (endpoint.IsStarted() && !endpoint.IsRunning() && !_local_connect_status[i].disconnected()) return;
  }
  for (int s = 0; s < _num_spectators; s++) {
    const UdpProtocol& endpoint = _spectators[static_cast<size_t>(s)];
    if (endpoint.IsStarted() && !endpoint.IsRunning()) return;
  }
  Notify(SessionEventCode::SessionRunning);
  _synchronizing = false;
}

// Cuts a queue off after frame sync_to and replays what was simulated beyond it.
void Peer2PeerBackend::DropQueue(int queue, int sync_to) {
  int frame = _sync.FrameCount();
  _endpoints[static_cast<size_t>(queue)].Close();
  RbkLog("Changing queue %d local connect status for last frame from %d to %d on disconnect request (current: %d).\n",
         queue, _local_connect_status[queue].last_frame(), sync_to, frame);
  // Must precede the replay, so that the replayed frames treat the player as gone.
  _local_connect_status[queue].Set(true, sync_to);
  // A player lost before any of its input arrived has no frame to go back to but the first; and a
  // misprediction not yet replayed must be replayed with the rest.
  int seek_to = std::max(sync_to, 0);
  int incorrect = _sync.EarliestIncorrectFrame();
  // At frame 60, with sync_to 54 and a misprediction at 52, the replay starts at 52. With both at
  // or after the current frame there is nothing to replay.
  if (incorrect != GameInput::NullFrame) seek_to = std::min(seek_to, incorrect);
  if (seek_to < frame) {
    RbkLog("adjusting simulation to account for the fact that %d disconnected @ %d.\n", queue, sync_to);
    _sync.RewindAndReplay(seek_to);
    RbkLog("finished adjusting simulation.\n");
  }
  Notify(SessionEventCode::PeerDisconnected, queue + 1);
  // This player may have been the last one the start was waiting for.
  CheckInitialSync();
}

SessionResult Peer2PeerBackend::DropPlayer(int handle) {
  if (!ValidHandle(handle)) return SessionResult::BadHandle;
  int queue = handle - 1;
  if (_local_connect_status[queue].disconnected()) return SessionResult::AlreadyDisconnected;
  if (_endpoints[static_cast<size_t>(queue)].IsStarted()) {
    RbkLog("Disconnecting queue %d at frame %d by user request.\n", queue, _local_connect_status[queue].last_frame());
    DropQueue(queue, _local_connect_status[queue].last_frame());
  } else {
    int frame = _sync.FrameCount();
    RbkLog("Disconnecting local player %d at frame %d by user request.\n", queue,
           _local_connect_status[queue].last_frame());
    // Dropping a local player means leaving: the remote players are cut off at the current frame,
    // which by itself causes no replay.
    for (int i = 0; i < _num_players; i++)
      if (_endpoints[static_cast<size_t>(i)].IsStarted()) DropQueue(i, frame);
  }
  return SessionResult::Ok;
}

SessionResult Peer2PeerBackend::QueryStats(LinkStats* stats, int handle) {
  if (!ValidHandle(handle)) return SessionResult::BadHandle;
  *stats = LinkStats{};
  _endpoints[static_cast<size_t>(handle - 1)].FillStats(*stats);
  return SessionResult::Ok;
}

SessionResult Peer2PeerBackend::SetInputDelay(int handle, int frames) {
  if (!ValidHandle(handle)) return SessionResult::BadHandle;
  _sync.SetQueueDelay(handle - 1, frames);
  return SessionResult::Ok;
}

SessionResult Peer2PeerBackend::SetPeerTimeout(int ms) {
  _disconnect_timeout = ms;
  for (int i = 0; i < _num_players; i++) {
    UdpProtocol& endpoint = _endpoints[static_cast<size_t>(i)];
    if (endpoint.IsStarted()) endpoint.SetPeerTimeout(static_cast<uint32_t>(ms));
  }
  return SessionResult::Ok;
}

SessionResult Peer2PeerBackend::SetStallNotice(int ms) {
  _disconnect_notify_start = ms;
  for (int i = 0; i < _num_players; i++) {
    UdpProtocol& endpoint = _endpoints[static_cast<size_t>(i)];
    if (endpoint.IsStarted()) endpoint.SetStallNotice(static_cast<uint32_t>(ms));
  }
  return SessionResult::Ok;
}

// The endpoint that owns the sender's address takes the datagram, players before spectators. One
// from an unknown address is ignored.
void Peer2PeerBackend::DeliverDatagram(const RbkAddress& from, const uint8_t* message, int length) {
  for (int i = 0; i < _num_players; i++) {
    UdpProtocol& endpoint = _endpoints[static_cast<size_t>(i)];
    if (endpoint.Owns(from)) {
      endpoint.HandleDatagram(message, length);
      return;
    }
  }
  for (int s = 0; s < _num_spectators; s++) {
    UdpProtocol& endpoint = _spectators[static_cast<size_t>(s)];
    if (endpoint.Owns(from)) {
      endpoint.HandleDatagram(message, length);
      return;
    }
  }
}

// The caller owns the session in *out. The on_start hook runs inside the constructor, before *out
// is set, so it must not use the session. A null network means default hooks.
int SessionOpenPeerToPeer(RbkSession** out, const SessionHooks* hooks, const char* game_name, int num_players,
                          int input_size, uint16_t local_port, const RbkNetworkHooks* network) {
  RbkNetworkHooks none{};
  *out = std::make_unique<Peer2PeerBackend>(hooks, game_name, local_port, num_players, input_size,
                                            network ? *network : none)
             .release();
  return 0;
}

int SessionConfirmedFrame(RbkSession* session) {
  // The cast gives null for a null session or one of another kind, and both yield -1.
  auto* p2p = dynamic_cast<Peer2PeerBackend*>(session);
  return p2p ? p2p->ConfirmedFrame() : -1;
}
