// Calendar clock.
#include "cind/drv/neogeo/neo_upd4990a.h"

#include <algorithm>
#include <ctime>

#include "cind/cind.h"

// Keeps a calendar clock and a timing pulse by counting elapsed cycles, and speaks a serial
// protocol of clock, strobe and data lines. Writes and reads first call the update, which turns
// the cycles since the last reading into pulse phase and seconds, so both see current state. Clock
// edges shift bits in, and a strobe edge executes the four bits last received. Time moves between
// the calendar fields and the 48-bit shift register only by command. Init must supply the cycle
// callback before time can advance.
uPD4990ARecord uPD4990A;
uint32_t nOneSecond = 12000000;

static int32_t (*pCycles)() = nullptr;
// Counter reading up to which cycles are already counted.
static int32_t nCycleBase = 0;

static int BCD(int n) { return (n / 10) * 16 + n % 10; }
static int FromBCD(uint32_t x) { return int((x >> 4) & 0xF) * 10 + int(x & 0xF); }

// A month outside 1-12, which a time set can load, counts 31 days.
static int MonthLength(int month, int year) {
  // The year has two digits, so 0 counts as a leap year.
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  if (month == 2 && year % 4 == 0) return 29;
  return kDays[month - 1];
}

// A period can be zero only at an absurdly low tick rate; one tick stands in for it.
static uint32_t Period(uint64_t ticks) { return ticks ? uint32_t(ticks) : 1; }

int uPD4990AInit(uint32_t ticksPerSecond, int32_t (*cycles)()) {
  nOneSecond = ticksPerSecond;
  pCycles = cycles;
  if (!cycles) {
    cprintf(0, "neo_uPD04990AInit() cycle callback can't be NULL.\n");
    return 1;
  }
  uPD4990ARecord& c = uPD4990A;
  c = {};
  c.pulsePeriod = Period(ticksPerSecond >> 6);
  tm now = {};
  CindGetLocalTime(&now);
  c.seconds = now.tm_sec;
  c.minutes = now.tm_min;
  c.hours = now.tm_hour;
  c.day = now.tm_mday;
  c.month = now.tm_mon + 1;
  // tm_year counts from 1900: 124 gives 24.
  c.year = now.tm_year % 100;
  c.weekday = now.tm_wday;
  nCycleBase = 0;
  return 0;
}

// Rescales the running counts so that the phase survives a rate change: 6000000 of 12000000 ticks
// becomes 12000000 of 24000000. The products need 64 bits.
void uPD499ASetTicks(uint32_t t) {
  uPD4990ARecord& c = uPD4990A;
  if (nOneSecond) {
    c.secondCount = uint32_t(uint64_t(c.secondCount) * t / nOneSecond);
    c.pulseCount = uint32_t(uint64_t(c.pulseCount) * t / nOneSecond);
    c.pulsePeriod = Period(uint64_t(c.pulsePeriod) * t / nOneSecond);
  }
  nOneSecond = t;
}

// Moves the base without counting anything, so cycles still pending must be taken by an update
// before the counter restarts.
void uPD4990ANewFrame(int32_t startCycle) { nCycleBase = startCycle; }

// Each field carries only when the one below wraps. The comparisons also catch oversized values
// from a time set: minutes of 165 become 0 at the next carry.
static void AdvanceOneSecond() {
  uPD4990ARecord& c = uPD4990A;
  if (++c.seconds < 60) return;
  c.seconds = 0;
  if (++c.minutes < 60) return;
  c.minutes = 0;
  if (++c.hours < 24) return;
  c.hours = 0;
  c.weekday = c.weekday >= 6 ? 0 : c.weekday + 1;
  if (++c.day > MonthLength(c.month, c.year)) {
    c.day = 1;
    if (++c.month >= 13) {
      c.month = 1;
      c.year = c.year >= 99 ? 0 : c.year + 1;
    }
  }
}

void uPD4990AUpdate() {
  if (!pCycles) return;
  uPD4990ARecord& c = uPD4990A;
  const int32_t now = pCycles();
  const uint32_t d = uint32_t(int64_t(now) - nCycleBase);
  nCycleBase = now;

  if (c.pulseMode != 2) {
    const uint32_t period = Period(c.pulsePeriod);
    uint32_t count = c.pulseCount + d;
    // The held pulse stays high until the count reaches the period, then falls through to normal
    // running in the same call.
    if (c.pulseMode == 1 && count < period) {
      c.pulseCount = count;
    } else {
      c.pulseMode = 0;
      if (count >= period) count %= period;
      c.pulseCount = count;
      // Low for the first half of a period, high for the second: with 187500 ticks, a count of
      // 200000 wraps to 12500 and gives 0.
      c.pulseOutput = count >= period / 2 ? 1 : 0;
    }
  }

  const uint32_t second = nOneSecond ? nOneSecond : 1;
  const uint32_t s = c.secondCount + d;
  if (s < second) {
    c.secondCount = s;
    return;
  }
  c.secondCount = s % second;
  AdvanceOneSecond();
}

static void Execute() {
  uPD4990ARecord& c = uPD4990A;
  static const uint32_t kPulseDivider[4] = {64, 256, 2048, 4096};
  static const uint32_t kPulseSeconds[4] = {1, 10, 30, 60};
  const uint32_t command = c.command & 0xF;
  switch (command) {
    case 0:
      c.mode = 0;
      c.pulseMode = 0;
      c.pulsePeriod = Period(nOneSecond / 64);
      // The remainder keeps the count below the new, possibly shorter period.
      c.pulseCount %= c.pulsePeriod;
      break;
    case 1: c.mode = 1; break;
    case 2:
      c.mode = 2;
      c.seconds = FromBCD(c.shiftLow & 0xFF);
      c.minutes = FromBCD((c.shiftLow >> 8) & 0xFF);
      c.hours = FromBCD((c.shiftLow >> 16) & 0xFF);
      c.day = FromBCD(c.shiftLow >> 24);
      c.weekday = int(c.shiftHigh & 0xF);
      c.month = int((c.shiftHigh >> 4) & 0xF);
      c.year = FromBCD((c.shiftHigh >> 8) & 0xFF);
      break;
    case 3:
      c.mode = 0;
      // BCD puts each decimal digit in its own nibble, so 59 seconds become 0x59. Mode 0 holds
      // these bits still until command 1 enables shifting.
      c.shiftLow = uint32_t(BCD(c.seconds) | BCD(c.minutes) << 8 | BCD(c.hours) << 16) | uint32_t(BCD(c.day)) << 24;
      c.shiftHigh = uint32_t(c.weekday | c.month << 4 | BCD(c.year) << 8);
      break;
    case 4:
    case 5:
    case 6:
    case 7:
      c.pulseMode = 0;
      c.pulsePeriod = Period(nOneSecond / kPulseDivider[command & 3]);
      c.pulseCount %= c.pulsePeriod;
      break;
    case 8:
    case 9:
    case 10:
    case 11:
      c.pulseMode = 0;
      c.pulsePeriod = Period(uint64_t(nOneSecond) * kPulseSeconds[command & 3]);
      c.pulseCount = 0;
      break;
    case 12:
      // The count is not restarted, so the hold lasts for what remains of the current period.
      c.pulseMode = 1;
      c.pulseOutput = 1;
      break;
    case 13: c.pulseMode = 0; break;
    case 14: c.pulseMode = 2; break;
    default: break;
  }
}

void uPD4990AWrite(uint8_t clock, uint8_t strobe, uint8_t data) {
  uPD4990AUpdate();
  uPD4990ARecord& c = uPD4990A;
  clock = clock ? 1 : 0;
  strobe = strobe ? 1 : 0;
  // Only rising edges act, and a high strobe blocks the clock.
  if (strobe && !c.lastStrobe) {
    Execute();
  } else if (clock && !strobe && !c.lastClock) {
    // Bits leave the command register into the top of the shift register.
    if (c.mode == 1) {
      // The low word takes bit 0 of the high word before that word shifts, and the command
      // register shifts last because its old bit 0 feeds bit 47. In shift mode, 48 time bits
      // followed by 4 command bits thus end up in their own registers after 52 clocks.
      c.shiftLow = (c.shiftLow >> 1) | (c.shiftHigh & 1) << 31;
      c.shiftHigh = ((c.shiftHigh >> 1) & 0x7FFF) | (c.command & 1) << 15;
    }
    c.command = ((c.command >> 1) & 7) | (data ? 8 : 0);
  }
  c.lastClock = clock;
  c.lastStrobe = strobe;
}

uint8_t uPD4990ARead() {
  uPD4990AUpdate();
  const uPD4990ARecord& c = uPD4990A;
  // Outside mode 0 the data line shows the lowest shift bit; in mode 0 it is high during the
  // second half of each second.
  const uint8_t out = c.mode != 0 ? uint8_t(c.shiftLow & 1) : uint8_t(c.secondCount >= nOneSecond / 2);
  return uint8_t(c.pulseOutput | out << 1);
}

void uPD4990AScan(int action, int* minVersion) {
  if (!(action & ACB_DRIVER_DATA)) return;
  if (minVersion && *minVersion <= 0x20901) *minVersion = 0x20902;
  ScanVar(&uPD4990A, sizeof(uPD4990A), "uPD4990A");
  ScanVar(&nOneSecond, sizeof(nOneSecond), "nOneSecond");
  if (!(action & ACB_WRITE)) return;
  // A loaded clock holds only what the chip itself can: fields as a time set loads them (BCD
  // bytes, month and weekday nibbles), registers of their width, periods of at least one tick.
  uPD4990ARecord& c = uPD4990A;
  // 165 is the largest value FromBCD can return: 0xFF gives 15 * 10 + 15.
  for (int32_t* f : {&c.seconds, &c.minutes, &c.hours, &c.day, &c.year}) *f = std::clamp(*f, 0, 165);
  c.month &= 15;
  c.weekday &= 15;
  if (uint32_t(c.mode) > 2) c.mode = 0;
  if (uint32_t(c.pulseMode) > 2) c.pulseMode = 0;
  c.shiftHigh &= 0xFFFF;
  c.command &= 15;
  c.pulsePeriod = Period(c.pulsePeriod);
  c.pulseOutput &= 1;
  c.lastClock &= 1;
  c.lastStrobe &= 1;
  nOneSecond = Period(nOneSecond);
}

void uPD4990AExit() {}
