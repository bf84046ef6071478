// One frame of input: of one player, or of all players side by side.
#pragma once

#include <cstdint>

// Only the product (the 18-byte capacity) is fixed; every size check is against it.
constexpr int GAMEINPUT_MAX_BYTES = 9;
constexpr int GAMEINPUT_MAX_PLAYERS = 2;
constexpr int GAMEINPUT_CAPACITY = GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS;

struct GameInput {
  static constexpr int NullFrame = -1;

  int32_t frame;
  int32_t size;  // bytes of bits in use, 1 to 18; bytes beyond it are zero
  uint8_t bits[GAMEINPUT_CAPACITY];

  // Bit i is bit i mod 8 of byte i / 8.
  bool Value(int i) const { return (bits[i / 8] & (1u << (i % 8))) != 0; }
  void Set(int i) { bits[i / 8] = static_cast<uint8_t>(bits[i / 8] | (1u << (i % 8))); }
  void Clear(int i) { bits[i / 8] = static_cast<uint8_t>(bits[i / 8] & ~(1u << (i % 8))); }

  void Assign(int frame, const void* source, int size);
  // One line such as "(frame:7 size:2  0  2 15 )", never longer than buffer_size - 1.
  void Describe(char* buffer, int buffer_size, bool show_frame) const;
  // Equality, logging each difference it sees.
  bool SameAs(const GameInput& other, bool bits_only) const;
};
