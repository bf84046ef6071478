// Framework clock, random numbers, speed scaling, buffer utilities and the shared trivial bodies.
#pragma once

#include <cstdint>
#include <ctime>

#include "qarn/export.h"

struct MovieExtInfo {
  int32_t year;  // years since 1900
  int32_t month;  // 0-11
  uint16_t day;
  uint16_t dayofweek;
  int32_t hour;
  int32_t minute;
  int32_t second;
};
QARN_API MovieExtInfo MovieInfo;

QARN_API void CindGetLocalTime(tm* t);
QARN_API void CindRandomInit();
QARN_API void CindRandomSetSeed(uint64_t seed);
QARN_API uint16_t CindRandom();
QARN_API void CindRandomScan(int action, int* minVersion);
QARN_API int CindSynchroniseStream(int rate);
QARN_API double CindGetTime();
QARN_API int CindSpeedAdjust(int cycles);

QARN_API int CindClearScreen();
QARN_API int CindByteswap(uint8_t* p, int len);
QARN_API void CindNibbleExpand(uint8_t* src, uint8_t* dst, int len, int swap, uint8_t xorValue);

// The shared bodies behind default function pointers and do-nothing operations: a constant result
// for any signature.
template <typename R, R Value, typename... Args>
R CindConstant(Args...) {
  return Value;
}
template <typename... Args>
void CindDoNothing(Args...) {}

QARN_API void DebugTrackerExit();
