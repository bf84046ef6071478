// YM2610 (and YM2610B): OPN FM, SSG, six ADPCM-A channels and the ADPCM-B unit.
#pragma once

#include <cstdint>

#include "cind/snd/fm_opn.h"
#include "cind/snd/ymdeltat.h"
#include "qarn/export.h"

struct ADPCMAChannel {
  uint8_t flag;
  uint8_t flagMask;
  uint8_t data;
  uint32_t addr;  // nibble address
  uint32_t step;  // 16.16
  uint32_t increment;
  uint32_t start;
  uint32_t end;
  uint8_t IL;
  int32_t a_acc;
  int32_t a_step;  // step index x 16
  int32_t a_out;
  int8_t vol_mul;
  uint8_t vol_shift;
  uint8_t pan_raw;
  int32_t* pan;  // output slot
};

// The YM2608 uses the same record with its two flag registers.
struct YM2610Chip {
  uint8_t REGS[512];
  OPNCore OPN;
  OPNChannel CH[6];
  uint8_t addr_A1;
  uint8_t* pcmbuf;  // ADPCM-A memory
  uint32_t pcm_size;
  uint8_t adpcmTL;
  ADPCMAChannel adpcm[6];
  int32_t adpcmreg[0x30];
  uint8_t adpcm_arrivedEndAddress;
  DeltaTUnit deltaT;
  uint8_t flagmask;  // YM2608 flag-enable register
  uint8_t irqmask;   // YM2608 IRQ-enable register
  void (*update_request)();
  // As its last reset left it: nothing written, read, rendered, timed or loaded since. No state.
  uint8_t atReset;
};

// Shared with the other OPN chips: the buses (0 not mixed, 1 right, 2 left, 3 centre).
extern int32_t ADPCMABus[4];
extern int32_t DeltaTBus[4];
extern int32_t ADPCMADiffTable[49 * 16];
void ADPCMABuildTable();
void ADPCMAWriteReg(YM2610Chip* chip, int r, int v);
void ADPCMACalcChannel(YM2610Chip* chip, ADPCMAChannel* ch);
void ADPCMARegisterState(const char* module, int instance, ADPCMAChannel* ch);
void ADPCMAResetChannel(YM2610Chip* chip, int c);
void ADPCMASanitize(ADPCMAChannel* ch);

// The renderer cache: one chip renders at a time; whatever replaces a chip's memory or rewrites
// its state clears or refreshes it.
struct OPNRenderCache {
  const void* chip;
  uint8_t* pcmbuf;
  uint32_t pcm_size;
};
extern OPNRenderCache OPNCache;
void OPNCacheClear();

typedef void (*FMTimerHandler)(int n, int c, int count, double period);
typedef void (*FMIrqHandler)(int chip, int state);

QARN_API int YM2610Init(int count, int timerBase, int clock, int rate, void** pcmA, int* pcmASize, void** pcmB, int* pcmBSize,
                        FMTimerHandler timerHandler, FMIrqHandler irqHandler);
// A chip still as its last reset left it is not reset again: that would change nothing.
QARN_API void YM2610ResetChip(int chip);
// Chip resets done (not those skipped), for the tests that bound them.
QARN_API uint64_t nYM2610ChipResets;
// The chip's state moves on (a render or a mix outside this module): its next reset is done.
void YM2610Touched(int chip);
QARN_API void YM2610SetRom(int chip, void* pcmA, int pcmASize, void* pcmB, int pcmBSize);
QARN_API void YM2610Shutdown();
QARN_API int YM2610Write(int chip, int port, uint8_t value);
QARN_API uint8_t YM2610Read(int chip, int port);
QARN_API int YM2610TimerOver(int chip, int timer);
QARN_API void YM2610UpdateOne(int chip, int16_t** buffers, int length);
QARN_API void YM2610BUpdateOne(int chip, int16_t** buffers, int length);
void YM2610StatusSet(uint8_t chip, uint8_t bits);
void YM2610StatusReset(uint8_t chip, uint8_t bits);
void YM2610RestoreAfterLoad();
YM2610Chip* YM2610GetChip(int chip);
// Shared with the YM2608, which uses the same record.
void YM2610RegisterChipState(const char* module, int instance, YM2610Chip* chip);
void YM2610RegisterChipCounters(const char* module, int instance, YM2610Chip* chip);
void YM2610CacheChip(YM2610Chip* chip);
void YM2610RenderChannels(YM2610Chip* chip, int16_t** buffers, int length, const int* chans, int n);
// Post-load helpers shared with the other OPN chips.
void YM2610RestoreSSG(int psg, const uint8_t* regs);
void YM2610RestoreFM(OPNCore* opn, OPNChannel* ch, int channels, const uint8_t* regs, bool bank1);

// The wrapper's catch-up render, asked for before every write that changes the sound.
QARN_API void CindYM2610UpdateRequest();
