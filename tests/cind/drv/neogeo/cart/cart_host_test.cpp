// Our cartridge through the core interface, as a libretro host loads it: the archive by its row's
// name, a romdata set of ours on a row that has no list, a row that refuses with its line, and the
// memory card file across sessions and whatever its size bytes claim.
#include <algorithm>
#include <cstring>
#include <map>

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

// Rows that cannot start say why on the error screen and in the log, and what the user can do.
TEST_F(CartHost, RowsThatCannotStartSayWhy) {
  struct Case {
    const char* row;
    const char* machine;  // the machine's own line
    const char* screen;
    std::vector<std::string> loader;
  } cases[] = {
      {"bstars", "Cartridge \"bstars\": this core holds no ROM list for it",
       "This romset is known but this core holds no ROM list for it\nStart it from a romdata set that lists its ROMs",
       {"[Zyvo] This romset is known but this core holds no ROM list for it\n",
        "[Zyvo] Start it from a romdata set that lists its ROMs\n"}},
      {"kof98", "Cartridge \"kof98\": it needs a set-up of its own",
       "This romset is known but needs a set-up of its own\nIt is not supported by this core",
       {"[Zyvo] This romset is known but needs a set-up of its own\n", "[Zyvo] It is not supported by this core\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    fs::copy_file(roms / "nam1975.zip", roms / (std::string(c.row) + ".zip"));
    h.logs.clear();
    EXPECT_FALSE(Load(roms / (std::string(c.row) + ".zip")));
    EXPECT_TRUE(bErrorScreen);
    EXPECT_STREQ(gui_get_message(), c.screen);
    std::vector<std::string> errors;
    for (const auto& l : h.logs)
      if (l.first == RETRO_LOG_ERROR) errors.push_back(l.second);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].rfind(c.machine, 0), 0u) << errors[0];
    EXPECT_EQ(std::vector<std::string>(errors.begin() + 1, errors.end()), c.loader);
    retro_unload_game();
  }
}

// Four sessions of load, write and unload through the loader's own card paths: the file keeps the
// form it was first written in, and every byte written reads back in every later session.
TEST_F(CartHost, MemoryCardKeepsItsFormAndItsBytes) {
  struct Case {
    const char* mode;  // "zyvo-memcard-mode"
    const char* file;
    bool megabit;   // the card's size bytes ask for the whole area, even bytes written too; else 4 KiB
    bool startRaw;  // a raw card file is there before the first session
  } cases[] = {
      {"per-game", "nam1975.memcard", true, false},
      {"shared", "shared.memcard", false, false},
      {"shared", "shared.memcard", false, true},
  };
  const fs::path cards = root.path / "save" / "zyvo";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.megabit ? " 1 Megabit" : " standard") + (c.startRaw ? " raw" : ""));
    fs::remove_all(cards);
    h.variables["zyvo-memcard-mode"] = c.mode;
    const size_t length = c.megabit ? 0x20000 : 0x1000;
    std::map<size_t, uint8_t> written;
    if (c.startRaw) {
      std::string raw(length / 2, '\0');
      for (size_t i = 0; i < raw.size(); i++) raw[i] = char(i * 7 + 1);
      raw[0x0A] = 0x10;
      raw[0x0B] = 0x00;
      WriteText(cards / c.file, raw);
      for (size_t i = 0; i < raw.size(); i++) written[2 * i + 1] = uint8_t(raw[i]);
    }
    for (int session = 1; session <= 4; session++) {
      SCOPED_TRACE(session);
      ASSERT_TRUE(Load(roms / "nam1975.zip"));
      ASSERT_NE(NeoMemoryCard, nullptr);
      size_t wrong = 0;
      for (const auto& [at, value] : written) wrong += NeoMemoryCard[at] != value;
      EXPECT_EQ(wrong, 0u);
      // A 16-bit card uses both bytes of a word: card byte 0x100 is the one the raw form would lose.
      std::vector<size_t> fresh = {0x101 + 2 * size_t(session), length - 1 - 2 * size_t(session)};
      if (c.megabit) fresh.insert(fresh.end(), {0x100 + 2 * size_t(session), length - 2 * size_t(session) - 2});
      for (size_t at : fresh) written[at] = uint8_t(0x40 + session * 3 + at);
      // Card bytes 0x15 and 0x17 hold the size the machine saves: 0x10 0x00 is 4 KiB of the area.
      written[0x15] = c.megabit ? 0x00 : 0x10;
      written[0x17] = 0x00;
      for (const auto& [at, value] : written) NeoMemoryCard[at] = value;
      retro_unload_game();
      const std::string file = ReadText(cards / c.file);
      if (c.startRaw) {
        EXPECT_EQ(file.size(), length / 2);
        EXPECT_NE(file.rfind("ZY1 ZC1 ", 0), 0u);
      } else {
        EXPECT_EQ(file.size(), length + 32);
        EXPECT_EQ(file.rfind("ZY1 ZC1 ", 0), 0u);
      }
    }
  }
  nMemcardMode = 0;
}

// A card file the machine reads whole comes back at least as long as it was, whatever the card's
// own size bytes (0x15 and 0x17, which choose how much of the card the machine reports at a save)
// claim: every byte read is written back, the bytes the session changed included.
TEST_F(CartHost, ACardIsNeverWrittenBackShorter) {
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto header = [&](uint32_t size) { return "ZY1 ZC1 " + le32(size) + le32(nCindVer) + std::string(16, '\0'); };
  struct Case {
    const char* what;
    bool raw;
    size_t bytes;      // of card data in the file: area bytes in the header form, odd area bytes raw
    uint8_t size[2];   // the card's bytes 0x15 and 0x17
  } cases[] = {
      {"header form of the whole card, claiming 0x8997", false, 0x20000, {0x89, 0x97}},
      {"header form of 8 KiB, claiming 4 KiB", false, 0x2000, {0x10, 0x00}},
      {"raw form of the whole card, claiming 0x5056", true, 0x10000, {0x50, 0x56}},
      {"raw form of 8 KiB of the card, claiming 4 KiB", true, 0x1000, {0x10, 0x00}},
  };
  const fs::path file = root.path / "save" / "zyvo" / "shared.memcard";
  h.variables["zyvo-memcard-mode"] = "shared";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data(c.bytes, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 13 + i / 509 + 1);
    const size_t at15 = c.raw ? 0x0A : 0x15, at17 = c.raw ? 0x0B : 0x17;
    data[at15] = char(c.size[0]);
    data[at17] = char(c.size[1]);
    const std::string head = c.raw ? "" : header(uint32_t(32 + c.bytes));
    WriteText(file, head + data);
    ASSERT_TRUE(Load(roms / "nam1975.zip"));
    ASSERT_EQ(NeoMemoryCard[0x15], c.size[0]);
    ASSERT_EQ(NeoMemoryCard[0x17], c.size[1]);
    // One byte inside what the card claims and the last byte read, both changed in the session.
    const size_t last = c.raw ? 2 * c.bytes - 1 : c.bytes - 1;
    for (size_t at : {size_t(0x101), last}) {
      NeoMemoryCard[at] ^= 0xFF;
      data[c.raw ? at / 2 : at] ^= char(0xFF);
    }
    retro_unload_game();
    const std::string back = ReadText(file);
    EXPECT_EQ(back.size(), head.size() + data.size());
    EXPECT_EQ(back.substr(0, std::min<size_t>(12, head.size())), head.substr(0, 12));  // magic and size
    EXPECT_TRUE(back.substr(head.size()) == data);
  }
  nMemcardMode = 0;
}

}  // namespace
