// YM2610 chip: ports and banks, ADPCM-A, ADPCM-B, timers, and state loads into a fresh chip.
#include <gtest/gtest.h>

#include <vector>

#include "cind/snd/ay8910.h"
#include "cind/snd/ym2610.h"
#include "snd_test_util.h"

namespace {

// One logged call of the timer callback. The time asked for is count times period, so the test
// multiplies the two to get the seconds until expiry.
struct TimerCall {
  int n, c, count;
  double period;
};
// RecordTimer is a free function with no test object to write to, so the log is global. Create
// empties it, which lets a test count calls from the newest chip on.
std::vector<TimerCall> timerCalls;
void RecordTimer(int n, int c, int count, double period) { timerCalls.push_back({n, c, count, period}); }

// Gives each test a new SSG and YM2610 pair over two generated sample memories. A test may call
// Destroy and then Create to start again half-way; the memories keep their contents, because SetUp
// alone fills them.
class ChipTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> romA = std::vector<uint8_t>(0x10000), romB = std::vector<uint8_t>(0x10000);

  void SetUp() override {
    for (size_t i = 0; i < romA.size(); i++) {
      // The high byte of the index is added because i * 37 repeats every 256 bytes as a uint8_t.
      // Without it every 256-byte page of this memory would be the same, and playing from a wrong
      // page would sound right.
      romA[i] = (uint8_t)(i * 37 + (i >> 8));
      romB[i] = (uint8_t)(i * 91 + 7);
    }
    Create();
  }
  void TearDown() override { Destroy(); }
  // The ASSERT lines leave only this function when they fail, so a caller goes on to its next
  // statement even though the failure is recorded.
  void Create() {
    timerCalls.clear();
    CindStateExit();
    ASSERT_EQ(AY8910InitYM(0, 8000000, 55555, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    void* a[1] = {romA.data()};
    void* b[1] = {romB.data()};
    int sa = (int)romA.size(), sb = (int)romB.size();
    ASSERT_EQ(YM2610Init(1, 0, 8000000, 55555, a, &sa, b, &sb, RecordTimer, nullptr), 0);
  }
  void Destroy() {
    YM2610Shutdown();
    AY8910Exit(0);
    CindStateExit();
  }
  YM2610Chip* F() { return YM2610GetChip(0); }
  static void W(int bank, int reg, int v) { W0(bank, reg, v); }

 public:
  // Each bank has an address port and a data port: bank 0 uses 0 and 1, bank 1 uses 2 and 3. The
  // address has to go first, since the data lands in the register latched for that bank. Public so
  // that ProgramEverything, outside the class, can reach it.
  static void W0(int bank, int reg, int v) {
    YM2610Write(0, bank * 2, (uint8_t)reg);
    YM2610Write(0, bank * 2 + 1, (uint8_t)v);
  }

 protected:
  // FM left and right, then the SSG's three channels, of n samples.
  static std::vector<int16_t> Render(int n) {
    // One block of n samples per output, not interleaved: with n = 100 the left side is at 0 to
    // 99, the right at 100 to 199 and the SSG channels from 200 on.
    std::vector<int16_t> out(5 * n);
    int16_t* fm[2] = {&out[0], &out[n]};
    int16_t* ssg[3] = {&out[2 * n], &out[3 * n], &out[4 * n]};
    YM2610UpdateOne(0, fm, n);
    AY8910Update(0, ssg, n);
    return out;
  }
  // Looks at the first 2 * n samples, which are the left and right blocks of Render, so SSG output
  // does not count. Pass the same n as was rendered.
  static bool Silent(const std::vector<int16_t>& s, int n) {
    for (int i = 0; i < 2 * n; i++)
      if (s[i]) return false;
    return true;
  }
  // Starts ADPCM-A channel c. Start and end count 256-byte pages, so 0x12 to 0x12 covers 0x1200 to
  // 0x12FF. The key-on bit is written last, when addresses, pan and level are already in place.
  static void PlayA(int c, int start, int end, int panLevel) {
    W(1, 0x10 + c, start & 0xFF);
    W(1, 0x18 + c, start >> 8);
    W(1, 0x20 + c, end & 0xFF);
    W(1, 0x28 + c, end >> 8);
    W(1, 0x08 + c, panLevel);
    W(1, 0x00, 1 << c);
  }
  // Sounds one operator: the other three get 0x7F, the greatest attenuation. The high frequency
  // byte at 0xA4 goes before 0xA0, as the OPN chips take up the pair on the low write. In the
  // key-on value bit 2 picks the bank, so channel 2 of bank 1 is 0xF6.
  static void Tone(int ch, int bank) {
    const int o = ch;
    W(bank, 0xB0 + o, 0x07);
    W(bank, 0x30 + o, 0x01);
    W(bank, 0x40 + o, 0x00);
    for (int r : {0x44, 0x48, 0x4C}) W(bank, r + o, 0x7F);
    W(bank, 0x50 + o, 0x1F);
    W(bank, 0x80 + o, 0x0F);
    W(bank, 0xA4 + o, 0x22);
    W(bank, 0xA0 + o, 0x80);
    W(0, 0x28, 0xF0 | (bank * 4 + o));
  }
  static void Save(StateImage& img) {
    img.Save([](int action) {
      CindStateRegScan(action, nullptr);
      AY8910Scan(action, nullptr);
    });
  }
  static void Load(StateImage& img) {
    img.Load([](int action) {
      CindStateRegScan(action, nullptr);
      AY8910Scan(action, nullptr);
    });
  }
};

TEST_F(ChipTest, DataNeedsItsBankLatch) {
  W(0, 0x30, 0x11);
  YM2610Write(0, 0, 0x31);
  YM2610Write(0, 3, 0x55);  // bank 1 data after a bank 0 address
  // Bank 1 registers are kept 0x100 above bank 0, so 0x131 is where the stray 0x55 would have
  // landed.
  EXPECT_EQ(F()->REGS[0x131], 0);
  YM2610Write(0, 2, 0x32);
  YM2610Write(0, 1, 0x66);  // bank 0 data after a bank 1 address
  EXPECT_EQ(F()->REGS[0x32], 0);
  EXPECT_EQ(F()->REGS[0x30], 0x11);
}

TEST_F(ChipTest, ReadPorts) {
  W(0, 0x05, 0x0A);
  YM2610Write(0, 0, 0x05);
  EXPECT_EQ(YM2610Read(0, 1), 0x0A);
  // Address 0xFF reads back 1 instead of a register, while 0x10 lies just past the SSG's sixteen
  // registers and reads 0.
  YM2610Write(0, 0, 0xFF);
  EXPECT_EQ(YM2610Read(0, 1), 1);
  YM2610Write(0, 0, 0x10);
  EXPECT_EQ(YM2610Read(0, 1), 0);
  EXPECT_EQ(YM2610Read(0, 3), 0);
  EXPECT_EQ(YM2610Read(0, 0), 0);  // not busy, no flags
}

TEST_F(ChipTest, AdpcmAStartEqualsEndPlays510Nibbles) {
  W(1, 0x01, 0x3F);
  PlayA(0, 0x12, 0x12, 0xDF);
  // ADPCM-A takes a nibble every third sample (8 MHz / 432 against 8 MHz / 144), so 510 nibbles
  // last 1530 samples. The channel must still run after 1500 and be done after 1600.
  Render(1500);
  EXPECT_EQ(F()->adpcm[0].flag, 1);
  EXPECT_EQ(YM2610Read(0, 2), 0);
  Render(100);
  EXPECT_EQ(F()->adpcm[0].flag, 0);
  // addr counts nibbles and start counts bytes, hence the doubling.
  EXPECT_EQ(F()->adpcm[0].addr - F()->adpcm[0].start * 2, 510u);
  EXPECT_EQ(YM2610Read(0, 2), 0x01);
  EXPECT_GE(F()->adpcm[0].a_step, 0);
  EXPECT_LE(F()->adpcm[0].a_step, 768);
}

TEST_F(ChipTest, EndFlagMaskClearsAndSuppresses) {
  W(1, 0x01, 0x3F);
  PlayA(0, 0x12, 0x12, 0xDF);
  Render(1600);
  ASSERT_EQ(YM2610Read(0, 2), 0x01);
  // Writing a mask bit clears a flag already raised and also keeps a later end from raising it.
  // The mask has to go back to 0 before channel 1 can report its end as 0x02.
  W(0, 0x1C, 0x3F);
  EXPECT_EQ(YM2610Read(0, 2), 0);
  PlayA(1, 0x20, 0x20, 0xDF);
  Render(1600);
  EXPECT_EQ(F()->adpcm[1].flag, 0);
  EXPECT_EQ(YM2610Read(0, 2), 0);
  W(0, 0x1C, 0x00);
  PlayA(1, 0x20, 0x20, 0xDF);
  Render(1600);
  EXPECT_EQ(YM2610Read(0, 2), 0x02);
}

TEST_F(ChipTest, AdpcmALevelsAndPan) {
  const struct {
    int tl, panLevel;
    // The top two bits of panLevel switch the sides on and the low five are the level. 0x1F has
    // full level but no side, and 0x80 has level 0 on one side and is still heard.
    bool heard;
  } cases[] = {{0x3F, 0xDF, true}, {0x00, 0xDF, false}, {0x3F, 0x1F, false}, {0x3F, 0x80, true}};
  for (auto& k : cases) {
    Destroy();
    Create();
    W(1, 0x01, k.tl);
    PlayA(0, 0x12, 0x14, k.panLevel);
    // Pages 0x12 to 0x14 hold 1534 nibbles, about 4600 samples, so the channel is still running
    // after 3000 and its flag reads 1.
    const std::vector<int16_t> s = Render(3000);
    EXPECT_EQ(!Silent(s, 3000), k.heard) << "TL " << k.tl << " pan/level " << k.panLevel;
    EXPECT_EQ(F()->adpcm[0].flag, 1);  // plays (and ends) whether heard or not
  }
}

TEST_F(ChipTest, FmChannelsZeroAndThreeNeverSound) {
  const struct {
    int ch, bank;
    bool heard;
  } cases[] = {{0, 0, false}, {0, 1, false}, {1, 0, true}, {2, 1, true}};
  for (auto& k : cases) {
    Destroy();
    Create();
    Tone(k.ch, k.bank);
    EXPECT_EQ(!Silent(Render(500), 500), k.heard) << "channel " << k.ch << " bank " << k.bank;
  }
}

TEST_F(ChipTest, TimerAShortestPeriodAndSilentFlag) {
  // The two registers form a ten-bit value, 0xFF * 4 + 3 = 1023, and the timer runs 1024 - 1023 =
  // 1 period of 144 clocks.
  W(0, 0x24, 0xFF);
  W(0, 0x25, 0x03);
  W(0, 0x27, 0x01);  // load A without its flag
  ASSERT_EQ(timerCalls.size(), 1u);
  EXPECT_EQ(timerCalls[0].count, 1);
  EXPECT_DOUBLE_EQ(timerCalls[0].period * timerCalls[0].count, 144.0 / 8000000);
  EXPECT_EQ(YM2610TimerOver(0, 0), 0);
  EXPECT_EQ(YM2610Read(0, 0) & 1, 0);
  EXPECT_EQ(timerCalls.size(), 2u);  // re-armed
  W(0, 0x27, 0x05);
  YM2610TimerOver(0, 0);
  EXPECT_EQ(YM2610Read(0, 0) & 1, 1);
}

TEST_F(ChipTest, CsmKeysChannelThreeAtTimerA) {
  OPNSlot* slots = F()->CH[2].SLOT;
  // A planted phase that is back at 0 proves the key-on happened, since the key itself is off
  // again by the time the test looks.
  for (int k = 0; k < 4; k++) slots[k].phasecount = 12345;
  W(0, 0x27, 0x85);  // CSM, load timer A with its flag
  YM2610TimerOver(0, 0);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(slots[k].phasecount, 0u) << k;
    EXPECT_EQ(slots[k].state, 1) << k;  // keyed on and straight off: release
    EXPECT_EQ(slots[k].key, 0u) << k;
  }
}

TEST_F(ChipTest, ThreeSlotModeGivesOperatorsTheirOwnFrequencies) {
  W(0, 0x27, 0x40);
  const int fnum[3] = {0x100, 0x200, 0x300};  // 0xA8/0xAC, 0xA9/0xAD, 0xAA/0xAE
  for (int i = 0; i < 3; i++) {
    W(0, 0xAC + i, 0x20 | (fnum[i] >> 8));
    W(0, 0xA8 + i, fnum[i] & 0xFF);
  }
  W(0, 0xA6, 0x20);
  W(0, 0xA2, 0x40);  // the channel's own: operator 4
  for (int r : {0x32, 0x36, 0x3A, 0x3E}) W(0, r, 0x01);
  Render(1);
  const OPNSlot* s = F()->CH[2].SLOT;
  // The four frequencies share block 4 and multiple 1, so the increments follow fnum alone:
  // operator 1 runs 0x200 / 0x40 = 8 times as fast as operator 4, and the other two 12 and 4
  // times.
  const uint32_t base = s[3].Incr;  // fnum 0x040
  EXPECT_EQ(s[0].Incr / base, 0x200u / 0x40);  // operator 1 takes 0xA9
  EXPECT_EQ(s[2].Incr / base, 0x300u / 0x40);  // operator 2 takes 0xAA
  EXPECT_EQ(s[1].Incr / base, 0x100u / 0x40);  // operator 3 takes 0xA8
}

TEST_F(ChipTest, AdpcmBPlaysFromMemory) {
  DeltaTUnit& d = F()->deltaT;
  W(0, 0x12, 0x12);  // start 0x1200
  W(0, 0x13, 0x00);
  W(0, 0x14, 0x12);  // end 0x12FF
  W(0, 0x15, 0x00);
  W(0, 0x19, 0x00);
  W(0, 0x1A, 0x80);  // delta-N 0x8000: a nibble every second sample
  W(0, 0x1B, 0xFF);
  W(0, 0x11, 0xC0);
  EXPECT_EQ(d.limit, 0xFFFFFFFFu);
  W(0, 0x10, 0x80);  // external memory is forced on the YM2610
  EXPECT_EQ(d.portstate, 0xA0);
  int samples = 0;
  // 510 nibbles at one per two samples take 1020 samples; the bound of 1100 ends the loop if the
  // unit fails to stop. Rendering one sample at a time lets the step size be checked after each.
  for (; samples < 1100 && (d.portstate & 0x80); samples++) {
    Render(1);
    ASSERT_GE(d.adpcmd, 127);
    ASSERT_LE(d.adpcmd, 24576);
  }
  EXPECT_EQ(d.now_addr - d.start * 2, 510u);
  EXPECT_EQ(YM2610Read(0, 2), 0x80);
  EXPECT_EQ(d.PCM_BSY, 0);
  // Repeat keeps playing; control 1 bit 0 stops at once.
  W(0, 0x10, 0x90);
  Render(600);
  EXPECT_EQ(d.portstate & 0x80, 0x80);
  W(0, 0x10, 0x01);
  EXPECT_EQ(d.portstate, 0);
}

TEST_F(ChipTest, AdpcmBDeltaZeroHoldsLevelZeroSilences) {
  DeltaTUnit& d = F()->deltaT;
  W(0, 0x12, 0x10);
  W(0, 0x14, 0x20);
  W(0, 0x1B, 0x00);  // level 0
  W(0, 0x11, 0xC0);
  W(0, 0x10, 0x80);
  const uint32_t addr = d.now_addr;
  EXPECT_TRUE(Silent(Render(100), 100));
  EXPECT_EQ(d.now_addr, addr);  // delta-N 0: never advances
  W(0, 0x1A, 0x40);
  W(0, 0x1B, 0x80);
  Render(100);
  EXPECT_GT(d.now_addr, addr);
}

// A rich sound: FM with LFO, SSG tone, noise and envelope, ADPCM-A and ADPCM-B.
static void ProgramEverything() {
  for (int bank = 0; bank < 2; bank++) {
    for (int ch = 1; ch < 3; ch++) {
      // The formula gives registers, channels and banks differing but repeatable values, so a
      // field restored into the wrong place is likely to change the sound.
      for (int r = 0x30; r < 0x90; r += 4) ChipTest::W0(bank, r + ch, (r * 7 + ch * 13 + bank) & 0x7F);
      ChipTest::W0(bank, 0x40 + ch, 0x10);
      ChipTest::W0(bank, 0xB0 + ch, 0x30 + ch * 2 + bank);
      ChipTest::W0(bank, 0xB4 + ch, 0xC0 | 0x37);
      ChipTest::W0(bank, 0xA4 + ch, 0x1A + ch);
      ChipTest::W0(bank, 0xA0 + ch, 0x40 + ch * 30);
      ChipTest::W0(0, 0x28, 0xF0 | (bank * 4 + ch));
    }
  }
  ChipTest::W0(0, 0x22, 0x0C);
  const int ssg[14][2] = {{0, 0x40}, {1, 0}, {2, 0x33}, {3, 1}, {4, 0x99}, {6, 9}, {7, 0x30}, {8, 0x0C}, {9, 0x10}, {10, 0x07}, {11, 0x30}, {12, 0}, {13, 0x0E}, {5, 0}};
  for (auto& r : ssg) ChipTest::W0(0, r[0], r[1]);
  ChipTest::W0(1, 0x01, 0x3F);
  for (int c = 0; c < 6; c++) {
    ChipTest::W0(1, 0x10 + c, 0x10 * c);
    ChipTest::W0(1, 0x20 + c, 0x10 * c + 0x0F);
    ChipTest::W0(1, 0x08 + c, 0xC0 | (c * 3));
  }
  ChipTest::W0(1, 0x00, 0x3F);
  ChipTest::W0(0, 0x12, 0x00);
  ChipTest::W0(0, 0x13, 0x01);
  ChipTest::W0(0, 0x14, 0xFF);
  ChipTest::W0(0, 0x15, 0x01);
  ChipTest::W0(0, 0x19, 0x34);
  ChipTest::W0(0, 0x1A, 0x52);
  ChipTest::W0(0, 0x1B, 0xC0);
  ChipTest::W0(0, 0x11, 0xC0);
  ChipTest::W0(0, 0x10, 0x90);
}

TEST_F(ChipTest, LoadIntoFreshChipContinuesIdentically) {
  ProgramEverything();
  Render(3000);
  YM2610Write(0, 0, 0x09);  // the SSG latch points at channel B's level
  StateImage img;
  Save(img);
  const std::vector<int16_t> straight = Render(6000);
  // Taken before Destroy, because F() refers to the new chip afterwards.
  const uint8_t latch = 9, lfo = F()->REGS[0x22];

  Destroy();
  Create();
  Load(img);
  EXPECT_EQ(AY8910Chips[0].registerLatch, latch);
  EXPECT_EQ(F()->OPN.lfo_inc, F()->OPN.lfo_freq[lfo & 7]);
  const std::vector<int16_t> loaded = Render(6000);
  ASSERT_EQ(loaded.size(), straight.size());
  int differ = 0;
  for (size_t i = 0; i < straight.size(); i++) differ += loaded[i] != straight[i];
  // Counted first so that a mismatch gives one failure instead of up to 30000. The check after it
  // rules out two silent runs comparing equal.
  EXPECT_EQ(differ, 0);
  EXPECT_FALSE(Silent(straight, 6000));
}

// A loaded chip holds exactly what it loaded, channels never written included: otherwise a machine
// that rolled back and one that did not would hold different state images.
TEST_F(ChipTest, LoadIntoFreshChipSavesTheSameImage) {
  ProgramEverything();
  PlayA(0, 0x12, 0x40, 0xDF);
  Render(3000);
  StateImage saved;
  Save(saved);

  Destroy();
  Create();
  Load(saved);
  StateImage again;
  Save(again);
  // An area missing from the second image is created empty by the lookup and fails the comparison.
  for (const auto& [name, bytes] : saved.areas) EXPECT_EQ(again.areas[name], bytes) << name;
}

TEST_F(ChipTest, LoadedFieldsAreBroughtIntoRange) {
  W(1, 0x01, 0x3F);
  PlayA(0, 0x12, 0x40, 0xDF);
  Render(100);
  StateImage img;
  Save(img);
  img.areas["YM2610.CH0:a_step 0"] = {0xFF, 0xFF, 0x00, 0x00};
  img.areas["YM2610.CH1.SLOT1:ksr 0"] = {0xFF};
  img.areas["YM2610.CH1:kcode 0"] = {0xFF};
  img.areas["YM2610:DeltaT.now_addr 0"] = {0xFF, 0xFF, 0xFF, 0xFF};
  img.areas["YM2610:index 0"] = {0x7F};
  ASSERT_EQ(img.areas["YM2610:regs 0"].size(), 512u);
  Load(img);
  EXPECT_LE(F()->adpcm[0].a_step, 768);
  EXPECT_LE(F()->CH[1].SLOT[0].ksr, 31);
  EXPECT_LE(F()->CH[1].kcode, 31);
  EXPECT_LE(F()->deltaT.now_addr, 0x1FFFFFFu);
  EXPECT_EQ(F()->OPN.ST.index, 0);
  Render(2000);  // runs without reading outside tables or memory
}

}  // namespace
