// The framework's log entry point. Levels: 0 debug, 1 info, 2 warning, 3 error.
#pragma once

#include <cstdint>

#include "qarn/export.h"

typedef int (*CindLogFn)(int level, const char* format, ...);

// Formats into at most 512 bytes and hands the line to the host's message handler.
QARN_API CindLogFn cprintf;
// A line the user must see whatever its level: in the log and on screen. Until the core interface
// installs its handler, it goes where cprintf's lines go.
QARN_API CindLogFn cnotice;

// Lines that outside input (a program, a disc, a state image) can repeat for ever: a line whose key
// is one of the last few written is counted instead, and the count goes out, at the level given,
// before the next line that is written. Keys are the line's changing part (a position, a kind).
struct CindLogRepeats {
  uint32_t recent[4] = {};
  uint8_t used = 0, next = 0;
  uint32_t skipped = 0;
  // Whether to write the line of `key` now.
  bool Write(uint32_t key, int level);
  void Forget() { used = next = 0; skipped = 0; }
};
