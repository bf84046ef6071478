// The framework's face of the YM2610: creates the chip with its SSG and timers, renders it in
// step with the driving CPU, resamples and mixes it into the frame's sound buffer.
#pragma once

#include <cstdint>

#include "qarn/export.h"

// Six streams of 4096 slots; the first four of each hold the previous frame's last samples.
constexpr int YM_STREAM_SLOTS = 4096;
constexpr int YM_STREAM_HISTORY = 4;
constexpr int YM_STREAM_SAMPLES = YM_STREAM_SLOTS - YM_STREAM_HISTORY;

extern int nYM2610ChipRate;
extern int nYM2610Position;
extern int nAY8910Position;
extern int nYM2610ReadPosition;
extern uint32_t nYM2610SourceStep;
extern int bYM2610AddToOutput;
extern double YM2610RouteVolume[3];
extern int YM2610RouteOutput[3];
extern int bYM2610UseSeperateVolumes;
extern double YM2610LeftVolume[3];
extern double YM2610RightVolume[3];
extern int16_t* pYM2610Streams;

// The renderer chosen at init. A null buffer renders the frame and discards it, so the chip
// advances the same way whether or not the frame has sound.
QARN_API void (*CindYM2610Update)(int16_t* out, int frames);

// Return 0, or -1 when the timers or the chip could not be set up.
int CindYM2610Init(int clock, uint8_t* adpcmARom, int* adpcmASize, uint8_t* adpcmBRom, int* adpcmBSize,
                   void (*irq)(int chip, int state), int addSignal);
int CindYM2610Init(int clock, uint8_t* adpcmARom, int* adpcmASize, uint8_t* adpcmBRom, int* adpcmBSize,
                   void (*irq)(int chip, int state), int (*streamSync)(int rate), double (*getTime)(), int addSignal);
QARN_API void CindYM2610Reset();
QARN_API void CindYM2610Exit();
QARN_API void CindYM2610MapADPCMROM(uint8_t* adpcmARom, int adpcmASize, uint8_t* adpcmBRom, int adpcmBSize);
QARN_API void CindYM2610SetRoute(int route, double volume, int outputBits);
QARN_API void CindYM2610SetLeftVolume(int route, double volume);
QARN_API void CindYM2610SetRightVolume(int route, double volume);
QARN_API void CindYM2610UpdateRequest();
QARN_API void YM2610SSGUpdateRequest();
QARN_API int CindYM2610Scan(int action, int* minVersion);

// Shared by the OPN wrappers: the frame's mixing helpers.
namespace ymwrap {
inline int16_t* Stream(int16_t* block, int s, int i) { return block + s * YM_STREAM_SLOTS + YM_STREAM_HISTORY + i; }
int ChipRateInterpolated(int clock, int divider);
void Write(int16_t* out, int o, int32_t left, int32_t right, bool add);
int32_t Interpolate(const int32_t taps[4], int row);
}  // namespace ymwrap
