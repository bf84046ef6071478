/*
 * Builds and reads endpoint messages byte by byte, and drives one endpoint without a real socket
 * or clock. The message builders give a test the datagrams a peer would send, while DecodeStream
 * turns a captured Input message back into inputs. Outgoing data passes through the send hook into
 * `sent`; incoming data is handed straight to the endpoint. Handshake must run before DeliverNext,
 * because it stores the magic that DeliverNext stamps and moves on the sequence counter both use.
 */
#include "endpoint_rig.h"

#include "rbk/bitvector.h"

Bytes Message(uint8_t type, uint16_t magic, uint16_t sequence) {
  Bytes b;
  Put16(b, magic);
  Put16(b, sequence);
  b.push_back(type);
  return b;
}

// Low byte first whatever the host's byte order: 0x1234 goes out as 34 12.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}

Bytes InputMessage(uint16_t magic, uint16_t sequence, uint32_t start_frame, const std::vector<Bytes>& inputs,
                   const Bytes& base, int32_t ack_frame, bool disconnect, const std::vector<uint32_t>& status) {
  Bytes b = Message(UdpMsg::Input, magic, sequence);
  for (uint32_t word : status) Put32(b, word);
  Put32(b, inputs.empty() ? 0 : start_frame);
  // The ack frame sits above the disconnect flag in bit 0, so -1 becomes 0xFFFFFFFE, or 0xFFFFFFFF
  // with the flag set.
  Put32(b, (static_cast<uint32_t>(ack_frame) << 1) | (disconnect ? 1u : 0u));
  uint8_t stream[512] = {};
  int offset = 0;
  Bytes last = base;
  for (const Bytes& input : inputs) {
    for (int i = 0; i < static_cast<int>(input.size()) * 8; i++) {
      int now = (input[static_cast<size_t>(i / 8)] >> (i % 8)) & 1;
      int before = (last[static_cast<size_t>(i / 8)] >> (i % 8)) & 1;
      // A changed bit costs 10 stream bits (marker 1, new value, 8-bit index); an unchanged one
      // costs nothing.
      if (now == before) continue;
      BitWriteOne(stream, offset);
      if (now) BitWriteOne(stream, offset);
      else BitWriteZero(stream, offset);
      BitWriteIndex(stream, i, offset);
    }
    BitWriteZero(stream, offset);
    last = input;
  }
  Put16(b, static_cast<uint16_t>(offset));
  b.push_back(inputs.empty() ? 0 : static_cast<uint8_t>(inputs[0].size()));
  b.insert(b.end(), stream, stream + (offset + 7) / 8);
  return b;
}

std::vector<Bytes> DecodeStream(const Bytes& message, const Bytes& base) {
  int num_bits = message[29] | (message[30] << 8);
  const uint8_t* stream = message.data() + 32;
  std::vector<Bytes> frames;
  Bytes current = base;
  int offset = 0;
  while (offset < num_bits) {
    // This read also consumes the 0 that ends a frame, so an unchanged frame takes one bit and
    // repeats `current`.
    while (BitRead(stream, offset)) {
      int on = BitRead(stream, offset);
      int index = BitReadIndex(stream, offset);
      uint8_t& byte = current[static_cast<size_t>(index / 8)];
      byte = static_cast<uint8_t>(on ? byte | (1 << (index % 8)) : byte & ~(1 << (index % 8)));
    }
    frames.push_back(current);
  }
  return frames;
}

EndpointRig::EndpointRig(int input_size)
    : hooks{SendHook, ReceiveHook, PortHook, ClockHook, nullptr, this}, clock(hooks), poll(&clock), udp(hooks, &clock) {
  for (ConnectStatus& s : status) s.Set(false, -1);
  udp.Start(7000, &poll, this);
  endpoint.Attach(&clock, input_size);
  // The endpoint keeps reading this array, so a test that changes `status` sees it in later Input
  // messages.
  endpoint.Start(&udp, &poll, 1, "127.0.0.1", 7001, status);
}

int EndpointRig::SendHook(void* user, const uint8_t* bytes, int length) {
  static_cast<EndpointRig*>(user)->sent.emplace_back(bytes, bytes + length);
  return length;
}

std::vector<Bytes> EndpointRig::Sent(uint8_t type) const {
  std::vector<Bytes> out;
  for (const Bytes& b : sent)
    if (b[4] == type) out.push_back(b);
  return out;
}

void EndpointRig::Handshake(uint16_t magic) {
  peer_magic = magic;
  endpoint.BeginHandshake();
  for (int i = 0; i < 5; i++) {
    // A reply has to echo the random number of the newest request, bytes 5 to 8, so the request is
    // looked up again in each round.
    const Bytes request = Sent(UdpMsg::SyncRequest).back();
    Bytes reply = Message(UdpMsg::SyncReply, magic, peer_sequence++);
    reply.insert(reply.end(), request.begin() + 5, request.begin() + 9);
    Deliver(reply);
  }
  Events();
}

void EndpointRig::DeliverNext(Bytes bytes) {
  bytes[0] = static_cast<uint8_t>(peer_magic);
  bytes[1] = static_cast<uint8_t>(peer_magic >> 8);
  bytes[2] = static_cast<uint8_t>(peer_sequence);
  bytes[3] = static_cast<uint8_t>(peer_sequence >> 8);
  peer_sequence++;
  Deliver(bytes);
}

std::vector<EndpointEvent> EndpointRig::Events() {
  std::vector<EndpointEvent> out;
  EndpointEvent event;
  while (endpoint.PopEvent(event)) out.push_back(event);
  return out;
}

void EndpointRig::QueueLocal(int frame, const Bytes& bytes) {
  GameInput input;
  input.Assign(frame, bytes.data(), static_cast<int>(bytes.size()));
  endpoint.QueueInput(input);
}
