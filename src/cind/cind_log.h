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

// The lowest level the host keeps; lines below it are never formatted. 0 (all) unless the host
// says otherwise.
QARN_API int nCindLogLowestLevel;

// Lines that outside input (a program, a disc, a state image) can repeat for ever share one budget,
// whatever their keys: at most kCindLogWindowLines of them in a window of kCindLogWindowFrames
// frames of the driver (a second at 60 Hz). What is not written is counted, and the count goes out
// in one line when the window ends.
constexpr int kCindLogWindowFrames = 60;
constexpr uint32_t kCindLogWindowLines = 8;

// Whether `lines` repeatable lines of `level` may be formatted and written now; asked before any
// formatting, so a line not written costs a count. Dropped lines are counted for the summary.
bool CindLogKeep(int level, uint32_t lines = 1);
// Called at each frame of the driver: at a window's end, the summary of what was dropped.
void CindLogNewFrame();
// A new machine starts with a fresh window and nothing to report.
void CindLogForgetBudget();
// Repeatable lines refused by the budget since the library was loaded (for tests and benchmarks).
QARN_API uint64_t nCindLogLinesDropped;

// In front of the budget, lines whose key (the line's changing part: a position, a kind) is one of
// the last few written are dropped as repeats, so a disc that plays the same track again does not
// spend the budget. The budget, not this list, is the bound.
struct CindLogRepeats {
  uint32_t recent[4] = {};
  uint8_t used = 0, next = 0;
  // Whether to write the `lines` lines of `key` now.
  bool Write(uint32_t key, int level, uint32_t lines = 1);
  void Forget() { used = next = 0; }
};
