/*
 * Fills, prints and compares fixed-capacity input records, with size marking the bytes that count.
 */
#include "rbk/game_input.h"

#include <cstdio>
#include <cstring>

#include "rbk/log.h"

void GameInput::Assign(int frame_number, const void* source, int input_size) {
  int isize = input_size;
  RBK_ASSERT(isize);
  RBK_ASSERT(isize <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS);
  frame = frame_number;
  size = isize;
  // Clearing the whole array keeps the bytes beyond size zero; a null source therefore means no
  // buttons set.
  std::memset(bits, 0, sizeof(bits));
  if (source) std::memcpy(bits, source, static_cast<size_t>(isize));
}

void GameInput::Describe(char* buffer, int buffer_size, bool show_frame) const {
  RBK_ASSERT(size);
  if (buffer_size <= 0) return;
  int used = 0;
  auto append = [&](const char* piece) {
    int length = static_cast<int>(std::strlen(piece));
    // One byte is held back for the terminator. Once room reaches 0, later pieces are cut to
    // nothing, the closing bracket included.
    int room = buffer_size - 1 - used;
    if (length > room) length = room;
    std::memcpy(buffer + used, piece, static_cast<size_t>(length));
    used += length;
  };
  char scratch[32];
  if (show_frame) std::snprintf(scratch, sizeof(scratch), "(frame:%d size:%d ", frame, size);
  else std::snprintf(scratch, sizeof(scratch), "(size:%d ", size);
  append(scratch);
  for (int i = 0; i < size * 8; i++) {
    if (!Value(i)) continue;
    char piece[16];
    std::snprintf(piece, sizeof(piece), "%2d ", i);
    append(piece);
  }
  append(")");
  buffer[used] = '\0';
}

bool GameInput::SameAs(const GameInput& other, bool bits_only) const {
  if (!bits_only && frame != other.frame) RbkLog("frames don't match: %d, %d\n", frame, other.frame);
  if (size != other.size) RbkLog("sizes don't match: %d, %d\n", size, other.size);
  // Compares this object's size in bytes; a differing size still makes the result false below.
  bool same_bits = std::memcmp(bits, other.bits, static_cast<size_t>(size)) == 0;
  if (!same_bits) RbkLog("bits don't match\n");
  RBK_ASSERT(size && other.size);
  // With bits_only set, the same input at two different frames counts as equal.
  return size == other.size && same_bits && (bits_only || frame == other.frame);
}
