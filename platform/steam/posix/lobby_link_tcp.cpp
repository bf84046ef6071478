// The stand-in client's link to the lobby service: one non-blocking TCP connection.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/steam/standin_client.h"

namespace {

constexpr size_t kMaxOutgoing = 64u << 20;

class TcpLink : public LobbyLink {
 public:
  explicit TcpLink(int fd) : _fd(fd) {}
  ~TcpLink() override {
    if (_fd >= 0) close(_fd);
  }

  bool Send(const std::vector<uint8_t>& message) override {
    if (_fd < 0) return false;
    if (_out.size() - _out_at > kMaxOutgoing) {
      Drop();
      return false;
    }
    WireFrame(message, &_out);
    Flush();
    return _fd >= 0;
  }

  bool Receive(std::vector<uint8_t>* message) override {
    if (_fd < 0) return false;
    Flush();
    WireCut cut = WireCutMessage(&_in, &_in_at, message);
    if (cut == WireCut::NeedMore) {
      Fill();
      cut = WireCutMessage(&_in, &_in_at, message);
    }
    if (cut == WireCut::Corrupt) Drop();
    WireCompact(&_in, &_in_at);
    return cut == WireCut::Message;
  }

  bool Up() const override { return _fd >= 0; }

 private:
  void Drop() {
    if (_fd >= 0) close(_fd);
    _fd = -1;
  }
  void Flush() {
    while (_fd >= 0 && _out_at < _out.size()) {
      ssize_t sent = send(_fd, _out.data() + _out_at, _out.size() - _out_at, MSG_NOSIGNAL);
      if (sent > 0) {
        _out_at += static_cast<size_t>(sent);
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        // What went out is given back, so that only what waits is held.
        WireCompact(&_out, &_out_at);
        return;
      } else {
        Drop();
      }
    }
    _out.clear();
    _out_at = 0;
  }
  // Reads until the message at the front is whole (and a little more), or nothing more waits.
  void Fill() {
    uint8_t chunk[65536];
    while (_fd >= 0) {
      const size_t held = _in.size() - _in_at;
      const size_t wanted = WireWanted(_in, _in_at, kWireMaxMessage);
      if (held >= wanted) return;
      ssize_t got = recv(_fd, chunk, std::min(sizeof(chunk), wanted - held), 0);
      if (got > 0) {
        _in.insert(_in.end(), chunk, chunk + got);
      } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
      } else {
        Drop();
      }
    }
  }

  int _fd;
  std::vector<uint8_t> _out;
  size_t _out_at = 0;
  std::vector<uint8_t> _in;
  size_t _in_at = 0;
};

}  // namespace

std::unique_ptr<LobbyLink> LobbyLinkConnectTcp(const std::string& host_port, std::string* error) {
  size_t colon = host_port.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == host_port.size()) {
    *error = "lobby address is not HOST:PORT";
    return nullptr;
  }
  std::string host = host_port.substr(0, colon);
  std::string port = host_port.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    *error = "lobby address not found";
    return nullptr;
  }
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    // The connection completes in the background: a service that does not take it never holds the
    // caller (what is sent meanwhile waits in the link; a refusal on loopback comes at once).
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    *error = "lobby service unreachable";
    return nullptr;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return std::make_unique<TcpLink>(fd);
}
