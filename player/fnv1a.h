// FNV-1a 64: the game program's one hash for state files, the compatibility fingerprint, the RAM
// checksum and the initial state that travels to the other player.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// Continues an FNV-1a 64 over bytes.
inline uint64_t Fnv1a64(uint64_t hash, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * kFnvPrime;
  return hash;
}
inline uint64_t Fnv1a64(const void* data, size_t size) { return Fnv1a64(kFnvOffsetBasis, data, size); }
