// The sprite-column renderers: one member per depth (16, 24, 32 bits), strip width (1-16) and kind
// (plain, clipped), all instances of one template so that the 96 members cannot drift apart. The
// width, its shrink pattern, the flip order and the depth's store are compile-time constants of a
// member, and the column loop of a line drawn whole is unrolled.
#include <array>
#include <cstring>
#include <utility>

#include "cind/cind_driver.h"
#include "neo_sprite.h"
#include "neogeo.h"

const uint32_t* pStripTileData;
const uint32_t* pStripTilePalette;

namespace {

// Each width shows the source pixels of the width below it plus one more, in this order.
constexpr uint8_t kShrinkOrder[16] = {8, 4, 12, 2, 14, 6, 10, 0, 9, 3, 15, 7, 13, 1, 11, 5};

struct ShrinkPattern {
  uint8_t px[16];  // source pixel shown on strip column j, left to right
};

constexpr ShrinkPattern MakePattern(int width) {
  ShrinkPattern p{};
  bool shown[16]{};
  for (int i = 0; i < width; i++) shown[kShrinkOrder[i]] = true;
  int n = 0;
  for (int s = 0; s < 16; s++)
    if (shown[s]) p.px[n++] = (uint8_t)s;
  return p;
}

template <int W>
constexpr ShrinkPattern kPattern = MakePattern(W);

template <int B>
inline void StorePixel(uint8_t* p, uint32_t c) {
  if constexpr (B == 2) {
    uint16_t v = (uint16_t)c;
    memcpy(p, &v, 2);
  } else if constexpr (B == 3) {
    p[0] = (uint8_t)c;
    p[1] = (uint8_t)(c >> 8);
    p[2] = (uint8_t)(c >> 16);
  } else {
    memcpy(p, &c, 4);
  }
}

// Weights add up to 255, so no channel carries into the next; bits 24-31 come out 0.
template <int B>
inline void BlendPixel(uint8_t* p, uint32_t c, uint32_t alpha) {
  uint32_t d;
  if constexpr (B == 3) {
    d = p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
  } else {
    memcpy(&d, p, 4);
  }
  uint32_t r = 0;
  for (int s = 0; s < 24; s += 8)
    r |= ((((c >> s) & 0xFF) * alpha + ((d >> s) & 0xFF) * (255 - alpha)) >> 8) << s;
  StorePixel<B>(p, r);
}

template <int N>
inline uint32_t Pen(uint32_t w0, uint32_t w1) {
  return ((N < 8 ? w0 : w1) >> (4 * (N & 7))) & 15;
}

// One line of the strip, every column stored (plain members and clipped ones whose columns all
// pass): unrolled, with the pixel order fixed at compile time.
template <int B, int W, bool FLIP>
inline void DrawLine(uint8_t* row, int x, uint32_t w0, uint32_t w1, const uint32_t* pal) {
  [&]<int... J>(std::integer_sequence<int, J...>) {
    (
        [&] {
          constexpr int n = kPattern<W>.px[FLIP ? W - 1 - J : J];
          uint32_t pen = Pen<n>(w0, w1);
          if (pen) StorePixel<B>(row + (x + J) * B, pal[pen]);
        }(),
        ...);
  }(std::make_integer_sequence<int, W>{});
}

// Strips cut by the window and blended tiles are rare: a plain loop keeps the members small.
template <int B, int W>
void DrawLineMasked(uint8_t* row, int x, uint32_t w0, uint32_t w1, const uint32_t* pal, uint32_t cols,
                    bool flip, uint32_t alpha) {
  for (int j = 0; j < W; j++) {
    if (!(cols >> j & 1)) continue;
    int n = kPattern<W>.px[flip ? W - 1 - j : j];
    uint32_t pen = ((n < 8 ? w0 : w1) >> (4 * (n & 7))) & 15;
    if (!pen) continue;
    if (B != 2 && alpha != 0)
      BlendPixel<B>(row + (x + j) * B, pal[pen], alpha);
    else
      StorePixel<B>(row + (x + j) * B, pal[pen]);
  }
}

// Columns of the strip that pass the clip window and, while the margins-only flag is set, lie
// outside the console picture. Constant during a call, so evaluated once.
template <int W>
uint32_t ClipColumns() {
  uint32_t cols = 0;
  for (int j = 0; j < W; j++) {
    int c = nStripXPos + j;
    bool inWindow = c >= nStripClipLeft && c < nStripClipRight;
    bool inMargin = !bQarnWideMarginsOnly || c < nQarnWideOffset || c >= nQarnWideOffset + 320;
    if (inWindow && inMargin) cols |= 1u << j;
  }
  return cols;
}

template <int B, int W, bool CLIP>
void NeoSpriteColumn() {
  const int H = nStripHeight;
  if (H == 0) return;

  constexpr uint32_t kAll = (1u << W) - 1;
  uint32_t cols = kAll;
  if constexpr (CLIP) {
    cols = ClipColumns<W>();
    // A strip whose columns all pass draws exactly what the plain member draws.
    if (cols == kAll) {
      NeoSpriteColumn<B, W, false>();
      return;
    }
  }

  const int L = H < 32 ? H * 16 : 512;  // strip lines
  const int Y = nStripYPos, z = nStripYShrink, S = nSliceStart, E = nSliceEnd;
  const uint8_t* zoom = NeoZoomROM + z * 256;
  const uint16_t* tiles = pStripTiles;
  const uint32_t mask = nNeoTileMaskActive;
  const int x = nStripXPos;
  const int pitch = nNeoScreenWidth * B;
  const bool bigStrip = H >= 33 && z < 255;

  int m = 0;
  for (;;) {
    // Move to the next strip line that falls inside the slice.
    int u = (Y + m) & 511;
    if (u < S || u >= E) {
      m += u < S ? S - u : S + 512 - u;
      if (m >= L) return;
      continue;
    }

    // Set up a run: zoom indices v..g drawn from tile base A.
    const bool firstHalf = m < 256;
    int v = m & 255;
    int g = (L > 256 && firstHalf) ? 255 : (L - 1) & 255;
    int A;
    bool skip = false;
    if (H <= 16 || z == 255) {
      A = firstHalf ? 0 : 16;
    } else if (H <= 32) {
      if (firstHalf) {
        A = 0;
      } else if (m < 511 - z) {
        m = 511 - z;
        skip = true;
      } else {
        A = 16;
        v -= 255 - z;
        g -= 255 - z;
      }
    } else {
      g = z;
      if (firstHalf) {
        if (v <= z) {
          A = 0;
        } else {
          v -= z + 1;
          A = 16;
          if (v > z) {
            m = 256;
            skip = true;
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
            skip = true;
          }
        }
      }
    }

    if (!skip) {
      const int end = bigStrip ? g : (g < z ? g : z);
      const int last = end < v + (E - 1 - u) ? end : v + (E - 1 - u);
      int entry = -1;
      uint32_t attr = 0;
      uint8_t flag = 1;
      const uint8_t* data = nullptr;
      const uint32_t* pal = nullptr;
      uint8_t* row = pCindDraw + (u - 16) * pitch;
      for (int i = v; i <= last; i++, row += pitch) {
        const int D = zoom[i];
        const int e = A + (D >> 4);
        if (e != entry) {
          entry = e;
          attr = tiles[2 * e + 1];
          uint32_t tile = (((attr & 0xF0) << 12) | tiles[2 * e]) & mask;
          if (attr & 8)
            tile = (tile & ~7u) | (uint32_t)nNeoAutoAnim8;
          else if (attr & 4)
            tile = (tile & ~3u) | (uint32_t)nNeoAutoAnim4;
          flag = NeoSpriteTileFlagsActive[tile];
          if (flag != 1) {
            data = NeoSpriteROMActive + tile * 128;
            pStripTileData = (const uint32_t*)data;
            pal = pStripTilePalette = NeoPalette + (attr >> 8) * 16;
          }
        }
        if (flag == 1) continue;

        int r = D & 15;
        if (attr & 2) r ^= 15;
        uint32_t w0, w1;  // pixels 0-7 and 8-15 of the row, little-endian
        memcpy(&w0, data + 8 * r, 4);
        memcpy(&w1, data + 8 * r + 4, 4);
        const uint32_t alpha = B == 2 ? 0 : flag;  // 16-bit frames draw blended tiles opaque
        if (CLIP || alpha != 0)
          DrawLineMasked<B, W>(row, x, w0, w1, pal, cols, attr & 1, alpha);
        else if (attr & 1)
          DrawLine<B, W, true>(row, x, w0, w1, pal);
        else
          DrawLine<B, W, false>(row, x, w0, w1, pal);
      }
      m = m - v + g + 1;
    }
    if (m >= L) return;
  }
}

// Entries 0-15 the plain members by shrink, 16-31 the clipped ones.
template <int B, int... K>
constexpr std::array<NeoSpriteColumnFn, 32> DepthTable(std::integer_sequence<int, K...>) {
  return {&NeoSpriteColumn<B, K % 16 + 1, (K >= 16)>...};
}

}  // namespace

const std::array<std::array<NeoSpriteColumnFn, 32>, 3> NeoSpriteColumnTable = {
    DepthTable<2>(std::make_integer_sequence<int, 32>{}),
    DepthTable<3>(std::make_integer_sequence<int, 32>{}),
    DepthTable<4>(std::make_integer_sequence<int, 32>{}),
};
