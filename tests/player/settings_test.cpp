// settings.ini: defaults, clamps, parsing, and what a save writes.
#include <sys/socket.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "fake_vfs.h"
#include "file_guards.h"
#include "platform/file/host_files.h"
#include "platform/ini/ini.h"
#include "player_fixture.h"

namespace {

namespace fs = std::filesystem;
using SettingsFile = PlayerTest;

TEST_F(SettingsFile, FirstRunTakesTheDefaultsAndASaveWritesThem) {
  const std::string path = (dir / "settings.ini").string();
  SettingsLoad(nullptr, path, true);
  EXPECT_TRUE(settings.DirectBoot);
  EXPECT_TRUE(settings.BorderlessWindow);
  EXPECT_FALSE(settings.Widescreen);
  EXPECT_EQ(playerInput[0].xinput, 0);
  EXPECT_EQ(playerInput[1].xinput, 1);
  EXPECT_EQ(playerInput[1].keys[8], 43);
  SettingsSave();
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {{"Smoothing", "0.800000"}, {"Brightness", "1.000000"}, {"Volume", "0.850000"}, {"Filter", "2"},
               {"P1Bind0", "0,11,0"},     {"P2Key9", "225"},          {"P2XInput", "1"},      {"P1Device", ""}};
  for (const Case& c : cases) EXPECT_EQ(PlatformIniReadString(path, "Dunmere", c.key, "?"), c.value) << c.key;
  EXPECT_FALSE(settingsDirty);
}

// What settings saves killed before their rename left is taken away by the next save; a pipe in the
// file's place is never opened: the defaults hold, and the pipe stays.
TEST_F(SettingsFile, InterruptedSavesLeaveNothingAndAPipeIsNotRead) {
  const std::string path = (dir / "settings.ini").string();
  Put(path, "[Dunmere]\nFilter=1\n");
  for (const char* part : {".part", ".part-3"}) Put(path + part, "[Dunmere]\nFilter=");
  SettingsLoad(nullptr, path, true);
  EXPECT_EQ(settings.Filter, 1);
  SettingsSave();
  EXPECT_FALSE(fs::exists(path + ".part"));
  EXPECT_FALSE(fs::exists(path + ".part-3"));
  EXPECT_EQ(PlatformIniReadString(path, "Dunmere", "Filter", "?"), "1");

  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  PipeWatch watch(path);
  SettingsLoad(nullptr, path, true);
  EXPECT_EQ(settings.Filter, 2);
  SettingsSave();  // fails, and says so
  EXPECT_FALSE(watch.Opened());
  EXPECT_TRUE(fs::is_fifo(path));
}

// What stands at settings.ini and is no file this process may read is named in the log at the load,
// with the file; the program starts with the defaults, and a save names it too and leaves it as it
// is. A save that fails for another cause names that cause.
TEST_F(SettingsFile, WhatCannotBeReadOrWrittenIsNamedAndKept) {
  const fs::path file = dir / "settings.ini";
  const std::string path = file.string();
  const std::string mine = "[Dunmere]\nFilter=1\nUserNote=mine\n";
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  auto unreadable = [&](fs::perms mode) {
    return [&, mode] {
      Put(file, mine);
      fs::permissions(file, mode);
    };
  };
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool unreadable;
  } cases[] = {
      {"a file this process may not read", unreadable(fs::perms::owner_write), true},
      {"a file this process may not read", unreadable(fs::perms::none), true},
      {"a named pipe (FIFO)", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, false},
      {"a socket", [&] { ASSERT_TRUE(BindSocketAt(server, path)); }, false},
      {"a device", [&] { fs::create_symlink("/dev/null", file); }, false},
      {"a folder", [&] { fs::create_directories(file / "inside"); }, false},
      {"a link that leads round in a loop",
       [&] {
         fs::create_symlink("loop", file);
         fs::create_symlink("settings.ini", dir / "loop");
       },
       false},
      {"a chain of more than 40 links",
       [&] {
         Put(dir / "real", mine);
         fs::create_symlink("real", dir / "link-41");
         for (int n = 40; n >= 1; n--) fs::create_symlink("link-" + std::to_string(n + 1), dir / ("link-" + std::to_string(n)));
         fs::create_symlink("link-1", file);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    c.arrange();
    const auto kind = fs::symlink_status(file).type();
    std::string log;
    {
      PermissionsHold hold;
      if (c.unreadable && !hold.Active()) continue;
      ::testing::internal::CaptureStdout();
      SettingsLoad(nullptr, path, true);
      EXPECT_EQ(settings.Filter, 2);
      settings.Filter = 3;
      SettingsSave();
      log = ::testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(log, "SETTINGS: could not read " + path + " (" + c.what + "): the defaults hold, and it is not saved over\n" +
                       "SETTINGS: could not save " + path + " (" + c.what + "): the settings stay in memory\n");
    EXPECT_EQ(fs::symlink_status(file).type(), kind);
    if (c.unreadable) {
      EXPECT_EQ(Contents(file), mine);
    }
  }
  close(server);

  struct Failure {
    const char* cause;
    std::function<void()> arrange, undo;
  } failures[] = {
      {"the file is read-only", [&] { fs::permissions(file, fs::perms(0444)); }, nullptr},
      {"the folder is read-only", [&] { fs::permissions(dir, fs::perms(0555)); }, [&] { fs::permissions(dir, fs::perms(0755)); }},
  };
  for (const Failure& c : failures) {
    SCOPED_TRACE(c.cause);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    Put(file, mine);
    SettingsLoad(nullptr, path, true);
    c.arrange();
    std::string log;
    {
      PermissionsHold hold;
      if (!hold.Active()) continue;
      ::testing::internal::CaptureStdout();
      SettingsSave();
      log = ::testing::internal::GetCapturedStdout();
    }
    if (c.undo) c.undo();
    EXPECT_EQ(log, "SETTINGS: could not save " + path + " (" + c.cause + "): the settings stay in memory\n");
    EXPECT_EQ(Contents(file), mine);
  }
}

// A settings file the start could not read whole (its reads fail at once or partway, as over a bad
// sector; a file this process may not read) is named with the cause, the defaults hold, and no save
// of this run goes over it, even once it can be read: the user's values and sections stay.
TEST_F(SettingsFile, WhatCouldNotBeReadAtTheStartIsNeverSavedOver) {
  const fs::path file = dir / "settings.ini";
  const std::string path = file.string();
  std::string mine = "[Dunmere]\nWidescreen=1\nFilter=3\n[Mine]\n";
  while (mine.size() < 20000) mine += "Note=a line of the user's own\n";
  struct Case {
    const char* what;
    int readFrom;     // the read of each pass over the file that fails first; 0: none
    bool unreadable;  // a file this process may not read until the save
    const char* cause;
  } cases[] = {
      {"every read fails", 1, false, "the disk could not be read"},
      {"the second read fails", 2, false, "the disk could not be read"},
      {"a file this process may not read, made readable before the save", 0, true, "a file this process may not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(file, mine);
    std::string log;
    {
      PermissionsHold hold;
      if (c.unreadable && !hold.Active()) continue;
      if (c.unreadable) fs::permissions(file, fs::perms::none);
      fakevfs::Clear();
      fakevfs::readError = c.readFrom ? EIO : 0;
      fakevfs::readSuffix = "settings.ini";
      fakevfs::readFrom = c.readFrom;
      PlatformUseHostFiles(&fakevfs::kInterface, 2);
      ::testing::internal::CaptureStdout();
      SettingsLoad(nullptr, path, true);
      log = ::testing::internal::GetCapturedStdout();
      PlatformUseHostFiles(nullptr, 0);
      fakevfs::Clear();
    }
    fs::permissions(file, fs::perms(0644));  // readable again
    EXPECT_FALSE(settings.Widescreen);
    EXPECT_EQ(settings.Filter, 2);
    settings.Filter = 1;
    ::testing::internal::CaptureStdout();
    SettingsSave();
    log += ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "SETTINGS: could not read " + path + " (" + c.cause + "): the defaults hold, and it is not saved over\n" +
                       "SETTINGS: could not save " + path + " (it could not be read at the start: " + c.cause +
                       "): the settings stay in memory\n");
    EXPECT_TRUE(Contents(file) == mine) << Contents(file).size() << " bytes";
  }
}

TEST_F(SettingsFile, ValuesAreClampedParsedOrRefused) {
  const std::string path = (dir / "settings.ini").string();
  Put(path,
      "[Dunmere]\nFilter=7\nBrightness=2\nVolume=1.5\nSmoothing=nan\nP1Key3=600\nP1Key4=12abc\nP1Key5=abc\n"
      "P1Key6=-4\nP2Mode=-1\nP1XInput=9\nP2Bind0=1,2\nP2Bind1=4,4096,0\nP2Bind2=5,1,0\nP2Bind3=1,-2,0\n"
      "P2Bind4=3, 7,-1\nP2Bind6=3, 7 ,-1\nP2Bind5=2,70000,0\nWidescreen=5\nDirectBoot=0\n");
  SettingsLoad(nullptr, path, true);
  EXPECT_EQ(settings.Filter, 3);
  EXPECT_FLOAT_EQ(settings.Brightness, 1.4f);
  EXPECT_FLOAT_EQ(settings.Volume, 1.0f);
  EXPECT_FLOAT_EQ(settings.Smoothing, 0.8f);  // not a number: the default
  EXPECT_TRUE(settings.Widescreen);
  EXPECT_FALSE(settings.DirectBoot);
  EXPECT_EQ(playerInput[0].keys[3], 511);
  EXPECT_EQ(playerInput[0].keys[4], 12);
  EXPECT_EQ(playerInput[0].keys[5], kDefaultKeys[0][5]);
  EXPECT_EQ(playerInput[0].keys[6], 0);
  EXPECT_EQ(playerInput[1].mode, 0);
  EXPECT_EQ(playerInput[0].xinput, 3);
  struct Bind {
    int action;
    PadBinding expected;
  } binds[] = {
      {0, kDefaultPadBindings[0]},  // two numbers only
      {1, {4, 4096, 0}},            // the XInput mask 0x1000
      {2, kDefaultPadBindings[2]},  // kind 5
      {3, kDefaultPadBindings[3]},  // a negative index
      {4, {3, 7, -1}},
      {5, kDefaultPadBindings[5]},  // index above 65535
      {6, kDefaultPadBindings[6]},  // a blank before a comma does not scan
  };
  for (const Bind& b : binds) {
    const PadBinding& got = playerInput[1].binds[b.action];
    EXPECT_EQ(std::vector<int>({got.kind, got.index, got.value}),
              std::vector<int>({b.expected.kind, b.expected.index, b.expected.value}))
        << "P2Bind" << b.action;
  }
}

TEST(SettingsParse, NumbersAsStoiAndStofReadThemWithoutNonFiniteValues) {
  struct IntCase {
    const char* text;
    int value;
  } ints[] = {{"12abc", 12}, {"  -7", -7}, {"+3", 3}, {"abc", 99}, {"", 99}, {"2147483648", 99}, {"-2147483648", INT32_MIN}};
  for (const IntCase& c : ints) EXPECT_EQ(ParseIniInt(c.text, 99), c.value) << c.text;
  struct FloatCase {
    const char* text;
    float value;
  } floats[] = {{"0.5", 0.5f},  {" 1.25x", 1.25f}, {"-2", -2.0f}, {"+.5", 0.5f}, {"1e2", 100.0f}, {"0x10", 16.0f},
                {"nan", 9.0f}, {"inf", 9.0f},     {"-INF", 9.0f}, {"1e999", 9.0f}, {"x", 9.0f},   {"", 9.0f}};
  for (const FloatCase& c : floats) EXPECT_FLOAT_EQ(ParseIniFloat(c.text, 9.0f), c.value) << c.text;
  EXPECT_EQ(FormatIniFloat(0.85f), "0.850000");
  EXPECT_EQ(FormatIniFloat(1.4f), "1.400000");
}

// Numbers are written and read the same in a locale whose decimal mark is a comma.
TEST_F(SettingsFile, NumbersIgnoreTheLocale) {
  const fs::path locales = dir / "locales";
  fs::create_directories(locales);
  const std::string make = "localedef -i pt_BR -f UTF-8 " + (locales / "pt_BR.UTF-8").string() + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no locale definitions on this machine";
  setenv("LOCPATH", locales.c_str(), 1);
  const bool switched = std::setlocale(LC_ALL, "pt_BR.UTF-8") != nullptr;
  unsetenv("LOCPATH");
  if (!switched) GTEST_SKIP() << "locale not usable";
  const std::string path = (dir / "settings.ini").string();
  Put(path, "[Dunmere]\nVolume=0.25\n");
  SettingsLoad(nullptr, path, true);
  settings.Brightness = 1.25f;
  SettingsSave();
  std::setlocale(LC_ALL, "C");
  EXPECT_FLOAT_EQ(settings.Volume, 0.25f);
  EXPECT_EQ(PlatformIniReadString(path, "Dunmere", "Brightness", ""), "1.250000");
}

TEST_F(SettingsFile, WrittenTextsCannotBreakALine) {
  const std::string path = (dir / "settings.ini").string();
  SettingsLoad(nullptr, path, true);
  playerInput[0].device = "0300abcd/SERIAL\r\nP1Mode=4#0";
  SettingsSave();
  SettingsLoad(nullptr, path, true);
  EXPECT_EQ(playerInput[0].device, "0300abcd/SERIALP1Mode=4#0");
  EXPECT_EQ(playerInput[0].mode, 0);
}

TEST_F(SettingsFile, ReadStringsStopAt2047Utf16Units) {
  const std::string path = (dir / "settings.ini").string();
  std::string long_value(2040, 'a');
  for (int i = 0; i < 5; ++i) long_value += "\xF0\x9F\x8E\xAE";  // two units each
  Put(path, "[Dunmere]\nP1Device=" + long_value + "\n");
  settingsPath = path;
  const std::string read = IniReadString("P1Device", "");
  EXPECT_EQ(read.size(), 2040u + 3 * 4);  // 2040 + 3 x 2 units = 2046; a fourth would be 2048
}

}  // namespace
