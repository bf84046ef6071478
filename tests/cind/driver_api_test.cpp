/*
 * Exercises the framework's calls on the selected driver: start and exit, frame and sound timing,
 * name lookups, texts, picture size and the palette flag. Input and results pass largely through
 * globals: a test sets nCindDrvActive, nCindFPS or a field of rows, makes the call and reads the
 * globals back. Tests that pick no row of their own work on row 2, "neocdz", which is why they
 * edit rows.row[2]. What belongs to one run stands between CindDrvInit and CindDrvExit, and
 * several tests check what the exit puts back.
 */
#include <cstring>

#include "framework_fixture.h"

namespace {

using test::FakeMachine;
using test::FrameworkTest;

class DriverApi : public FrameworkTest {};

// nCindFPS counts hundredths of a hertz, so the sound length per frame is rate * 100 / fps: 48000
// * 100 / 6000 = 800. A forced 59.1856 Hz is cut to 5918, and 4800000 / 5918 = 811.08 gives 811.
// At 96000 the sound rate itself drops to 60000, hence 1000.
TEST_F(DriverApi, InitSetsFrameRateAndSoundLength) {
  struct Case {
    bool force;
    double forcedRate;
    int soundRate;
    int fps, soundLen, rateAfter;
  };
  const Case cases[] = {
      {false, 60.0, 48000, 6000, 800, 48000},
      {false, 60.0, 44100, 6000, 735, 44100},
      {false, 60.0, 96000, 6000, 1000, 60000},     // capped at fps × 10
      {true, 59.1856, 48000, 5918, 811, 48000},
      {true, 0.0, 48000, 6000, 800, 48000},        // a forced rate of 0 is ignored
      {true, -5.0, 48000, 6000, 800, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.forcedRate << " Hz forced=" << c.force << " at " << c.soundRate);
    // Init overwrites the rate, so each case sets it again: the 59.1856 Hz case leaves 5918
    // behind, while the next two expect 6000.
    nCindFPS = 6000;
    bForce60Hz = c.force;
    dForcedFrameRate = c.forcedRate;
    nCindSoundRate = c.soundRate;
    EXPECT_EQ(CindDrvInit(), 0);
    EXPECT_EQ(nCindFPS, c.fps);
    EXPECT_EQ(nCindSoundLen, c.soundLen);
    EXPECT_EQ(nCindSoundRate, c.rateAfter);
    EXPECT_EQ(nCurrentFrame, 0);
    CindDrvExit();
  }
}

// The expected lengths fit a sound rate of 48000, which this test does not set itself. They round
// to nearest: 4800000 / 5994 = 800.8 gives 801. The 60 Hz limit holds 75 Hz to 6000 but leaves
// 59.94 Hz as it is.
TEST_F(DriverApi, RefreshRate) {
  struct Case {
    double hz;
    bool limit60, force;
    int fps, soundLen;
  };
  const Case cases[] = {
      {59.94, true, false, 5994, 801},
      {75.0, true, false, 6000, 800},
      {75.0, false, false, 7500, 640},
      {50.0, true, true, 5000, 960},   // forcing applies only above 50 Hz
      {0.0, true, false, 6000, 800},   // ignored: the rate stays as it was
      {-30.0, false, false, 6000, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    // For 0 and -30 Hz these two presets are the expected result, so an ignored rate shows as
    // values left alone.
    nCindFPS = 6000;
    nCindSoundLen = 800;
    bSpeedLimit60hz = c.limit60;
    bForce60Hz = c.force;
    EXPECT_EQ(CindSetRefreshRate(c.hz), 0);
    EXPECT_EQ(nCindFPS, c.fps);
    EXPECT_EQ(nCindSoundLen, c.soundLen);
  }
  // A forced rate of zero is ignored as well.
  bForce60Hz = true;
  dForcedFrameRate = 0.0;
  EXPECT_EQ(CindSetRefreshRate(60.0), 0);
  EXPECT_EQ(nCindFPS, 6000);
}

// Row ~0u lies outside the table. The odd values 1234, 77 and 9 are marks: a call that wrote
// defaults before checking the selection would replace them.
TEST_F(DriverApi, NoSelectionChangesNothing) {
  nCindDrvActive = ~0u;
  nCindFPS = 1234;
  nCindSoundLen = 77;
  nCurrentFrame = 9;
  EXPECT_EQ(CindDrvInit(), 1);
  EXPECT_EQ(nCindFPS, 1234);
  EXPECT_EQ(nCindSoundLen, 77);
  EXPECT_EQ(nCurrentFrame, 9);
  EXPECT_EQ(CindDrvExit(), 0);
  EXPECT_EQ(FakeMachine::exitCalls, 0);
  EXPECT_EQ(CindRecalcPal(), 0);
  EXPECT_EQ(CindDrvCartridgeSetup(0), 1);
}

TEST_F(DriverApi, LifecycleCallsTheDriverAndFreesGuardedMemory) {
  FakeMachine::initResult = 5;
  EXPECT_EQ(CindDrvInit(), 5);  // the run exists even when Init fails
  EXPECT_NE(CindMalloc(100), nullptr);
  EXPECT_EQ(CindDrvFrame(), 0);
  EXPECT_EQ(FakeMachine::frameCalls, 1);
  EXPECT_EQ(CindDrvRedraw(), 1);  // no Redraw
  EXPECT_EQ(CindDrvExit(), 0);
  EXPECT_EQ(FakeMachine::initCalls, 1);
  EXPECT_EQ(FakeMachine::exitCalls, 1);
}

TEST_F(DriverApi, Lookups) {
  EXPECT_EQ(CindDrvGetIndex("neogeo"), 0);
  EXPECT_EQ(CindDrvGetIndex("neocdz"), 2);
  EXPECT_EQ(CindDrvGetIndex("NEOCDZ"), -1);
  EXPECT_EQ(CindDrvGetIndex(nullptr), -1);
  EXPECT_EQ(nCindDrvCount, 6u);
  EXPECT_STREQ(CindDrvGetSourcefile(), "neogeo/d_neogeo");
}

TEST_F(DriverApi, ZipNamesWalkBoardAndParents) {
  auto names = [](uint32_t row) {
    nCindDrvActive = row;
    std::vector<std::string> out;
    // Starts as a junk non-null pointer, so the null found after the loop proves that the refusing
    // call wrote it.
    char* name = reinterpret_cast<char*>(1);
    for (uint32_t i = 0; CindDrvGetZipName(&name, i) == 0; i++) out.push_back(name);
    EXPECT_EQ(name, nullptr);
    return out;
  };
  EXPECT_EQ(names(2), (std::vector<std::string>{"neocdz", "neogeo"}));
  EXPECT_EQ(names(4), (std::vector<std::string>{"kid", "neogeo", "mom"}));  // "grandma" is not in the table
  EXPECT_EQ(names(3), (std::vector<std::string>{"vert"}));
  EXPECT_EQ(CindGetZipName(nullptr, 0), 1);
}

TEST_F(DriverApi, Texts) {
  EXPECT_STREQ(CindDrvGetText(DRV_NAME), "neocdz");
  EXPECT_EQ(CindDrvGetText(3), nullptr);
  EXPECT_EQ(CindDrvGetText(DRV_UNICODEONLY | DRV_MANUFACTURER), nullptr);
  EXPECT_STREQ(CindDrvGetText(DRV_MANUFACTURER), "SNK");
  EXPECT_EQ(CindDrvGetText(DRV_COMMENT), nullptr);
  EXPECT_EQ(CindDrvGetTextA(DRV_PARENT), nullptr);
  // Alternate titles, then NULL until a call without the modifier resets the cursor.
  EXPECT_STREQ(CindDrvGetText(DRV_FULLNAME), "Test title");
  EXPECT_STREQ(CindDrvGetText(DRV_FULLNAME | DRV_NEXTNAME), "Second title");
  EXPECT_EQ(CindDrvGetText(DRV_FULLNAME | DRV_NEXTNAME), nullptr);
  EXPECT_EQ(CindDrvGetText(DRV_FULLNAME | DRV_NEXTNAME), nullptr);
  EXPECT_STREQ(CindDrvGetText(DRV_FULLNAME), "Test title");
  // The literal ends in two NULs, its own and the implicit one. Titles are packed one after
  // another, and the empty string after "Only" ends them.
  rows.row[2].fullName = const_cast<char*>("Only\0");
  EXPECT_STREQ(CindDrvGetText(DRV_FULLNAME), "Only");
  EXPECT_EQ(CindDrvGetText(DRV_FULLNAME | DRV_NEXTNAME), nullptr);
}

// A vertical row stores its size turned: setting 304 x 224 leaves width 224 and height 304, and
// the getter turns it back.
TEST_F(DriverApi, SizesOfVerticalRowsAndRestoreAtExit) {
  int w, h;
  nCindDrvActive = 3;
  CindDrvGetFullSize(&w, &h);
  EXPECT_EQ(w, 304);
  EXPECT_EQ(h, 224);
  CindDrvSetVisibleSize(304, 224);
  EXPECT_EQ(rows.row[3].width, 224);
  EXPECT_EQ(rows.row[3].height, 304);

  nCindDrvActive = 2;
  ASSERT_EQ(CindDrvInit(), 0);
  // Both changes are made during a run, so the exit must undo them; the original width still reads
  // 426 while the row is set to 320.
  CindDrvSetVisibleSize(320, 224);
  CindDrvSetAspect(4, 3);
  CindDrvGetOriginalVisibleSize(&w, &h);
  EXPECT_EQ(w, 426);
  CindDrvExit();
  EXPECT_EQ(rows.row[2].width, 426);
  EXPECT_EQ(rows.row[2].height, 224);
  EXPECT_EQ(rows.row[2].aspectX, 16);
  EXPECT_EQ(rows.row[2].aspectY, 9);
}

TEST_F(DriverApi, CustomNamesLastUntilLibraryRestart) {
  EXPECT_EQ(CindDrvSetZipName("xyz", 2), 0);
  EXPECT_STREQ(CindDrvGetTextA(DRV_NAME), "xyz");
  EXPECT_EQ(CindDrvSetZipName("abc", 2), 0);  // the same node again
  EXPECT_STREQ(CindDrvGetTextA(DRV_NAME), "abc");
  EXPECT_EQ(CindDrvSetZipName(nullptr, 2), -1);
  EXPECT_EQ(CindDrvSetZipName("x", -1), -1);
  // The table has six rows, so 6 is the first number past its end.
  EXPECT_EQ(CindDrvSetZipName("x", 6), -1);
  CindLibExit();
  CindLibInit();
  EXPECT_STREQ(CindDrvGetTextA(DRV_NAME), "neocdz");
}

TEST_F(DriverApi, VariantTitleDuringRun) {
  static char variant[] = "Variant title";
  FakeMachine::initResult = 0;
  nCindDrvSubActive = 1;
  pszCustomNameA = variant;
  ASSERT_EQ(CindDrvInit(), 0);
  EXPECT_STREQ(CindDrvGetTextA(DRV_FULLNAME), "Variant title");
  CindDrvExit();
  EXPECT_STREQ(CindDrvGetTextA(DRV_FULLNAME), "Test title");
  EXPECT_EQ(nCindDrvSubActive, -1);
  EXPECT_EQ(pszCustomNameA, nullptr);
}

TEST_F(DriverApi, RecalcPalette) {
  uint8_t flag = 0;
  EXPECT_EQ(CindRecalcPal(), 1);
  rows.row[2].recalcPalette = &flag;
  EXPECT_EQ(CindRecalcPal(), 0);
  EXPECT_EQ(flag, 1);
}

}  // namespace
