// qarn-lobby [--port P]: the local lobby service of the stand-in client library. Listens on the
// loopback address only; --port 0 takes a free port. Its first line is "listening on PORT".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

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

constexpr size_t kMaxClients = 256;
// A client that does not read its messages is cut off rather than held in memory without end.
constexpr size_t kMaxBacklog = 128u << 20;

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

struct Peer {
  LobbyHub::Connection connection = 0;
  std::vector<uint8_t> in;
  size_t in_at = 0;
  std::vector<uint8_t> out;
  size_t out_at = 0;
  bool closing = false;
};

bool ParsePort(const char* text, int* port) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (!*text || *end != '\0' || value < 0 || value > 65535) return false;
  *port = static_cast<int>(value);
  return true;
}

// Reads what the client sent and hands whole messages to the hub; false drops the client.
bool ReadFrom(int fd, Peer& peer, LobbyHub& hub) {
  uint8_t chunk[65536];
  while (true) {
    ssize_t got = recv(fd, chunk, sizeof(chunk), 0);
    if (got > 0) {
      peer.in.insert(peer.in.end(), chunk, chunk + got);
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    return false;
  }
  std::vector<uint8_t> message;
  while (true) {
    WireCut cut = WireCutMessage(&peer.in, &peer.in_at, &message);
    if (cut == WireCut::Corrupt) return false;
    if (cut == WireCut::NeedMore) break;
    if (!hub.Handle(peer.connection, message)) return false;
  }
  peer.in.erase(peer.in.begin(), peer.in.begin() + static_cast<std::ptrdiff_t>(peer.in_at));
  peer.in_at = 0;
  return true;
}

bool WriteTo(int fd, Peer& peer) {
  while (peer.out_at < peer.out.size()) {
    ssize_t sent = send(fd, peer.out.data() + peer.out_at, peer.out.size() - peer.out_at, MSG_NOSIGNAL);
    if (sent > 0) {
      peer.out_at += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    return false;
  }
  if (peer.out_at == peer.out.size()) {
    peer.out.clear();
    peer.out_at = 0;
  }
  return peer.out.size() - peer.out_at <= kMaxBacklog;
}

}  // namespace

int main(int argc, char** argv) {
  int port = kQarnLobbyDefaultPort;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc && ParsePort(argv[i + 1], &port)) {
      i++;
    } else {
      std::fprintf(stderr, "usage: qarn-lobby [--port P]\n");
      return 2;
    }
  }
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
      listen(listener, 16) != 0) {
    std::fprintf(stderr, "qarn-lobby: cannot listen on port %d: %s\n", port, std::strerror(errno));
    return 1;
  }
  socklen_t length = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
  std::printf("listening on %d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  LobbyHub hub;
  std::map<int, Peer> peers;
  auto take_outboxes = [&] {
    for (auto& [fd, peer] : peers) {
      if (!hub.Has(peer.connection)) continue;
      auto& outbox = hub.Outbox(peer.connection);
      while (!outbox.empty()) {
        WireFrame(outbox.front(), &peer.out);
        outbox.pop_front();
      }
    }
  };
  while (!g_stop) {
    // A client that left may have changed what the others must hear.
    take_outboxes();
    std::vector<pollfd> fds;
    fds.push_back({listener, POLLIN, 0});
    for (auto& [fd, peer] : peers)
      fds.push_back({fd, static_cast<short>(POLLIN | (peer.out.size() > peer.out_at ? POLLOUT : 0)), 0});
    if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;

    if (fds[0].revents & POLLIN) {
      while (true) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (peers.size() >= kMaxClients) {
          close(fd);
          continue;
        }
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        peers[fd].connection = hub.Connect();
      }
    }
    for (size_t i = 1; i < fds.size(); i++) {
      Peer& peer = peers[fds[i].fd];
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
        if (!ReadFrom(fds[i].fd, peer, hub)) peer.closing = true;
    }
    // Everything the hub queued, for every client, goes out now.
    take_outboxes();
    for (auto it = peers.begin(); it != peers.end();) {
      int fd = it->first;
      Peer& peer = it->second;
      if (!peer.closing && !WriteTo(fd, peer)) peer.closing = true;
      if (peer.closing) {
        hub.Disconnect(peer.connection);
        close(fd);
        it = peers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [fd, peer] : peers) close(fd);
  close(listener);
  return 0;
}
