#include "cind/cind_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Until the core interface installs the host's handler, warnings and errors go to stderr.
static int DefaultLog(int level, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (level >= 2) std::fputs(line, stderr);
  return n < 0 ? -1 : n;
}

CindLogFn cprintf = DefaultLog;
int nCindLogLowestLevel = 0;
uint64_t nCindLogLinesDropped = 0;

static int DefaultNotice(int level, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  return n < 0 ? -1 : cprintf(level, "%s", line);
}

CindLogFn cnotice = DefaultNotice;

namespace {

// The window of the shared budget. Host time, not machine state: never saved or loaded.
int sWindowFrames = 0;
uint32_t sWindowLines = 0;
uint32_t sDropped = 0;
int sDroppedLevel = 0;

void Drop(int level, uint32_t lines) {
  nCindLogLinesDropped += lines;
  sDropped = lines > UINT32_MAX - sDropped ? UINT32_MAX : sDropped + lines;
  sDroppedLevel = std::max(sDroppedLevel, level);
}

}  // namespace

bool CindLogKeep(int level, uint32_t lines) {
  if (level < nCindLogLowestLevel) return false;
  if (sWindowLines + lines > kCindLogWindowLines) {
    Drop(level, lines);
    return false;
  }
  sWindowLines += lines;
  return true;
}

void CindLogNewFrame() {
  if (++sWindowFrames < kCindLogWindowFrames) return;
  sWindowFrames = 0;
  sWindowLines = 0;
  if (!sDropped) return;
  // Dropped errors are no new failure: the summary is at most a warning.
  const int level = std::min(sDroppedLevel, 2);
  if (level >= nCindLogLowestLevel) cprintf(level, "    (%u repeated lines not written)\n", sDropped);
  sDropped = 0;
  sDroppedLevel = 0;
}

void CindLogForgetBudget() {
  sWindowFrames = 0;
  sWindowLines = 0;
  sDropped = 0;
  sDroppedLevel = 0;
}

bool CindLogRepeats::Write(uint32_t key, int level, uint32_t lines) {
  if (level < nCindLogLowestLevel) return false;
  for (uint8_t i = 0; i < used; i++) {
    if (recent[i] == key) {
      Drop(level, lines);
      return false;
    }
  }
  if (!CindLogKeep(level, lines)) return false;
  recent[next] = key;
  next = uint8_t((next + 1) % 4);
  if (used < 4) used++;
  return true;
}
