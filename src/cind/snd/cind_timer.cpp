// Sound-chip timers. The bound CPU runs in slices that end on the cycle where the earliest
// timer expires, so a chip's timer interrupt lands between two instructions at the right time.
#include "cind/snd/cind_timer.h"

#include <algorithm>

#include "cind/cind_log.h"
#include "cind/cind_state.h"

int32_t nTimerCount[TIMER_MAX];
int32_t nTimerStart[TIMER_MAX];
int32_t nTicksDone;
int32_t nTicksTarget;
int32_t nTicksRoundUp;
double dTime;
int nNullCPUCycles;

int32_t CindTimerCPUClockspeed = 0;
int (*CindTimerCPUTotalCycles)() = nullptr;
static int (*CindTimerCPURun)(int cycles) = nullptr;
static void (*CindTimerCPURunEnd)() = nullptr;

static int (*pTimerChipOver[TIMER_MAX])(int chip, int timer);
static int nTimerChipIndex[TIMER_MAX];
static int nTimerChipSlots;
static double (*pTimerGetTime)() = nullptr;

static double CindTimerZeroTime() { return 0.0; }

// Conversions between bound-CPU cycles and ticks: 64-bit products, truncating division.
// Unbound (clock 0) there is no time to convert, so both give 0 instead of dividing by zero.
static int32_t Ticks(int64_t cycles) {
  if (CindTimerCPUClockspeed == 0) return 0;
  return (int32_t)(cycles * TIMER_TICKS_PER_SECOND / CindTimerCPUClockspeed);
}
static int32_t Cycles(int64_t ticks) { return (int32_t)(ticks * CindTimerCPUClockspeed / TIMER_TICKS_PER_SECOND); }

static bool Bound() { return CindTimerCPUClockspeed != 0 && CindTimerCPUTotalCycles && CindTimerCPURun && CindTimerCPURunEnd; }

static void RunEnd() {
  if (CindTimerCPURunEnd) CindTimerCPURunEnd();
}
static int TotalCycles() { return CindTimerCPUTotalCycles ? CindTimerCPUTotalCycles() : 0; }

// The ticks from the frame start to the bound CPU's current position.
static int32_t Now() { return Ticks(TotalCycles()); }

static void Unbind() {
  CindTimerCPUClockspeed = 0;
  CindTimerCPUTotalCycles = nullptr;
  CindTimerCPURun = nullptr;
  CindTimerCPURunEnd = nullptr;
  pTimerGetTime = nullptr;
}

void CindTimerPreInit() {
  Unbind();
  nTimerChipSlots = 0;
}

int CindTimerInit(int (*over)(int, int), double (*getTime)(), int chips) {
  cprintf(0, "CindTimerInit: base index %d, #chips %d\n", nTimerChipSlots, chips);
  // Only slots 0..3 own timers: a chip given a slot beyond them would address timers 8 and up.
  if (chips < 0 || nTimerChipSlots + 2 * chips > 7 || nTimerChipSlots + chips > TIMER_CHIP_SLOTS) {
    cprintf(3, "CindTimer: Init overflows, increase TIMER_MAX?\n");
    return -1;
  }
  const int base = nTimerChipSlots;
  for (int i = 0; i < chips; i++) {
    pTimerChipOver[nTimerChipSlots] = over;
    nTimerChipIndex[nTimerChipSlots] = i;
    nTimerChipSlots++;
  }
  if (pTimerGetTime == nullptr || pTimerGetTime == CindTimerZeroTime) pTimerGetTime = getTime ? getTime : CindTimerZeroTime;
  std::fill(nTimerCount, nTimerCount + TIMER_MAX, MAX_TIMER_VALUE);
  std::fill(nTimerStart, nTimerStart + TIMER_MAX, MAX_TIMER_VALUE);
  dTime = 0.0;
  nTicksDone = 0;
  return base;
}

int CindTimerAttach(cpu_core_config* cpu, int clock) {
  CindTimerCPUClockspeed = clock;
  CindTimerCPUTotalCycles = cpu->totalcycles;
  CindTimerCPURun = cpu->run;
  CindTimerCPURunEnd = cpu->runend;
  nTicksRoundUp = clock ? TIMER_TICKS_PER_SECOND / clock - 1 : 0;
  return 0;
}

int NullRun(int cycles) {
  nNullCPUCycles += cycles;
  return cycles;
}
int NullTotalCycles() { return nNullCPUCycles; }
void NullNewFrame() { nNullCPUCycles = 0; }
void NullRunEnd() {}

int CindTimerAttachNull(int clock) {
  CindTimerCPUClockspeed = clock;
  CindTimerCPUTotalCycles = NullTotalCycles;
  CindTimerCPURun = NullRun;
  CindTimerCPURunEnd = NullRunEnd;
  nTicksRoundUp = clock ? TIMER_TICKS_PER_SECOND / clock - 1 : 0;
  return 0;
}

void CindTimerReset() {
  std::fill(nTimerCount, nTimerCount + TIMER_MAX, MAX_TIMER_VALUE);
  std::fill(nTimerStart, nTimerStart + TIMER_MAX, MAX_TIMER_VALUE);
  dTime = 0.0;
  nTicksDone = 0;
}

void CindTimerExit() { Unbind(); }

int CindTimerScan(int action, int* minVersion) {
  if (minVersion && *minVersion <= 0x029520) *minVersion = 0x029521;
  if (action & ACB_DRIVER_DATA) {
    ScanVar(nTimerCount, sizeof(nTimerCount), "nTimerCount");
    ScanVar(nTimerStart, sizeof(nTimerStart), "nTimerStart");
    ScanVar(&dTime, sizeof(dTime), "dTime");
    ScanVar(&nTicksDone, sizeof(nTicksDone), "nTicksDone");
    if (action & ACB_WRITE) {
      // A loaded period must move its timer forward by at least a CPU cycle, or the update
      // loop would fire it pass after pass without end.
      // Counts and nTicksDone stay where their frame arithmetic cannot overflow.
      for (int32_t& count : nTimerCount) count = std::clamp(count, -(1 << 30), MAX_TIMER_VALUE);
      nTicksDone = std::clamp(nTicksDone, 0, MAX_TIMER_VALUE);
      for (int32_t& start : nTimerStart) {
        if (start <= 0) {
          start = MAX_TIMER_VALUE;
        } else if (start <= nTicksRoundUp) {
          start = nTicksRoundUp + 1;
        } else if (start > (1 << 29)) {
          start = MAX_TIMER_VALUE;
        }
      }
    }
  }
  return 0;
}

int CindTimerUpdate(int cycles) {
  if (!Bound()) return 0;
  nTicksTarget = Ticks(cycles);
  if (nTicksDone >= nTicksTarget) return 0;

  int result = 0;
  while (nTicksDone < nTicksTarget) {
    int32_t first = nTimerCount[0];
    for (int k = 1; k < TIMER_MAX; k++) first = std::min(first, nTimerCount[k]);

    const int32_t t = std::min(first, nTicksTarget) + nTicksRoundUp;
    const int32_t target = Cycles(t);
    const int done = CindTimerCPUTotalCycles();
    CindTimerCPURun(target - done);
    nTicksDone = Ticks((int64_t)CindTimerCPUTotalCycles() + 1) - 1;

    // An over-callback may re-arm any timer; later indexes are tested against their new value.
    for (int k = 0; k < TIMER_MAX; k++) {
      if (nTicksDone >= nTimerCount[k]) {
        nTimerCount[k] = nTimerStart[k] == MAX_TIMER_VALUE ? MAX_TIMER_VALUE : nTimerCount[k] + nTimerStart[k];
        if (pTimerChipOver[k / 2]) result |= pTimerChipOver[k / 2](nTimerChipIndex[k / 2], k & 1);
      }
    }
  }
  return result;
}

void CindTimerEndFrame(int cycles) {
  const int32_t frameTicks = Ticks(cycles);
  CindTimerUpdate(cycles);
  for (int k = 0; k < TIMER_MAX; k++) {
    if (nTimerCount[k] < MAX_TIMER_VALUE) nTimerCount[k] -= frameTicks;
  }
  nTicksDone = std::max(nTicksDone - frameTicks, 0);
}

void CindTimerUpdateEnd() {
  RunEnd();
  nTicksTarget = 0;
}

double CindTimerGetTime() { return dTime + (pTimerGetTime ? pTimerGetTime() : 0.0); }

// Timer requests. Each first ends the running CPU slice, so that an update in progress
// recomputes its earliest expiry with the new value.
static bool ValidTimer(int k) { return k >= 0 && k < TIMER_MAX; }

void CindOPNTimerCallback(int n, int c, int count, double period) {
  RunEnd();
  const int k = 2 * n + c;
  if (!ValidTimer(k)) return;
  if (count == 0) {
    nTimerCount[k] = MAX_TIMER_VALUE;
    return;
  }
  nTimerCount[k] = (int32_t)(period * count * 2.048e9);
  nTimerCount[k] += Now();
}

void CindOPLTimerCallback(int n, int c, double period) {
  RunEnd();
  const int k = 2 * n + c;
  if (!ValidTimer(k)) return;
  if (period == 0.0) {
    nTimerCount[k] = MAX_TIMER_VALUE;
    return;
  }
  nTimerCount[k] = (int32_t)(period * 2.048e9);
  nTimerCount[k] += Now();
}

void CindOPMTimerCallback(int n, int c, double period) { CindOPLTimerCallback(n, c, period); }

void CindYMFTimerCallback(int, int c, double period) {
  RunEnd();
  if (!ValidTimer(c)) return;
  if (period == 0.0) {
    nTimerCount[c] = MAX_TIMER_VALUE;
    nTimerStart[c] = MAX_TIMER_VALUE;
    return;
  }
  nTimerStart[c] = (int32_t)(period * 2048.0);  // period in microseconds
  nTimerCount[c] = nTimerStart[c] + Now();
}

void CindYMF262TimerCallback(int, int c, double period) {
  RunEnd();
  if (!ValidTimer(c)) return;
  if (period == 0.0) {
    nTimerCount[c] = MAX_TIMER_VALUE;
    return;
  }
  nTimerCount[c] = (int32_t)(period * 2.048e9) + Now();
}

static void SetTimer(int timer, int32_t period, bool zero, bool retrig) {
  RunEnd();
  if (!ValidTimer(timer)) return;
  if (zero) {
    nTimerCount[timer] = MAX_TIMER_VALUE;
    nTimerStart[timer] = MAX_TIMER_VALUE;
    return;
  }
  nTimerCount[timer] = period + Now();
  if (retrig) nTimerStart[timer] = period;
}

void CindTimerSetRetrig(int timer, double seconds) { SetTimer(timer, (int32_t)(seconds * 2.048e9), seconds == 0.0, true); }
void CindTimerSetRetrig(int timer, uint64_t ticks) { SetTimer(timer, (int32_t)(uint32_t)ticks, ticks == 0, true); }
void CindTimerSetOneshot(int timer, double seconds) { SetTimer(timer, (int32_t)(seconds * 2.048e9), seconds == 0.0, false); }
void CindTimerSetOneshot(int timer, uint64_t ticks) { SetTimer(timer, (int32_t)(uint32_t)ticks, ticks == 0, false); }
