#include "platform/steam/standin_client.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/steam/steam_flat.h"

namespace {

constexpr size_t kQueuedPacketBytes = 64u << 20;
constexpr uint32_t kMaxUnreliable = 1200;
constexpr uint32_t kMaxReliable = 1048576;
constexpr int32_t kImmediateFriends = 4;

// Send types 2 and 3 are the reliable ones; 0 and 1 may be lost on the way.
bool Reliable(int32_t send_type) { return send_type == 2 || send_type == 3; }

class AttachedLink : public LobbyLink {
 public:
  explicit AttachedLink(const QarnStandInLink& link) : _link(link) {}
  ~AttachedLink() override {
    if (_link.close) _link.close(_link.user);
  }
  bool Send(const std::vector<uint8_t>& message) override {
    if (!_up) return false;
    int taken = _link.send(_link.user, message.data(), message.size());
    if (taken < 0) _up = false;
    return taken > 0;
  }
  bool Receive(std::vector<uint8_t>* message) override {
    message->resize(4096);
    long got = _link.receive(_link.user, message->data(), message->size());
    if (got < 0) {
      message->resize(static_cast<size_t>(-got));
      got = _link.receive(_link.user, message->data(), message->size());
    }
    if (got <= 0) return false;
    message->resize(static_cast<size_t>(got));
    return true;
  }
  bool Up() const override { return _up; }

 private:
  QarnStandInLink _link;
  bool _up = true;
};

}  // namespace

std::unique_ptr<LobbyLink> LobbyLinkAttached(const QarnStandInLink& link) { return std::make_unique<AttachedLink>(link); }

bool StandInClient::Start(std::unique_ptr<LobbyLink> link, StandInIdentity identity, std::string* error) {
  _link = std::move(link);
  _identity = std::move(identity);
  if (_identity.persona.size() > kWireMaxPersona) _identity.persona.resize(kWireMaxPersona);
  if (!_link->Send(WireWriter(WireKind::Hello).U64(_identity.account).Text(_identity.persona).Take())) {
    *error = "lobby service unreachable";
    return false;
  }
  std::vector<uint8_t> message;
  for (int waited = 0; waited < 3000; waited++) {
    while (_link->Receive(&message)) {
      WireReader in(message.data(), message.size());
      if (in.Kind() != WireKind::Welcome) continue;
      if (in.U8() == 1) return true;
      *error = "account refused by the lobby service (already connected?)";
      return false;
    }
    if (!_link->Up()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  *error = "no answer from the lobby service";
  return false;
}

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

bool StandInClient::Send(std::vector<uint8_t> message) {
  if (!_link || !_link->Up()) return false;
  if (_link->Send(message)) return true;
  if (!_link->Up()) LinkLost();
  return false;
}

uint64_t StandInClient::NewCall() {
  uint64_t call = _next_call++;
  _pending.insert(call);
  return call;
}

uint64_t StandInClient::CreateLobby(int32_t type, int32_t max_members) {
  if (!_link || !_link->Up()) return 0;
  uint64_t call = NewCall();
  if (!Send(WireWriter(WireKind::CreateLobby).U64(call).U32(static_cast<uint32_t>(type)).U32(static_cast<uint32_t>(max_members)).Take()))
    return 0;
  return call;
}

uint64_t StandInClient::JoinLobby(uint64_t lobby) {
  if (!_link || !_link->Up()) return 0;
  uint64_t call = NewCall();
  if (!Send(WireWriter(WireKind::JoinLobby).U64(call).U64(lobby).Take())) return 0;
  return call;
}

void StandInClient::LeaveLobby(uint64_t lobby) {
  if (lobby == 0 || lobby != _lobby) return;
  _lobby = 0;
  Send(WireWriter(WireKind::LeaveLobby).U64(lobby).Take());
}

const LobbySnapshot* StandInClient::Joined(uint64_t lobby) const {
  if (lobby == 0 || lobby != _lobby) return nullptr;
  auto it = _lobbies.find(lobby);
  return it != _lobbies.end() ? &it->second : nullptr;
}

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
  if (!key || !value || _filters.size() >= 64) return;
  _filters.emplace_back(key, value, comparison);
}

uint64_t StandInClient::RequestLobbyList() {
  if (!_link || !_link->Up()) return 0;
  uint64_t call = NewCall();
  WireWriter out(WireKind::RequestList);
  out.U64(call).U32(static_cast<uint32_t>(_filters.size()));
  for (const auto& [key, value, comparison] : _filters) out.Text(key.substr(0, kWireMaxKey)).Text(value.substr(0, kWireMaxText)).I32(comparison);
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

bool StandInClient::SetLobbyData(uint64_t lobby, const char* key, const char* value) {
  auto it = _lobbies.find(lobby);
  if (!key || !value || lobby != _lobby || it == _lobbies.end() || it->second.owner != _identity.account) return false;
  auto& data = it->second.data;
  auto entry = std::find_if(data.begin(), data.end(), [&](const auto& kv) { return kv.first == key; });
  if (entry != data.end()) entry->second = value;
  else data.emplace_back(key, value);
  return Send(WireWriter(WireKind::SetLobbyData).U64(lobby).Text(std::string(key).substr(0, kWireMaxKey)).Text(std::string(value).substr(0, kWireMaxText)).Take());
}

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

void StandInClient::DropUnreliable(double share) {
  _drop_unreliable = std::clamp(share, 0.0, 1.0);
  _random.seed(_identity.account);
}

bool StandInClient::Lost(int32_t send_type) {
  return !Reliable(send_type) && _drop_unreliable > 0 && std::uniform_real_distribution<double>(0, 1)(_random) < _drop_unreliable;
}

bool StandInClient::SendPacket(uint64_t to, const void* bytes, uint32_t length, int32_t send_type, int32_t channel) {
  const bool reliable = Reliable(send_type);
  if (to == 0 || !bytes || length == 0 || length > (reliable ? kMaxReliable : kMaxUnreliable)) return false;
  // Sending to an account opens the session with it, as accepting would.
  _accepted.insert(to);
  _requested.erase(to);
  if (Lost(send_type)) return true;  // taken, and lost on the way
  return Send(WireWriter(WireKind::SendPacket)
                  .U64(to)
                  .U32(static_cast<uint32_t>(channel))
                  .U32(static_cast<uint32_t>(send_type))
                  .Bytes(static_cast<const uint8_t*>(bytes), length)
                  .Take());
}

std::deque<StandInClient::Packet>::iterator StandInClient::NextPacket(int32_t channel) {
  return std::find_if(_packets.begin(), _packets.end(),
                      [&](const Packet& p) { return p.channel == channel && _accepted.count(p.from); });
}

bool StandInClient::PacketAvailable(uint32_t* size, int32_t channel) {
  Poll();
  auto it = NextPacket(channel);
  if (it == _packets.end()) return false;
  if (size) *size = static_cast<uint32_t>(it->bytes.size());
  return true;
}

bool StandInClient::ReadPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* sender, int32_t channel) {
  auto it = NextPacket(channel);
  if (it == _packets.end()) return false;
  // A buffer too small takes the front of the packet; the rest is lost.
  uint32_t copied = std::min<uint32_t>(capacity, static_cast<uint32_t>(it->bytes.size()));
  if (copied && buffer) std::memcpy(buffer, it->bytes.data(), copied);
  if (size) *size = copied;
  if (sender) *sender = it->from;
  _packet_bytes -= it->bytes.size();
  _packets.erase(it);
  return true;
}

bool StandInClient::AcceptSession(uint64_t account) {
  if (account == 0) return false;
  _accepted.insert(account);
  _requested.erase(account);
  return true;
}

bool StandInClient::CloseSession(uint64_t account) {
  _accepted.erase(account);
  _requested.erase(account);
  for (auto it = _packets.begin(); it != _packets.end();) {
    if (it->from == account) {
      _packet_bytes -= it->bytes.size();
      it = _packets.erase(it);
    } else {
      ++it;
    }
  }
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
  Put64(bytes + 16, it->second);
  return true;
}

void StandInClient::OpenOverlay() {
  std::vector<uint8_t> shown(12, 0);
  shown[0] = 1;
  Queue(kSteamOverlayActivated, shown);
  Queue(kSteamOverlayActivated, std::vector<uint8_t>(12, 0));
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
  for (uint64_t call : _pending) _completed[call] = Completed{0, true, {}};
  _pending.clear();
  _lobby = 0;
}

void StandInClient::Poll() {
  if (!_link) return;
  std::vector<uint8_t> message;
  bool was_up = _link->Up();
  while (_link->Receive(&message)) Handle(message);
  if (was_up && !_link->Up()) LinkLost();
}

void StandInClient::Handle(const std::vector<uint8_t>& message) {
  WireReader in(message.data(), message.size());
  switch (in.Kind()) {
    case WireKind::CallDone: {
      uint64_t call = in.U64();
      int32_t id = in.I32();
      const uint8_t* record = nullptr;
      size_t size = 0;
      if (!in.Bytes(&record, &size) || !_pending.erase(call)) return;
      _completed[call] = Completed{id, false, std::vector<uint8_t>(record, record + size)};
      return;
    }
    case WireKind::Lobby: {
      LobbySnapshot lobby;
      if (!in.Snapshot(&lobby)) return;
      for (const LobbyMember& member : lobby.members) {
        _personas[member.account] = member.persona;
        if (member.account == _identity.account) _lobby = lobby.id;
      }
      _lobbies[lobby.id] = std::move(lobby);
      return;
    }
    case WireKind::LobbyLeft: {
      uint64_t lobby = in.U64();
      if (in.Ok() && lobby == _lobby) _lobby = 0;
      return;
    }
    case WireKind::ListDone: {
      uint64_t call = in.U64();
      uint32_t matching = in.U32();
      uint32_t count = in.U32();
      std::vector<uint64_t> listed;
      for (uint32_t i = 0; in.Ok() && i < count; i++) {
        LobbySnapshot lobby;
        if (!in.Snapshot(&lobby)) break;
        if (i < matching) listed.push_back(lobby.id);
        if (lobby.id != _lobby) _lobbies[lobby.id] = std::move(lobby);
      }
      uint32_t friends = in.U32();
      std::map<uint64_t, uint64_t> presence;
      for (uint32_t i = 0; in.Ok() && i < friends; i++) {
        uint64_t account = in.U64();
        std::string persona = in.Text(kWireMaxPersona);
        uint64_t lobby = in.U64();
        if (!in.Ok()) break;
        _personas[account] = std::move(persona);
        presence[account] = lobby;
      }
      if (!in.Ok() || !_pending.erase(call)) return;
      _listed = std::move(listed);
      _friend_lobby = std::move(presence);
      uint8_t record[4];
      Put32(record, static_cast<uint32_t>(_listed.size()));
      _completed[call] = Completed{kSteamLobbyMatchList, false, std::vector<uint8_t>(record, record + 4)};
      return;
    }
    case WireKind::Invited: {
      uint64_t lobby = in.U64();
      uint64_t from = in.U64();
      if (!in.Ok()) return;
      // There is no overlay in which to accept, so an invitation counts as accepted.
      std::vector<uint8_t> param(16);
      Put64(param.data(), lobby);
      Put64(param.data() + 8, from);
      Queue(kSteamLobbyJoinRequested, std::move(param));
      return;
    }
    case WireKind::Packet: {
      uint64_t from = in.U64();
      int32_t channel = in.I32();
      const int32_t send_type = in.I32();
      const uint8_t* bytes = nullptr;
      size_t length = 0;
      if (!in.Bytes(&bytes, &length) || length == 0 || _packet_bytes + length > kQueuedPacketBytes) return;
      if (Lost(send_type)) return;
      _packets.push_back(Packet{from, channel, std::vector<uint8_t>(bytes, bytes + length)});
      _packet_bytes += length;
      if (!_accepted.count(from) && _requested.insert(from).second) {
        std::vector<uint8_t> param(8);
        Put64(param.data(), from);
        Queue(kSteamP2PSessionRequest, std::move(param));
      }
      return;
    }
    case WireKind::PeerFailed: {
      uint64_t remote = in.U64();
      uint8_t reason = in.U8();
      if (!in.Ok()) return;
      std::vector<uint8_t> param(16, 0);
      Put64(param.data(), remote);
      param[8] = reason;
      Queue(kSteamP2PSessionConnectFail, std::move(param));
      return;
    }
    default: return;
  }
}
