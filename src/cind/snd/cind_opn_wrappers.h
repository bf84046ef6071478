// Wrappers of the YM2203, YM2608 and YM2612, built like the YM2610's: catch-up rendering on
// register writes, a frame-end renderer chosen by nFMInterpolation, routes and a small scan.
#pragma once

#include <cstdint>

#include "qarn/export.h"

QARN_API void (*CindYM2203Update)(int16_t* out, int frames);
QARN_API void (*CindYM2608Update)(int16_t* out, int frames);
QARN_API void (*CindYM2612Update)(int16_t* out, int frames);
extern int bYM2203UseSeperateVolumes;

// Each returns 0, or -1 when the timers or the chip could not be set up.
int CindYM2203Init(int chips, int clock, void (*irq)(int, int), int addSignal);
int CindYM2203Init(int chips, int clock, void (*irq)(int, int), int (*streamSync)(int), double (*getTime)(), int addSignal);
QARN_API void CindYM2203Reset();
QARN_API void CindYM2203Exit();
QARN_API void CindYM2203SetRoute(int chip, int route, double volume, int outputBits);
QARN_API void CindYM2203SetLeftVolume(int chip, int route, double volume);
QARN_API void CindYM2203SetRightVolume(int chip, int route, double volume);
QARN_API int CindYM2203Scan(int action, int* minVersion);
QARN_API void YM2203SSGUpdateRequest();

int CindYM2608Init(int clock, uint8_t* adpcmRom, int* adpcmSize, uint8_t* rhythmRom, void (*irq)(int, int), int addSignal);
int CindYM2608Init(int clock, uint8_t* adpcmRom, int* adpcmSize, uint8_t* rhythmRom, void (*irq)(int, int),
                   int (*streamSync)(int), double (*getTime)(), int addSignal);
QARN_API void CindYM2608Reset();
QARN_API void CindYM2608Exit();
QARN_API void CindYM2608SetRoute(int route, double volume, int outputBits);
QARN_API int CindYM2608Scan(int action, int* minVersion);
QARN_API void YM2608SSGUpdateRequest();

int CindYM2612Init(int chips, int clock, void (*irq)(int, int), int addSignal);
int CindYM2612Init(int chips, int clock, void (*irq)(int, int), int (*streamSync)(int), double (*getTime)(), int addSignal);
QARN_API void CindYM2612Reset();
QARN_API void CindYM2612Exit();
QARN_API void CindYM2612SetRoute(int chip, int route, double volume, int outputBits);
QARN_API int CindYM2612Scan(int action, int* minVersion);
