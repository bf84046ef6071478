// Single bits and 8-bit indexes in a byte buffer, least significant bit first within each byte.
// The offset counts bits and advances by what each call reads or writes.
#pragma once

#include <cstdint>

constexpr int BITVECTOR_NIBBLE_SIZE = 8;

inline void BitWriteOne(uint8_t* vector, int& offset) {
  vector[offset / 8] = static_cast<uint8_t>(vector[offset / 8] | (1u << (offset % 8)));
  offset++;
}

inline void BitWriteZero(uint8_t* vector, int& offset) {
  vector[offset / 8] = static_cast<uint8_t>(vector[offset / 8] & ~(1u << (offset % 8)));
  offset++;
}

inline int BitRead(const uint8_t* vector, int& offset) {
  int value = (vector[offset / 8] >> (offset % 8)) & 1;
  offset++;
  return value;
}

void BitWriteIndex(uint8_t* vector, int nibble, int& offset);
int BitReadIndex(const uint8_t* vector, int& offset);
