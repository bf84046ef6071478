// SSG: clock steps, levels, tone and noise gating, the 16 envelope shapes, state loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cind/snd/ay8910.h"
#include "snd_test_util.h"

namespace {

int catchUps = 0;
void CountCatchUp() { catchUps++; }

class SsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Frees a chip left from before, since an init is accepted only for the next free index.
    AY8910Exit(0);
    catchUps = 0;
    ASSERT_EQ(AY8910InitYM(0, 8000000, 55555, nullptr, nullptr, nullptr, nullptr, CountCatchUp), 0);
    AY8910_set_clock(0, 2000000);  // the YM2610's SSG clock at 8 MHz
    AY8910Reset(0);
  }
  void TearDown() override { AY8910Exit(0); }
  // Register access takes two writes: port 0 latches the register number, then port 1 stores the
  // value.
  static void W(int r, int v) {
    AY8910Write(0, 0, r);
    AY8910Write(0, 1, v);
  }
  // All three channels are rendered whichever one is returned, because an update advances the
  // whole chip.
  static std::vector<int16_t> Render(int n, int channel = 0) {
    std::vector<int16_t> a(n), b(n), c(n);
    int16_t* bufs[3] = {a.data(), b.data(), c.data()};
    AY8910Update(0, bufs, n);
    return channel == 0 ? a : channel == 1 ? b : c;
  }
};

TEST_F(SsgTest, StepsAndLevels) {
  // A step is 32768 * 8 * 55555 / 2000000 = 7281.7, rounded to 7282; noise runs at twice that.
  EXPECT_EQ(AY8910Chips[0].toneStep, 7282u);
  EXPECT_EQ(AY8910Chips[0].noiseStep, 14564u);
  const int expected[32] = {0,    184,  219,  260,  309,  368,  437,  519,   617,   734,   872,   1036,  1232,  1464,  1740,  2067,
                            2457, 2920, 3471, 4125, 4903, 5827, 6925, 8231, 9782, 11626, 13818, 16422, 19518, 23197, 27570, 32767};
  for (int i = 0; i < 32; i++) EXPECT_EQ(AY8910Chips[0].volTable[i], expected[i]) << i;
  EXPECT_EQ(ay8910_index_ym, 0);
  EXPECT_EQ(AY8910InitCore(3, 2000000, 44100, nullptr, nullptr, nullptr, nullptr), 1);  // not the next free index
}

TEST_F(SsgTest, ToneAndNoiseOffGivesPlainLevel) {
  // Turns off tone and noise on all channels, so the output is the bare level.
  W(7, 0x3F);
  for (int v : {0, 1, 8, 15}) {
    W(8, v);
    const std::vector<int16_t> s = Render(50);
    // Sixteen fixed volumes map onto the odd entries of the 32-step table, so 15 reaches entry 31;
    // volume 0 uses entry 0 for true silence.
    const int level = AY8910Chips[0].volTable[v ? 2 * v + 1 : 0];
    for (int16_t x : s) ASSERT_EQ(x, level) << "volume " << v;
  }
}

TEST_F(SsgTest, PeriodZeroEqualsPeriodOne) {
  W(0, 1);
  const int32_t one = AY8910Chips[0].periodA;
  W(0, 0);
  EXPECT_EQ(AY8910Chips[0].periodA, one);
  EXPECT_EQ(one, 7282);
  W(11, 0);  // envelope period 0: half a tone step
  EXPECT_EQ(AY8910Chips[0].periodEnv, 7282 / 2);
}

// Level at 1/4 and 3/4 of each of three envelope cycles: down, up, zero or full.
std::string EnvelopeShape(int shape) {
  // The reset removes the previous shape. Register 7 then silences tone and noise, 8 hands channel
  // A's level to the envelope, and 13 comes last because writing it restarts the envelope.
  AY8910Reset(0);
  AY8910Write(0, 0, 7);
  AY8910Write(0, 1, 0x3F);
  AY8910Write(0, 0, 8);
  AY8910Write(0, 1, 0x10);
  AY8910Write(0, 0, 11);
  AY8910Write(0, 1, 100);
  AY8910Write(0, 0, 13);
  AY8910Write(0, 1, shape);
  // With period 100 a cycle lasts about 711 samples.
  const double cycle = 32.0 * 100 * 7282 / 32768;  // samples per 32 steps
  std::vector<int16_t> a(int(cycle * 3) + 10), b(a.size()), c(a.size());
  int16_t* bufs[3] = {a.data(), b.data(), c.data()};
  AY8910Update(0, bufs, (int)a.size());
  std::string out;
  for (int k = 0; k < 3; k++) {
    // Sampling at the quarters keeps clear of the cycle edges, where a rounding error of one
    // sample could change the answer. Equal values mean a held level.
    const int x = a[int(cycle * (k + 0.25))], y = a[int(cycle * (k + 0.75))];
    out += k ? "," : "";
    out += x > y ? "down" : x < y ? "up" : x == 0 ? "zero" : x == 32767 ? "full" : "?";
  }
  return out;
}

TEST_F(SsgTest, SixteenEnvelopeShapes) {
  const char* expected[16] = {
      "down,zero,zero", "down,zero,zero", "down,zero,zero", "down,zero,zero",  // 0-3
      "up,zero,zero",   "up,zero,zero",   "up,zero,zero",   "up,zero,zero",    // 4-7
      "down,down,down", "down,zero,zero", "down,up,down",   "down,full,full",  // 8-11
      "up,up,up",       "up,full,full",   "up,down,up",     "up,zero,zero",    // 12-15
  };
  for (int shape = 0; shape < 16; shape++) EXPECT_EQ(EnvelopeShape(shape), expected[shape]) << "shape " << shape;
}

TEST_F(SsgTest, CatchUpOnlyForChangesAndEnvelopeRestarts) {
  W(8, 5);
  EXPECT_EQ(catchUps, 1);
  W(8, 5);  // unchanged: no catch-up
  EXPECT_EQ(catchUps, 1);
  W(13, 0);
  W(13, 0);  // shape writes always restart the envelope and catch up
  EXPECT_EQ(catchUps, 3);
  // Nothing has been rendered since the restart, so the step counter still stands at its top
  // value, 31.
  EXPECT_EQ(AY8910Chips[0].envStep, 0x1F);
  W(14, 0x12);  // ports: stored, no catch-up
  EXPECT_EQ(catchUps, 3);
  AY8910Write(0, 0, 14);
  EXPECT_EQ(AY8910Read(0), 0x12);
}

TEST_F(SsgTest, LoadedRecordIsBroughtIntoRange) {
  StateImage img;
  img.Save([](int action) { AY8910Scan(action, nullptr); });
  // The byte offsets poked below depend on this record size, so a change of layout has to stop the
  // test here.
  ASSERT_EQ(img.areas["AY8910 #0"].size(), 96u);
  std::vector<uint8_t>& rec = img.areas["AY8910 #0"];
  // Only 16 registers exist, so loading keeps the low four bits: 0x37 becomes 7.
  rec[0] = 0x37;                                                 // registerLatch
  for (int off = 24; off < 64; off++) rec[off] = 0;              // periods and counts 0
  rec[87] = 0x7F;                                                // envStep
  img.Load([](int action) { AY8910Scan(action, nullptr); });
  EXPECT_EQ(AY8910Chips[0].registerLatch, 7);
  EXPECT_LE(AY8910Chips[0].envStep, 31);
  EXPECT_GE(AY8910Chips[0].countNoise, 1);
  Render(10);  // finishes: no period or count below 1
}

}  // namespace
