// The sprite layer: per-slot tile flags, the sprite walk over a band of lines, and the family of
// sprite-column renderers it calls. The renderers take no arguments: the walk hands them one strip
// at a time through the draw state below.
#pragma once

#include <array>
#include <cstdint>

#include "qarn/export.h"

typedef void (*NeoSpriteColumnFn)();

// [depth: 0 = 16, 1 = 24, 2 = 32 bits a pixel][0-15 plain by shrink, 16-31 clipped by shrink].
extern const std::array<std::array<NeoSpriteColumnFn, 32>, 3> NeoSpriteColumnTable;

// ---- Draw state: set by the walk for each strip, read by the renderers ---------------------------

// The band [nSliceStart, nSliceEnd) of lines to draw; line 16 is row 0 of pCindDraw.
QARN_API int32_t nSliceStart;
QARN_API int32_t nSliceEnd;
QARN_API int32_t nSliceSize;

extern const NeoSpriteColumnFn* pSpriteColumnTable;
extern int nSpriteColumnBpp;
extern int nNeoAutoAnim4;
extern int nNeoAutoAnim8;
extern uint8_t* NeoSpriteROMActive;
extern uint8_t* NeoSpriteTileFlagsActive;
extern uint32_t nNeoTileMaskActive;
extern uint16_t* pStripTiles;  // 32 (tile, attribute) pairs
extern int nStripXPos;         // column of the leftmost pixel, offset included; may be off-frame
extern int nStripXShrink;      // 0-15: the strip is nStripXShrink + 1 pixels wide
extern int nStripYPos;         // 0-511
extern int nStripHeight;       // tiles, 0-63; 32 and up cover all 512 lines
extern int nStripYShrink;      // 0-255: the zoom table row
extern int nStripClipLeft;     // clipped members write columns [left, right) only
extern int nStripClipRight;
extern uint8_t bQarnWideMarginsOnly;  // clipped members also spare the console picture
extern int nQarnWideOffset;           // column of the console's 320-pixel picture in the frame
extern uint16_t nStripYControl;

// The renderers' last tile lookup (nothing carries over from one call to the next).
extern const uint32_t* pStripTileData;
extern const uint32_t* pStripTilePalette;

// ---- Per-slot tables and walk state ---------------------------------------------------------------

// Tile flag values: 0 drawn, 1 fully transparent (skipped), other values a blend alpha.
extern uint8_t* NeoSpriteTileFlags[8];
extern int bNeoSpriteLimit[8];
extern int nNeoSpriteCount;
extern uint8_t NeoSpriteGroup[512];

// Debug mask of sprite groups 0-7 (0xFF = all) and the folder of blending tables, ending in a
// path separator; both belong to the framework and are declared here until it grows them.
QARN_API uint8_t nSpriteEnable;
QARN_API char szAppBlendPath[260];

QARN_API int NeoInitSprites(int slot);
QARN_API void NeoExitSprites(int slot);
QARN_API void NeoSetSpriteSlot(int slot);
QARN_API void NeoUpdateSprites(int offset, int length);
QARN_API void NeoSpriteCalcLimit();
QARN_API int NeoRenderSprites();
// The walk over [nSliceStart, nSliceEnd) as a frame with `gameId` at 0x000108 draws it, with the
// tiles as they stand (NeoRenderSprites first decodes those the CD system's uploads ended); without
// `draw` it only leaves the strip state the drawing would leave.
int NeoRenderSpritesOf(uint16_t gameId, bool draw);
// Whether bands of one picture, all drawn from the same video RAM, may be drawn by one walk over
// their union: the walk's first strip takes nothing from the walk before, and no strip's runs
// depend on where a band ends.
bool NeoSpriteBandsJoin(uint16_t gameId);
// Whether the strip state a walk leaves depends on its video RAM alone (a sprite that heads a
// chain and has a height).
bool NeoSpriteWalkSetsStrip(uint16_t gameId);
// Whether a walk runs at all (a slot with tiles, the layer shown); one that does not leaves the
// strip state as it was.
bool NeoSpriteWalkRuns();
// The strip state that walks drawing nothing and choosing no widescreen view hand on (position,
// shrink, line, height, vertical shrink), found without walking: begun from the video RAM as it
// stands, told of each word that changes after, then run once for each walk. The rest of the draw
// state is set afresh by every walk that draws.
void NeoSpriteWalksBegin();
void NeoSpriteWalksChanged(uint32_t offset);  // a byte offset in NeoGraphicsRAM
void NeoSpriteWalksRun(uint16_t gameId);
