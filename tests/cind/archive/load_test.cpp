// The ROM loader's layouts over a test driver whose ROM bytes come from a test hook.
#include "cind/load.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cind/cind.h"

using Bytes = std::vector<uint8_t>;

// The core interface's IPS patching, stood in for here: it records its calls and, when asked,
// grows the ROM by writing past its listed length.
namespace ips {
struct Call {
  bool measure;
  bool null_rom;
  std::string name;
};
std::vector<Call> calls;
int32_t measured = 0;
Bytes patch;  // written at the ROM's listed length when applying
uint32_t rom_length = 0;
}  // namespace ips

extern "C" {
__attribute__((weak)) bool bDoIpsPatch = false;
__attribute__((weak)) int32_t nIpsMemExpLen[2] = {0, 0};
__attribute__((weak)) void IpsApplyPatches(uint8_t* rom, char* romName, uint32_t, bool measure, uint32_t length) {
  ips::calls.push_back({measure, rom == nullptr, romName});
  if (measure) {
    if (!nIpsMemExpLen[0]) nIpsMemExpLen[1] = ips::measured;
    return;
  }
  // Like the real applier, nothing is written past the length the loader gives.
  if (rom && ips::rom_length + ips::patch.size() <= length)
    std::memcpy(rom + ips::rom_length, ips::patch.data(), ips::patch.size());
}
}

namespace {

std::vector<Bytes> s_roms;  // ROM bytes by index
std::vector<CindRomDesc> s_descs;
int s_hook_result = 0;
int s_hook_calls = 0;

int RomInfo(CindRomDesc* desc, uint32_t i) {
  if (i >= s_descs.size()) return 1;
  *desc = s_descs[i];
  return 0;
}

int RomName(char** name, uint32_t i, int) {
  if (i >= s_descs.size()) return 1;
  *name = s_descs[i].name;
  return 0;
}

int Hook(uint8_t* dest, int* written, int i) {
  s_hook_calls++;
  if (s_hook_result) return s_hook_result;
  const Bytes& b = s_roms[i];
  std::memcpy(dest, b.data(), b.size());
  if (written) *written = static_cast<int>(b.size());
  return 0;
}

class RomLoader : public ::testing::Test {
 protected:
  CindDriver row = {};
  CindDriver* table[1] = {&row};
  char name0[8] = "empty", name1[8] = "rom";

  void SetUp() override {
    row.shortName = const_cast<char*>("test");
    row.GetRomInfo = RomInfo;
    row.GetRomName = RomName;
    CindDrvUseTable(table, 1);
    CindInitMemoryManager();
    nCindDrvActive = 0;
    CindExtLoadRom = Hook;
    s_hook_result = 0;
    s_hook_calls = 0;
    bDoIpsPatch = false;
    nIpsMemExpLen[0] = nIpsMemExpLen[1] = 0;
    ips::calls.clear();
    ips::patch.clear();
    ips::measured = 0;
  }
  void TearDown() override {
    CindExtLoadRom = nullptr;
    CindExitMemoryManager();
    nCindDrvActive = ~0u;
    CindDrvUseTable(nullptr, 0);
  }
  // ROM 0 is an empty slot, ROM 1 holds rom.
  void UseRom(const Bytes& rom) {
    s_roms = {{}, rom};
    s_descs = {{name0, 0, 0, 0}, {name1, static_cast<uint32_t>(rom.size()), 0x1234, CRF_PRG}};
    ips::rom_length = static_cast<uint32_t>(rom.size());
  }
};

TEST_F(RomLoader, Layouts) {
  struct Case {
    const char* what;
    Bytes rom;
    int gap;
    int flags;
    Bytes before;
    Bytes after;
  } cases[] = {
      {"plain", {0x11, 0x22, 0x33}, 1, 0, {0, 0, 0, 0}, {0x11, 0x22, 0x33, 0}},
      {"gap 2", {0x11, 0x22, 0x33}, 2, 0, Bytes(6, 0xEE), {0x11, 0xEE, 0x22, 0xEE, 0x33, 0xEE}},
      {"swap, direct", {0x11, 0x22, 0x33, 0x44}, 1, 0x0400, Bytes(4), {0x22, 0x11, 0x44, 0x33}},
      {"swap, gap 2", {0x11, 0x22, 0x33, 0x44}, 2, 0x0400, Bytes(8), {0x22, 0, 0x11, 0, 0x44, 0, 0x33, 0}},
      {"group 2 reversed, gap 4", {0x11, 0x22, 0x33, 0x44}, 4, 0x0102, Bytes(8), {0x22, 0x11, 0, 0, 0x44, 0x33, 0, 0}},
      {"invert, direct", {0x0F, 0xF0}, 1, 0x0200, Bytes(2), {0xF0, 0x0F}},
      {"invert, gap 2", {0x0F, 0xF0}, 2, 0x0200, Bytes(4), {0xF0, 0, 0x0F, 0}},
      {"split", {0xA5}, 1, 0x0800, Bytes(2), {0x05, 0x0A}},
      {"split inverted", {0xA5}, 1, 0x0A00, Bytes(2), {0x0A, 0x05}},
      {"split swapped", {0x12, 0x34}, 1, 0x0C00, Bytes(4), {0x04, 0x03, 0x02, 0x01}},
      {"xor", {0x0F, 0x33}, 1, 0x1000, {0xFF, 0xFF}, {0xF0, 0xCC}},
      {"high nibble", {0x3C, 0x05}, 1, 0x2000, {0xAB, 0xAB}, {0xCB, 0x5B}},
      {"low nibble", {0x3C, 0x05}, 1, 0x4000, {0xAB, 0xAB}, {0xAC, 0xA5}},
      {"both nibbles: high wins", {0x3C}, 1, 0x6000, {0xAB}, {0xCB}},
      {"nibbles in groups of 2", {0x01, 0x02, 0x03, 0x04}, 1, 0x4002, {0xA0, 0xA0, 0xA0}, {0xA1, 0xA3, 0xA0}},
      // A last group reaching past the ROM reads zeros.
      {"group 2 past the end", {0x11, 0x22, 0x33}, 2, 0x0002, Bytes(4, 0xEE), {0x11, 0x22, 0x33, 0x00}},
  };
  for (const Case& c : cases) {
    UseRom(c.rom);
    Bytes dest = c.before;
    EXPECT_EQ(CindLoadRomExt(dest.data(), 1, c.gap, c.flags), 0) << c.what;
    EXPECT_EQ(dest, c.after) << c.what;
  }
}

TEST_F(RomLoader, SlotsAndFailures) {
  UseRom({1, 2, 3});
  Bytes dest(4, 0xEE);
  EXPECT_EQ(CindLoadRom(dest.data(), 0, 1), 0);  // empty slot
  EXPECT_EQ(CindLoadRom(dest.data(), 7, 1), 0);  // past the list
  EXPECT_EQ(dest, Bytes(4, 0xEE));
  EXPECT_EQ(s_hook_calls, 0);
  for (int gap : {1, 2}) {
    s_hook_result = 1;
    EXPECT_EQ(CindLoadRom(dest.data(), 1, gap), 1) << gap;
    s_hook_result = 0;
  }
  s_descs[1].length = 0;
  EXPECT_EQ(CindLoadRom(dest.data(), 1, 1), 1);
  CindExtLoadRom = nullptr;
  EXPECT_EQ(CindLoadRom(dest.data(), 1, 1), 1);
  EXPECT_EQ(CindXorRom(dest.data(), 1, 1), 1);
}

// IPS patches get the room the loader knows of: on the direct path the ROM's own bytes, or the rest
// of the driver block that holds the destination, on the buffered path a buffer grown by the declared or measured
// expansion, all of it laid out.
TEST_F(RomLoader, IpsPatchesGetTheRoomTheLoaderKnows) {
  struct Case {
    const char* what;
    int gap;
    int32_t fixed;     // nIpsMemExpLen[0]
    int32_t exp;       // nIpsMemExpLen[1] when fixed, else what measuring finds
    size_t measures;   // measuring calls expected
    Bytes after;
  } cases[] = {
      {"direct", 1, 0, 0, 1, {0x11, 0x22, 0, 0}},
      {"buffered, fixed expansion", 2, 1, 2, 0, {0x11, 0, 0x22, 0, 0xA1, 0, 0xA2, 0}},
      {"buffered, measured", 2, 0, 4, 1, {0x11, 0, 0x22, 0, 0xA1, 0, 0xA2, 0}},
  };
  for (const Case& c : cases) {
    UseRom({0x11, 0x22});
    bDoIpsPatch = true;
    ips::calls.clear();
    ips::patch = {0xA1, 0xA2};
    nIpsMemExpLen[0] = c.fixed;
    nIpsMemExpLen[1] = c.fixed ? c.exp : 0;
    ips::measured = c.exp;
    Bytes dest(c.after.size());
    EXPECT_EQ(CindLoadRom(dest.data(), 1, c.gap), 0) << c.what;
    EXPECT_EQ(dest, c.after) << c.what;
    size_t measures = 0, applies = 0;
    for (const ips::Call& call : ips::calls) {
      EXPECT_EQ(call.name, "rom");
      if (call.measure) {
        measures++;
        EXPECT_TRUE(call.null_rom);
      } else {
        applies++;
        EXPECT_FALSE(call.null_rom);
      }
    }
    EXPECT_EQ(measures, c.measures) << c.what;
    EXPECT_EQ(applies, 1u) << c.what;
  }
  // A ROM loaded into a driver block larger than itself: patches may grow it up to the block's end.
  {
    UseRom({0x11, 0x22});
    nIpsMemExpLen[0] = nIpsMemExpLen[1] = 0;
    uint8_t* region = CindMalloc(4);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(CindLoadRom(region, 1, 1), 0);
    EXPECT_EQ((Bytes{region, region + 4}), (Bytes{0x11, 0x22, 0xA1, 0xA2}));
    CindFree(region);
  }
  // Patching runs even when the hook fails; the load still fails.
  ips::calls.clear();
  s_hook_result = 1;
  Bytes dest(8);
  EXPECT_EQ(CindLoadRom(dest.data(), 1, 1), 1);
  EXPECT_EQ(ips::calls.size(), 2u);
}

TEST(RomLoaderBitField, SpreadsBitsOverNibbles) {
  struct Case {
    Bytes src;
    int shift;
    Bytes after;
  } cases[] = {
      {{0xC0}, 0, {0x11, 0, 0, 0}},
      {{0x80}, 1, {0x02, 0, 0, 0}},
      {{0xFF}, 0, {0x11, 0x11, 0x11, 0x11}},
      {{0x01, 0x80}, 2, {0, 0, 0, 0x40, 0x04, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Bytes dest(c.after.size());
    Bytes src = c.src;
    EXPECT_EQ(CindLoadBitField(dest.data(), src.data(), c.shift, static_cast<int>(src.size())), 0);
    EXPECT_EQ(dest, c.after);
  }
  Bytes dest(2, 0x77), src = {0xFF};
  EXPECT_EQ(CindLoadBitField(dest.data(), src.data(), 0, 0), 0);
  EXPECT_EQ(dest, Bytes(2, 0x77));
}

}  // namespace
