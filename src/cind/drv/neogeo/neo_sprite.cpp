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

// A chain head's column from its SCB4 word: 9 bits, 480 and up left of the picture.
inline int HeadColumn(uint16_t scb4, int width) {
  int x = scb4 >> 7;
  if (x >= 480) x -= 512;
  if (width == 304) x -= 8;
  return x;
}
inline int HeadLine(uint16_t yControl) { return -(yControl >> 7) & 0x1FF; }
// A column moved by n: a chain kept sticky walk after walk moves its column without end, and the
// sum wraps as an int's does.
inline int Moved(int column, int n) { return int(uint32_t(column) + uint32_t(n)); }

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

  // What a strip takes from the one before and from its own blocks; SpriteRun says the same of a
  // walk that chooses no widescreen view.
  if (nStripYControl & kSticky) {
    nStripXPos = Moved(nStripXPos, nStripXShrink + 1);  // right of the previous strip, not cut to 9 bits
  } else {
    nStripYPos = HeadLine(nStripYControl);
    nStripXPos = hasCaptured ? captured : HeadColumn(scb4, W);
    nStripYShrink = scb2 & 0xFF;
    nStripHeight = nStripYControl & 0x3F;
  }

  if (nSpriteEnable != 0xFF && NeoSpriteGroup[n] <= 7 && !(nSpriteEnable >> NeoSpriteGroup[n] & 1)) return;
  if (!(nCindLayer & 4) && NeoSpriteGroup[n] == 0xFF) return;

  if (nStripHeight != 0) {
    nStripXShrink = (scb2 >> 8) & 0xF;
    const int column = nStripXPos, d = QarnWideStripOffset(n);
    nStripXPos = Moved(column, d);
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
    nStripXPos = column;  // the stored position stays free of the offset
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

int NeoRenderSprites() {
  // Tiles the CD system's uploads ended wait for the picture that needs them.
  if ((nNeoSystemKind & NEO_SYS_CD) && NeoSpriteWalkRuns()) NeoCDDecodeUploads();
  return NeoRenderSpritesOf(NeoGameId(), true);
}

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
  if (nNeoSpriteCount > 0) {
    NeoWork.spriteStrips += uint64_t(nNeoSpriteCount);
    if (draw) NeoWork.spriteStripsDrawn += uint64_t(nNeoSpriteCount);
  }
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

bool NeoSpriteWalkRuns() { return WalkRuns(); }

// ---- Walks that draw nothing -------------------------------------------------------------------------

// A strip hands the next its position X, shrink K, first line Y, height H and vertical shrink Z
// (DrawSprite). Given whether H is 0 when it begins, a run of strips leaves
//   X' = xi X + alpha K + beta,   K' = kappa K + gamma,
// and Y, H, Z as they came or its own (`set`): sums that two runs in a row compose into one. A tree
// of such runs over the sprite numbers finds what a walk leaves in a few steps, and a changed block
// costs a path of it, so that walks with nothing to set the strip from are not walked one by one.
namespace {

struct Branch {
  uint32_t xi, alpha, beta;  // modulo 2^32, as the walk's int sums wrap
  uint32_t kappa, gamma;
  bool set;
  uint16_t y;
  uint8_t h, z;
  bool operator==(const Branch&) const = default;
};
struct SpriteRun {
  Branch when[2];  // [H != 0 as the run begins]
  bool operator==(const SpriteRun&) const = default;
};

constexpr SpriteRun kNoSprites = {{{1, 0, 0, 1, 0, false, 0, 0, 0}, {1, 0, 0, 1, 0, false, 0, 0, 0}}};

// a, then b.
SpriteRun Then(const SpriteRun& a, const SpriteRun& b) {
  SpriteRun r;
  for (int e = 0; e < 2; e++) {
    const Branch& f = a.when[e];
    const Branch& g = b.when[f.set ? f.h != 0 : e];
    Branch& o = r.when[e];
    o.xi = g.xi & f.xi;
    o.alpha = g.xi * f.alpha + g.alpha * f.kappa;
    o.beta = g.xi * f.beta + g.alpha * f.gamma + g.beta;
    o.kappa = g.kappa & f.kappa;
    o.gamma = g.kappa * f.gamma + g.gamma;
    o.set = f.set || g.set;
    const Branch& yhz = g.set ? g : f;
    o.y = yhz.y;
    o.h = yhz.h;
    o.z = yhz.z;
  }
  return r;
}

SpriteRun OneSprite(int n) {
  const uint16_t* vram = Vram();
  const uint16_t y = vram[kSCB3 + n], scb2 = vram[kSCB2 + n];
  const uint32_t k = (scb2 >> 8) & 0xF;
  SpriteRun r;
  if (y & kSticky) {
    // X + K + 1; the shrink becomes its own only under a head with a height.
    r.when[0] = {1, 1, 1, 1, 0, false, 0, 0, 0};
    r.when[1] = {1, 1, 1, 0, k, false, 0, 0, 0};
    return r;
  }
  // A head: its own position, line, height and vertical shrink; its own shrink if it has a height.
  const uint8_t h = y & 0x3F;
  Branch b{};
  b.beta = uint32_t(HeadColumn(vram[kSCB4 + n], nNeoScreenWidth));
  b.kappa = h ? 0 : 1;
  b.gamma = h ? k : 0;
  b.set = true;
  b.y = uint16_t(HeadLine(y));
  b.h = h;
  b.z = uint8_t(scb2 & 0xFF);
  r.when[0] = r.when[1] = b;
  return r;
}

constexpr int kLeaves = 512;
SpriteRun Runs[2 * kLeaves];  // Runs[1] all sprites; Runs[kLeaves + n] sprite n
// Sprites whose blocks changed since the tree was last brought up to date, each once.
bool SpriteChanged[kSprites];
int ChangedSprites[kSprites];
int nChanged;

// A program may write one block all through a frame: the tree follows once a walk needs it, and a
// run that comes out as it was stops the climb.
void CatchUpRuns() {
  for (int k = 0; k < nChanged; k++) {
    const int n = ChangedSprites[k];
    SpriteChanged[n] = false;
    int i = kLeaves + n;
    const SpriteRun run = OneSprite(n);
    if (run == Runs[i]) continue;
    Runs[i] = run;
    for (i /= 2; i > 0; i /= 2) {
      const SpriteRun up = Then(Runs[2 * i], Runs[2 * i + 1]);
      if (up == Runs[i]) break;
      Runs[i] = up;
    }
  }
  nChanged = 0;
}

// Sprites [first, end) in order.
SpriteRun RunOf(int first, int end) {
  SpriteRun left = kNoSprites, right = kNoSprites;
  for (int l = first + kLeaves, r = end + kLeaves; l < r; l /= 2, r /= 2) {
    if (l & 1) left = Then(left, Runs[l++]);
    if (r & 1) right = Then(Runs[--r], right);
  }
  return Then(left, right);
}

}  // namespace

void NeoSpriteWalksBegin() {
  for (int k = 0; k < nChanged; k++) SpriteChanged[ChangedSprites[k]] = false;
  nChanged = 0;
  for (int n = 0; n < kLeaves; n++) Runs[kLeaves + n] = n < kSprites ? OneSprite(n) : kNoSprites;
  for (int i = kLeaves - 1; i > 0; i--) Runs[i] = Then(Runs[2 * i], Runs[2 * i + 1]);
  NeoWork.spriteStrips += kSprites;
}

void NeoSpriteWalksChanged(uint32_t offset) {
  // SCB2, SCB3 and SCB4 words, 0x400 bytes apart from byte 0x10000.
  if (offset < 2 * kSCB2 || offset >= 2 * kSCB2 + 0xC00) return;
  const int n = int(offset & 0x3FF) / 2;
  if (n >= kSprites || SpriteChanged[n]) return;
  SpriteChanged[n] = true;
  ChangedSprites[nChanged++] = n;
}

void NeoSpriteWalksRun(uint16_t gameId) {
  if (!WalkRuns() || nNeoSpriteCount <= 0) return;
  CatchUpRuns();
  const int start = WalkStart(gameId), end = start + nNeoSpriteCount;
  SpriteRun walk;
  if (start == 0 && end == kSprites) {
    walk = Runs[1];
  } else if (end <= kSprites) {
    walk = RunOf(start, end);
  } else {
    walk = Then(RunOf(start, kSprites), RunOf(0, end - kSprites));
  }
  const Branch& b = walk.when[nStripHeight != 0];
  nStripXPos = int(b.xi * uint32_t(nStripXPos) + b.alpha * uint32_t(nStripXShrink) + b.beta);
  nStripXShrink = int(b.kappa * uint32_t(nStripXShrink) + b.gamma);
  if (b.set) {
    nStripYPos = b.y;
    nStripHeight = b.h;
    nStripYShrink = b.z;
  }
}
