// Pixel stores shared by the sprite and fix layers, and the blending tables that make chosen tiles
// of either layer translucent.
#pragma once

#include <cstdint>
#include <cstring>

// B bytes a pixel: 16 bits keep the low half of c, 24 bits its three low bytes, low byte first.
template <int B>
inline void NeoStorePixel(uint8_t* p, uint32_t c) {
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

// 24 and 32 bits only. Weights add up to 255, so no channel carries into the next; bits 24-31 come
// out 0.
template <int B>
inline void NeoBlendPixel(uint8_t* p, uint32_t c, uint32_t alpha) {
  uint32_t d;
  if constexpr (B == 3) {
    d = p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
  } else {
    memcpy(&d, p, 4);
  }
  uint32_t r = 0;
  for (int s = 0; s < 24; s += 8)
    r |= ((((c >> s) & 0xFF) * alpha + ((d >> s) & 0xFF) * (255 - alpha)) >> 8) << s;
  NeoStorePixel<B>(p, r);
}

// Opens szAppBlendPath + the set's short name (else its parent's) + extension and gives the tiles
// below `tiles` that its lines name their blend weight; a tile holding 1 (transparent) keeps it.
// `found` is logged when a file opened. No file is no error.
void NeoLoadBlendTable(uint8_t* table, uint64_t tiles, const char* extension, const char* found);
