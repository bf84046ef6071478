// The game loader: names from paths, the archive search and ROM matching, refusals and their
// screens, the files written at unload.
#include "cdimage/cd_drive.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "fake_vfs.h"
#include "loader_fixture.h"

namespace host {
namespace {

// Loads games through the libretro entry points and checks what each load leaves behind: a running
// driver or an error screen, the log lines and the files in the save folder. A test picks driver
// rows and ROM lists, writes archives into temporary folders, calls Start and then loads. Start
// hands the folder paths to the fake host, so changes to them come before it. A refused game can
// still make the load return true with bErrorScreen set, so the return value alone does not show
// that a driver runs.
const Bytes kA = {1, 2, 3, 4}, kB = {5, 6, 7, 8}, kOther = {9, 9, 9, 9};

TEST_F(LoaderTest, SpecialLoadPaths) {
  Start();
  retro_game_info info = {};
  EXPECT_FALSE(retro_load_game_special(13, nullptr, 1));
  // Pads the name so that the whole path has 260 characters: with a root of 40, one separator and
  // 219 letters make 40 + 1 + 219.
  const std::string tooLong = (root / std::string(260 - root.path.string().size() - 1, 'd')).string();
  ASSERT_EQ(tooLong.size(), 260u);
  info.path = tooLong.c_str();
  EXPECT_FALSE(retro_load_game_special(13, &info, 1));
  EXPECT_TRUE(h.Logged(RETRO_LOG_ERROR, "[Zyvo] Disc image path is empty or too long\n"));

  h.logs.clear();
  // Type 12 is turned down without a log line, before the path that is too long gets reported, yet
  // the type is already stored in nGameType.
  EXPECT_FALSE(retro_load_game_special(12, &info, 1));
  EXPECT_EQ(nGameType, 12u);
  EXPECT_TRUE(h.logs.empty());

  // 259 characters are the longest path accepted, and it must reach CDEmuImage uncut.
  const std::string fits = tooLong.substr(0, 259);
  info.path = fits.c_str();
  EXPECT_TRUE(retro_load_game_special(13, &info, 1));
  EXPECT_FALSE(h.Logged(RETRO_LOG_ERROR, "too long"));
  EXPECT_STREQ(g_driver_name, "neocdz");
  EXPECT_STREQ(CDEmuImage, fits.c_str());
  EXPECT_TRUE(bErrorScreen);  // no BIOS archives anywhere

  // retro_load_game refuses a content path that does not fit rather than cutting it.
  h.logs.clear();
  info.path = tooLong.c_str();
  EXPECT_FALSE(retro_load_game(&info));
  EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 1);
}

TEST_F(LoaderTest, ArchiveSearchForTheCdzRow) {
  // The archives hold one member that matches no ROM, so they are located but the BIOS files still
  // count as missing.
  WriteZip(system / "zyvo" / "neocdz.zip", {Stored("x", {1})});
  WriteZip(system / "zyvo" / "neogeo.zip", {Stored("x", {1})});
  Start();
  retro_game_info info = {};
  const std::string disc = (roms / "game.chd").string();
  info.path = disc.c_str();
  ASSERT_TRUE(retro_load_game_special(13, &info, 1));
  std::vector<std::string> expected;
  // The row's own romset is searched first, then neogeo, each in four places: the patched folder,
  // the content's folder, the core's system folder and the system folder itself. The search does
  // not stop at a hit, as the last place is reported after the third one matched.
  for (const char* name : {"neocdz", "neogeo"}) {
    const std::string n = name;
    expected.push_back("[Zyvo] Searching all possible locations for romset " + n + "\n");
    expected.push_back("[Zyvo] No patched romset found at " + (system / "zyvo" / "patched" / n).string() + "\n");
    expected.push_back("[Zyvo] No romset found at " + (roms / n).string() + "\n");
    expected.push_back("[Zyvo] Romset found at " + (system / "zyvo" / n).string() + "\n");
    expected.push_back("[Zyvo] No romset found at " + (system / n).string() + "\n");
  }
  std::vector<std::string> got;
  for (const auto& l : h.logs)
    if (l.second.find("omset") != std::string::npos && l.second.find("Romset name") == std::string::npos &&
        l.second.find("Romset description") == std::string::npos)
      got.push_back(l.second);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(LocatedArchives.size(), 2u);
  EXPECT_EQ(Lines(RETRO_LOG_ERROR, "is required").size(), 2u);  // neocd.bin and 000-lo.lo; the others are optional
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "Setting system dir to " + system.string()));
}

TEST_F(LoaderTest, MembersByCrcByNameAndByPlace) {
  std::vector<CindDriver> rows = {MakeRow("game", 0x01000000, CDF_WORKING, 320, 224)};
  Rows(rows);
  FakeMachine::roms = {Rom("a.bin", kA), Rom("b.bin", kB), Rom("c.bin", kOther, 0x01000000 | CRF_OPT)};
  WriteZip(roms / "game.zip", {Stored("renamed.bin", kA), Stored("b.bin", Bytes{5, 6, 7, 0})});
  // A second good copy of a.bin in a place searched later; the archive beside the content has to
  // win over it.
  WriteZip(system / "zyvo" / "game.zip", {Stored("a.bin", kA)});
  WriteZip(system / "zyvo" / "patched" / "game.zip", {Stored("b.bin", Bytes{5, 6, 7, 0})});
  Start();
  ASSERT_TRUE(LoadGame(roms / "game.zip"));
  ASSERT_FALSE(bErrorScreen) << (h.logs.empty() ? "" : h.logs.back().second);
  // Archives are numbered in search order: 0 is the patched one, 1 lies beside the content and 2
  // is in the system folder. The ROM locations below use these numbers.
  ASSERT_EQ(LocatedArchives.size(), 3u);
  EXPECT_TRUE(LocatedArchives[0].patched);
  EXPECT_EQ(LocatedArchives[1].path, (roms / "game").string());
  // a.bin by its CRC from beside the content, b.bin by name only from the patched folder.
  EXPECT_EQ(pRomLocations[0].state, 1);
  EXPECT_EQ(pRomLocations[0].archive, 1);
  EXPECT_EQ(pRomLocations[1].archive, 0);
  // Nothing supplies c.bin, but it is optional, so it stays unfound without stopping the start.
  EXPECT_EQ(pRomLocations[2].state, 0);
  // The line names the ROM as the driver lists it, a.bin, although the archive calls the member
  // renamed.bin. The buffer holds eight hex digits and the terminator.
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "[Zyvo] Using ROM with known crc 0x" + std::string([] {
                                          char t[9];
                                          std::snprintf(t, sizeof(t), "%08x", Crc(kA));
                                          return std::string(t);
                                        }()) + " and name a.bin from archive " + (roms / "game").string()));
  EXPECT_EQ(Lines(RETRO_LOG_WARN, "Using ROM with unknown crc").size(), 1u);
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "[Zyvo] Driver successfully started\n"));
  EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 0);
  EXPECT_EQ(FakeMachine::inits, 1);

  // Without patched romsets the wrong-CRC member is not taken.
  retro_unload_game();
  // The option is read again on the next load. Both copies of b.bin have a wrong CRC, so with
  // patched romsets off the ROM counts as missing and the error screen comes up.
  h.variables["zyvo-allow-patched-romsets"] = "disabled";
  h.logs.clear();
  ASSERT_TRUE(LoadGame(roms / "game.zip"));
  EXPECT_TRUE(bErrorScreen);
  EXPECT_EQ(Lines(RETRO_LOG_ERROR, "[Zyvo] ROM at index 1 with name b.bin").size(), 1u);
  // This global outlasts the test, so it is put back for the tests that follow.
  bPatchedRomsetsEnabled = true;
}

TEST_F(LoaderTest, TwentyMissingRoms) {
  // The descriptors keep pointers to these names and the list goes into FakeMachine, so the
  // buffers must outlive the loop and the test body.
  static char names[20][16];
  std::vector<CindRomDesc> list;
  for (int i = 0; i < 20; i++) {
    std::snprintf(names[i], sizeof(names[i]), "rom%02d.bin", i);
    list.push_back({names[i], 4, uint32_t(0x1000 + i), 0x01000000 | CRF_PRG});
  }
  Rows({MakeRow("game", 0x01000000, CDF_WORKING, 320, 224)});
  FakeMachine::roms = list;
  WriteZip(roms / "game.zip", {Stored("other.bin", kA)});
  Start();
  ASSERT_TRUE(LoadGame(roms / "game.zip"));
  EXPECT_TRUE(bErrorScreen);
  const std::string screen = gui_get_message();
  EXPECT_EQ(screen.rfind("This game is known but one of your romsets is missing files for THIS VERSION of Zyvo.\n"
                         "Verify the following romsets : game\n\nROM with name rom00.bin and CRC 0x00001000 is missing\n",
                         0),
            0u);
  size_t shown = 0;
  // Moving one character past each hit keeps the search from finding the same line again.
  for (size_t at = 0; (at = screen.find("\nROM with name ", at)) != std::string::npos; at++) shown++;
  EXPECT_EQ(shown, 18u);
  // The screen stops after 18 ROMs, index 0 to 17, so the last one shown has CRC 0x1000 + 17 =
  // 0x1011 and 20 - 18 = 2 are only counted. The log below still lists all twenty.
  EXPECT_NE(screen.find("ROM with name rom17.bin and CRC 0x00001011 is missing\nAnd 2 more...\n\n\nTHIS IS NOT A BUG !"), std::string::npos);
  EXPECT_EQ(Lines(RETRO_LOG_ERROR, "is required\n").size(), 20u);
  EXPECT_TRUE(h.Logged(RETRO_LOG_ERROR, "[Zyvo] ROM at index 19 with name rom19.bin and CRC 0x00001013 is required\n"));
  // The common cleanup: no driver, the error screen's silence.
  EXPECT_EQ(nCindDrvActive, ~0u);
  EXPECT_EQ(nCindFPS, 6000);
  EXPECT_EQ(nCindSoundLen, 800);
  retro_run();
  ASSERT_EQ(h.audio.size(), 1u);
  // 800 stereo samples are 1600 values. The host still gets sound of the normal length while no
  // driver runs.
  EXPECT_EQ(h.audio[0].size(), 1600u);
}

// A driver that cannot start without an optional ROM it asked for (a BIOS that an option chose)
// gets the screen of missing files, which names the ROM and the romsets to look in.
TEST_F(LoaderTest, AnOptionalRomTheDriverNeeds) {
  Rows({MakeRow("game", 0x01000000, CDF_WORKING, 320, 224)});
  FakeMachine::roms = {Rom("a.bin", kA), Rom("bios2.bin", kB, 0x01000000 | CRF_OPT)};
  FakeMachine::optionalNeeded = true;
  WriteZip(roms / "game.zip", {Stored("a.bin", kA)});
  Start();
  ASSERT_TRUE(LoadGame(roms / "game.zip"));
  EXPECT_TRUE(bErrorScreen);
  char line[64];
  // The CRC is the part that the screen and the log line share, so it is formatted once for both.
  std::snprintf(line, sizeof(line), "CRC 0x%08x", Crc(kB));
  EXPECT_EQ(std::string(gui_get_message())
                .rfind("This game is known but one of your romsets is missing files for THIS VERSION of Zyvo.\n"
                       "Verify the following romsets : game\n\nROM with name bios2.bin and " + std::string(line) +
                           " is missing\n\n\nTHIS IS NOT A BUG !",
                       0),
            0u)
      << gui_get_message();
  EXPECT_EQ(Lines(RETRO_LOG_ERROR, ""),
            std::vector<std::string>{"[Zyvo] ROM at index 1 with name bios2.bin and " + std::string(line) + " is required\n"});
  EXPECT_EQ(nCindDrvActive, ~0u);

  // A driver that does without it starts.
  retro_unload_game();
  // The ROM is still missing; only the driver's need for it has changed, and that alone decides
  // between a start and the error screen.
  FakeMachine::optionalNeeded = false;
  ASSERT_TRUE(LoadGame(roms / "game.zip"));
  EXPECT_FALSE(bErrorScreen);
}

TEST_F(LoaderTest, RefusalsAndTheirScreens) {
  struct Case {
    const char* what;
    const char* row;  // row loaded; nullptr: a name no row has
    int flags;
    uint32_t hardware;
    // A width of 0 is how the last case makes the framebuffer allocation fail.
    int width;
    // What the fake driver's init hands back: 0 for success, 1 for a plain failure, or one of the
    // two DRV_INIT codes that have screens of their own.
    int initResult;
    const char* screenStart;  // nullptr: no screen
    std::vector<std::string> errors;
  } cases[] = {
      {"unknown", nullptr, CDF_WORKING, 0x01000000, 320, 0, "Romset is unknown.\n\nTHIS IS NOT A BUG !", {}},
      {"not working", "game", 0, 0x01000000, 320, 0, "This romset is known but marked as not working\nOne of its clones",
       {"[Zyvo] This romset is known but marked as not working\n", "[Zyvo] One of its clones might work so maybe give it a try\n"}},
      {"BIOS only", "game", CDF_WORKING | CDF_BOARDROM, 0x01000000, 320, 0, "Bioses aren't meant to be launched this way",
       {"[Zyvo] Bioses aren't meant to be launched this way\n"}},
      {"CD without disc", "game", CDF_WORKING, HARDWARE_SNK_NEOCD, 320, 0, "You need a disc image to launch neogeo CD\n",
       {"[Zyvo] You need a disc image to launch neogeo CD\n"}},
      {"driver fails", "game", CDF_WORKING, 0x01000000, 320, 1, "Failed initializing driver\nThis is unexpected",
       {"[Zyvo] Failed initializing driver.\n", "[Zyvo] This is unexpected, you should probably report it.\n"}},
      {"row without a ROM list", "game", CDF_WORKING, 0x01000000, 320, DRV_INIT_NEEDS_ROMDATA,
       "This romset is known but this core holds no ROM list for it\nStart it from a romdata set",
       {"[Zyvo] This romset is known but this core holds no ROM list for it\n",
        "[Zyvo] Start it from a romdata set that lists its ROMs\n"}},
      {"row with a set-up of its own", "game", CDF_WORKING, 0x01000000, 320, DRV_INIT_UNSUPPORTED,
       "This romset is known but needs a set-up of its own\nIt is not supported by this core",
       {"[Zyvo] This romset is known but needs a set-up of its own\n", "[Zyvo] It is not supported by this core\n"}},
      {"no picture buffer", "game", CDF_WORKING, 0x01000000, 0, 0, nullptr, {"[Zyvo] Failed allocating framebuffer memory\n"}},
  };
  WriteZip(roms / "game.zip", {Stored("a.bin", kA)});
  WriteZip(roms / "nosuch.zip", {Stored("a.bin", kA)});
  for (const Case& c : cases) {
    Rows({MakeRow("game", c.hardware, c.flags, c.width, 224)});
    FakeMachine::roms = {Rom("a.bin", kA)};
    FakeMachine::initResult = c.initResult;
    // Each case runs a full cycle from Start to retro_deinit, so no state of the core carries
    // over. The logs are cleared afterwards, leaving only the lines of the load to compare.
    Start();
    h.logs.clear();
    h.messages.clear();
    ASSERT_TRUE(LoadGame(roms / (c.row ? "game.zip" : "nosuch.zip"))) << c.what;
    EXPECT_EQ(bErrorScreen, c.screenStart != nullptr) << c.what;
    if (c.screenStart) {
      EXPECT_EQ(std::string(gui_get_message()).rfind(c.screenStart, 0), 0u) << c.what << ": " << gui_get_message();
    }
    EXPECT_EQ(Lines(RETRO_LOG_ERROR, ""), c.errors) << c.what;
    EXPECT_EQ(nCindDrvActive, ~0u) << c.what;
    // Nothing runs, resets or re-reads options for a driver that is not there.
    h.answers[RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE] = [](void* data) {
      *static_cast<bool*>(data) = true;
      // The host now claims that options have changed, which would make a running core read them
      // again.
      return true;
    };
    // The load reads options itself, so earlier calls are dropped before checking that retro_run
    // and retro_reset read none.
    h.calls.clear();
    h.frames.clear();
    const int frames = FakeMachine::frames;
    retro_run();
    retro_reset();
    EXPECT_EQ(FakeMachine::frames, frames) << c.what;
    ASSERT_EQ(h.frames.size(), 1u) << c.what;
    // A refusal with a screen sends its picture. The case without a framebuffer sends a null
    // frame, which libretro takes as a repeat of the last one.
    EXPECT_EQ(h.frames[0].data != nullptr, c.screenStart != nullptr) << c.what;
    EXPECT_FALSE(h.Called(RETRO_ENVIRONMENT_GET_VARIABLE)) << c.what;
    h.answers.clear();
    retro_unload_game();
    // With no driver left there is no NVRAM to save, so unloading must not create the file.
    EXPECT_FALSE(fs::exists(save / "zyvo" / "game.fs")) << c.what;
    retro_deinit();
  }
}

TEST_F(LoaderTest, DiscImageExtensions) {
  Rows({MakeRow("neocdz", HARDWARE_SNK_NEOCD, CDF_WORKING, 320, 224)});
  FakeMachine::roms = {Rom("a.bin", kA)};
  WriteZip(system / "zyvo" / "neocdz.zip", {Stored("a.bin", kA)});
  Start();
  struct Case {
    const char* name;
    const char* screenStart;
    int errors;
  } cases[] = {
      {"game.iso", "You are trying to run Zyvo in Neo-Geo CD emulation mode.\nBut the file", 0},
      {"GAME.CHD", "Failed initializing CD image", 1},  // accepted, then the image does not open
  };
  // The .iso is refused by its extension, with a screen but no error line. GAME.CHD passes that
  // test despite its capitals and fails one step later, when the image is opened.
  for (const Case& c : cases) {
    h.logs.clear();
    retro_game_info info = {};
    const std::string disc = (roms / c.name).string();
    info.path = disc.c_str();
    EXPECT_TRUE(retro_load_game_special(13, &info, 1)) << c.name;
    EXPECT_TRUE(bErrorScreen);
    EXPECT_EQ(std::string(gui_get_message()).rfind(c.screenStart, 0), 0u) << c.name;
    EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), c.errors) << c.name;
  }
}

TEST_F(LoaderTest, NvramAndMemoryCardWrittenAtUnload) {
  Rows({MakeRow("game", HARDWARE_SNK_NEOGEO, CDF_WORKING, 320, 224)});
  FakeMachine::roms = {Rom("a.bin", kA)};
  WriteZip(roms / "game.zip", {Stored("a.bin", kA)});
  h.variables["zyvo-memcard-mode"] = "shared";
  Start();
  ASSERT_TRUE(LoadGame(roms / "game.zip"));
  ASSERT_FALSE(bErrorScreen);
  // Filled in after the load, so the first file contents come from this data at unload. The two
  // areas go to different files, game.fs and the shared card.
  FakeMachine::areas = {{"NV", {1, 2, 3}, ACB_NVRAM}, {"Memory card", std::vector<uint8_t>(8, 0x42), ACB_MEMCARD}};
  EXPECT_STREQ(szMemcardPath, (save / "zyvo" / "shared.memcard").c_str());
  retro_unload_game();
  EXPECT_TRUE(fs::exists(save / "zyvo" / "game.fs"));
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "[Zyvo] EEPROM succesfully saved to " + (save / "zyvo" / "game.fs").string()));
  // The card file is 32 bytes longer than the card's data.
  EXPECT_EQ(ReadText(save / "zyvo" / "shared.memcard").size(), 32u + 8u);
  // The next load reads both back.
  FakeMachine::areas[0].data = {0, 0, 0};
  // With both areas zeroed, the old values can come back only from the files.
  FakeMachine::areas[1].data.assign(8, 0);
  ASSERT_TRUE(LoadGame(roms / "game.zip"));
  EXPECT_EQ(FakeMachine::areas[0].data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(FakeMachine::areas[1].data, std::vector<uint8_t>(8, 0x42));
  nMemcardMode = 0;
}

// Folder paths that do not fit are not used, never cut or left to name the working folder: a host
// folder too long falls back to the content folder, a core folder too long stays empty.
TEST_F(LoaderTest, FolderPathsThatDoNotFit) {
  Rows({MakeRow("game", 0x01000000, CDF_WORKING, 320, 224)});
  FakeMachine::roms = {Rom("a.bin", kA)};
  WriteZip(roms / "game.zip", {Stored("a.bin", kA)});
  const size_t base = root.path.string().size() + 1;
  // The folder gets exactly 250 characters. Adding "/zyvo/" makes 256, within the limit of 259,
  // while "/zyvo/ips/" makes 260 and is the shortest of the subfolders, so none of them fits.
  system = root / std::string(250 - base, 's');  // "/zyvo/" still fits, "/zyvo/ips/" does not
  save = root / std::string(MAX_PATH_LEN - base, 'v');
  Start();
  ASSERT_TRUE(LoadGame(roms / "game.zip"));
  EXPECT_FALSE(bErrorScreen);
  EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, "[Zyvo] Folder path longer than 259 characters, not used: " + save.string()));
  // The save folder was refused, so the path is built from the content's folder instead.
  EXPECT_EQ(std::string(szAppEEPROMPath), (roms / "zyvo").string() + "/");
  EXPECT_EQ(std::string(szAppHiscorePath), (system / "zyvo").string() + "/");
  for (const char* folder : {szAppSamplesPath, szAppCheatsPath, szAppIpsesPath, szAppRomdatasPath, szAppPathDefPath,
                             szAppBlendPath})
    EXPECT_STREQ(folder, "");
  for (const char* sub : {"samples", "cheats", "ips", "romdata", "path", "blend"})
    EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, "not used: " + (system / "zyvo" / sub).string() + "/\n")) << sub;
  // A default directory_iterator is the end, so equality means that the folder exists and is
  // empty; a missing folder would throw.
  EXPECT_EQ(fs::directory_iterator(system / "zyvo"), fs::directory_iterator());  // no subfolder made
}

// Once the option hand-over has taken the host's file system, the core's files go through it: the
// archives, the NVRAM file and the memory card, and with version 3 the folders it makes and the
// files it looks for. Without one, the core's own layer does the same work.
TEST_F(LoaderTest, FilesGoThroughTheHostsFileSystem) {
  Rows({MakeRow("game", HARDWARE_SNK_NEOGEO, CDF_WORKING, 320, 224)});
  FakeMachine::roms = {Rom("a.bin", kA)};
  WriteZip(roms / "game.zip", {Stored("a.bin", kA)});
  h.variables["zyvo-memcard-mode"] = "shared";
  const fs::path nvram = save / "zyvo" / "game.fs", card = save / "zyvo" / "shared.memcard";
  for (unsigned version : {0u, 2u, 3u}) {
    SCOPED_TRACE(version);
    // Saves from the previous round would otherwise pass the checks below without being written in
    // this one.
    fs::remove_all(save);
    // Version 0 stands for a host without a file system. Both fields are set before Start, so the
    // core sees them from its set-up on.
    h.vfs = version ? &fakevfs::kInterface : nullptr;
    h.vfsVersion = version;
    fakevfs::Clear();
    Start();
    for (int load = 0; load < 2; load++) {  // the first load takes the file system halfway
      ASSERT_TRUE(LoadGame(roms / "game.zip"));
      ASSERT_FALSE(bErrorScreen);
      FakeMachine::areas = {{"NV", {1, 2, 3}, ACB_NVRAM}, {"Memory card", std::vector<uint8_t>(8, 0x42), ACB_MEMCARD}};
      retro_unload_game();
    }
    EXPECT_EQ(ReadText(nvram), "\x01\x02\x03");
    EXPECT_EQ(ReadText(card).size(), 32u + 8u);
    auto opened = [](const fs::path& p) {
      return std::count(fakevfs::opened.begin(), fakevfs::opened.end(), p.string());
    };
    if (version == 0) {
      EXPECT_EQ(fakevfs::Total(), 0);
    } else {
      // Two loads with two opens each would make four, but the first load may reach the archive
      // before it takes over the host's file system.
      EXPECT_GE(opened(roms / "game.zip"), 3);  // matched and loaded from, on both loads
      EXPECT_GE(opened(nvram), 1);
      EXPECT_GE(opened(card), 1);
      // A save is written to a .part file and then renamed over the real one, so an interrupted
      // write leaves the old save whole. Two files at two unloads make four opens and four
      // renames.
      EXPECT_EQ(opened(nvram.string() + ".part") + opened(card.string() + ".part"), 4);
      EXPECT_EQ(fakevfs::Count("rename"), 4);
      // Comparing two conditions checks both ways: version 3 must use mkdir, and version 2 must
      // not call it at all.
      EXPECT_EQ(fakevfs::Count("mkdir") > 0, version >= 3);
      EXPECT_EQ(fakevfs::Count("stat") > 0, version >= 3);
    }
    retro_deinit();
  }
}

TEST_F(LoaderTest, DescriptionFilesAsContent) {
  Rows({MakeRow("game", 0x01000000, CDF_WORKING, 320, 224)});
  FakeMachine::roms = {Rom("a.bin", kA)};
  Start();
  // An IPS description names its driver by the folder that holds it; it needs that folder.
  WriteText(root / "set.dat", "[en_US]\nSet\n");
  h.logs.clear();
  // The path has no folder part to take a driver name from, so the load returns false and patching
  // stays off.
  EXPECT_FALSE(LoadGame("set.dat"));
  EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 1);
  EXPECT_FALSE(bDoIpsPatch);

  // The extension matches in capitals too. The folder's name, game, selects the driver, and its
  // archive lies beside that folder, not inside it.
  WriteText(roms / "game" / "set.DAT", "[en_US]\nSet\n");
  WriteZip(roms / "game.zip", {Stored("a.bin", kA)});
  EXPECT_TRUE(LoadGame(roms / "game" / "set.DAT"));
  EXPECT_STREQ(g_driver_name, "game");
  EXPECT_STREQ(szContentPath, (roms / "game").c_str());
  EXPECT_TRUE(bDoIpsPatch);
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "[Zyvo] Driver successfully started\n"));
  retro_unload_game();
  // Unloading drops the patch flag, so the next game does not start with it set.
  EXPECT_FALSE(bDoIpsPatch);
}

TEST_F(LoaderTest, NeocdFolderSwitchesToTheDiscOnce) {
  Start();
  // The parent folder's name turns an ordinary load into a disc load: the type becomes 13, the
  // driver neocdz and the content path the disc image. No disc file exists; the load still returns
  // true.
  EXPECT_TRUE(LoadGame(roms / "neocd" / "disc.cue"));
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "[Zyvo] subsystem neocd identified from parent folder\n"));
  EXPECT_EQ(nGameType, 13u);
  EXPECT_STREQ(g_driver_name, "neocdz");
  EXPECT_STREQ(CDEmuImage, (roms / "neocd" / "disc.cue").c_str());
  retro_unload_game();
  EXPECT_TRUE(LoadGame(roms / "neocd" / "disc.cue"));
  // After an unload the same path is taken as an ordinary romset, with the driver name coming from
  // the file name.
  EXPECT_STREQ(g_driver_name, "disc");
}

}  // namespace
}  // namespace host
