// One endpoint with its transport on a virtual clock; what it sends is captured, and the test plays
// its peer by handing it datagrams built here.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "rbk/network/udp_proto.h"

using Bytes = std::vector<uint8_t>;

// A datagram of the given kind with its header; body bytes follow through the Put helpers.
Bytes Message(uint8_t type, uint16_t magic, uint16_t sequence);
void Put16(Bytes& b, uint16_t v);
void Put32(Bytes& b, uint32_t v);

// An Input message whose stream encodes `inputs` (one per frame from start_frame) as changes against
// `base`, with the four status words and the ack word given.
Bytes InputMessage(uint16_t magic, uint16_t sequence, uint32_t start_frame, const std::vector<Bytes>& inputs,
                   const Bytes& base, int32_t ack_frame, bool disconnect = false,
                   const std::vector<uint32_t>& status = {0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE});

// The stream of an Input message decoded by the grammar: one input per frame.
std::vector<Bytes> DecodeStream(const Bytes& message, const Bytes& base);

class EndpointRig : public Udp::Callbacks {
 public:
  explicit EndpointRig(int input_size = 2);
  ~EndpointRig() override = default;

  void DeliverDatagram(const RbkAddress&, const uint8_t* message, int length) override {
    endpoint.HandleDatagram(message, length);
  }

  // Completes the handshake as a peer with this magic would; the events it raised are dropped.
  void Handshake(uint16_t peer_magic = 0x1234);
  void Deliver(const Bytes& bytes) { endpoint.HandleDatagram(bytes.data(), static_cast<int>(bytes.size())); }
  // Delivers with the peer's magic and the next sequence number patched in.
  void DeliverNext(Bytes bytes);
  void Pass() { poll.RunOnce(0); }
  void Advance(uint32_t ms) { now += ms; }
  std::vector<EndpointEvent> Events();
  // Sent datagrams of one kind, oldest first.
  std::vector<Bytes> Sent(uint8_t type) const;
  void QueueLocal(int frame, const Bytes& bytes);

  static int SendHook(void* user, const uint8_t* bytes, int length);
  static int ReceiveHook(void*, uint8_t*, int) { return 0; }
  static int PortHook(void*) { return 7001; }
  static uint32_t ClockHook(void* user) { return static_cast<EndpointRig*>(user)->now; }

  uint32_t now = 100000;
  std::vector<Bytes> sent;
  uint16_t peer_magic = 0;
  uint16_t peer_sequence = 0;
  RbkNetworkHooks hooks;
  RbkClock clock;
  PollLoop poll;
  Udp udp;
  ConnectStatus status[4];
  UdpProtocol endpoint;
};
