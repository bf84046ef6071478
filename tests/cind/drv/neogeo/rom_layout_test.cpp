// ROM layouts of the cartridge boards: the layout bits of a row's hardware code and the sets with
// layouts of their own, on small ROMs of the test's own. Each case says where every ROM's bytes
// land in the program, in the sprite data (as loaded, before decoding) and in the ADPCM-A samples,
// worked out from the layout rules; every other byte of a region is zero.
#include <algorithm>
#include <cstring>

#include "machine_rig.h"

namespace neotest {
namespace {

// ROM n of a case holds these bytes: no two ROMs, and no two places of one ROM, alike (a block
// exchange must show).
std::vector<uint8_t> Unique(uint32_t size, int n) {
  std::vector<uint8_t> v(size);
  for (uint32_t i = 0; i < size; i++) {
    uint32_t x = i * 0x9E3779B1u + uint32_t(n + 1) * 0x85EBCA6Bu;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    v[i] = uint8_t(x ^ x >> 12);
  }
  return v;
}

// `count` units of `width` bytes of ROM `rom`, from its byte `from` on, land `gap` bytes apart
// from `at` on.
struct Span {
  uint32_t at;
  int rom;
  uint32_t from, count, gap = 1, width = 1;
};

struct Region {
  uint32_t size;
  std::vector<Span> spans;
};

struct LayoutCase {
  const char* name;
  uint32_t bits;
  const char* set;
  std::vector<std::pair<int, uint32_t>> roms;  // kind and length, in list order
  Region program, sprites, adpcmA;
};

enum { PRG = 1, SPR = 3, PCM = 5 };
constexpr uint32_t MB = 0x100000;

const LayoutCase kCases[] = {
    {"0x0001: the first program ROM's halves exchange places", 0x0001, nullptr,
     {{PRG, 0x80000}, {PRG, 0x80000}},
     {MB, {{0, 0, 0x40000, 0x40000}, {0x40000, 0, 0, 0x40000}, {0x80000, 1, 0, 0x80000}}}, {0, {}}, {0, {}}},
    {"0x0002: the ADPCM-A region's first and second 2 MB exchange places", 0x0002, nullptr,
     {{PRG, 0x400}, {PCM, 2 * MB}, {PCM, 2 * MB}},
     {MB, {{0, 0, 0, 0x400}}}, {0, {}}, {4 * MB, {{0, 2, 0, 2 * MB}, {2 * MB, 1, 0, 2 * MB}}}},
    {"0x0004: two sprite ROMs make 6 MB", 0x0004, nullptr,
     {{PRG, 0x400}, {SPR, 0x80000}, {SPR, 0x80000}},
     {MB, {{0, 0, 0, 0x400}}}, {6 * MB, {{0, 1, 0, 0x80000, 2}, {1, 2, 0, 0x80000, 2}}}, {0, {}}},
    {"0x0004: four sprite ROMs, the third 512 KB: 6 MB, the 2 MB blocks at 2 and 4 MB exchanged", 0x0004, nullptr,
     {{PRG, 0x400}, {SPR, 2 * MB}, {SPR, 2 * MB}, {SPR, 0x80000}, {SPR, 0x80000}},
     {MB, {{0, 0, 0, 0x400}}},
     {6 * MB,
      {{0, 1, 0, MB, 2},
       {1, 2, 0, MB, 2},
       {2 * MB, 3, 0, 0x80000, 2},
       {2 * MB + 1, 4, 0, 0x80000, 2},
       {4 * MB, 1, MB, MB, 2},
       {4 * MB + 1, 2, MB, MB, 2}}},
     {0, {}}},
    {"0x0040: ROM 0 at 0xC0000, the other program ROMs from 0x100000", 0x0040, nullptr,
     {{PRG, 0x40000}, {PRG, MB}},
     {2 * MB, {{0xC0000, 0, 0, 0x40000}, {MB, 1, 0, MB}}}, {0, {}}, {0, {}}},
    {"0x0200: the first two program ROMs interleaved by words", 0x0200, nullptr,
     {{PRG, 0x80000}, {PRG, 0x80000}, {PRG, 0x80000}},
     {2 * MB, {{0, 0, 0, 0x40000, 4, 2}, {2, 1, 0, 0x40000, 4, 2}, {MB, 2, 0, 0x80000}}}, {0, {}}, {0, {}}},
    {"0x0400: sprite ROMs in groups of four", 0x0400, nullptr,
     {{PRG, 0x400}, {SPR, 0x400}, {SPR, 0x400}, {SPR, 0x400}, {SPR, 0x400}, {SPR, 0x400}, {SPR, 0x400},
      {SPR, 0x400}, {SPR, 0x400}},
     {MB, {{0, 0, 0, 0x400}}},
     {0x2000,
      {{0, 1, 0, 0x400, 4},
       {2, 2, 0, 0x400, 4},
       {1, 3, 0, 0x400, 4},
       {3, 4, 0, 0x400, 4},
       {0x1000, 5, 0, 0x400, 4},
       {0x1002, 6, 0, 0x400, 4},
       {0x1001, 7, 0, 0x400, 4},
       {0x1003, 8, 0, 0x400, 4}}},
     {0, {}}},
    {"pbobblenb: 3.5 MB of ADPCM-A, its ROMs from 2 MB on", 0, "pbobblenb",
     {{PRG, 0x400}, {PCM, 0x80000}, {PCM, 0x80000}},
     {MB, {{0, 0, 0, 0x400}}}, {0, {}}, {0x380000, {{2 * MB, 1, 0, 0x80000}, {0x280000, 2, 0, 0x80000}}}},
    {"kof97oro: 36 MB and the last pair, the pairs packed by their own lengths", 0, "kof97oro",
     {{PRG, 0x400}, {SPR, 0x400}, {SPR, 0x400}, {SPR, 0x800}, {SPR, 0x800}, {SPR, 0x400}, {SPR, 0x400}},
     {MB, {{0, 0, 0, 0x400}}},
     {0x2400800,
      {{0, 1, 0, 0x400, 2},
       {1, 2, 0, 0x400, 2},
       {0x800, 3, 0, 0x800, 2},
       {0x801, 4, 0, 0x800, 2},
       {0x1800, 5, 0, 0x400, 2},
       {0x1801, 6, 0, 0x400, 2}}},
     {0, {}}},
    {"neon: 512 KB and the last pair", 0, "neon",
     {{PRG, 0x400}, {SPR, 0x400}, {SPR, 0x400}, {SPR, 0x400}, {SPR, 0x400}},
     {MB, {{0, 0, 0, 0x400}}},
     {0x80800, {{0, 1, 0, 0x400, 2}, {1, 2, 0, 0x400, 2}, {0x800, 3, 0, 0x400, 2}, {0x801, 4, 0, 0x400, 2}}},
     {0, {}}},
};

// The region a case describes. A span that runs past its ROM or its region is a fault of the table.
std::vector<uint8_t> Expected(const Region& r, const std::vector<std::vector<uint8_t>>& roms) {
  std::vector<uint8_t> bytes(r.size, 0);
  for (const Span& s : r.spans) {
    const std::vector<uint8_t>& rom = roms.at(size_t(s.rom));
    if (s.count == 0 || s.from + uint64_t(s.count) * s.width > rom.size() ||
        s.at + uint64_t(s.count - 1) * s.gap + s.width > r.size) {
      ADD_FAILURE() << "a span of ROM " << s.rom << " does not fit";
      continue;
    }
    if (s.gap == s.width) {
      std::memcpy(&bytes[s.at], &rom[s.from], size_t(s.count) * s.width);
      continue;
    }
    for (uint32_t u = 0; u < s.count; u++) std::memcpy(&bytes[s.at + u * s.gap], &rom[s.from + u * s.width], s.width);
  }
  return bytes;
}

void ExpectRegion(const char* what, const uint8_t* got, uint32_t size, const Region& want,
                  const std::vector<std::vector<uint8_t>>& roms) {
  ASSERT_EQ(size, want.size) << what;
  if (size == 0) return;
  ASSERT_NE(got, nullptr) << what;
  const std::vector<uint8_t> expected = Expected(want, roms);
  if (std::memcmp(expected.data(), got, size) == 0) return;
  const auto diff = std::mismatch(expected.begin(), expected.end(), got);
  ADD_FAILURE() << what << " differs first at offset 0x" << std::hex << (diff.first - expected.begin());
}

// The program and the sprite data as the loader leaves them for the game's own fixes. The tiles
// are left undecoded (the decoders have tests of their own): decoding kof97oro's 36 MB would take
// most of the test's time.
std::vector<uint8_t> rawProgram, rawSprites;
void CaptureRaw() {
  rawProgram.assign(Neo68KROM[0], Neo68KROM[0] + nNeo68KROMSize[0]);
  rawSprites.assign(NeoSpriteROM[0], NeoSpriteROM[0] + nNeoSpriteROMSize[0]);
  nNeoSpriteROMSize[0] = 0;
}

class RomLayout : public CartMachine {};

TEST_F(RomLayout, BitsAndSetsPlaceTheRoms) {
  for (const LayoutCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    row.hardwareCode = HARDWARE_SNK_NEOGEO | c.bits;
    if (c.set) row.shortName = const_cast<char*>(c.set);
    std::vector<std::vector<uint8_t>> roms;
    for (auto [kind, length] : c.roms) {
      roms.push_back(Unique(length, int(roms.size())));
      Cart::Add(kind, roms.back());
    }
    NeoCallback[0].OnRomsLoaded = CaptureRaw;
    ASSERT_EQ(Start(), 0);
    ExpectRegion("program", rawProgram.data(), uint32_t(rawProgram.size()), c.program, roms);
    ExpectRegion("sprites", rawSprites.data(), uint32_t(rawSprites.size()), c.sprites, roms);
    ExpectRegion("ADPCM-A", YM2610ADPCMAROM[0], uint32_t(nNeoADPCMAROMSize[0]), c.adpcmA, roms);
  }
}

}  // namespace
}  // namespace neotest
