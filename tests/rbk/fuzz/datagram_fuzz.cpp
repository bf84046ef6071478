// Mutated datagrams into a running peer-to-peer session (or one still shaking hands): whatever
// the other player sends, nothing may crash, assert or escape as an exception.
//
// Input: a mode byte (bit 0: inject during the handshake), then records of
//   flags (u8), length (u8, or u16 little-endian with flag 0x80), the datagram's bytes.
// Unless a flag says otherwise the harness stamps the peer's magic and the next sequence number on
// the datagram, so the mutations reach the handlers. Flags: 0x01 keep magic, 0x02 keep sequence,
// 0x04 pump after it, 0x08 both sides play a frame after it, 0x10 advance the clock 300 ms.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pair_rig.h"

namespace {

void PlayBoth(Pair& pair, int frame) {
  for (int i = 0; i < 2; i++) {
    pair.Pump(i);
    pair.Frame(i, static_cast<uint16_t>((frame / 4 + i) & 0x1F1));
  }
  pair.now += 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::srand(1);
  Pair pair;
  bool handshake = data[0] & 1;
  int frame = 0;
  if (!handshake) {
    if (!pair.Connect()) std::abort();
    for (; frame < 10; frame++) PlayBoth(pair, frame);
  } else {
    pair.Pump(0);
    pair.Pump(1);
  }
  size_t at = 1;
  int records = 0;
  while (at + 2 <= size && records++ < 512) {
    uint8_t flags = data[at++];
    size_t length = data[at++];
    if (flags & 0x80) {
      if (at >= size) break;
      length |= static_cast<size_t>(data[at++]) << 8;
    }
    if (length > size - at) length = size - at;
    Bytes datagram(data + at, data + at + length);
    at += length;
    const Peer2PeerBackend& receiver = pair.sides[0].backend();
    const Peer2PeerBackend& sender = pair.sides[1].backend();
    if (datagram.size() >= 2 && !(flags & 0x01)) {
      uint16_t magic = sender.Endpoint(0).Magic();
      datagram[0] = static_cast<uint8_t>(magic);
      datagram[1] = static_cast<uint8_t>(magic >> 8);
    }
    if (datagram.size() >= 4 && !(flags & 0x02)) {
      uint16_t sequence = static_cast<uint16_t>(receiver.Endpoint(1).LastReceiveSequence() + 1);
      datagram[2] = static_cast<uint8_t>(sequence);
      datagram[3] = static_cast<uint8_t>(sequence >> 8);
    }
    pair.sides[0].inbox.push_back(std::move(datagram));
    if (flags & 0x10) pair.now += 300;
    if (flags & 0x04) pair.Pump(0);
    if (flags & 0x08) PlayBoth(pair, frame++);
  }
  for (int i = 0; i < 20; i++) PlayBoth(pair, frame++);
  return 0;
}
