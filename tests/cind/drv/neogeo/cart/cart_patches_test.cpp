// The reset hooks of "Fake Dip 1", the opcode rewrite, the kof97t patch table and ridhero's link
// port, run on program images of the tests' own.
#include "cart_fixture.h"
#include "cind/cind_state.h"

namespace {

using carttest::AreaRig;

class CartPatches : public ::testing::Test {
 protected:
  void TearDown() override {
    NeoFakeDip1 = 0;
    nCqiPatchRow = 2;
  }
};

TEST_F(CartPatches, Nam1975DemoScene) {
  AreaRig rig(0x100000);
  const std::pair<uint8_t, uint8_t> cases[] = {{1, 0x60}, {0, 0x67}, {3, 0x60}, {2, 0x67}};  // only bit 0 counts
  for (auto [dip, byte] : cases) {
    NeoFakeDip1 = dip;
    nam1975Reset();
    EXPECT_EQ(rig.program[0x2BA3], byte) << int(dip);
  }
}

TEST_F(CartPatches, LastbladMiniGameForcesTheHomeBios) {
  AreaRig rig(0x500000);
  struct Case {
    uint8_t dip, systemBefore, systemAfter;
  };
  const Case cases[] = {
      {1, 0x80, 0x90},  // BIOS 0 becomes 16, the card bits stay
      {1, 0xC5, 0xD0},
      {1, 0x8F, 0x8F},  // 15 and 16 stay
      {1, 0x10, 0x10},
      {0, 0x90, 0x90},  // Off leaves a forced BIOS alone
      {0, 0x83, 0x83},
  };
  for (const Case& c : cases) {
    NeoFakeDip1 = c.dip;
    NeoSystem = c.systemBefore;
    lastbladReset();
    EXPECT_EQ(NeoSystem, c.systemAfter) << int(c.systemBefore);
  }
  // First and last byte of each run, for Off and On.
  const struct {
    uint32_t offset;
    uint8_t off, on;
  } bytes[] = {{0x64CB6, 0x2C, 0x3C}, {0x64CB8, 0xF0, 0x1A}, {0x64CDE, 0x00, 0xB9}, {0x64CE3, 0xE0, 0xFF},
               {0x65160, 0x1A, 0xB9}, {0x7FFC2, 0x00, 0x0A}, {0x7FFDF, 0x20, 0x02}, {0x7FFFF, 0x55, 0x4E}};
  for (uint8_t dip : {1, 0, 1, 0}) {  // back and forth: both choices are written in full
    NeoFakeDip1 = dip;
    lastbladReset();
    for (const auto& b : bytes) EXPECT_EQ(rig.program[b.offset], dip ? b.on : b.off) << std::hex << b.offset;
  }
  NeoSystem = 0x80;
}

TEST_F(CartPatches, Mslug2TurboHack) {
  AreaRig rig(0x300000);
  NeoFakeDip1 = 1;
  mslug2Reset();
  EXPECT_EQ(rig.Word(0x1452), 0x4E71);  // NOP
  EXPECT_EQ(rig.program[0xD8013], 0x16);
  NeoFakeDip1 = 0;
  mslug2Reset();
  EXPECT_EQ(rig.Word(0x1450), 0x102D);
  EXPECT_EQ(rig.program[0xD8013], 0x00);
}

struct CqiCase {
  int32_t row;
  uint8_t dip;
  uint32_t firstOffset, wordOffset;
  uint8_t first;
  uint16_t word;
};

TEST_F(CartPatches, CqiOptionByRowAndSwitch) {
  const CqiCase cases[] = {
      {3, 1, 0x23FFBC, 0x4DA0A0, 0x02, 0x0839}, {3, 0, 0x23FFF2, 0x4DA0A0, 0x03, 0x4E75},
      {4, 1, 0x601E52, 0x6466D0, 0x02, 0x0839}, {5, 0, 0x2DEF6C, 0x64A400, 0x03, 0x4E75},
      {5, 3, 0x2DEFA2, 0x64A400, 0x02, 0x0839},  // bit 0 alone picks the values
      {3, 0xFE, 0x23FFCE, 0x4DA0A0, 0x03, 0x4E75},
  };
  AreaRig rig(0x650000);
  for (const CqiCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " " << int(c.dip));
    std::fill(rig.program.begin(), rig.program.end(), 0);
    nCqiPatchRow = c.row;
    NeoFakeDip1 = c.dip;
    mslug3cqiReset();
    EXPECT_EQ(rig.program[c.firstOffset], c.first);
    EXPECT_EQ(rig.Word(c.wordOffset), c.word);
  }
  // A row no init chooses writes nothing, and an image shorter than the offsets takes no write.
  std::fill(rig.program.begin(), rig.program.end(), 0);
  for (int32_t row : {0, 1, 2, 6, -1, 1000}) {
    nCqiPatchRow = row;
    NeoFakeDip1 = 1;
    mslug3cqiReset();
    EXPECT_EQ(std::count(rig.program.begin(), rig.program.end(), 0), 0x650000) << row;
  }
  AreaRig small(0x100000);
  nCqiPatchRow = 5;
  mslug3cqiReset();
  EXPECT_EQ(std::count(small.program.begin(), small.program.end(), 0), 0x100000);
}

TEST_F(CartPatches, NeotrisRepairsItsWordOnce) {
  const std::pair<uint16_t, uint16_t> cases[] = {{0x4239, 0x50F9}, {0x50F9, 0x50F9}, {0x1234, 0x1234}};
  for (auto [before, after] : cases) {
    AreaRig rig(0x100000);
    rig.SetWord(0x1A13E, before);
    neotrisReset();
    EXPECT_EQ(rig.Word(0x1A13E), after);
  }
}

TEST_F(CartPatches, WritesOutsideTheImageAreLeftOut) {
  AreaRig rig(0x100);  // a program shorter than every offset of the hooks
  NeoFakeDip1 = 1;
  nam1975Reset();
  lastbladReset();
  mslug2Reset();
  neotrisReset();
  kof97tRomsLoaded();
  kf10thuoRomsLoaded();
  EXPECT_EQ(std::count(rig.program.begin(), rig.program.end(), 0), 0x100);
}

TEST_F(CartPatches, RewriteHackOpcodes) {
  AreaRig rig(0x100000);
  const std::pair<uint16_t, uint16_t> words[] = {{0x4E7C, 0x4E75}, {0x4E7D, 0x4E71}, {0x4E7E, 0x4E7E},
                                                 {0x4E7B, 0x4E7B}, {0x7C4E, 0x7C4E}};
  for (size_t k = 0; k < std::size(words); k++) rig.SetWord(0x100 + 2 * k, words[k].first);
  rig.SetWord(0x200, 0x4E7C);  // at the end offset: not rewritten
  rig.SetWord(0xFFFFE, 0x4E7D);
  NeoRewriteHackOpcodes(0x100, 0x200);
  for (size_t k = 0; k < std::size(words); k++) EXPECT_EQ(rig.Word(0x100 + 2 * k), words[k].second) << k;
  EXPECT_EQ(rig.Word(0x200), 0x4E7C);
  NeoRewriteHackOpcodes(0xFFF00, 0x2000000);  // cut to the image
  EXPECT_EQ(rig.Word(0xFFFFE), 0x4E71);
}

TEST_F(CartPatches, Kof97tPatchTable) {
  EXPECT_EQ(kof97tPatchTable[0][0], 0x1A0u);
  EXPECT_EQ(kof97tPatchTable[0][1], 0xE7u);
  EXPECT_EQ(kof97tPatchTable[360][0], 0x227FFu);
  EXPECT_EQ(kof97tPatchTable[360][1], 0x11u);
  for (int i = 1; i < 361; i++) EXPECT_LT(kof97tPatchTable[i - 1][0], kof97tPatchTable[i][0]);
  AreaRig rig(0x100000);
  kof97tRomsLoaded();
  EXPECT_EQ(rig.Word(0x1EA), 0x4E75);  // the routine the table adds ends in RTS
  EXPECT_EQ(rig.program[0x225E8], 0);  // between two runs
  EXPECT_EQ(rig.program[0x225E9], 0x4A);
}

TEST_F(CartPatches, RidheroLinkPort) {
  ridheroLinkStatus = 0;
  const uint8_t reads[] = {ridheroLinkReadByte(0x200000), ridheroLinkReadByte(0x200000), ridheroLinkReadByte(0x200000)};
  EXPECT_EQ(reads[0] & 0x08, 0x08);
  EXPECT_EQ(reads[1] & 0x08, 0x00);
  EXPECT_EQ(reads[2] & 0x08, 0x08);
  EXPECT_EQ(ridheroLinkReadByte(0x200001), 0);
  EXPECT_EQ(ridheroLinkReadByte(0x2003FE), 0);
  EXPECT_EQ(ridheroLinkStatus, 0x08);
  // A word is the byte at 0x200000 (which toggles) over the byte at 0x200001.
  EXPECT_EQ(ridheroLinkReadWord(0x200000), 0x0000);
  EXPECT_EQ(ridheroLinkReadWord(0x200000), 0x0800);

  // The byte is saved by the RAM part of a scan only.
  static std::vector<CindStateArea> seen;
  seen.clear();
  CindAcbFn saved = CindAcb;
  CindAcb = [](CindStateArea* a) {
    seen.push_back(*a);
    return 0;
  };
  int minVersion = 0;
  ridheroScan(ACB_DRIVER_DATA, &minVersion);
  EXPECT_TRUE(seen.empty());
  ridheroScan(ACB_MEMORY_RAM | ACB_READ, &minVersion);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].data, &ridheroLinkStatus);
  EXPECT_EQ(seen[0].length, 1u);
  EXPECT_STREQ(seen[0].name, "ridheroLinkStatus");
  EXPECT_EQ(minVersion, 0);
  CindAcb = saved;
  ridheroLinkStatus = 0;
}

}  // namespace
