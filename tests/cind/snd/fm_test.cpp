// OPN FM core: libm-built tables against their check values, prescaler, register decode,
// envelope rules, timers and the LFO.
#include <gtest/gtest.h>

#include <vector>

#include "cind/snd/fm_opn.h"

namespace {

// Drives the OPN core straight through register writes and checks the tables, keys, timers,
// envelope states and LFO counter that result. Most tests build a Core, whose constructor brings
// clock, prescaler and registers to a known start; Tick then moves the envelopes by hand, because
// no chip render loop runs here. Timer requests reach RecordTimer, which appends them to the
// shared timerCalls list.
struct TimerCall {
  int n, c, count;
};
std::vector<TimerCall> timerCalls;
void RecordTimer(int n, int c, int count, double) { timerCalls.push_back({n, c, count}); }

// A core at freqbase 1.0 with six channels, reset the way the chips reset it.
struct Core {
  OPNCore opn{};
  OPNChannel ch[6]{};
  explicit Core(uint8_t type) {
    OPNBuildTables();
    opn.type = type;
    opn.P_CH = ch;
    // Clock / rate / prescaler is the frequency base: 144 x 44100 / 44100 / 144 = 1.0, which keeps
    // the expected table values free of scaling.
    opn.ST.clock = 144 * 44100;
    opn.ST.rate = 44100;
    opn.ST.timer_handler = RecordTimer;
    OPNApplyPrescaler(&opn, 144, 144, 0);
    OPNSetIrqMask(&opn.ST, 3);
    OPNWriteControl(&opn, 0x27, 0x30);
    OPNResetChannels(&opn, ch, 6);
    // Registers are cleared from the top down in both banks; address | 0x100 is the second bank's
    // copy. 0xB4 to 0xB6 get 0xC0, which turns on both output sides, and the rest down to 0x30 get
    // 0.
    for (int r = 0xB6; r >= 0xB4; r--) {
      OPNWriteChannelReg(&opn, r, 0xC0);
      OPNWriteChannelReg(&opn, r | 0x100, 0xC0);
    }
    for (int r = 0xB2; r >= 0x30; r--) {
      OPNWriteChannelReg(&opn, r, 0);
      OPNWriteChannelReg(&opn, r | 0x100, 0);
    }
    // Emptied last, so a request made by the set-up writes above cannot shift the indexes a test
    // compares.
    timerCalls.clear();
  }
  void Tick(int n) {
    for (int i = 0; i < n; i++) {
      // The envelope counter is shared by all channels, so it moves once per tick, ahead of the
      // loop over the six.
      opn.eg_cnt++;
      for (auto& c : ch) OPNAdvanceEnvelopes(&opn, &c);
    }
  }
};

TEST(OpnTables, CheckValues) {
  OPNBuildTables();
  const struct {
    int index;
    int32_t value;
  } level[] = {{0, 8168}, {1, -8168}, {2, 8148}, {3, -8148}, {510, 4096}, {512, 4084}, {6654, 1}, {6655, -1}};
  // Even entries are positive and the odd entry after each is its negative. 256 pairs further on
  // the level has halved: 8168 at index 0, 4084 at index 512.
  for (auto& l : level) EXPECT_EQ(OPNLevelTable[l.index], l.value) << "level " << l.index;
  const struct {
    int index;
    uint32_t value;
  } sine[] = {{0, 4274}, {1, 3462}, {2, 3086}, {3, 2838}, {255, 0}, {256, 0}, {257, 0}, {512, 4275}};
  // Entries are attenuations with the sign in bit 0. They fall to 0 at the peak around 256; 512
  // starts the negative half and so holds 4274 with bit 0 set, 4275.
  for (auto& s : sine) EXPECT_EQ(OPNSineTable[s.index], s.value) << "sine " << s.index;
  // Every fnum bit at depth 7, step 7: 1 + 3 + 6 + 12 + 24 + 48 + 96.
  const int base = 127 * 256 + 7 * 32;
  // The 32 steps mirror within each half and change sign in the second: steps 7 and 8 both give
  // 190, steps 23 and 24 both give -190.
  EXPECT_EQ(OPNLfoPmTable[base + 7], 190);
  EXPECT_EQ(OPNLfoPmTable[base + 8], 190);
  EXPECT_EQ(OPNLfoPmTable[base + 7 + 16], -190);
  EXPECT_EQ(OPNLfoPmTable[base + 24], -190);
  EXPECT_EQ(OPNLfoPmTable[1 * 256 + 7 * 32 + 4], 1);  // fnum bit 4 alone, depth 7
}

TEST(OpnPrescaler, ValuesAtFreqbaseOne) {
  Core c(OPN_TYPE_YM2610);
  EXPECT_DOUBLE_EQ(c.opn.ST.freqbase, 1.0);
  // At frequency base 1.0 an entry is its index x 2048, so the last is 4095 x 2048 = 8386560, and
  // fn_max is the value one index further, 4096 x 2048.
  EXPECT_EQ(c.opn.fn_table[1], 2048u);
  EXPECT_EQ(c.opn.fn_table[4095], 8386560u);
  EXPECT_EQ(c.opn.fn_max, 8388608u);
  EXPECT_EQ(c.opn.eg_timer_add, 65536u);
  // These are 2^24 divided by 108, 77, 71, 67, 62, 44, 8 and 5 with the fraction dropped, for
  // instance 2^24 / 5 = 3355443.2.
  const uint32_t lfo[8] = {155344, 217885, 236298, 250406, 270600, 381300, 2097152, 3355443};
  for (int r = 0; r < 8; r++) EXPECT_EQ(c.opn.lfo_freq[r], lfo[r]) << r;
  EXPECT_DOUBLE_EQ(c.opn.ST.TimerBase, 144.0 / (144 * 44100));
}

// The low two bits choose the channel and 3 chooses none. On a YM2610 bit 2 adds three, so 5 keys
// channel 4; the YM2203 ignores that bit, so 5 keys channel 1 and 7 counts as 3.
TEST(OpnKeys, KeyOnRegisterSelectsChannels) {
  const struct {
    uint8_t type;
    int value;
    int channel;  // -1: nothing keyed
  } cases[] = {
      {OPN_TYPE_YM2610, 0xF0, 0}, {OPN_TYPE_YM2610, 0xF1, 1}, {OPN_TYPE_YM2610, 0xF3, -1},
      {OPN_TYPE_YM2610, 0xF5, 4}, {OPN_TYPE_YM2203, 0xF5, 1}, {OPN_TYPE_YM2203, 0xF7, -1},
  };
  for (auto& k : cases) {
    Core c(k.type);
    OPNWriteControl(&c.opn, 0x28, k.value);
    for (int ch = 0; ch < 6; ch++) {
      for (int s = 0; s < 4; s++) {
        EXPECT_EQ(c.ch[ch].SLOT[s].key, ch == k.channel ? 1u : 0u) << "value " << k.value << " ch " << ch;
      }
    }
  }
  // Key bits 4..7 are operators 1, 2, 3, 4: storage positions 0, 2, 1, 3.
  Core c(OPN_TYPE_YM2610);
  OPNWriteControl(&c.opn, 0x28, 0x21);
  EXPECT_EQ(c.ch[1].SLOT[2].key, 1u);
  EXPECT_EQ(c.ch[1].SLOT[1].key, 0u);
  EXPECT_EQ(c.ch[1].SLOT[2].state, 4);
}

TEST(OpnTimers, LoadOnceStopReportsZero) {
  Core c(OPN_TYPE_YM2610);
  OPNWriteControl(&c.opn, 0x24, 0xFF);
  OPNWriteControl(&c.opn, 0x25, 0x01);  // TA = 1021
  OPNWriteControl(&c.opn, 0x26, 0xF0);  // TB = 240
  OPNWriteControl(&c.opn, 0x27, 0x03);
  OPNWriteControl(&c.opn, 0x27, 0x03);  // a second load of running timers changes nothing
  OPNWriteControl(&c.opn, 0x27, 0x00);
  // Each pair is timer number and count. Timer B is reported ahead of A, both on load and on stop,
  // and a stop is a request with count 0.
  const std::vector<std::vector<int>> expected = {{1, (256 - 240) * 16}, {0, 1024 - 1021}, {1, 0}, {0, 0}};
  ASSERT_EQ(timerCalls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(timerCalls[i].c, expected[i][0]) << i;
    EXPECT_EQ(timerCalls[i].count, expected[i][1]) << i;
  }
  // Overflow with the flag enabled sets status and re-arms with the current value.
  OPNWriteControl(&c.opn, 0x27, 0x05);
  OPNTimerAOver(&c.opn);
  EXPECT_EQ(c.opn.ST.status & 1, 1);
  EXPECT_EQ(timerCalls.back().count, 3);
  OPNWriteControl(&c.opn, 0x27, 0x15);  // bit 4 resets flag A
  EXPECT_EQ(c.opn.ST.status & 1, 0);
}

TEST(OpnEnvelope, AttackRateRows) {
  Core c(OPN_TYPE_YM2610);
  OPNSlot& s = c.ch[1].SLOT[0];
  OPNWriteChannelReg(&c.opn, 0x51, 0x00);  // AR 0: no increment at all
  EXPECT_EQ(s.eg_sel_ar, 18 * 8);
  // The high byte goes first: it is held until the write of the low byte completes the pitch.
  OPNWriteChannelReg(&c.opn, 0xA5, 0x3F);  // block 7, fnum 0x7FF: key code 31
  OPNWriteChannelReg(&c.opn, 0xA1, 0xFF);
  OPNWriteChannelReg(&c.opn, 0x51, 0xDF);  // KS 3, AR 31
  // The rates follow the key code only after a refresh. KS 3 adds the whole key code, so ksr is
  // 31.
  OPNRefreshChannel(&c.opn, &c.ch[1]);
  EXPECT_EQ(s.ksr, 31);
  EXPECT_EQ(s.eg_sh_ar, 0);
  EXPECT_EQ(s.eg_sel_ar, 17 * 8);
}

TEST(OpnEnvelope, FastestReleaseReachesSilence) {
  // RR 15 gives rate index 94 (row 16, eight steps a tick): a key-off falls silent at once.
  Core c(OPN_TYPE_YM2610);
  OPNSlot& s = c.ch[0].SLOT[0];
  OPNWriteChannelReg(&c.opn, 0x50, 0x1F);
  OPNWriteChannelReg(&c.opn, 0x80, 0x0F);
  OPNRefreshChannel(&c.opn, &c.ch[0]);
  EXPECT_EQ(s.eg_sel_rr, 16 * 8);
  OPNWriteControl(&c.opn, 0x28, 0x10);
  // With SL 0 the decay ends at once, so 20 ticks at AR 31 reach sustain, state 2. The key-off
  // below then tests the release and not an unfinished attack.
  c.Tick(20);
  ASSERT_EQ(s.state, 2);
  OPNWriteControl(&c.opn, 0x28, 0x00);
  c.Tick(200);
  EXPECT_EQ(s.state, 0);
  EXPECT_EQ(s.volume, 1023);
}

TEST(OpnEnvelope, SustainLevel15DecayClampByChipType) {
  const struct {
    uint8_t type;
    bool clamped;
  } cases[] = {{OPN_TYPE_YM2610, false}, {OPN_TYPE_YM2612, true}};
  for (auto& k : cases) {
    Core c(k.type);
    OPNSlot& s = c.ch[0].SLOT[0];
    OPNWriteChannelReg(&c.opn, 0x50, 0x1F);  // AR 31
    OPNWriteChannelReg(&c.opn, 0x60, 0x1A);  // DR 26
    OPNWriteChannelReg(&c.opn, 0x80, 0xF0);  // SL 15
    // Sustain level 15 is a special case: it stands for 31 x 32 = 992, not 15 x 32 = 480.
    EXPECT_EQ(s.sl, 992u);
    OPNRefreshChannel(&c.opn, &c.ch[0]);
    OPNWriteControl(&c.opn, 0x28, 0x10);
    // Ticking singly stops on the very tick that enters sustain, so the volume seen is where the
    // decay ended. The bound keeps a decay that never ends from hanging the test.
    for (int i = 0; i < 100000 && s.state != 2; i++) c.Tick(1);
    ASSERT_EQ(s.state, 2);
    if (k.clamped) {
      EXPECT_EQ(s.volume, 992);
    } else {
      // A decay step adds at most 8, so without the clamp the volume may pass 992 by up to 7.
      EXPECT_GE(s.volume, 992);
      EXPECT_LT(s.volume, 992 + 8);
    }
  }
}

TEST(OpnOperators, QuietOperatorSilentButPhaseAdvances) {
  Core c(OPN_TYPE_YM2610);
  OPNWriteChannelReg(&c.opn, 0xB1, 0x07);  // algorithm 7: every operator a carrier
  for (int r : {0x41, 0x45, 0x49, 0x4D}) OPNWriteChannelReg(&c.opn, r, 0x7F);  // TL 127
  for (int r : {0x51, 0x55, 0x59, 0x5D}) OPNWriteChannelReg(&c.opn, r, 0x1F);
  OPNWriteChannelReg(&c.opn, 0x31, 0x01);
  OPNWriteChannelReg(&c.opn, 0xA5, 0x22);
  OPNWriteChannelReg(&c.opn, 0xA1, 0x80);
  OPNWriteControl(&c.opn, 0x28, 0xF1);
  OPNRefreshChannel(&c.opn, &c.ch[1]);
  const uint32_t before = c.ch[1].SLOT[0].phasecount;
  for (int i = 0; i < 100; i++) {
    // The channel output is a global, cleared before each calculation so that the value checked
    // belongs to one sample.
    OPNChannelOut[1] = 0;
    c.Tick(1);
    OPNCalcChannel(&c.opn, &c.ch[1], 1);
    ASSERT_EQ(OPNChannelOut[1], 0);
  }
  EXPECT_NE(c.ch[1].SLOT[0].phasecount, before);
  // With TL 0 the same channel sounds, each carrier within -8168..8168.
  OPNWriteChannelReg(&c.opn, 0x41, 0x00);
  // One tick lets the envelope take in the new total level. The other three carriers stay at TL
  // 127, so the peak is that of a single operator.
  c.Tick(1);
  int peak = 0;
  for (int i = 0; i < 200; i++) {
    OPNChannelOut[1] = 0;
    OPNCalcChannel(&c.opn, &c.ch[1], 1);
    peak = std::max(peak, std::abs(OPNChannelOut[1]));
  }
  EXPECT_GT(peak, 4000);
  EXPECT_LE(peak, 8168);
}

TEST(OpnLfo, OffKeepsCounter) {
  Core c(OPN_TYPE_YM2610);
  OPNWriteControl(&c.opn, 0x22, 0x0F);
  for (int i = 0; i < 10; i++) OPNAdvanceLfo(&c.opn);
  const uint32_t cnt = c.opn.lfo_cnt;
  EXPECT_EQ(cnt, 10 * 3355443u);
  // Same rate with the enable bit 3 clear: the counter must hold its value, and count on from
  // there once the bit returns.
  OPNWriteControl(&c.opn, 0x22, 0x07);
  OPNAdvanceLfo(&c.opn);
  EXPECT_EQ(c.opn.lfo_cnt, cnt);
  EXPECT_EQ(OPNLfoAM, 0u);
  OPNWriteControl(&c.opn, 0x22, 0x0F);
  OPNAdvanceLfo(&c.opn);
  EXPECT_EQ(c.opn.lfo_cnt, cnt + 3355443u);
  // The YM2203 has no LFO register.
  Core d(OPN_TYPE_YM2203);
  OPNWriteControl(&d.opn, 0x22, 0x0F);
  EXPECT_EQ(d.opn.lfo_inc, 0u);
}

}  // namespace
