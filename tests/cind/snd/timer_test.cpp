// Sound-chip timers: slices end where timers expire, timers fire in order, frames shift them.
#include <gtest/gtest.h>

#include <vector>

#include "cind/snd/cind_timer.h"
#include "snd_test_util.h"

namespace {

struct Fired {
  int chip, timer, cycle;
  int32_t ticksDone;
};
std::vector<Fired> fired;
std::function<void(int, int)> onOver;

int Over(int chip, int timer) {
  fired.push_back({chip, timer, FakeCpu::cycles, nTicksDone});
  if (onOver) onOver(chip, timer);
  return 1;
}
double TimeA() { return 1.5; }
double TimeB() { return 2.5; }

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeCpu::Reset();
    fired.clear();
    onOver = nullptr;
    CindTimerPreInit();
    ASSERT_EQ(CindTimerInit(Over, TimeA, 1), 0);
    CindTimerAttach(FakeCpu::Config(), 4000000);
  }
  void TearDown() override { CindTimerExit(); }
};

TEST_F(TimerTest, ExampleFiresAtCycle72) {
  CindOPNTimerCallback(0, 0, 1, 1.8e-5);
  EXPECT_EQ(nTimerCount[0], 36864);
  EXPECT_EQ(CindTimerUpdate(1000), 1);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].cycle, 72);
  EXPECT_EQ(fired[0].ticksDone, 37375);
  EXPECT_EQ(fired[0].timer, 0);
  EXPECT_EQ(nTimerCount[0], MAX_TIMER_VALUE);  // OPN timers are one-shot here
  EXPECT_EQ(FakeCpu::cycles, 1000);
}

TEST_F(TimerTest, TargetAtOrBeforeDoneRunsNothing) {
  EXPECT_EQ(CindTimerUpdate(100), 0);
  const int runs = FakeCpu::runs, cycles = FakeCpu::cycles;
  EXPECT_EQ(CindTimerUpdate(100), 0);
  EXPECT_EQ(CindTimerUpdate(50), 0);
  EXPECT_EQ(FakeCpu::runs, runs);
  EXPECT_EQ(FakeCpu::cycles, cycles);
}

TEST_F(TimerTest, EqualExpiriesFireInIndexOrderAfterOneSlice) {
  ASSERT_EQ(CindTimerInit(Over, nullptr, 1), 1);  // a second family takes slot 1
  CindOPNTimerCallback(1, 1, 2, 1.8e-5);
  CindOPNTimerCallback(0, 0, 2, 1.8e-5);
  CindOPNTimerCallback(0, 1, 2, 1.8e-5);
  CindTimerUpdate(1000);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0].timer, 0);
  EXPECT_EQ(fired[1].chip, 0);
  EXPECT_EQ(fired[1].timer, 1);
  EXPECT_EQ(fired[2].chip, 0);  // slot 1 hands back its own chip number 0
  EXPECT_EQ(fired[2].timer, 1);
  for (const Fired& f : fired) EXPECT_EQ(f.cycle, 144);
}

TEST_F(TimerTest, RequestDuringSliceEndsIt) {
  CindOPNTimerCallback(0, 0, 100, 1.8e-5);  // far away: cycle 7200
  FakeCpu::events.push_back({10, [] { CindOPNTimerCallback(0, 1, 1, 1.8e-5); }});
  CindTimerUpdate(8000);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].timer, 1);
  EXPECT_EQ(fired[0].cycle, 10 + 72);
  EXPECT_EQ(fired[1].timer, 0);
  EXPECT_EQ(fired[1].cycle, 7200);
}

TEST_F(TimerTest, CountZeroTurnsOffAndOffTimersStayAtFrameEnd) {
  CindOPNTimerCallback(0, 0, 1, 1.8e-5);
  CindOPNTimerCallback(0, 0, 0, 1.8e-5);
  CindTimerEndFrame(66666);
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(nTimerCount[0], MAX_TIMER_VALUE);
  EXPECT_EQ(nTimerCount[1], MAX_TIMER_VALUE);
}

TEST_F(TimerTest, OverduePeriodicTimerFiresOncePerPass) {
  // A periodic timer of 100 ticks that is 1000 ticks overdue: each pass fires it once.
  nTimerStart[0] = 100;
  nTimerCount[0] = 0;
  FakeCpu::step = 4;  // 2048 ticks an instruction: every pass passes many periods
  CindTimerUpdate(40);
  ASSERT_GE(fired.size(), 10u);
  EXPECT_EQ(nTimerCount[0], 100 * (int)fired.size());  // one period per firing, phase kept
  EXPECT_LT(nTimerCount[0], nTicksDone);  // still behind: it catches up pass by pass
}

TEST_F(TimerTest, EndFrameShiftsPendingTimersPastDone) {
  FakeCpu::step = 7;  // overrun past the frame end
  CindOPNTimerCallback(0, 0, 1000, 1.8e-5);  // 72000 cycles: in the next frame
  const int32_t before = nTimerCount[0];
  CindTimerEndFrame(66666);
  EXPECT_EQ(nTimerCount[0], before - 66666 * 512);
  EXPECT_GE(nTicksDone, 0);
  EXPECT_GT(nTimerCount[0], nTicksDone);
  // A timer due exactly at the frame's last tick fires in that frame.
  FakeCpu::Reset();
  nTicksDone = 0;
  nTimerCount[1] = 1000 * 512 - 1;
  CindTimerEndFrame(1000);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(nTimerCount[1], MAX_TIMER_VALUE);
}

TEST_F(TimerTest, RegistrationSlotsAndTimeCallback) {
  EXPECT_DOUBLE_EQ(CindTimerGetTime(), 1.5);
  EXPECT_EQ(CindTimerInit(Over, TimeB, 1), 1);  // slot 1, the first time callback stays
  EXPECT_DOUBLE_EQ(CindTimerGetTime(), 1.5);
  EXPECT_EQ(CindTimerInit(Over, TimeB, 2), 2);  // slots 2 and 3
  EXPECT_EQ(CindTimerInit(Over, TimeB, 1), -1);  // no timers left: refused, not slot 0
  CindTimerPreInit();
  EXPECT_EQ(CindTimerInit(Over, nullptr, 1), 0);
  EXPECT_DOUBLE_EQ(CindTimerGetTime(), 0.0);
}

TEST_F(TimerTest, ScanReportsFourAreasAndRaisesVersion) {
  StateImage img;
  int version = 0x029000;
  img.Save([&](int action) { CindTimerScan(action, &version); });
  EXPECT_EQ(version, 0x029521);
  ASSERT_EQ(img.order.size(), 4u);
  EXPECT_EQ(img.order[0], "nTimerCount");
  EXPECT_EQ(img.areas["nTimerCount"].size(), 32u);
  EXPECT_EQ(img.areas["dTime"].size(), 8u);
  EXPECT_EQ(img.order[3], "nTicksDone");
}

}  // namespace
