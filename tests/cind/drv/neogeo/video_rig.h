// A bench for the video layers without a machine: video RAM, a zoom table, sprite tiles, a palette
// and a frame buffer, pointed at by the globals the layers read. The globals are put back as they
// were when the rig goes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "cind/cind_driver.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_text.h"
#include "cind/drv/neogeo/neogeo.h"

namespace video {

// Sprite control block word addresses.
constexpr int kSCB2 = 0x8000, kSCB3 = 0x8200, kSCB4 = 0x8400;

struct VideoRig {
  std::vector<uint16_t> vram = std::vector<uint16_t>(0x10000);
  std::vector<uint8_t> zoom = std::vector<uint8_t>(0x20000);
  std::vector<uint8_t> tiles;
  std::vector<uint8_t> flags;
  std::vector<uint32_t> palette = std::vector<uint32_t>(4096);
  std::vector<uint8_t> frame;
  int width = 320, bpp = 4;

  // Saved globals.
  uint8_t* savedVram = NeoGraphicsRAM;
  uint8_t* savedZoom = NeoZoomROM;
  uint32_t* savedPalette = NeoPalette;
  uint8_t* savedDraw = pCindDraw;
  int32_t savedBpp = nCindBpp, savedWidth = nNeoScreenWidth, savedLayer = nCindLayer;
  uint8_t savedEnable = nSpriteEnable;
  uint8_t* savedRom = NeoSpriteROMActive;
  uint8_t* savedFlags = NeoSpriteTileFlagsActive;
  uint32_t savedMask = nNeoTileMaskActive;
  int savedCount = nNeoSpriteCount;
  int32_t savedFrame = nNeoSpriteFrame;

  explicit VideoRig(int tileCount = 64, int w = 320, int b = 4) {
    tiles.assign((size_t)tileCount * 128, 0);
    flags.assign(tileCount, 1);
    NeoGraphicsRAM = (uint8_t*)vram.data();
    NeoZoomROM = zoom.data();
    NeoPalette = palette.data();
    NeoSpriteROMActive = tiles.data();
    NeoSpriteTileFlagsActive = flags.data();
    nNeoTileMaskActive = tileCount - 1;
    nCindLayer = 0xFF;
    nSpriteEnable = 0xFF;
    nNeoSpriteCount = 381;
    nNeoSpriteFrame = 0;
    SetFrame(w, b);
    // Identity zoom: zoom index i shows tile entry i >> 4, row i & 15.
    for (int z = 0; z < 256; z++)
      for (int i = 0; i < 256; i++) zoom[z * 256 + i] = (uint8_t)i;
    for (int i = 0; i < 4096; i++) palette[i] = 0x01000000u | (uint32_t)i;
  }
  ~VideoRig() {
    NeoGraphicsRAM = savedVram;
    NeoZoomROM = savedZoom;
    NeoPalette = savedPalette;
    pCindDraw = savedDraw;
    nCindBpp = savedBpp;
    nNeoScreenWidth = savedWidth;
    nCindLayer = savedLayer;
    nSpriteEnable = savedEnable;
    NeoSpriteROMActive = savedRom;
    NeoSpriteTileFlagsActive = savedFlags;
    nNeoTileMaskActive = savedMask;
    nNeoSpriteCount = savedCount;
    nNeoSpriteFrame = savedFrame;
  }

  void SetFrame(int w, int b, uint8_t fill = 0) {
    width = w;
    bpp = b;
    frame.assign((size_t)w * 224 * b, fill);
    pCindDraw = frame.data();
    nCindBpp = b;
    nNeoScreenWidth = w;
    nSliceStart = 16;
    nSliceEnd = 240;
  }

  // Pixel of Neo Geo line y (16-239) and column x, as the depth stores it.
  uint32_t Pixel(int y, int x) const {
    const uint8_t* p = frame.data() + ((size_t)(y - 16) * width + x) * bpp;
    uint32_t v = 0;
    for (int i = 0; i < bpp; i++) v |= (uint32_t)p[i] << (8 * i);
    return v;
  }

  // Sets pen of pixel n (0-15) in row r of tile t and marks the tile drawn.
  void SetPen(int t, int r, int n, int pen) {
    uint8_t* row = tiles.data() + t * 128 + r * 8 + (n >> 3) * 4;
    int shift = 4 * (n & 7);
    uint32_t w;
    memcpy(&w, row, 4);
    w = (w & ~(15u << shift)) | (uint32_t)pen << shift;
    memcpy(row, &w, 4);
    flags[t] = 0;
  }
  void FillTile(int t, int pen) {
    for (int r = 0; r < 16; r++)
      for (int n = 0; n < 16; n++) SetPen(t, r, n, pen);
  }

  uint16_t* Scb1(int n) { return vram.data() + n * 64; }
  // A chain head: position, height, shrinks, and every tile entry showing tile `tile`.
  void Sprite(int n, int x, int yPos, int height, int xShrink = 15, int yShrink = 255, int tile = 1,
              uint16_t attr = 0) {
    vram[kSCB2 + n] = (uint16_t)(xShrink << 8 | yShrink);
    vram[kSCB3 + n] = (uint16_t)(((-yPos) & 0x1FF) << 7 | height);
    vram[kSCB4 + n] = (uint16_t)((x & 0x1FF) << 7);
    for (int e = 0; e < 32; e++) {
      Scb1(n)[2 * e] = (uint16_t)tile;
      Scb1(n)[2 * e + 1] = attr;
    }
  }
  void Sticky(int n, int xShrink = 15) {
    vram[kSCB2 + n] = (uint16_t)(xShrink << 8 | 0xFF);
    vram[kSCB3 + n] = 0x40;
    for (int e = 0; e < 32; e++) Scb1(n)[2 * e] = 1;
  }
};

}  // namespace video
