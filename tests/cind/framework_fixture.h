// Test rows and a fixture that runs the framework over them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind_test_support.h"

namespace test {

using cindtest::LogCapture;

// A machine whose state is a list of named byte areas of the given kinds.
struct FakeArea {
  std::string name;
  std::vector<uint8_t> data;
  int kind;  // ACB_NVRAM, ACB_MEMCARD, ACB_MEMORY_RAM or ACB_DRIVER_DATA
};

// All members are static because a row holds plain function pointers: every row made below shares
// this one state. A test fills it after Reset and reads the call counts back.
struct FakeMachine {
  static inline std::vector<FakeArea> areas;
  static inline int minVersion = 0;
  static inline int initResult = 0;
  static inline int initCalls = 0, exitCalls = 0, frameCalls = 0;

  static int Init() {
    initCalls++;
    return initResult;
  }
  static int Exit() {
    exitCalls++;
    return 0;
  }
  static int Frame() {
    frameCalls++;
    return 0;
  }
  static int AreaScan(int action, int* min) {
    // The caller's minimum is raised and never lowered: with minVersion 5, a 3 becomes 5 and a 7
    // stays 7. A null pointer skips the step.
    if (min && *min < minVersion) *min = minVersion;
    for (FakeArea& a : areas) {
      // An area is passed on if its kind shares a bit with the action, in list order, so the order
      // of `areas` fixes the order of the ScanVar calls.
      if (action & a.kind) ScanVar(a.data.data(), uint32_t(a.data.size()), a.name.c_str());
    }
    return 0;
  }
  static void Reset() {
    areas.clear();
    minVersion = 0;
    initResult = 0;
    initCalls = exitCalls = frameCalls = 0;
  }
};

// Returning 1 for index 0 already ends a loop that runs while the result is 0, so the rows list no
// ROMs and no inputs.
inline int RomInfo(CindRomDesc*, uint32_t) { return 1; }
inline int RomName(char**, uint32_t, int) { return 1; }
inline int InputInfo(CindInputDesc*, uint32_t) { return 1; }

inline CindDriver MakeRow(const char* shortName, const char* parent, const char* board, int flags, int w, int h) {
  CindDriver d = {};
  d.shortName = const_cast<char*>(shortName);
  d.parentName = const_cast<char*>(parent);
  d.boardName = const_cast<char*>(board);
  // Two titles in one literal: each has its own zero, and the literal's closing zero then ends the
  // list as an empty string.
  d.fullName = const_cast<char*>("Test title\0Second title\0");
  d.date = const_cast<char*>("1996");
  d.manufacturer = const_cast<char*>("SNK");
  d.flags = flags;
  d.maxPlayers = 2;
  d.hardwareCode = HARDWARE_SNK_NEOCD;
  d.GetRomInfo = RomInfo;
  d.GetRomName = RomName;
  d.GetInputInfo = InputInfo;
  d.Init = FakeMachine::Init;
  d.Exit = FakeMachine::Exit;
  d.Frame = FakeMachine::Frame;
  d.AreaScan = FakeMachine::AreaScan;
  d.paletteEntries = 4096;
  d.width = w;
  d.height = h;
  d.aspectX = 4;
  d.aspectY = 3;
  return d;
}

// Rows: 0 "neogeo" BIOS only, 1 "neogeo", 2 "neocdz", 3 a vertical game, 4 a clone of row 5, 5 its parent.
struct Rows {
  CindDriver row[6] = {
      MakeRow("neogeo", nullptr, nullptr, CDF_BOARDROM, 320, 224),
      MakeRow("neogeo", nullptr, nullptr, CDF_WORKING, 320, 224),
      MakeRow("neocdz", nullptr, "neogeo", CDF_WORKING, 426, 224),
      MakeRow("vert", nullptr, nullptr, CDF_WORKING | CDF_ORIENTATION_VERTICAL, 224, 304),
      MakeRow("kid", "mom", "neogeo", CDF_WORKING | CDF_CLONE, 320, 224),
      MakeRow("mom", "grandma", nullptr, CDF_WORKING, 320, 224),
  };
  // These pointers lead into this same object. A copied Rows would have a table that still points
  // into the original.
  CindDriver* table[6] = {&row[0], &row[1], &row[2], &row[3], &row[4], &row[5]};
  Rows() {
    row[2].aspectX = 16;
    row[2].aspectY = 9;
  }
};

// The library started over the test rows, with "neocdz" selected; stopped again afterwards.
class FrameworkTest : public ::testing::Test {
 protected:
  Rows rows;
  void SetUp() override {
    FakeMachine::Reset();
    CindDrvUseTable(rows.table, 6);
    CindLibInit();
    nCindDrvActive = 2;
    nCindSoundRate = 48000;
    bForce60Hz = false;
    dForcedFrameRate = 60.0;
    bSpeedLimit60hz = true;
    kNetGame = 0;
  }
  void TearDown() override {
    // The reverse of SetUp: driver, library, then table. The table goes last because the library
    // works over it, and it must be let go before `rows` dies with the fixture.
    CindDrvExit();
    CindLibExit();
    nCindDrvActive = ~0u;
    CindDrvUseTable(nullptr, 0);
  }
};

}  // namespace test
