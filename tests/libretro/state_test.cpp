// Save states, the memory map and the memory card file.
#include "fake_driver.h"

namespace host {
namespace {

// Puts a one-row fake driver behind the core so the libretro state calls run against byte areas
// the tests choose. Start() selects and initialises the driver, and Areas() then gives the machine
// 3 + 5 + 2 + 4 = 14 bytes, numbered 1 to 14 so that any misplaced byte shows. Images and memory
// maps are compared with those areas, which are static and can be swapped in the middle of a test.
class StateTest : public CoreTest {
 protected:
  uint8_t recalc = 0;
  std::unique_ptr<FakeTable> table;
  void Start(uint32_t hardware = 0x01000000) {
    std::vector<CindDriver> rows = {MakeRow("game", hardware, CDF_WORKING, 320, 224)};
    rows[0].recalcPalette = &recalc;
    // The old table is destroyed before the new one is built. Assigning straight from make_unique
    // would construct the second while the first still lived, and run the old destructor last.
    table.reset();
    table = std::make_unique<FakeTable>(rows);
    Init();
    table->Select(0);
    CindDrvInit();
  }
  void Areas() {
    FakeMachine::areas = {{"A", {1, 2, 3}, ACB_DRIVER_DATA},
                          {"B", {4, 5, 6, 7, 8}, ACB_MEMORY_RAM},
                          {"C", {9, 10}, ACB_NVRAM},
                          {"D", {11, 12, 13, 14}, ACB_MEMCARD}};
  }
  // Joins the areas in list order, which is also their order in an image after the four bytes of
  // the frame counter.
  std::vector<uint8_t> AreaBytes() {
    std::vector<uint8_t> all;
    for (const FakeArea& a : FakeMachine::areas) all.insert(all.end(), a.data.begin(), a.data.end());
    return all;
  }
  // The driver is closed while its table still exists, so the table goes last. The two globals are
  // put back because they outlive the fixture and would leak into the next test.
  void TearDown() override {
    CindDrvExit();
    kNetGame = 0;
    bLibretroSupportsSavestateContext = false;
    CoreTest::TearDown();
    table.reset();
  }
};

// A context, when offered, decides alone: context 3 gives 0x279 although its flags, 3, lack bit 2.
// Without one, bit 2 of the audio/video flags chooses between 0x279 and 0x79, and a host that
// answers neither is treated like context 3. Each load action is the save action plus one.
TEST_F(StateTest, ContextsPickTheScanActions) {
  Start();
  Areas();
  struct Case {
    const char* what;
    int avFlags;   // -1: GET_AUDIO_VIDEO_ENABLE refused
    int context;   // -1: GET_SAVESTATE_CONTEXT not offered
    int save, load;
    // 18 is the 4-byte frame counter plus 14 area bytes. Context 1 adds 4 bytes for the diagnostic
    // counter, giving 22.
    size_t size;
    int netGame;
  } cases[] = {
      {"host answers neither", -1, -1, 0x279, 0x27A, 18, 1},
      {"audio/video flags without bit 2", 3, -1, 0x79, 0x7A, 18, 0},
      {"audio/video flags with bit 2", 7, -1, 0x279, 0x27A, 18, 1},
      {"context 0", 3, 0, 0x79, 0x7A, 18, 5},
      {"context 1", 3, 1, 0xF9, 0xFA, 22, 5},
      {"context 2", 3, 2, 0x179, 0x17A, 18, 5},
      {"context 3", 3, 3, 0x279, 0x27A, 18, 1},
  };
  for (const Case& c : cases) {
    // This flag, not the callback's result, is what marks the context as not offered: the callback
    // below returns true even for -1.
    bLibretroSupportsSavestateContext = c.context >= 0;
    h.answers.clear();
    h.answers[RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE] = [&c](void* data) {
      if (c.avFlags < 0) return false;
      *static_cast<int*>(data) = c.avFlags;
      return true;
    };
    h.answers[RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT] = [&c](void* data) {
      *static_cast<int*>(data) = c.context;
      return true;
    };
    // 5 is a value the core does not set in these cases, so a 5 afterwards proves that contexts 0
    // to 2 left the variable alone.
    kNetGame = 5;
    EnableHiscores = 1;
    FakeMachine::actions.clear();
    const size_t size = retro_serialize_size();
    EXPECT_EQ(size, c.size) << c.what;
    std::vector<uint8_t> image(size);
    EXPECT_TRUE(retro_serialize(image.data(), size)) << c.what;
    EXPECT_TRUE(retro_unserialize(image.data(), size)) << c.what;
    ASSERT_GE(FakeMachine::actions.size(), 3u);
    // The list was cleared before the size query, so entry 0 belongs to that query and entry 1 to
    // the save. The load is read from the back because its checking scan comes before it.
    EXPECT_EQ(FakeMachine::actions[1], c.save) << c.what;
    EXPECT_EQ(FakeMachine::actions.back(), c.load) << c.what;
    EXPECT_EQ(kNetGame, c.netGame) << c.what;
    if (c.netGame == 1) {
      EXPECT_EQ(EnableHiscores, 0) << c.what;
    }
  }
}

TEST_F(StateTest, ImageLayoutAndRoundTrip) {
  Start();
  Areas();
  // Set to a recognisable value although no context is offered here: the exact comparison below
  // shows that it stays out of an ordinary image.
  nDiagInputHoldCounter = 0x0A0B0C0D;
  nCurrentFrame = 1234;
  const size_t size = retro_serialize_size();
  ASSERT_EQ(size, 4u + 14u);
  // The 0xEE filling makes any byte that the save skips visible.
  std::vector<uint8_t> image(size, 0xEE);
  ASSERT_TRUE(retro_serialize(image.data(), size));
  // 1234 is 0x04D2, stored with the lowest byte first.
  std::vector<uint8_t> expected = {0xD2, 0x04, 0, 0};
  for (uint8_t b : AreaBytes()) expected.push_back(b);
  EXPECT_EQ(image, expected);

  // One byte short: the save keeps the areas that fit, the load changes nothing at all.
  std::vector<uint8_t> shortImage(size - 1, 0xEE);
  EXPECT_FALSE(retro_serialize(shortImage.data(), shortImage.size()));
  // With 17 bytes, the counter and areas A, B and C end at 4 + 3 + 5 + 2 = 14. D needs four bytes
  // and only three are left, so it is left out whole and the last byte keeps its 0xEE.
  EXPECT_EQ(std::vector<uint8_t>(shortImage.begin(), shortImage.begin() + 14), std::vector<uint8_t>(expected.begin(), expected.begin() + 14));
  EXPECT_EQ(shortImage.back(), 0xEE);
  std::vector<uint8_t> other(size, 0x55);
  nCurrentFrame = 7;
  recalc = 0;
  EXPECT_FALSE(retro_unserialize(other.data(), other.size() - 1));
  EXPECT_EQ(nCurrentFrame, 7);
  EXPECT_EQ(AreaBytes(), std::vector<uint8_t>(expected.begin() + 4, expected.end()));
  EXPECT_EQ(recalc, 0);

  // Three bytes: nothing written or read, not even the frame counter.
  uint8_t tiny[3] = {1, 2, 3};
  EXPECT_FALSE(retro_serialize(tiny, 3));
  EXPECT_FALSE(retro_unserialize(tiny, 3));
  EXPECT_EQ(nCurrentFrame, 7);

  EXPECT_TRUE(retro_unserialize(other.data(), other.size()));
  EXPECT_EQ(nCurrentFrame, 0x55555555);
  EXPECT_EQ(AreaBytes(), std::vector<uint8_t>(14, 0x55));
  // The palette recalculation flag is raised only by a load that went through; the refused one
  // above left it at 0.
  EXPECT_EQ(recalc, 1);
}

// A load checks the image in a scan that copies nothing, in the areas the machine reports now,
// and loads it in a second scan only when it holds exactly them.
TEST_F(StateTest, ImagesAreCheckedBeforeTheyLoad) {
  Start();
  Areas();
  std::vector<uint8_t> image(18, 0x33);
  FakeMachine::actions.clear();
  EXPECT_FALSE(retro_unserialize(image.data(), 17));
  // The check uses the save action, so a lone 0x279 means the load stopped after it, and 0x27A
  // must follow for a load to have happened.
  EXPECT_EQ(FakeMachine::actions, std::vector<int>{0x279});  // checked; nothing loaded
  EXPECT_EQ(AreaBytes(), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  // A longer image is another layout's too (a cartridge system's other kind is longer by its NVRAM
  // and clock).
  std::vector<uint8_t> longer(19, 0x33);
  EXPECT_FALSE(retro_unserialize(longer.data(), longer.size()));
  EXPECT_EQ(AreaBytes(), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));

  ASSERT_TRUE(retro_serialize(image.data(), image.size()));
  FakeMachine::actions.clear();
  EXPECT_TRUE(retro_unserialize(image.data(), image.size()));
  EXPECT_TRUE(retro_unserialize(image.data(), image.size()));
  EXPECT_EQ(FakeMachine::actions, (std::vector<int>{0x279, 0x27A, 0x279, 0x27A}));

  // The areas shrink: an image of the new size loads, a shorter one does not.
  FakeMachine::areas.pop_back();
  FakeMachine::actions.clear();
  EXPECT_TRUE(retro_unserialize(image.data(), 14));
  EXPECT_FALSE(retro_unserialize(image.data(), 13));
  EXPECT_EQ(FakeMachine::actions, (std::vector<int>{0x279, 0x27A, 0x279}));

  // The areas grow (a reset to another system ROM kind): an image of the old size is refused
  // before anything changes, not loaded halfway.
  ASSERT_TRUE(retro_serialize(image.data(), 14));
  FakeMachine::areas.push_back({"E", {15, 16}, ACB_DRIVER_DATA});
  const std::vector<uint8_t> before = AreaBytes();
  // The areas now need 16 bytes. The 0x44 filling differs from all current area bytes, so even a
  // partial copy would show in the comparison.
  std::vector<uint8_t> old(14, 0x44);
  FakeMachine::actions.clear();
  EXPECT_FALSE(retro_unserialize(old.data(), old.size()));
  EXPECT_EQ(FakeMachine::actions, std::vector<int>{0x279});
  EXPECT_EQ(AreaBytes(), before);
}

TEST_F(StateTest, RunAheadImagesCarryTheDiagnosticCounter) {
  Start();
  Areas();
  bLibretroSupportsSavestateContext = true;
  h.answers[RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT] = [](void* data) {
    *static_cast<int*>(data) = RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE;
    return true;
  };
  nDiagInputHoldCounter = 0x0A0B0C0D;
  std::vector<uint8_t> image(retro_serialize_size());
  ASSERT_EQ(image.size(), 22u);
  ASSERT_TRUE(retro_serialize(image.data(), image.size()));
  // The counter comes after the areas, at bytes 18 to 21 with the lowest first, so the other
  // offsets are the same as in an ordinary image.
  EXPECT_EQ(std::vector<uint8_t>(image.end() - 4, image.end()), (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
  nDiagInputHoldCounter = 0;
  ASSERT_TRUE(retro_unserialize(image.data(), image.size()));
  EXPECT_EQ(nDiagInputHoldCounter, 0x0A0B0C0Du);
}

// Uses the plain base fixture so that no driver is started. The size is then 0, yet saving and
// loading still report success.
TEST_F(CoreTest, NoDriverNoState) {
  Init();
  EXPECT_EQ(retro_serialize_size(), 0u);
  uint8_t b[4] = {};
  EXPECT_TRUE(retro_serialize(b, 4));
  EXPECT_TRUE(retro_unserialize(b, 4));
}

TEST_F(StateTest, MemoryMaps) {
  struct Case {
    const char* what;
    uint32_t hardware;
    std::vector<FakeArea> areas;
    size_t descriptors;
    // Only tested for null; the name itself is not compared. The expected area is the first in the
    // list, so a new case must put its picked area there.
    const char* picked;  // area whose bytes retro_get_memory_data(2) gives
  } cases[] = {
      {"CD", HARDWARE_SNK_NEOCD,
       {{"68K program RAM", std::vector<uint8_t>(16), ACB_MEMORY_RAM}, {"Memory card", std::vector<uint8_t>(8), ACB_NVRAM},
        {"Z80 program RAM", std::vector<uint8_t>(4), ACB_MEMORY_RAM}},
       2, nullptr},
      {"cartridge", HARDWARE_SNK_NEOGEO, {{"68K RAM", std::vector<uint8_t>(16), ACB_MEMORY_RAM}}, 0, "68K RAM"},
      {"other hardware", 0x01000000, {{"All Ram", std::vector<uint8_t>(8), ACB_MEMORY_RAM}}, 0, "All Ram"},
      {"many cards", HARDWARE_SNK_NEOCD, std::vector<FakeArea>(12, {"Memory card", std::vector<uint8_t>(2), ACB_NVRAM}), 10, nullptr},
  };
  for (const Case& c : cases) {
    Start(c.hardware);
    // The areas are copied, so pointers must be compared with FakeMachine::areas and not with the
    // case table. They have to be in place before CheevosInit() looks for them.
    FakeMachine::areas = c.areas;
    h.maps.clear();
    CheevosInit();
    EXPECT_EQ(h.maps.size(), c.descriptors) << c.what;
    if (c.picked) {
      EXPECT_EQ(retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM), FakeMachine::areas[0].data.data()) << c.what;
      EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM), FakeMachine::areas[0].data.size()) << c.what;
    } else {
      EXPECT_EQ(retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM), nullptr) << c.what;
    }
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
    // Undoes this round's setup, since Start() initialises the core again for the next case.
    CheevosExit();
    CindDrvExit();
    retro_deinit();
  }
  Start(HARDWARE_SNK_NEOCD);
  FakeMachine::areas = cases[0].areas;
  CheevosInit();
  ASSERT_EQ(h.maps.size(), 2u);
  EXPECT_EQ(h.maps[0].flags, RETRO_MEMDESC_SYSTEM_RAM);
  EXPECT_EQ(h.maps[0].start, 0u);
  EXPECT_EQ(h.maps[0].len, 16u);
  EXPECT_STREQ(h.maps[0].addrspace, "68K program RAM");
  EXPECT_EQ(h.maps[1].flags, RETRO_MEMDESC_SAVE_RAM);
  EXPECT_EQ(h.maps[1].start, 0x800000u);
  // The descriptor points at the machine's own bytes, not at a copy.
  EXPECT_EQ(h.maps[1].ptr, FakeMachine::areas[1].data.data());
  CheevosExit();
}

// ---- Memory card file ----------------------------------------------------------------------------

struct Card {
  TempDir dir;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0x77);
  CindStateArea area{};
  Card() {
    CopyText(szMemcardPath, (dir / "game.memcard").c_str());
    area = {bytes.data(), uint32_t(bytes.size()), 0, "Memory card"};
  }
  std::string File() const { return ReadText(dir / "game.memcard"); }
  void Put(const std::string& text) const { WriteText(dir / "game.memcard", text); }
};

// Builds the 32-byte header: 8 characters, then six 32-bit values with the lowest byte first. The
// size field counts the header too, so a 16-byte card has 48.
std::string Header(int32_t size, int32_t writer, int32_t minimum) {
  std::string h = "ZY1 ZC1 ";
  for (int32_t v : {size, writer, minimum, 0, 0, 0})
    for (int i = 0; i < 4; i++) h += char(uint32_t(v) >> (8 * i));
  return h;
}

TEST(MemoryCardFile, NewCardsGetTheHeaderForm) {
  Card c;
  // With no file the read returns 1 and leaves the card's bytes as they were.
  EXPECT_EQ(ReadCardFileArea(&c.area), 1);
  EXPECT_EQ(c.bytes, std::vector<uint8_t>(16, 0x77));
  bMemcardFileMissing = true;
  nMemcardMinVersion = 0x029713;
  EXPECT_EQ(WriteCardFileArea(&c.area), 0);
  EXPECT_EQ(c.File(), Header(48, nCindVer, 0x029713) + std::string(16, '\x77'));
  // Written beside and renamed: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(c.dir.path), fs::directory_iterator()), 1);

  c.bytes.assign(16, 0);
  EXPECT_EQ(ReadCardFileArea(&c.area), 0);
  // The flag stays set after reading a file with a header, whereas reading a raw file clears it,
  // and the next write then keeps the raw form.
  EXPECT_TRUE(bMemcardFileMissing);
  EXPECT_EQ(c.bytes, std::vector<uint8_t>(16, 0x77));
}

TEST(MemoryCardFile, RawCardsStayRaw) {
  Card c;
  c.Put("ABCDEFGH");
  bMemcardFileMissing = true;
  EXPECT_EQ(ReadCardFileArea(&c.area), 0);
  EXPECT_FALSE(bMemcardFileMissing);
  // A raw file holds only the odd bytes of the card: reading puts a 0 before each one, and writing
  // drops the even bytes again.
  EXPECT_EQ(c.bytes, (std::vector<uint8_t>{0, 'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E', 0, 'F', 0, 'G', 0, 'H'}));
  EXPECT_EQ(WriteCardFileArea(&c.area), 0);
  EXPECT_EQ(c.File(), "ABCDEFGH");
  c.Put("xyz");
  EXPECT_EQ(ReadCardFileArea(&c.area), 0);
  // Three characters fill offsets 1, 3 and 5. The rest is zeroed, so nothing of the earlier D to H
  // remains.
  EXPECT_EQ(c.bytes, (std::vector<uint8_t>{0, 'x', 0, 'y', 0, 'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(MemoryCardFile, RefusedHeaders) {
  const struct {
    const char* what;
    int32_t size, writer;
  } cases[] = {{"larger than the card", 16 + 32 + 2, 0x100003}, {"below 32", 31, 0x100003}, {"older writer", 48, 0x029712}};
  for (const auto& k : cases) {
    Card c;
    nMemcardMinVersion = 0x029713;
    c.Put(Header(k.size, k.writer, 0) + std::string(18, 'q'));
    EXPECT_EQ(ReadCardFileArea(&c.area), 1) << k.what;
    EXPECT_EQ(c.bytes, std::vector<uint8_t>(16, 0x77)) << k.what;
  }
  nMemcardMinVersion = 0;
}

}  // namespace
}  // namespace host
