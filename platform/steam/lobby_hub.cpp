#include "platform/steam/lobby_hub.h"

#include <algorithm>
#include <chrono>
#include <tuple>

namespace {

// Lobby ids carry the chat-room account type in their top bits, as the client's ids do.
constexpr uint64_t kLobbyIdBase = 0x0186000000000000ull;
constexpr uint32_t kLobbyPublic = 2;
constexpr uint32_t kMaxLobbies = 4096;

// Result codes of the join record: success, gone, not allowed, full.
constexpr uint32_t kEnterSuccess = 1;
constexpr uint32_t kEnterDoesntExist = 2;
constexpr uint32_t kEnterNotAllowed = 3;
constexpr uint32_t kEnterFull = 4;

uint64_t SteadyMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// A message's buffer, no larger than its bytes: a buffer held for long holds no spare room.
std::shared_ptr<const std::vector<uint8_t>> Held(std::vector<uint8_t> bytes) {
  bytes.shrink_to_fit();
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

}  // namespace

LobbyHub::LobbyHub(const Limits& limits, std::function<uint64_t()> now_ms)
    : _limits(limits), _now(now_ms ? std::move(now_ms) : SteadyMs) {}

LobbyHub::Connection LobbyHub::Connect() {
  Connection connection = _next_connection++;
  _connections[connection].connection = connection;
  return connection;
}

void LobbyHub::Disconnect(Connection connection, bool cut) {
  auto it = _connections.find(connection);
  if (it == _connections.end()) return;
  // Nothing more is queued for it while it leaves.
  it->second.cut = "gone";
  DropQueued(it->second, cut);
  Remove(it);
  Settle();
}

void LobbyHub::Remove(std::map<Connection, Client>::iterator it) {
  Leave(it->second);
  DropQueued(it->second, false);
  _connections.erase(it);
}

void LobbyHub::Settle() {
  while (!_unsettled.empty()) {
    auto it = _connections.find(_unsettled.back());
    _unsettled.pop_back();
    if (it != _connections.end()) Remove(it);
  }
}

LobbyHub::Client* LobbyHub::Find(Connection connection) {
  auto it = _connections.find(connection);
  return it != _connections.end() ? &it->second : nullptr;
}

uint64_t LobbyHub::AccountOf(Connection connection) const {
  auto it = _connections.find(connection);
  return it != _connections.end() ? it->second.account : 0;
}

void LobbyHub::Charge(Client& client, size_t cost, bool add) {
  _pool_used -= Excess(client.waiting);
  client.waiting = add ? client.waiting + cost : client.waiting - cost;
  _waiting_total = add ? _waiting_total + cost : _waiting_total - cost;
  _pool_used += Excess(client.waiting);
}

void LobbyHub::Forget(Client& client, const Message& message) {
  const size_t cost = message.Cost();
  Charge(client, cost, false);
  if (message.from == client.connection || message.from == 0) {
    client.asked -= cost;
  } else {
    auto sent = client.sent_by.find(message.from);
    if ((sent->second -= cost) == 0) client.sent_by.erase(sent);
    if (Client* origin = Find(message.from)) origin->relayed -= cost;
  }
  if (message.seq == client.snapshot_seq) client.snapshot_seq = 0;
}

std::deque<LobbyHub::Message>::iterator LobbyHub::Snapshot(Client& client) {
  auto at = std::lower_bound(client.outbox.begin(), client.outbox.end(), client.snapshot_seq,
                             [](const Message& m, uint64_t seq) { return m.seq < seq; });
  return client.snapshot_seq != 0 && at != client.outbox.end() && at->seq == client.snapshot_seq ? at
                                                                                               : client.outbox.end();
}

void LobbyHub::DropSnapshot(Client& client) {
  auto at = Snapshot(client);
  // News already begun on the stream ends whole; the client reads that it left after it.
  if (at == client.outbox.end() || Begun(client, *at)) return;
  Forget(client, *at);
  if (at == client.outbox.begin()) client.news_waits = false;
  client.outbox.erase(at);
}

void LobbyHub::DropQueued(Client& client, bool sent_too) {
  for (const Message& message : client.outbox) Forget(client, message);
  client.outbox.clear();
  client.written = 0;
  client.news_waits = false;
  if (!sent_too || client.relayed == 0) return;
  for (auto& [connection, other] : _connections) {
    if (!other.sent_by.count(client.connection)) continue;
    std::deque<Message> kept;
    for (Message& message : other.outbox) {
      if (message.from == client.connection && !Begun(other, message)) Forget(other, message);
      else kept.push_back(std::move(message));
    }
    other.outbox = std::move(kept);
  }
}

void LobbyHub::CutClient(Client& client, const char* why) {
  if (client.cut) return;
  client.cut = why;
  DropQueued(client, true);
  _cuts.push_back(Cut{client.connection, client.account, why});
  _unsettled.push_back(client.connection);
}

bool LobbyHub::MakeRoom(Client& to, size_t cost) {
  const uint64_t now = _now();
  while (_pool_used - Excess(to.waiting) + Excess(to.waiting + cost) > _limits.pool) {
    // Whoever holds pool bytes and has not read for the grace; it holding the most first.
    Client* most = nullptr;
    for (auto& [connection, client] : _connections) {
      if (client.cut || Excess(client.waiting) == 0 || client.outbox.empty() ||
          now - client.outbox.front().queued_ms < _limits.read_grace_ms)
        continue;
      if (!most || client.waiting > most->waiting) most = &client;
    }
    if (!most) return false;
    CutClient(*most, "too much waiting for everyone");
    if (to.cut) return false;
  }
  return true;
}

bool LobbyHub::Queue(Client& to, Connection from, std::vector<uint8_t> bytes, bool refusable) {
  Client* origin = from ? Find(from) : nullptr;
  if (to.cut || (origin && origin->cut)) return false;
  const size_t cost = bytes.size() + kMessageCost;
  if (from == to.connection) {
    // A client that does not read what it asked for.
    if (to.asked + cost > _limits.max_pending) {
      CutClient(to, "too much waiting for it");
      return false;
    }
  } else if (origin) {
    // The sender, not the reader, is at fault: the relay is not queued.
    auto sent = to.sent_by.find(from);
    if ((sent != to.sent_by.end() ? sent->second : 0) + cost > _limits.max_pending) {
      CutClient(*origin, "floods a client that reads less");
      return false;
    }
  }
  if (!MakeRoom(to, cost)) {
    // No room, and everyone holding the pool reads: the request is refused, or whoever asked for
    // more than its reserve, or pushed more at a reader than it reads, is cut.
    if (refusable || to.cut || (origin && origin->cut)) return false;
    if (origin == &to || !origin) CutClient(to, "too much waiting for everyone");
    else CutClient(*origin, "floods a client that reads less");
    return false;
  }
  Message message;
  message.seq = to.next_seq++;
  message.from = from;
  Put32(message.prefix, static_cast<uint32_t>(bytes.size()));
  message.bytes = Held(std::move(bytes));
  message.queued_ms = _now();
  Charge(to, cost, true);
  if (from == to.connection) {
    to.asked += cost;
  } else {
    to.sent_by[from] += cost;
    origin->relayed += cost;
  }
  to.outbox.push_back(std::move(message));
  return true;
}

void LobbyHub::QueueNews(Client& to, uint64_t lobby) {
  if (to.cut) return;
  auto at = Snapshot(to);
  if (at != to.outbox.end() && !Begun(to, *at)) {
    // The news not yet begun takes the lobby as it is when its turn comes.
    if (at->bytes) {
      Charge(to, at->Size(), false);
      to.asked -= at->Size();
      at->bytes.reset();
    }
    at->lobby = lobby;
    return;
  }
  Message message;
  message.seq = to.next_seq++;
  message.lobby = lobby;
  message.queued_ms = _now();
  Charge(to, message.Cost(), true);
  to.asked += message.Cost();
  to.snapshot_seq = message.seq;
  to.outbox.push_back(std::move(message));
}

bool LobbyHub::TakeNews(Client& client) {
  Message& news = client.outbox.front();
  if (news.bytes) return true;
  auto lobby = _lobbies.find(news.lobby);
  if (lobby == _lobbies.end()) {
    Forget(client, news);
    client.outbox.pop_front();
    client.news_waits = false;
    return false;
  }
  Bytes bytes = lobby->second.news.lock();
  if (!bytes) {
    bytes = Held(WireWriter(WireKind::Lobby).Snapshot(lobby->second.snapshot).Take());
    lobby->second.news = bytes;
  }
  client.news_waits = !MakeRoom(client, bytes->size());
  if (client.news_waits || client.cut) return false;
  // MakeRoom may have cut others, never this client's outbox.
  Message& front = client.outbox.front();
  Put32(front.prefix, static_cast<uint32_t>(bytes->size()));
  Charge(client, bytes->size(), true);
  client.asked += bytes->size();
  front.bytes = std::move(bytes);
  return true;
}

bool LobbyHub::FrontReady(Client& client) {
  while (!client.outbox.empty() && !client.cut) {
    if (client.outbox.front().bytes || TakeNews(client)) return true;
    if (client.news_waits || client.cut) return false;
    // news of a lobby that is gone: the next message is the front now
  }
  return false;
}

bool LobbyHub::TakeMessage(Connection connection, std::vector<uint8_t>* message) {
  Client* client = Find(connection);
  if (!client) return false;
  const bool taken = FrontReady(*client);
  if (taken) {
    Message& front = client->outbox.front();
    *message = *front.bytes;
    Forget(*client, front);
    client->outbox.pop_front();
    client->written = 0;
  }
  Settle();
  return taken;
}

size_t LobbyHub::Outgoing(Connection connection, std::vector<Span>* spans, size_t max_bytes) {
  Client* client = Find(connection);
  if (!client) return 0;
  // News at the front is given its bytes first (only there, where it is written next): making room
  // may cut clients, and their leaving changes outboxes, so the spans are gathered only once
  // everything has settled.
  FrontReady(*client);
  Settle();
  client = Find(connection);
  if (!client) return 0;
  size_t total = 0;
  size_t skip = client->written;
  for (const Message& message : client->outbox) {
    if (total >= max_bytes || !message.bytes) break;
    const std::pair<const uint8_t*, size_t> parts[2] = {{message.prefix, 4}, {message.bytes->data(), message.Size()}};
    for (const auto& [data, length] : parts) {
      if (skip >= length) {
        skip -= length;
        continue;
      }
      spans->push_back(Span{data + skip, length - skip});
      total += length - skip;
      skip = 0;
    }
  }
  return total;
}

void LobbyHub::Written(Connection connection, size_t bytes) {
  Client* client = Find(connection);
  if (!client) return;
  client->written += bytes;
  while (!client->outbox.empty() && client->outbox.front().bytes &&
         client->written >= 4 + client->outbox.front().Size()) {
    client->written -= 4 + client->outbox.front().Size();
    Forget(*client, client->outbox.front());
    client->outbox.pop_front();
  }
}

bool LobbyHub::Writable(Connection connection) const {
  auto it = _connections.find(connection);
  return it != _connections.end() && !it->second.outbox.empty() && !it->second.news_waits;
}

size_t LobbyHub::Waiting(Connection connection) const {
  auto it = _connections.find(connection);
  return it != _connections.end() ? it->second.waiting : 0;
}

LobbyHub::Client* LobbyHub::ByAccount(uint64_t account) {
  if (account == 0) return nullptr;
  for (auto& [id, client] : _connections)
    if (client.account == account) return &client;
  return nullptr;
}

void LobbyHub::Publish(Lobby& lobby) {
  // The news is written once, when the first member's turn comes, and shared by the members.
  lobby.news.reset();
  for (const LobbyMember& member : lobby.snapshot.members)
    if (Client* client = ByAccount(member.account)) QueueNews(*client, lobby.snapshot.id);
}

void LobbyHub::Leave(Client& client) {
  if (client.lobby == 0) return;
  uint64_t id = client.lobby;
  client.lobby = 0;
  // Its news of the lobby is stale now.
  DropSnapshot(client);
  Answer(client, WireWriter(WireKind::LobbyLeft).U64(id).Take());
  auto it = _lobbies.find(id);
  if (it == _lobbies.end()) return;
  LobbySnapshot& lobby = it->second.snapshot;
  std::erase_if(lobby.members, [&](const LobbyMember& m) { return m.account == client.account; });
  if (lobby.members.empty()) {
    _lobbies.erase(it);
    return;
  }
  // Ownership passes to the member who has been in the lobby longest.
  if (lobby.owner == client.account) lobby.owner = lobby.members.front().account;
  Publish(it->second);
}

void LobbyHub::CallDone(Client& client, uint64_t call, int32_t id, const uint8_t* record, size_t size) {
  Answer(client, WireWriter(WireKind::CallDone).U64(call).I32(id).Bytes(record, size).Take());
}

bool LobbyHub::Handle(Connection connection, const std::vector<uint8_t>& message) {
  auto it = _connections.find(connection);
  if (it == _connections.end() || message.empty()) return false;
  Client& client = it->second;
  WireReader in(message.data(), message.size());
  WireKind kind = in.Kind();
  bool handled = client.account == 0 ? kind == WireKind::Hello && OnHello(client, in) : HandleKind(client, kind, in);
  Settle();
  return handled;
}

bool LobbyHub::HandleKind(Client& client, WireKind kind, WireReader& in) {
  switch (kind) {
    case WireKind::KeepAlive: return in.Done();
    case WireKind::CreateLobby: return OnCreate(client, in);
    case WireKind::JoinLobby: return OnJoin(client, in);
    case WireKind::LeaveLobby: {
      uint64_t lobby = in.U64();
      if (!in.Done()) return false;
      if (lobby == client.lobby) Leave(client);
      return true;
    }
    case WireKind::SetLobbyData: return OnSetData(client, in);
    case WireKind::SetJoinable: {
      uint64_t lobby = in.U64();
      bool joinable = in.U8() != 0;
      if (!in.Done()) return false;
      auto found = _lobbies.find(lobby);
      // Only the owner changes a lobby.
      if (found != _lobbies.end() && found->second.snapshot.owner == client.account) {
        found->second.snapshot.joinable = joinable;
        Publish(found->second);
      }
      return true;
    }
    case WireKind::RequestList: return OnRequestList(client, in);
    case WireKind::Invite: return OnInvite(client, in);
    case WireKind::SendPacket: return OnPacket(client, in);
    default: return false;
  }
}

bool LobbyHub::OnHello(Client& client, WireReader& in) {
  uint64_t account = in.U64();
  std::string persona = in.Text(kWireMaxPersona);
  if (!in.Done()) return false;
  // One connection per account: a second one is turned away.
  bool accepted = account != 0 && ByAccount(account) == nullptr;
  if (accepted) {
    client.account = account;
    client.persona = std::move(persona);
  }
  Answer(client, WireWriter(WireKind::Welcome).U8(accepted ? 1 : 0).Take());
  return accepted;
}

bool LobbyHub::OnCreate(Client& client, WireReader& in) {
  uint64_t call = in.U64();
  uint32_t type = in.U32();
  uint32_t max_members = in.U32();
  if (!in.Done()) return false;
  uint8_t record[16] = {};
  if (type > 3 || max_members < 1 || max_members > 250 || _lobbies.size() >= kMaxLobbies) {
    Put32(record, 2);  // failure
    CallDone(client, call, 513, record, sizeof(record));
    return true;
  }
  Leave(client);
  uint64_t id = kLobbyIdBase | ++_next_lobby;
  Lobby& lobby = _lobbies[id];
  lobby.snapshot.id = id;
  lobby.snapshot.owner = client.account;
  lobby.snapshot.type = type;
  lobby.snapshot.max_members = max_members;
  lobby.snapshot.members.push_back({client.account, client.persona});
  client.lobby = id;
  Publish(lobby);
  Put32(record, 1);
  Put64(record + 8, id);
  CallDone(client, call, 513, record, sizeof(record));
  return true;
}

bool LobbyHub::OnJoin(Client& client, WireReader& in) {
  uint64_t call = in.U64();
  uint64_t id = in.U64();
  if (!in.Done()) return false;
  uint8_t record[24] = {};
  Put64(record, id);
  auto it = _lobbies.find(id);
  uint32_t response = kEnterSuccess;
  if (it == _lobbies.end()) {
    response = kEnterDoesntExist;
  } else if (client.lobby != id) {
    Lobby& lobby = it->second;
    bool invited = std::find(lobby.invited.begin(), lobby.invited.end(), client.account) != lobby.invited.end();
    if (!lobby.snapshot.joinable || (lobby.snapshot.type != kLobbyPublic && !invited)) response = kEnterNotAllowed;
    else if (lobby.snapshot.members.size() >= lobby.snapshot.max_members) response = kEnterFull;
  }
  if (response == kEnterSuccess && client.lobby != id) {
    Leave(client);
    Lobby& lobby = _lobbies[id];
    lobby.snapshot.members.push_back({client.account, client.persona});
    client.lobby = id;
    Publish(lobby);
  }
  Put32(record + 16, response);
  CallDone(client, call, 504, record, sizeof(record));
  return true;
}

bool LobbyHub::OnSetData(Client& client, WireReader& in) {
  uint64_t id = in.U64();
  std::string key = in.Text(kWireMaxKey);
  std::string value = in.Text();
  if (!in.Done()) return false;
  auto it = _lobbies.find(id);
  if (it == _lobbies.end() || it->second.snapshot.owner != client.account || key.empty()) return true;
  auto& data = it->second.snapshot.data;
  auto entry = std::find_if(data.begin(), data.end(), [&](const auto& kv) { return kv.first == key; });
  if (entry != data.end()) entry->second = std::move(value);
  else if (data.size() < kWireMaxLobbyData) data.emplace_back(std::move(key), std::move(value));
  Publish(it->second);
  return true;
}

bool LobbyHub::Matches(const LobbySnapshot& lobby,
                       const std::vector<std::tuple<std::string, std::string, int32_t>>& filters) const {
  if (lobby.type != kLobbyPublic || !lobby.joinable || lobby.members.size() >= lobby.max_members) return false;
  for (const auto& filter : filters) {
    const auto& [key, value, comparison] = filter;
    const std::string& wanted = key;  // clang 14 cannot capture a structured binding
    auto entry = std::find_if(lobby.data.begin(), lobby.data.end(), [&](const auto& kv) { return kv.first == wanted; });
    const std::string empty;
    const std::string& held = entry != lobby.data.end() ? entry->second : empty;
    // Text filters compare for equality (0) or inequality (3); other comparisons are numeric ones
    // that no caller of this service makes, and exclude.
    if (comparison == 0 ? held != value : comparison == 3 ? held == value : true) return false;
  }
  return true;
}

bool LobbyHub::OnRequestList(Client& client, WireReader& in) {
  uint64_t call = in.U64();
  std::vector<std::tuple<std::string, std::string, int32_t>> filters;
  uint32_t count = in.U32();
  for (uint32_t i = 0; in.Ok() && i < count && i < 64; i++) {
    std::string key = in.Text(kWireMaxKey);
    std::string value = in.Text();
    int32_t comparison = in.I32();
    filters.emplace_back(std::move(key), std::move(value), comparison);
  }
  std::vector<uint64_t> friends;
  uint32_t friend_count = count <= 64 ? in.U32() : 0;
  for (uint32_t i = 0; in.Ok() && i < friend_count && i < 250; i++) friends.push_back(in.U64());
  if (!in.Done()) return false;

  // Lobbies are listed while the result stays within its size: data-laden lobbies cannot turn a small
  // request into a large answer.
  std::vector<uint8_t> snapshots;
  std::vector<const LobbySnapshot*> listed;
  auto list = [&](const LobbySnapshot& lobby) {
    // Each snapshot is written once; the writer's kind byte is left behind.
    std::vector<uint8_t> one = WireWriter(WireKind::ListDone).Snapshot(lobby).Take();
    if (snapshots.size() + one.size() - 1 > kWireMaxListBytes) return;
    snapshots.insert(snapshots.end(), one.begin() + 1, one.end());
    listed.push_back(&lobby);
  };
  for (const auto& [id, lobby] : _lobbies) {
    if (listed.size() >= kWireMaxListed) break;
    if (Matches(lobby.snapshot, filters)) list(lobby.snapshot);
  }
  const uint32_t matching = static_cast<uint32_t>(listed.size());
  // Friends' lobbies travel too, so the client can read their data.
  std::vector<std::tuple<uint64_t, std::string, uint64_t>> presence;
  for (uint64_t account : friends) {
    Client* other = ByAccount(account);
    if (!other) continue;
    presence.emplace_back(account, other->persona, other->lobby);
    auto lobby = _lobbies.find(other->lobby);
    if (lobby != _lobbies.end() && std::find(listed.begin(), listed.end(), &lobby->second.snapshot) == listed.end())
      list(lobby->second.snapshot);
  }
  WireWriter out(WireKind::ListDone);
  out.U64(call).U32(matching).U32(static_cast<uint32_t>(listed.size()));
  out.Raw(snapshots.data(), snapshots.size());
  out.U32(static_cast<uint32_t>(presence.size()));
  for (const auto& [account, persona, lobby] : presence) out.U64(account).Text(persona).U64(lobby);
  // With no room for the answer, the search fails as a failed call does; it may be asked again.
  if (!Answer(client, out.Take(), true) && !client.cut) CallDone(client, call, 0, nullptr, 0);
  return true;
}

bool LobbyHub::OnInvite(Client& client, WireReader& in) {
  uint64_t id = in.U64();
  uint64_t invitee = in.U64();
  if (!in.Done()) return false;
  // Only a member invites, and only into its own lobby.
  auto it = _lobbies.find(id);
  Client* other = ByAccount(invitee);
  if (it == _lobbies.end() || client.lobby != id || !other || other == &client) return true;
  auto& invited = it->second.invited;
  if (std::find(invited.begin(), invited.end(), invitee) == invited.end()) invited.push_back(invitee);
  Relay(client, *other, WireWriter(WireKind::Invited).U64(id).U64(client.account).Take());
  return true;
}

bool LobbyHub::OnPacket(Client& client, WireReader& in) {
  uint64_t to = in.U64();
  uint32_t channel = in.U32();
  uint32_t send_type = in.U32();
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  in.Bytes(&bytes, &length);
  if (!in.Done()) return false;
  Client* other = ByAccount(to);
  if (!other) {
    Answer(client, WireWriter(WireKind::PeerFailed).U64(to).U8(1).Take());
    return true;
  }
  // Packets pass only between members of one lobby.
  if (client.lobby == 0 || other->lobby != client.lobby || other == &client) return true;
  if (relay_filter && !relay_filter(client.account, to, send_type, length)) return true;
  Relay(client, *other, WireWriter(WireKind::Packet).U64(client.account).U32(channel).U32(send_type).Bytes(bytes, length).Take());
  return true;
}
