// F2 and F3 type a fixed command into the game for player 1, one step per emulated frame.
#pragma once

#include <cstdint>

extern int exMacroStep;      // -1 when no macro runs
extern int exMacroSequence;  // 0 (F2) or 1 (F3)
extern uint64_t exNoticeUntil;

// Starts (or restarts) a sequence at step 0.
void ExMacroStart(int sequence, uint64_t now_ms);
// After every emulated frame: the next step, or -1 past the last.
void ExMacroStep();
// Libretro joypad ids pressed at a step of a sequence (bit i = id i).
uint16_t ExMacroMask(int sequence, int step);
int ExMacroLength(int sequence);
