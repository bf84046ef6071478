// qarn-lobby [--port P] [limits]: the local lobby service of the stand-in client library. Listens on
// the loopback address only; --port 0 takes a free port. Its first line is "listening on PORT".
// What one client may hold of the service is bounded (see Limits and Usage); a client past a
// bound, silent too long or not reading what it is sent, is dropped with a line saying why. A
// connection for which there is no room is told why and closed, with a line per address and reason:
// also when the system gives the service no descriptor for it, for which one is kept in reserve.
// The open-file limit is raised as far as it may go at start; clients beyond what it then allows are
// not taken on (a line on standard error says how many are held).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/steam/lobby_hub.h"
#include "platform/steam/page_store.h"
#include "platform/steam/standin.h"

namespace {

struct Limits {
  size_t max_clients = 256;
  // Below the slot count, so that one address cannot take every slot.
  size_t per_address = 16;
  // A connection must say who it is this soon, and then say something (the client's keep-alive
  // comes every 15 s) this often; a client that does not read what it is sent for as long is gone too.
  uint64_t first_message_ms = 10000;
  uint64_t idle_ms = 60000;
  // The largest message a client needs: a packet of the largest size with its fields.
  size_t max_message = kWireMaxClientMessage;
  // What may wait for clients (LobbyHub::Limits): a client is cut only for what it sent or for not
  // reading what it is sent; with max_clients, the reserve and the pool bound it all.
  LobbyHub::Limits waiting;
  // What read buffers hold beyond kKeptReadBuffer each, at their capacity: incomplete messages.
  size_t max_incomplete = 64u << 20;
};

// One round reads at most this much from one client, so that the others are served too.
constexpr size_t kRoundBytes = 4u << 20;
// What one write hands the socket at most. Messages are written from the hub's own buffers and stay
// there, counted, until their last byte is out.
constexpr size_t kWriteWindow = 256u << 10;
// Every client's read buffer may take this much (in the page store, at least a page); beyond it, it
// is counted against the bound of incomplete messages. A larger buffer shrinks again once what it
// holds is taken, so that one large message does not stay held.
constexpr size_t kKeptReadBuffer = 2 * kWireReadAhead;
using ReadBuffer = std::vector<uint8_t, page_store::Allocator<uint8_t>>;
// A read buffer's capacity for at least this many bytes: its whole block in the store.
size_t ReadCapacity(size_t bytes) { return page_store::Fill<uint8_t>(std::max(bytes, page_store::kPage)); }
// How long the listener rests when the system gives no descriptor even for the one kept in reserve,
// unless a client's leaving frees one first.
constexpr uint64_t kListenerRestMs = 1000;
// Refusals are logged once per address and reason for as long as they go on; at most this many
// addresses are remembered, and a line says when more are not.
constexpr size_t kRefusalsRemembered = 256;
constexpr uint64_t kRefusalQuietMs = 60000;

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

struct Peer {
  LobbyHub::Connection connection = 0;
  uint64_t account = 0;
  uint32_t address = 0;
  ReadBuffer in;
  size_t in_at = 0;
  uint64_t since_ms = 0;
  uint64_t last_message_ms = 0;  // 0 until the first whole message
  size_t in_counted = 0;          // what the read buffer counts against the incomplete messages
  uint64_t out_stalled_ms = 0;   // since when nothing went out of what it could take; 0 none waits
  const char* closing = nullptr;  // why it is dropped
};

// Raises the open-file limit as far as it may go: to the hard limit, or as far as the system allows
// a process when that is unlimited. files gets the limit in force; false when there is none to read.
bool RaiseFileLimit(rlimit* files) {
  if (getrlimit(RLIMIT_NOFILE, files) != 0) return false;
  if (files->rlim_cur < files->rlim_max) {
    rlimit raised = *files;
    raised.rlim_cur = files->rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      unsigned long long most = 0;
      if (FILE* nr_open = std::fopen("/proc/sys/fs/nr_open", "r")) {
        if (std::fscanf(nr_open, "%llu", &most) != 1) most = 0;
        std::fclose(nr_open);
      }
      raised.rlim_cur = std::min<rlim_t>(files->rlim_max, most);
    }
    if (raised.rlim_cur > files->rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0) *files = raised;
  }
  return true;
}

class Service {
 public:
  explicit Service(const Limits& limits) : _limits(limits), _hub(limits.waiting) { KeepSpare(); }
  void Accept(int listener, uint64_t now);
  std::vector<pollfd> PollSet() const;
  // Whether to wait for new connections: not while the system gives no descriptor, for a while.
  bool Listening(uint64_t now) const { return now >= _listener_rests_until; }
  size_t Waiting() const { return _hub.WaitingTotal(); }
  void Serve(const std::vector<pollfd>& fds, uint64_t now);
  // The open-file limit fell below the connections polled: it is raised again as far as it may go,
  // and the clients it still leaves no room for are dropped.
  void FitFileLimit(size_t polled);
  void CloseAll();

 private:
  struct Refusals {
    uint64_t last_ms = 0;  // the last refusal of this address for this reason
  };
  // Marks the clients the hub cut for closing; the reason, when peer is among them.
  const char* NoteCuts(const Peer& peer);
  void Refuse(int fd, uint32_t address, const std::string& why, uint64_t now);
  void ForgetQuietRefusals(uint64_t now);
  const char* HandleBuffered(Peer& peer, uint64_t now);
  // Counts the read buffer at its capacity, beyond what every client may hold.
  void CountReadBuffer(Peer& peer);
  size_t ReadCost(size_t capacity) const {
    const size_t cost = page_store::Cost(capacity);
    return cost > kKeptReadBuffer ? cost - kKeptReadBuffer : 0;
  }
  const char* ReadFrom(int fd, Peer& peer, uint64_t now);
  const char* WriteTo(int fd, Peer& peer, uint64_t now);
  // Drops a client that has read nothing of what waits for it for too long.
  const char* Unread(Peer& peer, bool moved, uint64_t now);
  void Close(std::map<int, Peer>::iterator it);
  // The descriptor kept in reserve, so that a connection the system gives none for is still told why.
  void KeepSpare();
  // Takes one connection in the reserve descriptor's place and turns it away.
  enum class Spare { TurnedAway, NoneWaiting, Failed };
  Spare TurnAwayWithSpare(int listener, int error, uint64_t now);

  Limits _limits;
  LobbyHub _hub;
  std::map<int, Peer> _peers;
  std::map<LobbyHub::Connection, int> _fd_of;
  std::map<uint32_t, size_t> _per_address;
  std::map<std::pair<uint32_t, std::string>, Refusals> _refusals;
  bool _refusals_full_said = false;
  size_t _incomplete_total = 0;
  int _spare = -1;
  uint64_t _listener_rests_until = 0;
  uint64_t _descriptors_refused_said_ms = 0;
};

const char* Service::NoteCuts(const Peer& peer) {
  const char* why = nullptr;
  for (const LobbyHub::Cut& cut : _hub.TakeCuts()) {
    if (cut.connection == peer.connection) {
      why = cut.why;
      continue;
    }
    auto fd = _fd_of.find(cut.connection);
    if (fd != _fd_of.end() && !_peers.at(fd->second).closing) _peers.at(fd->second).closing = cut.why;
  }
  return why;
}

void Service::Refuse(int fd, uint32_t address, const std::string& why, uint64_t now) {
  // Said before the close; what the client sent by then (its Hello) is read first, so that the
  // close does not reset the connection under the answer.
  std::vector<uint8_t> stream;
  WireFrame(WireWriter(WireKind::Refused).Text(why).Take(), &stream);
  send(fd, stream.data(), stream.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(fd, SHUT_WR);
  uint8_t sink[4096];
  recv(fd, sink, sizeof(sink), MSG_DONTWAIT);
  close(fd);
  auto key = std::make_pair(address, why);
  auto known = _refusals.find(key);
  if (known != _refusals.end()) {
    known->second.last_ms = now;
    return;
  }
  if (_refusals.size() >= kRefusalsRemembered) {
    if (!_refusals_full_said) std::printf("turning away clients from more addresses than are logged\n");
    _refusals_full_said = true;
  } else {
    _refusals[key].last_ms = now;
    std::printf("turning away clients from %s: %s\n", inet_ntoa(in_addr{htonl(address)}), why.c_str());
  }
  std::fflush(stdout);
}

void Service::ForgetQuietRefusals(uint64_t now) {
  std::erase_if(_refusals, [&](const auto& entry) { return now - entry.second.last_ms > kRefusalQuietMs; });
  if (_refusals.empty()) _refusals_full_said = false;
}

void Service::KeepSpare() {
  if (_spare < 0) _spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

Service::Spare Service::TurnAwayWithSpare(int listener, int error, uint64_t now) {
  if (_spare < 0) return Spare::Failed;
  if (now - _descriptors_refused_said_ms > kRefusalQuietMs || _descriptors_refused_said_ms == 0) {
    std::printf("the system gives no more descriptors (%s): connections are turned away\n", std::strerror(error));
    std::fflush(stdout);
  }
  _descriptors_refused_said_ms = now;
  close(_spare);
  _spare = -1;
  sockaddr_in from{};
  socklen_t length = sizeof(from);
  const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  const bool none_waiting = fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  if (fd >= 0) Refuse(fd, ntohl(from.sin_addr.s_addr), "every slot is taken", now);
  KeepSpare();
  if (fd >= 0) return Spare::TurnedAway;
  return none_waiting && _spare >= 0 ? Spare::NoneWaiting : Spare::Failed;
}

void Service::Accept(int listener, uint64_t now) {
  while (true) {
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EINTR || error == ECONNABORTED) continue;
      if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM) return;
      // The system gives no descriptor for the connection: the one kept in reserve takes it, to tell
      // it why. With none to spare, the listener rests until a client's leaving frees one, so that
      // the connections waiting are not asked for again and again meanwhile.
      KeepSpare();
      const Spare spare = TurnAwayWithSpare(listener, error, now);
      if (spare == Spare::TurnedAway) continue;
      if (spare == Spare::Failed) _listener_rests_until = now + kListenerRestMs;
      return;
    }
    uint32_t address = ntohl(from.sin_addr.s_addr);
    if (_peers.size() >= _limits.max_clients) {
      Refuse(fd, address, "every slot is taken", now);
      continue;
    }
    if (_per_address[address] >= _limits.per_address) {
      Refuse(fd, address, "its address holds " + std::to_string(_limits.per_address) + " connections", now);
      continue;
    }
    _per_address[address]++;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    Peer& peer = _peers[fd];
    peer.connection = _hub.Connect();
    peer.address = address;
    peer.since_ms = NowMs();
    _fd_of[peer.connection] = fd;
  }
}

void Service::FitFileLimit(size_t polled) {
  rlimit files{};
  if (!RaiseFileLimit(&files)) return;
  // The newest clients go, until what is polled fits.
  while (polled > files.rlim_cur && !_peers.empty()) {
    auto newest = std::max_element(_peers.begin(), _peers.end(),
                                   [](const auto& a, const auto& b) { return a.second.connection < b.second.connection; });
    newest->second.closing = "the open-file limit fell below the clients held";
    Close(newest);
    polled--;
  }
}

// Hands the client's whole messages to the hub, checking after each what it made wait.
const char* Service::HandleBuffered(Peer& peer, uint64_t now) {
  std::vector<uint8_t> message;
  const char* why = nullptr;
  while (!why) {
    WireCut cut = WireCutMessage(&peer.in, &peer.in_at, &message, _limits.max_message);
    if (cut == WireCut::NeedMore) break;
    if (cut == WireCut::Corrupt) return "message too large";
    peer.last_message_ms = now;
    if (!_hub.Handle(peer.connection, message)) why = "malformed message";
    if (peer.account == 0) peer.account = _hub.AccountOf(peer.connection);
    // The clients this message made the hub cut: this one, or others it made room against.
    if (const char* cut = NoteCuts(peer)) why = cut;
  }
  WireCompact(&peer.in, &peer.in_at);
  const size_t held = peer.in.size() - peer.in_at;
  if (peer.in.capacity() > kKeptReadBuffer && 4 * held <= peer.in.capacity()) {
    // What is left of it is little: it goes into a buffer its size.
    ReadBuffer kept;
    kept.reserve(ReadCapacity(held));
    kept.insert(kept.end(), peer.in.begin() + static_cast<std::ptrdiff_t>(peer.in_at), peer.in.end());
    peer.in.swap(kept);
    peer.in_at = 0;
  }
  CountReadBuffer(peer);
  return why;
}

void Service::CountReadBuffer(Peer& peer) {
  const size_t counted = ReadCost(peer.in.capacity());
  _incomplete_total = _incomplete_total - peer.in_counted + counted;
  peer.in_counted = counted;
}

// Reads what the client sent, a bounded amount a round, and handles its whole messages.
const char* Service::ReadFrom(int fd, Peer& peer, uint64_t now) {
  uint8_t chunk[65536];
  size_t read = 0;
  while (true) {
    if (const char* why = HandleBuffered(peer, now)) return why;
    if (read >= kRoundBytes) return nullptr;
    // The next message whole, and a little ahead; never more than the largest message.
    const size_t held = peer.in.size() - peer.in_at;
    const size_t wanted = WireWanted(peer.in, peer.in_at, _limits.max_message);
    ssize_t got = recv(fd, chunk, std::min(sizeof(chunk), wanted - held), 0);
    if (got > 0) {
      const size_t needed = held + static_cast<size_t>(got);
      if (peer.in.size() + static_cast<size_t>(got) > peer.in.capacity() && needed <= peer.in.capacity()) {
        // What was taken off the front makes the room: the buffer is kept, not taken anew each read.
        peer.in.erase(peer.in.begin(), peer.in.begin() + static_cast<std::ptrdiff_t>(peer.in_at));
        peer.in_at = 0;
      } else if (needed > peer.in.capacity()) {
        // The buffer grows with what comes, to twice as much at a time but no further than the
        // message needs, and only within the bound.
        const size_t capacity =
            ReadCapacity(std::max(needed, std::min(std::max(wanted, needed), 2 * peer.in.capacity())));
        if (_incomplete_total - peer.in_counted + ReadCost(capacity) > _limits.max_incomplete)
          return "too much held for incomplete messages";
        ReadBuffer grown;
        grown.reserve(capacity);
        grown.insert(grown.end(), peer.in.begin() + static_cast<std::ptrdiff_t>(peer.in_at), peer.in.end());
        peer.in.swap(grown);
        peer.in_at = 0;
        CountReadBuffer(peer);
      }
      peer.in.insert(peer.in.end(), chunk, chunk + got);
      read += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return nullptr;
    return "gone";
  }
}

const char* Service::WriteTo(int fd, Peer& peer, uint64_t now) {
  bool moved = false;
  std::vector<LobbyHub::Span> spans;
  std::vector<iovec> parts;
  while (true) {
    spans.clear();
    const size_t length = _hub.Outgoing(peer.connection, &spans, kWriteWindow);
    if (const char* why = NoteCuts(peer)) return why;
    if (length == 0) break;
    parts.clear();
    for (const LobbyHub::Span& span : spans) parts.push_back(iovec{const_cast<uint8_t*>(span.data), span.length});
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = std::min<size_t>(parts.size(), IOV_MAX);
    ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent > 0) {
      _hub.Written(peer.connection, static_cast<size_t>(sent));
      moved = true;
      if (static_cast<size_t>(sent) < length) break;
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    return "gone";
  }
  return Unread(peer, moved, now);
}

const char* Service::Unread(Peer& peer, bool moved, uint64_t now) {
  // Only what the client could take counts: not what waits in the service for room.
  if (!_hub.Writable(peer.connection)) {
    peer.out_stalled_ms = 0;
  } else if (moved || peer.out_stalled_ms == 0) {
    peer.out_stalled_ms = now;
  } else if (now - peer.out_stalled_ms > _limits.idle_ms) {
    return "reads nothing of what it is sent";
  }
  return nullptr;
}

std::vector<pollfd> Service::PollSet() const {
  std::vector<pollfd> fds;
  for (const auto& [fd, peer] : _peers)
    fds.push_back({fd, static_cast<short>(POLLIN | (_hub.Writable(peer.connection) ? POLLOUT : 0)), 0});
  return fds;
}

void Service::Serve(const std::vector<pollfd>& fds, uint64_t now) {
  ForgetQuietRefusals(now);
  for (const pollfd& polled : fds) {
    Peer& peer = _peers.at(polled.fd);
    if (!peer.closing && (polled.revents & (POLLIN | POLLHUP | POLLERR))) peer.closing = ReadFrom(polled.fd, peer, now);
  }
  // What the hub queued goes out as far as each client takes it. A socket that was full when polled
  // and still is takes nothing: its client is only checked for how long it has not read.
  std::map<int, bool> full;
  for (const pollfd& polled : fds) full[polled.fd] = (polled.events & POLLOUT) && !(polled.revents & POLLOUT);
  for (auto it = _peers.begin(); it != _peers.end();) {
    Peer& peer = it->second;
    if (!peer.closing) peer.closing = full[it->first] ? Unread(peer, false, now) : WriteTo(it->first, peer, now);
    if (!peer.closing && peer.last_message_ms == 0 && now - peer.since_ms > _limits.first_message_ms)
      peer.closing = "said nothing";
    if (!peer.closing && peer.last_message_ms != 0 && now - peer.last_message_ms > _limits.idle_ms)
      peer.closing = "idle";
    auto next = std::next(it);
    if (peer.closing) Close(it);
    it = next;
  }
}

void Service::Close(std::map<int, Peer>::iterator it) {
  Peer& peer = it->second;
  const bool gone = std::strcmp(peer.closing, "gone") == 0;
  if (!gone) {
    std::printf("dropped client %d (account %llu) from %s: %s\n", peer.connection,
                static_cast<unsigned long long>(peer.account), inet_ntoa(in_addr{htonl(peer.address)}), peer.closing);
    std::fflush(stdout);
  }
  _hub.Disconnect(peer.connection, !gone);
  _fd_of.erase(peer.connection);
  if (--_per_address[peer.address] == 0) _per_address.erase(peer.address);
  _incomplete_total -= peer.in_counted;
  close(it->first);
  _peers.erase(it);
  // A descriptor is free again: first for the reserve, then for new connections.
  KeepSpare();
  _listener_rests_until = 0;
}

void Service::CloseAll() {
  for (auto& [fd, peer] : _peers) close(fd);
  _peers.clear();
  if (_spare >= 0) close(_spare);
  _spare = -1;
}

bool ParseNumber(const char* text, uint64_t low, uint64_t high, uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  if (!*text || *end != '\0' || errno != 0 || text[0] == '-' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// The most one lobby holds: its data at the largest (one block of the store, its keys and values in
// slots of their largest size), and at what the heap spends on them its members with their names (a
// vector may hold twice its members), its invitations and its place in the table.
constexpr size_t LobbyBytes() {
  const size_t members = HeapCost(2 * kWireMaxListed * sizeof(LobbyMember)) +
                         kWireMaxListed * HeapCost(kWireMaxPersona + 1);
  const size_t invited = HeapCost(2 * kWireMaxListed * sizeof(uint64_t));
  return page_store::Cost(LobbyHub::kLobbyDataBytes) + members + invited + HeapCost(512);
}
// The program with its libraries and an idle heap, and what each connection holds besides what
// waits for it and its read buffer (its records here and in the hub, its name): with every slot
// taken the program stays within 3.5 MiB, and a connection holds less than 1 KiB.
constexpr size_t kProgramBytes = 6u << 20;
constexpr size_t kConnectionBytes = 4u << 10;
// What a connection's blocks smaller than a page can keep from the system besides their own bytes:
// at most the rest of their page each (see page_store), and a client holds at most 7 of them at
// once: up to 4 blocks of what waits for it (each at least twice the one before, from 256 B), their
// list, the records of its messages and the news it holds.
constexpr size_t kSmallBlocksPerClient = 7;
// What the heap keeps of the memory given back to it, rather than return it to the system and fault
// it in again as soon as what it holds for messages grows once more; the page store keeps its own.
constexpr size_t kHeapKept = 2u << 20;

void Describe(FILE* to, const Limits& limits) {
  const size_t waiting = limits.max_clients * limits.waiting.reserve + limits.waiting.pool;
  const size_t reading = limits.max_clients * kKeptReadBuffer + limits.max_incomplete;
  const size_t lobbies = limits.max_clients * LobbyBytes();
  // While a message is handled: the message, and the answer or relay it makes before it is queued.
  const size_t working = 2 * limits.max_message + kWireMaxListBytes + (64u << 10);
  const size_t program = kProgramBytes + kHeapKept + page_store::kKept +
                         limits.max_clients * (kConnectionBytes + kSmallBlocksPerClient * page_store::kSmallPinned);
  const size_t peak = waiting + reading + lobbies + working + program;
  auto mb = [](size_t bytes) { return static_cast<unsigned long long>((bytes + (1u << 20) - 1) >> 20); };
  std::fprintf(to,
               "Peak memory: at most %llu MiB with these limits: %llu MiB waiting for clients (%zu clients x %llu KiB\n"
               "reserved, %llu MiB shared, at what its blocks take), %llu MiB of read buffers (%llu KiB a\n"
               "client, %llu MiB of incomplete messages), %llu MiB for %zu lobbies full of data, %llu MiB for the\n"
               "message being handled, and %llu MiB for the program, its connections, the pages its small\n"
               "blocks keep and the free memory it keeps. What clients make it hold and free, in any order,\n"
               "is held in blocks of fixed sizes that are taken again whole, so this holds whatever they do.\n",
               mb(peak), mb(waiting), limits.max_clients, static_cast<unsigned long long>(limits.waiting.reserve >> 10),
               mb(limits.waiting.pool), mb(reading), static_cast<unsigned long long>(kKeptReadBuffer >> 10),
               mb(limits.max_incomplete), mb(lobbies), limits.max_clients, mb(working), mb(program));
}

// Descriptors open now, those of the standard streams among them.
size_t OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return 3;
  size_t open = 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') open++;
  closedir(dir);
  // Not the one that read them.
  return open > 0 ? open - 1 : 0;
}

// The open-file limit, raised as far as it may go: the clients it allows besides the descriptors open
// now, the listener, the one kept in reserve and one to take a connection in to turn it away.
size_t ClientsTheFileLimitHolds(unsigned long long* limit) {
  rlimit files{};
  if (!RaiseFileLimit(&files) || files.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  *limit = files.rlim_cur;
  const size_t others = OpenDescriptors() + 3;
  return files.rlim_cur > others ? static_cast<size_t>(files.rlim_cur - others) : 0;
}

int Usage(FILE* to = stderr) {
  std::fprintf(to,
               "usage: qarn-lobby [--port P] [--first-message-ms MS] [--idle-ms MS] [--per-address N]\n"
               "                  [--max-message BYTES] [--max-pending BYTES] [--max-clients N]\n"
               "                  [--reserve BYTES] [--pool BYTES] [--max-incomplete BYTES]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t port = kQarnLobbyDefaultPort;
  Limits limits;
  bool help = false, per_address_given = false;
  // Each flag with the numbers it takes.
  struct Flag {
    const char* name;
    uint64_t low, high;
    std::function<void(uint64_t)> set;
  };
  const Flag flags[] = {
      {"--port", 0, 65535, [&](uint64_t v) { port = v; }},
      {"--first-message-ms", 1, 86400000, [&](uint64_t v) { limits.first_message_ms = v; }},
      {"--idle-ms", 1, 86400000, [&](uint64_t v) { limits.idle_ms = v; }},
      {"--per-address", 1, 4096, [&](uint64_t v) { limits.per_address = v; per_address_given = true; }},
      {"--max-message", 64, kWireMaxMessage, [&](uint64_t v) { limits.max_message = v; }},
      {"--max-pending", 1u << 16, 1u << 30, [&](uint64_t v) { limits.waiting.max_pending = v; }},
      {"--max-clients", 1, 4096, [&](uint64_t v) { limits.max_clients = v; }},
      {"--reserve", 1u << 12, 1u << 30, [&](uint64_t v) { limits.waiting.reserve = v; }},
      {"--pool", 0, 1ull << 36, [&](uint64_t v) { limits.waiting.pool = v; }},
      {"--max-incomplete", 1u << 20, 1ull << 36, [&](uint64_t v) { limits.max_incomplete = v; }},
  };
  for (int i = 1; i < argc; i++) {
    const std::string flag = argv[i];
    if (flag == "--help") {
      help = true;
      continue;
    }
    const Flag* known = nullptr;
    for (const Flag& f : flags)
      if (flag == f.name) known = &f;
    if (!known) {
      std::fprintf(stderr, "qarn-lobby: no such flag: %s\n", flag.c_str());
      return Usage();
    }
    uint64_t value = 0;
    if (i + 1 >= argc || !ParseNumber(argv[i + 1], known->low, known->high, &value)) {
      std::fprintf(stderr, "qarn-lobby: %s takes a number from %llu to %llu%s%s\n", known->name,
                   static_cast<unsigned long long>(known->low), static_cast<unsigned long long>(known->high),
                   i + 1 < argc ? ", not " : "", i + 1 < argc ? argv[i + 1] : "");
      return Usage();
    }
    known->set(value);
    i++;
  }
  // An address may hold no more than every slot.
  if (limits.per_address > limits.max_clients) {
    std::fprintf(stderr,
                 "qarn-lobby: --max-clients %zu is below --per-address %zu%s: an address may hold no more than "
                 "every slot; give --per-address %zu or less\n",
                 limits.max_clients, limits.per_address, per_address_given ? "" : " (its default)", limits.max_clients);
    return Usage();
  }
  if (help) {
    Usage(stdout);
    std::printf(
        "A client is dropped when it passes a bound with what it sends or with what it leaves unread,\n"
        "stays silent (first message within --first-message-ms, then one every --idle-ms) or reads\n"
        "nothing of what it is sent for --idle-ms. %zu clients at most, %zu from one address. The\n"
        "open-file limit is raised as far as it may go at start; when it still allows fewer clients,\n"
        "the service holds as many as it allows and says so. A connection it has no room for, or no\n"
        "descriptor from the system, is told why and closed.\n",
        limits.max_clients, limits.per_address);
    Describe(stdout, limits);
    return 0;
  }
  // The clients the open-file limit allows: no more are taken on than it holds.
  unsigned long long file_limit = 0;
  const size_t holdable = ClientsTheFileLimitHolds(&file_limit);
  if (holdable == 0) {
    std::fprintf(stderr, "qarn-lobby: the open-file limit of %llu leaves no descriptor for a client\n", file_limit);
    return 1;
  }
  if (holdable < limits.max_clients) {
    const size_t asked = limits.max_clients;
    limits.max_clients = holdable;
    limits.per_address = std::min(limits.per_address, holdable);
    std::fprintf(stderr,
                 "qarn-lobby: --max-clients %zu needs more open files than the limit of %llu allows: holding %zu "
                 "clients, %zu from one address\n",
                 asked, file_limit, holdable, limits.per_address);
  }
  // Large buffers the heap still gives (the message being handled) are mapped on their own and given
  // back whole when freed, whatever the allocator has seen: what is counted for them is what they take.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  // Fixing that threshold fixes the heap's trim threshold too, at 128 KiB: the heap would give back
  // the top of its memory and fault it in again each time the messages it holds swing by a little.
  mallopt(M_TRIM_THRESHOLD, kHeapKept);
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  signal(SIGPIPE, SIG_IGN);

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 64) != 0) {
    std::fprintf(stderr, "qarn-lobby: cannot listen on port %d: %s\n", static_cast<int>(port), std::strerror(errno));
    return 1;
  }
  socklen_t length = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
  std::printf("listening on %d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  Service service(limits);
  while (!g_stop) {
    std::vector<pollfd> fds = service.PollSet();
    const bool listening = service.Listening(NowMs());
    if (listening) fds.push_back({listener, POLLIN, 0});
    // Wakes at least every 200 ms for the time limits.
    if (poll(fds.data(), fds.size(), 200) < 0) {
      if (errno == EINVAL) service.FitFileLimit(fds.size());
      else if (errno != EINTR) break;
      continue;
    }
    const bool incoming = listening && (fds.back().revents & POLLIN);
    if (listening) fds.pop_back();
    const uint64_t now = NowMs();
    service.Serve(fds, now);
    if (incoming) service.Accept(listener, now);
  }
  service.CloseAll();
  close(listener);
  return 0;
}
