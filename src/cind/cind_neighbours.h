// Services of the sound modules and the high-score saver that the framework calls at driver start,
// per frame and in scans. Weak until those modules are part of every core: a missing one is skipped.
#pragma once

#include <cstdint>

#include "qarn/export.h"

#define CIND_NEIGHBOUR QARN_API __attribute__((weak))

CIND_NEIGHBOUR void CindSoundInit();
CIND_NEIGHBOUR void CindSoundDCFilterReset();
CIND_NEIGHBOUR void CindTimerPreInit();
CIND_NEIGHBOUR int (*CindTimerCPUTotalCycles)();
CIND_NEIGHBOUR int32_t CindTimerCPUClockspeed;

CIND_NEIGHBOUR void HiscoreInit();
CIND_NEIGHBOUR void HiscoreExit();
CIND_NEIGHBOUR void HiscoreApply();
CIND_NEIGHBOUR int HiscoreScan(int action, int* minVersion);

// IPS patching of the core interface, used by the ROM loader; patching is skipped when absent.
CIND_NEIGHBOUR bool bDoIpsPatch;
CIND_NEIGHBOUR int32_t nIpsMemExpLen[];
CIND_NEIGHBOUR void IpsApplyPatches(uint8_t* rom, char* romName, uint32_t crc, bool measure);

#undef CIND_NEIGHBOUR
