// Widescreen capture and drawing. The capture sits on the path of every VRAM data write and only
// reads game memory and registers; what it records feeds nothing but the picture. The drawing runs
// inside the sprite walk: it places the console's 320-pixel window in the wider frame after the
// game's camera, draws the background strips across the whole frame with their captured side
// columns, and lets the game's objects use their uncut positions.
#include "cind/drv/neogeo/neo_wide.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cind/drv/neogeo/neo_wide_memory.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/m68k.h"
#include "cpu/m68000/sek.h"

QarnWideLayer QarnWideLayers[384];
QarnWideSprite QarnWideSprites[384];

uint8_t bQarnWideViewChosen;
int nQarnWideFirstStrip = -1;
int nQarnWideLastStrip = -1;

bool QarnWideTraceEnabled() {
  static const bool enabled = std::getenv("QARN_WIDE_TRACE") != nullptr;
  return enabled;
}

namespace {

constexpr int kSprites = 384;
constexpr uint16_t kSticky = 0x40;
constexpr int kSCB2 = 0x8000, kSCB3 = 0x8200;

inline const uint16_t* Vram() { return reinterpret_cast<const uint16_t*>(NeoGraphicsRAM); }

// ---- Capture --------------------------------------------------------------------------------------

// Where the game's routines write the position, as the program counter after the writing
// instruction.
constexpr uint32_t kLayerWritePC = 0x50B8;
constexpr uint32_t kObjectWritePC = 0x36A2;

// The game's strip routine; anything else at 0x50B4 is not the routine the layer capture reads.
constexpr struct {
  uint32_t address;
  uint16_t word;
} kStripRoutine[] = {
    {0x4FB2, 0x206C}, {0x4FBC, 0x3E2C}, {0x4FDC, 0x3E3C}, {0x4FDE, 0x0014}, {0x50B4, 0x3D41}, {0x50B6, 0x0002},
};

void Invalidate(int n) {
  QarnWideLayers[n].nDescriptor = 0;
  QarnWideSprites[n] = {};
}

uint32_t Reg(int r) { return m68k_get_reg(nullptr, r); }

// Addresses come from registers: bounds are compared in 64 bits, so that a register near 4 GB
// cannot wrap past them.
void CaptureLayer(int n) {
  for (const auto& w : kStripRoutine) {
    if (WideWord(w.address) != w.word) {
      Invalidate(n);
      return;
    }
  }
  const uint64_t d = Reg(M68K_REG_A4);
  if (d < 0x100000 || d + 0x60 >= kWideRamEnd) return;

  QarnWideSprites[n] = {};
  QarnWideLayer& L = QarnWideLayers[n];
  std::memset(&L, 0, sizeof L);
  L.nDescriptor = int32_t(d);
  L.nFrame = nCurrentFrame;
  const uint32_t e = uint32_t(d) & ~1u;
  L.nTileMap = int32_t(WideLong(e + 0x4C));
  L.nHeight = WideWord(e + 0x4A);
  L.nColumnMask = WideWord(e + 0x5A) >> 4;
  L.nScroll = WideWord(e + 0x20) & WideWord(e + 0x5A);
  const uint64_t a = Reg(M68K_REG_A5);
  if (a + 0x2024 <= 0x1FFFFF) {
    L.nCamera = int16_t(WideWord((WideWord(e + 0x0A) + 0x100020u) & 0x11FFFE));
    L.nCameraLimit = WideWord((uint32_t(a) & ~1u) + 0x2020);
  }

  const uint64_t map = uint32_t(L.nTileMap);
  const uint64_t columnBytes = uint64_t(L.nHeight) * 4;
  const bool valid = L.nHeight >= 1 && L.nHeight <= 32 && L.nColumnMask >= 20 && L.nColumnMask <= 255 &&
                     (L.nColumnMask & (L.nColumnMask + 1)) == 0 && !(map & 1) && map < kWideRamEnd &&
                     map + uint64_t(L.nColumnMask + 1) * columnBytes <= kWideRamEnd;
  if (!valid) {
    L.nDescriptor = 0;
  } else {
    // Eight map columns left of the first one shown (none past the map's left edge) and the
    // eight after the 21 the game draws.
    const int t = L.nScroll >> 4;
    for (int k = 0; k < 16; k++) {
      int column;
      if (k < 8) {
        if (t + k < 8) continue;
        column = (t + 248 + k) & L.nColumnMask;
      } else {
        column = (t + 13 + k) & L.nColumnMask;
      }
      std::memcpy(L.Columns[k], Neo68KROMActive + map + uint64_t(column) * columnBytes, size_t(columnBytes));
    }
  }
  if (QarnWideTraceEnabled() && nCurrentFrame == 4000) {
    std::printf("WIDE_LAYER bank=%03X object=%06X\n", unsigned(n), unsigned(d));
  }
}

// The game's slots whose objects lend their tile map to the sprites drawn for them.
bool OwnerDrawnWide(uint32_t owner) {
  if (owner == 0) return false;
  for (uint32_t slot : {0x103500u, 0x103600u, 0x103700u}) {
    const uint32_t handler = WideLong(slot);
    if ((handler == 0x18E8C || handler == 0x1207A) && (WideLong(slot + 0x76) & 0xFFFFFF) == owner) return true;
  }
  return false;
}

void CaptureSprite(int n) {
  QarnWideLayers[n].nDescriptor = 0;
  const uint64_t o = Reg(M68K_REG_A4), a = Reg(M68K_REG_A5);
  const uint32_t r7 = Reg(M68K_REG_D7), r5 = Reg(M68K_REG_D5);
  if (o < 0x100000 || o + 0x20 > kWideRamEnd || a < 0x100000 || a + 0x1700 > kWideRamEnd) {
    QarnWideSprites[n] = {};
    return;
  }
  const uint32_t stage = uint32_t(a) & ~1u, object = uint32_t(o);
  const uint16_t base = WideWord(stage + 0x16DE);
  const int k = (WideByte(object + 0x12) & 0x1F) - int(r7 & 0xFF);  // this strip's place in its object

  uint16_t x = base;
  if (k > 0) {
    const QarnWideSprite& previous = QarnWideSprites[n - 1];
    if (previous.nFrame == nCurrentFrame) {
      x = uint16_t(previous.nXPos + ((Vram()[kSCB2 + n - 1] >> 8) & 0xF) + 1);
    } else {
      x = uint16_t(base + ((WideByte(stage + 0x16DA) & 0xF) + 1) * k);
    }
  }

  uint8_t useYControl = 1;
  if (WideByte(object + 0x1F) & 0x40) useYControl = OwnerDrawnWide(WideLong((object & ~1u) + 0x1A) & 0xFFFFFF);
  QarnWideSprites[n] = {nCurrentFrame, int16_t(x), uint16_t(r5), useYControl, 0};
}

// ---- Drawing: per-call state ------------------------------------------------------------------------

uint8_t WideStrip[kSprites];  // the sprite is a strip of a fresh background layer
int StripOffset[kSprites];
int nHalfFirst, nHalfLast;  // sprite numbers whose captured positions count
int nNewestSpriteFrame = -1;
// The current sprite's captured record: 0 none, 1 position only, 2 position and Y-control word.
int nRecordUse;

// Captured in the last 4 frames. Unsigned, so that while the frame counter is below 4 no layer is.
bool LayerIsRecent(const QarnWideLayer& L) {
  const uint32_t cur = uint32_t(nCurrentFrame), frame = uint32_t(L.nFrame);
  return L.nDescriptor != 0 && frame >= cur - 4 && frame <= cur;
}

bool LayerIsFresh(int i, int m) {
  const QarnWideLayer& L = QarnWideLayers[i];
  if (!LayerIsRecent(L)) return false;
  const uint16_t y = Vram()[kSCB3 + i];
  if ((y & kSticky) || (y & 0x3F) != L.nHeight) return false;
  // The capture makes scrolls of 16 bits; a record loaded from elsewhere may hold anything.
  if (L.nScroll < 0 || L.nScroll > 0xFFFF) return false;
  if (L.nCameraLimit < m || L.nCameraLimit > 2048) return false;
  return L.nCamera >= -16 && L.nCamera <= L.nCameraLimit + 16;
}

// The window's column: the console's view centred, except that while the camera lies on the
// stage the frame shows nothing left of its start or right of its end.
int WindowOffset(const QarnWideLayer& L, int m) {
  int r = L.nCamera - m / 2;
  if (r < 0) r = 0;
  if (r > L.nCameraLimit - m) r = L.nCameraLimit - m;
  int offset = L.nCamera - r;
  if (offset < 0) offset = 0;
  if (offset > m) offset = m;
  return offset;
}

void NewestSpriteFrame() {
  nNewestSpriteFrame = -1;
  if (nQarnWideFirstStrip == 0) {
    nHalfFirst = nHalfLast = 0;
    return;
  }
  nHalfFirst = nQarnWideFirstStrip < 191 ? 1 : 191;
  nHalfLast = nHalfFirst + 189;
  const int64_t cur = nCurrentFrame;
  for (int h = nHalfFirst; h <= nHalfLast; h++) {
    const int32_t f = QarnWideSprites[h].nFrame;
    if (f >= cur - 2 && f <= cur && f > nNewestSpriteFrame) nNewestSpriteFrame = f;
  }
}

void TraceSideColumns(int n, int position) {
  const QarnWideLayer& L = QarnWideLayers[n];
  const int cur = nCurrentFrame;
  if (cur % 100 != 0 || cur < 3000 || cur > 5800) return;
  const uint16_t* own = Vram() + n * 64;
  const bool same = std::memcmp(own, L.Columns[7], size_t(std::min(L.nHeight, 32)) * 4) == 0;
  std::printf("WIDE_MAP frame=%d bank=%03x scroll=%d x=%d same=%d row0=%04x/%04x row1=%04x/%04x\n", cur, unsigned(n),
              L.nScroll, position, same ? 1 : 0, own[0], L.Columns[7][0][0], own[2], L.Columns[7][1][0]);
}

// The layers captured in the last 4 frames, noted once a frame: only they can choose a view.
int RecentLayers[kSprites];
int nRecentLayers;

}  // namespace

void QarnWideCapture(int n) {
  const uint32_t pc = SekGetPC(-1);
  if (pc == kLayerWritePC) {
    CaptureLayer(n);
  } else if (pc == kObjectWritePC && n >= 1) {
    CaptureSprite(n);
  } else {
    Invalidate(n);
  }
}

void QarnWideTraceWriteSlow(uint16_t value) {
  static uint32_t listed[128];
  static int count = 0;
  if (!QarnWideTraceEnabled()) return;
  if (reinterpret_cast<uint8_t*>(NeoGraphicsRAMBank) == NeoGraphicsRAM || NeoGraphicsRAMPointer >= 0xC00) return;
  const uint32_t pc = SekGetPC(-1);
  if (count >= 128) return;
  for (int i = 0; i < count; i++) {
    if ((listed[i] ^ pc) < 0x100) return;
  }
  listed[count++] = pc;
  std::printf("WIDE_WRITE frame=%d pc=%06X attr=%04X value=%04X\n", nCurrentFrame, pc, NeoGraphicsRAMPointer, value);
}

// ---- Drawing ---------------------------------------------------------------------------------------

void QarnWideChooseView() {
  bQarnWideViewChosen = 0;
  nQarnWideFirstStrip = nQarnWideLastStrip = -1;
  const int W = nNeoScreenWidth;
  if (W < 321) return;
  const int m = W - 320;
  std::memset(WideStrip, 0, sizeof WideStrip);
  const uint16_t* vram = Vram();

  for (int i = 0; i < kSprites; i++) {
    if (!LayerIsFresh(i, m)) continue;
    const QarnWideLayer& L = QarnWideLayers[i];
    if (!bQarnWideViewChosen) {
      nQarnWideOffset = WindowOffset(L, m);
      bQarnWideViewChosen = 1;
      nQarnWideFirstStrip = i;
      const int cur = nCurrentFrame;
      if (QarnWideTraceEnabled() && cur % 100 == 0 && cur >= 3000 && cur <= 5800) {
        std::printf("WIDE_VIEW frame=%d camera=%d max=%d offset=%d\n", cur, L.nCamera, L.nCameraLimit, nQarnWideOffset);
      }
    }
    const int t = (L.nScroll < nQarnWideOffset && L.nCamera > 0) ? L.nScroll : nQarnWideOffset;
    WideStrip[i] = 1;
    StripOffset[i] = t;
    int last = i;
    for (int j = i + 1; j < kSprites && j <= i + 20 && (vram[kSCB3 + j] & kSticky); j++) {
      WideStrip[j] = 1;
      StripOffset[j] = t;
      last = j;
    }
    nQarnWideLastStrip = last;
  }
  if (bQarnWideViewChosen) NewestSpriteFrame();
}

void QarnWideNoteRecentLayers() {
  nRecentLayers = 0;
  if (nNeoScreenWidth < 321) return;
  for (int i = 0; i < kSprites; i++) {
    if (LayerIsRecent(QarnWideLayers[i])) RecentLayers[nRecentLayers++] = i;
  }
}

bool QarnWideViewPossible() {
  if (nNeoScreenWidth < 321) return false;
  for (int k = 0; k < nRecentLayers; k++) {
    if (LayerIsFresh(RecentLayers[k], nNeoScreenWidth - 320)) return true;
  }
  return false;
}

bool QarnWideCapturedPositionSlow(int n, int* x) {
  nRecordUse = 0;
  if (nNeoScreenWidth < 321 || n < nHalfFirst || n > nHalfLast || WideStrip[n] || nNewestSpriteFrame < 0) return false;
  const QarnWideSprite& s = QarnWideSprites[n];
  if (s.nFrame != nNewestSpriteFrame || (Vram()[kSCB3 + n] & kSticky)) return false;
  *x = s.nXPos;
  nRecordUse = 1;
  if (s.bUseYControl == 1) {
    nStripYControl = s.nYControl;
    nRecordUse = 2;
  }
  return true;
}

int QarnWideStripOffsetSlow(int n) { return WideStrip[n] ? StripOffset[n] : nQarnWideOffset; }

void QarnWideClipWindow(int n) {
  if (bQarnWideViewChosen && (WideStrip[n] || nRecordUse == 2)) {
    nStripClipLeft = 0;
    nStripClipRight = nNeoScreenWidth;
  } else {
    nStripClipLeft = nQarnWideOffset;
    nStripClipRight = nQarnWideOffset + 320;
  }
  // The record belongs to this sprite only.
  nRecordUse = 0;
}

void QarnWideAfterStripSlow(int n) {
  const int W = nNeoScreenWidth;
  const QarnWideLayer& L = QarnWideLayers[n];
  const bool head = !(nStripYControl & kSticky);
  const int cur = nCurrentFrame;
  if (head && L.nDescriptor != 0 && cur >= 3950 && cur <= 4150 && QarnWideTraceEnabled()) {
    std::printf("WIDE_DRAW f=%d slice=%d bank=%03x age=%lld x=%d h=%d expected=%d\n", cur, nSliceStart, unsigned(n),
                (long long)cur - L.nFrame, nStripXPos, nStripHeight, L.nHeight);
  }
  if (!bQarnWideViewChosen || !WideStrip[n] || W < 322 || !head) return;
  if (L.nHeight != nStripHeight || nStripXShrink != 15) return;

  const int b = nStripXPos + StripOffset[n];
  if (QarnWideTraceEnabled()) TraceSideColumns(n, nStripXPos);
  uint16_t* const tiles = pStripTiles;
  const int x0 = nStripXPos;
  nStripClipLeft = 0;
  nStripClipRight = W;
  bQarnWideMarginsOnly = 1;
  for (int k = 0; k < 16; k++) {
    const int x = k < 8 ? b - 128 + 16 * k : b + 336 + 16 * (k - 8);
    if (x < -15 || x >= W) continue;
    nStripXPos = x;
    pStripTiles = QarnWideLayers[n].Columns[k][0];
    pSpriteColumnTable[31]();
  }
  pStripTiles = tiles;
  nStripXPos = x0;
  bQarnWideMarginsOnly = 0;
}
