// Private-profile files: reading as the Windows profile functions read, writing without losing a
// line or leaving a half-written file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fake_vfs.h"
#include "platform/file/host_files.h"
#include "platform/ini/ini.h"
#include "platform/xinput/xinput.h"

namespace {

namespace fs = std::filesystem;

class Ini : public ::testing::Test {
 protected:
  fs::path dir;
  std::string path;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qarn-ini-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "settings.ini").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  void Put(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string Contents() {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(Ini, ReadsNamesWithoutCaseAndValuesTrimmedAndUnquoted) {
  Put("; comment\r\n[Other]\r\nFilter=9\r\n[  dunmere ]\r\n  FILTER  =  3  \r\nName=\"  quoted  \"\r\n"
      "Single='x'\r\nHalf=\"open\r\nEmpty=\r\nfilter=7\r\n[Dunmere]\r\nLater=1\r\n");
  struct Case {
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"Filter", "3"},            // first section and first key of that name
      {"filter", "3"},
      {"Name", "  quoted  "},     // one pair of quotes removed, blanks inside kept
      {"Single", "x"},
      {"Half", "\"open"},         // quotes that do not pair stay
      {"Empty", ""},
      {"Later", std::nullopt},    // a second section of the same name is not read
      {"Missing", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(PlatformIniRead(path, "Dunmere", c.key), c.value);
  }
  EXPECT_EQ(PlatformIniRead((dir / "none.ini").string(), "Dunmere", "Filter"), std::nullopt);
  EXPECT_EQ(PlatformIniReadString(path, "Nowhere", "Filter", "dflt"), "dflt");
}

TEST_F(Ini, ReadsIntegersAsTheProfileFunctions) {
  Put("[Dunmere]\nA=12abc\nB=  -5\nC=abc\nD=+7\nE=99999999999\nF=-99999999999\nG=\n");
  struct Case {
    const char* key;
    int value;
  } cases[] = {{"A", 12}, {"B", -5}, {"C", 0}, {"D", 7}, {"E", 2147483647}, {"F", -2147483647 - 1},
               {"G", 0}, {"Missing", 42}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(PlatformIniReadInt(path, "dunmere", c.key, 42), c.value);
  }
}

TEST_F(Ini, WritesCreateWhatIsMissingAndKeepEveryOtherLine) {
  ASSERT_TRUE(PlatformIniWriteString(path, "Dunmere", "Filter", "2"));  // file and section made
  EXPECT_EQ(Contents(), "[Dunmere]\nFilter=2\n");

  Put("; keep me\r\n[Dunmere]\r\nfilter = 1\r\nDirect3D11=0\r\n\r\n[Other]\r\nX=1\r\n");
  ASSERT_TRUE(PlatformIniWriteString(path, "DUNMERE", "Filter", "3"));
  ASSERT_TRUE(PlatformIniWriteString(path, "Dunmere", "Volume", "0.850000"));
  ASSERT_TRUE(PlatformIniWriteString(path, "Third", "Y", "two\r\nlines"));
  EXPECT_EQ(Contents(),
            "; keep me\r\n[Dunmere]\r\nFilter=3\r\nDirect3D11=0\r\nVolume=0.850000\r\n\r\n[Other]\r\nX=1\r\n"
            "[Third]\r\nY=twolines\r\n");
  EXPECT_EQ(PlatformIniReadString(path, "Third", "y", ""), "twolines");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// A write keeps what the user arranged: a link stays and its target gets the settings, a file with
// the name a temporary file once took is not touched, and a file made read-only (root included)
// is not written, the settings staying as they were.
TEST_F(Ini, WritesKeepWhatTheUserArranged) {
  const fs::path real = dir / "elsewhere" / "settings.ini";
  fs::create_directories(real.parent_path());
  std::ofstream(real) << "[Dunmere]\nFilter=1\n";
  fs::create_symlink(real, path);
  std::ofstream(path + ".tmp") << "someone's";
  ASSERT_TRUE(PlatformIniWriteString(path, "Dunmere", "Filter", "2"));
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(Contents(), "[Dunmere]\nFilter=2\n");
  std::ifstream other(path + ".tmp");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "someone's");

  fs::permissions(real, fs::perms(0444));
  EXPECT_FALSE(PlatformIniWriteString(path, "Dunmere", "Filter", "3"));
  EXPECT_EQ(Contents(), "[Dunmere]\nFilter=2\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), fs::directory_iterator()), 1);
}

// A file whose reads fail (a bad sector under it), at once or partway, is no file read: it reads as
// missing, and a write neither replaces it nor cuts it to the part that was read.
TEST_F(Ini, AFileThatCannotBeReadWholeIsNotWrittenOver) {
  std::string text = "[Dunmere]\nFilter=3\n";
  while (text.size() < 20000) text += "; the user's notes, kept line by line\n";
  text += "[Mine]\nKept=1\n";
  for (const int from : {1, 2}) {
    SCOPED_TRACE(from);
    Put(text);
    fakevfs::Clear();
    fakevfs::readError = EIO;
    fakevfs::readSuffix = "settings.ini";
    fakevfs::readFrom = from;
    PlatformUseHostFiles(&fakevfs::kInterface, 2);
    EXPECT_EQ(PlatformIniRead(path, "Dunmere", "Filter"), std::nullopt);
    EXPECT_FALSE(PlatformIniWriteString(path, "Mine", "Kept", "2"));
    PlatformUseHostFiles(nullptr, 0);
    fakevfs::Clear();
    EXPECT_TRUE(Contents() == text) << Contents().size() << " bytes";
  }
}

TEST_F(Ini, FailedWriteLeavesNothingBehind) {
  std::string nowhere = (dir / "missing" / "settings.ini").string();
  EXPECT_FALSE(PlatformIniWriteString(nowhere, "Dunmere", "Filter", "1"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(XInputStandIn, KnowsTheWindowsNamesAndAnswersThroughTheProgramsSource) {
  EXPECT_EQ(PlatformXInputLoad("xinput1_3.dll"), nullptr);
  PlatformXInput* lib = PlatformXInputLoad("xinput9_1_0.dll");
  ASSERT_NE(lib, nullptr);
  XInputGetStateFunction get = PlatformXInputGetStateFunction(lib);
  ASSERT_NE(get, nullptr);
  XInputState state{};
  EXPECT_EQ(get(0, &state), kXInputDeviceNotConnected);  // no source yet
  PlatformXInputSetPadSource([](uint32_t user_index, XInputState* pad) -> uint32_t {
    pad->wButtons = static_cast<uint16_t>(0x1000 + user_index);
    return kXInputSuccess;
  });
  EXPECT_EQ(get(2, &state), kXInputSuccess);
  EXPECT_EQ(state.wButtons, 0x1002);
  state = XInputState{};
  EXPECT_EQ(get(4, &state), kXInputDeviceNotConnected);  // XInput has four user indexes
  EXPECT_EQ(state.wButtons, 0);
  PlatformXInputSetPadSource(nullptr);
  EXPECT_EQ(get(2, &state), kXInputDeviceNotConnected);
  PlatformXInputFree(lib);
}

}  // namespace
