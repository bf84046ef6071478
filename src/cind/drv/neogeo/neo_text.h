// The fix layer: the 40 x 32 grid of 8 x 8 text tiles drawn over the sprites, its per-tile draw
// modes, the fix-tile decoders and the two bank schemes of large cartridge fix ROMs.
#pragma once

#include <cstdint>

// Tile mode values: 0 opaque, 1 all pen 0 (skipped), other values a blend weight.
extern uint8_t* NeoTextTileMode[8];
extern uint8_t* NeoTextTileModeBIOS;
extern uint8_t* NeoTextActiveROM;
extern uint8_t* NeoTextActiveTileMode;
extern int nNeoTextBankKind[8];  // 0 none, 1 a bank per row, 2 two bank bits per cell
extern uint8_t nNeoTextFirstColumn;
extern int nNeoTextEndColumn;
extern int NeoTextBankWordOffset[40];
extern int NeoTextBankShift[40];
extern int nNeoTextDepth;

// Draws one 8 x 8 tile: destination, 32 decoded bytes, 16 palette entries, the tile's mode.
typedef void (*NeoTextTileFn)(uint8_t* dest, const uint8_t* tile, const uint32_t* palette, uint8_t mode);
extern NeoTextTileFn NeoTextTileRenderer;
void NeoTextTile16(uint8_t* dest, const uint8_t* tile, const uint32_t* palette, uint8_t mode);
void NeoTextTile24(uint8_t* dest, const uint8_t* tile, const uint32_t* palette, uint8_t mode);
void NeoTextTile32(uint8_t* dest, const uint8_t* tile, const uint32_t* palette, uint8_t mode);

int NeoInitText(int slot);
void NeoExitText(int slot);
void NeoSetTextSlot(int slot);
void NeoDecodeText(int start, int end, uint8_t* source, uint8_t* dest);
void NeoDecodeTextBIOS(int offset, int count, uint8_t* source);
void NeoUpdateText(int start, int length, uint8_t* source, uint8_t* dest);
// The same into a slot's own tiles and tile modes, whatever slot is selected.
void NeoUpdateTextSlot(int slot, int start, int length, uint8_t* source);
int NeoRenderText();
