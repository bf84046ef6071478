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

// A record of what another client sent: a tree node (three links and a colour) with the pair.
constexpr size_t kSenderCost = HeapCost(32 + sizeof(std::pair<const int, size_t>));
// What the news shared by a lobby's members holds besides its bytes: its count block, with the
// record of its block in the store.
constexpr size_t kSharedBlockCost = HeapCost(16 + 2 * sizeof(size_t));
// Room every client's items keep for news, which is queued without asking for room: at most two
// news wait at once (one being written, one not yet begun).
constexpr size_t kNewsSlots = 2;
// Items larger than this that hold a quarter of their room or less are made smaller.
constexpr size_t kShrinkItems = 512;

uint64_t SteadyMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Writes fields as WireWriter does, into a buffer of their size.
struct RawWriter {
  uint8_t* at;
  RawWriter& U8(uint8_t value) {
    *at++ = value;
    return *this;
  }
  RawWriter& U32(uint32_t value) {
    Put32(at, value);
    at += 4;
    return *this;
  }
  RawWriter& U64(uint64_t value) {
    Put64(at, value);
    at += 8;
    return *this;
  }
  RawWriter& Text(std::string_view text) {
    U32(static_cast<uint32_t>(text.size()));
    std::copy(text.begin(), text.end(), at);
    at += text.size();
    return *this;
  }
};

}  // namespace

std::string_view LobbyHub::LobbyData::Find(std::string_view key) const {
  for (size_t i = 0; i < _count; i++)
    if (Key(i) == key) return Value(i);
  return {};
}

void LobbyHub::LobbyData::Set(std::string_view key, std::string_view value) {
  size_t at = 0;
  while (at < _count && Key(at) != key) at++;
  if (at == _count) {
    if (_count >= kWireMaxLobbyData) return;
    if (!_block) _block = static_cast<uint8_t*>(page_store::Take(kBytes));
    std::copy(key.begin(), key.end(), _block + at * kKeySlot);
    _key_length[at] = static_cast<uint16_t>(key.size());
    _count++;
  }
  std::copy(value.begin(), value.end(), _block + kWireMaxLobbyData * kKeySlot + at * kValueSlot);
  _value_length[at] = static_cast<uint16_t>(value.size());
}

size_t LobbyHub::LobbyData::WireSize() const {
  size_t size = 0;
  for (size_t i = 0; i < _count; i++) size += 8 + _key_length[i] + _value_length[i];
  return size;
}

size_t LobbyHub::SnapshotSize(const Lobby& lobby) { return WireSnapshotHeadSize(lobby.snapshot) + lobby.data.WireSize(); }

template <typename Out>
void LobbyHub::WriteSnapshot(Out& out, const Lobby& lobby) {
  WireWriteSnapshot(out, lobby.snapshot, lobby.data.Count(), [&](size_t i) {
    return std::pair<std::string_view, std::string_view>(lobby.data.Key(i), lobby.data.Value(i));
  });
}

LobbyHub::Bytes LobbyHub::WriteNews(const Lobby& lobby) {
  auto bytes = std::make_shared<NewsBytes>(1 + SnapshotSize(lobby));
  RawWriter out{bytes->data};
  out.U8(static_cast<uint8_t>(WireKind::Lobby));
  WriteSnapshot(out, lobby);
  return bytes;
}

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

size_t LobbyHub::CostOf(const Client& client, size_t out_cost, size_t item_capacity, size_t senders) const {
  const size_t news = client.news ? page_store::Cost(client.news->size) + kSharedBlockCost : 0;
  return out_cost + page_store::Cost(item_capacity * sizeof(Item)) + news + senders * kSenderCost;
}

void LobbyHub::Recount(Client& client) {
  const size_t cost = CostOf(client, client.out.Cost(), client.items.capacity(), client.sent_by.size());
  _pool_used -= Excess(client.held);
  _waiting_total = _waiting_total - client.held + cost;
  client.held = cost;
  _pool_used += Excess(client.held);
  // Only what it could take and leaves untaken makes a client a non-reader: not news that waits
  // for room.
  if (client.item_at == client.items.size() || client.news_waits) client.unread_since_ms = 0;
  else if (client.unread_since_ms == 0) client.unread_since_ms = _now();
  // A client holding the pool that does not read may be cut once its grace has passed.
  if (client.unread_since_ms != 0 && Excess(client.held) > 0)
    _next_cut_ms = std::min(_next_cut_ms, client.unread_since_ms + _limits.read_grace_ms);
}

LobbyHub::Plan LobbyHub::PlanFor(const Client& client, size_t length, Connection from) const {
  // Items with no room at their end drop those taken off their front when they are at least as many
  // as those that stay (so that an item moves once on average), or else grow to twice their room.
  // They keep room for two news besides, which are queued without asking for it.
  const size_t capacity = client.items.capacity(), size = client.items.size(), at = client.item_at;
  const size_t live = size - at + 1;
  Plan plan;
  plan.items = size + 1 + kNewsSlots <= capacity || (at >= size - at && live + kNewsSlots <= capacity)
                   ? capacity
                   : page_store::Fill<Item>(std::max(live + kNewsSlots, 2 * capacity));
  const bool new_sender = from != client.connection && from != kNews && !client.sent_by.count(from);
  const size_t out = length == 0 ? client.out.Cost() : client.out.CostWith(4 + length);
  plan.cost = CostOf(client, out, plan.items, client.sent_by.size() + (new_sender ? 1 : 0));
  return plan;
}

namespace {

// Makes room at the end of items whose front up to at was taken off: the front goes, and the items
// take the capacity planned.
template <typename Vector>
void Fit(Vector& buffer, size_t& at, size_t capacity, size_t more) {
  if (capacity != buffer.capacity()) {
    Vector fresh;
    fresh.reserve(capacity);
    fresh.insert(fresh.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at), buffer.end());
    buffer.swap(fresh);
    at = 0;
  } else if (buffer.size() + more > capacity) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
    at = 0;
  }
}

}  // namespace

size_t LobbyHub::FrontLength(const Client& client) const {
  const Item& front = client.items[client.item_at];
  if (front.from == kNews) return client.news ? 4 + client.news->size : 0;
  return front.length;
}

void LobbyHub::PopFront(Client& client) {
  const Item front = client.items[client.item_at];
  if (front.from == kNews) {
    ReleaseNews(client);
  } else if (front.from != kDropped) {
    client.out.Pop(front.length);
    const size_t charge = front.length + sizeof(Item);
    if (front.from == client.connection) {
      client.asked -= charge;
    } else {
      auto sent = client.sent_by.find(front.from);
      if ((sent->second -= charge) == 0) client.sent_by.erase(sent);
      if (Client* origin = Find(front.from)) origin->relayed -= charge;
    }
  }
  if (client.snapshot_at == client.item_at) client.snapshot_at = kNone;
  client.item_at++;
}

void LobbyHub::Trim(Client& client) {
  // Emptied items are given back, so that a client with nothing waiting holds nothing (its bytes
  // give back their blocks as they go); items that hold a quarter of their room or less, once their
  // front is taken off, shrink to twice what they hold.
  const size_t live = client.items.size() - client.item_at;
  if (live == 0) {
    std::exchange(client.items, {});
    client.item_at = 0;
  } else if (client.items.capacity() > kShrinkItems && 4 * (live + kNewsSlots) <= client.items.capacity()) {
    decltype(client.items) fresh;
    fresh.reserve(page_store::Fill<Item>(2 * (live + kNewsSlots)));
    fresh.insert(fresh.end(), client.items.begin() + static_cast<std::ptrdiff_t>(client.item_at), client.items.end());
    client.items.swap(fresh);
    if (client.snapshot_at != kNone) client.snapshot_at -= client.item_at;
    client.item_at = 0;
  }
  Recount(client);
}

void LobbyHub::ReleaseNews(Client& client) {
  if (client.news) client.asked -= 4 + client.news->size;
  client.news.reset();
  client.news_waits = false;
}

void LobbyHub::DropSnapshot(Client& client) {
  const size_t at = client.snapshot_at;
  // News already begun on the stream ends whole; the client reads that it left after it.
  if (at == kNone || Begun(client, at)) return;
  if (at == client.item_at) ReleaseNews(client);
  client.items[at].from = kDropped;
  client.snapshot_at = kNone;
  Recount(client);
}

void LobbyHub::DropQueued(Client& client, bool sent_too) {
  for (const auto& [from, charge] : client.sent_by)
    if (Client* origin = Find(from)) origin->relayed -= charge;
  client.sent_by.clear();
  std::exchange(client.items, {});
  client.out.Clear();
  client.item_at = client.written = client.asked = 0;
  client.news.reset();
  client.news_waits = false;
  client.snapshot_at = kNone;
  Recount(client);
  if (!sent_too || client.relayed == 0) return;
  for (auto& [connection, other] : _connections)
    if (other.sent_by.count(client.connection)) DropFrom(other, client.connection);
}

void LobbyHub::DropFrom(Client& client, Connection from) {
  // What stays is moved up over what goes, in both buffers.
  BlockQueue::Cursor read = client.out.Front(), kept_bytes = read;
  size_t kept_items = client.item_at, snapshot = kNone, dropped = 0;
  for (size_t i = client.item_at; i < client.items.size(); i++) {
    const Item item = client.items[i];
    const bool bytes = item.from != kNews && item.from != kDropped;
    if (item.from == from && !Begun(client, i)) {
      client.out.Skip(read, item.length);
      dropped += item.length + sizeof(Item);
      continue;
    }
    if (bytes) client.out.MoveDown(kept_bytes, read, item.length);
    if (i == client.snapshot_at) snapshot = kept_items;
    client.items[kept_items++] = item;
  }
  client.items.resize(kept_items);
  client.out.Truncate(kept_bytes);
  client.snapshot_at = snapshot;
  auto sent = client.sent_by.find(from);
  if ((sent->second -= dropped) == 0) client.sent_by.erase(sent);
  if (Client* origin = Find(from)) origin->relayed -= dropped;
  Trim(client);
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
  while (_pool_used - Excess(to.held) + Excess(to.held + cost) > _limits.pool) {
    // Whoever holds pool bytes and has left what it could take untaken for the grace; it holding
    // the most first.
    Client* most = nullptr;
    uint64_t next_cut = UINT64_MAX;
    for (auto& [connection, client] : _connections) {
      if (client.cut || Excess(client.held) == 0 || client.unread_since_ms == 0) continue;
      if (now - client.unread_since_ms < _limits.read_grace_ms) {
        next_cut = std::min(next_cut, client.unread_since_ms + _limits.read_grace_ms);
        continue;
      }
      if (!most || client.held > most->held) most = &client;
    }
    if (!most) {
      // No one to cut before then.
      _next_cut_ms = next_cut;
      return false;
    }
    CutClient(*most, "too much waiting for everyone");
    if (to.cut) return false;
  }
  return true;
}

bool LobbyHub::Queue(Client& to, Connection from, std::initializer_list<Span> message, bool refusable) {
  Client* origin = from ? Find(from) : nullptr;
  if (to.cut || (origin && origin->cut)) return false;
  size_t length = 0;
  for (const Span& piece : message) length += piece.length;
  const size_t charge = 4 + length + sizeof(Item);
  if (from == to.connection) {
    // A client that does not read what it asked for.
    if (to.asked + charge > _limits.max_pending) {
      CutClient(to, "too much waiting for it");
      return false;
    }
  } else if (origin) {
    // The sender, not the reader, is at fault: the relay is not queued.
    auto sent = to.sent_by.find(from);
    if ((sent != to.sent_by.end() ? sent->second : 0) + charge > _limits.max_pending) {
      CutClient(*origin, "floods a client that reads less");
      return false;
    }
  }
  // Making room may cut clients whose relays wait here: the plan is made again after it.
  Plan plan = PlanFor(to, length, from);
  while (true) {
    if (!MakeRoom(to, plan.cost - std::min(plan.cost, to.held))) {
      // No room, and everyone holding the pool reads: the request is refused, or whoever asked for
      // more than its reserve, or pushed more at a reader than it reads, is cut.
      if (refusable || to.cut || (origin && origin->cut)) return false;
      if (origin == &to || !origin) CutClient(to, "too much waiting for everyone");
      else CutClient(*origin, "floods a client that reads less");
      return false;
    }
    const Plan again = PlanFor(to, length, from);
    if (again.cost <= plan.cost) {
      plan = again;
      break;
    }
    plan = again;
  }
  to.out.Grow(4 + length);
  const size_t item_at = to.item_at;
  Fit(to.items, to.item_at, plan.items, 1 + kNewsSlots);
  if (to.snapshot_at != kNone) to.snapshot_at -= item_at - to.item_at;
  uint8_t prefix[4];
  Put32(prefix, static_cast<uint32_t>(length));
  to.out.Append(prefix, 4);
  for (const Span& piece : message) to.out.Append(piece.data, piece.length);
  to.items.push_back(Item{from, static_cast<uint32_t>(4 + length)});
  if (from == to.connection) {
    to.asked += charge;
  } else {
    to.sent_by[from] += charge;
    origin->relayed += charge;
  }
  Recount(to);
  return true;
}

void LobbyHub::QueueNews(Client& to, uint64_t lobby) {
  if (to.cut) return;
  to.news_lobby = lobby;
  to.news_changed = true;
  if (to.snapshot_at != kNone && !Begun(to, to.snapshot_at)) {
    // The news not yet begun takes the lobby as it is when its turn comes.
    if (to.snapshot_at == to.item_at && to.news) {
      ReleaseNews(to);
      Recount(to);
    }
    return;
  }
  // Every plan leaves room for the item: news never waits to be queued.
  if (to.items.size() == to.items.capacity()) {
    const size_t item_at = to.item_at;
    Fit(to.items, to.item_at, PlanFor(to, 0, kNews).items, 1);
    if (to.snapshot_at != kNone) to.snapshot_at -= item_at - to.item_at;
  }
  to.snapshot_at = to.items.size();
  to.items.push_back(Item{kNews, 0});
  Recount(to);
}

bool LobbyHub::TakeNews(Client& client) {
  if (client.news) return true;
  auto lobby = _lobbies.find(client.news_lobby);
  if (lobby == _lobbies.end()) {
    PopFront(client);
    Trim(client);
    return false;
  }
  // News that found no room is looked at again only once it could fit: its lobby changed, room was
  // freed for it, or a client holding the pool that does not read may be cut to make it. Until
  // then a pass costs a sum.
  if (client.news_waits && !client.news_changed &&
      _pool_used - Excess(client.held) + Excess(client.held + client.news_cost) > _limits.pool &&
      (_next_cut_ms == UINT64_MAX || _now() < _next_cut_ms))
    return false;
  client.news_changed = false;
  // The news is written only when it fits, once for the members that take it while one holds it.
  Bytes bytes = lobby->second.news.lock();
  client.news_cost = page_store::Cost(bytes ? bytes->size : 1 + SnapshotSize(lobby->second)) + kSharedBlockCost;
  client.news_waits = !MakeRoom(client, client.news_cost);
  if (client.news_waits || client.cut) {
    Recount(client);
    return false;
  }
  if (!bytes) {
    bytes = WriteNews(lobby->second);
    lobby->second.news = bytes;
  }
  Put32(client.news_prefix, static_cast<uint32_t>(bytes->size));
  client.asked += 4 + bytes->size;
  client.news = std::move(bytes);
  Recount(client);
  return true;
}

bool LobbyHub::FrontReady(Client& client) {
  while (client.item_at < client.items.size() && !client.cut) {
    const Connection front = client.items[client.item_at].from;
    if (front == kDropped) {
      PopFront(client);
      Trim(client);
      continue;
    }
    if (front != kNews || TakeNews(client)) return true;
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
    if (client->items[client->item_at].from == kNews) {
      message->assign(client->news->data, client->news->data + client->news->size);
    } else {
      BlockQueue::Cursor front = client->out.Front();
      client->out.Skip(front, 4);
      message->resize(client->items[client->item_at].length - 4);
      uint8_t* into = message->data();
      client->out.Visit(front, message->size(), [&into](const uint8_t* data, size_t length) {
        std::copy(data, data + length, into);
        into += length;
      });
    }
    PopFront(*client);
    client->written = 0;
    // The client reads: its clock starts again from what is left.
    client->unread_since_ms = 0;
    Trim(*client);
  }
  Settle();
  return taken;
}

size_t LobbyHub::Outgoing(Connection connection, std::vector<Span>* spans, size_t max_bytes) {
  Client* client = Find(connection);
  if (!client) return 0;
  // News at the front is given its bytes first (only there, where it is written next): making room
  // may cut clients, and their leaving changes what waits, so the spans are gathered only once
  // everything has settled.
  FrontReady(*client);
  Settle();
  client = Find(connection);
  if (!client) return 0;
  size_t total = 0;
  size_t skip = client->written;
  BlockQueue::Cursor bytes = client->out.Front();
  auto add = [&](const uint8_t* data, size_t length) {
    if (total >= max_bytes) return;
    if (skip >= length) {
      skip -= length;
      return;
    }
    data += skip;
    length -= skip;
    skip = 0;
    // Answers and relays follow each other in the buffer: one span takes a run of them.
    if (!spans->empty() && spans->back().data + spans->back().length == data) spans->back().length += length;
    else spans->push_back(Span{data, length});
    total += length;
  };
  for (size_t i = client->item_at; i < client->items.size() && total < max_bytes; i++) {
    const Item& item = client->items[i];
    if (item.from == kDropped) continue;
    if (item.from == kNews) {
      // News is ready only at the front.
      if (i != client->item_at || !client->news) break;
      add(client->news_prefix, 4);
      add(client->news->data, client->news->size);
      continue;
    }
    client->out.Visit(bytes, item.length, add);
  }
  return total;
}

void LobbyHub::Written(Connection connection, size_t bytes) {
  Client* client = Find(connection);
  if (!client || bytes == 0) return;
  client->written += bytes;
  while (client->item_at < client->items.size()) {
    const Item& front = client->items[client->item_at];
    if (front.from == kNews && !client->news) break;
    const size_t length = FrontLength(*client);
    if (client->written < length) break;
    client->written -= length;
    PopFront(*client);
  }
  // The link took bytes: the client reads, and its clock starts again from what is left.
  client->unread_since_ms = 0;
  Trim(*client);
}

bool LobbyHub::Writable(Connection connection) const {
  auto it = _connections.find(connection);
  return it != _connections.end() && it->second.item_at < it->second.items.size() && !it->second.news_waits;
}

size_t LobbyHub::Waiting(Connection connection) const {
  auto it = _connections.find(connection);
  return it != _connections.end() ? it->second.held : 0;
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
  // Read in place: the data goes straight into the lobby's block.
  std::string_view key = in.View(kWireMaxKey);
  std::string_view value = in.View();
  if (!in.Done()) return false;
  auto it = _lobbies.find(id);
  if (it == _lobbies.end() || it->second.snapshot.owner != client.account || key.empty()) return true;
  it->second.data.Set(key, value);
  Publish(it->second);
  return true;
}

bool LobbyHub::Matches(const Lobby& lobby,
                       const std::vector<std::tuple<std::string, std::string, int32_t>>& filters) const {
  const LobbySnapshot& head = lobby.snapshot;
  if (head.type != kLobbyPublic || !head.joinable || head.members.size() >= head.max_members) return false;
  for (const auto& filter : filters) {
    const auto& [key, value, comparison] = filter;
    const std::string_view held = lobby.data.Find(key);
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
  // request into a large answer. The answer is written once, into a buffer of its size.
  size_t listed_bytes = 0;
  std::vector<const Lobby*> listed;
  auto list = [&](const Lobby& lobby) {
    const size_t size = SnapshotSize(lobby);
    if (listed_bytes + size > kWireMaxListBytes) return;
    listed_bytes += size;
    listed.push_back(&lobby);
  };
  for (const auto& [id, lobby] : _lobbies) {
    if (listed.size() >= kWireMaxListed) break;
    if (Matches(lobby, filters)) list(lobby);
  }
  const uint32_t matching = static_cast<uint32_t>(listed.size());
  // Friends' lobbies travel too, so the client can read their data.
  std::vector<std::tuple<uint64_t, std::string, uint64_t>> presence;
  size_t presence_bytes = 0;
  for (uint64_t account : friends) {
    Client* other = ByAccount(account);
    if (!other) continue;
    presence.emplace_back(account, other->persona, other->lobby);
    presence_bytes += 20 + other->persona.size();
    auto lobby = _lobbies.find(other->lobby);
    if (lobby != _lobbies.end() && std::find(listed.begin(), listed.end(), &lobby->second) == listed.end())
      list(lobby->second);
  }
  WireWriter out(WireKind::ListDone, 1 + 20 + listed_bytes + presence_bytes);
  out.U64(call).U32(matching).U32(static_cast<uint32_t>(listed.size()));
  for (const Lobby* lobby : listed) WriteSnapshot(out, *lobby);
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
  if (std::find(invited.begin(), invited.end(), invitee) == invited.end()) {
    // Accounts come and go: the oldest invitation gives way, so that a lobby's list stays bounded.
    if (invited.size() >= kWireMaxListed) invited.erase(invited.begin());
    invited.push_back(invitee);
  }
  const std::vector<uint8_t> invitation = WireWriter(WireKind::Invited).U64(id).U64(client.account).Take();
  Relay(client, *other, {Span{invitation.data(), invitation.size()}});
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
  // The packet's fields, then its bytes (with their length, as Bytes writes them) straight from the
  // sender's message.
  const std::vector<uint8_t> head =
      WireWriter(WireKind::Packet).U64(client.account).U32(channel).U32(send_type).U32(static_cast<uint32_t>(length)).Take();
  Relay(client, *other, {Span{head.data(), head.size()}, Span{bytes, length}});
  return true;
}
