// The fix layer. Tiles are decoded once into 32 bytes of 8 lines x 4 bytes (high nibble = left
// pixel), and each tile has a mode byte so that empty tiles cost one look-up.
#include "neo_text.h"

#include <cstring>

#include "cind/cind_driver.h"
#include "cind/cind_memory.h"
#include "neo_blend.h"
#include "neo_cd.h"
#include "neo_sprite.h"
#include "neogeo.h"

uint8_t* NeoTextTileMode[8];
uint8_t* NeoTextTileModeBIOS;
uint8_t* NeoTextActiveROM;
uint8_t* NeoTextActiveTileMode;
int nNeoTextBankKind[8];
uint8_t nNeoTextFirstColumn;
int nNeoTextEndColumn = 40;
int NeoTextBankWordOffset[40];
int NeoTextBankShift[40];
int nNeoTextDepth;
NeoTextTileFn NeoTextTileRenderer;

namespace {

constexpr int kBIOSTiles = 4096;

// Entries of each slot's mode table: max(4096, tile count), so every 12-bit tile number has one;
// and those of the current slot's table.
int nNeoTextModeEntries[8];
int nNeoTextActiveEntries;

// Raw fix ROM tiles are four 8-byte column groups (pixels 4-5, 6-7, 0-1, 2-3), low nibble left.
void DecodeTile(const uint8_t* raw, uint8_t* out) {
  uint8_t t[32];
  for (int i = 0; i < 32; i++) t[((i & 7) * 4) | ((i >> 3) ^ 2)] = (uint8_t)(raw[i] << 4 | raw[i] >> 4);
  memcpy(out, t, 32);
}

// Lines of a tile lie one frame row apart: nNeoScreenWidth pixels, the stride of the sprite layer.
template <int B>
void DrawTile(uint8_t* dest, const uint8_t* tile, const uint32_t* pal, uint8_t mode) {
  const int stride = nNeoScreenWidth * B;
  const bool blend = B != 2 && mode != 0;
  for (int y = 0; y < 8; y++, dest += stride, tile += 4) {
    for (int k = 0; k < 8; k++) {
      const uint32_t pen = k & 1 ? tile[k >> 1] & 15 : tile[k >> 1] >> 4;
      if (!pen) continue;
      if (blend)
        NeoBlendPixel<B>(dest + k * B, pal[pen], mode);
      else
        NeoStorePixel<B>(dest + k * B, pal[pen]);
    }
  }
}

}  // namespace

void NeoTextTile16(uint8_t* d, const uint8_t* t, const uint32_t* p, uint8_t m) { DrawTile<2>(d, t, p, m); }
void NeoTextTile24(uint8_t* d, const uint8_t* t, const uint32_t* p, uint8_t m) { DrawTile<3>(d, t, p, m); }
void NeoTextTile32(uint8_t* d, const uint8_t* t, const uint32_t* p, uint8_t m) { DrawTile<4>(d, t, p, m); }

// ---- Tables --------------------------------------------------------------------------------------

int NeoInitText(int slot) {
  if (slot < 0) {
    _CindFree(NeoTextTileModeBIOS);
    NeoTextTileModeBIOS = _CindMalloc(kBIOSTiles, __FILE__, __LINE__);
    if (NeoTextTileModeBIOS)
      for (int t = 0; t < kBIOSTiles; t++)
        NeoTextTileModeBIOS[t] = !NeoTextROMBIOS || NeoTileBlank(NeoTextROMBIOS + t * 32, 32);
    return 0;
  }

  const int count = NeoTextROM[slot] ? nNeoTextROMSize[slot] / 32 : 0;
  const int entries = count > kBIOSTiles ? count : kBIOSTiles;
  _CindFree(NeoTextTileMode[slot]);
  uint8_t* modes = NeoTextTileMode[slot] = _CindMalloc(entries, __FILE__, __LINE__);
  nNeoTextModeEntries[slot] = modes ? entries : 0;

  const bool narrow = nNeoScreenWidth == 304;
  nNeoTextFirstColumn = narrow ? 1 : 0;
  nNeoTextEndColumn = narrow ? 39 : 40;
  NeoTextActiveROM = NeoTextROM[slot];
  NeoTextActiveTileMode = modes;
  nNeoTextActiveEntries = nNeoTextModeEntries[slot];

  if (modes) {
    memset(modes, 1, entries);
    for (int t = 0; t < count; t++) modes[t] = NeoTileBlank(NeoTextROM[slot] + t * 32, 32);
    NeoLoadBlendTable(modes, (uint64_t)count, ".blde", "Using text blending (.blde) table!\n");
  }

  nNeoTextBankKind[slot] = 0;
  if (nNeoTextROMSize[slot] > 0x40000) nNeoTextBankKind[slot] = CindDrvGetHardwareCode() & 0x20 ? 2 : 1;
  if (nNeoTextBankKind[slot] == 2)
    for (int c = nNeoTextFirstColumn; c < nNeoTextEndColumn; c++) {
      NeoTextBankWordOffset[c] = 32 * (c / 6);
      NeoTextBankShift[c] = 10 - 2 * (c % 6);
    }
  return 0;
}

void NeoExitText(int slot) {
  _CindFree(NeoTextTileModeBIOS);
  NeoTextTileModeBIOS = nullptr;
  if (slot >= 0) {
    _CindFree(NeoTextTileMode[slot]);
    NeoTextTileMode[slot] = nullptr;
    nNeoTextModeEntries[slot] = 0;
  }
  NeoTextActiveTileMode = nullptr;
  nNeoTextActiveEntries = 0;
}

void NeoSetTextSlot(int slot) {
  NeoTextActiveROM = NeoTextROM[slot];
  NeoTextActiveTileMode = NeoTextTileMode[slot];
  nNeoTextActiveEntries = nNeoTextModeEntries[slot];
}

// ---- Decoding ------------------------------------------------------------------------------------

// Whole tiles only: each is read completely before it is written, so in-place decoding works.
void NeoDecodeText(int start, int end, uint8_t* source, uint8_t* dest) {
  for (int o = start & ~31; o + 32 <= end; o += 32, dest += 32) DecodeTile(source + o, dest);
}

void NeoDecodeTextBIOS(int offset, int count, uint8_t* source) {
  if (!NeoTextROMBIOS || count <= 0) return;
  uint8_t* dest = NeoTextROMBIOS + (offset & ~31);
  for (int o = 0; o + 32 <= count; o += 32) DecodeTile(source + o, dest + o);
}

// Tiles land at their own offsets in the destination, so a range that does not start at 0 updates
// the same tiles whose modes it recomputes.
void NeoUpdateText(int start, int length, uint8_t* source, uint8_t* dest) {
  const int first = start & ~31;
  NeoDecodeText(first, first + length, source, dest + first);
  if (!NeoTextActiveTileMode || !NeoTextActiveROM) return;
  for (int o = first; o < first + length && o / 32 < nNeoTextActiveEntries; o += 32)
    NeoTextActiveTileMode[o / 32] = NeoTileBlank(NeoTextActiveROM + o, 32);
}

void NeoUpdateTextSlot(int slot, int start, int length, uint8_t* source) {
  const int first = start & ~31;
  NeoDecodeText(first, first + length, source, NeoTextROM[slot] + first);
  uint8_t* modes = NeoTextTileMode[slot];
  if (!modes || !NeoTextROM[slot]) return;
  for (int o = first; o < first + length && o / 32 < nNeoTextModeEntries[slot]; o += 32)
    modes[o / 32] = NeoTileBlank(NeoTextROM[slot] + o, 32);
}

// ---- Drawing -------------------------------------------------------------------------------------

int NeoRenderText() {
  const int shift = nNeoScreenWidth >= 321 ? (nNeoScreenWidth - 320) / 2 : 0;
  if (!(nCindLayer & 2)) return 0;
  if (nCindBpp != nNeoTextDepth) {
    nNeoTextDepth = nCindBpp;
    NeoTextTileRenderer = nCindBpp == 2 ? NeoTextTile16 : nCindBpp == 3 ? NeoTextTile24 : nCindBpp == 4 ? NeoTextTile32 : nullptr;
  }
  if (!NeoTextTileRenderer) return 1;

  const uint8_t* rom;
  const uint8_t* modes;
  int entries;
  int kind = 0;
  if (bBIOSTextROMEnabled) {
    rom = NeoTextROMBIOS;
    modes = NeoTextTileModeBIOS;
    entries = kBIOSTiles;
  } else {
    rom = NeoTextActiveROM;
    modes = NeoTextActiveTileMode;
    kind = nNeoTextBankKind[nNeoActiveSlot];
    entries = nNeoTextActiveEntries;
  }
  if (!rom || !modes) return 0;
  // Fix tiles the CD system's uploads ended wait for the picture that needs them.
  if (nNeoSystemKind & NEO_SYS_CD) NeoCDDecodeUploadedFix();

  const uint16_t* vram = (const uint16_t*)NeoGraphicsRAM;
  int banks[33];
  if (kind == 1) {
    int n = 0, bank = 0x3000;
    for (int k = 0; n < 32; k++) {
      if (vram[0x7500 + 2 * k] == 0x0200 && (vram[0x7580 + 2 * k] & 0xFF00) == 0xFF00) {
        bank = (~vram[0x7580 + 2 * k] & 3) * 0x1000;
        banks[n++] = bank;
      }
      banks[n++] = bank;
    }
  }

  const int B = nCindBpp;
  const int stride = nNeoScreenWidth * B;  // never nCindPitch: the layer writes only inside the frame
  for (int r = 2; r < 30; r++) {
    uint8_t* dest = pCindDraw + (r - 2) * 8 * stride + shift * B;
    for (int c = nNeoTextFirstColumn; c < nNeoTextEndColumn; c++, dest += 8 * B) {
      const uint16_t entry = vram[0x7000 + 32 * c + r];
      int tile = entry & 0xFFF;
      if (kind == 1) {
        tile += banks[r - 2];
      } else if (kind == 2) {
        const int bank = (vram[0x7501 + (r - 2) + NeoTextBankWordOffset[c]] >> NeoTextBankShift[c]) & 3;
        tile = ((bank << 12) | tile) ^ 0x3000;
      }
      // Bank numbers can name tiles past the end of a smaller ROM: those cells stay empty.
      if (tile >= entries || modes[tile] == 1) continue;
      NeoTextTileRenderer(dest, rom + tile * 32, NeoPalette + 16 * (entry >> 12), modes[tile]);
    }
  }
  return 0;
}
