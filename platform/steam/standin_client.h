// The stand-in client: one account's view of the lobby service, answering the flat functions from
// what the service last told it. Single-threaded: everything happens inside the calls.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/steam/lobby_wire.h"
#include "platform/steam/standin.h"

class LobbyLink {
 public:
  virtual ~LobbyLink() = default;
  // False when the link is down.
  virtual bool Send(const std::vector<uint8_t>& message) = 0;
  // The next whole message; false when none is whole yet. Takes in at most *budget bytes (and
  // takes off what it took), so that a large message comes in over several calls.
  virtual bool Receive(std::vector<uint8_t>* message, int64_t* budget) = 0;
  virtual bool Up() const = 0;
};

// TCP to HOST:PORT; null with a reason when it cannot connect.
std::unique_ptr<LobbyLink> LobbyLinkConnectTcp(const std::string& host_port, std::string* error);
std::unique_ptr<LobbyLink> LobbyLinkAttached(const QarnStandInLink& link);

struct StandInIdentity {
  uint64_t account = 0;
  std::string persona;
  std::vector<uint64_t> friends;
};

class StandInClient {
 public:
  // Introduces the account; the service's answer is read by later calls, which never wait for it.
  // A service that turns the connection away (no room for it, or the account already connected)
  // leaves the client running without a link: it says so, and its requests try again. False only
  // when the link is down at once or an answer already there refuses the account.
  bool Start(std::unique_ptr<LobbyLink> link, StandInIdentity identity, std::string* error);
  // How to open the link again: a request made after the link dropped opens a new one (null when
  // the service cannot be reached) and introduces the account on it.
  void SetReconnect(std::function<std::unique_ptr<LobbyLink>()> connect) { _reconnect = std::move(connect); }

  uint64_t Account() const { return _identity.account; }
  const char* Persona() const { return _identity.persona.c_str(); }
  const char* PersonaOf(uint64_t account);

  uint64_t CreateLobby(int32_t type, int32_t max_members);
  uint64_t JoinLobby(uint64_t lobby);
  void LeaveLobby(uint64_t lobby);
  int32_t MemberCount(uint64_t lobby);
  uint64_t MemberByIndex(uint64_t lobby, int32_t index);
  uint64_t Owner(uint64_t lobby);
  void AddStringFilter(const char* key, const char* value, int32_t comparison);
  uint64_t RequestLobbyList();
  uint64_t ListedLobby(int32_t index) const;
  bool SetLobbyData(uint64_t lobby, const char* key, const char* value);
  const char* LobbyData(uint64_t lobby, const char* key);
  bool SetJoinable(uint64_t lobby, bool joinable);
  bool Invite(uint64_t lobby, uint64_t invitee);

  bool CallCompleted(uint64_t call, bool* failed);
  bool CallResult(uint64_t call, void* record, int32_t size, int32_t expected_id, bool* failed);

  bool SendPacket(uint64_t to, const void* bytes, uint32_t length, int32_t send_type, int32_t channel);
  bool PacketAvailable(uint32_t* size, int32_t channel);
  bool ReadPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* sender, int32_t channel);
  bool AcceptSession(uint64_t account);
  bool CloseSession(uint64_t account);

  int32_t FriendCount(int32_t flags) const;
  uint64_t FriendByIndex(int32_t index, int32_t flags) const;
  bool FriendGamePlayed(uint64_t account, void* record);
  // No overlay exists here: opening one shows it and hides it again at once.
  void OpenOverlay();

  // A test knob: loses this share (0 to 1) of the unreliable packets sent and received, as a bad
  // link would; reliable packets always arrive.
  void DropUnreliable(double share);

  // Reads what the service sent; run by every call that reports news. Each frame takes in a bounded
  // share of it, and reads a bounded share of the messages taken in (a large one over several
  // frames): what is left waits in the link, so a flood slows its sender, not the program.
  void Poll();
  // The program's once-a-frame dispatch: a new share to take in, and a keep-alive when quiet.
  void RunFrame();
  bool NextCallback(int32_t* id, std::vector<uint8_t>* param);

  QarnStandInQueueCounts QueueStats() const { return _queue_stats; }

 private:
  struct Packet {
    uint64_t from;
    int32_t channel;
    std::vector<uint8_t> bytes;
  };
  struct Queue {
    std::deque<Packet> packets;
    size_t cost = 0;
  };
  // A room list as it is taken in.
  struct Listing {
    std::vector<uint8_t> message;
    WireReader in{nullptr, 0};
    uint64_t call = 0;
    uint32_t matching = 0;
    uint32_t count = 0;
    std::vector<LobbySnapshot> lobbies;
  };
  struct Completed {
    int32_t id = 0;
    bool failed = false;
    std::vector<uint8_t> record;
  };

  // Says who this is on a new link; the answer comes in a later Poll, and a service silent for too
  // long loses the link (its pending calls fail).
  void Introduce();
  // Says on standard error that the service turned this client away, once until it is taken again,
  // and lets the link go.
  void TurnedAway(const std::string& reason);
  // An invitation is taken only while this account is in no lobby and only from a friend: there
  // is no overlay in which the user could accept it, and nobody else's message may end a match.
  void Invited(uint64_t lobby, uint64_t from);
  // Takes what the message says in; a room list is taken over, to be read later.
  void Handle(std::vector<uint8_t>& message);
  // Reads lobbies of the room list being taken in, within the frame's share; once all are in, the
  // search completes (true).
  bool TakeInListing();
  // Whether reading a message of this many bytes fits in what is left of the frame's share (all of
  // it fits a fresh share), taking them off when it does.
  bool Affordable(size_t bytes);
  bool Lost(int32_t send_type);
  void LinkLost();
  uint64_t NewCall();
  bool Send(std::vector<uint8_t> message);
  // The link for a request: up, or opened again after a drop.
  bool LinkForRequest();
  void QueueCallback(int32_t id, std::vector<uint8_t> param) { _callbacks.emplace_back(id, std::move(param)); }
  const char* Keep(std::string text);
  // The next packet of an open session on the channel, or null; the channel counts as read.
  Packet* NextPacket(int32_t channel);
  void PopPacket(int32_t channel);
  // Takes a packet into its channel's queue (or the sender's held ones), or drops it past the bounds.
  void Enqueue(Packet packet);
  void Push(Queue& queue, Packet packet, size_t cost);
  bool Fits(const Queue& queue, size_t cost, size_t max_packets, size_t max_cost) const;
  std::deque<Packet>::iterator Remove(Queue& queue, std::deque<Packet>::iterator at);
  // Forgets an account's held packets and hands them back.
  std::deque<Packet> DropHeld(std::map<uint64_t, Queue>::iterator held);
  const LobbySnapshot* Joined(uint64_t lobby) const;

  std::unique_ptr<LobbyLink> _link;
  StandInIdentity _identity;
  std::map<uint64_t, LobbySnapshot> _lobbies;  // the joined lobby and those the last search showed
  uint64_t _lobby = 0;                         // the lobby this account is in
  std::vector<uint64_t> _listed;
  std::map<uint64_t, uint64_t> _friend_lobby;  // friend -> lobby (0 none), from the last search
  std::map<uint64_t, std::string> _personas;
  std::vector<std::tuple<std::string, std::string, int32_t>> _filters;
  std::set<uint64_t> _pending;
  std::map<uint64_t, Completed> _completed;
  uint64_t _next_call = 0x1000;
  std::deque<std::pair<int32_t, std::vector<uint8_t>>> _callbacks;
  std::map<int32_t, Queue> _channels;  // packets of open sessions, by channel
  std::map<uint64_t, Queue> _held;     // packets of accounts whose session is not open, by account
  size_t _held_packets = 0;
  size_t _held_cost = 0;
  std::set<int32_t> _read_channels;    // channels the program has asked for
  QarnStandInQueueCounts _queue_stats{};
  std::function<std::unique_ptr<LobbyLink>()> _reconnect;
  int64_t _intake_left = 0;   // of what this frame may take in from the link
  int64_t _reading_left = 0;  // and of what it may read of the messages taken in
  std::unique_ptr<Listing> _listing;  // a room list not yet read whole; later messages wait behind it
  std::vector<uint8_t> _taken;        // a whole message not yet read, for want of intake
  uint64_t _last_send_ms = 0;
  std::set<uint64_t> _accepted;   // accounts whose packets are delivered
  std::set<uint64_t> _requested;  // accounts whose session request went out unanswered
  std::string _turned_away;       // the reason last said, until the service takes the client
  bool _introducing = false;      // the service has not answered the Hello on this link yet
  uint64_t _introduced_ms = 0;    // when the Hello went
  bool _let_go = false;           // the service turned the link away: it goes after this Poll
  uint64_t _invitations_said_ms = 0;  // when a dropped invitation was last told of
  uint64_t _invitations_unsaid = 0;   // dropped since then without a line
  std::string _texts[16];         // texts handed out stay valid for a while
  int _next_text = 0;
  double _drop_unreliable = 0;
  std::mt19937_64 _random;
};
