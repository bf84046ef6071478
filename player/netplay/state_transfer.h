// The initial state as it travels: FNV-1a 64 to recognise it, compressed when that makes it
// smaller, and checked whole on arrival.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "netplay/netplay_message.h"
#include "player/fnv1a.h"

// The largest transfer a guest accepts and the largest raw state decoding rebuilds.
constexpr uint32_t kNetplayMaxStateBytes = 33554432;

inline uint64_t HashFnv1a64(const std::vector<uint8_t>& bytes) { return Fnv1a64(bytes.data(), bytes.size()); }

// The transfer buffer for a raw state and its codec: 1 when XPRESS Huffman made it smaller, else 0
// and a copy of the state.
void NetplayCompressInitialState(const std::vector<uint8_t>& raw, std::vector<uint8_t>* out, uint32_t* codec);

// Rebuilds the raw state from a transfer buffer and checks its length and hash. Throws
// std::runtime_error carrying the user text of the first check that fails.
void NetplayDecodeInitialState(std::vector<uint8_t>* out, const std::vector<uint8_t>& transfer,
                               const StateOffer& offer);
