// The glue's side of the rollback session: opening it, the hooks over the frontend's adapters, one
// online frame, and the end of a match.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "netplay/netplay.h"
#include "netplay/netplay_scope.h"
#include "rbk/platform.h"
#include "steam/steam_layer.h"

// One per thread, and null whenever no scope is open on that thread.
thread_local Netplay* Netplay::Scope::s_current = nullptr;

namespace {

// The most frames one piece of time-sync advice can make NetplayRunFrame skip.
constexpr int kMaxIdleFrames = 6;
constexpr uint16_t kHostPort = 7000;

// Requires an open Scope on this thread, so any session call that can reach a hook must be made
// inside one.
Netplay& Current() { return *Netplay::Scope::Current(); }

bool OnStart(const char*) { return true; }
bool OnSave(uint8_t** buffer, int* length, int* checksum, int frame) {
  return Current().NetplaySaveCallback(buffer, length, checksum, frame);
}
bool OnLoad(const uint8_t* buffer, int length) { return Current().NetplayLoadCallback(buffer, length); }
bool OnDump(const char* name, const uint8_t* buffer, int length) { return Current().NetplayDumpCallback(name, buffer, length); }
void OnRelease(uint8_t* buffer) { Current().NetplayFreeCallback(buffer); }
bool OnStep(int flags) { return Current().NetplayStepCallback(flags); }
bool OnNotify(const SessionEvent* event) { return Current().NetplayEventCallback(event); }

const SessionHooks kHooks{OnStart, OnSave, OnLoad, OnDump, OnRelease, OnStep, OnNotify};

// The transport functions get their object through the user pointer, so they do not depend on the
// scope. The length is tested while still signed, as a negative one would become huge in the cast.
int SendDatagram(void* user, const uint8_t* bytes, int length) {
  return length > 0 ? static_cast<Netplay*>(user)->NetplaySendDatagram(bytes, static_cast<uint32_t>(length)) : 0;
}
int ReceiveDatagram(void* user, uint8_t* buffer, int capacity) {
  return static_cast<Netplay*>(user)->NetplayReceiveDatagram(buffer, capacity);
}
int PeerPort(void* user) { return static_cast<Netplay*>(user)->NetplayPeerPort(); }
uint32_t ClockMs(void* user) { return static_cast<Netplay*>(user)->NetplayClockMs(); }

}  // namespace

const SessionHooks& NetplaySessionHooks() { return kHooks; }

// Closes the session inside a scope, for hooks the close may call. It sends no Leave and does not
// put the earlier game back; NetplayShutdown does that through NetplayEndMatch.
Netplay::~Netplay() {
  if (_c.session) {
    Scope scope(this);
    SessionClose(_c.session);
    _c.session = nullptr;
  }
}

void Netplay::NetplayConfigure(StateAdapters adapters, StateBuffer initial_state, uint64_t fingerprint) {
  _c.adapters = std::move(adapters);
  _c.initial_state = std::move(initial_state);
  _c.fingerprint = fingerprint;
  // The library's endpoints draw their random numbers from the runtime generator.
  std::srand(static_cast<unsigned>(static_cast<uint32_t>(Now()) ^ static_cast<uint32_t>(RbkGetPlatform().process_id())));
}

void Netplay::NetplaySetInitialState(const StateBuffer& bytes) {
  // During a match these bytes are what was hashed and offered, and the host still loads them when
  // the guest answers, so they must not change.
  if (_c.state != NetplayContext::Idle || &bytes == &_c.initial_state) return;
  _c.initial_state = bytes;
}

// The match ends first because it still sends Leave and leaves the lobby through the Steam layer.
void Netplay::NetplayShutdown() {
  NetplayEndMatch();
  _steam.SteamShutdown();
}

// Called once the initial state is loaded on this side. It opens the session and registers both
// players; frames run only after the SessionRunning event sets running. A throw from here is
// caught by the pump, whose NetplayEndMatch closes whatever was opened.
void Netplay::NetplayStartSession() {
  _c.idle_frames = 0;
  _c.replays = 0;
  _c.local_checksums.clear();
  _c.peer_checksums.clear();
  _c.last_sent_checksum_frame = -1;
  _c.running = false;

  RbkNetworkHooks network{};
  network.send_datagram = SendDatagram;
  network.receive_datagram = ReceiveDatagram;
  network.peer_port = PeerPort;
  // The library's network clock is the glue's own tick count, so both follow one (possibly
  // virtual) time.
  network.clock_ms = ClockMs;
  network.user = this;
  Scope scope(this);
  // The host, index 0, takes port 7000 and the guest 7001. NetplayPeerPort gives the opposite one:
  // 0 ^ 7001 is 7001 and 1 ^ 7001 is 7000.
  if (SessionOpenPeerToPeer(&_c.session, &kHooks, "qarn-neocd", 2, 2, static_cast<uint16_t>(kHostPort + _c.local_index),
                            &network) != 0)
    throw std::runtime_error("Falha ao iniciar RBK");
  for (int number = 1; number <= 2; number++) {
    SessionPlayer player{};
    player.size = sizeof(SessionPlayer);
    player.number = number;
    // Player 1 is the host on both machines, so both cores get the input words in the same order.
    // For the guest, index 1, player 1 is remote and player 2 local.
    player.kind = number - 1 == _c.local_index ? PlayerLocal : PlayerRemote;
    // The address and port just tell the players apart: the datagrams themselves travel as Steam
    // messages through the network hooks.
    std::snprintf(player.address, sizeof(player.address), "127.0.0.1");
    player.port = static_cast<uint16_t>(kHostPort + number - 1);
    int handle = 0;
    if (SessionRegisterPlayer(_c.session, &player, &handle) != 0) throw std::runtime_error("Falha ao configurar jogador RBK");
    (player.kind == PlayerLocal ? _c.local_handle : _c.remote_handle) = handle;
  }
  SessionSetInputDelay(_c.session, _c.local_handle, _c.input_delay);
  SessionSetPeerTimeout(_c.session, kNetplayPeerTimeoutMs);
  SessionSetStallNotice(_c.session, kNetplayStallNoticeMs);
  _c.state = NetplayContext::Rollback;
  // Starts the pump's synchronising timeout afresh, without the time the transfer took.
  _c.last_progress_ms = Now();
  NetplaySetStatus("Sincronizando RBK...");
}

bool Netplay::NetplayRunFrame(uint16_t input) {
  if (!_c.session || !_c.running) return false;
  // Each call gives up one frame until the advised count is used up, which lets the other side
  // catch up.
  if (_c.idle_frames > 0) {
    _c.idle_frames--;
    return false;
  }
  // Whatever the library or an adapter throws ends the match here, as in the pump: nothing that
  // came in a datagram reaches the main loop.
  try {
    Scope scope(this);
    int result = SessionSubmitInput(_c.session, _c.local_handle, &input, 2);
    // Neither result is a failure: no frame is emulated, and the caller comes back with its input
    // on a later call.
    if (result == static_cast<int>(SessionResult::PredictionFull) || result == static_cast<int>(SessionResult::Syncing))
      return false;
    if (result != 0) {
      _c.pending_failure = "Falha ao enviar comando RBK.";
      return false;
    }
    uint16_t words[2] = {0, 0};
    int flags = 0;
    // The size is in bytes: two 16-bit words, one for each player.
    if (SessionGatherInputs(_c.session, words, 4, &flags) != 0) return false;
    if (flags != 0) {
      _c.pending_failure = "O outro jogador desconectou.";
      return false;
    }
    // False marks a frame run for the first time; NetplayStepCallback passes true for a replayed
    // one.
    _c.adapters.run_frame(words, false);
    return SessionEndFrame(_c.session) == 0;
  } catch (const std::exception& error) {
    // The scope inside the try has been left by now; NetplayEndMatch opens its own to close the
    // session.
    FailNow(error.what());
    return false;
  }
}

// Also runs when no match is on: no Leave is sent, but the lobby is left and the status set all
// the same.
void Netplay::NetplayEndMatch() {
  // Must come before the state is reset and the lobby left, while the peer and the session id
  // still hold.
  if (_c.state != NetplayContext::Idle && _steam.SteamPeerId() != 0)
    NetplaySendMessage(NetplayMessageType::Leave, 0, 0, 0, nullptr, 0, true);
  if (_c.session) {
    Scope scope(this);
    RbkSession* session = _c.session;
    // Cleared before the close, so that nothing reached from it finds a session that is going
    // away.
    _c.session = nullptr;
    SessionClose(session);
  }
  _c.state = NetplayContext::Idle;
  _c.running = false;
  _c.datagrams.clear();
  _c.transfer.clear();
  _c.local_checksums.clear();
  _c.peer_checksums.clear();
  if (!_c.pre_match_state.empty()) {
    // Moved out before loading, so the saved game is put back once even if the load throws or the
    // match is ended again.
    StateBuffer before = std::move(_c.pre_match_state);
    _c.pre_match_state.clear();
    // The end of a match runs on the way out of failures too: a core that throws here must not take
    // the program down with it, nor keep the match from ending.
    try {
      _c.adapters.load_state(before);
    } catch (const std::exception& error) {
      Log(std::string("[Netplay] ") + error.what() + "\n");
    }
  }
  _steam.SteamLeaveLobby();
  NetplaySetStatus("Partida encerrada. Voltou ao jogo local.");
  _c.pending_failure.clear();
}

int Netplay::NetplaySendDatagram(const uint8_t* bytes, uint32_t length) {
  // The upper bound matches the receiver's limit, which would drop anything larger.
  if (length < 1 || length > 4096) return 0;
  // Sent as unreliable, unlike the glue's other messages: input is worth little once it is late.
  return NetplaySendMessage(NetplayMessageType::Datagram, 0, 0, 0, bytes, length, false) ? 1 : 0;
}

int Netplay::NetplayReceiveDatagram(uint8_t* buffer, int capacity) {
  if (_c.datagrams.empty()) return 0;
  std::vector<uint8_t> datagram = std::move(_c.datagrams.front());
  // Taken off the queue before the size test, so a datagram too large for the buffer is dropped
  // and does not block those behind it. Zero is returned then too, as for an empty queue.
  _c.datagrams.pop_front();
  if (capacity < 0 || datagram.size() > static_cast<size_t>(capacity)) return 0;
  std::memcpy(buffer, datagram.data(), datagram.size());
  return static_cast<int>(datagram.size());
}

// The block is the frame number in four bytes, lowest first, followed by the core's state; frame
// 258 begins 2, 1, 0, 0. It belongs to the session until NetplayFreeCallback releases it.
bool Netplay::NetplaySaveCallback(uint8_t** buffer, int* length, int* checksum, int frame) {
  StateBuffer state = _c.adapters.save_state();
  *length = static_cast<int>(state.size()) + 4;
  // Running out of memory for the block is answered with false and a null buffer instead of an
  // exception.
  uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(*length)];
  *buffer = block;
  if (!block) return false;
  uint32_t number = static_cast<uint32_t>(frame);
  for (int i = 0; i < 4; i++) block[i] = static_cast<uint8_t>(number >> (8 * i));
  if (!state.empty()) std::memcpy(block + 4, state.data(), state.size());
  // The session gets the low 32 bits; the full 64 are kept for the comparison with the other
  // player.
  const uint64_t ram = _c.adapters.ram_checksum();
  *checksum = static_cast<int>(static_cast<uint32_t>(ram));
  // A frame replayed after a rollback replaces its earlier, mispredicted value.
  if (frame % kNetplayChecksumEvery == 0) _c.local_checksums[frame] = ram;
  return true;
}

bool Netplay::NetplayLoadCallback(const uint8_t* buffer, int length) {
  // A block shorter than the frame number cannot come from the save hook; the number itself is
  // skipped, not checked.
  if (length < 4) return false;
  return _c.adapters.load_state(StateBuffer(buffer + 4, buffer + length));
}

bool Netplay::NetplayDumpCallback(const char* file_name, const uint8_t* buffer, int length) {
  FILE* file = std::fopen(file_name, "wb");
  if (!file) return false;
  if (buffer && length > 0) std::fwrite(buffer, 1, static_cast<size_t>(length), file);
  std::fclose(file);
  return true;
}

// Must stay the counterpart of the array new in NetplaySaveCallback.
void Netplay::NetplayFreeCallback(uint8_t* buffer) { delete[] buffer; }

// Replays one frame from inside a session call: it takes the inputs as the session now knows them,
// runs the core and reports the frame's end, as NetplayRunFrame does for a new one.
bool Netplay::NetplayStepCallback(int) {
  uint16_t words[2] = {0, 0};
  int flags = 0;
  if (SessionGatherInputs(_c.session, words, 4, &flags) != 0) return false;
  _c.adapters.run_frame(words, true);
  _c.replays++;
  return SessionEndFrame(_c.session) == 0;
}

bool Netplay::NetplayEventCallback(const SessionEvent* event) {
  switch (event->code) {
    case SessionEventCode::PeerSynchronizing: NetplaySetStatus("Sincronizando RBK..."); break;
    case SessionEventCode::SessionRunning:
      // From here on NetplayRunFrame emulates frames. The stall fields start over so that time
      // spent synchronising does not count as a stall.
      _c.running = true;
      _c.confirmed_seen = -1;
      _c.confirmed_since_ms = Now();
      _c.stall_shown = false;
      _c.stall_frame = -1;
      NetplaySetStatus("Versus conectado • RBK ativo");
      break;
    // Only noted, since this hook runs inside a call into the session; the pump closes it
    // afterwards.
    case SessionEventCode::PeerDisconnected: _c.pending_failure = "O outro jogador desconectou."; break;
    // Advice of 9 frames becomes 6, and new advice replaces what is left of the old.
    case SessionEventCode::TimeSyncAdvice: _c.idle_frames = std::min(event->values[0], kMaxIdleFrames); break;
    case SessionEventCode::PeerInterrupted: NetplaySetStatus("Aguardando conexão do outro jogador..."); break;
    case SessionEventCode::PeerResumed: NetplaySetStatus("Conexão retomada."); break;
    default: break;
  }
  return true;
}
