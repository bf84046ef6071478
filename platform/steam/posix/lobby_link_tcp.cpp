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
// One read into a large message: its buffer is readied (zeroed) this much at a time.
constexpr size_t kLargeRead = 256u << 10;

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

  bool Receive(std::vector<uint8_t>* message, int64_t* budget) override {
    if (_fd < 0) return false;
    Flush();
    while (_fd >= 0) {
      if (Cut(message)) return true;
      if (*budget <= 0) return false;
      const ssize_t got = ReadSome(static_cast<size_t>(*budget));
      if (got <= 0) return false;
      *budget -= got;
    }
    return false;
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
  // A whole message off the front, when one is in. A message larger than the read-ahead gets a
  // buffer of its own, which later reads fill directly.
  bool Cut(std::vector<uint8_t>* message) {
    if (_large_length != 0) {
      if (_large.size() < _large_length) return false;
      *message = std::move(_large);
      _large = {};
      _large_length = 0;
      return true;
    }
    const WireCut cut = WireCutMessage(&_in, &_in_at, message);
    if (cut == WireCut::Corrupt) Drop();
    if (cut == WireCut::NeedMore && _in.size() - _in_at >= 4) {
      const uint8_t* prefix = _in.data() + _in_at;
      const size_t length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | static_cast<size_t>(prefix[3]) << 24;
      if (length + 4 > kWireReadAhead) {
        _large_length = length;
        _large.reserve(length);
        _large.assign(_in.begin() + static_cast<std::ptrdiff_t>(_in_at + 4), _in.end());
        _in_at = _in.size();
      }
    }
    WireCompact(&_in, &_in_at);
    return cut == WireCut::Message;
  }
  // Reads at most budget bytes: into the large message being taken in, else up to the read-ahead.
  ssize_t ReadSome(size_t budget) {
    const bool large = _large_length != 0;
    std::vector<uint8_t>& buffer = large ? _large : _in;
    if (!large && _in_at > 0) {
      // What is left at the front is less than one whole message.
      _in.erase(_in.begin(), _in.begin() + static_cast<std::ptrdiff_t>(_in_at));
      _in_at = 0;
    }
    const size_t left = large ? std::min(_large_length - _large.size(), kLargeRead) : kWireReadAhead - _in.size();
    const size_t room = std::min(left, budget);
    if (room == 0) return 0;
    const size_t held = buffer.size();
    buffer.resize(held + room);
    const ssize_t got = recv(_fd, buffer.data() + held, room, 0);
    buffer.resize(held + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Drop();
    return got;
  }

  int _fd;
  std::vector<uint8_t> _out;
  size_t _out_at = 0;
  std::vector<uint8_t> _in;  // at most the read-ahead
  size_t _in_at = 0;
  std::vector<uint8_t> _large;  // a message larger than the read-ahead, as it comes
  size_t _large_length = 0;     // its length; 0 when none is being taken in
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
