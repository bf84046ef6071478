// qarn-lobby [--port P] [limits]: the local lobby service of the stand-in client library. Listens on
// the loopback address only; --port 0 takes a free port. Its first line is "listening on PORT".
// What one client may hold of the service is bounded (see Limits and Usage); a client past a
// bound, silent too long or not reading what it is sent, is dropped with a line saying why. A
// connection for which there is no room is told why and closed, with a line per address and reason.
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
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
#include <map>
#include <string>
#include <vector>

#include "platform/steam/lobby_hub.h"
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
// Every client's read buffer may take this much (at what the heap spends on it); beyond it, it is
// counted against the bound of incomplete messages. A larger buffer shrinks again once what it holds
// is taken, so that one large message does not stay held.
constexpr size_t kKeptReadBuffer = 2 * kWireReadAhead;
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
  std::vector<uint8_t> in;
  size_t in_at = 0;
  uint64_t since_ms = 0;
  uint64_t last_message_ms = 0;  // 0 until the first whole message
  size_t in_counted = 0;          // what the read buffer counts against the incomplete messages
  uint64_t out_stalled_ms = 0;   // since when nothing went out of what it could take; 0 none waits
  const char* closing = nullptr;  // why it is dropped
};

class Service {
 public:
  explicit Service(const Limits& limits) : _limits(limits), _hub(limits.waiting) {}
  void Accept(int listener, uint64_t now);
  std::vector<pollfd> PollSet() const;
  size_t Waiting() const { return _hub.WaitingTotal(); }
  void Serve(const std::vector<pollfd>& fds, uint64_t now);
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
    const size_t cost = HeapCost(capacity);
    return cost > kKeptReadBuffer ? cost - kKeptReadBuffer : 0;
  }
  const char* ReadFrom(int fd, Peer& peer, uint64_t now);
  const char* WriteTo(int fd, Peer& peer, uint64_t now);
  // Drops a client that has read nothing of what waits for it for too long.
  const char* Unread(Peer& peer, bool moved, uint64_t now);
  void Close(std::map<int, Peer>::iterator it);

  Limits _limits;
  LobbyHub _hub;
  std::map<int, Peer> _peers;
  std::map<LobbyHub::Connection, int> _fd_of;
  std::map<uint32_t, size_t> _per_address;
  std::map<std::pair<uint32_t, std::string>, Refusals> _refusals;
  bool _refusals_full_said = false;
  size_t _incomplete_total = 0;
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

void Service::Accept(int listener, uint64_t now) {
  while (true) {
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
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
    // What is left of it is little: it goes into a buffer its size (none when nothing is).
    std::vector<uint8_t> kept;
    kept.reserve(held);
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
        const size_t capacity = std::max(needed, std::min(std::max(wanted, needed), 2 * peer.in.capacity()));
        if (_incomplete_total - peer.in_counted + ReadCost(capacity) > _limits.max_incomplete)
          return "too much held for incomplete messages";
        std::vector<uint8_t> grown;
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
}

void Service::CloseAll() {
  for (auto& [fd, peer] : _peers) close(fd);
  _peers.clear();
}

bool ParseNumber(const char* text, uint64_t low, uint64_t high, uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  if (!*text || *end != '\0' || errno != 0 || text[0] == '-' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// The most one lobby holds, at what the heap spends on it: its data at the largest, its members with
// their names (a vector may hold twice its members), its invitations and its place in the table.
constexpr size_t LobbyBytes() {
  const size_t data = HeapCost(kWireMaxLobbyData * sizeof(std::pair<std::string, std::string>)) +
                      kWireMaxLobbyData * (HeapCost(kWireMaxKey + 1) + HeapCost(kWireMaxText + 1));
  const size_t members = HeapCost(2 * kWireMaxListed * sizeof(LobbyMember)) +
                         kWireMaxListed * HeapCost(kWireMaxPersona + 1);
  const size_t invited = HeapCost(2 * kWireMaxListed * sizeof(uint64_t));
  return data + members + invited + HeapCost(512);
}
// The program with its libraries and an idle heap, and what each connection holds besides what
// waits for it and its read buffer (its records here and in the hub, its name): with every slot
// taken the program stays within 3.5 MiB, and a connection holds less than 1 KiB.
constexpr size_t kProgramBytes = 6u << 20;
constexpr size_t kConnectionBytes = 4u << 10;
// What the heap keeps of the memory given back to it, rather than return it to the system and
// fault it in again as soon as what waits for clients grows once more.
constexpr size_t kHeapKept = 8u << 20;

void Describe(FILE* to, const Limits& limits) {
  const size_t waiting = limits.max_clients * limits.waiting.reserve + limits.waiting.pool;
  const size_t reading = limits.max_clients * kKeptReadBuffer + limits.max_incomplete;
  const size_t lobbies = limits.max_clients * LobbyBytes();
  // While a message is handled: the message, and the answer or relay it makes before it is queued.
  const size_t working = 2 * limits.max_message + kWireMaxListBytes + (64u << 10);
  const size_t program = kProgramBytes + kHeapKept + limits.max_clients * kConnectionBytes;
  const size_t peak = waiting + reading + lobbies + working + program;
  auto mb = [](size_t bytes) { return static_cast<unsigned long long>((bytes + (1u << 20) - 1) >> 20); };
  std::fprintf(to,
               "Peak memory: at most %llu MiB with these limits: %llu MiB waiting for clients (%zu clients x %llu KiB\n"
               "reserved, %llu MiB shared, at what the heap spends on it), %llu MiB of read buffers (%llu KiB a\n"
               "client, %llu MiB of incomplete messages), %llu MiB for %zu lobbies full of data, %llu MiB for the\n"
               "message being handled, and %llu MiB for the program, its connections and the free memory its\n"
               "heap keeps.\n",
               mb(peak), mb(waiting), limits.max_clients, static_cast<unsigned long long>(limits.waiting.reserve >> 10),
               mb(limits.waiting.pool), mb(reading), static_cast<unsigned long long>(kKeptReadBuffer >> 10),
               mb(limits.max_incomplete), mb(lobbies), limits.max_clients, mb(working), mb(program));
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
  bool help = false;
  for (int i = 1; i < argc; i++) {
    std::string flag = argv[i];
    uint64_t value = 0;
    if (flag == "--help") {
      help = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const char* text = argv[++i];
    if (flag == "--port" && ParseNumber(text, 0, 65535, &value)) port = value;
    else if (flag == "--first-message-ms" && ParseNumber(text, 1, 86400000, &value)) limits.first_message_ms = value;
    else if (flag == "--idle-ms" && ParseNumber(text, 1, 86400000, &value)) limits.idle_ms = value;
    else if (flag == "--per-address" && ParseNumber(text, 1, 4096, &value)) limits.per_address = value;
    else if (flag == "--max-message" && ParseNumber(text, 64, kWireMaxMessage, &value)) limits.max_message = value;
    else if (flag == "--max-pending" && ParseNumber(text, 1u << 16, 1u << 30, &value)) limits.waiting.max_pending = value;
    else if (flag == "--max-clients" && ParseNumber(text, 1, 4096, &value)) limits.max_clients = value;
    else if (flag == "--reserve" && ParseNumber(text, 1u << 12, 1u << 30, &value)) limits.waiting.reserve = value;
    else if (flag == "--pool" && ParseNumber(text, 0, 1ull << 36, &value)) limits.waiting.pool = value;
    else if (flag == "--max-incomplete" && ParseNumber(text, 1u << 20, 1ull << 36, &value)) limits.max_incomplete = value;
    else return Usage();
  }
  // An address may hold no more than every slot.
  if (limits.per_address > limits.max_clients) return Usage();
  if (help) {
    Usage(stdout);
    std::printf(
        "A client is dropped when it passes a bound with what it sends or with what it leaves unread,\n"
        "stays silent (first message within --first-message-ms, then one every --idle-ms) or reads\n"
        "nothing of what it is sent for --idle-ms. %zu clients at most, %zu from one address.\n",
        limits.max_clients, limits.per_address);
    Describe(stdout, limits);
    return 0;
  }
  // Large buffers are mapped on their own and given back whole when freed, whatever the allocator
  // has seen: what is counted for them is what they take, and they leave no holes in the heap.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  // Fixing that threshold fixes the heap's trim threshold too, at 128 KiB: the heap would give back
  // the top of its memory and fault it in again each time what waits swings by a little.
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
    fds.push_back({listener, POLLIN, 0});
    // Wakes at least every 200 ms for the time limits.
    if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
    const bool incoming = fds.back().revents & POLLIN;
    fds.pop_back();
    const uint64_t now = NowMs();
    service.Serve(fds, now);
    if (incoming) service.Accept(listener, now);
  }
  service.CloseAll();
  close(listener);
  return 0;
}
