/*
 * Reads CLOCK_MONOTONIC for the time and sleeps with nanosleep, carrying on after signals.
 */
#include "platform/clock/clock.h"

#include <cerrno>
#include <ctime>

int64_t PlatformMonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void PlatformSleepMilliseconds(uint32_t milliseconds) {
  timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep leaves the unslept time in rest, so the retry sleeps just that.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}
