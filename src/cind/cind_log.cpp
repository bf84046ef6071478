#include "cind/cind_log.h"

#include <cstdarg>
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
