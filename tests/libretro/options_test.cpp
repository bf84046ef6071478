// Core options: the list per host interface, the values read back, DIP switch and cheat options.
#include "cind/drv/neogeo/neogeo.h"
#include "fake_driver.h"

namespace host {
namespace {

// The "neocdz" row set up as the loader leaves it before the hand-over.
class NeocdzOptions : public CoreTest {
 protected:
  // Tests call this themselves instead of getting it from SetUp, so that they can set things such
  // as the language before Init runs. The order matters: the driver is chosen before
  // CindDrvGetMaxPlayers, which takes no argument and so depends on the active row, and the DIP
  // options come last because they work on the records that InputInit sets up.
  void Prepare() {
    Init();
    const int row = CindDrvGetIndex("neocdz");
    // Stops a negative index from reaching the cast below, where -1 would turn into 4294967295 as
    // the active driver.
    ASSERT_GE(row, 0);
    nCindDrvActive = uint32_t(row);
    nGameType = 13;
    bIsNeogeoCartGame = false;
    nMaxPlayers = CindDrvGetMaxPlayers();
    SetDefaultDeviceTypes();
    InputInit();
    BuildDipOptions();
  }
  // This also runs after a test that has already called InputExit itself, so a second InputExit
  // must do no harm.
  void TearDown() override {
    InputExit();
    CoreTest::TearDown();
  }
};

// The order counts, because the tests compare this whole vector with the announced list: fourteen
// general options first, then the four DIP switches of the driver. Spaces in a switch name become
// underscores in its key, as in CD_Loading_Speed.
const std::vector<std::string> kNeocdzKeys = {
    "zyvo-allow-patched-romsets",   "zyvo-cpu-speed-adjust",
    "zyvo-diagnostic-input",        "zyvo-sample-interpolation",
    "zyvo-fm-interpolation",        "zyvo-lowpass-filter",
    "zyvo-analog-speed",            "zyvo-socd",
    "zyvo-lightgun-crosshair-emulation", "zyvo-force-60hz",
    "zyvo-resolution",              "zyvo-allow-depth-32",
    "zyvo-vertical-mode",           "zyvo-fixed-frameskip",
    "zyvo-dipswitch-neocdz-Region", "zyvo-dipswitch-neocdz-BIOS",
    "zyvo-dipswitch-neocdz-CD_Loading_Speed", "zyvo-dipswitch-neocdz-Overscan",
};

TEST_F(NeocdzOptions, LegacyTextsForTheGameProgram) {
  Prepare();
  set_environment();
  std::vector<std::string> keys;
  std::map<std::string, std::string> texts;
  // The keys go into a vector as well because the map sorts them and would lose the announced
  // order.
  for (const auto& [key, text] : h.legacy) {
    keys.push_back(key);
    texts[key] = text;
  }
  EXPECT_EQ(keys, kNeocdzKeys);
  // The text form is "description; default|other|other". The default moves to the front and is not
  // repeated at its usual place, so SOCD with default 3 reads 3|0|1|2|4|5|6.
  const std::pair<const char*, const char*> cases[] = {
      {"zyvo-diagnostic-input",
       "Diagnostic Input; Hold Start|None|Start + A + B|Hold Start + A + B|Start + L + R|Hold Start + L + R|Hold "
       "Select|Select + A + B|Hold Select + A + B|Select + L + R|Hold Select + L + R"},
      {"zyvo-socd", "SOCD Mode; 3|0|1|2|4|5|6"},
      {"zyvo-allow-depth-32", "Use 32-bits color depth when available; enabled|disabled"},
      {"zyvo-fm-interpolation", "FM Interpolation; 4-point 3rd order|disabled"},
      {"zyvo-dipswitch-neocdz-Region", "[Dipswitch] Region; USA|Japan|Europe|Portugese"},
      {"zyvo-dipswitch-neocdz-CD_Loading_Speed", "[Dipswitch] CD Loading Speed; Super Speed|Normal"},
      {"zyvo-dipswitch-neocdz-Overscan", "[Dipswitch] Overscan; Auto|Cropped|Visible"},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(texts[key], text) << key;
  const std::string& cpu = texts["zyvo-cpu-speed-adjust"];
  // rfind with position 0 can match only at the start of the text, so a result of 0 means "starts
  // with".
  EXPECT_EQ(cpu.rfind("CPU clock; 100%|25%|26%|", 0), 0u);
  // 115 separators mean 116 values. Single steps from 25 to 400 would give 376, so the steps have
  // to widen: the list begins with 25%, 26% and ends with 390%, 400%.
  EXPECT_EQ(std::count(cpu.begin(), cpu.end(), '|'), 115);
  EXPECT_EQ(cpu.substr(cpu.size() - 10), "|390%|400%");
  EXPECT_TRUE(h.Called(RETRO_ENVIRONMENT_GET_VFS_INTERFACE));
  EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 0);
}

TEST_F(NeocdzOptions, VersionOneAndTwoLists) {
  Prepare();
  h.optionsVersion = 1;
  set_environment();
  EXPECT_EQ(h.v1Keys, kNeocdzKeys);
  // Only one form of the list may go out: with version 1 nothing is announced in the legacy form.
  EXPECT_TRUE(h.legacy.empty());

  // The same set-up is announced again with only the version changed, so set_environment has to
  // cope with repeated calls.
  h.optionsVersion = 2;
  set_environment();
  ASSERT_EQ(h.v2Keys.size(), kNeocdzKeys.size());
  // Each entry is recorded as "key:category". Nothing after the colon means that the option sits
  // outside the categories.
  EXPECT_EQ(h.v2Keys[0], "zyvo-allow-patched-romsets:");
  EXPECT_EQ(h.v2Keys[3], "zyvo-sample-interpolation:audio");
  EXPECT_EQ(h.v2Keys[9], "zyvo-force-60hz:video");
  EXPECT_EQ(h.v2Keys[14], "zyvo-dipswitch-neocdz-Region:dipswitch");
  // The categories do not depend on the options in the list: "ips" and "romdata" are announced
  // although kNeocdzKeys holds no option of either kind.
  ASSERT_EQ(h.v2Categories.size(), 9u);
  EXPECT_EQ(h.v2Categories[0], "video=Video Settings/Configure Video Settings");
  EXPECT_EQ(h.v2Categories[7], "ips=IPS Patch/Enable selected IPS Patches after Restart");
  EXPECT_EQ(h.v2Categories[8], "romdata=RomData/Enable a selected RomData after Restart");
}

TEST_F(NeocdzOptions, TraditionalChineseTexts) {
  // Set before Prepare, so the language is already in place when Init runs and the DIP options are
  // built.
  h.language = RETRO_LANGUAGE_CHINESE_TRADITIONAL;
  Prepare();
  set_environment();
  std::map<std::string, std::string> texts(h.legacy.begin(), h.legacy.end());
  EXPECT_EQ(texts["zyvo-cpu-speed-adjust"].rfind("CPU時脈; 100%|", 0), 0u);
  EXPECT_EQ(texts["zyvo-diagnostic-input"].rfind("診斷輸入; 按住 Start|無|Start + A + B|", 0), 0u);
  // Only part of the values is translated: "disabled", "enabled" and "TATE" keep their plain form.
  // Counted from 0, the last value has position 4, which is the number expected in nVerticalMode
  // below.
  EXPECT_EQ(texts["zyvo-vertical-mode"], "直立模式; disabled|enabled|反向|TATE|TATE 反向");
  // Values compare in the host's language.
  h.variables["zyvo-vertical-mode"] = "TATE 反向";
  check_variables();
  EXPECT_EQ(nVerticalMode, 4);
}

TEST_F(NeocdzOptions, DipDefaultsAndTheJapanRegion) {
  Prepare();
  // An ASSERT rather than an EXPECT, because the loop below indexes four entries and must not run
  // on a shorter list.
  ASSERT_EQ(dipswitch_core_options.size(), 4u);
  const std::pair<const char*, const char*> defaults[] = {
      {"zyvo-dipswitch-neocdz-Region", "USA"},
      {"zyvo-dipswitch-neocdz-BIOS", "Neo Geo CDZ"},
      {"zyvo-dipswitch-neocdz-CD_Loading_Speed", "Super Speed"},
      {"zyvo-dipswitch-neocdz-Overscan", "Auto"},
  };
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(dipswitch_core_options[i].key, defaults[i].first);
    EXPECT_EQ(dipswitch_core_options[i].defaultText, defaults[i].second);
  }
  // The plain description carries the group as a prefix, and the categorized one leaves it out.
  EXPECT_EQ(dipswitch_core_options[0].desc, "[Dipswitch] Region");
  EXPECT_EQ(dipswitch_core_options[0].descCategorized, "Region");

  set_environment();
  h.variables["zyvo-dipswitch-neocdz-Region"] = "Japan";
  // Drops whatever set_environment may have recorded, so that the four entries counted below come
  // from ApplyDipOptions alone.
  h.displays.clear();
  // Starts from a value other than the expected one, so that the 0x00 checked below must have been
  // written by the "Japan" setting.
  NeoSystem = 0x01;
  EXPECT_TRUE(ApplyDipOptions());
  EXPECT_EQ(NeoSystem, 0x00);
  ASSERT_EQ(h.displays.size(), 4u);
  for (const auto& d : h.displays) EXPECT_TRUE(d.second) << d.first;
  // With the same variables the second call finds nothing new and returns false, so the result
  // tells whether anything changed.
  EXPECT_FALSE(ApplyDipOptions());

  // Hosts call the display callback from their menus at any time: after the input records are
  // gone it does nothing.
  InputExit();
  EXPECT_TRUE(dipswitch_core_options.empty());
  // The log of calls is emptied first, so the check below proves that ApplyDipOptions does not
  // even ask the host for a value.
  h.calls.clear();
  EXPECT_FALSE(ApplyDipOptions());
  EXPECT_TRUE(h.calls.empty());
}

// Feeds a DIP list with repeated, unreadable, empty and miscounted names through BuildDipOptions,
// then checks the keys, the warnings, the defaults and the conditional display.
TEST_F(CoreTest, DipListRepairsAndKeys) {
  FakeTable table({MakeRow("game", 0x01000000, CDF_WORKING, 320, 224)});
  FakeMachine::inputs = {Digital("P1 Start", 0, "p1 start"), DipByte("Dip A", 10), DipByte("Dip B", 11)};
  auto entry = [](int input, uint8_t flags, uint8_t mask, uint8_t setting, const char* text) {
    return CindDIPDesc{input, flags, mask, setting, const_cast<char*>(text)};
  };
  // The 0xF0 entry shifts the input numbers by 1, past "P1 Start", so input 0 means Dip A and
  // input 1 means Dip B. The 0xFF entries give the power-on bytes 0x05 and 0x00. The 0xFE and 0xFD
  // entries open a switch, with the announced number of values in the setting field.
  FakeMachine::dips = {
      entry(1, 0xF0, 0, 0, nullptr),   entry(0, 0xFF, 0xFF, 0x05, nullptr), entry(1, 0xFF, 0xFF, 0x00, nullptr),
      entry(0, 0xFE, 0, 2, "Same"),    entry(0, 0x01, 0x01, 0x01, "On"),    entry(0, 0x01, 0x01, 0x00, "Off"),
      entry(0, 0xFE, 0, 2, "Same"),    entry(0, 0x01, 0x02, 0x00, "On"),    entry(0, 0x01, 0x02, 0x02, "Off"),
      entry(0, 0xFE, 0, 2, "Same"),    entry(0, 0x01, 0x04, 0x04, "On"),    entry(0, 0x01, 0x04, 0x00, "Off"),
      entry(0, 0xFE, 0, 2, " =:# "),   entry(1, 0x01, 0x01, 0x00, "A"),     entry(1, 0x01, 0x01, 0x01, "B"),
      entry(0, 0xFD, 0, 2, ""),        entry(1, 0x01, 0x02, 0x00, "C"),     entry(1, 0x01, 0x02, 0x02, "D"),
      entry(0, 0xFE, 0, 4, "Short"),   entry(1, 0x81, 0x10, 0x00, "E"),     entry(0, 0x00, 0x01, 0x01, nullptr),
      entry(1, 0x01, 0x10, 0x10, "F"), entry(1, 0x01, 0x20, 0x20, "G"),     entry(0, 0xFE, 0, 2, "Last"),
      entry(1, 0x01, 0x40, 0x00, "H"), entry(1, 0x01, 0x40, 0x40, "I"),
  };
  Init();
  table.Select(0);
  nMaxPlayers = 2;
  InputInit();
  BuildDipOptions();
  std::vector<std::string> keys;
  for (const auto& o : dipswitch_core_options) keys.push_back(o.key);
  // Each character that does not fit a key becomes an underscore, so " =:# " ends as five of them.
  // Repeated names get _2 and _3 to keep the keys distinct, and the empty name of the fifth switch
  // is replaced by a generated one.
  const std::vector<std::string> expected = {"zyvo-dipswitch-game-Same",   "zyvo-dipswitch-game-Same_2",
                                             "zyvo-dipswitch-game-Same_3", "zyvo-dipswitch-game-_____",
                                             "zyvo-dipswitch-game-DIPSWITCH_5", "zyvo-dipswitch-game-Short",
                                             "zyvo-dipswitch-game-Last"};
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, "Error in gameDIPList : The DIPSWITCH '5' has no name. 'DIPSWITCH 5' name has been generated\n"));
  // Four announced, three found before the next head.
  EXPECT_EQ(dipswitch_core_options[5].values.size(), 3u);
  EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, "Error in gameDIPList for DIPSWITCH '[Dipswitch] Short': Start of next DIPSWITCH is too early\n"));
  EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, "'4' values were intended and only '3' were found\n"));
  // Defaults from the bytes' power-on values (Dip A 0x05, Dip B 0x00).
  EXPECT_EQ(dipswitch_core_options[0].defaultText, "On");
  EXPECT_EQ(dipswitch_core_options[1].defaultText, "On");
  EXPECT_EQ(dipswitch_core_options[2].defaultText, "On");
  // "Short" carries an inverted condition on Dip A bit 0: shown exactly when bit 0 is clear.
  h.variables["zyvo-dipswitch-game-Same"] = "Off";
  h.displays.clear();
  EXPECT_TRUE(ApplyDipOptions());
  // "Off" clears bit 0 only: 0x05 becomes 0x04, and bit 2 of the third switch stays.
  EXPECT_EQ(gBytes[10], 0x04);
  std::map<std::string, bool> shown(h.displays.begin(), h.displays.end());
  EXPECT_TRUE(shown["zyvo-dipswitch-game-Short"]);
  EXPECT_TRUE(shown["zyvo-dipswitch-game-Last"]);
  h.variables["zyvo-dipswitch-game-Same"] = "On";
  // Needed because building a map from a range keeps the first entry of a repeated key, so an old
  // display state would hide the new one.
  h.displays.clear();
  EXPECT_TRUE(ApplyDipOptions());
  shown = std::map<std::string, bool>(h.displays.begin(), h.displays.end());
  EXPECT_FALSE(shown["zyvo-dipswitch-game-Short"]);
  // This test uses the plain CoreTest fixture, so it releases the inputs itself, while the local
  // driver table still exists.
  InputExit();
}

TEST_F(CoreTest, CheatOptions) {
  FakeTable table({MakeRow("game", 0x01000000, CDF_WORKING, 320, 224)});
  Init();
  table.Select(0);
  std::vector<std::unique_ptr<CheatInfo>> cheats;
  std::vector<std::unique_ptr<CheatOption>> options;
  // Appends one cheat to the linked list. The entries are held by unique_ptr because pNext and
  // pOption are raw pointers, which must stay valid while the vectors grow.
  auto add = [&](const char* name, const char* comment, int def, std::vector<const char*> choices) {
    cheats.push_back(std::make_unique<CheatInfo>());
    CheatInfo* c = cheats.back().get();
    std::snprintf(c->szCheatName, sizeof(c->szCheatName), "%s", name);
    std::snprintf(c->szCheatFilename, sizeof(c->szCheatFilename), "%s", comment);
    c->nDefault = def;
    for (size_t i = 0; i < choices.size(); i++) {
      options.push_back(std::make_unique<CheatOption>());
      std::snprintf(options.back()->szOptionName, sizeof(options.back()->szOptionName), "%s", choices[i]);
      c->pOption[i] = options.back().get();
    }
    if (cheats.size() > 1) cheats[cheats.size() - 2]->pNext = c;
  };
  // Cheats without choices act as headings and get no option, but they still use up a number.
  // "Lives:" is put before the later names, with its line end removed. The heading that starts
  // with a blank does not replace it, so "Timer#" still appears under "Lives:".
  add("Lives:\r\n", "", 0, {});
  add("Infinite = yes", "note", 0, {"Off", "On\r\n"});
  add(" blank heading", "", 0, {});
  add("Timer#", "", 1, {"Off", "On"});
  pCheatInfo = cheats.front().get();
  BuildCheatOptions();
  // The list belongs to this test, so the global pointer is dropped before the list goes away. The
  // built options are still checked afterwards and do not need it.
  pCheatInfo = nullptr;
  ASSERT_EQ(cheat_core_options.size(), 2u);
  const cheat_core_option& a = cheat_core_options[0];
  EXPECT_EQ(a.number, 1);
  // The number is the position in the whole list, counted from 0 with headings included, hence 1
  // here and 3 for the next option. Blank, equals sign and blank give the three underscores.
  EXPECT_EQ(a.key, "zyvo-cheat-1-game-Infinite___yes");
  EXPECT_EQ(a.desc, "[Cheat][note] Lives:Infinite = yes");
  EXPECT_EQ(a.descCategorized, "[note] Lives:Infinite = yes");
  ASSERT_EQ(a.values.size(), 2u);
  EXPECT_EQ(a.values[1].name, "1 - On");
  EXPECT_EQ(a.defaultValue, "0 - Off");
  const cheat_core_option& b = cheat_core_options[1];
  EXPECT_EQ(b.key, "zyvo-cheat-3-game-Timer_");
  EXPECT_EQ(b.desc, "[Cheat][] Lives:Timer#");
  EXPECT_EQ(b.defaultValue, "1 - On");
  // The loader and the reset put every cheat back to its default.
  ResetCheatOptionsToDefault();
  ASSERT_EQ(h.sets.size(), 2u);
  // "Timer#" has default index 1, so resetting it writes "1 - On" and not simply the first value.
  EXPECT_EQ(h.sets[1], std::make_pair(std::string("zyvo-cheat-3-game-Timer_"), std::string("1 - On")));
  cheat_core_options.clear();
}

TEST_F(CoreTest, OptionValuesIntoTheEmulation) {
  Init();
  // The result is percent * 256 / 100, rounded down: 33 gives 84.48 and so 84. Zero and text that
  // is not a number fall back to 256, which is normal speed.
  const std::pair<const char*, int> percents[] = {{"0%", 256}, {"33%", 84}, {"100%", 256}, {"25%", 64}, {"400%", 1024}, {"abc", 256}};
  for (const auto& [text, value] : percents) EXPECT_EQ(PercentTo256(text), value) << text;

  h.variables = {{"zyvo-cpu-speed-adjust", "33%"},   {"zyvo-socd", "6"},         {"zyvo-fixed-frameskip", "12"},
                 {"zyvo-vertical-mode", "enabled"},   {"zyvo-hiscores", "enabled"}, {"zyvo-analog-speed", "50%"},
                 {"zyvo-lowpass-filter", "enabled"},  {"zyvo-resolution", "1024x768"}, {"zyvo-fm-interpolation", "bogus"},
                 {"zyvo-lightgun-crosshair-emulation", "always show"}};
  // These start values make the checks below meaningful: EnableHiscores must actively go from 1 to
  // 0, and game type 13 is what brings the CD sample rate of 44100.
  nFrameskip = 1;
  nGameType = 13;
  EnableHiscores = 1;
  check_variables();
  EXPECT_EQ(nCindCPUSpeedAdjust, 84);
  for (int m : nSocd) EXPECT_EQ(m, 6);
  // The frameskip text "12" is not accepted. An accepted value is stored plus one, as "2" giving 3
  // shows further down.
  EXPECT_EQ(nFrameskip, 1u);
  EXPECT_EQ(nVerticalMode, 1);
  EXPECT_EQ(EnableHiscores, 0);  // no driver with high-score support
  EXPECT_EQ(nAnalogSpeed, 128);
  EXPECT_TRUE(bLowPassFilterEnabled);
  EXPECT_EQ(nNewWidth, 1024);
  EXPECT_EQ(nNewHeight, 768);
  // An unknown interpolation text ends in 3, not in an error or in 0.
  EXPECT_EQ(nFMInterpolation, 3);
  EXPECT_EQ(nLightgunCrosshairEmulation, 2);
  EXPECT_FALSE(bCindGunHide[0]);
  EXPECT_EQ(g_audio_samplerate, 44100);
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "CD hardware detected: samplerate will be 44100.\n"));

  // The assignment replaces the whole map, so options missing here are no longer set by the host.
  // "anything" is not a known vertical mode and gives 0.
  h.variables = {{"zyvo-fixed-frameskip", "2"}, {"zyvo-vertical-mode", "anything"}, {"zyvo-socd", "3"},
                 {"zyvo-cpu-speed-adjust", "100%"}, {"zyvo-lowpass-filter", "disabled"}, {"zyvo-analog-speed", "100%"}};
  check_variables();
  EXPECT_EQ(nFrameskip, 3u);
  EXPECT_EQ(nVerticalMode, 0);
  nLightgunCrosshairEmulation = 0;
}

TEST_F(CoreTest, NeoGeoModePicksAnAvailableBios) {
  Init();
  // An entry without a file name ends the table. The flags are global, so they are cleared here
  // and again at the end of the test.
  for (RomBiosInfo* b = neogeo_bioses; b->filename; b++) b->available = 0;
  set_neogeo_bios_availability("sp-s2.sp1", 0x9036d879, false);
  // With true as the last argument the name alone is enough: the checksum passed here is not that
  // of the table entry, which the log line below shows as 0xa7aab458.
  set_neogeo_bios_availability("uni-bios_4_0.rom", 0x12345678, true);
  // Only the low five bits of NeoSystem are replaced and the upper three are kept: 0x23 becomes
  // 0x20 | 0x13 = 0x33, and 0xE3 becomes 0xE0 | 0x01 = 0xE1. Mode 0 leaves the value alone. Mode
  // 17 has no available BIOS, so the low bits fall to 0 and 0xE0 remains.
  struct Case {
    int mode;
    uint8_t before, after;
  } cases[] = {{0, 0xE3, 0xE3}, {9, 0xE3, 0xE1}, {4, 0x23, 0x33}, {17, 0xE3, 0xE0}};
  for (const Case& c : cases) {
    g_opt_neo_geo_mode = c.mode;
    NeoSystem = c.before;
    set_neo_system_bios();
    EXPECT_EQ(NeoSystem, c.after) << c.mode;
  }
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "Found this bios for requested mode => NeoSystem: 0x33 (uni-bios_4_0.rom [0xa7aab458] (Universe BIOS ver. 4.0)).\n"));
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "No bios found for requested mode, falling back to DIPSWITCH => NeoSystem: 0xe0.\n"));
  for (RomBiosInfo* b = neogeo_bioses; b->filename; b++) b->available = 0;
  g_opt_neo_geo_mode = 0;
}

}  // namespace
}  // namespace host
