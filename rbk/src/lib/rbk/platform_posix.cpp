// POSIX port of the library's platform table.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rbk/platform.h"

namespace {

// CLOCK_MONOTONIC does not jump when the wall clock is set. Seconds are widened to 64 bits before
// the multiplication, and the final cast keeps the low 32 bits, which gives the promised wrap.
uint32_t PosixMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void PosixSleep(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A signal can end nanosleep early. It then writes the unslept rest back into ts, so the loop
  // sleeps only for what is left.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

bool PosixGetEnv(const char* name, char* buffer, int capacity) {
  const char* value = std::getenv(name);
  if (!value || capacity <= 0) return false;
  size_t length = std::strlen(value);
  // The NUL needs room too: an 8-character value is refused at capacity 8 and fits at 9.
  if (length >= static_cast<size_t>(capacity)) return false;
  std::memcpy(buffer, value, length + 1);
  return true;
}

int PosixProcessId() { return static_cast<int>(getpid()); }

// No debugger channel here: standard error is where a developer looks.
void PosixDebugOutput(const char* text) { std::fputs(text, stderr); }

const RbkPlatform kNative = {PosixMilliseconds, PosixSleep, PosixGetEnv, PosixProcessId, PosixDebugOutput};
RbkPlatform g_platform = kNative;

}  // namespace

const RbkPlatform& RbkNativePlatform() { return kNative; }
const RbkPlatform& RbkGetPlatform() { return g_platform; }
void RbkSetPlatform(const RbkPlatform* platform) { g_platform = platform ? *platform : kNative; }
