// IPS patching of the core interface, which the ROM loader calls. Weak until the core interface is
// part of every core: without it, patching is skipped.
#pragma once

#include <cstdint>

#include "qarn/export.h"

#define CIND_NEIGHBOUR QARN_API __attribute__((weak))

CIND_NEIGHBOUR bool bDoIpsPatch;
CIND_NEIGHBOUR int32_t nIpsMemExpLen[];
// Measures (no buffer, measure set) or applies the patches of a ROM to the length bytes of rom.
CIND_NEIGHBOUR void IpsApplyPatches(uint8_t* rom, char* romName, uint32_t crc, bool measure, uint32_t length);

#undef CIND_NEIGHBOUR
