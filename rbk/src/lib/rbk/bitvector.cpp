/*
 * Moves an index through a bit buffer one bit at a time, so it may start at any offset and
 * straddle bytes.
 */
#include "rbk/bitvector.h"

#include "rbk/log.h"

void BitWriteIndex(uint8_t* vector, int nibble, int& offset) {
  // Higher bits would be lost without notice.
  RBK_ASSERT(nibble < (1 << BITVECTOR_NIBBLE_SIZE));
  for (int i = 0; i < BITVECTOR_NIBBLE_SIZE; i++) {
    if (nibble & (1 << i)) BitWriteOne(vector, offset);
    else BitWriteZero(vector, offset);
  }
}

int BitReadIndex(const uint8_t* vector, int& offset) {
  int value = 0;
  for (int i = 0; i < BITVECTOR_NIBBLE_SIZE; i++) value |= BitRead(vector, offset) << i;
  return value;
}
