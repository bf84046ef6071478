// ROM loader: fetches ROM i of the selected driver through the core interface's hook, lets IPS
// patches change it, and lays it out in the machine's memory by the load flags.
#pragma once

#include <cstdint>

#include "qarn/export.h"

// Load flags of CindLoadRomExt.
enum : int {
  LD_GROUP_MASK = 0x00FF,
  LD_REVERSE = 0x0100,
  LD_INVERT = 0x0200,
  LD_BYTESWAP = 0x0400,
  LD_NIBBLES = 0x0800,
  LD_XOR = 0x1000,
  LD_SRC_LONIB_DST_HINIB = 0x2000,
  LD_SRC_LONIB_DST_LONIB = 0x4000,
};

QARN_API int CindLoadRomExt(uint8_t* dest, int i, int gap, int flags);
QARN_API int CindLoadRom(uint8_t* dest, int i, int gap);
QARN_API int CindXorRom(uint8_t* dest, int i, int gap);
QARN_API int CindLoadBitField(uint8_t* dest, uint8_t* src, int shift, int count);
