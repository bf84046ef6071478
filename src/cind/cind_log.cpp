#include "cind/cind_log.h"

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

static int DefaultNotice(int level, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  return n < 0 ? -1 : cprintf(level, "%s", line);
}

CindLogFn cnotice = DefaultNotice;

bool CindLogRepeats::Write(uint32_t key, int level) {
  for (uint8_t i = 0; i < used; i++) {
    if (recent[i] == key) {
      if (skipped < UINT32_MAX) skipped++;
      return false;
    }
  }
  recent[next] = key;
  next = uint8_t((next + 1) % 4);
  if (used < 4) used++;
  if (skipped) {
    cprintf(level, "    (%u repeated lines not written)\n", skipped);
    skipped = 0;
  }
  return true;
}
