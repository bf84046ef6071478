// The game program's messages to the other player: a 32-byte little-endian header and a payload,
// one Steam peer-to-peer packet each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class NetplayMessageType : uint16_t {
  Offer = 1,
  Chunk = 2,
  Done = 3,
  Loaded = 4,
  Datagram = 5,
  Checksum = 6,
  Leave = 7,
  Accept = 8,
  Ack = 9,
  Identical = 10,
};

struct NetplayHeader {
  uint16_t type = 0;
  uint16_t version = 0;
  uint64_t session_id = 0;
  uint32_t value_a = 0;
  uint32_t value_b = 0;
  uint64_t digest = 0;
};

// The offer's payload: what the host's initial state is and how the transfer carries it.
struct StateOffer {
  uint64_t hash = 0;      // FNV-1a 64 of the raw state
  uint32_t raw_size = 0;  // its length
  uint32_t codec = 0;     // 0 raw, 1 XPRESS Huffman
};

constexpr size_t kNetplayHeaderSize = 32;
constexpr size_t kStateOfferSize = 16;
constexpr uint16_t kNetplayVersion = 2;

// The whole message: header (magic and version filled in) then the payload.
std::vector<uint8_t> NetplayEncodeMessage(const NetplayHeader& header, const uint8_t* payload, size_t payload_length);
// A packet is a message when it holds a header with the magic and version 2; the payload is the rest.
bool NetplayDecodeMessage(const uint8_t* packet, size_t length, NetplayHeader* header, const uint8_t** payload,
                          size_t* payload_length);

void StateOfferEncode(const StateOffer& offer, uint8_t out[kStateOfferSize]);
StateOffer StateOfferDecode(const uint8_t in[kStateOfferSize]);
