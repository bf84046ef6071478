// The glue's pump: messages from the other player, the initial-state transfer, the checks that
// end a match, and the desync check.
#include "netplay/netplay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "netplay/netplay_scope.h"
#include "netplay/state_transfer.h"
#include "platform/clock/clock.h"
#include "steam/steam_layer.h"

namespace {

// One pump takes at most this many packets, so a burst cannot keep ReceiveMessages from handing
// control back to the timeouts and the session.
constexpr int kPacketsPerPump = 512;
// A datagram that arrives while this many are waiting is dropped; NetplayReceiveDatagram takes
// them off the front.
constexpr size_t kMaxQueuedDatagrams = 512;
constexpr size_t kMinDatagram = 5;
constexpr size_t kMaxDatagram = 4096;
constexpr uint32_t kChunkBytes = 32768;
// Chunk sending pauses once more than 262143 bytes are unacknowledged. With 32768-byte chunks,
// seven in flight (229376) still let another go and eight (262144) do not.
constexpr uint32_t kUnackedLimit = 0x3FFFF;
constexpr uint64_t kResendMs = 1000;
constexpr uint64_t kProgressMs = 1000;
// Each accepted chunk or acknowledgement restarts this limit, so it bounds the silence within a
// transfer and not its whole length.
constexpr uint64_t kTransferTimeoutMs = 60000;
// Counted from NetplayStartSession, which sets last_progress_ms again when the session opens.
constexpr uint64_t kSyncTimeoutMs = 30000;
constexpr uint64_t kFailureShownMs = 15000;
// The largest input delay the guest accepts from an offer; the context starts with 2.
constexpr uint32_t kMaxInputDelay = 4;
constexpr size_t kChecksumsKept = 256;
// A peer's checksum is taken for a checkpoint frame within two minutes either side of the confirmed
// frame: at most 241 such frames, so the 256 kept are never pushed out by frames from nowhere.
constexpr int kChecksumWindow = 120 * 60;

const char* const kRefused = "Versões do jogo, BIOS ou disco diferentes. Sala recusada.";

}  // namespace

Netplay::Netplay(SteamLayer& steam, NetplaySetup setup)
    : _steam(steam), _now(std::move(setup.now_ms)), _log(std::move(setup.log)) {
  // An empty clock is replaced by a monotonic one: the timeouts subtract unsigned ticks, and a
  // clock stepping back would turn a small difference into a huge one.
  if (!_now) {
    _now = [] { return static_cast<uint64_t>(PlatformMonotonicNanoseconds() / 1000000); };
  }
  if (!_log) {
    _log = [](const std::string& line) {
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
    };
  }
}

void Netplay::NetplaySetStatus(std::string text) {
  _c.status_text = std::move(text);
  Log("[Netplay] " + _c.status_text + "\n");
}

// Every message carries the context's current session_id, which the receiver compares with its
// own. It must therefore be set before the first message of a match: the host makes it up before
// SendOffer, the guest copies it from the offer before it answers. The result is the Steam layer's
// answer to the send.
bool Netplay::NetplaySendMessage(NetplayMessageType type, uint32_t value_a, uint32_t value_b, uint64_t digest,
                                 const uint8_t* payload, size_t payload_length, bool reliable) {
  NetplayHeader header;
  header.type = static_cast<uint16_t>(type);
  header.session_id = _c.session_id;
  header.value_a = value_a;
  header.value_b = value_b;
  header.digest = digest;
  std::vector<uint8_t> message = NetplayEncodeMessage(header, payload, payload_length);
  return _steam.SteamSendPacket(message.data(), message.size(), reliable);
}

// The header carries the transfer size, the input delay and the fingerprint; the raw state's hash,
// size and codec travel in the payload. HostSending calls this again until the guest accepts, so
// it reads just what NetplayStartVersus left in the context.
bool Netplay::SendOffer() {
  uint8_t payload[kStateOfferSize];
  StateOfferEncode(_c.offer, payload);
  return NetplaySendMessage(NetplayMessageType::Offer, static_cast<uint32_t>(_c.transfer.size()),
                            static_cast<uint32_t>(_c.input_delay), _c.fingerprint, payload, sizeof(payload), true);
}

// The match is ended first because NetplayEndMatch writes a status of its own; the reason is set
// afterwards so that it is the text left showing.
void Netplay::FailNow(const std::string& text) {
  NetplayEndMatch();
  _c.last_failure = text;
  _c.last_failure_until_ms = Now() + kFailureShownMs;
  NetplaySetStatus(text);
}

void Netplay::NetplayStartVersus() {
  _c.last_failure_until_ms = 0;
  // Only the lobby's owner can start, with another player present and no match under way; the
  // other side enters through CheckOffer.
  if (!_steam.SteamIsLobbyOwner() || _steam.SteamPeerId() == 0 || _c.state != NetplayContext::Idle) return;
  _c.match_peer = _steam.SteamPeerId();
  // NetplayEndMatch loads this back, so it must be taken before the initial state replaces the
  // running game.
  _c.pre_match_state = _c.adapters.save_state();
  // The hash is of the uncompressed state: the guest compares it with its own copy and may need no
  // transfer at all.
  _c.offer.hash = HashFnv1a64(_c.initial_state);
  _c.offer.raw_size = static_cast<uint32_t>(_c.initial_state.size());
  NetplayCompressInitialState(_c.initial_state, &_c.transfer, &_c.offer.codec);
  _c.state_hash = _c.offer.hash;
  char line[128];
  std::snprintf(line, sizeof(line), "[Netplay] Estado inicial: %zu -> %zu bytes, codec=%u\n", _c.initial_state.size(),
                _c.transfer.size(), _c.offer.codec);
  Log(line);
  _c.done_sent = false;
  _c.accepted = false;
  _c.progress_timer_ms = 0;
  // With the timer at zero, the next pump's HostSending finds the offer due again as soon as the
  // clock reads a second or more.
  _c.offer_timer_ms = 0;
  _c.local_index = 0;
  // Starts at different ticks give different ids within one lobby, so HandleMessage can drop what
  // is left over from an earlier match. Zero, the context's value before any match, is replaced by
  // 1.
  _c.session_id = (Now() << 16) ^ _steam.SteamLobbyId();
  if (_c.session_id == 0) _c.session_id = 1;
  _c.state = NetplayContext::HostPreparing;
  _c.acked_bytes = 0;
  _c.sent_bytes = 0;
  _c.last_progress_ms = Now();
  _c.datagrams.clear();
  // A failed send is just noted here; the next pump sees pending_failure and ends the match.
  if (SendOffer()) NetplaySetStatus("Preparando a partida para os dois jogadores...");
  else _c.pending_failure = "Falha ao iniciar comunicação Steam.";
}

// Messages come first, then one Ack for all chunks stored, then the host's sending, the timeouts
// and the session. These steps mostly note a failure in pending_failure, and the match is ended
// once, at the bottom, when no message or session call is still using the context. An exception
// from any step ends it the same way.
void Netplay::NetplayPump() {
  _steam.SteamRunCallbacks();
  _c.answered_this_pump = false;
  _c.ack_due = false;
  try {
    ReceiveMessages();
    if (_c.ack_due && _c.state == NetplayContext::GuestReceiving)
      NetplaySendMessage(NetplayMessageType::Ack, _c.received_bytes, 0, 0, nullptr, 0, true);
    HostSending();
    ProgressTexts();

    // Read after the messages are handled: they may have set last_progress_ms to a newer tick, and
    // subtracting that from an older one would wrap around and look like a timeout.
    uint64_t now = Now();
    // The match belongs to the peer it began with: an empty room or a different player in it ends
    // the match in any of its phases.
    if (_c.state != NetplayContext::Idle) {
      uint64_t peer = _steam.SteamPeerId();
      if (_steam.SteamLobbyId() == 0 || peer == 0 || peer != _c.match_peer)
        _c.pending_failure = "O outro jogador saiu da sala.";
    }
    if ((_c.state == NetplayContext::HostPreparing || _c.state == NetplayContext::GuestReceiving) &&
        now - _c.last_progress_ms > kTransferTimeoutMs)
      _c.pending_failure = "A conexão demorou demais. Entre novamente na sala.";
    // The other side may still be synchronising after this one runs: until its first input the
    // session counts as synchronising.
    if (_c.state == NetplayContext::Rollback && (!_c.running || SessionConfirmedFrame(_c.session) < 0) &&
        now - _c.last_progress_ms > kSyncTimeoutMs)
      _c.pending_failure = "O RBK não conseguiu sincronizar. Entre novamente na sala.";

    // The session is pumped from the moment it opens, before running is set, because the
    // synchronising itself is done by these calls.
    if (_c.session) {
      {
        // The hooks find their object through this scope, so it must surround the call; the block
        // ends it right after.
        Scope scope(this);
        SessionPump(_c.session, 0);
      }
      // A self test has no other player to compare checksums with or to wait for.
      if (_c.state == NetplayContext::Rollback && !_c.self_test) {
        DesyncCheck();
        if (_c.running) StallCheck();
      }
    }
    // FailNow takes a reference and clears pending_failure through NetplayEndMatch before it
    // stores the text, so it is given a copy; the member itself would be empty by then.
    if (!_c.pending_failure.empty()) FailNow(std::string(_c.pending_failure));
  } catch (const std::exception& error) {
    FailNow(error.what());
  }
}

// The same buffer is reused for each packet and the payload points into it, so a handler must copy
// whatever it keeps. Packets that do not decode are skipped but still count towards the limit.
void Netplay::ReceiveMessages() {
  for (int i = 0; i < kPacketsPerPump; i++) {
    bool oversized = false;
    if (!_steam.SteamReceivePacket(_packet, &oversized)) return;
    NetplayHeader header;
    const uint8_t* payload = nullptr;
    size_t length = 0;
    if (!NetplayDecodeMessage(_packet.data(), _packet.size(), &header, &payload, &length)) continue;
    // No rule takes a message larger than a packet may be; an Offer is refused as any bad one is,
    // so that the guest does not wait in the room for an offer that never comes.
    if (!oversized) HandleMessage(header, payload, length);
    else if (header.type == static_cast<uint16_t>(NetplayMessageType::Offer) && _c.state == NetplayContext::Idle &&
             !_steam.SteamIsLobbyOwner())
      RefuseOffer();
  }
}

// The state decides which messages mean anything. Idle takes nothing but an Offer, and that on the
// guest's side alone; a match takes the messages of its phase, plus Datagram and Leave in every
// phase.
void Netplay::HandleMessage(const NetplayHeader& header, const uint8_t* payload, size_t length) {
  using T = NetplayMessageType;
  auto type = static_cast<T>(header.type);
  bool guest = _c.local_index == 1;
  if (_c.state == NetplayContext::Idle) {
    if (type == T::Offer && !_steam.SteamIsLobbyOwner()) CheckOffer(header, payload, length);
    return;
  }
  // This check comes after the Idle case because the offer is what brings the guest its session
  // id.
  if (header.session_id != _c.session_id) return;
  switch (_c.state) {
    case NetplayContext::HostPreparing:
      if (type == T::Identical) {
        if (header.digest != _c.state_hash) return;
        // The guest has loaded its own copy before answering Identical; the host loads the same
        // bytes here so that both cores start from one state.
        if (!_c.adapters.load_state(_c.initial_state)) throw std::runtime_error("Falha ao carregar estado inicial local.");
        Log("[Netplay] Amigo confirmou estado idêntico: zero bytes de estado enviados\n");
        NetplayStartSession();
        _c.transfer.clear();
      } else if (type == T::Accept) {
        _c.accepted = true;
        NetplaySetStatus("Conexão confirmada. Enviando dados da partida...");
      } else if (type == T::Ack) {
        // An acknowledgement may only grow and may not pass what was sent, which keeps sent_bytes
        // - acked_bytes from wrapping. With 65536 sent and 32768 acknowledged, 32768 again and
        // 98304 are both ignored and 65536 is taken.
        if (_c.acked_bytes < header.value_a && header.value_a <= _c.sent_bytes) {
          _c.acked_bytes = header.value_a;
          _c.last_progress_ms = Now();
        }
      } else if (type == T::Loaded) {
        // Loaded counts only after the whole transfer went out and for this very state. Starting
        // the session leaves HostPreparing, so a second Loaded finds no case here.
        if (_c.sent_bytes != _c.transfer.size() || header.digest != _c.state_hash) return;
        if (_c.adapters.load_state(_c.initial_state)) {
          NetplayStartSession();
          _c.transfer.clear();
        } else {
          _c.pending_failure = "Falha ao carregar partida inicial.";
        }
      }
      break;
    case NetplayContext::GuestReceiving:
      if (type == T::Offer) AnswerOnce(T::Accept, 0);
      else if (type == T::Chunk) OnChunk(header, payload, length);
      else if (type == T::Done) OnDone(header);
      break;
    case NetplayContext::Rollback:
      // The guest enters the session before the host has its answer. A host still preparing
      // repeats its Offer or Done, and gets the answer again from here.
      if (type == T::Offer && guest) AnswerOnce(T::Identical, _c.state_hash);
      else if (type == T::Done && guest && header.digest == _c.state_hash) AnswerOnce(T::Loaded, header.digest);
      else if (type == T::Checksum) AcceptPeerChecksum(static_cast<int32_t>(header.value_a), header.digest);
      break;
    default: break;
  }
  // Handled outside the switch because the two sides do not open their sessions at the same
  // moment: datagrams that come early wait in the queue, which NetplayStartSession does not clear.
  if (type == T::Datagram) {
    if (length >= kMinDatagram && length <= kMaxDatagram && _c.datagrams.size() < kMaxQueuedDatagrams)
      _c.datagrams.emplace_back(payload, payload + length);
  } else if (type == T::Leave) {
    // The match is not ended here: ReceiveMessages is still looping, and the pump does it after
    // its other steps.
    _c.pending_failure = "O outro jogador saiu da partida.";
  }
}

// Runs on the guest while it is Idle. Either the offer is refused before anything in the match's
// context changes, or its terms are taken over and the guest goes straight to the session or on to
// receiving.
void Netplay::CheckOffer(const NetplayHeader& header, const uint8_t* payload, size_t length) {
  StateOffer offer;
  // A payload of the wrong size is not decoded; the default offer stands in until the length test
  // below refuses it.
  if (length == kStateOfferSize) offer = StateOfferDecode(payload);
  // A transfer that claims to be raw must be the state's own size, a compressed one smaller.
  bool sized = (offer.codec == 0 && header.value_a == offer.raw_size) || (offer.codec == 1 && header.value_a < offer.raw_size);
  // For a state of 100000 bytes, codec 0 must announce exactly 100000 and codec 1 at most 99999.
  // The fingerprint must equal the one given to NetplayConfigure, and the size limit is checked
  // before value_a is used to allocate the transfer.
  if (length != kStateOfferSize || header.digest != _c.fingerprint || header.value_a < 1 ||
      header.value_a > kNetplayMaxStateBytes || header.value_b > kMaxInputDelay ||
      offer.raw_size != _c.initial_state.size() || offer.codec > 1 || !sized) {
    RefuseOffer();
    return;
  }
  _c.match_peer = _steam.SteamPeerId();
  // Taken before any load below, so that the end of the match can bring the local game back even
  // if loading fails.
  _c.pre_match_state = _c.adapters.save_state();
  _c.offer = offer;
  _c.state_hash = offer.hash;
  // Must be set before the first AnswerOnce, since the answer carries it and the host drops any
  // other id.
  _c.session_id = header.session_id;
  _c.input_delay = static_cast<int>(header.value_b);
  _c.local_index = 1;
  _c.received_bytes = 0;
  _c.last_progress_ms = Now();
  _c.datagrams.clear();
  // When the guest already holds the same bytes nothing is transferred: it loads its own copy,
  // says so and opens the session at once.
  if (_c.initial_state.size() == offer.raw_size && HashFnv1a64(_c.initial_state) == offer.hash) {
    if (!_c.adapters.load_state(_c.initial_state)) throw std::runtime_error("Falha ao carregar estado inicial local.");
    AnswerOnce(NetplayMessageType::Identical, offer.hash);
    Log("[Netplay] Estado local idêntico: transferência dispensada\n");
    NetplayStartSession();
    return;
  }
  // Allocated at full size now: OnChunk fills it from the front and OnDone compares received_bytes
  // with its size.
  _c.transfer.assign(header.value_a, 0);
  _c.state = NetplayContext::GuestReceiving;
  AnswerOnce(NetplayMessageType::Accept, 0);
  NetplaySetStatus("Recebendo preparação comprimida...");
}

// No match exists yet, so there is none to end, and no refusal is sent: leaving the lobby is what
// the host's pump notices through its peer check.
void Netplay::RefuseOffer() {
  _c.last_failure = kRefused;
  _c.last_failure_until_ms = Now() + kFailureShownMs;
  NetplaySetStatus(kRefused);
  _steam.SteamLeaveLobby();
}

void Netplay::OnChunk(const NetplayHeader& header, const uint8_t* payload, size_t length) {
  // The end is taken in 64 bits: offset and length both come from the other player.
  uint64_t end = static_cast<uint64_t>(header.value_a) + length;
  // Chunks are taken strictly in order and without gaps. After the first 32768 bytes the next one
  // must start at 32768; a repeat starting at 0 is ignored. The last test keeps the copy inside
  // the buffer and the end within 32 bits.
  if (header.value_a != _c.received_bytes || length == 0 || length != header.value_b || end > _c.transfer.size()) return;
  std::copy(payload, payload + length, _c.transfer.begin() + header.value_a);
  _c.received_bytes = static_cast<uint32_t>(end);
  _c.ack_due = true;  // acknowledgements count all bytes so far: one a pump says it all
  _c.last_progress_ms = Now();
}

// Done is sent after the host has every byte acknowledged, so a gap or another hash at this point
// is an error and not something to wait for.
void Netplay::OnDone(const NetplayHeader& header) {
  if (_c.received_bytes != _c.transfer.size() || header.digest != _c.offer.hash) {
    _c.pending_failure = "Falha ao sincronizar o estado inicial.";
    return;
  }
  StateBuffer raw;
  NetplayDecodeInitialState(&raw, _c.transfer, _c.offer);
  if (!_c.adapters.load_state(raw)) {
    _c.pending_failure = "Falha ao sincronizar o estado inicial.";
    return;
  }
  _c.state_hash = header.digest;
  // On this answer the host loads its own copy and opens its session, so it is sent only after the
  // load here succeeded.
  NetplaySendMessage(NetplayMessageType::Loaded, 0, 0, header.digest, nullptr, 0, true);
  NetplayStartSession();
  _c.transfer.clear();
  // Now playing: the same Done is answered once more, as a repeated one would be.
  _c.answered_this_pump = false;
  AnswerOnce(NetplayMessageType::Loaded, header.digest);
}

// Offer and Done share the flag, which NetplayPump clears before reading messages: if both arrive
// in one pump, the first gets the answer.
void Netplay::AnswerOnce(NetplayMessageType type, uint64_t digest) {
  // The host repeats them once a second until it hears back; a storm of them gets no storm back.
  if (_c.answered_this_pump) return;
  _c.answered_this_pump = true;
  NetplaySendMessage(type, 0, 0, digest, nullptr, 0, true);
}

void Netplay::AcceptPeerChecksum(int frame, uint64_t checksum) {
  // Kept in 64 bits because the frame comes from the other player: subtracting from a number near
  // the lowest int could overflow in 32 bits.
  const int64_t from = SessionConfirmedFrame(_c.session);
  if (frame % kNetplayChecksumEvery != 0 || std::abs(frame - from) > kChecksumWindow) return;
  _c.peer_checksums[frame] = checksum;
}

// Repeats the offer until it is accepted, then sends chunks, then Done. The timer that paces the
// offers paces the repeated Done too, as the two phases do not overlap.
void Netplay::HostSending() {
  if (_c.state != NetplayContext::HostPreparing) return;
  uint64_t now = Now();
  if (!_c.accepted) {
    if (now - _c.offer_timer_ms >= kResendMs) {
      _c.offer_timer_ms = now;
      SendOffer();
    }
    return;
  }
  // With an empty transfer, zero acknowledged bytes would equal its size and Done would go out.
  if (_c.transfer.empty()) return;
  uint32_t size = static_cast<uint32_t>(_c.transfer.size());
  // Two chunks a pump, 65536 bytes at most, spread a large state over many pumps.
  for (int chunk = 0; chunk < 2; chunk++) {
    if (_c.sent_bytes >= size || _c.sent_bytes - _c.acked_bytes > kUnackedLimit) break;
    // The last chunk is what remains: 100000 bytes go as three chunks of 32768 and one of 1696.
    uint32_t length = std::min(kChunkBytes, size - _c.sent_bytes);
    // A failed send leaves sent_bytes alone, so the next pump tries the same chunk again.
    if (!NetplaySendMessage(NetplayMessageType::Chunk, _c.sent_bytes, length, 0, _c.transfer.data() + _c.sent_bytes,
                            length, true))
      break;
    _c.sent_bytes += length;
  }
  // A Done that could not be sent leaves done_sent false and is tried again in the next pump; one
  // that was sent is repeated each second until Loaded changes the state.
  if (_c.acked_bytes == size && (!_c.done_sent || now - _c.offer_timer_ms >= kResendMs)) {
    _c.offer_timer_ms = now;
    _c.done_sent = NetplaySendMessage(NetplayMessageType::Done, 0, 0, _c.state_hash, nullptr, 0, true);
  }
}

void Netplay::ProgressTexts() {
  bool host = _c.state == NetplayContext::HostPreparing;
  if (!host && _c.state != NetplayContext::GuestReceiving) return;
  uint64_t now = Now();
  if (now - _c.progress_timer_ms < kProgressMs) return;
  _c.progress_timer_ms = now;
  // Held in 64 bits because the percentage multiplies by 100 first, which would overflow 32 bits
  // beyond 42949672 bytes.
  uint64_t size = _c.transfer.size();
  if (host && !_c.accepted) {
    NetplaySetStatus("Aguardando resposta do amigo pela rede Steam...");
  } else if (host && _c.acked_bytes == size) {
    NetplaySetStatus("Dados recebidos. Aguardando o amigo carregar a partida...");
  } else {
    uint64_t done = host ? _c.acked_bytes : _c.received_bytes;
    uint64_t percent = done * 100 / (size ? size : 1);
    NetplaySetStatus((host ? "Enviando partida: " : "Recebendo partida: ") + std::to_string(percent) + "%");
  }
}

// Sends our newest confirmed checkpoint, then compares the peer's values with ours. The local
// values come from NetplaySaveCallback, the peer's from AcceptPeerChecksum.
void Netplay::DesyncCheck() {
  int confirmed = SessionConfirmedFrame(_c.session);
  // Finds the newest checkpoint not after the confirmed frame. With 0, 60, 120 and 180 stored and
  // 130 confirmed, upper_bound gives 180 and one step back gives 120; begin means there is none
  // yet.
  auto at = _c.local_checksums.upper_bound(confirmed);
  if (at != _c.local_checksums.begin()) {
    --at;
    if (at->first > _c.last_sent_checksum_frame) {
      NetplaySendMessage(NetplayMessageType::Checksum, static_cast<uint32_t>(at->first), 0, at->second, nullptr, 0, true);
      _c.last_sent_checksum_frame = at->first;
    }
  }
  // Only frames confirmed here too are compared: until then the local value may be a prediction
  // that inputs still on their way correct (a reliable checksum can overtake lost inputs). The
  // peer's value waits for it.
  for (auto it = _c.peer_checksums.begin(); it != _c.peer_checksums.end() && it->first <= confirmed;) {
    auto local = _c.local_checksums.find(it->first);
    // A peer's value with no local one beside it is kept for a later pump, until the trimming
    // below drops it.
    if (local == _c.local_checksums.end()) {
      ++it;
    } else if (local->second == it->second) {
      it = _c.peer_checksums.erase(it);
    } else {
      _c.pending_failure = "Dessincronização detectada no quadro " + std::to_string(it->first) + ". Partida encerrada.";
      return;
    }
  }
  while (_c.local_checksums.size() > kChecksumsKept) _c.local_checksums.erase(_c.local_checksums.begin());
  while (_c.peer_checksums.size() > kChecksumsKept) _c.peer_checksums.erase(_c.peer_checksums.begin());
}

// Follows the confirmed frame to tell a standing match from a running one. Say it stops at 600
// when the clock reads 10 s: the notice comes after 12 s, and the match ends after 22 s unless
// frame 660 is confirmed by then.
void Netplay::StallCheck() {
  const int confirmed = SessionConfirmedFrame(_c.session);
  const uint64_t now = Now();
  if (confirmed < 0) return;  // still synchronising (above)
  // A second of play ends a stall; a frame now and then does not.
  if (_c.stall_frame >= 0 && confirmed - _c.stall_frame >= kNetplayFramesPerSecond) _c.stall_frame = -1;
  if (confirmed != _c.confirmed_seen) {
    if (_c.stall_shown) NetplaySetStatus("Conexão retomada.");
    _c.confirmed_seen = confirmed;
    _c.confirmed_since_ms = now;
    // This clears just the notice. stall_frame stays set, so a single new frame does not restart
    // the longer count.
    _c.stall_shown = false;
  } else if (now - _c.confirmed_since_ms > static_cast<uint64_t>(kNetplayStallNoticeMs) && !_c.stall_shown) {
    _c.stall_shown = true;
    NetplaySetStatus("Aguardando conexão do outro jogador...");
    if (_c.stall_frame < 0) {
      _c.stall_frame = confirmed;
      // Counted from when the frame last moved, so the two seconds before the notice are part of
      // the twelve.
      _c.stall_since_ms = _c.confirmed_since_ms;
    }
  }
  // Keep-alives keep the link's own timers quiet: a stall as long as a cut link is allowed, silent or
  // with a trickle of inputs, is a cut link all the same.
  if (_c.stall_frame >= 0 && now - _c.stall_since_ms > static_cast<uint64_t>(kNetplayPeerTimeoutMs))
    _c.pending_failure = "O outro jogador desconectou.";
}
