// A Neo Geo machine for the tests: the framework started over the system rows (and, for cartridge
// tests, a cartridge row of the tests' own), ROMs served from memory through the ROM-load hook,
// and the stand-in BIOS of machine_bios.s.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/drv/neogeo/neo_cd.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/sek.h"
#include "cpu/z80_intf.h"

#include "../../cind_test_support.h"

namespace neotest {

// Log lines written while the machine ran, as "level:text".
struct Log : cindtest::LogCapture {
  static constexpr CindLogFn Write = cindtest::LogCapture::Log;
};

// ROM images by list index; the hook answers what the rows' lists name.
struct RomStore {
  static inline std::map<int, std::vector<uint8_t>> roms;
  static int Load(uint8_t* dest, int* written, int i) {
    auto it = roms.find(i);
    if (it == roms.end()) return 1;
    std::memcpy(dest, it->second.data(), it->second.size());
    if (written) *written = int(it->second.size());
    return 0;
  }
};

// The assembled BIOS as the machine stores it: 16-bit words in host order, padded to size.
inline std::vector<uint8_t> TestBios(size_t size) {
  std::ifstream f(QARN_NEO_TEST_BIOS, std::ios::binary);
  std::vector<uint8_t> code((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  code.resize(size, 0);
  for (size_t i = 0; i + 1 < size; i += 2) std::swap(code[i], code[i + 1]);
  return code;
}

inline uint32_t PackXRGB(int r, int g, int b, int) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// Program RAM (CD) seen as the 68000 sees it.
inline uint16_t RamWord(uint32_t a) {
  uint16_t v;
  std::memcpy(&v, Neo68KROM[0] + a, 2);
  return v;
}
inline void SetRamWord(uint32_t a, uint16_t v) { std::memcpy(Neo68KROM[0] + a, &v, 2); }
inline void SetRamLong(uint32_t a, uint32_t v) {
  SetRamWord(a, uint16_t(v >> 16));
  SetRamWord(a + 2, uint16_t(v));
}

struct LogEntry {
  int tag;
  int line;  // beam line 0-263 at the handler's read of the line counter
};

// The "neocdz" row running on the stand-in BIOS, without a disc.
class CDMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::lines.clear();
    cprintf = Log::Write;
    RomStore::roms.clear();
    RomStore::roms[0] = TestBios(0x80000);
    RomStore::roms[5] = std::vector<uint8_t>(0x20000, 0);
    CindExtLoadRom = RomStore::Load;
    CindHighCol = PackXRGB;
    nCindBpp = 4;
    nCindSoundRate = 44100;
    nCindCPUSpeedAdjust = 256;
    NeoCDBios = 0x40;  // normal loading speed: one frame per call
    NeoSystem = 0x01;
    NeoOverscan = 0;
    NeoReset = 0;
    CindLibInit();
    nCindDrvActive = uint32_t(CindDrvGetIndex("neocdz"));
  }

  int Start() {
    int r = CindDrvInit();
    started = true;
    return r;
  }

  void TearDown() override {
    if (started) CindDrvExit();
    CindLibExit();
    nCindDrvActive = ~0u;
    CindExtLoadRom = nullptr;
    pCindSoundOut = nullptr;
    pCindDraw = nullptr;
  }

  // Register writes that the BIOS makes at the next VBlank.
  void Mailbox(const std::vector<std::pair<uint32_t, uint16_t>>& writes) {
    SetRamWord(0x10E000, uint16_t(writes.size()));
    uint32_t a = 0x10E002;
    for (auto& w : writes) {
      SetRamLong(a, w.first);
      SetRamWord(a + 4, w.second);
      a += 6;
    }
  }

  std::vector<LogEntry> TakeLog() {
    std::vector<LogEntry> out;
    uint32_t end = (uint32_t(RamWord(0x10F000)) << 16 | RamWord(0x10F002));
    for (uint32_t a = 0x100000; a < end; a += 4) out.push_back({RamWord(a), (RamWord(a + 2) >> 7) - 248});
    SetRamLong(0x10F000, 0x100000);
    return out;
  }

  bool started = false;
};

// A cartridge row of the tests' own: its ROM list is `Cart::list`, and ROM index 0x80 + i answers
// the shared BIOS list as every cartridge row does.
struct Cart {
  static inline std::vector<CindRomDesc> list;
  static inline std::vector<std::string> names;
  static int RomInfo(CindRomDesc* desc, uint32_t i) {
    if (i >= 0x80) {
      if (i - 0x80 >= uint32_t(NEO_BIOS_ROMS)) return 1;
      if (desc) *desc = neogeoBiosRomList[i - 0x80];
      return 0;
    }
    if (i >= list.size()) return 1;
    if (desc) *desc = list[i];
    return 0;
  }
  static int RomName(char** name, uint32_t i, int alias) {
    if (alias) return 1;
    if (i >= 0x80) {
      if (i - 0x80 >= uint32_t(NEO_BIOS_ROMS)) return 1;
      *name = neogeoBiosRomList[i - 0x80].name;
      return 0;
    }
    if (i >= list.size()) return 1;
    *name = const_cast<char*>(names[i].c_str());
    return 0;
  }
  static int InputInfo(CindInputDesc*, uint32_t) { return 1; }

  // Adds a ROM of the given kind (1 program ... 6 ADPCM-B) with its bytes.
  static void Add(int kind, std::vector<uint8_t> data) {
    const int index = int(list.size());
    names.push_back("rom" + std::to_string(index));
    list.push_back({nullptr, uint32_t(data.size()), 0, uint32_t(CRF_ESS | kind)});
    RomStore::roms[index] = std::move(data);
  }
};

inline std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; i++) v[i] = uint8_t(seed + i * 7 + (i >> 8));
  return v;
}

class CartMachine : public ::testing::Test {
 protected:
  CindDriver row = {};
  CindDriver* table[1] = {&row};

  void SetUp() override {
    Log::lines.clear();
    cprintf = Log::Write;
    RomStore::roms.clear();
    Cart::list.clear();
    Cart::names.clear();
    RomStore::roms[0x80] = TestBios(0x20000);
    CindExtLoadRom = RomStore::Load;
    CindHighCol = PackXRGB;
    nCindBpp = 4;
    nCindSoundRate = 44100;
    nCindCPUSpeedAdjust = 256;
    NeoSystem = 0x80;
    NeoOverscan = 0;
    NeoReset = 0;
    nNeoNumSlots = 1;
    row.shortName = const_cast<char*>("testcart");
    row.boardName = const_cast<char*>("neogeo");
    row.flags = CDF_WORKING;
    row.maxPlayers = 2;
    row.hardwareCode = HARDWARE_SNK_NEOGEO;
    row.GetRomInfo = Cart::RomInfo;
    row.GetRomName = Cart::RomName;
    row.GetInputInfo = Cart::InputInfo;
    row.Init = NeoInit;
    row.Exit = NeoExit;
    row.Frame = NeoFrame;
    row.Redraw = NeoRender;
    row.AreaScan = NeoScan;
    row.recalcPalette = &NeoRecalcPalette;
    row.paletteEntries = 0x1000;
    row.width = 320;
    row.height = 224;
    row.aspectX = 4;
    row.aspectY = 3;
    CindDrvUseTable(table, 1);
    CindLibInit();
    nCindDrvActive = 0;
  }

  // A plain set: program, fix, a sprite pair, Z80 and one ADPCM-A ROM.
  void StandardSet(size_t program = 0x100000) {
    Cart::Add(1, Bytes(program, 1));
    Cart::Add(2, Bytes(0x20000, 2));
    Cart::Add(3, Bytes(0x400, 3));
    Cart::Add(3, Bytes(0x400, 4));
    Cart::Add(4, Bytes(0x20000, 5));
    Cart::Add(5, Bytes(0x1000, 6));
  }

  int Start() {
    started = true;
    return CindDrvInit();
  }

  void TearDown() override {
    if (started) CindDrvExit();
    CindLibExit();
    nCindDrvActive = ~0u;
    CindDrvUseTable(nullptr, 0);
    CindExtLoadRom = nullptr;
    nNeoNumSlots = 1;
  }

  bool started = false;
};

}  // namespace neotest
