// Game memory as the widescreen code reads it: the CD system's 2 MB program RAM at 68000 addresses
// 0x000000-0x1FFFFF, host-order 16-bit words, read directly without bus cycles. Callers keep their
// addresses inside the RAM; words and longs are read at even addresses.
#pragma once

#include <cstdint>
#include <cstring>

#include "cind/drv/neogeo/neogeo.h"
#include "cind/drv/neogeo/neo_wide.h"

constexpr uint32_t kWideRamEnd = 0x200000;

inline uint16_t WideWord(uint32_t a) {
  uint16_t v;
  std::memcpy(&v, Neo68KROMActive + a, 2);
  return v;
}

inline uint32_t WideLong(uint32_t a) { return uint32_t(WideWord(a)) << 16 | WideWord(a + 2); }

inline uint8_t WideByte(uint32_t a) { return Neo68KROMActive[a ^ 1]; }

// The widescreen game is running: only the CD system has the 2 MB of program RAM that the capture
// and the object table reads assume (a cartridge's program ROM may be smaller).
inline bool QarnWideGameRunning() {
  return (nNeoSystemKind & NEO_SYS_CD) && Neo68KROMActive && WideWord(0x108) == QARN_WIDE_GAME;
}
