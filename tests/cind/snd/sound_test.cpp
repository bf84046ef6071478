// Output helpers: resampling weights and the output low-pass.
#include <gtest/gtest.h>

#include <vector>

#include "cind/snd/cind_sound.h"

namespace {

// Compares the output helpers with worked values: the four resampling weights per fraction step,
// the low-pass filter and the in-place swap and volume functions. A row of weights must add up to
// 16384, give or take one for rounding, so that a constant signal keeps its level. The filter is
// used both through DspInit, DspDo and DspExit and as a LowPass2 object.
TEST(Precalc, TellingRowsAndBounds) {
  CindSoundInit();
  struct Row {
    int r;
    int16_t c[4];
  };
  const Row rows[] = {
      {0, {0, 16384, 0, 0}},           {1, {-1, 16382, 4, 0}},         {1024, {-895, 13440, 4480, -640}},
      {2048, {-1023, 9216, 9216, -1024}}, {3072, {-640, 4480, 13440, -896}}, {4095, {0, 4, 16382, -2}},
  };
  for (const Row& row : rows) {
    for (int k = 0; k < 4; k++) EXPECT_EQ(Precalc[row.r][k], row.c[k]) << "row " << row.r << " weight " << k;
  }
  int smallest = 0;
  for (int r = 0; r < 4096; r++) {
    const int sum = Precalc[r][0] + Precalc[r][1] + Precalc[r][2] + Precalc[r][3];
    EXPECT_GE(sum, 16383);
    EXPECT_LE(sum, 16385);
    for (int k = 0; k < 4; k++) smallest = std::min<int>(smallest, Precalc[r][k]);
  }
  EXPECT_EQ(smallest, -1052);
}

TEST(LowPass, ConstantSettlesAt24721AndSidesStaySeparate) {
  ASSERT_EQ(DspInit(), 0);
  std::vector<int16_t> buf(2 * 4000);
  for (int i = 0; i < 4000; i++) {
    buf[2 * i] = 10000;
    buf[2 * i + 1] = 0;
  }
  ASSERT_EQ(DspDo(buf.data(), 4000), 0);
  // The filter amplifies: a constant 10000 settles at about 2.47 times its level, still inside 16
  // bits.
  EXPECT_EQ(buf[2 * 3999], 24721);
  for (int i = 0; i < 4000; i++) ASSERT_EQ(buf[2 * i + 1], 0);  // the right side saw only its own input
  // Zero frames change nothing.
  std::vector<int16_t> copy = buf;
  EXPECT_EQ(DspDo(buf.data(), 0), 0);
  EXPECT_EQ(buf, copy);
  DspExit();
  EXPECT_EQ(LP1, nullptr);
  // After the exit there is no filter, so the call reports 1 and must leave the samples alone.
  EXPECT_EQ(DspDo(buf.data(), 10), 1);
  EXPECT_EQ(buf, copy);
}

TEST(LowPass, FullScaleSquareWaveClampsWithoutWrapping) {
  // A loud low tone drives the section histories far past 16 bits: the sums must not wrap.
  LowPass2 lp(14000.0, 44100.0, 0.4, 1.0, 1500.0, 0.3, 1.475);
  std::vector<int16_t> buf(2 * 44100);
  for (int i = 0; i < 44100; i++) buf[2 * i] = ((i / 441) & 1) ? -32768 : 32767;  // 50 Hz
  lp.Filter(buf.data(), 44100);
  // Each half wave is 441 frames. The first four are left out while the filter settles.
  for (int i = 441 * 4; i < 44100; i++) {
    const int phase = i % 441;
    if (phase < 100 || phase > 400) continue;  // skip the edges' ringing
    const bool high = !((i / 441) & 1);
    if (high) {
      EXPECT_EQ(buf[2 * i], 32767) << i;
    } else {
      EXPECT_EQ(buf[2 * i], -32768) << i;
    }
  }
}

TEST(SoundHelpers, SwapTweakAndClear) {
  int16_t b[4] = {1, 2, 30000, -30000};
  CindSoundSwapLR(b, 2);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[3], 30000);
  // After the swap the buffer is 2, 1, -30000, 30000. Doubling the last two gives -60000 and
  // 60000, which must stop at the 16-bit limits.
  CindSoundTweakVolume(b, 2, 2.0);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[2], -32768);
  EXPECT_EQ(b[3], 32767);
}

}  // namespace
