// The lobby service's logic, apart from any socket: accounts, two-player lobbies with owners and
// data, searches with string filters, invitations and the relay of peer-to-peer packets. The
// qarn-lobby program runs it on loopback; tests run it in process.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/steam/block_queue.h"
#include "platform/steam/lobby_wire.h"

// What may wait for clients, news and the message being written included. What waits for a client
// counts against it at what it costs: its blocks and buffers at their size in the page store, news
// of its lobby as if it were a copy of its own (it is one buffer shared by the members), and a
// record for each other client that sent it something (at what the heap spends on it).
struct LobbyHubLimits {
  // For one client: its own answers not yet read (the client that asks for more is cut), and
  // what each other client sent it (a packet or invitation that would pass it is not queued: its
  // sender is cut).
  size_t max_pending = 16u << 20;
  // Every client may hold this much whatever the others do; what it holds beyond it comes out of
  // one pool for all. A client that reads what it is sent holds less than its reserve, so the
  // pool's bound never falls on it: when the pool is full, the clients that have left what they
  // could take unread for read_grace_ms are cut (the one holding most first), and what they made
  // wait goes; failing that, a list answer is refused, news waits, and the sender or asker of
  // anything else is cut. With N clients at most, what waits stays within N * reserve + pool. News
  // that waits for room costs nothing meanwhile: it is written only once a member has room for it,
  // and a member whose news waits is looked at again only once room is freed (or a client that
  // does not read may be cut to make it).
  size_t reserve = 512u << 10;
  size_t pool = 64u << 20;
  uint64_t read_grace_ms = 3000;
};

class LobbyHub {
 public:
  using Connection = int;

  using Limits = LobbyHubLimits;
  // What one lobby's data takes at most: its keys and values in slots of their largest size.
  static constexpr size_t kLobbyKeySlot = 256;
  static constexpr size_t kLobbyDataBytes = kWireMaxLobbyData * (kLobbyKeySlot + kWireMaxText);
  // A client the hub cut, for the caller to close.
  struct Cut {
    Connection connection;
    uint64_t account;
    const char* why;
  };
  // A run of bytes to write out, valid until the next call into the hub.
  struct Span {
    const uint8_t* data;
    size_t length;
  };

  // now_ms: a millisecond clock for the read grace (a steady clock when empty).
  explicit LobbyHub(const Limits& limits = Limits{}, std::function<uint64_t()> now_ms = nullptr);

  // A new client connection; it must say Hello before anything else counts.
  Connection Connect();
  // The client is gone: it leaves its lobby and its account is free again. A client dropped for
  // misbehaving (cut) also loses what it sent others that they have not read yet.
  void Disconnect(Connection connection, bool cut = false);
  // One message from a client. False when the message is malformed or out of place: the caller
  // drops the connection. Clients the message made the hub cut are in TakeCuts.
  bool Handle(Connection connection, const std::vector<uint8_t>& message);
  // Takes the oldest message waiting for a client whole; false when none can go yet.
  bool TakeMessage(Connection connection, std::vector<uint8_t>* message);
  // For a stream: what to write next for the client, length-prefixed, at most about max_bytes (the
  // run of bytes that passes it ends it). Each message stays in the hub, and counted, until
  // Written has passed its last byte. Returns the byte count; clients cut meanwhile are in TakeCuts.
  size_t Outgoing(Connection connection, std::vector<Span>* spans, size_t max_bytes);
  void Written(Connection connection, size_t bytes);
  // Something waits for the client that can be written now.
  bool Writable(Connection connection) const;
  // What waits for a client, and for all of them, at what it costs.
  size_t Waiting(Connection connection) const;
  size_t WaitingTotal() const { return _waiting_total; }
  // Of that, what comes out of the shared pool.
  size_t PoolUsed() const { return _pool_used; }
  // The clients cut since the last call; the hub has forgotten them already.
  std::vector<Cut> TakeCuts() { return std::exchange(_cuts, {}); }
  uint64_t AccountOf(Connection connection) const;
  bool Has(Connection connection) const { return _connections.count(connection) != 0; }

  // Tests may drop relayed packets: false drops the packet silently.
  std::function<bool(uint64_t from, uint64_t to, uint32_t send_type, size_t length)> relay_filter;

  size_t LobbyCount() const { return _lobbies.size(); }

 private:
  // News of a lobby, written whole into a block of the store and shared by the members that take it.
  struct NewsBytes {
    explicit NewsBytes(size_t length) : data(static_cast<uint8_t*>(page_store::Take(length))), size(length) {}
    NewsBytes(const NewsBytes&) = delete;
    NewsBytes& operator=(const NewsBytes&) = delete;
    ~NewsBytes() { page_store::Give(data, size); }
    uint8_t* data;
    size_t size;
  };
  using Bytes = std::shared_ptr<const NewsBytes>;
  // One message waiting for a client: an answer (from the client itself), a relay (from another
  // client) or news of its lobby (kNews); kDropped once news not yet begun is given up.
  struct Item {
    Connection from;
    uint32_t length;  // framed (its length prefix and the message) in the client's blocks; 0 for news
  };
  static constexpr Connection kNews = 0;
  static constexpr Connection kDropped = -1;
  static constexpr size_t kNone = SIZE_MAX;
  struct Client {
    uint64_t account = 0;
    std::string persona;
    uint64_t lobby = 0;
    Connection connection = 0;
    // What waits, in order: items from item_at on. Answers and relays are written one after the
    // other, framed as on the stream; news is its lobby's shared buffer.
    std::vector<Item, page_store::Allocator<Item>> items;
    size_t item_at = 0;
    BlockQueue out;
    size_t written = 0;            // of the front item, its prefix included
    Bytes news;                    // of the news at the front, once given its bytes
    uint8_t news_prefix[4] = {};
    uint64_t news_lobby = 0;       // the lobby of the news not yet begun
    size_t snapshot_at = kNone;    // that news among the items
    bool news_waits = false;       // the news at the front found no room yet
    // While it waits: what its news would cost, and whether the news changed since it was looked at.
    size_t news_cost = 0;
    bool news_changed = false;
    uint64_t unread_since_ms = 0;  // since when what it could take has waited untaken; 0 when nothing does
    size_t held = 0;               // what it all costs
    size_t asked = 0;              // of which its own answers and news (messages, framed, with their items)
    std::map<Connection, size_t> sent_by;  // and what each other client sent it
    size_t relayed = 0;            // what it sent others that waits for them
    const char* cut = nullptr;     // set once it is cut: nothing more is queued for it or from it
  };
  // A lobby's data, apart from the heap: its keys and values in slots of their largest size, in one
  // block of the store taken with its first value and given back with the lobby. Whatever its owner
  // sets, in whatever order, the lobby holds no more than that block, and nothing it frees is left
  // between other lobbies' data.
  class LobbyData {
   public:
    static constexpr size_t kKeySlot = kLobbyKeySlot;
    static constexpr size_t kValueSlot = kWireMaxText;
    static constexpr size_t kBytes = kLobbyDataBytes;
    LobbyData() = default;
    LobbyData(const LobbyData&) = delete;
    LobbyData& operator=(const LobbyData&) = delete;
    ~LobbyData() { page_store::Give(_block, kBytes); }
    size_t Count() const { return _count; }
    std::string_view Key(size_t i) const { return {reinterpret_cast<const char*>(_block + i * kKeySlot), _key_length[i]}; }
    std::string_view Value(size_t i) const {
      return {reinterpret_cast<const char*>(_block + kWireMaxLobbyData * kKeySlot + i * kValueSlot), _value_length[i]};
    }
    // The value under key; empty when there is none.
    std::string_view Find(std::string_view key) const;
    // Sets the value under key; a new key past kWireMaxLobbyData is not kept.
    void Set(std::string_view key, std::string_view value);
    // What its pairs take in a snapshot.
    size_t WireSize() const;

   private:
    uint8_t* _block = nullptr;
    size_t _count = 0;
    std::array<uint16_t, kWireMaxLobbyData> _key_length{}, _value_length{};
  };
  static_assert(kWireMaxKey <= LobbyData::kKeySlot);
  struct Lobby {
    LobbySnapshot snapshot;  // all but its data
    LobbyData data;
    std::vector<uint64_t> invited;  // the latest kWireMaxListed
    // The news of the lobby as it is now, while some member holds it.
    std::weak_ptr<const NewsBytes> news;
  };
  // What a snapshot of the lobby takes, and writes one (to a WireWriter, or to a buffer of that size).
  static size_t SnapshotSize(const Lobby& lobby);
  template <typename Out>
  static void WriteSnapshot(Out& out, const Lobby& lobby);
  // The lobby's news, written whole.
  static Bytes WriteNews(const Lobby& lobby);
  // The capacity a client's items take for one more message of this length (its prefix not
  // counted), and what the client then costs.
  struct Plan {
    size_t items;
    size_t cost;
  };

  Client* ByAccount(uint64_t account);
  Client* Find(Connection connection);
  size_t Excess(size_t held) const { return held > _limits.reserve ? held - _limits.reserve : 0; }
  // What the client's buffers, news and records cost.
  size_t CostOf(const Client& client, size_t out_cost, size_t item_capacity, size_t senders) const;
  // Counts the client at what it costs now, and notes whether something it could take waits.
  void Recount(Client& client);
  Plan PlanFor(const Client& client, size_t length, Connection from) const;
  // Whether cost more fits for the client, cutting clients that do not read to make room.
  bool MakeRoom(Client& to, size_t cost);
  // Queues a message for a client within the limits. A refusable message that finds no room is not
  // queued (false); otherwise whoever is at fault is cut.
  // The message comes in pieces, so that a relay is copied once, from what its sender sent.
  bool Queue(Client& to, Connection from, std::initializer_list<Span> message, bool refusable = false);
  bool Answer(Client& client, const std::vector<uint8_t>& message, bool refusable = false) {
    return Queue(client, client.connection, {Span{message.data(), message.size()}}, refusable);
  }
  void Relay(Client& from, Client& to, std::initializer_list<Span> message) { Queue(to, from.connection, message); }
  // News of the lobby for a member: its older news not yet begun gives way.
  void QueueNews(Client& to, uint64_t lobby);
  // Gives the news at the front its bytes, when there is room; false while it waits.
  bool TakeNews(Client& client);
  // Whether the front message can be written now: news at the front is given its bytes, and news
  // of a lobby that is gone is passed over.
  bool FrontReady(Client& client);
  bool Begun(const Client& client, size_t at) const { return at == client.item_at && client.written > 0; }
  // The framed length of the front item.
  size_t FrontLength(const Client& client) const;
  // Takes the front item off, and its cost off the counts (its buffers are trimmed by Trim).
  void PopFront(Client& client);
  // Gives back buffer room nothing uses any more, and counts the client again.
  void Trim(Client& client);
  // The news at the front gives its bytes back.
  void ReleaseNews(Client& client);
  void DropSnapshot(Client& client);
  // Drops what waits for a client and, when it is cut, what it relayed to others (but a message
  // already begun on a stream, which must end whole).
  void DropQueued(Client& client, bool sent_too);
  // Takes the messages of one sender out of what waits for a client.
  void DropFrom(Client& client, Connection from);
  void CutClient(Client& client, const char* why);
  // Cut clients leave their lobbies and are forgotten.
  void Settle();
  void Remove(std::map<Connection, Client>::iterator it);
  void Publish(Lobby& lobby);
  void Leave(Client& client);
  bool Matches(const Lobby& lobby, const std::vector<std::tuple<std::string, std::string, int32_t>>& filters) const;
  void CallDone(Client& client, uint64_t call, int32_t id, const uint8_t* record, size_t size);

  bool HandleKind(Client& client, WireKind kind, WireReader& in);
  bool OnHello(Client& client, WireReader& in);
  bool OnCreate(Client& client, WireReader& in);
  bool OnJoin(Client& client, WireReader& in);
  bool OnSetData(Client& client, WireReader& in);
  bool OnRequestList(Client& client, WireReader& in);
  bool OnInvite(Client& client, WireReader& in);
  bool OnPacket(Client& client, WireReader& in);

  Limits _limits;
  std::function<uint64_t()> _now;
  size_t _waiting_total = 0;
  size_t _pool_used = 0;
  // When a client holding the pool that does not read may be cut at the earliest, to make room for
  // news that waits.
  uint64_t _next_cut_ms = UINT64_MAX;
  std::map<Connection, Client> _connections;
  std::map<uint64_t, Lobby> _lobbies;
  Connection _next_connection = 1;
  uint64_t _next_lobby = 0;
  std::vector<Cut> _cuts;
  std::vector<Connection> _unsettled;
};
