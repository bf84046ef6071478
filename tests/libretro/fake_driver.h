// Driver rows of our own for the core interface's tests: a machine whose state is a list of named
// areas, and input and DIP lists the tests choose.
#pragma once

#include <string>
#include <vector>

#include "cind/load.h"
#include "fake_host.h"

namespace host {

// One block of fake machine memory. The scan hands the core a pointer into data, so a state load
// writes straight into this vector and a test can compare the bytes afterwards.
struct FakeArea {
  std::string name;
  std::vector<uint8_t> data;
  int kind;  // ACB_NVRAM, ACB_MEMCARD, ACB_MEMORY_RAM or ACB_DRIVER_DATA
};

// Everything is static because the driver row's callbacks are plain function pointers with no
// context argument. All rows in a table therefore share this one machine, whichever row is
// selected.
struct FakeMachine {
  static inline std::vector<FakeArea> areas;
  static inline std::vector<int> actions;  // every scan's action word
  static inline int minVersion = 0;
  static inline int initResult = 0;
  static inline bool optionalNeeded = false;  // the init fails without an optional ROM it asks for
  static inline int frames = 0, drawnFrames = 0, inits = 0, exits = 0;
  static inline std::vector<CindRomDesc> roms;
  static inline std::vector<CindInputDesc> inputs;
  static inline std::vector<CindDIPDesc> dips;
  static inline std::vector<std::vector<uint8_t>> loaded;  // the ROMs as the last init loaded them

  static int Init() {
    inits++;
    // Every listed ROM is loaded, as a driver does.
    loaded.assign(roms.size(), {});
    for (size_t i = 0; i < roms.size(); i++) {
      // Skipped entries keep an empty vector, so loaded[i] still lines up with roms[i].
      if (!roms[i].length || (roms[i].type & CRF_NODUMP)) continue;
      loaded[i].resize(roms[i].length);
      // A failed load ends the init with 1 before initResult is looked at, unless the ROM is
      // optional and optionalNeeded is off.
      if (CindLoadRomExt(loaded[i].data(), int(i), 1, 0) != 0 && (!(roms[i].type & CRF_OPT) || optionalNeeded)) return 1;
    }
    return initResult;
  }
  static int Exit() {
    exits++;
    return 0;
  }
  static int Frame() {
    frames++;
    // The drawn count only rises while there is a draw target, which lets a test tell a skipped
    // frame from a drawn one.
    if (pCindDraw) drawnFrames++;
    return 0;
  }
  static int AreaScan(int action, int* min) {
    actions.push_back(action);
    // The minimum is only ever raised, so a higher value already there stands.
    if (min && *min < minVersion) *min = minVersion;
    for (FakeArea& a : areas)
      if (action & a.kind) ScanVar(a.data.data(), uint32_t(a.data.size()), a.name.c_str());
    return 0;
  }
  static int RomInfo(CindRomDesc* d, uint32_t i) {
    if (i >= roms.size()) return 1;
    if (d) *d = roms[i];
    return 0;
  }
  static int RomName(char** name, uint32_t i, int alias) {
    // Alias names are refused from the first one on, so each ROM has a single name.
    if (i >= roms.size() || alias) return 1;
    *name = roms[i].name;
    return 0;
  }
  static int InputInfo(CindInputDesc* d, uint32_t i) {
    if (i >= inputs.size()) return 1;
    if (d) *d = inputs[i];
    return 0;
  }
  static int DIPInfo(CindDIPDesc* d, uint32_t i) {
    if (i >= dips.size()) return 1;
    if (d) *d = dips[i];
    return 0;
  }
  static void Reset() {
    areas.clear();
    actions.clear();
    roms.clear();
    inputs.clear();
    dips.clear();
    minVersion = initResult = 0;
    optionalNeeded = false;
    frames = drawnFrames = inits = exits = 0;
  }
};

// Fields not set here stay zero or null. The aspect is 4:3 whatever width and height are passed.
inline CindDriver MakeRow(const char* shortName, uint32_t hardware, int flags, int w, int h) {
  CindDriver d = {};
  d.shortName = const_cast<char*>(shortName);
  d.fullName = const_cast<char*>("Fake game");
  d.flags = flags;
  d.maxPlayers = 2;
  d.hardwareCode = hardware;
  d.GetRomInfo = FakeMachine::RomInfo;
  d.GetRomName = FakeMachine::RomName;
  d.GetInputInfo = FakeMachine::InputInfo;
  d.GetDIPInfo = FakeMachine::DIPInfo;
  d.Init = FakeMachine::Init;
  d.Exit = FakeMachine::Exit;
  d.Frame = FakeMachine::Frame;
  d.AreaScan = FakeMachine::AreaScan;
  d.width = w;
  d.height = h;
  d.aspectX = 4;
  d.aspectY = 3;
  return d;
}

// A table of test rows, in use while it lives.
struct FakeTable {
  std::vector<CindDriver> rows;
  std::vector<CindDriver*> pointers;
  // The pointers refer to elements of rows, so rows must not grow or be copied elsewhere
  // afterwards. The machine is reset here, so a test fills its ROM, input and area lists after
  // building the table.
  explicit FakeTable(std::vector<CindDriver> r) : rows(std::move(r)) {
    FakeMachine::Reset();
    for (CindDriver& d : rows) pointers.push_back(&d);
    CindDrvUseTable(pointers.data(), uint32_t(pointers.size()));
    nCindDrvCount = uint32_t(pointers.size());
  }
  // The selection is dropped before the table, so no index is left pointing into rows about to be
  // destroyed.
  ~FakeTable() {
    nCindDrvActive = ~0u;
    CindDrvUseTable(nullptr, 0);
  }
  void Select(int row) { nCindDrvActive = uint32_t(row); }
};

// Inputs built by the helpers below point into these shared arrays, so byte must stay below 64 and
// word below 8. Two inputs given the same index share one value.
inline uint8_t gBytes[64];
inline uint16_t gWords[8];

inline CindInputDesc Digital(const char* name, int byte, const char* info) {
  return {const_cast<char*>(name), CIT_DIGITAL, &gBytes[byte], const_cast<char*>(info)};
}
inline CindInputDesc Analog(const char* name, int word, const char* info) {
  return {const_cast<char*>(name), CIT_ANALOG, reinterpret_cast<uint8_t*>(&gWords[word]), const_cast<char*>(info)};
}
inline CindInputDesc DipByte(const char* name, int byte) {
  return {const_cast<char*>(name), CIT_DIPSWITCH, &gBytes[byte], const_cast<char*>("dip")};
}

}  // namespace host
