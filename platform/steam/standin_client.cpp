/*
 * Keeps one account's picture of the lobby service and answers from it without ever waiting for a
 * reply. Requests get a call number and go out over a LobbyLink; Poll reads what has come back,
 * and Handle turns it into lobby snapshots, completed calls, queued packets or callbacks, which
 * the program then collects. Bytes taken in and bytes read both draw on shares that only Start and
 * RunFrame refill, so RunFrame has to be called regularly. Poll may also destroy the link, so code
 * that has just polled must look at _link again before using it.
 */
#include "platform/steam/standin_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/steam/steam_flat.h"

namespace {

// SendPacket refuses an unreliable packet longer than this; a reliable one may go up to
// kWireMaxPacket.
constexpr uint32_t kMaxUnreliable = 1200;
constexpr int32_t kImmediateFriends = 4;
// Received packets wait in bounded queues; past a bound they are dropped, as a real client drops
// what nobody reads. Each packet costs its bytes and its bookkeeping. A channel holds what a
// match in flight needs many times over; packets of sessions not yet open, and channels that the
// program never asked for, get little, and only a few such channels hold packets at once.
constexpr size_t kPacketCost = 80;
// The two bounds meet at 432-byte packets: each costs 432 + 80 = 512, and 8192 of them make
// exactly 4 MiB. Smaller packets reach the count first, larger ones the cost.
constexpr size_t kChannelPackets = 8192;
constexpr size_t kChannelCost = 4u << 20;
constexpr size_t kHeldPackets = 1024;
constexpr size_t kHeldCost = 1u << 20;
constexpr size_t kUnreadChannels = 4;
// What one frame takes in from the service at most, framing included.
constexpr int64_t kFrameIntake = 1 << 20;
// A quiet client says it is still there this often; the service drops clients silent for long.
constexpr uint64_t kKeepAliveMs = 15000;
// A service that has not answered a Hello this long after it went loses the link; the next
// request opens a new one.
constexpr uint64_t kIntroductionMs = 5000;
// What a Welcome that refuses the account means: one connection per account.
constexpr const char* kAccountRefused = "this account is connected already";
// Dropped invitations are told of at most this often, with a count of the others.
constexpr uint64_t kInvitationLineMs = 10000;

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Send types 2 and 3 are the reliable ones; 0 and 1 may be lost on the way.
bool Reliable(int32_t send_type) { return send_type == 2 || send_type == 3; }

class AttachedLink : public LobbyLink {
 public:
  explicit AttachedLink(const QarnStandInLink& link) : _link(link) {}
  ~AttachedLink() override {
    if (_link.close) _link.close(_link.user);
  }
  // Tells a refused message from a dead link: 0 from the service returns false with the link still
  // up, while a negative answer also clears _up. Nothing sets _up again, so a link that went down
  // stays down and a new one has to be made.
  bool Send(const std::vector<uint8_t>& message) override {
    if (!_up) return false;
    int taken = _link.send(_link.user, message.data(), message.size());
    if (taken < 0) _up = false;
    return taken > 0;
  }
  // The budget is checked only before taking a message, so one message may push it below zero;
  // later calls then return false until it is refilled. The 4 added to each message stands for the
  // length prefix that a stream would carry.
  bool Receive(std::vector<uint8_t>* message, int64_t* budget) override {
    // The service in process hands over whole messages.
    if (*budget <= 0) return false;
    message->resize(4096);
    long got = _link.receive(_link.user, message->data(), message->size());
    // A negative answer gives the size needed and leaves the message waiting. For a message of
    // 10000 bytes the first call returns -10000, the buffer grows to 10000, and the second call
    // copies it.
    if (got < 0) {
      message->resize(static_cast<size_t>(-got));
      got = _link.receive(_link.user, message->data(), message->size());
    }
    message->resize(static_cast<size_t>(std::max(got, 0L)));
    if (got <= 0) return false;
    *budget -= got + 4;
    return true;
  }
  bool Up() const override { return _up; }

 private:
  // A copy, so the caller's struct may go after attaching, but its user pointer and functions must
  // last until the destructor has called close.
  QarnStandInLink _link;
  bool _up = true;
};

}  // namespace

std::unique_ptr<LobbyLink> LobbyLinkAttached(const QarnStandInLink& link) { return std::make_unique<AttachedLink>(link); }

bool StandInClient::Start(std::unique_ptr<LobbyLink> link, StandInIdentity identity, std::string* error) {
  _link = std::move(link);
  _identity = std::move(identity);
  // Both shares must be filled before Introduce, because its Poll would otherwise leave an answer
  // already there unread.
  _intake_left = kFrameIntake;
  _reading_left = kFrameIntake;
  _last_send_ms = NowMs();
  if (_identity.persona.size() > kWireMaxPersona) _identity.persona.resize(kWireMaxPersona);
  Introduce();
  // Introduce polls, and a refusal read there has already destroyed the link, hence the null check
  // here and below.
  if (!_link && !_turned_away.empty()) {
    // An answer already there (a service in process): only a refused account fails the start.
    if (_turned_away != kAccountRefused) return true;
    *error = "account refused by the lobby service (already connected?)";
    return false;
  }
  if (_link && _link->Up()) return true;
  *error = "lobby service unreachable";
  return false;
}

// Sends the Hello straight on the link rather than through Send, so a failure here does not run
// LinkLost; callers find out by checking _link and Up() afterwards.
void StandInClient::Introduce() {
  _introducing = true;
  _introduced_ms = NowMs();
  if (!_link->Send(WireWriter(WireKind::Hello).U64(_identity.account).Text(_identity.persona).Take())) return;
  Poll();
}

// Only marks the link to be let go: this runs from Handle, inside Poll's loop, which still uses
// _link. Poll destroys it once the loop has ended. The reason is remembered so that repeated
// refusals with the same text print one line, until a Welcome clears it.
void StandInClient::TurnedAway(const std::string& reason) {
  _let_go = true;
  if (reason == _turned_away) return;
  _turned_away = reason;
  std::fprintf(stderr, "[Steam stand-in] the lobby service turned this client away: %s\n", reason.c_str());
  std::fflush(stderr);
}

void StandInClient::Invited(uint64_t lobby, uint64_t from) {
  const bool known = std::find(_identity.friends.begin(), _identity.friends.end(), from) != _identity.friends.end();
  if (_lobby == 0 && known) {
    // The record is 16 bytes: the lobby at 0 and the inviting account at 8.
    std::vector<uint8_t> param(16);
    Put64(param.data(), lobby);
    Put64(param.data() + 8, from);
    QueueCallback(kSteamLobbyJoinRequested, std::move(param));
    return;
  }
  const uint64_t now = NowMs();
  // Zero means that no line was printed yet. If one drop prints a line and three more follow
  // within 10 seconds, those are only counted; the next drop after that prints its own line with
  // "and 3 more".
  if (_invitations_said_ms != 0 && now - _invitations_said_ms < kInvitationLineMs) {
    _invitations_unsaid++;
    return;
  }
  std::fprintf(stderr, "[Steam stand-in] invitation from account %llu dropped: %s", static_cast<unsigned long long>(from),
               !known ? "not a friend" : "already in a lobby");
  if (_invitations_unsaid) std::fprintf(stderr, " (and %llu more since the last line)", static_cast<unsigned long long>(_invitations_unsaid));
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  _invitations_said_ms = now;
  _invitations_unsaid = 0;
}

// Hands out a pointer into a ring of 16 strings. It stays valid until the sixteenth later Keep
// reuses the slot, so callers must copy a text they want for longer. PersonaOf and LobbyData share
// the ring.
const char* StandInClient::Keep(std::string text) {
  std::string& slot = _texts[_next_text];
  _next_text = (_next_text + 1) % 16;
  slot = std::move(text);
  return slot.c_str();
}

const char* StandInClient::PersonaOf(uint64_t account) {
  if (account == _identity.account) return Persona();
  auto it = _personas.find(account);
  return Keep(it != _personas.end() ? it->second : std::string());
}

// False can mean two things: the service refused this message and the link lives on, or the link
// went down, in which case LinkLost has already failed the pending calls.
bool StandInClient::Send(std::vector<uint8_t> message) {
  if (!_link || !_link->Up()) return false;
  _last_send_ms = NowMs();
  if (_link->Send(message)) return true;
  if (!_link->Up()) LinkLost();
  return false;
}

bool StandInClient::LinkForRequest() {
  if (_link) Poll();  // notices a drop, so that its calls fail and its lobby is gone first
  if (!(_link && _link->Up())) {
    if (!_reconnect) return false;
    _link.reset();  // the old connection is closed before the new one introduces the same account
    _link = _reconnect();
    if (!_link) return false;
    Introduce();
    // Introduce may have read a refusal at once and destroyed the new link.
    if (!_link || !_link->Up()) return false;
  }
  // Before the service has answered the Hello, a request goes after it and waits as a pending
  // call; but a client the service turned away last time is refused at once, as it would be.
  return !_introducing || _turned_away.empty();
}

// Numbers count up from 0x1000, so 0 is free to mean that a request did not go out. The call is
// registered as pending before it is sent, since Handle drops an answer whose number is not
// pending.
uint64_t StandInClient::NewCall() {
  uint64_t call = _next_call++;
  _pending.insert(call);
  return call;
}

uint64_t StandInClient::CreateLobby(int32_t type, int32_t max_members) {
  if (!LinkForRequest()) return 0;
  uint64_t call = NewCall();
  if (!Send(WireWriter(WireKind::CreateLobby).U64(call).U32(static_cast<uint32_t>(type)).U32(static_cast<uint32_t>(max_members)).Take()))
    return 0;
  return call;
}

uint64_t StandInClient::JoinLobby(uint64_t lobby) {
  if (!LinkForRequest()) return 0;
  uint64_t call = NewCall();
  if (!Send(WireWriter(WireKind::JoinLobby).U64(call).U64(lobby).Take())) return 0;
  return call;
}

void StandInClient::LeaveLobby(uint64_t lobby) {
  if (lobby == 0 || lobby != _lobby) return;
  // Cleared before the message goes, so the account is out of the lobby here even when the send
  // fails. The snapshot stays in _lobbies until a later search replaces it.
  _lobby = 0;
  Send(WireWriter(WireKind::LeaveLobby).U64(lobby).Take());
}

// Null unless this is the lobby the account is in and a snapshot of it is held; a lobby known only
// from a search does not count.
const LobbySnapshot* StandInClient::Joined(uint64_t lobby) const {
  if (lobby == 0 || lobby != _lobby) return nullptr;
  auto it = _lobbies.find(lobby);
  return it != _lobbies.end() ? &it->second : nullptr;
}

// This polls while MemberByIndex and Owner do not, so a loop that asks the count once and then
// each index sees one unchanged member list.
int32_t StandInClient::MemberCount(uint64_t lobby) {
  Poll();
  const LobbySnapshot* joined = Joined(lobby);
  return joined ? static_cast<int32_t>(joined->members.size()) : 0;
}

uint64_t StandInClient::MemberByIndex(uint64_t lobby, int32_t index) {
  const LobbySnapshot* joined = Joined(lobby);
  if (!joined || index < 0 || static_cast<size_t>(index) >= joined->members.size()) return 0;
  return joined->members[static_cast<size_t>(index)].account;
}

uint64_t StandInClient::Owner(uint64_t lobby) {
  const LobbySnapshot* joined = Joined(lobby);
  return joined ? joined->owner : 0;
}

void StandInClient::AddStringFilter(const char* key, const char* value, int32_t comparison) {
  // Filters past the 64th are ignored without notice.
  if (!key || !value || _filters.size() >= 64) return;
  _filters.emplace_back(key, value, comparison);
}

uint64_t StandInClient::RequestLobbyList() {
  if (!LinkForRequest()) return 0;
  uint64_t call = NewCall();
  WireWriter out(WireKind::RequestList);
  out.U64(call).U32(static_cast<uint32_t>(_filters.size()));
  for (const auto& [key, value, comparison] : _filters) out.Text(key.substr(0, kWireMaxKey)).Text(value.substr(0, kWireMaxText)).I32(comparison);
  // Filters serve one search. A request that found no link returned earlier and keeps them for the
  // next try.
  _filters.clear();
  size_t friends = std::min<size_t>(_identity.friends.size(), 250);
  out.U32(static_cast<uint32_t>(friends));
  for (size_t i = 0; i < friends; i++) out.U64(_identity.friends[i]);
  if (!Send(out.Take())) return 0;
  return call;
}

uint64_t StandInClient::ListedLobby(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= _listed.size()) return 0;
  return _listed[static_cast<size_t>(index)];
}

// Only the owner may write, and only in the lobby it is in. The local snapshot changes before the
// message goes, so LobbyData returns the new value without waiting for the service.
bool StandInClient::SetLobbyData(uint64_t lobby, const char* key, const char* value) {
  auto it = _lobbies.find(lobby);
  if (!key || !value || lobby != _lobby || it == _lobbies.end() || it->second.owner != _identity.account) return false;
  auto& data = it->second.data;
  auto entry = std::find_if(data.begin(), data.end(), [&](const auto& kv) { return kv.first == key; });
  if (entry != data.end()) entry->second = value;
  else data.emplace_back(key, value);
  return Send(WireWriter(WireKind::SetLobbyData).U64(lobby).Text(std::string(key).substr(0, kWireMaxKey)).Text(std::string(value).substr(0, kWireMaxText)).Take());
}

// Answers for any snapshot held, joined or only listed by a search. An unknown lobby or key gives
// an empty string, never null.
const char* StandInClient::LobbyData(uint64_t lobby, const char* key) {
  auto it = _lobbies.find(lobby);
  if (!key || it == _lobbies.end()) return "";
  for (const auto& [k, v] : it->second.data)
    if (k == key) return Keep(v);
  return "";
}

bool StandInClient::SetJoinable(uint64_t lobby, bool joinable) {
  auto it = _lobbies.find(lobby);
  if (lobby != _lobby || it == _lobbies.end() || it->second.owner != _identity.account) return false;
  return Send(WireWriter(WireKind::SetJoinable).U64(lobby).U8(joinable ? 1 : 0).Take());
}

bool StandInClient::Invite(uint64_t lobby, uint64_t invitee) {
  if (lobby == 0 || lobby != _lobby || invitee == 0) return false;
  return Send(WireWriter(WireKind::Invite).U64(lobby).U64(invitee).Take());
}

// Three answers: a finished call returns true with its failure flag, a pending one returns false
// with failed false, and a number that is unknown or already collected returns false with failed
// true.
bool StandInClient::CallCompleted(uint64_t call, bool* failed) {
  Poll();
  if (failed) *failed = false;
  auto it = _completed.find(call);
  if (it != _completed.end()) {
    if (failed) *failed = it->second.failed;
    return true;
  }
  if (_pending.count(call)) return false;
  if (failed) *failed = true;
  return false;
}

// The expected id and the exact record size must both match, which also makes the copy below fit.
// A mismatch leaves the result in place to be asked for again; a successful read removes it, so a
// result is handed out once.
bool StandInClient::CallResult(uint64_t call, void* record, int32_t size, int32_t expected_id, bool* failed) {
  auto it = _completed.find(call);
  if (it == _completed.end() || it->second.failed || it->second.id != expected_id || !record ||
      size != static_cast<int32_t>(it->second.record.size())) {
    if (failed) *failed = true;
    return false;
  }
  std::memcpy(record, it->second.record.data(), it->second.record.size());
  _completed.erase(it);
  if (failed) *failed = false;
  return true;
}

// Seeding with the account makes the same account draw the same sequence of losses in each run.
// Call it after Start, which sets the identity.
void StandInClient::DropUnreliable(double share) {
  _drop_unreliable = std::clamp(share, 0.0, 1.0);
  _random.seed(_identity.account);
}

// The draw lies in [0, 1), so a share of 1 loses every unreliable packet; with 0.25, a draw of
// 0.10 is lost and one of 0.60 arrives. Reliable packets return before drawing and do not disturb
// the sequence.
bool StandInClient::Lost(int32_t send_type) {
  return !Reliable(send_type) && _drop_unreliable > 0 && std::uniform_real_distribution<double>(0, 1)(_random) < _drop_unreliable;
}

bool StandInClient::SendPacket(uint64_t to, const void* bytes, uint32_t length, int32_t send_type, int32_t channel) {
  const bool reliable = Reliable(send_type);
  if (to == 0 || !bytes || length == 0 || length > (reliable ? kWireMaxPacket : kMaxUnreliable)) return false;
  // Sending to an account opens the session with it, as accepting would.
  AcceptSession(to);
  if (Lost(send_type)) return true;  // taken, and lost on the way
  return Send(WireWriter(WireKind::SendPacket)
                  .U64(to)
                  .U32(static_cast<uint32_t>(channel))
                  .U32(static_cast<uint32_t>(send_type))
                  .Bytes(static_cast<const uint8_t*>(bytes), length)
                  .Take());
}

// The packet count must be below its bound before the packet is added, while the cost may land
// exactly on its own bound.
bool StandInClient::Fits(const Queue& queue, size_t cost, size_t max_packets, size_t max_cost) const {
  return queue.packets.size() < max_packets && queue.cost + cost <= max_cost;
}

// Works the cost out again from the packet's size, so the bytes of a queued packet must not
// change, or the totals would drift. Returns the position after the removed packet, which lets
// CloseSession go on from there.
std::deque<StandInClient::Packet>::iterator StandInClient::Remove(Queue& queue, std::deque<Packet>::iterator at) {
  const size_t cost = at->bytes.size() + kPacketCost;
  queue.cost -= cost;
  _queue_stats.queued_cost -= cost;
  _queue_stats.queued_packets--;
  return queue.packets.erase(at);
}

void StandInClient::Push(Queue& queue, Packet packet, size_t cost) {
  queue.packets.push_back(std::move(packet));
  queue.cost += cost;
  _queue_stats.queued_packets++;
  _queue_stats.queued_cost += cost;
}

void StandInClient::Enqueue(Packet packet) {
  // Taken before the packet is moved away, with the same formula as in Remove.
  const size_t cost = packet.bytes.size() + kPacketCost;
  if (!_accepted.count(packet.from)) {
    // These bounds cover all unaccepted senders together, not each one. Packets of 1200 bytes cost
    // 1280 each, so 819 fit in 1 MiB and the next is dropped.
    if (_held_packets >= kHeldPackets || _held_cost + cost > kHeldCost) {
      _queue_stats.dropped_packets++;
      return;
    }
    // Copied out first, because the order in which the arguments of Push are evaluated is not
    // fixed and the move could empty the packet before its sender was read.
    const uint64_t from = packet.from;
    Push(_held[from], std::move(packet), cost);
    _held_packets++;
    _held_cost += cost;
  } else {
    auto channel = _channels.find(packet.channel);
    if (channel == _channels.end()) {
      // A channel nobody asked for takes a slot of the few such channels.
      size_t unread = 0;
      for (const auto& [number, queue] : _channels)
        if (!_read_channels.count(number)) unread++;
      // A channel the program has asked for needs no slot. With four unread channels present, a
      // packet for a fifth is dropped, while those four still take more up to their own bounds.
      if (!_read_channels.count(packet.channel) && unread >= kUnreadChannels) {
        _queue_stats.dropped_packets++;
        return;
      }
      channel = _channels.emplace(packet.channel, Queue{}).first;
    }
    if (!Fits(channel->second, cost, kChannelPackets, kChannelCost)) {
      _queue_stats.dropped_packets++;
      return;
    }
    Push(channel->second, std::move(packet), cost);
  }
}

StandInClient::Packet* StandInClient::NextPacket(int32_t channel) {
  // Marked even when nothing waits, so that packets coming later on this channel are not counted
  // against the unread ones.
  _read_channels.insert(channel);
  auto it = _channels.find(channel);
  return it != _channels.end() && !it->second.packets.empty() ? &it->second.packets.front() : nullptr;
}

// Call only right after NextPacket returned a packet for this channel: neither the channel nor its
// front is checked here. An emptied channel is erased, which frees its slot if it was unread.
void StandInClient::PopPacket(int32_t channel) {
  auto it = _channels.find(channel);
  Remove(it->second, it->second.packets.begin());
  if (it->second.packets.empty()) _channels.erase(it);
}

// This polls and ReadPacket does not, so the size told here is that of the packet ReadPacket hands
// over next, unless its session is closed in between.
bool StandInClient::PacketAvailable(uint32_t* size, int32_t channel) {
  Poll();
  const Packet* packet = NextPacket(channel);
  if (!packet) return false;
  if (size) *size = static_cast<uint32_t>(packet->bytes.size());
  return true;
}

bool StandInClient::ReadPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* sender, int32_t channel) {
  const Packet* packet = NextPacket(channel);
  if (!packet) return false;
  // A buffer too small takes the front of the packet; the rest is lost.
  uint32_t copied = std::min<uint32_t>(capacity, static_cast<uint32_t>(packet->bytes.size()));
  if (copied && buffer) std::memcpy(buffer, packet->bytes.data(), copied);
  if (size) *size = copied;
  if (sender) *sender = packet->from;
  // Destroys the packet, so its bytes and sender have to be read before this.
  PopPacket(channel);
  return true;
}

// Takes the packets off the held totals and the statistics before handing them over; Push counts
// again those that AcceptSession queues anew.
std::deque<StandInClient::Packet> StandInClient::DropHeld(std::map<uint64_t, Queue>::iterator held) {
  Queue& queue = held->second;
  _held_packets -= queue.packets.size();
  _held_cost -= queue.cost;
  _queue_stats.queued_packets -= queue.packets.size();
  _queue_stats.queued_cost -= queue.cost;
  std::deque<Packet> packets = std::move(queue.packets);
  _held.erase(held);
  return packets;
}

bool StandInClient::AcceptSession(uint64_t account) {
  if (account == 0) return false;
  // Must come before the Enqueue calls below, which would otherwise put the packets back among the
  // held ones.
  _accepted.insert(account);
  _requested.erase(account);
  // What the account sent before its session opened is delivered now, in order.
  auto held = _held.find(account);
  if (held == _held.end()) return true;
  // The channel bounds apply here as to any packet, so some of the held ones may still be dropped.
  for (Packet& packet : DropHeld(held)) Enqueue(std::move(packet));
  return true;
}

// Clearing both sets means that the account's next packet is held again and raises a new session
// request.
bool StandInClient::CloseSession(uint64_t account) {
  _accepted.erase(account);
  _requested.erase(account);
  for (auto channel = _channels.begin(); channel != _channels.end();) {
    Queue& queue = channel->second;
    for (auto it = queue.packets.begin(); it != queue.packets.end();) it = it->from == account ? Remove(queue, it) : std::next(it);
    channel = queue.packets.empty() ? _channels.erase(channel) : std::next(channel);
  }
  auto held = _held.find(account);
  if (held != _held.end()) DropHeld(held);
  return true;
}

int32_t StandInClient::FriendCount(int32_t flags) const {
  return (flags & kImmediateFriends) ? static_cast<int32_t>(_identity.friends.size()) : 0;
}

uint64_t StandInClient::FriendByIndex(int32_t index, int32_t flags) const {
  if (!(flags & kImmediateFriends) || index < 0 || static_cast<size_t>(index) >= _identity.friends.size()) return 0;
  return _identity.friends[static_cast<size_t>(index)];
}

bool StandInClient::FriendGamePlayed(uint64_t account, void* record) {
  auto it = _friend_lobby.find(account);
  if (it == _friend_lobby.end() || !record) return false;
  auto* bytes = static_cast<uint8_t*>(record);
  // Writes only the eight bytes at offset 16, so the record needs at least 24 bytes and the rest
  // keeps what the caller put there. The lobby may be 0 for a friend who is in none, and the
  // answer is still true.
  Put64(bytes + 16, it->second);
  return true;
}

void StandInClient::OpenOverlay() {
  // The first byte tells shown (1) from hidden (0); the shown record must be queued first so that
  // the overlay ends up hidden.
  std::vector<uint8_t> shown(12, 0);
  shown[0] = 1;
  QueueCallback(kSteamOverlayActivated, shown);
  QueueCallback(kSteamOverlayActivated, std::vector<uint8_t>(12, 0));
}

bool StandInClient::NextCallback(int32_t* id, std::vector<uint8_t>* param) {
  if (_callbacks.empty()) return false;
  *id = _callbacks.front().first;
  *param = std::move(_callbacks.front().second);
  _callbacks.pop_front();
  return true;
}

void StandInClient::LinkLost() {
  // As when the client loses its connection: calls fail and the lobby is gone.
  _taken.clear();
  _listing.reset();
  // Pending calls become completed ones marked failed, so a caller that keeps asking CallCompleted
  // gets true with failed set instead of waiting forever. A search whose list was half read is
  // among them.
  for (uint64_t call : _pending) _completed[call] = Completed{0, true, {}};
  _pending.clear();
  _lobby = 0;
}

void StandInClient::Poll() {
  if (!_link) return;
  // Remembered so that LinkLost runs only for a link that went down during this pass; when Send
  // noticed the drop, it has run already.
  bool was_up = _link->Up();
  while (!_let_go) {
    // A list being read holds back the messages behind it, which keeps the service's news in
    // order.
    if (_listing) {
      if (!TakeInListing()) break;
      continue;
    }
    // A message left over from an earlier pass is read before another is received.
    if (_taken.empty() && !_link->Receive(&_taken, &_intake_left)) break;
    // Reading what it says has a share of its own: a message larger than what is left of it waits
    // for the next pass.
    if (!Affordable(_taken.size())) break;
    std::vector<uint8_t> message = std::move(_taken);
    _taken.clear();
    Handle(message);
  }
  // Silence takes the same way out as a refusal but sets no _turned_away reason, so it does not by
  // itself make the next request fail at once.
  if (_introducing && !_let_go && NowMs() - _introduced_ms > kIntroductionMs) {
    std::fprintf(stderr, "[Steam stand-in] no answer from the lobby service; trying again on the next request\n");
    std::fflush(stderr);
    _let_go = true;
  }
  if (_let_go) {
    _let_go = false;
    _introducing = false;
    _link.reset();
    // What came on the link goes with it.
    _taken.clear();
    _listing.reset();
    if (was_up) LinkLost();
    return;
  }
  if (was_up && !_link->Up()) LinkLost();
}

void StandInClient::RunFrame() {
  _intake_left = kFrameIntake;
  _reading_left = kFrameIntake;
  Poll();
  // Poll may have dropped the link, hence the fresh check. The time counts from the last send of
  // any kind, so a busy client sends no keep-alive.
  if (_link && _link->Up() && NowMs() - _last_send_ms >= kKeepAliveMs) Send(WireWriter(WireKind::KeepAlive).Take());
}

// A message larger than the whole share is let through only on an untouched share, or it would
// wait forever. One of 3 MiB then leaves the share at -2 MiB, and nothing more is read until
// RunFrame refills it.
bool StandInClient::Affordable(size_t bytes) {
  if (static_cast<int64_t>(bytes) > _reading_left && _reading_left < kFrameIntake) return false;
  _reading_left -= static_cast<int64_t>(bytes);
  return true;
}

bool StandInClient::TakeInListing() {
  Listing& listing = *_listing;
  WireReader& in = listing.in;
  // A lobby is read only with room left for the largest one.
  while (in.Ok() && listing.lobbies.size() < listing.count &&
         (_reading_left >= static_cast<int64_t>(kWireMaxSnapshot) || _reading_left == kFrameIntake)) {
    const size_t before = in.Offset();
    LobbySnapshot lobby;
    if (!in.Snapshot(&lobby)) break;
    _reading_left -= static_cast<int64_t>(in.Offset() - before);
    listing.lobbies.push_back(std::move(lobby));
  }
  // Lobbies are still missing and the message reads well so far: the share ran out, so the reader
  // keeps its place for a later pass. A message that fails to read goes on and is discarded below.
  if (in.Ok() && listing.lobbies.size() < listing.count) return false;
  uint32_t friends = in.U32();
  // Gathered aside and put in place only once the whole message has been read, so a broken one
  // leaves the last search's presence as it was.
  std::map<uint64_t, uint64_t> presence;
  for (uint32_t i = 0; in.Ok() && i < friends; i++) {
    uint64_t account = in.U64();
    std::string persona = in.Text(kWireMaxPersona);
    uint64_t lobby = in.U64();
    if (!in.Ok()) break;
    _personas[account] = std::move(persona);
    presence[account] = lobby;
  }
  if (in.Ok() && _pending.erase(listing.call)) {
    // The lobbies of this search replace those of the last one; the joined lobby stays as its news
    // left it.
    std::map<uint64_t, LobbySnapshot> lobbies;
    auto joined = _lobbies.find(_lobby);
    if (joined != _lobbies.end()) lobbies.insert(std::move(*joined));
    _listed.clear();
    for (size_t i = 0; i < listing.lobbies.size(); i++) {
      LobbySnapshot& lobby = listing.lobbies[i];
      // Only the first ones matched the search; the others are kept for their data. With 5 lobbies
      // of which 3 match, ListedLobby and the result know 3, while LobbyData can answer for all 5.
      if (i < listing.matching) _listed.push_back(lobby.id);
      if (lobby.id != _lobby) lobbies[lobby.id] = std::move(lobby);
    }
    _lobbies = std::move(lobbies);
    _friend_lobby = std::move(presence);
    uint8_t record[4];
    Put32(record, static_cast<uint32_t>(_listed.size()));
    _completed[listing.call] = Completed{kSteamLobbyMatchList, false, std::vector<uint8_t>(record, record + 4)};
  }
  _listing.reset();
  return true;
}

// Fields are read and checked before the client's state changes, so a message cut short is dropped
// whole.
void StandInClient::Handle(std::vector<uint8_t>& message) {
  WireReader in(message.data(), message.size());
  switch (in.Kind()) {
    case WireKind::CallDone: {
      uint64_t call = in.U64();
      int32_t id = in.I32();
      const uint8_t* record = nullptr;
      size_t size = 0;
      // An answer to a call that is not pending, such as one LinkLost has already failed, is
      // dropped, so no call completes twice.
      if (!in.Bytes(&record, &size) || !_pending.erase(call)) return;
      _completed[call] = Completed{id, false, std::vector<uint8_t>(record, record + size)};
      return;
    }
    case WireKind::Lobby: {
      LobbySnapshot lobby;
      if (!in.Snapshot(&lobby)) return;
      for (const LobbyMember& member : lobby.members) {
        _personas[member.account] = member.persona;
        // Finding this account among the members is what makes the lobby the joined one; other
        // snapshots only update what is known.
        if (member.account == _identity.account) _lobby = lobby.id;
      }
      _lobbies[lobby.id] = std::move(lobby);
      return;
    }
    case WireKind::LobbyLeft: {
      uint64_t lobby = in.U64();
      // A notice about some other lobby must not end the membership in the present one.
      if (in.Ok() && lobby == _lobby) _lobby = 0;
      return;
    }
    case WireKind::ListDone: {
      // Its lobbies are read over as many passes as their size needs, within the intake.
      auto listing = std::make_unique<Listing>();
      listing->message = std::move(message);
      // The reader points into the listing's own copy of the message, which lives as long as the
      // listing does. It starts from the front again, so the kind is read once more to step past
      // it.
      listing->in = WireReader(listing->message.data(), listing->message.size());
      listing->in.Kind();
      listing->call = listing->in.U64();
      listing->matching = listing->in.U32();
      listing->count = listing->in.U32();
      if (listing->in.Ok()) _listing = std::move(listing);
      return;
    }
    case WireKind::Invited: {
      uint64_t lobby = in.U64();
      uint64_t from = in.U64();
      if (in.Ok()) Invited(lobby, from);
      return;
    }
    case WireKind::Packet: {
      uint64_t from = in.U64();
      int32_t channel = in.I32();
      const int32_t send_type = in.I32();
      const uint8_t* bytes = nullptr;
      size_t length = 0;
      if (!in.Bytes(&bytes, &length) || length == 0) return;
      if (Lost(send_type)) return;
      // The packet keeps the message's buffer: a large one is not copied again.
      const size_t header = static_cast<size_t>(bytes - message.data());
      // Cuts off whatever follows the payload, then the header before it, leaving just the payload
      // in the same buffer.
      message.resize(header + length);
      message.erase(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(header));
      // Keeps the memory held near the cost charged. A 100-byte packet from AttachedLink sits in a
      // buffer of at least 4096 bytes but is charged only 180.
      if (message.capacity() > message.size() + kPacketCost) message.shrink_to_fit();
      Enqueue(Packet{from, channel, std::move(message)});
      // One request per account until it is accepted or closed, however many packets come, and
      // even when the packet itself was dropped.
      if (!_accepted.count(from) && _requested.insert(from).second) {
        std::vector<uint8_t> param(8);
        Put64(param.data(), from);
        QueueCallback(kSteamP2PSessionRequest, std::move(param));
      }
      return;
    }
    case WireKind::Welcome: {
      const uint8_t accepted = in.U8();
      // A Welcome counts only as the answer to a Hello still open.
      if (!in.Ok() || !_introducing) return;
      if (accepted != 1) return TurnedAway(kAccountRefused);
      _introducing = false;
      _turned_away.clear();
      return;
    }
    case WireKind::Refused: {
      std::string reason = in.Text();
      if (in.Ok()) TurnedAway(reason);
      return;
    }
    case WireKind::PeerFailed: {
      uint64_t remote = in.U64();
      uint8_t reason = in.U8();
      if (!in.Ok()) return;
      // The record is 16 bytes: the remote account at 0, the reason in byte 8, the rest zero.
      std::vector<uint8_t> param(16, 0);
      Put64(param.data(), remote);
      param[8] = reason;
      QueueCallback(kSteamP2PSessionConnectFail, std::move(param));
      return;
    }
    default: return;
  }
}
