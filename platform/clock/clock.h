// Time for frame pacing.
//
// Contract each OS port supplies: a monotonic clock (never set back) with nanosecond units and the
// best resolution the system offers, and a sleep of at least the given milliseconds.
#pragma once

#include <cstdint>

int64_t PlatformMonotonicNanoseconds();
void PlatformSleepMilliseconds(uint32_t milliseconds);
