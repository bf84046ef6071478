// A player's connection word as the peer-to-peer session keeps it and the Input message carries it:
// bit 0 disconnected, bits 1 to 31 the signed last frame (-1 when none).
#pragma once

#include <cstdint>

struct ConnectStatus {
  uint32_t word;

  bool disconnected() const { return (word & 1u) != 0; }
  int32_t last_frame() const { return static_cast<int32_t>(word) >> 1; }
  void Set(bool is_disconnected, int32_t frame) {
    word = (static_cast<uint32_t>(frame) << 1) | (is_disconnected ? 1u : 0u);
  }
};
static_assert(sizeof(ConnectStatus) == 4);
