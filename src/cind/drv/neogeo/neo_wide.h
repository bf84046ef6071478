// Minimal until the widescreen capture lands: the capture records and the calls the machine makes.
#pragma once

#include <cstdint>

#include "qarn/export.h"

// One per sprite number; saved in state images as one raw block, so the layout is fixed.
struct QarnWideLayer {
  int32_t nDescriptor;
  int32_t nTileMap;
  int32_t nFrame;
  int32_t nHeight;
  int32_t nColumnMask;
  int32_t nScroll;
  int32_t nCamera;
  int32_t nCameraLimit;
  uint16_t Columns[16][32][2];
};
static_assert(sizeof(QarnWideLayer) == 2080);

struct QarnWideSprite {
  int32_t nFrame;
  int16_t nXPos;
  uint16_t nYControl;
  uint8_t bUseYControl;
  uint8_t nReserved;
};

QARN_API QarnWideLayer QarnWideLayers[384];
QARN_API QarnWideSprite QarnWideSprites[384];

// A write of sprite n's horizontal position by the widescreen game.
void QarnWideCapture(int n);
// Every VRAM data write, for the widescreen trace.
void QarnWideTraceWrite(uint16_t value);
