// Our cartridge through the core interface, as a libretro host loads it: the archive by its row's
// name, a romdata set of ours on a row that has no list, and a row that refuses with its line.
#include <cstring>

#include "fake_host.h"
#include "cind/drv/neogeo/neogeo.h"

namespace {

using namespace host;

class CartHost : public CoreTest {
 protected:
  TempDir root;
  fs::path roms = root.path / "roms";

  void SetUp() override {
    CoreTest::SetUp();
    const fs::path built = QARN_DEMO_ROMS;
    if (!fs::exists(built / "nam1975.zip") || !fs::exists(built / "neogeo.zip")) GTEST_SKIP() << "no " << built;
    fs::create_directories(root.path / "system" / "zyvo");
    fs::create_directories(roms);
    fs::copy_file(built / "neogeo.zip", root.path / "system" / "zyvo" / "neogeo.zip");
    fs::copy_file(built / "nam1975.zip", roms / "nam1975.zip");
    h.systemDir = (root.path / "system").string();
    h.saveDir = (root.path / "save").string();
    Init();
  }

  bool Load(const fs::path& content) {
    retro_game_info info = {};
    const std::string path = content.string();
    info.path = path.c_str();
    return retro_load_game(&info) && !bErrorScreen;
  }

  // The frame counter of our cartridge's program: the long at 0x100000 of work RAM.
  static uint32_t Frames() {
    uint16_t high, low;
    std::memcpy(&high, Neo68KRAM, 2);
    std::memcpy(&low, Neo68KRAM + 2, 2);
    return uint32_t(high) << 16 | low;
  }
};

TEST_F(CartHost, OurCartridgeByItsRowsName) {
  ASSERT_TRUE(Load(roms / "nam1975.zip"));
  EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 0);
  for (int i = 0; i < 30; i++) retro_run();
  EXPECT_GT(Frames(), 20u);
}

TEST_F(CartHost, ARomDataSetOfOursStartsARowWithoutAList) {
  std::string set = "DrvName bstars\nZipName nam1975\nFullName \"Our cartridge on bstars\"\n";
  nCindDrvActive = uint32_t(CindDrvGetIndex("nam1975"));
  for (uint32_t i = 0; i < 13; i++) {
    CindRomDesc ri = {};
    char* name = nullptr;
    CindDrvGetRomInfo(&ri, i);
    CindDrvGetRomName(&name, i, 0);
    char line[128];
    std::snprintf(line, sizeof(line), "\"%s\", 0x%X, 0x%08x, 0x%08X\n", name, ri.length, ri.crc, ri.type);
    set += line;
  }
  const uint32_t bstars = uint32_t(CindDrvGetIndex("bstars"));
  nCindDrvActive = ~0u;
  WriteText(roms / "ours.dat", set);
  ASSERT_TRUE(Load(roms / "ours.dat"));
  EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 0);
  EXPECT_EQ(nCindDrvActive, bstars);
  for (int i = 0; i < 30; i++) retro_run();
  EXPECT_GT(Frames(), 20u);
}

TEST_F(CartHost, ARowWithoutItsListRefusesWithItsLine) {
  fs::copy_file(roms / "nam1975.zip", roms / "bstars.zip");
  EXPECT_FALSE(Load(roms / "bstars.zip"));
  EXPECT_TRUE(h.Logged(RETRO_LOG_ERROR, "Cartridge \"bstars\": this core holds no ROM list for it"));
}

}  // namespace
