// The lobby service's logic, apart from any socket: accounts, two-player lobbies with owners and
// data, searches with string filters, invitations and the relay of peer-to-peer packets. The
// qarn-lobby program runs it on loopback; tests run it in process.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/steam/lobby_wire.h"

class LobbyHub {
 public:
  using Connection = int;

  // A new client connection; it must say Hello before anything else counts.
  Connection Connect();
  // The client is gone: it leaves its lobby and its account is free again.
  void Disconnect(Connection connection);
  // One message from a client. False when the message is malformed or out of place: the caller
  // drops the connection.
  bool Handle(Connection connection, const std::vector<uint8_t>& message);
  // Takes the oldest message waiting for a client; false when none waits.
  bool TakeMessage(Connection connection, std::vector<uint8_t>* message);
  // Bytes of the messages waiting for a client, and for all of them.
  size_t Waiting(Connection connection) const;
  size_t WaitingTotal() const { return _waiting_total; }
  // The client to whom the last message handled relayed a packet; 0 when it relayed none.
  Connection LastRelayTo() const { return _last_relay_to; }
  bool Has(Connection connection) const { return _connections.count(connection) != 0; }

  // Tests may drop relayed packets: false drops the packet silently.
  std::function<bool(uint64_t from, uint64_t to, uint32_t send_type, size_t length)> relay_filter;

  size_t LobbyCount() const { return _lobbies.size(); }

 private:
  struct Client {
    uint64_t account = 0;
    std::string persona;
    uint64_t lobby = 0;
    Connection connection = 0;
    std::deque<std::vector<uint8_t>> outbox;
    size_t waiting = 0;  // bytes in the outbox
  };
  struct Lobby {
    LobbySnapshot snapshot;
    std::vector<uint64_t> invited;
  };

  Client* ByAccount(uint64_t account);
  void Send(Client& client, std::vector<uint8_t> message) {
    client.waiting += message.size();
    _waiting_total += message.size();
    client.outbox.push_back(std::move(message));
  }
  void Publish(Lobby& lobby);
  void Leave(Client& client);
  bool Matches(const LobbySnapshot& lobby, const std::vector<std::tuple<std::string, std::string, int32_t>>& filters) const;
  void CallDone(Client& client, uint64_t call, int32_t id, const uint8_t* record, size_t size);

  bool OnHello(Client& client, WireReader& in);
  bool OnCreate(Client& client, WireReader& in);
  bool OnJoin(Client& client, WireReader& in);
  bool OnSetData(Client& client, WireReader& in);
  bool OnRequestList(Client& client, WireReader& in);
  bool OnInvite(Client& client, WireReader& in);
  bool OnPacket(Client& client, WireReader& in);

  std::map<Connection, Client> _connections;
  std::map<uint64_t, Lobby> _lobbies;
  Connection _next_connection = 1;
  Connection _last_relay_to = 0;
  size_t _waiting_total = 0;
  uint64_t _next_lobby = 0;
};
