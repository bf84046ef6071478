// Widescreen: while the one game that has them (id word 0x0223) writes its sprites' horizontal
// positions, its background strips and object positions are captured; a frame wider than the
// console's 320 pixels then follows the game's camera and fills its margins from those records,
// the strips' side columns and the game's own object table.
#pragma once

#include <cstdint>

#include "cind/cind_driver.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "qarn/export.h"

constexpr uint16_t QARN_WIDE_GAME = 0x0223;

// One per sprite number; saved in state images as one raw block, so the layout is fixed.
struct QarnWideLayer {
  int32_t nDescriptor;  // 68000 address of the game's strip descriptor; 0 = no valid layer
  int32_t nTileMap;
  int32_t nFrame;       // nCurrentFrame when captured
  int32_t nHeight;      // tiles, 1-32
  int32_t nColumnMask;  // map columns - 1: 31, 63, 127 or 255
  int32_t nScroll;      // pixels
  int32_t nCamera;
  int32_t nCameraLimit;
  uint16_t Columns[16][32][2];  // 8 map columns left and 8 right of the game's, as SCB1 pairs
};
static_assert(sizeof(QarnWideLayer) == 2080);

// One per sprite number; not saved: the game writes every position again each frame.
struct QarnWideSprite {
  int32_t nFrame;
  int16_t nXPos;  // in the console's picture, not cut to it
  uint16_t nYControl;
  uint8_t bUseYControl;
  uint8_t nReserved;
};
static_assert(sizeof(QarnWideSprite) == 12);

QARN_API QarnWideLayer QarnWideLayers[384];
QARN_API QarnWideSprite QarnWideSprites[384];

// True when the environment has "QARN_WIDE_TRACE"; asked once per process.
QARN_API bool QarnWideTraceEnabled();

// ---- Capture (inside the VRAM data register write) -----------------------------------------------

// A write of sprite n's horizontal position (SCB4) by the widescreen game.
void QarnWideCapture(int n);
// Every VRAM data write: the trace of where they come from, over frames 4000-5099.
void QarnWideTraceWriteSlow(uint16_t value);

inline void QarnWideTraceWrite(uint16_t value) {
  if (nCurrentFrame >= 4000 && nCurrentFrame <= 5099) QarnWideTraceWriteSlow(value);
}

// ---- Drawing: the sprite walk's call points ------------------------------------------------------

// Per call of the walk.
extern uint8_t bQarnWideViewChosen;  // a fresh background layer placed the console's window
extern int nQarnWideFirstStrip;      // first strip of the first fresh layer; -1 none
extern int nQarnWideLastStrip;       // last strip of the last fresh layer; -1 none

// Before the walk: the window and the wide strips (frames of 321 pixels and more).
void QarnWideChooseView();
// The layer records captured in the last 4 frames, noted for the frame (the frame counter holds
// still for it, and a capture is noted by the caller), and whether the walk would choose a view
// now: one of them is fresh by the video RAM as it stands.
void QarnWideNoteRecentLayers();
bool QarnWideViewPossible();
// A captured horizontal position for sprite n; may replace nStripYControl.
bool QarnWideCapturedPositionSlow(int n, int* x);
// The offset added to sprite n's position and, on frames of 322 pixels and more, its clip window.
int QarnWideStripOffsetSlow(int n);
void QarnWideClipWindow(int n);
// After sprite n was drawn: its trace and, for a layer's first strip, the captured side columns.
void QarnWideAfterStripSlow(int n);
// The game's objects that it does not show but that fall into the frame, drawn into the margins.
void NeoRenderWideObjects(int firstWideStrip, bool before);

inline bool QarnWideCapturedPosition(int n, int* x) {
  return bQarnWideViewChosen && QarnWideCapturedPositionSlow(n, x);
}

inline int QarnWideStripOffset(int n) {
  return bQarnWideViewChosen ? QarnWideStripOffsetSlow(n) : nQarnWideOffset;
}

inline void QarnWideAfterStrip(int n) {
  // The draw trace covers a few frames whatever the width.
  if (bQarnWideViewChosen || (nCurrentFrame >= 3950 && nCurrentFrame <= 4150)) QarnWideAfterStripSlow(n);
}

inline void QarnWideObjectsBefore(int n) {
  if (bQarnWideViewChosen && n == nQarnWideFirstStrip) NeoRenderWideObjects(n, true);
}

inline void QarnWideObjectsAfter(int n) {
  if (bQarnWideViewChosen && n == nQarnWideLastStrip) NeoRenderWideObjects(nQarnWideFirstStrip, false);
}
