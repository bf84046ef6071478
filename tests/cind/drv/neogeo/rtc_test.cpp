// The calendar clock, driven by a cycle counter of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/drv/neogeo/neo_upd4990a.h"

namespace {

int32_t g_cycles = 0;
int32_t Cycles() { return g_cycles; }

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_cycles = 0;
    ASSERT_EQ(uPD4990AInit(12000000, Cycles), 0);
    uPD4990ANewFrame(0);
  }
  static void Run(int64_t cycles) {
    // In frame-sized steps, as the machine calls it.
    while (cycles > 0) {
      const int32_t step = int32_t(std::min<int64_t>(cycles, 202752));
      g_cycles = step;
      uPD4990AUpdate();
      uPD4990ANewFrame(0);
      g_cycles = 0;
      cycles -= step;
    }
  }
  static void Write(bool clock, bool strobe, bool data) { uPD4990AWrite(clock, strobe, data); }
  // Clocks a 4-bit command in (least significant bit first), then strobes it.
  static void Command(int c) {
    for (int i = 0; i < 4; i++) {
      Write(false, false, (c >> i) & 1);
      Write(true, false, (c >> i) & 1);
    }
    Write(false, false, false);
    Write(false, true, false);
    Write(false, false, false);
  }
  static void SetTime(int h, int m, int s, int day, int month, int year, int weekday) {
    uPD4990ARecord& c = uPD4990A;
    c.hours = h;
    c.minutes = m;
    c.seconds = s;
    c.day = day;
    c.month = month;
    c.year = year;
    c.weekday = weekday;
  }
};

TEST_F(ClockTest, SecondsFollowEmulatedTime) {
  SetTime(0, 0, 0, 1, 1, 0, 0);
  uPD4990A.secondCount = 0;
  int advanced = 0, frames = 0;
  std::vector<int> gaps;
  for (int f = 1; f <= 600; f++) {
    const int before = uPD4990A.seconds;
    Run(202752);
    if (uPD4990A.seconds != before) {
      gaps.push_back(f - frames);
      frames = f;
      advanced++;
    }
  }
  EXPECT_EQ(advanced, 10);
  for (int g : gaps) EXPECT_TRUE(g == 59 || g == 60) << g;
}

TEST_F(ClockTest, CalendarRollsOver) {
  struct Case {
    int day, month, year, weekday;
    int nextDay, nextMonth, nextYear, nextWeekday;
  };
  const Case cases[] = {
      {28, 2, 23, 2, 1, 3, 23, 3},
      {28, 2, 24, 6, 29, 2, 24, 0},
      {31, 12, 99, 5, 1, 1, 0, 6},
      {30, 4, 10, 1, 1, 5, 10, 2},
      // A time set can load a month outside 1-12: it counts 31 days.
      {30, 0, 10, 1, 31, 0, 10, 2},
      {31, 15, 10, 1, 1, 1, 11, 2},
  };
  for (const Case& c : cases) {
    SetTime(23, 59, 59, c.day, c.month, c.year, c.weekday);
    uPD4990A.secondCount = 0;
    Run(12000000);
    EXPECT_EQ(uPD4990A.hours, 0);
    EXPECT_EQ(uPD4990A.day, c.nextDay) << c.day << "/" << c.month << "/" << c.year;
    EXPECT_EQ(uPD4990A.month, c.nextMonth) << c.day << "/" << c.month;
    EXPECT_EQ(uPD4990A.year, c.nextYear);
    EXPECT_EQ(uPD4990A.weekday, c.nextWeekday);
  }
}

TEST_F(ClockTest, TimeSetAndTimeRead) {
  uPD4990A.shiftLow = 0x01000000;
  uPD4990A.shiftHigh = 0x01C2;
  Command(2);
  EXPECT_EQ(uPD4990A.seconds, 0);
  EXPECT_EQ(uPD4990A.minutes, 0);
  EXPECT_EQ(uPD4990A.hours, 0);
  EXPECT_EQ(uPD4990A.day, 1);
  EXPECT_EQ(uPD4990A.month, 12);
  EXPECT_EQ(uPD4990A.year, 1);
  EXPECT_EQ(uPD4990A.weekday, 2);

  // Time read, then shift: the 48 bits come out least significant first, seconds units first.
  SetTime(13, 45, 27, 9, 7, 96, 3);
  Command(3);
  Command(1);
  uint64_t bits = 0;
  for (int i = 0; i < 48; i++) {
    bits |= uint64_t((uPD4990ARead() >> 1) & 1) << i;
    Write(false, false, false);
    Write(true, false, false);
  }
  EXPECT_EQ(bits, 0x9673'09134527ull);
}

TEST_F(ClockTest, OneHertzAndTimingPulse) {
  // Mode 0: data out is the 1 Hz signal, low for the first half of each second.
  uPD4990A.secondCount = 0;
  Run(1000);
  EXPECT_EQ(uPD4990ARead() & 2, 0);
  Run(6000000);
  EXPECT_EQ(uPD4990ARead() & 2, 2);

  // Command 4: a 64 Hz square wave, 187,500 ticks a period.
  Command(4);
  EXPECT_EQ(uPD4990A.pulsePeriod, 187500u);
  uPD4990A.pulseCount = 0;
  Run(187500 / 2 - 10);
  EXPECT_EQ(uPD4990ARead() & 1, 0);
  Run(20);
  EXPECT_EQ(uPD4990ARead() & 1, 1);

  // Command 8: a one-second period from a zero count.
  Command(8);
  EXPECT_EQ(uPD4990A.pulsePeriod, 12000000u);
  EXPECT_EQ(uPD4990A.pulseCount, 0u);

  // Command 12 holds the output high for one period; command 14 freezes the pulse.
  Command(12);
  EXPECT_EQ(uPD4990ARead() & 1, 1);
  Run(6000000);
  EXPECT_EQ(uPD4990ARead() & 1, 1);
  Command(14);
  const uint32_t frozen = uPD4990A.pulseCount;
  Run(1000000);
  EXPECT_EQ(uPD4990A.pulseCount, frozen);
}

TEST_F(ClockTest, StrobeHighShiftsNothingAndRunsOnce) {
  Command(3);
  Command(1);
  const uint32_t low = uPD4990A.shiftLow;
  Write(false, true, false);
  Write(true, true, false);
  Write(false, true, false);
  EXPECT_EQ(uPD4990A.shiftLow, low);
}

TEST_F(ClockTest, TickRateChangesScaleTheCounters) {
  uPD4990A.secondCount = 6000000;
  uPD4990A.pulseCount = 1000;
  uPD4990A.pulsePeriod = 187500;
  uPD499ASetTicks(6000000);
  EXPECT_EQ(uPD4990A.secondCount, 3000000u);
  EXPECT_EQ(uPD4990A.pulseCount, 500u);
  EXPECT_EQ(uPD4990A.pulsePeriod, 93750u);
  EXPECT_EQ(nOneSecond, 6000000u);
}

TEST_F(ClockTest, ZeroPeriodsDoNotDivideByZero) {
  // A tick rate so low that every period rounds to zero: one tick stands in for it, so the pulse
  // wraps at every tick and reads high, and the seconds still advance one an update.
  uPD499ASetTicks(10);
  for (int command : {7, 0}) {  // a 4,096th of a second, then register hold: a 64th
    Command(command);
    EXPECT_EQ(uPD4990A.pulsePeriod, 1u) << command;
  }
  uPD4990A.seconds = 0;
  Run(1000);
  EXPECT_EQ(uPD4990A.pulseCount, 0u);
  EXPECT_EQ(uPD4990ARead() & 1, 1);
  EXPECT_EQ(uPD4990A.seconds, 1);
  uPD4990A.pulsePeriod = 0;  // as a loaded state could hold
  g_cycles = 25;
  uPD4990AUpdate();
  EXPECT_EQ(uPD4990A.pulseCount, 0u);
  EXPECT_EQ(uPD4990A.pulseOutput, 1);
  EXPECT_EQ(uPD4990A.seconds, 2);
  EXPECT_EQ(uPD4990A.secondCount, 5u);
}

TEST(ClockSetUp, NeedsACycleCallback) {
  EXPECT_EQ(uPD4990AInit(12000000, nullptr), 1);
}

TEST(ClockScan, RaisesTheMinimumVersion) {
  struct Case {
    int in, out;
  };
  for (const Case c : {Case{0x20000, 0x20902}, Case{0x20901, 0x20902}, Case{0x29713, 0x29713}}) {
    int version = c.in;
    CindAcb = [](CindStateArea*) { return 0; };
    uPD4990AScan(ACB_DRIVER_DATA, &version);
    EXPECT_EQ(version, c.out);
  }
  uPD4990AScan(ACB_DRIVER_DATA, nullptr);
}

}  // namespace
