// IPS patch sets and romdata sets.
#include "archive_fixture.h"
#include "fake_driver.h"

namespace host {
namespace {

using archive_test::Bytes;
using archive_test::Crc;
using archive_test::MakeZip;
using archive_test::Stored;

// Collects all words of a text. strqtoken is used like strtok: the first call gets the text, and
// later calls pass nullptr to go on from there. It needs a writable buffer, so the text is copied,
// and the copy has to live until the loop ends.
std::vector<std::string> Words(const char* text, const char* separators) {
  std::string copy = text;
  std::vector<std::string> out;
  for (char* w = strqtoken(copy.data(), separators); w; w = strqtoken(nullptr, separators)) out.push_back(w);
  return out;
}

// A quoted word keeps its blanks, and a quote left open runs to the end of the text. Characters
// glued to a closing quote are dropped, so the z in the second case vanishes. Empty quotes give an
// empty word rather than the null that ends the loop.
TEST(Strqtoken, WordsAndQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"  a\tb  ", {"a", "b"}},
      {"\"x y\"z w", {"x y", "w"}},
      {"\"open ended", {"open ended"}},
      {"\"\" after", {"", "after"}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.text, " \t"), c.words) << c.text;
  EXPECT_EQ(Words("{ \"a b\", 0x10 , CRF_PRG|1 },", " \t\r\n,%:|{}"), (std::vector<std::string>{"a b", "0x10", "CRF_PRG", "1"}));
}

// A ".ips" file: records of {offset, bytes} or {offset, run length, fill byte}, then "EOF".
struct Record {
  // Only the low 24 bits reach the file, as an IPS offset has three bytes.
  uint32_t offset;
  Bytes data;
  // A value other than 0 turns the record into a run, and data is then ignored.
  uint16_t run = 0;
  uint8_t fill = 0;
};
// Builds the patch file in memory with all numbers in big-endian order. {0x10, {}, 4, 0xFF}
// becomes 00 00 10, 00 00, 00 04, FF.
std::string Ips(const std::vector<Record>& records, const std::string& tail = "") {
  std::string s = "PATCH";
  for (const Record& r : records) {
    s += char(r.offset >> 16);
    s += char(r.offset >> 8);
    s += char(r.offset);
    // A size of 0 marks a run record in the IPS format, so the size field must be 0 whenever a run
    // length follows.
    const size_t n = r.run ? 0 : r.data.size();
    s += char(n >> 8);
    s += char(n);
    if (r.run) {
      s += char(r.run >> 8);
      s += char(r.run);
      s += char(r.fill);
    } else {
      s.append(r.data.begin(), r.data.end());
    }
  }
  return s + "EOF" + tail;
}

// Sets up one driver named "game" with its own folder tree for patches and ROMs. Tests write their
// files into sets first and then call Enable, which selects them and reads them in.
class IpsTest : public CoreTest {
 protected:
  TempDir root;
  std::unique_ptr<FakeTable> table;
  fs::path sets;
  void SetUp() override {
    CoreTest::SetUp();
    table = std::make_unique<FakeTable>(std::vector<CindDriver>{MakeRow("game", 0x01000000, CDF_WORKING, 320, 224)});
    // The system folder has to be known before Init runs. The path globals further down are filled
    // after it, so the tests work with exactly these values.
    h.systemDir = (root / "system").string();
    Init();
    table->Select(0);
    CopyText(szAppIpsesPath, ((root / "system" / "zyvo" / "ips").string() + "/").c_str());
    CopyText(szAppPathDefPath, ((root / "system" / "zyvo" / "path").string() + "/").c_str());
    CopyText(g_rom_dir, (root / "roms").c_str());
    sets = root / "system" / "zyvo" / "ips" / "game";
  }
  // Makes the given sets the enabled ones.
  void Enable(const std::vector<std::string>& dats) {
    ips_core_options.clear();
    for (const std::string& d : dats) {
      ips_core_options.push_back({(sets / d).string(), "zyvo-ips-game-" + d, d, ""});
      h.variables["zyvo-ips-game-" + d] = "enabled";
    }
    // Without this master switch apply_ipses_from_variables refuses with -2 and no set would be
    // taken.
    bPatchedRomsetsEnabled = true;
    ASSERT_EQ(apply_ipses_from_variables(), int(dats.size()));
    IpsPatchInit();
  }
  void TearDown() override {
    // The patch state and the option list are global and outlive the fixture, so they are emptied
    // here. The driver table goes last, after CoreTest::TearDown has finished with it.
    IpsPatchExit();
    ips_core_options.clear();
    szAppIpsPath[0] = '\0';
    CoreTest::TearDown();
    table.reset();
  }
};

// Slot 0 is the fixed patch folder, returned without its trailing slash. The file fills the slots
// up to 19: number 20, a key in lower case and a path of 300 characters are ignored, so their
// slots stay empty. Leading blanks and a carriage return are removed, a blank inside the path
// stays, and the later of two lines for slot 19 wins.
TEST_F(IpsTest, SearchPathFile) {
  WriteText(root / "system" / "zyvo" / "path" / "ips_path.opt",
            "CoreIpsPaths[19] /x/y\n  CoreIpsPaths[3] /p q\r\nCoreIpsPaths[20] /no\ncoreipspaths[1] /no\nCoreIpsPaths[2] " +
                std::string(300, 'l') + "\nCoreIpsPaths[19] /later\n");
  EXPECT_EQ(CoreIpsPathsLoad(), 0);
  EXPECT_STREQ(IpsSearchPath(0), (root / "system" / "zyvo" / "ips").c_str());
  EXPECT_STREQ(IpsSearchPath(19), "/later");
  EXPECT_STREQ(IpsSearchPath(3), "/p q");
  EXPECT_STREQ(IpsSearchPath(1), "");
  EXPECT_STREQ(IpsSearchPath(2), "");
  EXPECT_STREQ(IpsSearchPath(20), "");
  fs::remove(root / "system" / "zyvo" / "path" / "ips_path.opt");
  // 1 means that no path file was found. The ROM folder is the second place to look, as the file
  // written there next is picked up.
  EXPECT_EQ(CoreIpsPathsLoad(), 1);
  WriteText(root / "roms" / "ips_path.opt", "CoreIpsPaths[1] /beside\n");
  EXPECT_EQ(CoreIpsPathsLoad(), 0);
  EXPECT_STREQ(IpsSearchPath(1), "/beside");
}

// Three sets count: a.dat from the patch folder, and c.dat and d.dat from the extra search path.
// The upper-case extension, the name without extension and the directory called dir.dat are passed
// over.
TEST_F(IpsTest, OptionsAndDescriptions) {
  WriteText(sets / "a.dat", "#define IPS_PGM_SPRHACK\nx.bin fix\n[zh_CN]\n中文\n[en_US]\nTitle\r\nLine two\r\nLine three\n[pt_BR]\nTítulo\n");
  WriteText(sets / "B.DAT", "[en_US]\nUpper\n");
  WriteText(sets / "noext", "[en_US]\nNone\n");
  fs::create_directories(sets / "dir.dat");
  WriteText(root / "other" / "game" / "c.dat", "[en_US]\nOne line\n");
  WriteText(root / "other" / "game" / "d.dat", "no sections\n");
  WriteText(root / "system" / "zyvo" / "path" / "ips_path.opt", "CoreIpsPaths[1] " + (root / "other").string() + "/\n");
  // The first line of the section for the host's language is the name, and the remaining lines
  // become the info text. A missing section falls back to en_US, and a set without sections shows
  // its file name.
  struct Case {
    unsigned language;
    std::vector<std::string> descriptions, infos;
  } cases[] = {
      {RETRO_LANGUAGE_ENGLISH, {"Title", "One line", "d.dat"}, {"Line two \nLine three", "", ""}},
      {RETRO_LANGUAGE_PORTUGUESE_BRAZIL, {"Título", "One line", "d.dat"}, {"", "", ""}},
      {RETRO_LANGUAGE_CHINESE_SIMPLIFIED, {"中文", "One line", "d.dat"}, {"", "", ""}},
  };
  for (const Case& c : cases) {
    h.language = c.language;
    // The function runs once for each language and must give three every time, so it rebuilds the
    // list instead of adding to it.
    ASSERT_EQ(create_variables_from_ipses(), 3);
    ASSERT_EQ(ips_core_options.size(), 3u);
    // The order in which a folder is listed is not fixed, so the sets are looked up by file name.
    // Only the numbering of the option names goes by position.
    std::map<std::string, ips_core_option> byPath;
    for (const auto& o : ips_core_options) byPath[fs::path(o.dat_path).filename().string()] = o;
    const char* files[] = {"a.dat", "c.dat", "d.dat"};
    for (int i = 0; i < 3; i++) {
      const ips_core_option& o = byPath[files[i]];
      EXPECT_EQ(o.friendly_name, c.descriptions[size_t(i)]) << files[i];
      const std::string info = c.infos[size_t(i)].empty() ? "Specific to the running romset and your IPS Patch database" : c.infos[size_t(i)];
      EXPECT_EQ(o.info, info) << files[i];
    }
    EXPECT_EQ(ips_core_options[0].option_name, "zyvo-ips-game-0");
    EXPECT_EQ(ips_core_options[2].option_name, "zyvo-ips-game-2");
  }
}

// EXP_VALUE_020 stands for 0x020 * 0x10000 = 0x200000. The second file asks for less under the
// same define, and the larger size stays. A byte order mark before the first define and quotes
// around its name do not matter.
TEST_F(IpsTest, DefinesTakeTheLargestSize) {
  WriteText(sets / "one.dat", "\xEF\xBB\xBF#define IPS_PRG1_EXPAND EXP_VALUE_020\n\n#define IPS_LOAD_EXPAND\n#define IPS_UNKNOWN 5\n"
                              "#define IPS_GRA1_EXPAND EXP_VALUE_800\nrom.bin patch\n#define IPS_SNES_VRAMHK\n");
  WriteText(sets / "two.dat", "#define \"IPS_PRG1_EXPAND\" 100000\n#define IPS_SND2_EXPAND zz\n");
  Enable({"one.dat", "two.dat"});
  EXPECT_EQ(nIpsMemExpLen[3], 0x200000);
  EXPECT_EQ(nIpsMemExpLen[0], 1);
  EXPECT_EQ(nIpsMemExpLen[1], 0);
  EXPECT_EQ(nIpsMemExpLen[5], 0x8000000);
  EXPECT_EQ(nIpsMemExpLen[10], 0);
  EXPECT_EQ(nIpsDrvDefine, 0x0010u | 0x0040u | 0x0100u | 0x2000u);
}

TEST_F(IpsTest, ApplyingAndMeasuring) {
  // The last record ends exactly at 0x1000, the length of the ROM used below, so it still fits.
  WriteText(sets / "fix.ips", Ips({{2, {0xA1, 0xA2}}, {0x10, {}, 4, 0xFF}, {0x1000 - 1, {0x01}}}, "\x00\x00\x20\x00\x01\x77"));
  WriteText(sets / "far.ips", Ips({{0x3FE, {0xB1, 0xB2}}, {0x20, {0xC1}}}));
  // The record that reaches furthest comes first, so the measured length has to be the largest
  // end, 0xFFE + 2 = 0x1000, and not the 0x400 where the last record ends.
  WriteText(sets / "big.ips", Ips({{0x1000 - 2, {1, 2}}, {0x400 - 1, {3}}}));
  // A line names a ROM, a patch with or without the .ips extension, and optionally a checksum. A
  // line with no patch name has no effect, and lines after a language heading are description, so
  // after.bin stays unpatched.
  WriteText(sets / "set.dat",
            "# comment\n\"Rom Name.bin\" fix crc(12345678)\nrom.bin\nother.bin far\nsized.bin big.ips\nescape.bin ../fix\n"
            "slash.bin sub/fix\ncolon.bin c:fix\n[en_US]\nafter.bin fix\n");
  Enable({"set.dat"});
  struct Case {
    const char* name;
    uint32_t crc;
    uint32_t length;
    std::vector<std::pair<uint32_t, uint8_t>> bytes;  // expected non-zero bytes
  } cases[] = {
      {"ROM NAME.BIN", 1, 0x1000, {{2, 0xA1}, {3, 0xA2}, {0x10, 0xFF}, {0x11, 0xFF}, {0x12, 0xFF}, {0x13, 0xFF}, {0xFFF, 0x01}}},
      {"any.bin", 0x12345678, 0x1000, {{2, 0xA1}, {3, 0xA2}, {0x10, 0xFF}, {0x11, 0xFF}, {0x12, 0xFF}, {0x13, 0xFF}, {0xFFF, 0x01}}},
      // A record past the buffer's end is left out; the others land.
      {"other.bin", 2, 0x200, {{0x20, 0xC1}}},
      {"escape.bin", 3, 0x1000, {}},
      {"slash.bin", 4, 0x1000, {}},
      {"colon.bin", 5, 0x1000, {}},
      {"after.bin", 6, 0x1000, {}},
  };
  for (const Case& c : cases) {
    // The buffer starts as zeros, so each byte that is not zero afterwards must come from a patch.
    std::vector<uint8_t> rom(c.length);
    std::string name = c.name;
    IpsApplyPatches(rom.data(), name.data(), c.crc, false, c.length);
    std::vector<std::pair<uint32_t, uint8_t>> got;
    for (uint32_t i = 0; i < c.length; i++)
      if (rom[i]) got.push_back({i, rom[i]});
    EXPECT_EQ(got, c.bytes) << c.name;
  }
  std::string sized = "sized.bin";
  // In measuring mode there is no buffer: with true as the fourth argument nothing is written, and
  // the length the patches need ends up in nIpsMemExpLen[1].
  IpsApplyPatches(nullptr, sized.data(), 7, true, 0);
  EXPECT_EQ(nIpsMemExpLen[1], 0x1000);
  std::string none = "none.bin";
  IpsApplyPatches(nullptr, none.data(), 8, true, 0);
  // A ROM without patches sets the length back to 0, so the 0x1000 of the previous ROM does not
  // carry over.
  EXPECT_EQ(nIpsMemExpLen[1], 0);
}

TEST_F(IpsTest, OffsetWordsAndDefineGate) {
  WriteText(sets / "fix.ips", Ips({{1, {0x11}}}));
  WriteText(sets / "first.dat", "#define IPS_PGM_MAPHACK\nrom.bin fix IPS_OFFSET_016\n");
  WriteText(sets / "second.dat", "late.bin fix\n#define IPS_PGM_SNDOFFS\nrom2.bin fix\n");
  Enable({"first.dat", "second.dat"});
  // IPS_OFFSET_016 adds 0x1000000 to the offsets of the patch, so the record at 1 lands at
  // 0x1000001. The buffer is just long enough to hold that byte.
  std::vector<uint8_t> rom(0x1000002);
  std::string name = "rom.bin";
  IpsApplyPatches(rom.data(), name.data(), 0xDEAD, false, uint32_t(rom.size()));
  EXPECT_EQ(rom[0x1000001], 0x11);
  // After a set with defines, later sets are read only up to their first define.
  std::string late = "late.bin", rom2 = "rom2.bin";
  std::vector<uint8_t> a(4), b(4);
  IpsApplyPatches(a.data(), late.data(), 0xDEAD, false, 4);
  IpsApplyPatches(b.data(), rom2.data(), 0xDEAD, false, 4);
  EXPECT_EQ(a[1], 0x11);
  EXPECT_EQ(b[1], 0);
}

// With the master switch off the call returns -2 and also puts the host's option back to
// "disabled". That is why the second call, with the switch on again, finds no enabled set, returns
// 0 and clears bDoIpsPatch.
TEST_F(IpsTest, MasterSwitchAndReset) {
  ips_core_options = {{(sets / "a.dat").string(), "zyvo-ips-game-0", "A", ""}};
  h.variables["zyvo-ips-game-0"] = "enabled";
  bPatchedRomsetsEnabled = false;
  EXPECT_EQ(apply_ipses_from_variables(), -2);
  EXPECT_EQ(h.variables["zyvo-ips-game-0"], "disabled");
  bPatchedRomsetsEnabled = true;
  bDoIpsPatch = true;
  EXPECT_EQ(apply_ipses_from_variables(), 0);
  EXPECT_FALSE(bDoIpsPatch);
  // When the host refuses to take a value, the reset reports it with -1.
  h.refused = {RETRO_ENVIRONMENT_SET_VARIABLE};
  EXPECT_EQ(reset_ipses_from_variables(), -1);
}

TEST_F(IpsTest, ResetReloadsWithTheEnabledSet) {
  const Bytes rom = {0, 0, 0, 0};
  FakeMachine::roms = {{const_cast<char*>("rom.bin"), 4, Crc(rom), 0x01000000 | CRF_PRG}};
  archive_test::WriteFile(root / "roms" / "game.zip", MakeZip({Stored("rom.bin", rom)}));
  // The second record covers offsets 3 and 4 of a ROM with 4 bytes. It is dropped as a whole, so
  // byte 3 stays 0 although it would have fitted.
  WriteText(sets / "fix.ips", Ips({{1, {0x5A}}, {3, {1, 2}}}));
  WriteText(sets / "set.dat", "rom.bin fix\n[en_US]\nFix one byte\n");
  retro_game_info info = {};
  // info.path only points at this string, so the string has to outlive the load.
  const std::string path = (root / "roms" / "game.zip").string();
  info.path = path.c_str();
  ASSERT_TRUE(retro_load_game(&info));
  ASSERT_FALSE(bErrorScreen);
  EXPECT_EQ(FakeMachine::loaded[0], rom);
  // Loading announces the set as disabled, and the first load is therefore unpatched. The set
  // takes effect only once it is enabled and the game is reset.
  ASSERT_EQ(h.variables["zyvo-ips-game-0"], "disabled");
  h.variables["zyvo-ips-game-0"] = "enabled";
  retro_reset();
  // The reset has gone through a full second driver start, since a patch can only be applied while
  // ROMs are being loaded.
  EXPECT_EQ(FakeMachine::inits, 2);
  EXPECT_EQ(FakeMachine::loaded[0], (Bytes{0, 0x5A, 0, 0}));  // the record past the ROM is left out
  // The choice is used up by the reset. Otherwise the next reset would load everything again.
  EXPECT_EQ(h.variables["zyvo-ips-game-0"], "disabled");
  EXPECT_TRUE(bDoIpsPatch);
  // A plain reset afterwards collects nothing and keeps the driver.
  retro_reset();
  EXPECT_EQ(FakeMachine::inits, 2);
  EXPECT_FALSE(bDoIpsPatch);
}

// ---- Romdata sets --------------------------------------------------------------------------------

class RomdataTest : public IpsTest {
 protected:
  fs::path folder;
  void SetUp() override {
    IpsTest::SetUp();
    CopyText(szAppRomdatasPath, ((root / "system" / "zyvo" / "romdata").string() + "/").c_str());
    folder = root / "system" / "zyvo" / "romdata";
  }
  void TearDown() override {
    // An active set replaces the driver's archive name, so it is released before the base class
    // takes the driver table away.
    RomDataExit();
    romdata_core_options.clear();
    IpsTest::TearDown();
  }
};

// Keywords and driver names are compared without regard to case, so one.dat and three.dat belong
// to "game". two.dat names another driver, and four.DAT has an upper-case extension. A set with an
// empty FullName is listed under its path.
TEST_F(RomdataTest, OptionsForTheRunningDriver) {
  WriteText(folder / "one.dat", "// first\nFullName \"Game One\"\nDrvName GAME\n");
  WriteText(folder / "two.dat", "DrvName other\nFullName \"Other\"\n");
  WriteText(folder / "three.dat", "drvname game\nfullname\n");
  WriteText(folder / "four.DAT", "DrvName game\nFullName Four\n");
  EXPECT_EQ(create_variables_from_romdatas(), 2);
  std::map<std::string, std::string> names;
  for (const auto& o : romdata_core_options) names[fs::path(o.dat_path).filename().string()] = o.friendly_name;
  EXPECT_EQ(names["one.dat"], "Game One");
  EXPECT_EQ(names["three.dat"], (folder / "three.dat").string());
  EXPECT_EQ(romdata_core_options[1].option_name, "zyvo-romdata-game-1");

  CopyText(szRomdataName, (folder / "two.dat").c_str());
  // This reads the file named in szRomdataName and does not look at the running driver. An empty
  // DrvName gives a null pointer.
  EXPECT_STREQ(RomdataGetDrvName(), "other");
  WriteText(folder / "none.dat", "FullName x\nDrvName\n");
  CopyText(szRomdataName, (folder / "none.dat").c_str());
  EXPECT_EQ(RomdataGetDrvName(), nullptr);
}

TEST_F(RomdataTest, OneOfTheEnabledSetsIsPicked) {
  for (int i = 0; i < 3; i++) {
    romdata_core_options.push_back({"/r/" + std::to_string(i) + ".dat", "zyvo-romdata-game-" + std::to_string(i), "x"});
    h.variables["zyvo-romdata-game-" + std::to_string(i)] = "enabled";
  }
  // Only one set can be active, and which of several enabled ones wins is left open, so the test
  // accepts any index from 0 to 2. All three options go back to "disabled", also those not picked,
  // and the next call therefore returns -1.
  const int pick = apply_romdatas_from_variables();
  ASSERT_GE(pick, 0);
  ASSERT_LT(pick, 3);
  EXPECT_EQ(std::string(szRomdataName), "/r/" + std::to_string(pick) + ".dat");
  for (int i = 0; i < 3; i++) EXPECT_EQ(h.variables["zyvo-romdata-game-" + std::to_string(i)], "disabled");
  EXPECT_EQ(apply_romdatas_from_variables(), -1);
  h.variables["zyvo-romdata-game-1"] = "enabled";
  bPatchedRomsetsEnabled = false;
  EXPECT_EQ(apply_romdatas_from_variables(), -2);
  EXPECT_EQ(h.variables["zyvo-romdata-game-1"], "disabled");
  bPatchedRomsetsEnabled = true;
}

// Lengths and checksums are hexadecimal with or without 0x, so 200 means 0x200. Braces, commas and
// bars only separate words, and the type is the OR of its parts, with the unknown NOPE skipped.
// Lines with an unreadable length or a type of 0 are left out.
TEST_F(RomdataTest, ParsingAndTheDriversArchiveName) {
  WriteText(folder / "set.dat",
            "zipname alt\nDrvName game\nExtraRom \"p 2.bin\"\n"
            "{ \"p 1.bin\", 0x100000, 0x12345678, CRF_PRG | 1 },\n"
            "gfx.bin 200 abcdef01 NOPE|CRF_GRA\n"
            "bad.bin zz 1 CRF_PRG\nzero.bin 10 10 0\n# 1 2 3\n");
  CopyText(szRomdataName, (folder / "set.dat").c_str());
  EXPECT_EQ(RomDataDetectEncoding(), 1);
  EXPECT_EQ(RomDataInit(), 0);
  ASSERT_NE(pDataRomDesc, nullptr);
  // nDescCount is the index of the last entry, not the number of entries: two ROMs give 1, and an
  // empty set gives -1.
  EXPECT_EQ(pRDI->nDescCount, 1);
  EXPECT_STREQ(pRDI->ZipName, "alt");
  EXPECT_STREQ(pRDI->ExtraRom, "p 2.bin");
  EXPECT_EQ(pRDI->nDriverId, 0);
  EXPECT_STREQ(pDataRomDesc[0].name, "p 1.bin");
  EXPECT_EQ(pDataRomDesc[0].length, 0x100000u);
  EXPECT_EQ(pDataRomDesc[0].crc, 0x12345678u);
  EXPECT_EQ(pDataRomDesc[0].type, 0x100001u);
  EXPECT_EQ(pDataRomDesc[1].length, 0x200u);
  EXPECT_EQ(pDataRomDesc[1].type, uint32_t(CRF_GRA));
  // While the set is active, the driver's name is answered with the set's ZipName, so the ROMs are
  // looked for in that archive.
  EXPECT_STREQ(CindDrvGetTextA(DRV_NAME), "alt");

  // A later parse with more entries than the set holds stores only as many as it holds.
  WriteText(folder / "more.dat", "DrvName game\na 1 1 1\nb 1 1 1\nc 1 1 1\nd 1 1 1\n");
  CopyText(szRomdataName, (folder / "more.dat").c_str());
  // Four entries were read, so the last index 3 is returned, but the set still has room for the
  // two it was made with.
  EXPECT_EQ(ParseRomDataFile(), 3);
  EXPECT_STREQ(pDataRomDesc[1].name, "b");

  RomDataExit();
  EXPECT_EQ(pDataRomDesc, nullptr);
  EXPECT_EQ(pRDI->nDescCount, -1);
  // Leaving the set gives the driver its own archive name back.
  EXPECT_STREQ(CindDrvGetTextA(DRV_NAME), "game");
}

TEST_F(RomdataTest, ArchiveNamesThatWouldBePathsAreRefused) {
  // A leading "..", a slash or a colon is enough for refusal, even in "..x". RomDataInit then
  // returns -1, keeps no ROM list and leaves the driver's name as it was.
  for (const char* zip : {"../up", "a/b", "c:d", "..x"}) {
    WriteText(folder / "bad.dat", std::string("ZipName \"") + zip + "\"\nDrvName game\nr.bin 1 1 1\n");
    CopyText(szRomdataName, (folder / "bad.dat").c_str());
    EXPECT_EQ(RomDataInit(), -1) << zip;
    EXPECT_EQ(pDataRomDesc, nullptr) << zip;
    EXPECT_STREQ(CindDrvGetTextA(DRV_NAME), "game") << zip;
  }
}

TEST_F(RomdataTest, EncodingClasses) {
  // 1 stands for plain ASCII, 2 for text with two-byte UTF-8 sequences and 3 for text with
  // three-byte ones, even when the last is cut off at the end of the file. A broken sequence, a
  // four-byte character and an empty file give 0, and a file that cannot be opened gives -1.
  const std::pair<std::string, int> cases[] = {
      {"ascii", 1}, {"caf\xC3\xA9", 2}, {"\xE4\xB8\xAD", 3}, {"ab\xE4\xB8", 3}, {"\xC3(", 0}, {"\xF0\x9F\x98\x80", 0}, {"", 0}};
  for (const auto& [bytes, expected] : cases) {
    WriteText(folder / "enc.dat", bytes);
    CopyText(szRomdataName, (folder / "enc.dat").c_str());
    EXPECT_EQ(RomDataDetectEncoding(), expected);
  }
  CopyText(szRomdataName, (folder / "missing.dat").c_str());
  EXPECT_EQ(RomDataDetectEncoding(), -1);
}

}  // namespace
}  // namespace host
