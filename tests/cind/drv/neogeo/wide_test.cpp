// Widescreen: the capture records, the window after the game's camera and the wide strips, the
// captured positions, the side columns and the redrawn off-screen objects, with their worked values.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "cind/drv/neogeo/neo_wide.h"
#include "cpu/m68000/m68k.h"
#include "cpu/m68000/sek.h"
#include "video_rig.h"

namespace video {
namespace {

// The CD system's 2 MB of program RAM running the widescreen game, as host-order words.
struct GameRam {
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x200000);
  uint8_t* savedRom = Neo68KROMActive;
  int savedKind = nNeoSystemKind;
  GameRam() {
    Neo68KROMActive = ram.data();
    nNeoSystemKind = NEO_SYS_CD;
    Word(0x108, 0x0223);
  }
  ~GameRam() {
    Neo68KROMActive = savedRom;
    nNeoSystemKind = savedKind;
  }
  void Word(uint32_t a, uint16_t v) { std::memcpy(&ram[a], &v, 2); }
  void Long(uint32_t a, uint32_t v) {
    Word(a, uint16_t(v >> 16));
    Word(a + 2, uint16_t(v));
  }
  void Byte(uint32_t a, uint8_t v) { ram[a ^ 1] = v; }
};

// What a renderer was handed.
struct Draw {
  int entry, x, y, height, xShrink, yShrink, left, right, marginsOnly;
  std::vector<uint16_t> tiles;  // the strip's first entries (tile, attribute)
};
std::vector<Draw> draws;

template <int K>
void Spy() {
  draws.push_back({K, nStripXPos, nStripYPos, nStripHeight, nStripXShrink, nStripYShrink, nStripClipLeft,
                   nStripClipRight, bQarnWideMarginsOnly, std::vector<uint16_t>(pStripTiles, pStripTiles + 8)});
}
template <int... K>
constexpr std::array<NeoSpriteColumnFn, 32> SpyTable(std::integer_sequence<int, K...>) {
  return {&Spy<K>...};
}
constexpr auto kSpies = SpyTable(std::make_integer_sequence<int, 32>{});

class Wide : public ::testing::Test {
 protected:
  VideoRig rig{64, 426, 4};
  GameRam game;
  int32_t savedFrame = nCurrentFrame;

  void SetUp() override {
    draws.clear();
    pSpriteColumnTable = kSpies.data();
    nSpriteColumnBpp = 4;
    std::memset(QarnWideLayers, 0, sizeof QarnWideLayers);
    std::memset(QarnWideSprites, 0, sizeof QarnWideSprites);
    nCurrentFrame = 1000;
  }
  void TearDown() override {
    nSpriteColumnBpp = -1;
    nCurrentFrame = savedFrame;
    bQarnWideViewChosen = 0;
    nQarnWideOffset = 0;
  }

  // A fresh layer record on sprite i (a chain head of its height in video RAM).
  QarnWideLayer& Layer(int i, int camera, int limit = 600, int height = 14, int age = 0) {
    QarnWideLayer& L = QarnWideLayers[i];
    L = {};
    L.nDescriptor = 0x101000;
    L.nFrame = nCurrentFrame - age;
    L.nHeight = height;
    L.nColumnMask = 63;
    L.nCamera = camera;
    L.nCameraLimit = limit;
    rig.vram[kSCB3 + i] = uint16_t(height);
    return L;
  }
  int Offset() {
    nQarnWideOffset = (nNeoScreenWidth - 320) / 2;
    QarnWideChooseView();
    return bQarnWideViewChosen ? nQarnWideOffset : -1;
  }
};

// ---- The window ------------------------------------------------------------------------------------

TEST_F(Wide, WindowFollowsTheCameraWithinTheStage) {
  const struct {
    int camera, offset;
  } cases[] = {{20, 20}, {300, 53}, {590, 96}, {-10, 0}};
  for (auto c : cases) {
    Layer(1, c.camera);
    EXPECT_EQ(Offset(), c.offset) << "camera " << c.camera;
  }
}

TEST_F(Wide, OnlyFreshPlausibleLayersChooseTheWindow) {
  const struct {
    int camera, limit, age;
    bool fresh;
  } cases[] = {{300, 600, 4, true}, {300, 600, 5, false}, {300, 2049, 0, false}, {50, 105, 0, false},
               {-17, 600, 0, false}, {617, 600, 0, false}, {616, 600, 0, true}, {300, 2048, 0, true}};
  for (auto c : cases) {
    std::memset(QarnWideLayers, 0, sizeof QarnWideLayers);
    Layer(1, c.camera, c.limit, 14, c.age);
    Layer(40, 20);  // the next fresh layer chooses when the first is not
    Offset();
    EXPECT_EQ(nQarnWideFirstStrip, c.fresh ? 1 : 40) << c.camera << " " << c.limit << " " << c.age;
  }
  // A height that differs from the sprite's, a sticky head or a frame count below 4.
  std::memset(QarnWideLayers, 0, sizeof QarnWideLayers);
  Layer(1, 300).nHeight = 13;
  EXPECT_EQ(Offset(), -1);
  Layer(1, 300);
  rig.vram[kSCB3 + 1] |= 0x40;
  EXPECT_EQ(Offset(), -1);
  Layer(1, 300);
  nCurrentFrame = 3;
  QarnWideLayers[1].nFrame = 2;
  EXPECT_EQ(Offset(), -1);
  // A scroll no capture makes, as a loaded image may hold.
  nCurrentFrame = 1000;
  Layer(1, 300).nScroll = INT32_MIN;
  EXPECT_EQ(Offset(), -1);
}

TEST_F(Wide, WideStripsTakeTheirOffsetAndTheWholeFrame) {
  // A chain of 25 strips, each follower a pixel wide: the head and 20 followers are wide strips,
  // the other 4 are clipped to the console's window.
  rig.Sprite(5, 0, 16, 14);
  for (int i = 6; i <= 29; i++) rig.Sticky(i, 0);
  Layer(5, 300);
  NeoRenderSprites();
  ASSERT_GE(draws.size(), 26u);
  EXPECT_EQ(nQarnWideOffset, 53);
  int wide = 0, clipped = 0;
  for (const Draw& d : draws) {
    if (d.marginsOnly) continue;  // side columns
    if (d.left == 0 && d.right == 426) wide++;
    if (d.left == 53 && d.right == 373) clipped++;
  }
  EXPECT_EQ(wide, 21);
  EXPECT_EQ(clipped, 4);
  EXPECT_EQ(nQarnWideFirstStrip, 5);
  EXPECT_EQ(nQarnWideLastStrip, 25);
}

TEST_F(Wide, StripOffsetIsTheScrollWhileTheCameraLeavesTheStagesStart) {
  Layer(1, 5).nScroll = 2;  // offset 5: a scroll below it with the camera past 0
  EXPECT_EQ(Offset(), 5);
  EXPECT_EQ(QarnWideStripOffset(1), 2);
  Layer(1, 0).nScroll = 2;
  EXPECT_EQ(Offset(), 0);
  EXPECT_EQ(QarnWideStripOffset(1), 0);
}

// ---- Side columns -----------------------------------------------------------------------------------

TEST_F(Wide, SideColumnsContinueTheLayerIntoTheMargins) {
  rig.Sprite(1, 0, 16, 14);
  for (int i = 2; i <= 21; i++) rig.Sticky(i);
  QarnWideLayer& L = Layer(1, 300);
  L.nScroll = 300;
  for (int k = 0; k < 16; k++) L.Columns[k][0][0] = uint16_t(0x100 + k);
  NeoRenderSprites();
  std::vector<std::pair<int, int>> columns;  // (x, record column)
  for (const Draw& d : draws) {
    if (!d.marginsOnly) continue;
    EXPECT_EQ(d.entry, 31);
    EXPECT_EQ(d.left, 0);
    EXPECT_EQ(d.right, 426);
    columns.push_back({d.x, d.tiles[0] - 0x100});
  }
  // The strip stands at 0 + offset 53: 8 columns left of it from -75 (those from -15 on drawn),
  // 8 right of its 21 columns from 53 + 336.
  EXPECT_EQ(columns,
            (std::vector<std::pair<int, int>>{{-11, 4}, {5, 5}, {21, 6}, {37, 7}, {389, 8}, {405, 9}, {421, 10}}));

  // A strip narrower than 16 pixels gets none.
  draws.clear();
  rig.vram[kSCB2 + 1] = 0x0EFF;
  NeoRenderSprites();
  for (const Draw& d : draws) EXPECT_FALSE(d.marginsOnly);
}

// ---- Captured positions -----------------------------------------------------------------------------

TEST_F(Wide, CapturedPositionsOfTheNewestFrameAreUsed) {
  rig.Sprite(5, 0, 16, 14);
  Layer(5, 300);
  rig.Sprite(30, 100, 32, 2);
  rig.Sprite(200, 100, 32, 2);
  rig.Sprite(31, 100, 32, 2);
  QarnWideSprites[30] = {nCurrentFrame, -40, uint16_t(((-64) & 0x1FF) << 7 | 2), 1, 0};
  QarnWideSprites[200] = {nCurrentFrame, -40, 0, 1, 0};  // outside the half of sprites 1-190
  QarnWideSprites[31] = {nCurrentFrame - 1, 5, 0, 1, 0};  // not the newest frame
  NeoRenderSprites();
  auto find = [](int y) {
    for (const Draw& d : draws)
      if (d.y == y && !d.marginsOnly) return d;
    return Draw{};
  };
  // Sprite 30: its captured position, Y-control word and the whole frame.
  const Draw s30 = find(64);
  EXPECT_EQ(s30.x, -40 + 53);
  EXPECT_EQ(s30.left, 0);
  EXPECT_EQ(s30.right, 426);
  // Sprites 31 and 200 keep their own positions inside the console's window.
  int own = 0;
  for (const Draw& d : draws) {
    if (d.y == 32 && d.x == 100 + 53 && d.left == 53 && d.right == 373) own++;
  }
  EXPECT_EQ(own, 2);
}

// A record stands in for a sprite's position only when it belongs to the half the first wide strip
// picks, to the newest frame of that half (within two frames), and the sprite heads its chain.
TEST_F(Wide, CapturedPositionsOnlyForHeadsOfTheHalfAndTheNewestFrame) {
  const struct {
    const char* what;
    int layer, sprite, age;
    bool sticky;
    int x;  // where sprite `sprite` is drawn: 60 + 53 from its record, 100 + 53 from its own SCB4
  } cases[] = {
      {"a record of this frame", 5, 30, 0, false, 113},
      {"the newest record two frames old", 5, 30, 2, false, 113},
      {"three frames old: no newest frame", 5, 30, 3, false, 153},
      {"first wide strip 0: no half", 0, 30, 0, false, 153},
      {"first wide strip 191: the upper half", 191, 200, 0, false, 113},
      {"first wide strip 191: the lower half's record", 191, 30, 0, false, 153},
      {"a sticky sprite follows its head, not its record", 5, 31, 0, true, 100 + 16 + 53},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(rig.vram.begin() + kSCB3, rig.vram.begin() + kSCB3 + 384, uint16_t(0));
    std::memset(QarnWideLayers, 0, sizeof QarnWideLayers);
    std::memset(QarnWideSprites, 0, sizeof QarnWideSprites);
    draws.clear();
    rig.Sprite(c.layer, 0, 16, 14);
    Layer(c.layer, 300);
    if (c.sticky) {
      rig.Sprite(c.sprite - 1, 100, 32, 2);
      rig.Sticky(c.sprite);
    } else {
      rig.Sprite(c.sprite, 100, 32, 2);
    }
    // The record's Y-control word is the head's own, so only the position tells whether it counts.
    QarnWideSprites[c.sprite] = {nCurrentFrame - c.age, 60, uint16_t(((-32) & 0x1FF) << 7 | 2), 1, 0};
    NeoRenderSprites();
    std::vector<int> xs;
    for (const Draw& d : draws)
      if (d.y == 32) xs.push_back(d.x);
    ASSERT_FALSE(xs.empty());
    EXPECT_EQ(xs.back(), c.x);
  }
}

// ---- Capture ---------------------------------------------------------------------------------------

class Capture : public Wide {
 protected:
  void SetUp() override {
    Wide::SetUp();
    SekInit(0, 0x68000);
    SekOpen(0);
    const std::pair<uint32_t, uint16_t> routine[] = {{0x4FB2, 0x206C}, {0x4FBC, 0x3E2C}, {0x4FDC, 0x3E3C},
                                                     {0x4FDE, 0x0014}, {0x50B4, 0x3D41}, {0x50B6, 0x0002}};
    for (auto [a, w] : routine) game.Word(a, w);
    nNeoGraphicsModulo = 2;
  }
  void TearDown() override {
    SekClose();
    SekExit();
    Wide::TearDown();
  }
  // The game writes sprite n's horizontal position from pc with these registers.
  void WriteX(int n, uint32_t pc, uint32_t a4, uint32_t a5 = 0x106000, uint32_t d7 = 0, uint32_t d5 = 0) {
    m68k_set_reg(M68K_REG_PC, pc);
    m68k_set_reg(M68K_REG_A4, a4);
    m68k_set_reg(M68K_REG_A5, a5);
    m68k_set_reg(M68K_REG_D7, d7);
    m68k_set_reg(M68K_REG_D5, d5);
    NeoVideoRegisterWriteWord(0x3C0000, uint16_t(0x8400 + n));
    NeoVideoRegisterWriteWord(0x3C0002, 0x1234);
  }
  // A strip descriptor at 0x101000 over a map of 64 columns of `height` pairs at 0x10A000: the
  // tile word of map column c, row r is 0x1000 + c, its attribute r.
  void Descriptor(int scroll, int height = 14, uint16_t widthMinusOne = 0x3FF, uint32_t map = 0x10A000) {
    game.Word(0x101000 + 0x0A, 0x0E2C);  // the camera word at 0x100E4C
    game.Word(0x101000 + 0x20, uint16_t(scroll));
    game.Word(0x101000 + 0x4A, uint16_t(height));
    game.Long(0x101000 + 0x4C, map);
    game.Word(0x101000 + 0x5A, widthMinusOne);
    game.Word(0x100E4C, uint16_t(-12));
    game.Word(0x106000 + 0x2020, 704);
    for (int c = 0; c <= widthMinusOne >> 4; c++) {
      for (int r = 0; r < height && map + (c * height + r) * 4 + 4 <= 0x200000; r++) {
        game.Word(map + (c * height + r) * 4, uint16_t(0x1000 + c));
        game.Word(map + (c * height + r) * 4 + 2, uint16_t(r));
      }
    }
  }
};

TEST_F(Capture, LayerRecordsTheSideColumnsOfTheMap) {
  const struct {
    int scroll;
    uint16_t widthMinusOne;
    std::array<int, 16> columns;  // map column of each record column, -1 empty
  } cases[] = {
      {3 * 16 + 5, 0x3FF, {-1, -1, -1, -1, -1, 0, 1, 2, 24, 25, 26, 27, 28, 29, 30, 31}},
      {250 * 16, 0xFFF, {242, 243, 244, 245, 246, 247, 248, 249, 15, 16, 17, 18, 19, 20, 21, 22}},
  };
  for (const auto& c : cases) {
    Descriptor(c.scroll, 14, c.widthMinusOne);
    WriteX(1, 0x50B8, 0x101000);
    const QarnWideLayer& L = QarnWideLayers[1];
    ASSERT_EQ(L.nDescriptor, 0x101000);
    EXPECT_EQ(L.nFrame, nCurrentFrame);
    EXPECT_EQ(L.nHeight, 14);
    EXPECT_EQ(L.nColumnMask, c.widthMinusOne >> 4);
    EXPECT_EQ(L.nScroll, c.scroll & c.widthMinusOne);
    EXPECT_EQ(L.nCamera, -12);
    EXPECT_EQ(L.nCameraLimit, 704);
    for (int k = 0; k < 16; k++) {
      const int want = c.columns[k] < 0 ? 0 : 0x1000 + c.columns[k];
      EXPECT_EQ(L.Columns[k][0][0], want) << "scroll " << c.scroll << " column " << k;
      EXPECT_EQ(L.Columns[k][13][1], c.columns[k] < 0 ? 0 : 13);
      EXPECT_EQ(L.Columns[k][14][0], 0);
    }
  }
}

TEST_F(Capture, ImplausibleLayersAreInvalidButKeepWhatWasRead) {
  const struct {
    int height;
    uint16_t widthMinusOne;
    uint32_t map;
  } cases[] = {{33, 0x3FF, 0x10A000}, {14, 300 << 4, 0x10A000}, {14, 47 << 4, 0x10A000}, {14, 0x3FF, 0x10A001},
               {14, 0x3FF, 0x1FF800}, {14, 0x3FF, 0xFFFF0000}};
  for (const auto& c : cases) {
    Descriptor(64, c.height, c.widthMinusOne, c.map & 0x1FFFFE);
    game.Long(0x101000 + 0x4C, c.map);
    WriteX(2, 0x50B8, 0x101000);
    const QarnWideLayer& L = QarnWideLayers[2];
    EXPECT_EQ(L.nDescriptor, 0) << c.height << " " << c.widthMinusOne << " " << c.map;
    EXPECT_EQ(L.nFrame, nCurrentFrame);
    EXPECT_EQ(L.nHeight, c.height);
    EXPECT_EQ(uint32_t(L.nTileMap), c.map);
    EXPECT_EQ(L.nScroll, 64 & c.widthMinusOne);
  }
  // Without the stage record in reach the camera stays 0.
  Descriptor(64);
  WriteX(3, 0x50B8, 0x101000, 0x1FE000);
  EXPECT_EQ(QarnWideLayers[3].nDescriptor, 0x101000);
  EXPECT_EQ(QarnWideLayers[3].nCamera, 0);
  EXPECT_EQ(QarnWideLayers[3].nCameraLimit, 0);
}

TEST_F(Capture, WritesFromElsewhereOrOutOfReachLeaveNoLayer) {
  Descriptor(64);
  WriteX(4, 0x50B8, 0x101000);
  ASSERT_NE(QarnWideLayers[4].nDescriptor, 0);
  WriteX(4, 0x1234, 0x101000);  // another place of the program
  EXPECT_EQ(QarnWideLayers[4].nDescriptor, 0);

  // A descriptor register outside the work RAM, near 4 GB too, leaves the records as they were.
  WriteX(4, 0x50B8, 0x101000);
  for (uint32_t a4 : {0x0FFFFFu, 0x1FFFA0u, 0xFFFFFFF0u}) {
    WriteX(4, 0x50B8, a4);
    EXPECT_EQ(QarnWideLayers[4].nDescriptor, 0x101000) << a4;
  }
  // Another routine at the place: invalid.
  game.Word(0x4FDE, 0x0015);
  WriteX(4, 0x50B8, 0x101000);
  EXPECT_EQ(QarnWideLayers[4].nDescriptor, 0);
  game.Word(0x4FDE, 0x0014);

  // Another game, or a cartridge whose program says 0x0223, is not captured.
  for (int kind : {int(NEO_SYS_CART | NEO_SYS_AES), int(NEO_SYS_CD)}) {
    nNeoSystemKind = kind;
    game.Word(0x108, kind == NEO_SYS_CD ? 0x0224 : 0x0223);
    WriteX(5, 0x50B8, 0x101000);
    EXPECT_EQ(QarnWideLayers[5].nDescriptor, 0);
  }
}

TEST_F(Capture, ObjectStripsContinueFromTheStripBefore) {
  const uint32_t object = 0x101600, stage = 0x106000;
  game.Byte(object + 0x12, 2);  // three strips
  game.Word(stage + 0x16DE, uint16_t(-20));
  game.Byte(stage + 0x16DA, 9);
  rig.vram[kSCB2 + 10] = 0x0BFF;  // 12 pixels wide
  rig.vram[kSCB2 + 11] = 0x0FFF;
  for (int k = 0; k < 3; k++) WriteX(10 + k, 0x36A2, object, stage, uint32_t(2 - k), 0xABCD0000u | uint32_t(k));
  EXPECT_EQ(QarnWideSprites[10].nXPos, -20);
  EXPECT_EQ(QarnWideSprites[11].nXPos, -20 + 12);
  EXPECT_EQ(QarnWideSprites[12].nXPos, -20 + 12 + 16);
  EXPECT_EQ(QarnWideSprites[12].nYControl, 2);
  EXPECT_EQ(QarnWideSprites[12].bUseYControl, 1);
  EXPECT_EQ(QarnWideSprites[12].nFrame, nCurrentFrame);

  // Without this frame's record of the strip before: the stage's shrink for each strip.
  QarnWideSprites[10].nFrame = 0;
  WriteX(11, 0x36A2, object, stage, 1);
  EXPECT_EQ(QarnWideSprites[11].nXPos, -20 + 10);

  // Sprite 0 from the object routine is no object; registers out of reach clear the record.
  QarnWideSprites[0].nFrame = nCurrentFrame;
  WriteX(0, 0x36A2, object, stage, 2);
  EXPECT_EQ(QarnWideSprites[0].nFrame, 0);
  WriteX(11, 0x36A2, 0xFFFFFFF0u, stage, 1);
  EXPECT_EQ(QarnWideSprites[11].nFrame, 0);
}

TEST_F(Capture, ObjectsOfOtherOwnersUseTheirYControlWordOnlyWhenDrawnWide) {
  const uint32_t object = 0x101600, stage = 0x106000;
  game.Byte(object + 0x1F, 0x40);
  game.Long(object + 0x1A, 0xFF123456);
  WriteX(7, 0x36A2, object, stage);
  EXPECT_EQ(QarnWideSprites[7].bUseYControl, 0);
  game.Long(0x103600, 0x18E8C);
  game.Long(0x103600 + 0x76, 0x00123456);
  WriteX(7, 0x36A2, object, stage);
  EXPECT_EQ(QarnWideSprites[7].bUseYControl, 1);
}

// ---- Off-screen objects ---------------------------------------------------------------------------

class Objects : public Wide {
 protected:
  static constexpr uint32_t kSlot = 0x101600, kMap = 0x150000;
  void SetUp() override {
    Wide::SetUp();
    bQarnWideViewChosen = 1;
    nQarnWideOffset = 53;
  }
  // An object of 2 columns of 2 rows, format 0, at left edge x of the console's picture.
  void Object(uint32_t slot, int x, int cols = 2, int rows = 2, int type = 0, uint32_t map = kMap) {
    std::memset(&game.ram[slot], 0, 0x100);
    game.Long(slot, 0x12000);
    game.Word(slot + 0x20, uint16_t(x));
    game.Word(slot + 0x24, 100);
    game.Byte(slot + 0x5C, uint8_t(cols - 1));
    game.Byte(slot + 0x5D, uint8_t(rows - 1));
    game.Byte(slot + 0x70, 5);
    game.Byte(slot + 0x73, 0xFF);
    game.Byte(slot + 0x74, 0x40);  // no camera
    game.Long(slot + 0x76, map);
    game.Byte(slot + 0x81, uint8_t(type));
    for (int k = 0; k < 64; k++) {
      game.Word(kMap + 4 * k, uint16_t(0x200 + k));
      game.Word(kMap + 4 * k + 2, 0);
    }
  }
  std::vector<Draw> Render(bool before, int firstWideStrip = 1) {
    draws.clear();
    NeoRenderWideObjects(firstWideStrip, before);
    return draws;
  }
};

TEST_F(Objects, OnlyTheObjectsTheGameCullsAreRedrawn) {
  const struct {
    int x, cols;
    bool drawn;
  } cases[] = {{328, 2, true}, {327, 2, false}, {-40, 2, true}, {-39, 2, false}, {-84, 2, true}, {-85, 2, false}};
  for (auto c : cases) {
    Object(kSlot, c.x, c.cols);
    const std::vector<Draw> d = Render(false);
    EXPECT_EQ(!d.empty(), c.drawn) << c.x;
    if (d.empty()) continue;
    const Draw& last = d.back();  // the second column, in the frame in every case drawn
    EXPECT_EQ(last.x, c.x + 16 + 53);
    EXPECT_EQ(last.entry, 31);
    EXPECT_EQ(last.marginsOnly, 1);
    EXPECT_EQ(last.left, 0);
    EXPECT_EQ(last.right, 426);
    EXPECT_EQ(last.y, (0 - 100 + 240) & 0x1FF);
    EXPECT_EQ(last.height, 2);
    EXPECT_EQ(last.tiles, (std::vector<uint16_t>{0x202, 0x500, 0x203, 0x500, 0, 0, 0, 0}));
  }
  // The draw state is the walk's again afterwards.
  EXPECT_EQ(bQarnWideMarginsOnly, 0);
}

TEST_F(Objects, TileMapFormats) {
  const uint32_t o = kMap;
  auto tiles = [&](int rows) {
    std::vector<uint16_t> t;
    for (const Draw& d : Render(false)) {
      for (int r = 0; r < rows; r++) t.push_back(d.tiles[2 * r]);
    }
    return t;
  };
  // Format 4: G, F, then a byte per further entry.
  Object(kSlot, 330, 2, 3, 4);
  game.Word(o, 0x1234);
  game.Word(o + 2, 0x0300);
  for (int k = 0; k < 8; k++) game.Byte(o + 4 + k, uint8_t(0x56 + k));
  EXPECT_EQ(tiles(3), (std::vector<uint16_t>{0x1234, 0x1256, 0x1257, 0x1258, 0x1259, 0x125A}));
  EXPECT_EQ(draws[0].tiles[1], 0x0800);  // F + palette 5

  // Row masks: a byte per column, made even (3 columns have 4 before G), or a word per column.
  for (auto [type, maskBytes] : {std::pair{5, 4}, {6, 6}, {11, 4}, {12, 6}}) {
    Object(kSlot, 330, 3, 2, type);
    for (int i = 0; i < maskBytes; i++) game.Byte(o + i, 0);
    if (maskBytes == 4) {
      game.Byte(o, 0x80);      // column 0: row 0
      game.Byte(o + 2, 0x40);  // column 2: row 1
    } else {
      game.Word(o, 0x8000);
      game.Word(o + 4, 0x4000);
    }
    game.Word(o + maskBytes, 0x2200);
    game.Word(o + maskBytes + 2, 0);
    game.Byte(o + maskBytes + 4, 0x77);
    const uint16_t second = type <= 6 ? 0x2277 : 0x2201;
    EXPECT_EQ(tiles(2), (std::vector<uint16_t>{0x2200, 0, 0, 0, 0, second})) << "format " << type;
  }

  // Format 10 counts up from G; bit 0 of the camera byte adds 0x2C00 to every tile.
  Object(kSlot, 330, 2, 2, 10);
  game.Word(o, 0x0100);
  game.Byte(kSlot + 0x74, 0x41);
  EXPECT_EQ(tiles(2), (std::vector<uint16_t>{0x2D00, 0x2D01, 0x2D02, 0x2D03}));
}

TEST_F(Objects, MapsNearTheEndOfTheRam) {
  // An odd map address reads its words at the even address below; entries past the RAM stay empty.
  Object(kSlot, 330, 1, 2, 0, 0x1FFFFB);
  game.Word(0x1FFFFA, 0x0321);
  game.Word(0x1FFFFC, 0x0004);
  std::vector<Draw> d = Render(false);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].tiles, (std::vector<uint16_t>{0x0321, 0x0504, 0, 0, 0, 0, 0, 0}));
  // A G word past 0x1FFFFC: not drawn at all.
  Object(kSlot, 330, 1, 2, 10, 0x1FFFFD);
  EXPECT_TRUE(Render(false).empty());
  Object(kSlot, 330, 1, 2, 10, 0x1FFFFC);
  EXPECT_EQ(Render(false).size(), 1u);
}

TEST_F(Objects, ScaleFlipsClassesAndHandlers) {
  // Half size: 4 columns of 16 are 32 pixels, strips 8 wide, 3 rows 2 high.
  Object(kSlot, 330, 4, 3);
  game.Byte(kSlot + 0x73, 0x7F);
  std::vector<Draw> d = Render(false);
  ASSERT_EQ(d.size(), 4u);
  for (size_t i = 0; i < d.size(); i++) {
    EXPECT_EQ(d[i].entry, 16 + 7);
    EXPECT_EQ(d[i].xShrink, 7);
    EXPECT_EQ(d[i].yShrink, 0x7F);
    EXPECT_EQ(d[i].height, 2);
    EXPECT_EQ(d[i].x, 330 + 53 + 8 * int(i));
  }

  // Flipped horizontally: the last map column first, every tile's attribute bit 0 toggled.
  Object(kSlot, 362, 2, 2);
  game.Byte(kSlot + 0x71, 1);
  d = Render(false);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].tiles[0], 0x202);
  EXPECT_EQ(d[0].tiles[1], 0x501);
  EXPECT_EQ(d[0].x, 362 - 32 + 53);  // the anchor 0 counts from the right edge

  // Priority 0x2000: the before class once the first wide strip is 2 or more.
  Object(kSlot, 330);
  game.Word(kSlot + 0x5A, 0x2000);
  EXPECT_EQ(Render(true, 2).size(), 2u);
  EXPECT_EQ(Render(false, 2).size(), 0u);
  EXPECT_EQ(Render(true, 1).size(), 0u);
  EXPECT_EQ(Render(false, 1).size(), 2u);

  // Handlers that are never drawn, and one only while the byte at 0x100052 is not 0xF1.
  game.Word(kSlot + 0x5A, 0);
  for (uint32_t handler : {0x11D6Au, 0x11CDEu, 0x10A00u - 1, 0x19000u}) {
    game.Long(kSlot, handler);
    EXPECT_TRUE(Render(false).empty()) << std::hex << handler;
  }
  game.Long(kSlot, 0x10FFC);
  game.Byte(0x100052, 0xF1);
  EXPECT_TRUE(Render(false).empty());
  game.Byte(0x100052, 0);
  EXPECT_EQ(Render(false).size(), 2u);
}

// Worked values of the paths the demo disc's objects never take: cameras other than 0, both flips,
// reduced scale with anchors (shifted arithmetically), format 3 and the handlers that need a
// positive long at 0x28. Unless a row says otherwise an object is 2 x 2 tiles of format 0, its map
// entries (0x200 + k, 0), palette 5, full size, without camera, with its left edge at 340 in the
// console's picture (393 in the frame).
TEST_F(Objects, WorkedValues) {
  const uint32_t A = kSlot;
  // Cameras 0, 4, 8 and 12: X and Y.
  const int cameraX[4] = {1000, 200, -300, 64}, cameraY[4] = {10, 20, 30, 40};
  for (int c = 0; c < 4; c++) {
    game.Word(0x100E4C + 4 * c, uint16_t(cameraX[c]));
    game.Word(0x100E60 + 4 * c, uint16_t(cameraY[c]));
  }
  struct Row {
    const char* what;
    int worldX, cols, rows, type;
    std::function<void()> poke;
    std::vector<int> xs;           // strip positions in the frame; none: not drawn
    int y, height, entry;          // of every strip
    std::vector<uint16_t> first;   // the first strip's first four (tile, attribute) pairs
  };
  const std::vector<uint16_t> plain = {0x200, 0x500, 0x201, 0x500, 0, 0, 0, 0};
  // G 0x400, F 0x10, then the tiles of entries 1-3.
  auto Format3Map = [&] {
    const uint16_t words[] = {0x0400, 0x0010, 0x0411, 0x0422, 0x0433};
    for (uint32_t i = 0; i < 5; i++) game.Word(kMap + 2 * i, words[i]);
  };
  const Row rows[] = {
      {"camera 0", 1340, 2, 2, 0, [&] { game.Byte(A + 0x74, 0x00); }, {393, 409}, 150, 2, 31, plain},
      {"camera 4", 540, 2, 2, 0, [&] { game.Byte(A + 0x74, 0x04); }, {393, 409}, 160, 2, 31, plain},
      {"camera 8", 40, 2, 2, 0, [&] { game.Byte(A + 0x74, 0x08); }, {393, 409}, 170, 2, 31, plain},
      {"camera 12", 404, 2, 2, 0, [&] { game.Byte(A + 0x74, 0x0C); }, {393, 409}, 180, 2, 31, plain},
      {"0x3C: camera 12", 404, 2, 2, 0, [&] { game.Byte(A + 0x74, 0x3C); }, {393, 409}, 180, 2, 31, plain},
      {"0x3F: camera 12 and tiles + 0x2C00", 404, 2, 2, 0, [&] { game.Byte(A + 0x74, 0x3F); }, {393, 409}, 180, 2,
       31, {0x2E00, 0x500, 0x2E01, 0x500, 0, 0, 0, 0}},
      {"camera 4, inside the console's picture", 400, 2, 2, 0, [&] { game.Byte(A + 0x74, 0x04); }, {}, 0, 0, 0, {}},
      {"handler 0x11362, long at 0x28 above 0 (its word adds to Y)", 340, 2, 2, 0,
       [&] {
         game.Long(A, 0x11362);
         game.Long(A + 0x28, 0x00100000);
       },
       {393, 409}, 124, 2, 31, plain},
      {"handler 0x11362, long at 0x28 zero", 340, 2, 2, 0, [&] { game.Long(A, 0x11362); }, {}, 0, 0, 0, {}},
      {"handler 0x119CC, long at 0x28 negative", 340, 2, 2, 0,
       [&] {
         game.Long(A, 0x119CC);
         game.Long(A + 0x28, 0x80000000);
       },
       {}, 0, 0, 0, {}},
      {"handler 0x119CC, long at 0x28 one", 340, 2, 2, 0,
       [&] {
         game.Long(A, 0x119CC);
         game.Long(A + 0x28, 1);
       },
       {393, 409}, 140, 2, 31, plain},
      {"vertical flip (0x71 bit 1)", 340, 2, 3, 0, [&] { game.Byte(A + 0x71, 2); }, {393, 409}, 140, 3, 31,
       {0x202, 0x502, 0x201, 0x502, 0x200, 0x502, 0, 0}},
      {"vertical flip (0x6A bit 6)", 340, 2, 3, 0, [&] { game.Byte(A + 0x6A, 0x40); }, {393, 409}, 140, 3, 31,
       {0x202, 0x502, 0x201, 0x502, 0x200, 0x502, 0, 0}},
      {"both vertical flip bits cancel", 340, 2, 3, 0,
       [&] {
         game.Byte(A + 0x71, 2);
         game.Byte(A + 0x6A, 0x40);
       },
       {393, 409}, 140, 3, 31, {0x200, 0x500, 0x201, 0x500, 0x202, 0x500, 0, 0}},
      {"both flips: the last column first, bottom up, the anchor from the right", 372, 2, 3, 0,
       [&] { game.Byte(A + 0x71, 3); }, {393, 409}, 140, 3, 31, {0x205, 0x503, 0x204, 0x503, 0x203, 0x503, 0, 0}},
      {"half size, anchors (20, 12)", 350, 4, 3, 0,
       [&] {
         game.Byte(A + 0x73, 0x7F);
         game.Word(A + 0x54, 20);
         game.Word(A + 0x56, 12);
       },
       {393, 401, 409, 417}, 146, 2, 23, {0x200, 0x500, 0x201, 0x500, 0x202, 0x500, 0, 0}},
      {"half size, anchors (-21, -13) shift to -11 and -7", 329, 4, 3, 0,
       [&] {
         game.Byte(A + 0x73, 0x7F);
         game.Word(A + 0x54, uint16_t(-21));
         game.Word(A + 0x56, uint16_t(-13));
       },
       {393, 401, 409, 417}, 133, 2, 23, {0x200, 0x500, 0x201, 0x500, 0x202, 0x500, 0, 0}},
      {"quarter size, flipped: the anchor 64 - 20 before the scale", 351, 4, 4, 0,
       [&] {
         game.Byte(A + 0x73, 0x3F);
         game.Byte(A + 0x71, 1);
         game.Word(A + 0x54, 20);
       },
       {393, 397, 401, 405}, 140, 1, 19, {0x20C, 0x501, 0x20D, 0x501, 0x20E, 0x501, 0x20F, 0x501}},
      {"format 3: G, F, then a tile word per further entry", 340, 2, 2, 3, [&] { Format3Map(); }, {393, 409}, 140, 2,
       31, {0x400, 0x510, 0x411, 0x510, 0, 0, 0, 0}},
      {"format 3 with tiles + 0x2C00", 340, 2, 2, 3,
       [&] {
         Format3Map();
         game.Byte(A + 0x74, 0x41);
       },
       {393, 409}, 140, 2, 31, {0x3000, 0x510, 0x3011, 0x510, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Object(A, r.worldX, r.cols, r.rows, r.type);
    game.Long(A + 0x28, 0);
    r.poke();
    const std::vector<Draw> d = Render(false);
    std::vector<int> xs;
    for (const Draw& strip : d) {
      xs.push_back(strip.x);
      EXPECT_EQ(strip.y, r.y);
      EXPECT_EQ(strip.height, r.height);
      EXPECT_EQ(strip.entry, r.entry);
    }
    EXPECT_EQ(xs, r.xs);
    if (!d.empty()) {
      EXPECT_EQ(d[0].tiles, r.first);
    }
  }
}

// Two fresh layers: the first places the window, both are drawn across the frame, the objects
// behind the background just before the first layer's first strip, the others right after the
// second layer's last strip, each between the game's own sprites in the walk's order.
TEST_F(Objects, TwoLayersAndTheObjectStepsInOrder) {
  rig.Sprite(2, 100, 200, 1);  // the game's own, before and after the layers
  rig.Sprite(30, 100, 200, 1);
  rig.Sprite(5, 0, 16, 14);
  for (int i = 6; i <= 8; i++) rig.Sticky(i);
  rig.Sprite(20, 0, 100, 14);
  for (int i = 21; i <= 22; i++) rig.Sticky(i);
  for (int layer : {5, 20}) {
    Layer(layer, 300).nScroll = 300;
    for (int k = 0; k < 16; k++) QarnWideLayers[layer].Columns[k][0][0] = 0x77;
  }
  rig.vram[kSCB3 + 20] |= uint16_t(((-100) & 0x1FF) << 7);  // the second layer lower down
  Object(kSlot, 330);
  game.Word(kSlot + 0x5A, 0x2000);  // behind the background
  Object(kSlot + 0x100, 360);
  game.Word(kSlot + 0x100 + 0x5A, 0x1000);
  game.Byte(kSlot + 0x100 + 0x70, 6);  // its palette tells it apart
  NeoRenderSprites();
  ASSERT_EQ(nQarnWideOffset, 53);
  EXPECT_EQ(nQarnWideFirstStrip, 5);
  EXPECT_EQ(nQarnWideLastStrip, 22);
  // One letter a draw, runs of one kind taken together: o the game's own sprites, B and A the
  // objects before and after, 1 and 2 the layers' strips, s their side columns.
  std::string order;
  for (const Draw& d : draws) {
    char c = 'o';
    if (d.tiles[0] == 0x77) {
      c = 's';
    } else if (d.marginsOnly) {
      c = d.tiles[1] == 0x500 ? 'B' : 'A';
    } else if (d.left == 0 && d.right == 426) {
      c = d.y == 0 ? '1' : '2';
    }
    if (order.empty() || order.back() != c) order += c;
  }
  EXPECT_EQ(order, "oB1s12s2Ao");
}

}  // namespace
}  // namespace video
