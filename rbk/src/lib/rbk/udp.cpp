/*
 * Moves datagrams through the hooks: Send passes them to one, and ServiceLoop, reached through the
 * poll loop that Start registers with, drains the other into the callbacks. Byte-order and
 * address-text helpers stand beside them.
 */
#include "rbk/udp.h"

#include <cstdlib>

// Swaps unconditionally, which yields network order on a little-endian host; a second call undoes
// it.
uint16_t RbkHostToNet16(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

uint32_t RbkHostToNet32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

bool RbkParseIPv4(const char* text, uint32_t* address) {
  uint32_t host = 0;
  const char* p = text;
  for (int part = 0; part < 4; part++) {
    if (*p < '0' || *p > '9') return false;
    int value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p++ - '0');
      // Checked after each digit, so value cannot overflow: "256" fails on its third digit, "0001"
      // on its fourth.
      if (++digits > 3 || value > 255) return false;
    }
    host = (host << 8) | static_cast<uint32_t>(value);
    if (part < 3 && *p++ != '.') return false;
  }
  if (*p != '\0') return false;
  *address = RbkHostToNet32(host);
  return true;
}

void Udp::Start(uint16_t, PollLoop* poll, Callbacks* callbacks) {
  _callbacks = callbacks;
  _poll = poll;
  _poll->RegisterLoop(this, nullptr);
}

int Udp::Send(const uint8_t* message, int length, const RbkAddress&) {
  if (!_hooks.send_datagram) return 0;
  return _hooks.send_datagram(_hooks.user, message, length);
}

bool Udp::ServiceLoop(void*) {
  if (!_hooks.receive_datagram || !_callbacks) return true;
  RbkAddress from;
  from.family = RBK_AF_INET;
  from.port = RbkHostToNet16(static_cast<uint16_t>(_hooks.peer_port ? _hooks.peer_port(_hooks.user) : 0));
  from.address = RbkHostToNet32(0x7F000001u);
  uint8_t buffer[kReceiveBuffer];
  // The cap ends the pass even if the queue keeps filling, so one sink cannot hold up the loop.
  for (int i = 0; i < kMaxPerPass; i++) {
    int length = _hooks.receive_datagram(_hooks.user, buffer, kReceiveBuffer);
    if (length <= 0) break;
    if (length > kReceiveBuffer) length = kReceiveBuffer;  // a hook that overstates what it wrote
    if (length >= 5) _callbacks->DeliverDatagram(from, buffer, length);
  }
  return true;
}
