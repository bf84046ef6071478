// The other OPN chips and their wrappers: YM2203 busy flag and rate, YM2608 channel count,
// YM2612 DAC, YM2610B channels, and a frame through each wrapper.
#include <gtest/gtest.h>

#include <vector>

#include "cind/snd/ay8910.h"
#include "cind/snd/cind_opn_wrappers.h"
#include "cind/snd/cind_sound.h"
#include "cind/snd/cind_timer.h"
#include "cind/snd/opn_chips.h"
#include "snd_test_util.h"

namespace {

// Exercises the remaining OPN chips, first by direct calls to their init, write and render
// functions, then through the wrappers that resample and mix them. Chips, timers and state areas
// are global, so the fixture resets the registrations and the fake CPU before each test, and each
// test shuts down what it created. Chips with an SSG part need the AY8910 made before them and
// removed after them. Tone supplies the sound and Sounds tells whether anything but zeros came
// out.
double fakeTime = 0;
double FakeTime() { return fakeTime; }

// Writes a one-operator tone on channel `ch` (0-2) of `bank` through a chip's write function.
template <typename WriteFn>
void Tone(WriteFn write, int bank, int ch, int keyChannel) {
  auto w = [&](int r, int v) {
    // A register write takes two steps, number to the even port and value to the odd one. Bank 1
    // uses ports 2 and 3.
    write(bank * 2, r);
    write(bank * 2 + 1, v);
  };
  w(0xB0 + ch, 0x07);
  w(0x30 + ch, 0x01);
  w(0x40 + ch, 0x00);
  // The other three operators are turned down to TL 127, so although all four are keyed below,
  // just the first is heard.
  for (int r : {0x44, 0x48, 0x4C}) w(r + ch, 0x7F);
  w(0x50 + ch, 0x1F);
  w(0x80 + ch, 0x0F);
  w(0xA4 + ch, 0x22);
  w(0xA0 + ch, 0x80);
  // Key-on lives in bank 0 for every channel and has its own numbering: bank 1 offset 0 is 4 and
  // offset 2 is 6, hence the separate keyChannel argument.
  write(0, 0x28);
  write(1, 0xF0 | keyChannel);
}

bool Sounds(const std::vector<int16_t>& v) {
  for (int16_t x : v)
    if (x) return true;
  return false;
}

class VariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeCpu::Reset();
    CindStateExit();
    CindTimerPreInit();
    fakeTime = 0;
  }
  void TearDown() override { CindStateExit(); }
};

TEST_F(VariantTest, Ym2203DataWriteIsBusyForOneTimerPeriod) {
  ASSERT_EQ(CindTimerInit(YM2203TimerOver, FakeTime, 1), 0);
  ASSERT_EQ(AY8910InitYM(0, 4000000, 62500, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(YM2203Init(1, 0, 4000000, 62500, nullptr, nullptr), 0);
  EXPECT_EQ(YM2203Read(0, 0), 0);
  YM2203Write(0, 0, 0x08);
  YM2203Write(0, 1, 0x0F);  // SSG level: busy as well
  EXPECT_EQ(YM2203Read(0, 0), 0x80);
  // 72 / 4000000 is 18 microseconds; the extra one percent puts the clock just past the end of the
  // busy period.
  fakeTime = 72.0 / 4000000 * 1.01;  // one timer period (72 / clock) later
  EXPECT_EQ(YM2203Read(0, 0), 0);
  EXPECT_EQ(YM2203Init(1, 0, 4000000, 62500, nullptr, nullptr), -1);  // chips exist
  YM2203Shutdown();
  AY8910Exit(0);
}

TEST_F(VariantTest, Ym2608KeysThreeChannelsUntilSixChannelMode) {
  std::vector<uint8_t> rhythm(0x2000);
  ASSERT_EQ(AY8910InitYM(0, 8000000, 55555, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(YM2608Init(1, 0, 8000000, 55555, nullptr, nullptr, rhythm.data(), nullptr, nullptr), 0);
  auto write = [](int port, int v) { YM2608Write(0, port, (uint8_t)v); };
  YM2610Chip* f = YM2608GetChip(0);
  write(0, 0x28);
  write(1, 0xF4);  // channel 4 asked for: three-channel mode keys channel 1
  EXPECT_EQ(f->CH[0].SLOT[0].key, 1u);
  EXPECT_EQ(f->CH[3].SLOT[0].key, 0u);
  // Bit 7 of register 0x29 switches to six channels. Register 0x28 must then be selected again,
  // since the address port was left at 0x29.
  write(0, 0x29);
  write(1, 0x80);
  write(0, 0x28);
  write(1, 0xF5);
  EXPECT_EQ(f->CH[4].SLOT[0].key, 1u);
  // Bit 7 is masked off because the writes just made may still show as busy; the remaining flags
  // must be clear.
  EXPECT_EQ(YM2608Read(0, 0) & 0x7F, 0);
  YM2608Shutdown();
  AY8910Exit(0);
}

TEST_F(VariantTest, Ym2612DacReplacesChannelSixButItsEnvelopeTicks) {
  ASSERT_EQ(YM2612Init(1, 0, 7670454, 53267, nullptr, nullptr), 0);
  auto write = [](int port, int v) { YM2612Write(0, port, (uint8_t)v); };
  Tone(write, 1, 2, 6);  // bank 1 offset 2: channel 6
  YM2612Chip* f = YM2612GetChip(0);
  write(0, 0x2B);
  write(1, 0x80);  // DAC on
  write(0, 0x2A);
  write(1, 0xC0);  // 0xC0 x 64 - 8192 = 4096
  std::vector<int16_t> l(200), r(200);
  int16_t* b[2] = {l.data(), r.data()};
  // With the DAC on, the channel's operators are skipped, so this phase must stay put while the
  // envelope still moves from attack to sustain.
  const uint32_t phase = f->CH[5].SLOT[0].phasecount;
  YM2612UpdateOne(0, b, 200);
  EXPECT_EQ(f->CH[5].SLOT[0].phasecount, phase);  // not computed
  EXPECT_EQ(f->CH[5].SLOT[0].state, 2);           // but its envelope went on to sustain
  for (int i = 0; i < 200; i++) ASSERT_EQ(l[i], 4096);
  YM2612Shutdown();
}

TEST_F(VariantTest, Ym2610BRendersChannelsZeroAndThree) {
  ASSERT_EQ(AY8910InitYM(0, 8000000, 55555, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(YM2610Init(1, 0, 8000000, 55555, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  auto write = [](int port, int v) { YM2610Write(0, port, (uint8_t)v); };
  Tone(write, 1, 0, 4);  // channel 3 (bank 1, offset 0)
  std::vector<int16_t> l(300), r(300);
  int16_t* b[2] = {l.data(), r.data()};
  // The plain renderer leaves this channel out and gives zeros. The B renderer then runs on the
  // same chip and the same keyed note, so the difference lies in the renderer alone.
  YM2610UpdateOne(0, b, 300);
  EXPECT_FALSE(Sounds(l));
  YM2610BUpdateOne(0, b, 300);
  EXPECT_TRUE(Sounds(l));
  YM2610Shutdown();
  AY8910Exit(0);
}

// One frame of a tone through each wrapper, then exit.
TEST_F(VariantTest, WrappersRenderAFrame) {
  nCindSoundRate = 44100;
  // The frame rate is in hundredths: 6000 is 60 frames a second, and 44100 / 60 = 735 samples.
  nCindFPS = 6000;
  nCindSoundLen = 735;
  nFMInterpolation = 3;
  CindSoundInit();
  std::vector<int16_t> out(2 * 735);
  pCindSoundOut = out.data();
  auto frame = [&](void (*update)(int16_t*, int)) {
    // Cleared first, so a sample other than zero must come from this update. 66666 cycles is one
    // frame of the 4 MHz CPU.
    std::fill(out.begin(), out.end(), 0);
    FakeCpu::cycles = 0;
    CindTimerEndFrame(66666);
    update(out.data(), 735);
    return Sounds(out);
  };
  {
    ASSERT_EQ(CindYM2203Init(2, 4000000, nullptr, 0), 0);
    CindTimerAttach(FakeCpu::Config(), 4000000);
    CindYM2203Reset();
    // The tone goes to the second chip, so the check fails if the wrapper mixes the first one
    // only.
    Tone([](int p, int v) { YM2203Write(1, p, (uint8_t)v); }, 0, 1, 1);
    EXPECT_TRUE(frame(CindYM2203Update));
    CindYM2203Exit();
    EXPECT_EQ(DebugSnd_YM2203Initted, 0);
  }
  {
    // Frees the timer slots of the wrapper before, so this one registers from slot 0 again.
    CindTimerPreInit();
    std::vector<uint8_t> rhythm(0x2000);
    int size = 0;
    ASSERT_EQ(CindYM2608Init(8000000, nullptr, &size, rhythm.data(), nullptr, 0), 0);
    CindTimerAttach(FakeCpu::Config(), 4000000);
    FakeCpu::cycles = 0;  // a new frame: writes before it would render the last one's length
    CindYM2608Reset();
    Tone([](int p, int v) { YM2608Write(0, p, (uint8_t)v); }, 0, 1, 1);
    EXPECT_TRUE(frame(CindYM2608Update));
    CindYM2608Exit();
  }
  {
    CindTimerPreInit();
    ASSERT_EQ(CindYM2612Init(1, 7670454, nullptr, 0), 0);
    CindTimerAttach(FakeCpu::Config(), 4000000);
    FakeCpu::cycles = 0;
    CindYM2612Reset();
    Tone([](int p, int v) { YM2612Write(0, p, (uint8_t)v); }, 0, 1, 1);
    EXPECT_TRUE(frame(CindYM2612Update));
    int version = 0;
    CindYM2612Scan(ACB_READ, &version);  // without driver data: nothing, not even the version
    EXPECT_EQ(version, 0);
    CindYM2612Exit();
  }
  pCindSoundOut = nullptr;
}

TEST_F(VariantTest, Ym2203RunsAtTheOutputRateWhenClockIsSlow) {
  nCindSoundRate = 44100;
  nFMInterpolation = 3;
  ASSERT_EQ(CindYM2203Init(1, 1500000, nullptr, 0), 0);  // 1.5 MHz / 64 = 23,437 Hz
  // The chip rate would be lower than the output rate here, so the wrapper keeps 44,100 Hz. The
  // SSG's rate shows the choice, as both parts run at one rate.
  EXPECT_EQ(AY8910Chips[0].sampleRate, 44100);
  CindYM2203Exit();
}

}  // namespace
