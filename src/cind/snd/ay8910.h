// SSG: AY-3-8910 compatible tone, noise and envelope generator, rendered at sample level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qarn/export.h"

constexpr int AY8910_MAX_CHIPS = 5;

typedef uint8_t (*AY8910PortRead)(int offset);
typedef void (*AY8910PortWrite)(int offset, uint8_t value);

// Time inside a PSG counts in 1/32768 of an output sample. The first 96 bytes are the state area.
struct AY8910Chip {
  int32_t registerLatch;
  uint8_t regs[16];
  int32_t lastEnable;
  int32_t periodA, periodB, periodC;
  int32_t periodNoise;
  int32_t periodEnv;
  int32_t countA, countB, countC;
  int32_t countNoise;
  int32_t countEnv;
  int32_t volA, volB, volC;
  int32_t volEnv;
  uint8_t envOnA, envOnB, envOnC;
  uint8_t outA, outB, outC;
  uint8_t outNoise;
  int8_t envStep;
  uint8_t envHold;
  uint8_t envAlternate;
  uint8_t envAttack;
  uint8_t envHolding;
  int32_t noiseShift;
  // Not saved: derived from the clock, the rate and the machine's wiring.
  uint32_t toneStep;
  uint32_t noiseStep;
  int32_t sampleRate;
  int32_t volTable[32];
  int32_t inReset;
  AY8910PortRead portARead, portBRead;
  AY8910PortWrite portAWrite, portBWrite;
};
constexpr size_t AY8910_STATE_SIZE = 96;
static_assert(offsetof(AY8910Chip, noiseShift) == 92, "saved part of the SSG record is 96 bytes");

extern AY8910Chip AY8910Chips[AY8910_MAX_CHIPS];
extern int nAY8910Count;
extern int nAY8910YMCount;
QARN_API int ay8910_index_ym;
extern void (*pAY8910UpdateCallback)();

QARN_API int AY8910InitCore(int chip, int clock, int sampleRate, AY8910PortRead portARead, AY8910PortRead portBRead,
                            AY8910PortWrite portAWrite, AY8910PortWrite portBWrite);
QARN_API int AY8910InitYM(int chip, int clock, int sampleRate, AY8910PortRead portARead, AY8910PortRead portBRead,
                          AY8910PortWrite portAWrite, AY8910PortWrite portBWrite, void (*updateCallback)());
QARN_API void AY8910_set_clock(int chip, int clock);
QARN_API void AY8910Reset(int chip);
QARN_API void AY8910Write(int chip, int port, int value);
QARN_API uint8_t AY8910Read(int chip);
QARN_API void AY8910WriteRegister(int chip, int r, int value);
QARN_API void AY8910Update(int chip, int16_t** buffers, int length);
QARN_API void AY8910Exit(int chip);
QARN_API int AY8910Scan(int action, int* minVersion);
QARN_API int AY8910InReset(int chip);

// Standalone path for plain PSGs with their own buffers; no machine of the system uses it.
QARN_API int AY8910Init(int chip, int clock, int addSignal);
QARN_API void AY8910SetPorts(int chip, AY8910PortRead portARead, AY8910PortRead portBRead, AY8910PortWrite portAWrite,
                             AY8910PortWrite portBWrite);
QARN_API void AY8910SetRoute(int chip, int channel, double gain, int route);
QARN_API void AY8910SetBuffered(int (*cycles)(), int cpuClock);
QARN_API void AY8910RenderInternal(int length);
QARN_API void AY8910Render(int16_t* dest, int length);
