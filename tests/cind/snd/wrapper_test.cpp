// YM2610 wrapper: rates, catch-up rendering, resampling, mixing, frames without a buffer, state.
#include <gtest/gtest.h>

#include <vector>

#include "cind/snd/ay8910.h"
#include "cind/snd/cind_sound.h"
#include "cind/snd/cind_timer.h"
#include "cind/snd/cind_ym2610.h"
#include "cind/snd/ym2610.h"
#include "snd_test_util.h"

namespace {

// Plays a YM2610 through its wrapper with the fake CPU as the clock, and checks rates, sample
// positions, mix levels and saved state. Create sets the global sound settings before the init,
// which picks the chip rate from them, then attaches a 4 MHz CPU. Frame runs the CPU and timers
// first and asks for the output afterwards, so register writes made by events during the frame
// render the samples before them. One frame is 4000000 / 60 = 66666 cycles.
constexpr int kFrameCycles = 66666;

class WrapperTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> romA = std::vector<uint8_t>(0x4000, 0x17), romB = std::vector<uint8_t>(0x4000, 0x71);
  std::vector<int16_t> buffer = std::vector<int16_t>(2 * 735);
  bool created = false;

  void TearDown() override { Destroy(); }
  int Create(int interpolation, int addSignal = 0, int rate = 44100) {
    FakeCpu::Reset();
    nCindSoundRate = rate;
    nCindFPS = 6000;
    nCindSoundLen = 735;
    nFMInterpolation = interpolation;
    CindSoundInit();
    CindStateExit();
    CindTimerPreInit();
    int sa = (int)romA.size(), sb = (int)romB.size();
    const int r = CindYM2610Init(8000000, romA.data(), &sa, romB.data(), &sb, nullptr, addSignal);
    if (r != 0) return r;
    // Set only once the init has succeeded, so Destroy does not exit a wrapper that never came up.
    created = true;
    CindYM2610SetRoute(0, 1.0, 1);
    CindYM2610SetRoute(1, 1.0, 2);
    // The SSG goes to both sides at 0.20, while outputs 0 and 1 are the FM left and right at full
    // level.
    CindYM2610SetRoute(2, 0.20, 3);
    CindTimerAttach(FakeCpu::Config(), 4000000);
    CindYM2610Reset();
    return 0;
  }
  void Destroy() {
    if (created) CindYM2610Exit();
    created = false;
    CindStateExit();
    pCindSoundOut = nullptr;
  }
  static void W(int bank, int reg, int v) {
    YM2610Write(0, bank * 2, (uint8_t)reg);
    YM2610Write(0, bank * 2 + 1, (uint8_t)v);
  }
  void Frame(bool withBuffer = true) {
    pCindSoundOut = withBuffer ? buffer.data() : nullptr;
    // Events and timers are placed relative to the frame start, so the CPU restarts at 0 each
    // frame.
    FakeCpu::cycles = 0;
    CindTimerEndFrame(kFrameCycles);
    CindYM2610Update(pCindSoundOut, nCindSoundLen);
  }
  static void Scan(int action) {
    CindStateRegScan(action, nullptr);
    CindYM2610Scan(action, nullptr);
  }
};

TEST_F(WrapperTest, ChipRatesAndRenderers) {
  const struct {
    int interpolation, rate, chipRate;
    // The step is chip rate / output rate with 16 fraction bits: 55555 x 65536 / 44100 = 82559. At
    // 11,025 Hz the chip rate is halved to 27777, giving 165115. Without interpolation the chip
    // runs at the output rate, and an output rate of 0 counts as 44100.
    uint32_t step;
  } cases[] = {{3, 44100, 55555, 82559}, {0, 44100, 44100, 0}, {0, 0, 44100, 0}, {3, 11025, 27777, 165115}};
  for (auto& k : cases) {
    // Cleared so that a step left by the case before cannot pass for this one's; the cases without
    // interpolation expect it untouched.
    nYM2610SourceStep = 0;
    ASSERT_EQ(Create(k.interpolation, 0, k.rate), 0);
    EXPECT_EQ(nYM2610ChipRate, k.chipRate) << k.interpolation << " " << k.rate;
    EXPECT_EQ(nYM2610SourceStep, k.step);
    Destroy();
  }
}

TEST_F(WrapperTest, RefusedTimersFailTheInit) {
  FakeCpu::Reset();
  CindStateExit();
  CindTimerPreInit();
  // Three chips here and one below fill every timer slot, so the wrapper's own registration is
  // refused.
  ASSERT_EQ(CindTimerInit(YM2610TimerOver, nullptr, 3), 0);
  ASSERT_EQ(CindTimerInit(YM2610TimerOver, nullptr, 1), 3);
  nCindSoundRate = 44100;
  nFMInterpolation = 3;
  int sa = 0, sb = 0;
  EXPECT_EQ(CindYM2610Init(8000000, nullptr, &sa, nullptr, &sb, nullptr, 0), -1);
  EXPECT_EQ(DebugSnd_YM2610Initted, 0);

  // A chip that cannot be created (one exists already) fails the init as well.
  CindTimerPreInit();
  // This chip is made behind the wrapper's back. The wrapper's init gets as far as its SSG, then
  // fails on the FM part and has to undo the SSG again.
  ASSERT_EQ(YM2610Init(1, 0, 8000000, 55555, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(CindYM2610Init(8000000, nullptr, &sa, nullptr, &sb, nullptr, 0), -1);
  EXPECT_EQ(DebugSnd_YM2610Initted, 0);
  YM2610Shutdown();
  EXPECT_EQ(nAY8910Count, 0);  // the SSG made for it is gone again
}

TEST_F(WrapperTest, WriteRendersUpToTheCpuPosition) {
  ASSERT_EQ(Create(3), 0);
  FakeCpu::events.push_back({33333, [] { W(0, 0xB1, 0x07); }});
  Frame();
  // 33,333 cycles of 4 MHz at 55,555 Hz: 462 samples before the write; the frame then needs 927.
  EXPECT_LE(nYM2610Position, 1);
  FakeCpu::events.push_back({33333, [] { W(0, 0xB1, 0x07); }});
  pCindSoundOut = buffer.data();
  FakeCpu::cycles = 0;
  // No update follows this run, so the position stays where the write put it: 33333 x 55555 /
  // 4000000 = 462, not the 555 that cycle 40000 would give.
  CindTimerUpdate(40000);
  EXPECT_EQ(nYM2610Position, 33333LL * 55555 / 4000000);
}

TEST_F(WrapperTest, EachFrameLeavesAtMostOneUnreadSample) {
  ASSERT_EQ(Create(3), 0);
  for (int f = 0; f < 120; f++) {
    Frame();
    EXPECT_GE(nYM2610Position, 0);
    EXPECT_LE(nYM2610Position, 1);
    EXPECT_EQ(nYM2610Position, nAY8910Position);
    // The upper bits are whole samples and must be used up by the end of a frame; only the 16-bit
    // fraction carries over.
    EXPECT_EQ(nYM2610ReadPosition >> 16, 0);
  }
  EXPECT_NEAR(dTime, 2.0, 1e-9);
}

TEST_F(WrapperTest, SsgRouteLevelsOfBothRenderers) {
  const struct {
    int interpolation, level;
  } cases[] = {{3, 6553}, {0, 19660}};
  // Three channels at full level through the 0.20 route add up to 3 x 0.20 x 32767 = 19660 without
  // interpolation. The interpolating renderer gives a third of that, 6553.
  for (auto& k : cases) {
    ASSERT_EQ(Create(k.interpolation), 0);
    W(0, 0x07, 0x3F);  // tone and noise off: plain levels
    for (int r : {8, 9, 10}) W(0, r, 0x0F);
    Frame();
    // The second frame is the one measured, well away from the jump in level at the start of the
    // first.
    Frame();
    EXPECT_NEAR(buffer[2 * 400], k.level, 1) << k.interpolation;
    EXPECT_NEAR(buffer[2 * 400 + 1], k.level, 1) << k.interpolation;
    Destroy();
  }
}

TEST_F(WrapperTest, AddToOutputSaturates) {
  ASSERT_EQ(Create(3, 1), 0);
  W(0, 0x07, 0x3F);
  for (int r : {8, 9, 10}) W(0, r, 0x0F);
  // The SSG adds about 6553 to what is there: 30000 + 6553 passes the limit and stops at 32767,
  // while -32000 rises to about -25447.
  for (int i = 0; i < 735; i++) {
    buffer[2 * i] = 30000;
    buffer[2 * i + 1] = -32000;
  }
  Frame();
  EXPECT_EQ(buffer[2 * 400], 32767);
  EXPECT_GT(buffer[2 * 400 + 1], -32000);
}

// Runs frames of FM and SSG writes; returns the state hash and the final positions.
struct RunResult {
  uint64_t hash;
  int fm, ssg;
  double time;
};

TEST_F(WrapperTest, FramesWithoutBufferAdvanceTheSameWay) {
  RunResult results[2];
  for (int withBuffer = 0; withBuffer < 2; withBuffer++) {
    ASSERT_EQ(Create(3), 0);
    for (int f = 0; f < 10; f++) {
      // The write times shift with f, so each frame is split into different stretches of catch-up
      // rendering. The latest, 2000 + 9 x 5000 = 47000, still falls inside the frame.
      FakeCpu::events.push_back({1000 + f * 3000, [f] { W(0, 0x00, 0x20 + f); }});
      FakeCpu::events.push_back({2000 + f * 5000, [f] {
                                   W(0, 0xB1, 0x07);
                                   W(0, 0xA5, 0x22);
                                   W(0, 0xA1, 0x40 + f);
                                   W(0, 0x28, 0xF1);
                                 }});
      FakeCpu::events.push_back({50000, [] { W(0, 0x08, 0x0F); }});
      Frame(withBuffer);
    }
    // The hash covers the name and bytes of each saved area, so any state that depends on having
    // an output buffer shows up here.
    StateImage img;
    img.Save(Scan);
    results[withBuffer] = {img.Hash(), nYM2610Position, nAY8910Position, dTime};
    Destroy();
  }
  EXPECT_EQ(results[0].hash, results[1].hash);
  EXPECT_EQ(results[0].fm, results[1].fm);
  EXPECT_EQ(results[0].ssg, results[1].ssg);
  EXPECT_DOUBLE_EQ(results[0].time, results[1].time);
  EXPECT_NEAR(results[0].time, 10 / 60.0, 1e-9);
}

// The resampler's fraction and the samples rendered ahead carry from frame to frame: a wrapper
// loaded into a fresh chip plays on with the same samples and keeps the same state.
TEST_F(WrapperTest, LoadIntoFreshWrapperContinuesIdentically) {
  auto tone = [] {
    W(0, 0xB1, 0x07);
    W(0, 0xA5, 0x22);
    W(0, 0xA1, 0x47);
    W(0, 0x28, 0xF1);
    W(0, 0x08, 0x0F);
  };
  auto play = [this](int frames) {
    std::vector<int16_t> out;
    for (int f = 0; f < frames; f++) {
      Frame();
      out.insert(out.end(), buffer.begin(), buffer.end());
    }
    return out;
  };
  ASSERT_EQ(Create(3), 0);
  FakeCpu::events.push_back({1000, tone});
  // Several frames are played before saving, so the image holds a note in progress and a resampler
  // in mid-stream, not the reset state.
  play(7);
  StateImage saved;
  saved.Save(Scan);
  const std::vector<int16_t> straight = play(5);
  StateImage after;
  after.Save(Scan);
  // The first wrapper must be gone before the second is made, since the chip init refuses to run
  // while one exists.
  Destroy();

  ASSERT_EQ(Create(3), 0);
  saved.Load(Scan);
  // Output and state are compared separately: equal samples alone would not reveal a counter that
  // had drifted without being heard yet.
  EXPECT_TRUE(play(5) == straight);
  StateImage replayed;
  replayed.Save(Scan);
  EXPECT_EQ(replayed.Hash(), after.Hash());
}

TEST_F(WrapperTest, LoadedPositionsStayInsideTheStreamBlock) {
  ASSERT_EQ(Create(3), 0);
  Frame();
  StateImage img;
  img.Save(Scan);
  int minVersion = 0;
  // An action of 0 transfers no area but still raises the minimum version.
  CindYM2610Scan(0, &minVersion);
  EXPECT_EQ(minVersion, 0x029521);
  // As little-endian integers these are the largest and the smallest 32-bit values. Four bytes
  // match the area's size, which the image requires before it copies anything in.
  img.areas["nYM2610Position"] = {0xFF, 0xFF, 0xFF, 0x7F};
  img.areas["nAY8910Position"] = {0x00, 0x00, 0x00, 0x80};
  img.Load(Scan);
  // The load has to bring both positions into the stream block, because the renderers use them as
  // offsets into it.
  EXPECT_LE(nYM2610Position, YM_STREAM_SAMPLES);
  EXPECT_GE(nAY8910Position, 0);
  for (int f = 0; f < 8; f++) {  // the backlog drains a frame's worth at a time
    Frame();
    ASSERT_LE(nYM2610Position, YM_STREAM_SAMPLES);
  }
  EXPECT_LE(nYM2610Position, 1);
}

}  // namespace
