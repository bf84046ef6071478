// The session's datagram transport. It opens no socket: datagrams leave through the game program's
// send hook and come from its receive queue, presented as coming from 127.0.0.1 at the remote
// player's port so that the session's usual address match finds the right endpoint.
#pragma once

#include <cstdint>

#include "rbk/clock.h"
#include "rbk/poll.h"
#include "rbk/session.h"

// An IPv4 socket address in the common layout: port and address in network byte order.
struct RbkAddress {
  uint16_t family = 0;
  uint16_t port = 0;
  uint32_t address = 0;
  uint8_t zero[8] = {};
};
constexpr uint16_t RBK_AF_INET = 2;

uint16_t RbkHostToNet16(uint16_t value);
uint32_t RbkHostToNet32(uint32_t value);
// Dotted-quad IPv4 text into network byte order; false when the text is not one.
bool RbkParseIPv4(const char* text, uint32_t* address);

class Udp : public IPollSink {
 public:
  static constexpr int kReceiveBuffer = 4096;
  static constexpr int kMaxPerPass = 256;

  class Callbacks {
   public:
    virtual ~Callbacks() = default;
    virtual void DeliverDatagram(const RbkAddress& from, const uint8_t* message, int length) = 0;
  };

  Udp(const RbkNetworkHooks& hooks, const RbkClock* clock) : _hooks(hooks), _clock(clock) {}

  void Start(uint16_t local_port, PollLoop* poll, Callbacks* callbacks);
  int Send(const uint8_t* message, int length, const RbkAddress& destination);
  bool ServiceLoop(void* cookie) override;
  const RbkClock* Clock() const { return _clock; }

 private:
  RbkNetworkHooks _hooks;
  const RbkClock* _clock;
  Callbacks* _callbacks = nullptr;
  PollLoop* _poll = nullptr;
};
