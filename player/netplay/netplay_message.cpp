/*
 * Writes messages and the offer's payload to bytes and reads them back, lowest byte first whatever
 * the machine's own order. Encoder and decoder use the same fixed offsets, so a field moved in one
 * must move in the other. Packets of a different version are refused, which keeps two layouts from
 * being mixed.
 */
#include "netplay/netplay_message.h"

#include <cstring>

namespace {

constexpr uint8_t kMagic[4] = {'5', 'G', 'A', 'Q'};

void Put(uint8_t* p, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>(value >> (8 * i));
}
// Starts at the highest byte and shifts the rest in below it: the bytes 0x34, 0x12 give 0x1234.
uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; i--) value = value << 8 | p[i];
  return value;
}

}  // namespace

std::vector<uint8_t> NetplayEncodeMessage(const NetplayHeader& header, const uint8_t* payload, size_t payload_length) {
  std::vector<uint8_t> message(kNetplayHeaderSize + payload_length, 0);
  uint8_t* p = message.data();
  std::memcpy(p, kMagic, 4);
  Put(p + 4, header.type, 2);
  Put(p + 6, kNetplayVersion, 2);
  Put(p + 8, header.session_id, 8);
  Put(p + 16, header.value_a, 4);
  Put(p + 20, header.value_b, 4);
  Put(p + 24, header.digest, 8);
  // A message without payload may pass null here, so nothing is copied then.
  if (payload_length) std::memcpy(p + kNetplayHeaderSize, payload, payload_length);
  return message;
}

// The payload is not copied: it points into the packet and lasts as long as that buffer. On false
// the outputs are untouched.
bool NetplayDecodeMessage(const uint8_t* packet, size_t length, NetplayHeader* header, const uint8_t** payload,
                          size_t* payload_length) {
  if (!packet || length < kNetplayHeaderSize || std::memcmp(packet, kMagic, 4) != 0) return false;
  if (Get(packet + 6, 2) != kNetplayVersion) return false;
  header->type = static_cast<uint16_t>(Get(packet + 4, 2));
  header->version = kNetplayVersion;
  header->session_id = Get(packet + 8, 8);
  header->value_a = static_cast<uint32_t>(Get(packet + 16, 4));
  header->value_b = static_cast<uint32_t>(Get(packet + 20, 4));
  header->digest = Get(packet + 24, 8);
  *payload = packet + kNetplayHeaderSize;
  *payload_length = length - kNetplayHeaderSize;
  return true;
}

void StateOfferEncode(const StateOffer& offer, uint8_t out[kStateOfferSize]) {
  Put(out, offer.hash, 8);
  Put(out + 8, offer.raw_size, 4);
  Put(out + 12, offer.codec, 4);
}

StateOffer StateOfferDecode(const uint8_t in[kStateOfferSize]) {
  StateOffer offer;
  offer.hash = Get(in, 8);
  offer.raw_size = static_cast<uint32_t>(Get(in + 8, 4));
  offer.codec = static_cast<uint32_t>(Get(in + 12, 4));
  return offer;
}
