// The other OPN chips: YM2203, YM2608 and YM2612 (the YM2610B renderer is in ym2610.h).
#pragma once

#include <cstdint>

#include "cind/snd/fm_opn.h"
#include "cind/snd/ym2610.h"
#include "qarn/export.h"

// Keeps the state of the YM2203 and YM2612 and declares the calls that create, reset, write, read,
// render and shut down these two and the YM2608. Callers name a chip by number, and Init has to
// come first because it creates the chips. The YM2608 gets no struct here and uses YM2610Chip. The
// YM2203 renders into one buffer, while the others take an array of buffers.
struct YM2203Chip {
  uint8_t REGS[256];
  OPNCore OPN;
  OPNChannel CH[3];
  void (*update_request)();
};

struct YM2612Chip {
  uint8_t REGS[512];
  OPNCore OPN;
  OPNChannel CH[6];
  uint8_t addr_A1;
  int32_t dacen;
  int32_t dacout;
  void (*update_request)();
};

// Returns 0, or -1 when chips already exist, count is not positive or the allocation fails; a
// second set needs YM2203Shutdown first.
QARN_API int YM2203Init(int count, int timerBase, int clock, int rate, FMTimerHandler timerHandler, FMIrqHandler irqHandler);
QARN_API void YM2203ResetChip(int chip);
QARN_API void YM2203UpdateOne(int chip, int16_t* buffer, int length);
// An even port latches the register address and an odd port writes data to it; returns the IRQ
// line, or 0 for an unknown chip.
QARN_API int YM2203Write(int chip, int port, uint8_t value);
QARN_API uint8_t YM2203Read(int chip, int port);
QARN_API int YM2203TimerOver(int chip, int timer);
QARN_API void YM2203Shutdown();
void YM2203RestoreAfterLoad();
YM2203Chip* YM2203GetChip(int chip);

QARN_API int YM2608Init(int count, int timerBase, int clock, int rate, void** pcmB, int* pcmBSize, void* rhythm,
                        FMTimerHandler timerHandler, FMIrqHandler irqHandler);
QARN_API void YM2608ResetChip(int chip);
QARN_API void YM2608UpdateOne(int chip, int16_t** buffers, int length);
QARN_API int YM2608Write(int chip, int port, uint8_t value);
QARN_API uint8_t YM2608Read(int chip, int port);
QARN_API int YM2608TimerOver(int chip, int timer);
QARN_API void YM2608Shutdown();
void YM2608StatusSet(uint8_t chip, uint8_t bits);
void YM2608StatusReset(uint8_t chip, uint8_t bits);
void YM2608WriteIRQMask(YM2610Chip* chip, int v);
void YM2608RestoreAfterLoad();
YM2610Chip* YM2608GetChip(int chip);

QARN_API int YM2612Init(int count, int timerBase, int clock, int rate, FMTimerHandler timerHandler, FMIrqHandler irqHandler);
QARN_API void YM2612ResetChip(int chip);
QARN_API void YM2612UpdateOne(int chip, int16_t** buffers, int length);
QARN_API int YM2612Write(int chip, int port, uint8_t value);
QARN_API uint8_t YM2612Read(int chip, int port);
QARN_API int YM2612TimerOver(int chip, int timer);
QARN_API void YM2612Shutdown();
void YM2612RestoreAfterLoad();
YM2612Chip* YM2612GetChip(int chip);

// The wrappers' catch-up renders.
QARN_API void CindYM2203UpdateRequest();
QARN_API void CindYM2608UpdateRequest();
QARN_API void CindYM2612UpdateRequest();
