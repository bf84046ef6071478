// The sprite walk: chains, positions, the renderer choice and its window, debug groups, the per-line
// limit, and the per-slot tile flags with the ".bld" table.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#include "cind/cind_memory.h"
#include <unistd.h>

#include "../../cind_test_support.h"
#include "cpu/m68000/sek.h"
#include "video_rig.h"

namespace video {
namespace {

// What the walk handed a renderer.
struct Call {
  int entry, sprite, x, left, right;
  bool operator==(const Call&) const = default;
};
std::vector<Call> calls;

template <int K>
void Spy() {
  calls.push_back({K, (int)(pStripTiles - (uint16_t*)NeoGraphicsRAM) / 64, nStripXPos, nStripClipLeft, nStripClipRight});
}
template <int... K>
constexpr std::array<NeoSpriteColumnFn, 32> SpyTable(std::integer_sequence<int, K...>) {
  return {&Spy<K>...};
}
constexpr auto kSpies = SpyTable(std::make_integer_sequence<int, 32>{});

// A rig whose walk calls the spies instead of the renderers.
struct SpyRig : VideoRig {
  explicit SpyRig(int w = 320) : VideoRig(64, w, 4) {
    calls.clear();
    pSpriteColumnTable = kSpies.data();
    nSpriteColumnBpp = 4;
  }
  ~SpyRig() { nSpriteColumnBpp = -1; }
  std::vector<Call> Walk() {
    calls.clear();
    NeoRenderSprites();
    return calls;
  }
};

TEST(SpriteWalk, ChainsContinueRightOfTheirHead) {
  SpyRig rig;
  rig.Sprite(0, 490, 16, 1);  // 490 is -22: one pixel short of the clipped member's reach
  rig.Sticky(1);
  rig.Sticky(2);
  rig.Sticky(3, 7);
  rig.Sticky(4, 7);
  EXPECT_EQ(rig.Walk(), (std::vector<Call>{{31, 1, -6, 0, 320}, {15, 2, 10, 0, 320}, {7, 3, 26, 0, 320}, {7, 4, 34, 0, 320}}));
}

TEST(SpriteWalk, RendererChoiceAtTheEdges) {
  struct Case {
    int width, x, shrink;
    int entry;  // -1: not drawn
    int drawnAt;
  } cases[] = {
      {320, 0, 15, 15, 0},      {320, 303, 15, 15, 303},  // last pixel on 318: plain
      {320, 304, 15, 31, 304},                            // last pixel on the last column: clipped
      {320, -15, 15, 31, -15},  {320, -16, 15, -1, 0},    // one pixel visible, then none
      {320, 319, 15, 31, 319},  {320, 320, 15, -1, 0},    // 320 is past the frame
      {320, 317, 1, 1, 317},    {320, 318, 1, 17, 318},   // width 2
      {320, 479, 0, -1, 0},     {320, 480, 0, -1, 0},     // 480 wraps to -32
      {304, 100, 15, 15, 92},   {304, 296, 15, 31, 288},  // 304: eight pixels further left
      {304, 311, 0, 16, 303},                             // ... and its own last column
      {321, 304, 15, 15, 304},  {321, 305, 15, 31, 305},  // 321 chooses as narrow frames do
      {426, 0, 15, 31, 53},     {426, 319, 15, 31, 372},  // wide: always clipped, in [53, 373)
      {426, -16, 15, -1, 0},    {426, 320, 15, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + " x " + std::to_string(c.x) + " shrink " + std::to_string(c.shrink));
    SpyRig rig(c.width);
    rig.Sprite(0, c.x, 16, 1, c.shrink);
    std::vector<Call> got = rig.Walk();
    if (c.entry < 0) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    int left = c.width >= 322 ? 53 : 0;
    int right = c.width >= 322 ? 373 : c.width < 320 ? c.width : 320;
    EXPECT_EQ(got, (std::vector<Call>{{c.entry, 0, c.drawnAt, left, right}}));
  }
}

TEST(SpriteWalk, WideOffsetStaysOutOfStoredPositions) {
  SpyRig rig(426);
  rig.Sprite(0, 100, 16, 1);
  rig.Sticky(1);
  // The follower continues from 116, not from 153.
  EXPECT_EQ(rig.Walk(), (std::vector<Call>{{31, 0, 153, 53, 373}, {31, 1, 169, 53, 373}}));
}

TEST(SpriteWalk, HeightZeroDrawsNothingAlongItsChain) {
  SpyRig rig;
  rig.Sprite(0, 10, 16, 0);
  rig.Sticky(1);
  rig.Sprite(2, 200, 16, 1);
  EXPECT_EQ(rig.Walk(), (std::vector<Call>{{15, 2, 200, 0, 320}}));
}

TEST(SpriteWalk, StickyFirstSpriteTakesWhatWasLeft) {
  SpyRig rig;
  rig.Sprite(380, 40, 16, 1);
  rig.Sticky(0);
  rig.Walk();
  EXPECT_EQ(rig.Walk().front(), (Call{15, 0, 56, 0, 320}));
}

// A program may keep every sprite sticky, so that the chain stands right of the one the walk before
// left, walk after walk: its column wraps as an int's sum does, past the largest int too, and a strip
// that far from the frame draws nothing (at 426 wide, with the console picture's offset added).
TEST(SpriteWalk, AChainRightOfTheWalksBeforeWrapsItsColumn) {
  SpyRig rig(426);
  for (int n = 0; n < 381; n++) rig.Sticky(n);
  nStripHeight = 1;
  nStripXShrink = 15;
  nStripXPos = INT_MAX - 16 * 100;  // the 100th strip passes the largest int
  EXPECT_TRUE(rig.Walk().empty());
  EXPECT_EQ(nStripXPos, int(uint32_t(INT_MAX - 16 * 100) + 16 * 381));
}

TEST(SpriteWalk, DebugGroups) {
  struct Case {
    uint8_t enable;
    int layer;
    std::vector<int> drawn;
  } cases[] = {
      {0xFF, 0xFF, {0, 1, 2, 3, 10, 20, 21, 22, 23, 24}},
      {0xFE, 0xFF, {10, 20, 21, 22, 23, 24}},  // group 0 (sprites 0-3) hidden
      {0xFD, 0xFF, {0, 1, 2, 3, 10}},          // group 1 (sprites 20-24) hidden
      {0xFF, 0xFB, {0, 1, 2, 3, 20, 21, 22, 23, 24}},  // sprites outside groups hidden
  };
  for (const Case& c : cases) {
    SpyRig rig;
    rig.Sprite(0, 0, 16, 1, 0);
    for (int n = 1; n < 4; n++) rig.Sticky(n, 0);
    rig.Sprite(10, 100, 16, 1, 0);
    rig.Sprite(20, 200, 16, 1, 0);
    for (int n = 21; n < 25; n++) rig.Sticky(n, 0);
    nSpriteEnable = c.enable;
    nCindLayer = c.layer;
    std::vector<int> drawn;
    for (const Call& call : rig.Walk()) drawn.push_back(call.sprite);
    EXPECT_EQ(drawn, c.drawn) << std::hex << (int)c.enable << " " << c.layer;
  }
}

TEST(SpriteWalk, NothingIsDrawn) {
  struct Case {
    const char* what;
    int bpp, layer;
    bool rom, flags;
  } cases[] = {
      {"depth 1", 1, 0xFF, true, true},     {"depth 5", 5, 0xFF, true, true},
      {"layer bit 0 clear", 4, 0xFE, true, true}, {"no tiles", 4, 0xFF, false, true},
      {"no flag table", 4, 0xFF, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoRig rig(64, 320, c.bpp);
    rig.FillTile(1, 1);
    rig.Sprite(0, 10, 16, 2);
    nCindLayer = c.layer;
    if (!c.rom) NeoSpriteROMActive = nullptr;
    if (!c.flags) NeoSpriteTileFlagsActive = nullptr;
    nSpriteColumnBpp = -1;
    EXPECT_EQ(NeoRenderSprites(), 0);
    EXPECT_EQ(rig.frame, std::vector<uint8_t>(rig.frame.size(), 0));
  }
  nSpriteColumnBpp = -1;
}

// One game draws the chain that starts at sprite 2 last, so that it lies on top.
TEST(SpriteWalk, WalkOrderOfGame0085) {
  static uint16_t program[0x200];
  program[0x108 / 2] = 0x0085;
  SekInit(0, 0x68000);
  SekOpen(0);
  SekMapMemory((uint8_t*)program, 0, 0x3FF, 15);
  {
    SpyRig rig;
    for (int n = 0; n < 381; n++) rig.Sprite(n, 10, 16, 1, 0);
    for (int n = 3; n <= 9; n++) rig.Sticky(n, 0);
    std::vector<int> order;
    for (const Call& call : rig.Walk()) order.push_back(call.sprite);
    std::vector<int> want;
    for (int n = 10; n < 381; n++) want.push_back(n);
    for (int n = 0; n < 10; n++) want.push_back(n);
    EXPECT_EQ(order, want);
    program[0x108 / 2] = 0x0086;
    EXPECT_EQ(rig.Walk().front().sprite, 0);
  }
  SekClose();
  SekExit();
}

TEST(SpriteWalk, PerLineLimit) {
  SpyRig rig;
  bNeoSpriteLimit[0] = 1;
  for (int n = 0; n < 100; n++) rig.Sprite(n, 10, 32, 1, 0);
  NeoSpriteCalcLimit();
  EXPECT_EQ(nNeoSpriteCount, 96);
  EXPECT_EQ(rig.Walk().size(), 96u);
  rig.Sprite(99, 10, 100, 1, 0);  // alone on lines 100-115
  NeoSpriteCalcLimit();
  EXPECT_EQ(nNeoSpriteCount, 100);
  bNeoSpriteLimit[0] = 0;
  NeoSpriteCalcLimit();
  EXPECT_EQ(nNeoSpriteCount, 381);
}

// Bands that NeoSpriteBandsJoin lets draw as one walk draw as one what their walks one a line draw,
// whatever strip state the walk before left; the two kinds it keeps apart draw otherwise as one: a
// first strip that stands right of what the walk before left, and a strip of more than 32 tiles
// whose vertical shrink lies below 255.
TEST(SpriteWalk, BandsThatJoinDrawWhatTheirBandsDraw) {
  VideoRig rig(64, 320, 4);
  std::mt19937 random(7);
  for (uint8_t& z : rig.zoom) z = uint8_t(random());
  for (int t = 1; t < 64; t++) {
    for (int r = 0; r < 16; r++)
      for (int n = 0; n < 16; n++) rig.SetPen(t, r, n, int(random() % 16));
  }
  auto draw = [&](int bandLines) {
    nStripXPos = 100;  // the strip state a walk before left
    nStripXShrink = 15;
    nStripYPos = 20;
    nStripHeight = 33;
    nStripYShrink = 200;
    rig.SetFrame(320, 4);
    for (int line = 16; line < 240; line += bandLines) {
      nSliceStart = line;
      nSliceEnd = std::min(line + bandLines, 240);
      NeoRenderSprites();
    }
    return rig.frame;
  };
  enum Kind { kPlain, kStickyFirst, kTall };
  int differs[3] = {}, joined = 0;
  for (int round = 0; round < 24; round++) {
    const Kind kind = Kind(round % 3);
    for (int n = 0; n < 381; n++) {
      const int height = int(random() % 3 ? random() % 33 : random() % 64);
      const bool sticky = n == 0 ? kind == kStickyFirst : random() % 3 == 0;
      rig.vram[kSCB2 + n] = uint16_t((random() % 16) << 8 | (random() % 2 ? 255 : random() % 255));
      rig.vram[kSCB3 + n] = uint16_t((random() % 512) << 7 | (sticky ? 0x40 : 0) | height);
      rig.vram[kSCB4 + n] = uint16_t((random() % 512) << 7);
      for (int e = 0; e < 64; e++) rig.Scb1(n)[e] = uint16_t(e % 2 ? random() & 0x0F0F : random() % 64);
      // Only the kind's own rounds have strips of more than 32 tiles and a shrink below 255.
      if (kind != kTall && (rig.vram[kSCB3 + n] & 0x3F) >= 33) rig.vram[kSCB2 + n] |= 0xFF;
    }
    if (kind == kTall) rig.Sprite(1, int(random() % 320), 30, 40, 15, 150, 5);
    const std::vector<uint8_t> bands = draw(1), whole = draw(224);
    const bool join = NeoSpriteBandsJoin(0);
    if (join) {
      EXPECT_TRUE(bands == whole) << round;
    }
    joined += join;
    differs[kind] += bands != whole;
  }
  EXPECT_EQ(joined, 8);  // every plain round
  EXPECT_GT(differs[kStickyFirst], 0);
  EXPECT_GT(differs[kTall], 0);
}

// ---- Slots and tile flags ---------------------------------------------------------------------------

// A running driver row (for its names) and a slot of eight tiles, three of them blank.
struct SlotRig {
  CindDriver row{};
  CindDriver* table[1] = {&row};
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("neo_video_bld_" + std::to_string(::getpid()));
  uint8_t tiles[0x300 * 128] = {};
  uint8_t* savedRom = NeoSpriteROM[0];
  uint32_t savedMask = nNeoTileMask[0];
  int savedMax = nNeoMaxTile[0];

  explicit SlotRig(const char* name, const char* parent = nullptr) {
    row.shortName = const_cast<char*>(name);
    row.parentName = const_cast<char*>(parent);
    CindDrvUseTable(table, 1);
    nCindDrvActive = 0;
    CindInitMemoryManager();
    std::filesystem::create_directories(dir);
    snprintf(szAppBlendPath, sizeof szAppBlendPath, "%s/", dir.string().c_str());
    for (int t = 0; t < 0x300; t++)
      if (t % 3) tiles[t * 128 + 127] = 1;  // tiles 0, 3, 6 ... are blank
    NeoSpriteROM[0] = tiles;
    nNeoTileMask[0] = 0x3FF;
    nNeoMaxTile[0] = 0x300;
  }
  ~SlotRig() {
    NeoExitSprites(0);
    CindExitMemoryManager();
    std::filesystem::remove_all(dir);
    szAppBlendPath[0] = 0;
    NeoSpriteROM[0] = savedRom;
    nNeoTileMask[0] = savedMask;
    nNeoMaxTile[0] = savedMax;
    nCindDrvActive = ~0u;
    CindDrvUseTable(nullptr, 0);
  }
  void Table(const std::string& file, const std::string& text) { std::ofstream(dir / file) << text; }
};

TEST(SpriteSlots, FlagsMarkBlankAndMissingTiles) {
  SlotRig slot("dnmrspec");
  NeoInitSprites(0);
  ASSERT_EQ(NeoSpriteTileFlagsActive, NeoSpriteTileFlags[0]);
  EXPECT_EQ(NeoSpriteROMActive, slot.tiles);
  EXPECT_EQ(nNeoTileMaskActive, 0x3FFu);
  for (int t : {0, 3, 0x2FD}) EXPECT_EQ(NeoSpriteTileFlagsActive[t], 1) << t;
  for (int t : {1, 2, 0x2FF}) EXPECT_EQ(NeoSpriteTileFlagsActive[t], 0) << t;
  for (int t : {0x300, 0x3FF}) EXPECT_EQ(NeoSpriteTileFlagsActive[t], 1) << t;  // past the tile count
  EXPECT_EQ(bNeoSpriteLimit[0], 0);

  // An upload that fills tile 3 and clears tile 4.
  slot.tiles[3 * 128 + 5] = 0x10;
  slot.tiles[4 * 128 + 127] = 0;
  NeoUpdateSprites(3 * 128 + 64, 128);
  EXPECT_EQ(NeoSpriteTileFlagsActive[3], 0);
  EXPECT_EQ(NeoSpriteTileFlagsActive[4], 1);
  EXPECT_EQ(NeoSpriteTileFlagsActive[5], 0);
}

TEST(SpriteSlots, BlendTable) {
  SlotRig slot("kid", "mom");
  slot.Table("mom.bld",  // the clone has none: the parent's is read
             "Name: test\n"
             "; a comment 200 1\n"
             "100-10F 1\n"
             "122 2\n"
             "121 5\n"
             "130-12F 1\n"
             "zz 1\n"
             "140-14x 2\n"
             "3FE-500 3\n");
  cindtest::LogCapture log;
  NeoInitSprites(0);
  EXPECT_TRUE(log.Has("2:Using sprite blending (.bld) table!"));
  const uint8_t* f = NeoSpriteTileFlagsActive;
  for (int t = 0x100; t <= 0x10F; t++) EXPECT_EQ(f[t], t % 3 ? 0xC0 : 1) << std::hex << t;
  EXPECT_EQ(f[0x110], 0);
  EXPECT_EQ(f[0x122], 0x80);
  EXPECT_EQ(f[0x121], 0xC0);  // mode 5 acts as mode 1
  EXPECT_EQ(f[0x200], 0);     // the comment line
  EXPECT_EQ(f[0x130], 0);     // a range whose first exceeds its last
  EXPECT_EQ(f[0x140], 0);     // "14x 2": the mode does not parse
  EXPECT_EQ(f[0x3FE], 1);     // past the tile count: stays transparent
  EXPECT_EQ(f[0x3FF], 1);
}

TEST(SpriteSlots, BlendTableNeedsTheSwitch) {
  SlotRig slot("dnmrspec");
  slot.Table("dnmrspec.bld", "100 1\n");
  bCindUseBlend = false;
  NeoInitSprites(0);
  bCindUseBlend = true;
  EXPECT_EQ(NeoSpriteTileFlagsActive[0x100], 0);
}

TEST(SpriteSlots, SpriteLimitSets) {
  for (const char* name : {"bstars", "bstarsh", "bstars2"}) {
    SlotRig slot(name);
    NeoInitSprites(0);
    EXPECT_EQ(bNeoSpriteLimit[0], std::string(name) != "bstars2") << name;
  }
}

// A slot without a flag table draws nothing, as a slot without tiles does.
TEST(SpriteSlots, FailedFlagTableBlanksTheLayer) {
  SlotRig slot("dnmrspec");
  nNeoTileMask[0] = 0x7FFFFFFF;  // more than the allocator hands out
  cindtest::LogCapture log;
  EXPECT_EQ(NeoInitSprites(0), 0);
  EXPECT_EQ(NeoSpriteTileFlags[0], nullptr);
  VideoRig rig;
  rig.FillTile(1, 1);
  rig.Sprite(0, 10, 16, 1);
  NeoSetSpriteSlot(0);
  nSpriteColumnBpp = -1;
  NeoRenderSprites();
  NeoUpdateSprites(0, 0x1000);
  EXPECT_EQ(rig.frame, std::vector<uint8_t>(rig.frame.size(), 0));
}

TEST(SpriteSlots, UploadSlotBlanksTheLayer) {
  SlotRig slot("neocdz");
  NeoInitSprites(0);
  VideoRig rig;
  NeoSetSpriteSlot(0);
  for (int r = 0; r < 16; r++) slot.tiles[128 + r * 8] = 0x11;
  rig.Sprite(0, 10, 16, 1);
  nSpriteColumnBpp = -1;
  NeoSetSpriteSlot(1);
  NeoRenderSprites();
  EXPECT_EQ(rig.Pixel(16, 10), 0u);
  NeoSetSpriteSlot(0);
  NeoRenderSprites();
  EXPECT_EQ(rig.Pixel(16, 10), rig.palette[1]);
}

}  // namespace
}  // namespace video
