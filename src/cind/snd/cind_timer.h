// Sound-chip timers: run the bound CPU in slices that end where the next chip timer expires.
#pragma once

#include <cstdint>

#include "cind/cheat.h"
#include "qarn/export.h"

// One tick is 1/2,048,000,000 s; tick values count from the start of the current frame.
constexpr int32_t TIMER_TICKS_PER_SECOND = 2048000000;
constexpr int32_t MAX_TIMER_VALUE = 0x3FFF0000;  // "off": never reached, never shifted
constexpr int TIMER_MAX = 8;                       // two timers per chip slot
constexpr int TIMER_CHIP_SLOTS = TIMER_MAX / 2;

extern int32_t nTimerCount[TIMER_MAX];
extern int32_t nTimerStart[TIMER_MAX];
extern int32_t nTicksDone;
extern int32_t nTicksTarget;
extern int32_t nTicksRoundUp;
extern double dTime;
extern int nNullCPUCycles;

// The CPU the timers are bound to: its clock in Hz and its cycles done in the current frame.
QARN_API int32_t CindTimerCPUClockspeed;
QARN_API int (*CindTimerCPUTotalCycles)();

QARN_API void CindTimerPreInit();
// Returns the first slot's index, or -1 when the slots are all taken (slot 0 is a valid answer).
QARN_API int CindTimerInit(int (*over)(int chip, int timer), double (*getTime)(), int chips);
QARN_API int CindTimerAttach(cpu_core_config* cpu, int clock);
QARN_API int CindTimerAttachNull(int clock);
QARN_API void CindTimerReset();
QARN_API void CindTimerExit();
QARN_API int CindTimerScan(int action, int* minVersion);

QARN_API int CindTimerUpdate(int cycles);
QARN_API void CindTimerEndFrame(int cycles);
QARN_API void CindTimerUpdateEnd();
QARN_API double CindTimerGetTime();

QARN_API void CindOPNTimerCallback(int n, int c, int count, double period);
QARN_API void CindOPLTimerCallback(int n, int c, double period);
QARN_API void CindOPMTimerCallback(int n, int c, double period);
QARN_API void CindYMFTimerCallback(int n, int c, double period);
QARN_API void CindYMF262TimerCallback(int n, int c, double period);
void CindTimerSetRetrig(int timer, double seconds);
void CindTimerSetRetrig(int timer, uint64_t ticks);
void CindTimerSetOneshot(int timer, double seconds);
void CindTimerSetOneshot(int timer, uint64_t ticks);

// The null CPU, for chips that have no CPU to drive.
int NullRun(int cycles);
int NullTotalCycles();
void NullNewFrame();
void NullRunEnd();
