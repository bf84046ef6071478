// Set-up, BIOS loading, ROM regions of a cartridge and the tile decoders.
#include <algorithm>

#include "machine_rig.h"

namespace neotest {
namespace {

class CDSetUpTest : public CDMachine {};

TEST_F(CDSetUpTest, MissingBiosFailsTheSetUp) {
  RomStore::roms.erase(0);
  EXPECT_EQ(Start(), 1);
  EXPECT_TRUE(Log::Has("3:Error loading bios!"));
}

TEST_F(CDSetUpTest, VectorsFollowEveryBiosLoad) {
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(std::memcmp(NeoVectorActive, Neo68KBIOS, 0x100), 0);
  // Another BIOS choice, loaded by the next reset: its vectors show at 0x000000.
  std::vector<uint8_t> other = TestBios(0x80000);
  other[4] = 0x55;  // a byte of the reset vector
  RomStore::roms[1] = other;
  // The low six bits of 0x41 are 1, the number the changed image is stored under.
  NeoCDBios = 0x41;
  NeoResetSystem();
  EXPECT_EQ(NeoVectorActive[4], 0x55);
  EXPECT_EQ(std::memcmp(NeoVectorActive, Neo68KBIOS, 0x100), 0);
}

TEST_F(CDSetUpTest, MapsAndWidth) {
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(nNeoScreenWidth, 426);
  EXPECT_EQ(nNeoRasterIRQLevel, 3);
  EXPECT_EQ(nNeoTileMask[0], 0x7FFFu);
  EXPECT_EQ(nNeoMaxTile[0], 0x8000);
  SekOpen(0);
  // The vector area reads through the vector switch, while writes reach program RAM.
  M68KWriteWord(0x000004, 0x1234);
  EXPECT_EQ(RamWord(0x000004), 0x1234);
  EXPECT_NE(M68KReadWord(0x000004), 0x1234);
  // The earlier write reached RAM while the switch was 0, so turning the switch on is enough for
  // the same read to return 0x1234.
  NeoCDVectorSwitch = 1;
  EXPECT_EQ(M68KReadWord(0x000004), 0x1234);
  NeoCDVectorSwitch = 0;
  // The BIOS twice, palette bank 0 mirrored, reads that give 0.
  EXPECT_EQ(M68KReadWord(0xC80000), M68KReadWord(0xC00000));
  NeoPalWriteWord(0x400002, 0x4321);
  EXPECT_EQ(M68KReadWord(0x422002), 0x4321);
  EXPECT_EQ(M68KReadWord(0xD00000), 0);
  SekClose();
  // Redraw without a frame buffer changes nothing.
  pCindDraw = nullptr;
  // A render with nowhere to draw must leave this request standing, or the next real frame could
  // keep stale colours.
  NeoRecalcPalette = 1;
  EXPECT_EQ(NeoRender(), 0);
  EXPECT_EQ(NeoRecalcPalette, 1);
}

TEST_F(CDSetUpTest, OverscanSetting) {
  struct Case {
    uint8_t overscan;
    int width;
  };
  for (const Case c : {Case{0, 426}, Case{1, 304}, Case{2, 320}}) {
    // The fixture was already set up once for the test body, so each pass tears it down and builds
    // it anew. The setting goes in after SetUp() and before Start(), whose result is checked right
    // after.
    TearDown();
    SetUp();
    NeoOverscan = c.overscan;
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(nNeoScreenWidth, c.width);
    int w = 0, h = 0;
    CindDrvGetVisibleSize(&w, &h);
    EXPECT_EQ(w, c.width);
  }
}

class CartSetUpTest : public CartMachine {};

TEST_F(CartSetUpTest, RegionSizes) {
  Cart::Add(1, Bytes(0x180000, 1));  // rounds up to 2 MB
  Cart::Add(2, Bytes(0x20000, 2));
  for (uint8_t s = 0; s < 4; s++) Cart::Add(3, Bytes(0x400, uint8_t(10 + s)));
  Cart::Add(4, Bytes(0x20000, 5));
  Cart::Add(5, Bytes(0x1000, 6));
  Cart::Add(5, Bytes(0x1000, 7));
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(nNeo68KROMSize[0], 0x200000);
  EXPECT_EQ(nNeoTextROMSize[0], 0x20000);
  EXPECT_EQ(nNeoSpriteROMSize[0], 0x1000);  // 0x400 × 2 + 2 × 0x400
  // 0x1000 bytes of sprites are 32 tiles of 128 bytes, hence a count of 0x20 and a mask of 0x1F.
  EXPECT_EQ(nNeoTileMask[0], 0x1Fu);
  EXPECT_EQ(nNeoMaxTile[0], 0x20);
  EXPECT_EQ(nNeoADPCMAROMSize[0], 0x2000);
  EXPECT_EQ(YM2610ADPCMBROM[0], YM2610ADPCMAROM[0]);
  EXPECT_EQ(nNeoADPCMBROMSize[0], 0x2000);
  // The set adds nine ROMs, numbered from 0 in the order added, so number 8 is the second sample
  // ROM, placed straight after the 0x1000 bytes of the first.
  EXPECT_EQ(std::memcmp(YM2610ADPCMAROM[0] + 0x1000, RomStore::roms[8].data(), 0x1000), 0);
  EXPECT_EQ(std::memcmp(Neo68KROM[0], RomStore::roms[0].data(), 0x180000), 0);
}

TEST_F(CartSetUpTest, OversizedZ80RomIsRefused) {
  StandardSet();
  Cart::list[4].length = 0x100000;
  RomStore::roms[4] = Bytes(0x100000, 5);
  EXPECT_EQ(Start(), 1);
  EXPECT_TRUE(Log::Has("larger than the 512 KB Z80 area"));
}

TEST_F(CartSetUpTest, SetWithoutProgramRomIsRefused) {
  Cart::Add(2, Bytes(0x20000, 2));
  Cart::Add(3, Bytes(0x400, 3));
  Cart::Add(3, Bytes(0x400, 4));
  Cart::Add(4, Bytes(0x20000, 5));
  EXPECT_EQ(Start(), 1);
  EXPECT_TRUE(Log::Has("3:The set has no program ROM"));
}

TEST_F(CartSetUpTest, UnequalSpritePairIsSizedFromTheLargerRom) {
  Cart::Add(1, Bytes(0x100000, 1));
  Cart::Add(2, Bytes(0x20000, 2));
  Cart::Add(3, Bytes(0x400, 3));
  Cart::Add(3, Bytes(0x800, 4));  // the second ROM of the pair is twice as long
  Cart::Add(4, Bytes(0x20000, 5));
  ASSERT_EQ(Start(), 0);
  // Twice the larger ROM is 2 × 0x800 = 0x1000; adding the two lengths would give only 0xC00.
  EXPECT_EQ(nNeoSpriteROMSize[0], 0x1000);
}

TEST_F(CartSetUpTest, MissingCartridgeBiosIsAnError) {
  StandardSet();
  RomStore::roms.erase(0x80);
  EXPECT_EQ(Start(), 1);
  EXPECT_TRUE(Log::Has("3:Error loading bios!"));
}

TEST_F(CartSetUpTest, VectorTablesMixBiosAndGame) {
  StandardSet();
  ASSERT_EQ(Start(), 0);
  const uint8_t* bios = Neo68KBIOS;
  const uint8_t* game = Neo68KROM[0];
  // Both tables are 0x400 bytes split at 0x80. This one starts with the BIOS and continues with
  // the game; NeoBiosVector is the reverse.
  EXPECT_EQ(std::memcmp(NeoVector[0], bios, 0x80), 0);
  EXPECT_EQ(std::memcmp(NeoVector[0] + 0x80, game + 0x80, 0x380), 0);
  EXPECT_EQ(std::memcmp(NeoBiosVector[0], game, 0x80), 0);
  EXPECT_EQ(std::memcmp(NeoBiosVector[0] + 0x80, bios + 0x80, 0x380), 0);
  // Loading the same choice again loads nothing.
  Neo68KBIOS[0x10] ^= 0xFF;
  EXPECT_EQ(NeoLoadBIOS(NeoSystem & 0x3F), 0);
  // The byte flipped above is still wrong, which shows that the second call returned 0 without
  // reading the image again.
  EXPECT_NE(std::memcmp(Neo68KBIOS, RomStore::roms[0x80].data(), 0x20000), 0);
}

// One 128-byte tile with a single non-zero source byte, decoded: the pen at (row, pixel).
struct TileCase {
  int byte;
  uint8_t value;
  int row, pixel, cartPen, cdPen;
};

// Reads a decoded tile as 32 little-endian words, two to a row, with the leftmost of each word's
// eight pixels in the lowest four bits. Row 15, pixel 8 is word 31, so bytes 124-127, bits 0-3.
int PenAt(const uint8_t* tile, int row, int pixel) {
  const int word = 2 * row + pixel / 8;
  uint32_t w = uint32_t(tile[4 * word]) | uint32_t(tile[4 * word + 1]) << 8 | uint32_t(tile[4 * word + 2]) << 16 |
               uint32_t(tile[4 * word + 3]) << 24;
  return int((w >> (4 * (pixel % 8))) & 15);
}

TEST(TileDecoding, SingleBytes) {
  // Source bytes 0-63 hold pixels 8-15 of the rows and bytes 64-127 pixels 0-7, four bytes a row:
  // byte 124 is 64 + 15 × 4, row 15. The place within the four picks the pen bit, and the middle
  // two swap between cartridge and CD.
  const TileCase cases[] = {
      {64, 0x01, 0, 0, 1, 1}, {65, 0x01, 0, 0, 4, 2}, {66, 0x01, 0, 0, 2, 4},
      {67, 0x80, 0, 7, 8, 8}, {0, 0x01, 0, 8, 1, 1},  {124, 0x01, 15, 0, 1, 1},
  };
  for (const TileCase& c : cases) {
    uint8_t cart[128] = {}, cdSource[128] = {}, cd[128] = {};
    cart[c.byte] = cdSource[c.byte] = c.value;
    CindExtProgressUpdateCallback = nullptr;
    NeoDecodeSprites(cart, 128);
    NeoDecodeSpritesCD(cdSource, cd, 128);
    EXPECT_EQ(PenAt(cart, c.row, c.pixel), c.cartPen) << "byte " << c.byte;
    EXPECT_EQ(PenAt(cd, c.row, c.pixel), c.cdPen) << "byte " << c.byte;
    int lit = 0;
    for (int r = 0; r < 16; r++)
      for (int p = 0; p < 16; p++) lit += PenAt(cart, r, p) != 0;
    EXPECT_EQ(lit, 1);
    EXPECT_EQ(cdSource[c.byte], c.value);  // the CD source keeps its layout
  }
}

TEST(TileDecoding, LengthsThatAreNotWholeTiles) {
  std::vector<uint8_t> data(128 * 3 + 40, 0xA5);
  std::vector<uint8_t> tail(data.end() - 40, data.end());
  NeoDecodeSprites(data.data(), int(data.size()));
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.end() - 40));
  std::vector<uint8_t> dest(200, 0x11);
  NeoDecodeSpritesCD(data.data(), dest.data(), 0);
  // 200 bytes hold one whole tile and 72 bytes over, so bytes 128-199 of the destination must keep
  // their fill.
  NeoDecodeSpritesCD(data.data(), dest.data(), 200);
  EXPECT_EQ(dest[199], 0x11);  // only the first whole tile was written
  EXPECT_NE(dest[0], 0x11);
}

}  // namespace
}  // namespace neotest
