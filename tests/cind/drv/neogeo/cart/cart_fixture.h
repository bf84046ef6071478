// The cartridge rows under test: the framework started over the real driver table, ROM files served
// from memory through the ROM-load hook, romdata sets of the tests' own, and a rig that points the
// machine's area globals at buffers so that hooks run without a machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/cind_memory.h"
#include "cind/drv/neogeo/neo_cart.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cind/host_settings.h"

#include "../../../cind_test_support.h"

namespace carttest {

// Log lines written meanwhile, as "level:text".
struct Log : cindtest::LogCapture {
  static constexpr CindLogFn Write = cindtest::LogCapture::Log;
  static int Count(int level) {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(std::to_string(level) + ":", 0) == 0;
    return n;
  }
};

// ROM files by list index (0x80 + n for BIOS entry n), as the ROM-load hook answers them.
struct Files {
  static inline std::map<int, std::vector<uint8_t>> roms;
  static inline int loads = 0;
  // Never more than the entry's length, which is what the loader made room for.
  static int Load(uint8_t* dest, int* written, int i) {
    auto it = roms.find(i);
    if (it == roms.end()) return 1;
    CindRomDesc ri = {};
    CindDrvGetRomInfo(&ri, uint32_t(i));
    const size_t n = std::min<size_t>(it->second.size(), ri.length);
    std::memcpy(dest, it->second.data(), n);
    if (written) *written = int(n);
    loads++;
    return 0;
  }
};

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; i++) v[i] = uint8_t(seed + i * 7 + (i >> 9));
  return v;
}

// A romdata set of the test's own: entry k is served from Files::roms[k]. Installed while it lives.
struct RomData {
  std::vector<CindRomDesc> list;
  std::deque<std::string> names;
  RomDataHeader header = {};
  RomDataHeader* savedHeader = pRDI;

  // An entry of the given type with its bytes; returns its index.
  int Add(uint32_t type, std::vector<uint8_t> bytes, uint32_t crc = 0x12345678) {
    const int index = int(list.size());
    names.push_back("f" + std::to_string(index));
    list.push_back({names.back().data(), uint32_t(bytes.size()), crc, type});
    Files::roms[index] = std::move(bytes);
    return index;
  }
  // An entry the set names but no file holds.
  int AddMissing(uint32_t type, uint32_t length) {
    const int index = int(list.size());
    names.push_back("f" + std::to_string(index));
    list.push_back({names.back().data(), length, 0x12345678, type});
    Files::roms.erase(index);
    return index;
  }
  // Kind-0 entries up to (not including) index n, so that the next Add lands at n.
  void PadTo(int n) {
    while (int(list.size()) < n) Add(0x01100000, std::vector<uint8_t>(0x10));
  }
  void Install() {
    header.nDescCount = int32_t(list.size()) - 1;
    pDataRomDesc = list.data();
    pRDI = &header;
  }
  ~RomData() {
    pDataRomDesc = nullptr;
    pRDI = savedHeader;
  }
};

enum : uint32_t {
  T_PROGRAM = 0x01100001,
  T_TEXT = 0x00200002,
  T_SPRITE = 0x00200003,
  T_Z80 = 0x01100004,
  T_ADPCMA = 0x00400005,
  T_KIND0 = 0x01100000,
  T_GRAPHICS0 = 0x00200000,
};

// A set that NeoInit can start: program, text, two sprite ROMs, Z80 and one ADPCM-A ROM.
inline void AddSmallCart(RomData& set, uint32_t programLength = 0x80000) {
  set.Add(T_PROGRAM, Pattern(programLength, 1));
  set.Add(T_TEXT, Pattern(0x20000, 2));
  set.Add(T_SPRITE, Pattern(0x40000, 3));
  set.Add(T_SPRITE, Pattern(0x40000, 4));
  set.Add(T_Z80, Pattern(0x20000, 5));
  set.Add(T_ADPCMA, Pattern(0x40000, 6));
}

inline uint16_t ImageWord(uint32_t offset) {
  uint16_t v;
  std::memcpy(&v, Neo68KROMActive + offset, 2);
  return v;
}

// The framework over the real driver table, with the BIOS part served as zero-filled files.
class CartTest : public ::testing::Test {
 protected:
  CindLogFn savedLog = cprintf;
  bool started = false;

  void SetUp() override {
    Log::lines.clear();
    cprintf = Log::Write;
    Files::roms.clear();
    Files::loads = 0;
    for (int entry : {0, 35, 36, 37, 38, 39}) Files::roms[0x80 + entry] = std::vector<uint8_t>(0x80000);
    CindExtLoadRom = Files::Load;
    pCindDraw = nullptr;  // frames run without a picture or sound of their own
    pCindSoundOut = nullptr;
    nCindBpp = 4;
    nCindSoundRate = 44100;
    nCindCPUSpeedAdjust = 256;
    nNeoNumSlots = 1;
    NeoSystem = 0x80;
    NeoFakeDip1 = 0;
    NeoOverscan = 0;
    bDoIpsPatch = false;
    CindLibInit();
  }

  void Select(const char* name) {
    const int row = CindDrvGetIndex(name);
    ASSERT_GE(row, 0) << name;
    nCindDrvActive = uint32_t(row);
  }

  int Start(const char* name) {
    Select(name);
    started = true;
    return CindDrvInit();
  }

  void Stop() {
    if (started) CindDrvExit();
    started = false;
  }

  void TearDown() override {
    Stop();
    CindLibExit();
    nCindDrvActive = ~0u;
    CindExtLoadRom = nullptr;
    bDoIpsPatch = false;
    NeoFakeDip1 = 0;
    cprintf = savedLog;
  }
};

// The machine's area globals pointed at buffers of the given sizes (slot 0), for hooks run without
// a machine; the memory manager is started for the scratch blocks of the difference files.
struct AreaRig {
  std::vector<uint8_t> program, text, sprites, z80 = std::vector<uint8_t>(0x80000), adpcma;

  AreaRig(size_t programSize, size_t textSize = 0x20000, size_t spriteSize = 0x100000, size_t adpcmaSize = 0x100000)
      : program(programSize), text(textSize), sprites(spriteSize), adpcma(adpcmaSize) {
    CindInitMemoryManager();
    nNeoActiveSlot = 0;
    Neo68KROMActive = program.data();
    nNeo68KROMSize[0] = int(programSize);
    NeoTextROM[0] = text.data();
    nNeoTextROMSize[0] = int(textSize);
    NeoSpriteROM[0] = sprites.data();
    nNeoSpriteROMSize[0] = int(spriteSize);
    NeoZ80ROMActive = z80.data();
    YM2610ADPCMAROM[0] = adpcma.data();
    nNeoADPCMAROMSize[0] = int(adpcmaSize);
  }
  ~AreaRig() {
    CindExitMemoryManager();
    Neo68KROMActive = NeoZ80ROMActive = NeoTextROM[0] = NeoSpriteROM[0] = YM2610ADPCMAROM[0] = nullptr;
    nNeo68KROMSize[0] = nNeoTextROMSize[0] = nNeoSpriteROMSize[0] = nNeoADPCMAROMSize[0] = 0;
  }
  uint16_t Word(uint32_t offset) const {
    uint16_t v;
    std::memcpy(&v, program.data() + offset, 2);
    return v;
  }
  void SetWord(uint32_t offset, uint16_t v) { std::memcpy(program.data() + offset, &v, 2); }
};

}  // namespace carttest
