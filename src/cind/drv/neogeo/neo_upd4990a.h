// The MVS board's calendar clock: a serial command register and 48-bit shift register, the time
// set and read commands, a programmable timing pulse and a 1 Hz signal, counted in 68000 cycles.
#pragma once

#include <cstdint>

// The clock record, saved whole as one 64-byte state area.
struct uPD4990ARecord {
  int32_t seconds, minutes, hours, day, month, year, weekday;
  int32_t mode;        // 0 normal (data out shows 1 Hz), 1 shift, 2 after a time set
  int32_t pulseMode;   // 0 running, 1 held high for one period, 2 stopped
  uint32_t shiftLow;   // seconds, minutes, hours, day (BCD)
  uint32_t shiftHigh;  // weekday, month (binary), year (BCD) in bits 0-15
  uint32_t command;    // 4 bits
  uint32_t secondCount;
  uint32_t pulseCount;
  uint32_t pulsePeriod;
  uint8_t pulseOutput;
  uint8_t lastClock;
  uint8_t lastStrobe;
  uint8_t padding;
};
static_assert(sizeof(uPD4990ARecord) == 64);

extern uPD4990ARecord uPD4990A;
extern uint32_t nOneSecond;

int uPD4990AInit(uint32_t ticksPerSecond, int32_t (*cycles)());
void uPD499ASetTicks(uint32_t ticksPerSecond);
void uPD4990ANewFrame(int32_t startCycle);
void uPD4990AUpdate();
void uPD4990AWrite(uint8_t clock, uint8_t strobe, uint8_t data);
uint8_t uPD4990ARead();
void uPD4990AScan(int action, int* minVersion);
void uPD4990AExit();
