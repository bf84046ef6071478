// Measured from the output of the ymrender player: FM pitch, SSG pitch, envelope shapes,
// ADPCM-A end flag and timer periods.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ymplay.h"

namespace {

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a bad
// script the test therefore carries on with whatever the result holds.
YmRenderResult Play(const std::string& text) {
  YmScript script;
  std::string error;
  EXPECT_TRUE(YmParseScript(text, "", script, error)) << error;
  YmRenderResult result;
  EXPECT_TRUE(YmRenderScript(script, result, error)) << error;
  return result;
}

// Frequency of one side from its rising crossings of `level`, interpolated between samples.
double Frequency(const std::vector<int16_t>& s, int side, double level, int from) {
  // Samples are interleaved left and right, so n is half the vector. `from` skips the start of the
  // sound; 4410 is a tenth of a second. Fewer than three crossings give 0, which makes a silent
  // render fail its ratio check.
  std::vector<double> xs;
  const int n = (int)s.size() / 2;
  for (int i = from; i + 1 < n; i++) {
    const double a = s[2 * i + side] - level, b = s[2 * i + 2 + side] - level;
    // With a = -100 and b = 300 the crossing lies a quarter of the way to the next sample.
    if (a < 0 && b >= 0) xs.push_back(i + (-a) / (b - a));
  }
  if (xs.size() < 3) return 0;
  // N crossings enclose N - 1 periods.
  return (xs.size() - 1) / ((xs.back() - xs.front()) / 44100.0);
}

std::string Hex(int v) {
  char b[8];
  snprintf(b, sizeof(b), "0x%02X", v);
  return b;
}

TEST(YmRender, FmCarrierFollowsThePitchFormula) {
  const struct {
    int block, fnum;
  } notes[] = {{4, 1000}, {2, 617}, {5, 1234}, {3, 2000}};
  for (auto& k : notes) {
    std::string s;
    for (const char* w : {"0xB1 0x07", "0x31 0x01", "0x41 0x00", "0x45 0x7F", "0x49 0x7F", "0x4D 0x7F", "0x51 0x1F", "0x81 0x0F"})
      s += std::string("0 ym2610 0 ") + w + "\n";
    // Block 4 with fnum 1000 (0x3E8) gives 4 << 3 | 3 = 0x23 here and 0xE8 in the low register,
    // which is written second.
    s += "0 ym2610 0 0xA5 " + Hex(k.block << 3 | k.fnum >> 8) + "\n";
    s += "0 ym2610 0 0xA1 " + Hex(k.fnum & 0xFF) + "\n";
    s += "0 ym2610 0 0x28 0x11\ns44100 end\n";
    const YmRenderResult r = Play(s);
    // Block 4 and fnum 1000 come to about 423.9 Hz.
    const double expected = k.fnum * std::pow(2.0, k.block - 1) * (8000000.0 / 144) / 1048576.0;
    const double measured = Frequency(r.samples, 0, 0, 4410);
    EXPECT_NEAR(measured / expected, 1.0, 0.001) << "block " << k.block << " fnum " << k.fnum << ": " << measured;
  }
}

TEST(YmRender, SsgToneIs125000OverTp) {
  for (int tp : {50, 125, 284, 1000}) {
    std::string s = "0 ym2610 0 0x07 0x3E\n0 ym2610 0 0x08 0x0F\n";
    s += "0 ym2610 0 0x00 " + Hex(tp & 0xFF) + "\n0 ym2610 0 0x01 " + Hex(tp >> 8) + "\ns44100 end\n";
    const YmRenderResult r = Play(s);
    // The SSG wave does not swing around zero as the FM one does, so its crossings are taken at
    // half of its height. TP 284 should give about 440.1 Hz.
    const double measured = Frequency(r.samples, 0, 6553 / 2.0, 4410);
    EXPECT_NEAR(measured / (125000.0 / tp), 1.0, 0.001) << "TP " << tp << ": " << measured;
  }
}

TEST(YmRender, AllSixteenEnvelopeShapes) {
  const char* expected[16] = {
      "down,zero,zero", "down,zero,zero", "down,zero,zero", "down,zero,zero", "up,zero,zero",   "up,zero,zero",
      "up,zero,zero",   "up,zero,zero",   "down,down,down", "down,zero,zero", "down,up,down",   "down,full,full",
      "up,up,up",       "up,full,full",   "up,down,up",     "up,zero,zero",
  };
  for (int shape = 0; shape < 16; shape++) {
    std::string s = "0 ym2610 0 0x07 0x3F\n0 ym2610 0 0x08 0x10\n0 ym2610 0 0x0B 0xE8\n0 ym2610 0 0x0C 0x03\n";
    s += "0 ym2610 0 0x0D " + Hex(shape) + "\ns20000 end\n";
    const YmRenderResult r = Play(s);
    // One cycle is 0.128 s or 5644.8 output samples. The last probe, at 2.75 cycles, falls near
    // sample 15523, inside the 20000 rendered.
    const double cycle = 32 * 1000 * 8 / 2000000.0 * 44100;  // 32 steps of 1000 x 8 SSG clocks
    std::string got;
    for (int k = 0; k < 3; k++) {
      const int a = r.samples[2 * int(cycle * (k + 0.25))], b = r.samples[2 * int(cycle * (k + 0.75))];
      got += k ? "," : "";
      // The flat cases are tested before the slopes, because two equal samples would otherwise be
      // called "up".
      got += (a < 50 && b < 50) ? "zero" : (a > 6500 && b > 6500) ? "full" : a > b ? "down" : "up";
    }
    EXPECT_EQ(got, expected[shape]) << "shape " << shape;
  }
}

TEST(YmRender, AdpcmAStartEqualsEndPlays510NibblesThenFlagsItsEnd) {
  // 510 nibbles at 8 MHz / 432 last 27.54 ms (1533 chip samples, 1215 output samples); the
  // resampler's four taps carry the last one three output samples further.
  const YmRenderResult r = Play(
      "romsize a 0x10000\nrombytes a 0x1200 77 77 77 77\n"
      "0 ym2610 1 0x01 0x3F\n0 ym2610 1 0x08 0xDF\n0 ym2610 1 0x10 0x12\n0 ym2610 1 0x18 0x00\n"
      "0 ym2610 1 0x20 0x12\n0 ym2610 1 0x28 0x00\n0 ym2610 1 0x00 0x01\n"
      "60000 read 2\n140000 read 2\ns4410 end\n");
  int last = -1;
  // Finds the last left sample that is not zero, which is where the sound ends.
  for (size_t i = 0; i < r.samples.size() / 2; i++)
    if (r.samples[2 * i]) last = (int)i;
  EXPECT_NEAR(last, 1218, 2);
  ASSERT_EQ(r.reads.size(), 2u);
  // The reads fall at 15 ms and 35 ms of the 4 MHz clock, either side of the end at 27.54 ms.
  EXPECT_EQ(r.reads[0].value, 0);
  EXPECT_EQ(r.reads[1].value, 1);
}

TEST(YmRender, TimerPeriods) {
  const struct {
    const char* setup;
    int cycles;  // 4 MHz Z80 cycles between interrupts
  } cases[] = {
      {"0 ym2610 0 0x24 0xF8\n0 ym2610 0 0x25 0x00\n0 ym2610 0 0x27 0x05\n", 32 * 72},  // A: 1024 - 992 periods of 18 us
      {"0 ym2610 0 0x24 0x00\n0 ym2610 0 0x25 0x00\n0 ym2610 0 0x27 0x05\n", 1024 * 72},
      {"0 ym2610 0 0x26 0xF0\n0 ym2610 0 0x27 0x0A\n", 16 * 16 * 72},  // B: (256 - 240) x 16 periods
      {"0 ym2610 0 0x26 0x00\n0 ym2610 0 0x27 0x0A\n", 256 * 16 * 72},
  };
  for (auto& k : cases) {
    // The slowest case, 294912 cycles between interrupts, still fits six times into 2000000,
    // enough for the five rises required below.
    const YmRenderResult r = Play(std::string("autoack on\n") + k.setup + "2000000 end\n");
    std::vector<int64_t> rises;
    // Changes back to the inactive state are logged too and are left out, so the distances run
    // from rise to rise.
    for (const YmIrq& q : r.irqs)
      if (q.state) rises.push_back(q.cycle);
    ASSERT_GE(rises.size(), 5u) << k.setup;
    EXPECT_EQ(rises[0], k.cycles);
    for (size_t i = 1; i < rises.size(); i++) EXPECT_EQ(rises[i] - rises[i - 1], k.cycles) << k.setup;
  }
}

TEST(YmRender, ScriptErrorsNameTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"0 ym2610 2 0x28 0\n", "line 1"},
      {"clock 8000000\n5 ym2610 0 1 1\n3 ym2610 0 1 1\n", "line 3"},
      {"rom c x\n", "line 1"},
      {"rombytes a 0 GG\n", "line 1"},
  };
  for (auto& k : cases) {
    YmScript script;
    std::string error;
    EXPECT_FALSE(YmParseScript(k.text, "", script, error)) << k.text;
    // rfind from position 0 returns 0 only when the message begins with the expected text.
    EXPECT_EQ(error.rfind(k.error, 0), 0u) << error;
  }
}

}  // namespace
