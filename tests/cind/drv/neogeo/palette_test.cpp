// Palette: the resistor ladders, the conversions, the write handlers and the two banks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cind/cind.h"
#include "cind/resnet.h"
#include "cind/drv/neogeo/neogeo.h"

namespace {

// Checks the palette from its resistor weights up to the converted host colours. Pack serves as
// the colour callback: it yields 0xRRGGBB and ignores its fourth argument, so expected values can
// be written as plain channels. The fixture supplies two blank source banks, tests write words
// through the handlers, and the results are read back through NeoPalette. That pointer follows the
// shown bank, so NeoSetPalette has to run after each change of nNeoPaletteBank.
uint32_t Pack(int r, int g, int b, int) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

class PaletteTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> banks[2] = {std::vector<uint8_t>(0x2000), std::vector<uint8_t>(0x2000)};
  void SetUp() override {
    // The allocator has to be up before NeoInitPalette takes its tables from it, and CindHighCol
    // has to be set before anything is converted.
    CindInitMemoryManager();
    CindHighCol = Pack;
    NeoPalSrc[0] = banks[0].data();
    NeoPalSrc[1] = banks[1].data();
    ASSERT_EQ(NeoInitPalette(), 0);
    nNeoPaletteBank = 0;
    NeoSetPalette();
    NeoUpdatePalette();
  }
  void TearDown() override {
    NeoExitPalette();
    CindExitMemoryManager();
    NeoPalSrc[0] = NeoPalSrc[1] = nullptr;
  }
  static uint32_t RGB(int r, int g, int b) { return Pack(r, g, b, 0); }
};

TEST_F(PaletteTest, LadderWeights) {
  // Lightest bit first; the six normal weights add up to 255, the dark ones to about 143, which
  // are the two whites expected in Conversions.
  const double normal[6] = {3.6559, 7.6869, 13.6267, 29.9788, 63.7846, 136.2671};
  const double dark[6] = {2.0496, 4.3094, 7.6393, 16.8065, 35.7585, 76.3932};
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(NeoPalWeights[i], normal[i], 5e-5) << i;
    EXPECT_NEAR(NeoPalWeightsDark[i], dark[i], 5e-5) << i;
  }
}

TEST_F(PaletteTest, Conversions) {
  struct Case {
    uint16_t word;
    uint32_t normal, dark;
  };
  // In 0x1234 red is nibble 2 (29.98, so 30), green is 3 (13.63 + 29.98, so 44), and blue is 4
  // plus its low bit from bit 12 (63.78 + 7.69, so 71). Bit 15 adds the lightest weight to all
  // three channels.
  const Case cases[] = {
      {0x0000, RGB(0, 0, 0), RGB(0, 0, 0)},
      {0xFFFF, RGB(255, 255, 255), RGB(143, 143, 143)},
      {0x7FFF, RGB(251, 251, 251), RGB(141, 141, 141)},
      {0x8000, RGB(4, 4, 4), RGB(2, 2, 2)},
      {0x0F00, RGB(244, 0, 0), RGB(137, 0, 0)},
      {0x4000, RGB(8, 0, 0), RGB(4, 0, 0)},
      {0x1234, RGB(30, 44, 71), RGB(17, 24, 40)},
  };
  for (const Case& c : cases) {
    bNeoDarkenPalette = 0;
    EXPECT_EQ(NeoPalConvert(c.word), c.normal) << std::hex << c.word;
    bNeoDarkenPalette = 1;
    EXPECT_EQ(NeoPalConvert(c.word), c.dark) << std::hex << c.word;
  }
}

TEST_F(PaletteTest, WritesLandInTheShownBank) {
  NeoPalWriteByte(0x400000, 0x0F);  // bits 15-8 of entry 0
  NeoPalWriteByte(0x400001, 0x00);
  EXPECT_EQ(NeoPalette[0], RGB(244, 0, 0));
  NeoPalWriteByte(0x400001, 0x34);  // bits 7-0
  EXPECT_EQ(NeoPalette[0], NeoPalConvert(0x0F34));
  NeoPalWriteWord(0x7FFFFE, 0x1234);  // the bank repeats through 0x7FFFFF: entry 4095
  EXPECT_EQ(NeoPalette[4095], RGB(30, 44, 71));
  uint16_t stored;
  std::memcpy(&stored, NeoPalSrc[0] + 0x1FFE, 2);
  EXPECT_EQ(stored, 0x1234);
  // Both bytes of 0x1234 are nonzero, so a stray write to the hidden bank would show here in
  // either byte order.
  EXPECT_EQ(banks[1][0x1FFE], 0);
}

TEST_F(PaletteTest, UnchangedValueConvertsNothingUntilTheRecalculation) {
  NeoPalWriteWord(0x400010, 0x1234);
  bNeoDarkenPalette = 1;
  NeoRecalcPalette = 1;
  // Offset 0x10 is entry 8. Rewriting the same word leaves the old colour in place, even with
  // darkening on and a recalculation pending; only NeoUpdatePalette converts it again and clears
  // the flag.
  NeoPalWriteWord(0x400010, 0x1234);
  EXPECT_EQ(NeoPalette[8], RGB(30, 44, 71));
  NeoUpdatePalette();
  EXPECT_EQ(NeoPalette[8], RGB(17, 24, 40));
  EXPECT_EQ(NeoRecalcPalette, 0);
  for (int bank = 0; bank < 2; bank++) EXPECT_EQ(std::memcmp(NeoPalLastWord[bank], NeoPalSrc[bank], 0x2000), 0);
}

TEST_F(PaletteTest, BanksKeepTheirColours) {
  NeoPalWriteWord(0x400000, 0x0F00);
  nNeoPaletteBank = 1;
  NeoSetPalette();
  NeoPalWriteWord(0x400000, 0x00F0);
  EXPECT_EQ(NeoPalette[0], RGB(0, 244, 0));
  EXPECT_EQ(pCindDrvPalette, NeoPalette);
  nNeoPaletteBank = 0;
  NeoSetPalette();
  // No NeoUpdatePalette runs after the switch back, so the red must have survived in bank 0's own
  // table.
  EXPECT_EQ(NeoPalette[0], RGB(244, 0, 0));
}

TEST_F(PaletteTest, FailedAllocationFailsTheSetUp) {
  NeoExitPalette();
  // Take every block the allocator has but three: the fourth palette table cannot be had.
  std::vector<uint8_t*> held;
  while (uint8_t* p = CindMalloc(1)) held.push_back(p);
  // Two tables for each of two banks make four, so three free blocks let the set-up fail at its
  // last step, after which all four pointers must be null again.
  for (int i = 0; i < 3; i++) {
    CindFree(held.back());
    held.pop_back();
  }
  EXPECT_EQ(NeoInitPalette(), 1);
  for (int bank = 0; bank < 2; bank++) {
    EXPECT_EQ(NeoPalHost[bank], nullptr);
    EXPECT_EQ(NeoPalLastWord[bank], nullptr);
  }
}

TEST(ResistorNets, SingleResistor) {
  const int32_t one[1] = {1000};
  double w[1] = {};
  // A single resistor alone spans the whole range.
  compute_resistor_weights(0, 255, -1.0, 1, one, w, 0, 0, 0, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0);
  EXPECT_NEAR(w[0], 255.0, 1e-6);
  // One resistor has two input states, hence two outputs, which must reach both ends of the range.
  double outputs[2] = {};
  compute_resistor_net_outputs(0, 255, -1.0, 1, one, outputs, 0, 1000, 0, nullptr, nullptr, 0, 0, 0, nullptr,
                               nullptr, 0, 0);
  EXPECT_NEAR(outputs[0], 0.0, 1e-9);
  EXPECT_NEAR(outputs[1], 255.0, 1e-9);
}

}  // namespace
