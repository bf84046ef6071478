// The lobby service's logic, apart from any socket: accounts, two-player lobbies with owners and
// data, searches with string filters, invitations and the relay of peer-to-peer packets. The
// qarn-lobby program runs it on loopback; tests run it in process.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/steam/lobby_wire.h"

class LobbyHub {
 public:
  using Connection = int;

  // What may wait for clients. Each message counts its bytes and kMessageCost of bookkeeping.
  struct Limits {
    // For one client: its own answers not yet read (the client that asks for more is cut), and
    // what each other client sent it (a packet or invitation that would pass it is not queued: its
    // sender is cut).
    size_t max_pending = 16u << 20;
    // For all clients together: past it, the client that made the most of it wait is cut.
    size_t max_total = 128u << 20;
  };
  static constexpr size_t kMessageCost = 64;
  // A client the hub cut, for the caller to close.
  struct Cut {
    Connection connection;
    uint64_t account;
    const char* why;
  };

  LobbyHub() = default;
  explicit LobbyHub(const Limits& limits) : _limits(limits) {}

  // A new client connection; it must say Hello before anything else counts.
  Connection Connect();
  // The client is gone: it leaves its lobby and its account is free again. A client dropped for
  // misbehaving (cut) also loses what it sent others that they have not read yet.
  void Disconnect(Connection connection, bool cut = false);
  // One message from a client. False when the message is malformed or out of place: the caller
  // drops the connection. Clients the message made the hub cut are in TakeCuts.
  bool Handle(Connection connection, const std::vector<uint8_t>& message);
  // Takes the oldest message waiting for a client; false when none waits.
  bool TakeMessage(Connection connection, std::vector<uint8_t>* message);
  // What waits for a client, and for all of them (bytes with each message's cost).
  size_t Waiting(Connection connection) const;
  size_t WaitingTotal() const { return _waiting_total; }
  // The clients cut since the last call; the hub has forgotten them already.
  std::vector<Cut> TakeCuts() { return std::exchange(_cuts, {}); }
  uint64_t AccountOf(Connection connection) const;
  bool Has(Connection connection) const { return _connections.count(connection) != 0; }

  // Tests may drop relayed packets: false drops the packet silently.
  std::function<bool(uint64_t from, uint64_t to, uint32_t send_type, size_t length)> relay_filter;

  size_t LobbyCount() const { return _lobbies.size(); }

 private:
  struct Message {
    uint64_t seq = 0;
    // Whose doing it is: the client it waits for (an answer), another client (a relay), or none
    // (the service's news of a lobby, which replaces its older news).
    Connection from = 0;
    uint64_t lobby = 0;  // the lobby of a snapshot, else 0
    std::vector<uint8_t> bytes;
    size_t Cost() const { return bytes.size() + kMessageCost; }
  };
  struct Client {
    uint64_t account = 0;
    std::string persona;
    uint64_t lobby = 0;
    Connection connection = 0;
    std::deque<Message> outbox;  // in seq order
    uint64_t next_seq = 1;
    uint64_t snapshot_seq = 0;  // the lobby snapshot in the outbox, 0 when none
    size_t waiting = 0;         // cost of the outbox
    size_t asked = 0;           // of which its own answers
    std::map<Connection, size_t> sent_by;  // and what each other client sent it
    size_t charged = 0;         // cost of what it caused to wait, for itself or for others
    const char* cut = nullptr;  // set once it is cut: nothing more is queued for it or from it
  };
  struct Lobby {
    LobbySnapshot snapshot;
    std::vector<uint64_t> invited;
  };

  Client* ByAccount(uint64_t account);
  Client* Find(Connection connection);
  // Queues a message for a client within the limits, cutting whoever is at fault when it does not fit.
  void Queue(Client& to, Connection from, uint64_t lobby, std::vector<uint8_t> bytes);
  void Answer(Client& client, std::vector<uint8_t> message) { Queue(client, client.connection, 0, std::move(message)); }
  void Relay(Client& from, Client& to, std::vector<uint8_t> message) {
    Queue(to, from.connection, 0, std::move(message));
  }
  // Takes a message's cost off the counts.
  void Forget(Client& client, const Message& message);
  // The lobby snapshot in the client's outbox, or its end.
  std::deque<Message>::iterator Snapshot(Client& client);
  void DropSnapshot(Client& client);
  // Drops what waits for a client and, when it is cut, what it relayed to others.
  void DropQueued(Client& client, bool sent_too);
  void CutClient(Client& client, const char* why);
  // Cut clients leave their lobbies and are forgotten.
  void Settle();
  void Remove(std::map<Connection, Client>::iterator it);
  void Publish(Lobby& lobby);
  void Leave(Client& client);
  bool Matches(const LobbySnapshot& lobby, const std::vector<std::tuple<std::string, std::string, int32_t>>& filters) const;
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
  std::map<Connection, Client> _connections;
  std::map<uint64_t, Lobby> _lobbies;
  Connection _next_connection = 1;
  size_t _waiting_total = 0;
  uint64_t _next_lobby = 0;
  std::vector<Cut> _cuts;
  std::vector<Connection> _unsettled;
};
