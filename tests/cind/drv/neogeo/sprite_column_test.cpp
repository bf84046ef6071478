// The sprite-column renderers: the line walk, tile look-up, flips, stores and blends, the clip
// window, and every member of the family against one plain reference routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "video_rig.h"

namespace video {
namespace {

// Source pixels shown by each width, left to right (widths 1-16).
const int kShown[17][16] = {
    {},
    {8},
    {4, 8},
    {4, 8, 12},
    {2, 4, 8, 12},
    {2, 4, 8, 12, 14},
    {2, 4, 6, 8, 12, 14},
    {2, 4, 6, 8, 10, 12, 14},
    {0, 2, 4, 6, 8, 10, 12, 14},
    {0, 2, 4, 6, 8, 9, 10, 12, 14},
    {0, 2, 3, 4, 6, 8, 9, 10, 12, 14},
    {0, 2, 3, 4, 6, 8, 9, 10, 12, 14, 15},
    {0, 2, 3, 4, 6, 7, 8, 9, 10, 12, 14, 15},
    {0, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15},
    {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15},
    {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
};

// ---- The reference: every rule at run time, one pixel at a time ------------------------------------

struct RefState {
  int bpp, width;  // frame depth in bytes and width in pixels
  int w;           // strip width
  bool clipped;
};

void RefPixel(const RefState& s, uint8_t* frame, int y, int col, uint32_t colour, uint8_t flag) {
  uint8_t* p = frame + ((size_t)(y - 16) * s.width + col) * s.bpp;
  if (s.bpp == 2 || flag == 0) {
    for (int i = 0; i < s.bpp; i++) p[i] = (uint8_t)(colour >> (8 * i));
    return;
  }
  for (int ch = 0; ch < 3; ch++) {
    uint32_t c = (colour >> (8 * ch)) & 0xFF;
    // The weights add up to 255 but the shift divides by 256, so blends come out slightly dark:
    // white over white at 0x80 gives 255 × 255 >> 8 = 0xFE, and white over black at 0xC0 gives
    // 0xBF.
    p[ch] = (uint8_t)((c * flag + p[ch] * (255u - flag)) >> 8);
  }
  if (s.bpp == 4) p[3] = 0;
}

// Draws line y of the strip from zoom index i. A is 0 or 16 and picks the half of the strip's 32
// entries that the index counts in.
void RefLine(const RefState& s, uint8_t* frame, int y, int i, int A) {
  // The high four bits of the zoom byte pick the entry and the low four the row in its tile: 0x3A
  // with A = 16 is entry 19, row 10.
  const int D = NeoZoomROM[nStripYShrink * 256 + i];
  const int e = A + (D >> 4);
  const uint16_t t = pStripTiles[2 * e], a = pStripTiles[2 * e + 1];
  // Attribute bits 4-7 extend the tile number to 20 bits before the mask. The animation bits go in
  // after the mask, and bit 3 wins when both are set.
  uint32_t tile = ((uint32_t)((a >> 4) & 15) << 16 | t) & nNeoTileMaskActive;
  if (a & 8)
    tile = (tile & ~7u) | (uint32_t)nNeoAutoAnim8;
  else if (a & 4)
    tile = (tile & ~3u) | (uint32_t)nNeoAutoAnim4;
  // The flag belongs to the final, animated tile number. Value 1 skips the line without disturbing
  // the walk, so later tiles stay in place.
  const uint8_t f = NeoSpriteTileFlagsActive[tile];
  if (f == 1) return;
  int r = D & 15;
  if (a & 2) r = 15 - r;
  const uint8_t* row = NeoSpriteROMActive + tile * 128 + r * 8;
  for (int j = 0; j < s.w; j++) {
    // A flipped strip reads the same list backwards, so a shrunk tile shows the same source pixels
    // in both directions.
    int n = (a & 1) ? kShown[s.w][s.w - 1 - j] : kShown[s.w][j];
    int pen = (row[n / 2] >> (4 * (n & 1))) & 15;
    if (!pen) continue;
    int c = nStripXPos + j;
    if (s.clipped) {
      if (c < nStripClipLeft || c >= nStripClipRight) continue;
      // With margins only, the 320 columns of the picture are left alone and just the part of the
      // window on either side is drawn.
      if (bQarnWideMarginsOnly && c >= nQarnWideOffset && c < nQarnWideOffset + 320) continue;
    }
    RefPixel(s, frame, y, c, NeoPalette[(a >> 8) * 16 + pen], f);
  }
}

// The line walk as the steps read, with the draw state as the members see it.
void RefStrip(const RefState& s, uint8_t* frame) {
  const int H = nStripHeight, Y = nStripYPos, z = nStripYShrink, S = nSliceStart, E = nSliceEnd;
  if (H == 0) return;
  // Under 32 tiles the strip covers 16 lines a tile; from 32 up it covers the whole 512-line
  // circle.
  const int L = H < 32 ? 16 * H : 512;
  // m counts lines from the strip's top and only ever grows, which ends the loop; u is the screen
  // line it falls on, wrapping at 512.
  int m = 0;
  while (true) {
    int u = (Y + m) & 511;  // step 2
    if (u < S || u >= E) {
      m += u < S ? S - u : S + 512 - u;
      if (m >= L) return;
      continue;
    }
    bool firstHalf = m < 256;  // step 3
    int v = m & 255;
    // g is the last index of the current run before shrinking. One tile has L = 16 and g = 15; 20
    // tiles have L = 320, so the second half ends at 319 & 255 = 63.
    int g = (L > 256 && firstHalf) ? 255 : (L - 1) & 255;
    int A = 0;
    bool caseC = false, jump = false;
    if (H <= 16 || z == 255) {
      A = firstHalf ? 0 : 16;
    } else if (H <= 32) {
      if (!firstHalf) {
        if (m < 511 - z) {
          m = 511 - z;
          jump = true;
        } else {
          A = 16;
          v -= 255 - z;
          g -= 255 - z;
        }
      }
    } else {
      // Above 32 tiles each half of the circle shows both sets of 16 entries, z + 1 lines apiece:
      // packed from the top in the first half, against the bottom in the second.
      caseC = true;
      g = z;
      if (firstHalf) {
        if (v > z) {
          v -= z + 1;
          A = 16;
          if (v > z) {
            m = 256;
            jump = true;
          }
        }
      } else {
        v -= 255 - z;
        A = 16;
        if (v < 0) {
          v += z + 1;
          A = 0;
          if (v < 0) {
            m = 510 - 2 * z;
            jump = true;
          }
        }
      }
    }
    if (!jump) {
      int B = caseC ? g : std::min(g, z);  // step 4
      // The run stops at the last index the zoom allows or at the slice's last line, whichever
      // comes first. u is inside the slice here, so the screen lines in a run never wrap.
      int last = std::min(B, v + (E - 1 - u));
      for (int i = v; i <= last; i++) RefLine(s, frame, u + (i - v), i, A);
      // m - v is where the run began, so this lands just past its end even when the slice or the
      // zoom cut the drawing short.
      m = m - v + g + 1;  // step 5
    }
    if (m >= L) return;  // step 6
  }
}

// ---- Helpers ------------------------------------------------------------------------------------

void SetStrip(uint16_t* tiles, int x, int y, int h, int z, int w) {
  // Only the pointer is kept, so the caller's array has to outlive the draw.
  pStripTiles = tiles;
  nStripXPos = x;
  nStripYPos = y;
  nStripHeight = h;
  nStripYShrink = z;
  // The width is stored less one: 0 is one pixel and 15 the full 16.
  nStripXShrink = w - 1;
}

void Window(int left, int right, bool margins = false, int offset = 0) {
  nStripClipLeft = left;
  nStripClipRight = right;
  bQarnWideMarginsOnly = margins;
  nQarnWideOffset = offset;
}

// First index of NeoSpriteColumnTable: 2, 3 or 4 bytes a pixel give 0, 1 or 2. In the second index
// 0-15 are the plain members for widths 1-16 and 16-31 the clipped ones.
int Depth(int bpp) { return bpp - 2; }

// A strip whose 32 entries show tiles 1-32 with palette e; row r of each tile carries its number
// in the pens of pixels 0 and 1, so a drawn line tells the entry and the tile row it shows.
struct WalkRig : VideoRig {
  uint16_t strip[64];
  WalkRig() : VideoRig(64) {
    for (int e = 0; e < 32; e++) {
      strip[2 * e] = (uint16_t)(e + 1);
      strip[2 * e + 1] = (uint16_t)(e << 8);
      for (int r = 0; r < 16; r++) {
        // A row number from 0 to 15 takes two pens, its low three bits and its top bit. The added
        // 1 keeps both pens off 0, which would not be drawn. Row 13 gives pens 6 and 2.
        SetPen(e + 1, r, 0, (r & 7) + 1);
        SetPen(e + 1, r, 1, (r >> 3) + 1);
      }
    }
  }
  // Zoom index and tile base shown on line y, or -1 when the line is empty.
  std::pair<int, int> Shown(int y) const {
    // Undoes the numbering above. Entry 19, row 13 shows as 0x136 and 0x132 in the low 12 bits: e
    // = 19, r = 5 + 8 = 13, so the result is index 0x3D with base 16.
    uint32_t p0 = Pixel(y, 0), p1 = Pixel(y, 1);
    if (!p0) return {-1, -1};
    int e = (p0 & 0xFFF) >> 4;
    int r = (int)((p0 & 15) - 1) + 8 * (int)((p1 & 15) - 1);
    return {((e & 15) << 4) | r, e & 16};
  }
};

// ---- Line walk --------------------------------------------------------------------------------------

struct WalkCase {
  const char* what;
  int y, h, z;
  // Runs of lines: [first line, last line] show zoom indices from `index` on with tile base `base`.
  struct Run {
    int first, last, index, base;
  };
  std::vector<Run> runs;
};

TEST(SpriteColumn, LineWalkWorkedValues) {
  const WalkCase cases[] = {
      {"strip wrapping past line 511", 500, 2, 255, {{16, 19, 28, 0}}},
      {"height 1 at z 7", 100, 1, 7, {{100, 107, 0, 0}}},
      {"32 tiles at z 100", 200, 32, 100, {{200, 239, 0, 0}, {99, 199, 0, 16}}},
      {"40 tiles at z 50", 150, 40, 50, {{150, 200, 0, 0}, {201, 239, 0, 16}, {48, 98, 0, 0}, {99, 149, 0, 16}}},
      {"33 tiles at z 255", 30, 33, 255, {{16, 29, 242, 16}, {30, 239, 0, 0}}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    WalkRig rig;
    SetStrip(rig.strip, 0, c.y, c.h, c.z, 16);
    NeoSpriteColumnTable[Depth(4)][15]();
    std::vector<std::pair<int, int>> want(240, {-1, -1});
    for (const WalkCase::Run& run : c.runs)
      for (int y = run.first; y <= run.last; y++) want[y] = {run.index + (y - run.first), run.base};
    for (int y = 16; y < 240; y++) {
      SCOPED_TRACE("line " + std::to_string(y));
      EXPECT_EQ(rig.Shown(y), want[y]);
    }
  }
}

// Cutting a slice in two draws the same, except where the Parts say a run goes on past strip
// line 255 with its own tile base (33 tiles or more at 127 <= z < 255).
TEST(SpriteColumn, AdjacentSlicesDrawTheirUnion) {
  std::mt19937 rng(7);
  WalkRig whole, split;
  for (int n = 0; n < 400; n++) {
    whole.frame.assign(whole.frame.size(), 0);
    split.frame.assign(split.frame.size(), 0);
    int h = (int)(rng() % 64), z = (int)(rng() % 256), y = (int)(rng() % 512);
    int cut = 16 + (int)(rng() % 225);
    SetStrip(whole.strip, 0, y, h, z, 16);
    // Both rigs work through the same global draw state, so the frame and the strip have to be
    // pointed at the right rig before each draw.
    pCindDraw = whole.frame.data();
    NeoSpriteColumnTable[2][15]();
    SetStrip(split.strip, 0, y, h, z, 16);
    pCindDraw = split.frame.data();
    nSliceEnd = cut;
    NeoSpriteColumnTable[2][15]();
    nSliceStart = cut;
    nSliceEnd = 240;
    NeoSpriteColumnTable[2][15]();
    // SetStrip() leaves the slice alone, so the full range must be put back here or the next round
    // would draw its whole strip in a cut slice.
    nSliceStart = 16;
    bool exception = h >= 33 && z >= 127 && z < 255;
    if (exception) continue;
    ASSERT_EQ(whole.frame, split.frame) << "h " << h << " z " << z << " y " << y << " cut " << cut;
  }
}

// ---- Tile look-up, flags and stores ----------------------------------------------------------------

TEST(SpriteColumn, TileNumberAndAutoAnimation) {
  struct Case {
    uint16_t tile, attr;
    uint32_t mask;
    int anim8, anim4;
    uint32_t drawn;
  } cases[] = {
      {0x1005, 0x08, 0xFFF, 2, 0, 2},             // three-bit animation after the mask
      {0x1005, 0x04, 0xFFF, 0, 3, 7},             // two-bit animation
      {0x1005, 0x0C, 0xFFF, 6, 1, 6},             // both bits: bit 3 decides
      {0x1234, 0x30, 0x3FFFF, 0, 0, 0x31234},     // attribute bits 4-7 are tile bits 16-19
      {0x1234, 0x30, 0xFFFF, 0, 0, 0x1234},       // ... masked away on a smaller ROM
  };
  for (const Case& c : cases) {
    VideoRig rig((int)c.mask + 1);
    rig.flags.assign(c.mask + 1, 0);
    uint16_t strip[64] = {};
    strip[0] = c.tile;
    strip[1] = c.attr;
    nNeoAutoAnim8 = c.anim8;
    nNeoAutoAnim4 = c.anim4;
    // Height 1 at z 0 draws a single line, so the tile pointer checked below was left by this one
    // look-up.
    SetStrip(strip, 0, 16, 1, 0, 16);
    NeoSpriteColumnTable[2][15]();
    EXPECT_EQ((const uint8_t*)pStripTileData - rig.tiles.data(), (ptrdiff_t)c.drawn * 128) << std::hex << c.tile;
    EXPECT_EQ(pStripTilePalette, rig.palette.data());
  }
  // The counters are globals and would animate tiles in later tests.
  nNeoAutoAnim8 = nNeoAutoAnim4 = 0;
}

TEST(SpriteColumn, SkippedTileKeepsLaterLinesInPlace) {
  WalkRig rig;
  rig.flags[1] = 1;  // entry 0's tile
  SetStrip(rig.strip, 0, 16, 2, 255, 16);
  NeoSpriteColumnTable[2][15]();
  for (int y = 16; y < 32; y++) EXPECT_EQ(rig.Shown(y).first, -1);
  for (int y = 32; y < 48; y++) EXPECT_EQ(rig.Shown(y), std::make_pair(y - 16, 0));
}

TEST(SpriteColumn, StoresAndBlends) {
  struct Case {
    const char* what;
    int bpp;
    uint8_t flag;
    uint32_t colour, under, want;
  } cases[] = {
      {"16-bit stores the low half", 2, 0, 0x12345678, 0, 0x5678},
      {"16-bit draws a blended tile opaque", 2, 0xC0, 0xFFFFFFFF, 0, 0xFFFF},
      {"24-bit stores three bytes", 3, 0, 0xAABBCCDD, 0, 0xBBCCDD},
      {"24-bit white over white at 0x80", 3, 0x80, 0xFFFFFFFF, 0xFFFFFF, 0xFEFEFE},
      {"24-bit white over black at 0xC0", 3, 0xC0, 0xFFFFFFFF, 0, 0xBFBFBF},
      {"32-bit stores all four bytes", 4, 0, 0xAABBCCDD, 0, 0xAABBCCDD},
      {"32-bit white over white at 0x80", 4, 0x80, 0xFFFFFFFF, 0xFFFFFFFF, 0x00FEFEFE},
      {"32-bit white over black at 0xC0", 4, 0xC0, 0xFFFFFFFF, 0, 0x00BFBFBF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool clipped : {false, true}) {
      VideoRig rig(64, 320, c.bpp);
      for (int i = 0; i < 320 * c.bpp; i++) rig.frame[i] = (uint8_t)(c.under >> (8 * (i % c.bpp)));
      rig.FillTile(1, 1);
      rig.flags[1] = c.flag;
      rig.palette[1] = c.colour;
      uint16_t strip[64] = {1, 0};
      SetStrip(strip, 10, 16, 1, 0, 1);
      Window(0, 320);
      NeoSpriteColumnTable[Depth(c.bpp)][clipped ? 16 : 0]();
      EXPECT_EQ(rig.Pixel(16, 10), c.want);
      // The next column must keep its old colour, which catches a store that is too wide. Four
      // bytes need their own mask because shifting a 32-bit value by 32 is undefined.
      EXPECT_EQ(rig.Pixel(16, 11), c.under & (c.bpp == 4 ? 0xFFFFFFFF : (1u << 8 * c.bpp) - 1));
    }
  }
}

// ---- Flips and the clip window ----------------------------------------------------------------------

// Source pixel n of tile 1 has pen (n % 15) + 1; the palette maps pens to themselves.
std::vector<int> ShownPixels(VideoRig& rig, int y, int from, int to) {
  std::vector<int> px;
  for (int c = from; c < to; c++) {
    uint32_t v = rig.Pixel(y, c) & 0xFFF;
    // Undrawn columns give -1. Pixel 15 shares pen 1 with pixel 0 and so reads as 0.
    px.push_back(v ? (int)v - 1 : -1);
  }
  return px;
}

void NumberedTile(VideoRig& rig) {
  for (int r = 0; r < 16; r++)
    for (int n = 0; n < 16; n++) rig.SetPen(1, r, n, n % 15 + 1);
}

TEST(SpriteColumn, Flips) {
  VideoRig rig;
  NumberedTile(rig);
  rig.SetPen(1, 15, 8, 5);  // row 15 differs, so a vertical flip shows
  uint16_t strip[64] = {1, 0};
  for (uint16_t attr : {0, 1, 2, 3}) {
    strip[1] = attr;
    rig.frame.assign(rig.frame.size(), 0);
    SetStrip(strip, 0, 16, 1, 255, 1);
    NeoSpriteColumnTable[2][0]();
    EXPECT_EQ(rig.Pixel(16, 0) & 0xFFF, attr & 2 ? 5u : 9u) << "width 1 shows pixel 8, attr " << attr;
    rig.frame.assign(rig.frame.size(), 0);
    SetStrip(strip, 0, 16, 1, 255, 16);
    NeoSpriteColumnTable[2][15]();
    std::vector<int> want;
    for (int j = 0; j < 16; j++) want.push_back((attr & 1 ? 15 - j : j) % 15);
    // Pen 5 reads as 4. It sits at source pixel 8 of row 15, which a horizontal flip moves to
    // column 15 - 8 = 7.
    if (attr & 2) want[attr & 1 ? 7 : 8] = 4;
    EXPECT_EQ(ShownPixels(rig, 16, 0, 16), want) << "attr " << attr;
  }
}

// Each width shows the source pixels of the table, left to right; flipped, the same in reverse.
// Row 0 numbers pixels 0-14, row 1 marks pixel 15.
TEST(SpriteColumn, ShrinkPatterns) {
  VideoRig rig;
  // Pen 0 is not drawn, which leaves 15 pens for 16 pixels, so pixel 15 gets a mark of its own on
  // the next row.
  for (int n = 0; n < 15; n++) rig.SetPen(1, 0, n, n + 1);
  rig.SetPen(1, 1, 15, 1);
  uint16_t strip[64] = {1, 0};
  for (int w = 1; w <= 16; w++) {
    for (uint16_t flip : {0, 1}) {
      strip[1] = flip;
      rig.frame.assign(rig.frame.size(), 0);
      SetStrip(strip, 0, 16, 1, 255, w);
      NeoSpriteColumnTable[2][w - 1]();
      std::vector<int> shown, want(kShown[w], kShown[w] + w);
      for (int j = 0; j < w; j++) {
        uint32_t pen0 = rig.Pixel(16, j) & 15, pen1 = rig.Pixel(17, j) & 15;
        shown.push_back(pen1 ? 15 : (int)pen0 - 1);
      }
      if (flip) std::reverse(want.begin(), want.end());
      EXPECT_EQ(shown, want) << "width " << w << (flip ? " flipped" : "");
    }
  }
}

TEST(SpriteColumn, ClipWindow) {
  struct Case {
    const char* what;
    int width, left, right;
    bool margins;
    int offset, x, w;
    bool flip;
    int firstCol, lastCol;  // columns that may be written (firstCol > lastCol: none)
  } cases[] = {
      {"only the last column, on the window's left edge", 320, 0, 320, false, 0, -15, 16, false, 0, 0},
      {"nothing one further left", 320, 0, 320, false, 0, -16, 16, false, 0, -1},
      {"only the first column, on the window's last", 320, 0, 320, false, 0, 319, 16, false, 319, 319},
      {"empty window", 320, 100, 100, false, 0, 90, 16, false, 0, -1},
      {"304-pixel frame", 304, 0, 304, false, 0, 300, 8, false, 300, 303},
      {"margins left of the picture at 426", 426, 0, 426, true, 53, 40, 16, false, 40, 52},
      {"margins right of the picture at 426", 426, 0, 426, true, 53, 365, 16, false, 373, 380},
      {"inside the picture with margins only", 426, 0, 426, true, 53, 100, 16, false, 0, -1},
      {"margins only with the picture at 0", 426, 0, 426, true, 0, 310, 16, false, 320, 325},
      {"window inside a wide frame", 426, 53, 373, false, 53, 45, 16, false, 53, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoRig rig(64, c.width, 4);
    rig.FillTile(1, 1);
    uint16_t strip[64] = {1, (uint16_t)(c.flip ? 1 : 0)};
    SetStrip(strip, c.x, 16, 1, 0, c.w);
    Window(c.left, c.right, c.margins, c.offset);
    // 15 + width is the clipped member of that width: 16 for one pixel, 31 for sixteen.
    NeoSpriteColumnTable[2][15 + c.w]();
    for (int col = 0; col < c.width; col++) {
      bool strip_covers = col >= c.x && col < c.x + c.w;
      bool want = strip_covers && col >= c.firstCol && col <= c.lastCol;
      EXPECT_EQ(rig.Pixel(16, col) != 0, want) << "column " << col;
    }
  }
}

TEST(SpriteColumn, FlippedStripCutAtTheLeftEdge) {
  VideoRig rig;
  NumberedTile(rig);
  uint16_t strip[64] = {1, 1};
  SetStrip(strip, -3, 16, 1, 0, 16);
  Window(0, 320);
  NeoSpriteColumnTable[2][31]();
  std::vector<int> want;
  // Three columns are lost on the left. Column 0 is the strip's column 3, which shows source pixel
  // 15 - 3 = 12 when flipped, and column 12 shows pixel 0.
  for (int n = 12; n >= 0; n--) want.push_back(n);
  EXPECT_EQ(ShownPixels(rig, 16, 0, 13), want);
}

TEST(SpriteColumn, ClippedBlendLeavesOutsideColumnsAlone) {
  VideoRig rig(64, 320, 4);
  rig.frame.assign(rig.frame.size(), 0x40);
  rig.FillTile(1, 1);
  rig.flags[1] = 0xC0;
  rig.palette[1] = 0xFFFFFF;
  uint16_t strip[64] = {1, 0};
  SetStrip(strip, 308, 16, 1, 0, 16);
  Window(0, 316);
  NeoSpriteColumnTable[2][31]();
  // (255 × 192 + 64 × 63) >> 8 = 207, or 0xCF in each colour byte; the blend clears the fourth
  // byte.
  uint32_t mixed = (0xFFu * 0xC0 + 0x40u * 0x3F) >> 8;
  for (int col = 308; col < 316; col++) EXPECT_EQ(rig.Pixel(16, col), mixed * 0x010101u) << col;
  for (int col = 316; col < 320; col++) EXPECT_EQ(rig.Pixel(16, col), 0x40404040u) << col;
}

// ---- Every member against the reference ----------------------------------------------------------

// A few thousand states; a bounded slice of them in the sanitizer build, where every member runs
// unoptimised.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QARN_SANITIZED 1
#endif
#endif
#ifdef QARN_SANITIZED
constexpr int kStates = 500;
#else
constexpr int kStates = 2000;
#endif

void RandomBytes(std::vector<uint8_t>& v, std::mt19937& rng) {
  for (size_t i = 0; i < v.size(); i += 4) {
    uint32_t r = rng();
    memcpy(v.data() + i, &r, std::min<size_t>(4, v.size() - i));
  }
}

TEST(SpriteColumn, EveryMemberMatchesTheReference) {
  constexpr int kWidth = 32;
  std::mt19937 rng(1234);
  VideoRig rig(64, kWidth, 4);
  std::vector<uint8_t> base, want;
  int failures = 0;
  std::vector<int> agreed(96, 0);  // states on which each member agreed
  for (int state = 0; state < kStates && failures < 20; state++) {
    // Tiles: random rows, some blank; flags drawn, skipped or blended.
    RandomBytes(rig.tiles, rng);
    for (int t = 0; t < 64; t++) {
      if (rng() % 4 == 0) memset(rig.tiles.data() + t * 128, 0, 128);
      static const uint8_t kFlags[] = {0, 0, 0, 0, 1, 0xC0, 0x80, 0x40};
      rig.flags[t] = kFlags[rng() % 8];
    }

    for (auto& p : rig.palette) p = rng();
    uint16_t strip[64];
    for (auto& w : strip) w = (uint16_t)rng();
    // Either mask keeps the random tile numbers inside the rig's 64 tiles, and the animation bits
    // put in afterwards change only the low three bits.
    nNeoTileMaskActive = rng() % 2 ? 63 : 31;
    nNeoAutoAnim8 = (int)(rng() % 8);
    nNeoAutoAnim4 = (int)(rng() % 4);
    static const int kZ[] = {0, 1, 7, 15, 100, 126, 127, 128, 200, 254, 255};
    int z = rng() % 2 ? kZ[rng() % 11] : (int)(rng() % 256);
    for (int i = 0; i < 256; i++) rig.zoom[z * 256 + i] = (uint8_t)rng();  // the only row read
    // Half of the heights fall on 15-17, 31-33 or 47-49, on both sides of the 16- and 32-tile
    // limits where the walk changes its rule.
    int h = rng() % 2 ? (int)(rng() % 64) : (int)(1 + rng() % 3) * 16 + (int)(rng() % 3) - 1;
    int y = (int)(rng() % 512);
    int s = 16 + (int)(rng() % 225), e = 16 + (int)(rng() % 225);
    if (s > e) std::swap(s, e);
    if (rng() % 4 == 0) s = 16, e = 240;
    int left = (int)(rng() % (kWidth + 1)), right = (int)(rng() % (kWidth + 1));
    if (rng() % 3 == 0) left = 0, right = kWidth;
    bool margins = rng() % 3 == 0;
    int offset = (int)(rng() % 360) - 330;  // the console picture covers a random part of the frame

    for (int bpp = 2; bpp <= 4; bpp++) {
      rig.SetFrame(kWidth, bpp);
      RandomBytes(rig.frame, rng);
      base = want = rig.frame;
      // Members write only the slice's rows: those are compared and restored after each member,
      // the others checked once for the whole depth.
      const size_t rowBytes = (size_t)kWidth * bpp, from = (s - 16) * rowBytes, to = (e - 16) * rowBytes;
      for (int w = 1; w <= 16; w++) {
        for (bool clipped : {false, true}) {
          // Plain members get an x at which the whole strip fits, since they do no column checks.
          // Clipped ones range from -18 to 33 and may lie partly or wholly outside the 32 columns.
          int x = clipped ? (int)(rng() % (kWidth + 20)) - 18 : (int)(rng() % (kWidth - w));
          SetStrip(strip, x, y, h, z, w);
          nSliceStart = s;
          nSliceEnd = e;
          Window(left, right, margins, offset);
          NeoSpriteColumnTable[bpp - 2][(clipped ? 16 : 0) + w - 1]();
          RefStrip({bpp, kWidth, w, clipped}, want.data());
          int member = (bpp - 2) * 32 + (clipped ? 16 : 0) + w - 1;
          if (!memcmp(rig.frame.data() + from, want.data() + from, to - from)) {
            agreed[member]++;
          } else if (++failures < 20) {
            ADD_FAILURE() << "member " << 8 * bpp << (clipped ? " clipped" : " plain") << " width " << w
                          << ", state " << state << ": h " << h << " z " << z << " y " << y << " x " << x
                          << " slice [" << s << ", " << e << ") window [" << left << ", " << right << ")"
                          << (margins ? " margins" : "");
          }
          memcpy(rig.frame.data() + from, base.data() + from, to - from);
          memcpy(want.data() + from, base.data() + from, to - from);
        }
      }
      // Each member's slice rows were restored from base, so a difference left now is in a row
      // outside the slice.
      ASSERT_EQ(rig.frame, base) << "a member wrote outside its slice, state " << state;
    }
  }
  // The loop gives up after 20 failures, and a member short of the full count shows here which
  // depths, widths or clip modes are wrong.
  for (int m = 0; m < 96; m++) EXPECT_EQ(agreed[m], kStates) << "member " << m;
}

}  // namespace
}  // namespace video
