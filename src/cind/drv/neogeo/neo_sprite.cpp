// The sprite layer: tile flags per slot (with the optional ".bld" blending table), the per-line
// sprite limit of the sets that need it, and the walk that hands each visible strip to a
// sprite-column renderer.
#include "neo_sprite.h"

#include <array>
#include <cstring>

#include "cind/cind_driver.h"
#include "cind/cind_memory.h"
#include "neo_blend.h"
#include "neo_cd.h"
#include "neo_picture.h"
#include "neo_wide.h"
#include "neogeo.h"

uint8_t nSpriteEnable = 0xFF;
char szAppBlendPath[260];

int32_t nSliceStart = 16;
int32_t nSliceEnd = 240;
int32_t nSliceSize = 224;

const NeoSpriteColumnFn* pSpriteColumnTable;
int nSpriteColumnBpp = -1;
int nNeoAutoAnim4;
int nNeoAutoAnim8;
uint8_t* NeoSpriteROMActive;
uint8_t* NeoSpriteTileFlagsActive;
uint32_t nNeoTileMaskActive;
uint16_t* pStripTiles;
int nStripXPos;
int nStripXShrink;
int nStripYPos;
int nStripHeight;
int nStripYShrink;
int nStripClipLeft = 0;
int nStripClipRight = 320;
uint8_t bQarnWideMarginsOnly;
int nQarnWideOffset;
uint16_t nStripYControl;

uint8_t* NeoSpriteTileFlags[8];
int bNeoSpriteLimit[8];
int nNeoSpriteCount = 381;
uint8_t NeoSpriteGroup[512];

namespace {

constexpr int kSprites = 381;  // numbers 381 and up are never drawn
constexpr uint16_t kSticky = 0x40;

// Word addresses of the sprite control blocks in video RAM.
constexpr int kSCB2 = 0x8000, kSCB3 = 0x8200, kSCB4 = 0x8400;

inline const uint16_t* Vram() { return (const uint16_t*)NeoGraphicsRAM; }

// ---- The walk ------------------------------------------------------------------------------------

void BuildSpriteGroups() {
  const uint16_t* vram = Vram();
  memset(NeoSpriteGroup, 0xFF, sizeof NeoSpriteGroup);
  uint8_t group = 0;
  for (int i = 0; i < nNeoSpriteCount && i < kSprites; i++) {
    uint16_t w = vram[kSCB3 + i];
    if (!(w & 0x3F) || (w & kSticky)) continue;
    if (!(vram[kSCB3 + i + 1] & kSticky) || !(vram[kSCB3 + i + 2] & kSticky) ||
        !(vram[kSCB3 + i + 3] & kSticky))
      continue;
    int n = 1;
    while (n < 32 && (vram[kSCB3 + i + n] & kSticky)) n++;
    for (int k = 0; k < n; k++) NeoSpriteGroup[i + k] = group;
    group++;
  }
}

// First sprite of the walk: one game wants the chain that starts at sprite 2 drawn last.
int WalkStart(uint16_t gameId) {
  const uint16_t* vram = Vram();
  if (gameId != 0x0085) return 0;
  if ((vram[kSCB3 + 2] & kSticky) || !(vram[kSCB3 + 3] & kSticky)) return 0;
  int s = 4;
  while (s < kSprites && (vram[kSCB3 + s] & kSticky)) s++;
  return s;
}

void DrawSprite(int n) {
  const uint16_t* vram = Vram();
  const int W = nNeoScreenWidth;
  QarnWideObjectsBefore(n);

  const uint16_t scb2 = vram[kSCB2 + n];
  const uint16_t scb4 = vram[kSCB4 + n];
  nStripYControl = vram[kSCB3 + n];
  pStripTiles = (uint16_t*)NeoGraphicsRAM + n * 64;
  int captured;
  const bool hasCaptured = QarnWideCapturedPosition(n, &captured);

  if (nStripYControl & kSticky) {
    nStripXPos += nStripXShrink + 1;  // stands right of the previous strip, never wrapped
  } else {
    nStripYPos = -(nStripYControl >> 7) & 0x1FF;
    if (hasCaptured) {
      nStripXPos = captured;
    } else {
      // 9-bit position: 480 and up lie left of the picture.
      nStripXPos = scb4 >> 7;
      if (nStripXPos >= 480) nStripXPos -= 512;
      if (W == 304) nStripXPos -= 8;
    }
    nStripYShrink = scb2 & 0xFF;
    nStripHeight = nStripYControl & 0x3F;
  }

  if (nSpriteEnable != 0xFF && NeoSpriteGroup[n] <= 7 && !(nSpriteEnable >> NeoSpriteGroup[n] & 1)) return;
  if (!(nCindLayer & 4) && NeoSpriteGroup[n] == 0xFF) return;

  if (nStripHeight != 0) {
    nStripXShrink = (scb2 >> 8) & 0xF;
    const int d = QarnWideStripOffset(n);
    nStripXPos += d;
    const int x = nStripXPos, k = nStripXShrink;
    bQarnWideMarginsOnly = 0;
    if (W <= 321) {
      nStripClipLeft = nQarnWideOffset;
      nStripClipRight = W < 320 ? W : nQarnWideOffset + 320;
      if (x >= 0 && x < W - k - 1)
        pSpriteColumnTable[k]();
      else if (x >= -k && x < W)
        pSpriteColumnTable[16 + k]();
    } else {
      QarnWideClipWindow(n);
      if (x >= nStripClipLeft - k && x < nStripClipRight) pSpriteColumnTable[16 + k]();
    }
    nStripXPos -= d;
    QarnWideAfterStrip(n);
  }
  QarnWideObjectsAfter(n);
}

}  // namespace

// ---- Slots ---------------------------------------------------------------------------------------

int NeoInitSprites(int slot) {
  const uint32_t mask = nNeoTileMask[slot];
  _CindFree(NeoSpriteTileFlags[slot]);
  uint8_t* flags = NeoSpriteTileFlags[slot] = _CindMalloc((int)(mask + 1), __FILE__, __LINE__);
  // Without a table the slot draws nothing, as a slot without tiles does.
  if (flags) {
    const uint8_t* rom = NeoSpriteROM[slot];
    const uint32_t count = rom ? (uint32_t)nNeoMaxTile[slot] : 0;
    for (uint32_t t = 0; t <= mask; t++) flags[t] = t >= count || NeoTileBlank(rom + (size_t)t * 128, 128);
    if (bCindUseBlend)
      NeoLoadBlendTable(flags, (uint64_t)mask + 1, ".bld", "Using sprite blending (.bld) table!\n");
  }
  NeoSetSpriteSlot(slot);
  const char* name = CindDrvGetTextA(DRV_NAME);
  bNeoSpriteLimit[slot] = name && (!strcmp(name, "bstars") || !strcmp(name, "bstarsh"));
  return 0;
}

void NeoExitSprites(int slot) {
  _CindFree(NeoSpriteTileFlags[slot]);
  NeoSpriteTileFlags[slot] = nullptr;
  NeoSpriteTileFlagsActive = nullptr;
}

void NeoSetSpriteSlot(int slot) {
  if (NeoSpriteROMActive != NeoSpriteROM[slot] || NeoSpriteTileFlagsActive != NeoSpriteTileFlags[slot]) {
    NeoPictureChanging();
  }
  NeoSpriteTileFlagsActive = NeoSpriteTileFlags[slot];
  NeoSpriteROMActive = NeoSpriteROM[slot];
  nNeoTileMaskActive = nNeoTileMask[slot];
}

void NeoUpdateSprites(int offset, int length) {
  if (!NeoSpriteROMActive || !NeoSpriteTileFlagsActive) return;
  const int64_t end = (int64_t)offset + length;
  for (int64_t p = offset & ~127; p < end; p += 128)
    NeoSpriteTileFlagsActive[p / 128] = NeoTileBlank(NeoSpriteROMActive + p, 128);
}

// ---- Per-line limit --------------------------------------------------------------------------------

void NeoSpriteCalcLimit() {
  if (!bNeoSpriteLimit[nNeoActiveSlot]) {
    nNeoSpriteCount = kSprites;
    return;
  }
  const uint16_t* vram = Vram();
  int count = 0;
  int P = 0, H = 0;  // a sticky sprite keeps the head last examined, also across lines
  for (int line = 0; line < 240; line++) {
    int onLine = 0;
    for (int k = 0; k < kSprites && onLine < 96; k++) {
      const uint16_t w = vram[kSCB3 + k];
      if (!(w & kSticky)) {
        P = -(w >> 7) & 0x1FF;
        H = w & 0x3F;
      }
      if (H != 0 && (H >= 32 || ((line - P) & 0x1FF) < H * 16)) {
        if (k + 1 > count) count = k + 1;
        onLine++;
      }
    }
  }
  nNeoSpriteCount = count;
}

// ---- Drawing ---------------------------------------------------------------------------------------

int NeoRenderSprites() { return NeoRenderSpritesOf(NeoGameId(), true); }

namespace {
void NoColumn() {}
constexpr std::array<NeoSpriteColumnFn, 32> kNoColumns = [] {
  std::array<NeoSpriteColumnFn, 32> t{};
  t.fill(NoColumn);
  return t;
}();

// The walk runs: a slot with tiles, the layer shown.
bool WalkRuns() {
  if (nCindBpp != nSpriteColumnBpp) {
    nSpriteColumnBpp = nCindBpp;
    // No renderers exist for other depths: such frames get no sprites.
    pSpriteColumnTable = nCindBpp >= 2 && nCindBpp <= 4 ? NeoSpriteColumnTable[nCindBpp - 2].data() : nullptr;
  }
  return pSpriteColumnTable && NeoSpriteROMActive && NeoSpriteTileFlagsActive && (nCindLayer & 1);
}
}  // namespace

int NeoRenderSpritesOf(uint16_t gameId, bool draw) {
  if (!WalkRuns()) return 0;
  // Tiles the CD system's uploads ended wait for the picture that needs them.
  if (draw && (nNeoSystemKind & NEO_SYS_CD)) NeoCDDecodeUploads();

  nNeoAutoAnim4 = nNeoSpriteFrame & 3;
  nNeoAutoAnim8 = nNeoSpriteFrame & 7;
  const int start = WalkStart(gameId);
  if (nSpriteEnable != 0xFF || !(nCindLayer & 4)) BuildSpriteGroups();

  nQarnWideOffset = nNeoScreenWidth >= 321 ? (nNeoScreenWidth - 320) / 2 : 0;
  QarnWideChooseView();

  const NeoSpriteColumnFn* table = pSpriteColumnTable;
  if (!draw) pSpriteColumnTable = kNoColumns.data();
  for (int i = 0; i < nNeoSpriteCount; i++) DrawSprite((start + i) % kSprites);
  pSpriteColumnTable = table;
  if (nNeoSpriteCount > 0) NeoWork.spriteStrips += uint64_t(nNeoSpriteCount);
  return 0;
}

// Both look at the sprites in the order a walk takes them; the debug switches and the widescreen
// view are the caller's to rule out.
bool NeoSpriteBandsJoin(uint16_t gameId) {
  if (!WalkRuns()) return true;  // neither draws nor moves anything
  const uint16_t* vram = Vram();
  const int start = WalkStart(gameId);
  // A first strip that stands right of the one before would take what the walk before left.
  if (vram[kSCB3 + start % kSprites] & kSticky) return false;
  for (int i = 0; i < nNeoSpriteCount; i++) {
    const int n = (start + i) % kSprites;
    const uint16_t w = vram[kSCB3 + n];
    // The one strip kind whose runs a band's end cuts otherwise than its union's.
    if (!(w & kSticky) && (w & 0x3F) >= 33 && (vram[kSCB2 + n] & 0xFF) < 255) return false;
  }
  return true;
}

bool NeoSpriteWalkSetsStrip(uint16_t gameId) {
  if (!WalkRuns()) return false;
  const uint16_t* vram = Vram();
  const int start = WalkStart(gameId);
  for (int i = 0; i < nNeoSpriteCount; i++) {
    const uint16_t w = vram[kSCB3 + (start + i) % kSprites];
    if (!(w & kSticky) && (w & 0x3F)) return true;
  }
  return false;
}
