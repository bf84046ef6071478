// Our own cartridge (build/demo/roms/nam1975.zip, with the stand-in system ROMs of neogeo.zip) runs
// on the machine through the cartridge rows: from nam1975's own list, and from a romdata set of ours
// on a row that has no list.
#include <string>

#include "cart_fixture.h"
#include "cind/archive.h"

namespace {

using namespace carttest;

// Work RAM of our cartridge's program (see demo/cart/game.s).
constexpr uint32_t kFrame = 0x0000, kFigureX = 0x0004, kVblanks = 0x000C;
// The fix map word of column c, row r.
constexpr uint32_t FixWord(int c, int r) { return 0x7000 + uint32_t(c) * 32 + uint32_t(r); }

class CartRun : public CartTest {
 protected:
  void SetUp() override {
    CartTest::SetUp();
    Files::roms.clear();
    if (!ReadArchive("nam1975", roms) || !ReadArchive("neogeo", roms)) GTEST_SKIP() << "no " << QARN_DEMO_ROMS;
  }

  // The members of DIR/name.zip by name.
  static bool ReadArchive(const char* name, std::map<std::string, std::vector<uint8_t>>& out) {
    std::string path = std::string(QARN_DEMO_ROMS) + "/" + name;
    if (ZipOpen(path.data()) != 0) return false;
    ZipEntry* list = nullptr;
    int count = 0;
    bool ok = ZipGetList(&list, &count) == 0;
    for (int i = 0; ok && i < count; i++) {
      std::vector<uint8_t>& data = out[list[i].name];
      data.resize(list[i].length);
      int written = 0;
      ok = ZipLoadFile(data.data(), int(data.size()), &written, i) == 0;
    }
    for (int i = 0; i < count; i++) std::free(list[i].name);
    std::free(list);
    ZipClose();
    return ok;
  }

  // Serves every entry of the selected row that an archive holds under its name.
  void ServeRow() {
    CindRomDesc ri = {};
    for (uint32_t i = 0; CindDrvGetRomInfo(&ri, i) == 0; i++) {
      char* name = nullptr;
      if (ri.type == 0 || CindDrvGetRomName(&name, i, 0) != 0) continue;
      auto it = roms.find(name);
      if (it != roms.end()) Files::roms[int(i)] = it->second;
    }
  }

  static uint32_t RamLong(uint32_t offset) {
    uint16_t high, low;
    std::memcpy(&high, Neo68KRAM + offset, 2);
    std::memcpy(&low, Neo68KRAM + offset + 2, 2);
    return uint32_t(high) << 16 | low;
  }
  static uint16_t RamWord(uint32_t offset) {
    uint16_t v;
    std::memcpy(&v, Neo68KRAM + offset, 2);
    return v;
  }
  static uint16_t VramWord(uint32_t address) {
    uint16_t v;
    std::memcpy(&v, NeoGraphicsRAM + 2 * address, 2);
    return v;
  }
  static void Frames(int n) {
    for (int i = 0; i < n; i++) CindDrvFrame();
  }

  std::map<std::string, std::vector<uint8_t>> roms;
};

TEST_F(CartRun, OurCartridgeRunsThroughItsRow) {
  Select("nam1975");
  ServeRow();
  ASSERT_EQ(Start("nam1975"), 0);
  Frames(60);
  // The program runs a frame per VBlank and counts both.
  const uint32_t frames = RamLong(kFrame);
  EXPECT_GT(frames, 50u);
  EXPECT_LE(frames, 60u);
  EXPECT_GE(RamLong(kVblanks), frames);
  EXPECT_EQ(VramWord(FixWord(4, 4)) & 0xFF, 'S');  // its title on the fix layer, from its own fix ROM
  EXPECT_NE(VramWord(FixWord(4, 6)) & 0xFF, 'D');  // "Demo scene" is off

  // Player 1 right moves the figure two pixels a frame.
  const uint16_t x = RamWord(kFigureX);
  NeoJoy1[3] = 1;
  Frames(10);
  NeoJoy1[3] = 0;
  EXPECT_EQ(RamWord(kFigureX), uint16_t(x + 20));

  // The switch's patch reaches the program at the next reset: its demo branch is taken.
  NeoFakeDip1 = 1;
  NeoResetSystem();
  Frames(5);
  EXPECT_EQ(VramWord(FixWord(4, 6)) & 0xFF, 'D');
  EXPECT_LT(RamLong(kFrame), 5u);
}

TEST_F(CartRun, ARomDataSetOfOursStartsARowWithoutAList) {
  // Our cartridge's list as a romdata set for bstars, which has no list of its own.
  Select("nam1975");
  RomData set;
  for (uint32_t i = 0; i < 13; i++) {
    CindRomDesc ri = {};
    char* name = nullptr;
    CindDrvGetRomInfo(&ri, i);
    CindDrvGetRomName(&name, i, 0);
    set.Add(ri.type, roms.at(name), ri.crc);
  }
  Select("bstars");
  set.Install();
  ServeRow();  // its system ROMs; the set's files are served by index already
  ASSERT_EQ(Start("bstars"), 0);
  Frames(30);
  EXPECT_GT(RamLong(kFrame), 20u);
}

}  // namespace
