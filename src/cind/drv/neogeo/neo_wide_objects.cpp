// Off-screen objects of the widescreen game: the game draws only the objects that reach into the
// console's picture, so the ones it culls but that fall into a wider frame are rebuilt from its own
// object table and drawn into the margins, never into the console's window.
#include <cstring>

#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_wide.h"
#include "cind/drv/neogeo/neo_wide_memory.h"
#include "cind/drv/neogeo/neogeo.h"

namespace {

constexpr uint32_t kTable = 0x101600, kSlotSize = 0x100;
constexpr int kSlots = 42;

// Cameras c = 0, 4, 8, 12: X and Y words.
constexpr uint32_t kCameraX = 0x100E4C, kCameraY = 0x100E60;

struct Pair {
  uint16_t tile, attr;
};

// An object's entries, column by column.
struct ObjectMap {
  Pair entry[32][32];
};

// Reads of an object's tile map, which may start at any address: words at an odd address are read
// at the even one below it, and nothing is read past the RAM.
bool MapWordReadable(uint32_t a) { return uint64_t(a & ~1u) + 2 <= kWideRamEnd; }
uint16_t MapWord(uint32_t a) { return WideWord(a & ~1u); }

bool Drawable(uint32_t A, int firstWideStrip, bool before) {
  const uint32_t handler = WideLong(A);
  if (handler < 0x10A00 || handler > 0x18FFF || handler == 0x11D6A || handler == 0x11CDE) return false;
  if (handler == 0x10FFC && WideByte(0x100052) == 0xF1) return false;
  if ((handler == 0x11362 || handler == 0x119CC) && int32_t(WideLong(A + 0x28)) <= 0) return false;
  if (WideByte(A + 0x74) & 0x80) return false;
  const int type = WideByte(A + 0x81) & 0x7F;
  if (type == 1 || type > 12) return false;
  const uint32_t map = WideLong(A + 0x76) & 0xFFFFFF;
  if (map < 1 || map > 0x1FFFFF) return false;
  const bool beforeClass = WideWord(A + 0x5A) >= 0x2000 && firstWideStrip >= 2;
  return beforeClass == before;
}

// Row masks of types 5, 6, 11 and 12: bytes (an even count) or words, one per column.
struct Masks {
  int bits = 0;       // 8 or 16; 0 for unmasked types
  uint32_t size = 0;  // bytes before the G word
};

Masks MasksOf(int type, int cols) {
  if (type == 5 || type == 11) return {8, uint32_t(cols + (cols & 1))};
  if (type == 6 || type == 12) return {16, uint32_t(2 * cols)};
  return {};
}

bool RowPresent(const Masks& m, uint32_t o, int col, int row) {
  if (m.bits == 8) return row < 8 && (WideByte(o + uint32_t(col)) >> (7 - row) & 1);
  return row < 16 && (MapWord(o + 2 * uint32_t(col)) >> (15 - row) & 1);
}

// Fills the object's entries by its tile-map format; false when it is not drawn at all.
bool BuildMap(ObjectMap& out, int type, uint32_t o, int cols, int rows, uint16_t D, uint16_t E) {
  std::memset(&out, 0, sizeof out);
  if (type == 0 || type == 2 || (type >= 7 && type <= 9)) {
    for (int k = 0; k < cols * rows; k++) {
      const uint32_t a = o + 4 * uint32_t(k);
      if (!MapWordReadable(a + 2)) break;
      out.entry[k / rows][k % rows] = {uint16_t(MapWord(a) + D), uint16_t(MapWord(a + 2) + E)};
    }
    return true;
  }

  const Masks masks = MasksOf(type, cols);
  const uint32_t g = o + masks.size;  // the G word, after the masks
  if (g > 0x1FFFFC) return false;
  const uint16_t G = MapWord(g), F = uint16_t(MapWord(g + 2) + E);

  if (type == 3) {
    for (int k = 0; k < cols * rows; k++) {
      uint16_t tile = G;
      if (k > 0) {
        const uint32_t a = o + 2 + 2 * uint32_t(k);
        if (!MapWordReadable(a)) break;
        tile = MapWord(a);
      }
      out.entry[k / rows][k % rows] = {uint16_t(tile + D), F};
    }
    return true;
  }

  // Types 4-6 take their tiles' low bytes from a stream after F, 10-12 count up from G.
  const bool stream = type >= 4 && type <= 6;
  uint16_t tile = G;
  int k = 0;
  for (int col = 0; col < cols; col++) {
    for (int row = 0; row < rows; row++) {
      if (masks.bits && !RowPresent(masks, o, col, row)) continue;
      if (stream) {
        // Past the RAM the last tile number repeats.
        const uint32_t a = g + 3 + uint32_t(k);
        if (k > 0 && a < kWideRamEnd) tile = uint16_t((G & 0xFF00) | WideByte(a));
      } else {
        tile = uint16_t(G + k);
      }
      out.entry[col][row] = {uint16_t(tile + D), F};
      k++;
    }
  }
  return true;
}

void DrawObject(uint32_t A, int W) {
  const int cols = (WideByte(A + 0x5C) & 0x1F) + 1, rows = (WideByte(A + 0x5D) & 0x1F) + 1;
  const int s = WideByte(A + 0x73);
  const int hf = (WideByte(A + 0x71) & 1) ^ (WideByte(A + 0x6A) >> 7 & 1);
  const int vf = (WideByte(A + 0x71) >> 1 & 1) ^ (WideByte(A + 0x6A) >> 6 & 1);
  int w = cols * 16;
  const int anchorX = int16_t(WideWord(A + 0x54));
  int ax = hf ? w - anchorX : anchorX;
  int ay = int16_t(WideWord(A + 0x56));
  if (s != 0xFF) {
    ax = (ax * (s + 1)) >> 8;
    ay = (ay * (s + 1)) >> 8;
    w = (w * (s + 1)) >> 8;
  }
  int X = int16_t(WideWord(A + 0x20));
  int Y = WideWord(A + 0x24) + WideWord(A + 0x28);
  const uint8_t flags = WideByte(A + 0x74);
  if (flags <= 0x3F) {
    const uint32_t c = flags & 0xC;
    X -= int16_t(WideWord(kCameraX + c));
    Y -= WideWord(kCameraY + c);
  }
  const int v = X - ax, right = v + w;

  // Only what the game culls, and only when some of it falls into the frame.
  if (!(v > 327 || right <= -8)) return;
  if (right + nQarnWideOffset <= 0 || v + nQarnWideOffset >= W) return;

  ObjectMap map;
  const int type = WideByte(A + 0x81) & 0x7F;
  const uint16_t D = (flags & 1) ? 0x2C00 : 0, E = uint16_t(WideByte(A + 0x70) << 8);
  if (!BuildMap(map, type, WideLong(A + 0x76) & 0xFFFFFF, cols, rows, D, E)) return;

  nStripYPos = (ay - Y + 240) & 0x1FF;
  nStripYShrink = s;
  nStripXShrink = s >> 4;
  nStripHeight = s == 0xFF ? rows : ((s + 1) * rows + 255) >> 8;
  const uint16_t flip = uint16_t(hf + 2 * vf);
  Pair strip[32];
  for (int i = 0; i < cols; i++) {
    const int source = hf ? cols - 1 - i : i;
    std::memset(strip, 0, sizeof strip);
    for (int r = 0; r < rows; r++) {
      const Pair p = map.entry[source][vf ? rows - 1 - r : r];
      if (p.tile || p.attr) strip[r] = {p.tile, uint16_t(p.attr ^ flip)};
    }
    const int x = i * ((s >> 4) + 1) + v + nQarnWideOffset;
    if (x < -(s >> 4) || x >= W) continue;
    nStripXPos = x;
    pStripTiles = &strip[0].tile;
    pSpriteColumnTable[16 + (s >> 4)]();
  }
}

}  // namespace

void NeoRenderWideObjects(int firstWideStrip, bool before) {
  const int W = nNeoScreenWidth;
  if (W < 321 || !bQarnWideViewChosen || !QarnWideGameRunning()) return;

  // The walk goes on with its own strip afterwards.
  uint16_t* const tiles = pStripTiles;
  const int x = nStripXPos, y = nStripYPos, xShrink = nStripXShrink, yShrink = nStripYShrink, height = nStripHeight;
  const int left = nStripClipLeft, right = nStripClipRight;
  const uint8_t marginsOnly = bQarnWideMarginsOnly;
  nStripClipLeft = 0;
  nStripClipRight = W;
  bQarnWideMarginsOnly = 1;

  for (int j = 0; j < kSlots; j++) {
    const uint32_t A = kTable + kSlotSize * uint32_t(j);
    if (Drawable(A, firstWideStrip, before)) DrawObject(A, W);
  }

  pStripTiles = tiles;
  nStripXPos = x;
  nStripYPos = y;
  nStripXShrink = xShrink;
  nStripYShrink = yShrink;
  nStripHeight = height;
  nStripClipLeft = left;
  nStripClipRight = right;
  bQarnWideMarginsOnly = marginsOnly;
}
