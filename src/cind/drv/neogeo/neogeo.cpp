// ROM loading of a cartridge slot, the sprite tile decoders and the screen clear.
#include <algorithm>
#include <array>
#include <cstring>

#include "cind/cind.h"
#include "cind/load.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_text.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cind/host_settings.h"

// ROM kinds (type & 7) of a Neo Geo ROM list.
enum { KIND_PROGRAM = 1, KIND_TEXT = 2, KIND_SPRITES = 3, KIND_Z80 = 4, KIND_ADPCMA = 5, KIND_ADPCMB = 6 };

static uint32_t RomLength(int index) {
  CindRomDesc ri = {};
  CindDrvGetRomInfo(&ri, uint32_t(index));
  return ri.length;
}

static int RomKind(int index) {
  CindRomDesc ri = {};
  if (CindDrvGetRomInfo(&ri, uint32_t(index))) return -1;
  return int(ri.type & 7);
}

static bool IsSet(const char* name) {
  const char* s = CindDrvGetTextA(DRV_NAME);
  return s && std::strcmp(s, name) == 0;
}

// Loads ROM index at dest + offset, byte i at offset + i × gap, when it fits in the region's size
// bytes; a ROM that would run past the region is refused.
static int LoadInto(uint8_t* region, size_t size, size_t offset, int index, int gap) {
  const uint64_t length = RomLength(index);
  if (length && offset + (length - 1) * uint64_t(gap) + 1 > size) {
    cprintf(3, "ROM %d (%u bytes) does not fit its region\n", index, uint32_t(length));
    return 1;
  }
  return CindLoadRom(region + offset, index, gap);
}

// ---- Program, sprites and samples -------------------------------------------------------------------

static int LoadCode(int first, int count, uint8_t* region, size_t size) {
  const uint32_t code = CindDrvGetHardwareCode();
  size_t at = 0;
  for (int i = 0; i < count;) {
    const int b = first + i;
    const uint32_t length = RomLength(b);
    if (i == 0 && (code & 0x0200)) {
      // The first two ROMs interleave 16 bits at a time.
      if (LoadInto(region, size, at, b, 2) || LoadInto(region, size, at + 1, b + 1, 2)) return 1;
      for (size_t j = 0; 4 * j + 2 < 2 * size_t(length) && at + 4 * j + 3 <= size; j++) {
        CindByteswap(region + at + 4 * j + 1, 2);
      }
      at += 2 * size_t(length);
      i = 2;
      continue;
    }
    if (LoadInto(region, size, at, b, 1)) return 1;
    if (i == 0 && (code & 0x0001)) CindSwapMemBlock(region + at, region + at + length / 2, int(length / 2));
    at += length;
    i++;
  }
  return 0;
}

int NeoLoadCode(int first, int count, uint8_t* dest) { return LoadCode(first, count, dest, SIZE_MAX); }

// The stride between pairs (or groups) of sprite ROMs: the largest of all but the last pair.
static uint32_t SpriteStride(int first, int count) {
  if (IsSet("kof97oro")) return 0;
  uint32_t d = 0;
  for (int i = 0; i < count - 2; i++) d = std::max(d, RomLength(first + i));
  return d;
}

static int LoadSprites(int first, int count, uint8_t* region, size_t size, uint32_t spriteSize) {
  const uint32_t code = CindDrvGetHardwareCode();
  const uint64_t d = SpriteStride(first, count);
  uint64_t o = 0;
  if (!(code & 0x0400)) {
    const int pairs = count / 2;
    for (int p = 0; p < pairs; p++) {
      const int a = first + 2 * p;
      LoadInto(region, size, size_t(o), a, 2);
      LoadInto(region, size, size_t(o + 1), a + 1, 2);
      o += (p == pairs - 1 || IsSet("kof97oro")) ? 2 * uint64_t(RomLength(a)) : 2 * d;
    }
  } else {
    const int groups = count / 4;
    for (int g = 0; g < groups; g++) {
      const int a = first + 4 * g;
      LoadInto(region, size, size_t(o), a, 4);
      LoadInto(region, size, size_t(o + 2), a + 1, 4);
      LoadInto(region, size, size_t(o + 1), a + 2, 4);
      LoadInto(region, size, size_t(o + 3), a + 3, 4);
      o += g == groups - 1 ? 4 * uint64_t(RomLength(a)) : 4 * d;
    }
  }
  if ((code & 0x0004) && spriteSize >= 0x600000 && size >= 0x600000) {
    // The 2 MB blocks at 0x200000 and 0x400000 exchange places.
    uint8_t* temp = CindMalloc(0x600000);
    if (!temp) return 1;
    std::memcpy(temp + 0x200000, region + 0x200000, 0x400000);
    std::memcpy(region + 0x200000, temp + 0x400000, 0x200000);
    std::memcpy(region + 0x400000, temp + 0x200000, 0x200000);
    CindFree(temp);
  }
  return 0;
}

int NeoLoadSprites(int first, int count, uint8_t* dest, uint32_t spriteSize) {
  return LoadSprites(first, count, dest, SIZE_MAX, spriteSize);
}

static int LoadADPCM(int first, int count, uint8_t* region, size_t size) {
  const size_t step = RomLength(first);
  for (int i = 0; i < count; i++) LoadInto(region, size, i * step, first + i, 1);
  return 0;
}

int NeoLoadADPCM(int first, int count, uint8_t* dest) { return LoadADPCM(first, count, dest, SIZE_MAX); }

// ---- The slot's regions -----------------------------------------------------------------------------

struct RomRun {
  int first = -1;
  int count = 0;
};

// The first run of entries of one kind, found among entries 0-126 (the walk looks at 0-128).
static RomRun FindRun(int kind) {
  RomRun run;
  for (int i = 0; i <= 128; i++) {
    const int k = RomKind(i);
    if (k < 0) return run;
    if (k == kind) {
      if (i > 126) return run;
      run.first = i;
      break;
    }
  }
  if (run.first < 0) return run;
  while (RomKind(run.first + run.count) == kind) run.count++;
  return run;
}

static uint32_t RoundUpMB(uint64_t n) { return uint32_t((n + 0xFFFFF) & ~uint64_t(0xFFFFF)); }

static int IpsExpansion(int key) { return bDoIpsPatch ? nIpsMemExpLen[key] : 0; }

// Sprite data size. Each pair is sized from its larger ROM, so that unequal pairs stay inside.
static uint32_t SpriteDataSize(const RomRun& spr) {
  const uint32_t code = CindDrvGetHardwareCode();
  if (spr.count <= 0) return 0;
  if ((code & 0x0004) && (spr.count == 2 || (spr.count == 4 && RomLength(spr.first + 2) == 0x80000))) return 0x600000;
  if (spr.count == 1) return 2 * RomLength(spr.first);
  uint64_t size = 0;
  if (spr.count >= 3) size = uint64_t(SpriteStride(spr.first, spr.count)) * uint64_t(spr.count - 2);
  if (IsSet("kof97oro")) size = 0x2400000;
  if (IsSet("neon")) size = 0x80000;
  const int last = spr.first + spr.count - 2;
  size += 2 * uint64_t(std::max(RomLength(last), RomLength(last + 1)));
  return uint32_t(std::min<uint64_t>(size, 0x7FFFFFFF));
}

static void SetTileMask(int slot, uint32_t size) {
  uint64_t t = 1;
  while (t < size) t <<= 1;
  // A slot without sprite data still has tile 0, so that a tile lookup stays inside.
  nNeoTileMask[slot] = uint32_t(std::max<uint64_t>(t / 128, 1) - 1);
  nNeoMaxTile[slot] = int(size / 128);
}

int NeoLoadRoms() {
  const int slot = nNeoActiveSlot;
  const uint32_t code = CindDrvGetHardwareCode();

  const RomRun prg = FindRun(KIND_PROGRAM);
  const RomRun txt = FindRun(KIND_TEXT);
  const RomRun spr = FindRun(KIND_SPRITES);
  const RomRun z80 = FindRun(KIND_Z80);
  const RomRun pcmA = FindRun(KIND_ADPCMA);
  const RomRun pcmB = FindRun(KIND_ADPCMB);

  uint64_t program = 0;
  for (int i = 0; i < prg.count; i++) program += RomLength(prg.first + i);
  program = RoundUpMB(program) + pNRI->nProgram + IpsExpansion(3) + IpsExpansion(2);
  // The vector tables and the program window read the first megabyte of the program: a set
  // without program ROM (a romdata set can be one) cannot start.
  if (program < 0x100000) {
    cprintf(3, "The set has no program ROM\n");
    return 1;
  }
  nNeo68KROMSize[slot] = nAllCodeSize = int(program);

  const uint32_t spriteData = SpriteDataSize(spr) + pNRI->nSprites;
  nNeoSpriteROMSize[slot] = int(spriteData + IpsExpansion(5));
  SetTileMask(slot, uint32_t(nNeoSpriteROMSize[slot]));

  if (nNeoTextROMSize[slot] == 0) {
    nNeoTextROMSize[slot] = txt.first >= 0 ? int(RomLength(txt.first)) + pNRI->nText + IpsExpansion(6) : 0x80000;
  }

  nNeoADPCMAROMSize[slot] = nNeoADPCMBROMSize[slot] = 0;
  if (pcmA.count > 0) {
    uint32_t largest = 0;
    for (int i = 0; i < pcmA.count; i++) largest = std::max(largest, RomLength(pcmA.first + i));
    nNeoADPCMAROMSize[slot] = int(uint64_t(pcmA.count) * largest) + pNRI->nADPCMA + IpsExpansion(9);
    // ADPCM-B ROM i lands at i × the first one's length; the region holds the last one whole.
    const int firstB = pcmA.first + pcmA.count;
    uint64_t sum = 0, fit = 0;
    for (int i = 0; i < pcmB.count; i++) {
      sum += RomLength(firstB + i);
      fit = std::max(fit, uint64_t(i) * RomLength(firstB) + RomLength(firstB + i));
    }
    nNeoADPCMBROMSize[slot] = int(std::max(sum, fit)) + pNRI->nADPCMB + IpsExpansion(10);
    cprintf(0, "ADPCM-A Size:\t%x\n", nNeoADPCMAROMSize[slot]);
    cprintf(0, "ADPCM-B Size:\t%x\n", nNeoADPCMBROMSize[slot]);
  }
  if (IsSet("pbobblenb")) nNeoADPCMAROMSize[slot] = 0x380000;

  // Z80: a fixed 512 KB area; a larger ROM cannot be shown and is refused.
  NeoZ80ROM[slot] = NeoZ80ROMActive = CindMalloc(0x80000);
  if (!NeoZ80ROM[slot]) return 1;
  std::memset(NeoZ80ROM[slot], 0, 0x80000);
  if (z80.first >= 0 && RomLength(z80.first) > 0x80000) {
    cprintf(3, "Z80 ROM of %u bytes is larger than the 512 KB Z80 area\n", RomLength(z80.first));
    return 1;
  }
  if (z80.first >= 0) CindLoadRom(NeoZ80ROM[slot], z80.first, 1);

  const size_t spriteAlloc = std::max<size_t>(size_t(nNeoSpriteROMSize[slot]), (size_t(nNeoTileMask[slot]) + 1) * 128);
  NeoSpriteROM[slot] = CindMalloc(int(spriteAlloc));
  if (!NeoSpriteROM[slot]) return 1;
  std::memset(NeoSpriteROM[slot], 0, spriteAlloc);
  if (spr.count > 0) {
    CindSetProgressRange(1.0 / spr.count);
    if (spr.count == 1) {
      LoadInto(NeoSpriteROM[slot], spriteAlloc, 0, spr.first, 2);
    } else {
      LoadSprites(spr.first, spr.count, NeoSpriteROM[slot], spriteAlloc, spriteData);
    }
  }

  NeoTextROM[slot] = CindMalloc(nNeoTextROMSize[slot]);
  if (!NeoTextROM[slot]) return 1;
  std::memset(NeoTextROM[slot], 0, size_t(nNeoTextROMSize[slot]));
  if (txt.first >= 0) LoadInto(NeoTextROM[slot], size_t(nNeoTextROMSize[slot]), 0, txt.first, 1);

  cprintf(0, "code size: %x\n", nNeo68KROMSize[slot]);
  const size_t programSize = size_t(nNeo68KROMSize[slot]);
  // Held in whole megabytes: the window at 0x200000 shows a whole megabyte of any bank below the
  // size, which an IPS patch set's expansion may leave short of a megabyte.
  const size_t programHeld = RoundUpMB(programSize);
  uint8_t* program68K = CindMalloc(int(programHeld));
  if (!program68K) return 1;
  std::memset(program68K, 0, programHeld);
  Neo68KROM[slot] = Neo68KROMActive = Neo68KFix[slot] = program68K;
  if (prg.count > 0) {
    if (code & 0x0040) {
      LoadInto(program68K, programSize, 0xC0000, 0, 1);
      LoadCode(prg.first + 1, prg.count - 1, program68K + std::min<size_t>(0x100000, programSize),
               programSize - std::min<size_t>(0x100000, programSize));
    } else {
      LoadCode(prg.first, prg.count, program68K, programSize);
    }
  }

  if (NeoCallbackActive && NeoCallbackActive->OnRomsLoaded) NeoCallbackActive->OnRomsLoaded();

  CindUpdateProgress(0.0, "Preprocessing text layer graphics...", 0);
  NeoDecodeText(0, nNeoTextROMSize[slot], NeoTextROM[slot], NeoTextROM[slot]);
  NeoDecodeSprites(NeoSpriteROM[slot], nNeoSpriteROMSize[slot]);

  if (pcmA.count > 0) {
    const size_t sizeA = size_t(nNeoADPCMAROMSize[slot]);
    YM2610ADPCMAROM[slot] = CindMalloc(int(sizeA));
    if (!YM2610ADPCMAROM[slot]) return 1;
    std::memset(YM2610ADPCMAROM[slot], 0, sizeA);
    const size_t at = IsSet("pbobblenb") ? 0x200000 : 0;
    if (at < sizeA) LoadADPCM(pcmA.first, pcmA.count, YM2610ADPCMAROM[slot] + at, sizeA - at);
    if ((code & 0x0002) && sizeA >= 0x400000) CindSwapMemBlock(YM2610ADPCMAROM[slot], YM2610ADPCMAROM[slot] + 0x200000, 0x200000);
  }
  if (pcmB.count == 0) {
    YM2610ADPCMBROM[slot] = YM2610ADPCMAROM[slot];
    nNeoADPCMBROMSize[slot] = nNeoADPCMAROMSize[slot];
  } else {
    const size_t sizeB = size_t(nNeoADPCMBROMSize[slot]);
    YM2610ADPCMBROM[slot] = CindMalloc(int(sizeB));
    if (!YM2610ADPCMBROM[slot]) return 1;
    std::memset(YM2610ADPCMBROM[slot], 0, sizeB);
    LoadADPCM(pcmA.first + pcmA.count, pcmB.count, YM2610ADPCMBROM[slot], sizeB);
  }

  *pNRI = NeoReallocInfo{};
  return 0;
}

// ---- Tile decoding ----------------------------------------------------------------------------------

// Bit k of a byte at bit 4k: one plane's bits of eight pixels spread to the pixels' nibbles.
static constexpr auto kSpread = [] {
  std::array<uint32_t, 256> t{};
  for (uint32_t v = 0; v < 256; v++) {
    for (int k = 0; k < 8; k++) t[v] |= ((v >> k) & 1) << (4 * k);
  }
  return t;
}();

// One 16 × 16 tile: row r of the left half comes from source bytes 64 + 4r, the right half from 4r;
// `order` names which source byte of the four gives pen bits 0-3.
static void DecodeTile(const uint8_t* src, uint8_t* dst, const int order[4]) {
  uint32_t rows[32];
  for (int r = 0; r < 16; r++) {
    for (int half = 0; half < 2; half++) {
      const uint8_t* b = src + (half ? 4 * r : 64 + 4 * r);
      uint32_t word = 0;
      for (int bit = 0; bit < 4; bit++) word |= kSpread[b[order[bit]]] << bit;
      rows[2 * r + half] = word;
    }
  }
  // Little-endian words, as the renderers read them.
  for (int i = 0; i < 32; i++) {
    for (int j = 0; j < 4; j++) dst[4 * i + j] = uint8_t(rows[i] >> (8 * j));
  }
}

// Cartridge data: bytes 0-3 of a row carry planes 0, 2, 1, 3.
void NeoDecodeSprites(uint8_t* data, int length) {
  static const int kOrder[4] = {0, 2, 1, 3};
  if (length < 0) length = 0;
  // Whole tiles only, in eight steps; a trailing partial tile is left as it is.
  const int tiles = length / 128;
  for (int k = 0; k < 8; k++) {
    CindUpdateProgress(0.125, k == 0 ? "Preprocessing graphics..." : nullptr, 0);
    const int from = int(int64_t(tiles) * k / 8), to = int(int64_t(tiles) * (k + 1) / 8);
    for (int t = from; t < to; t++) DecodeTile(data + size_t(t) * 128, data + size_t(t) * 128, kOrder);
  }
}

// CD sprite RAM: planes 0-3 in byte order; the source keeps the layout the 68000 reads back.
void NeoDecodeSpritesCD(const uint8_t* source, uint8_t* dest, int length) {
  static const int kOrder[4] = {0, 1, 2, 3};
  for (int t = 0; t + 128 <= length; t += 128) DecodeTile(source + t, dest + t, kOrder);
}

// ---- Screen clear -----------------------------------------------------------------------------------

uint32_t NeoClearColour() {
  // Magenta marks a picture drawn with some layers masked.
  return (nSpriteEnable == 0xFF && (nCindLayer & 0x10)) ? NeoPalette[4095] : CindHighCol(255, 0, 255, 0);
}

void NeoClearScreen() { NeoClearScreenWith(NeoClearColour()); }

void NeoClearScreenWith(uint32_t colour) {
  const size_t pixels = size_t(nNeoScreenWidth) * 224;
  if (colour == 0) {
    std::memset(pCindDraw, 0, pixels * size_t(nCindBpp));
    return;
  }
  switch (nCindBpp) {
    case 2: {
      const uint16_t c = uint16_t(colour);
      for (size_t i = 0; i < pixels; i++) std::memcpy(pCindDraw + 2 * i, &c, 2);
      break;
    }
    case 3:
      for (size_t i = 0; i < pixels; i++) {
        pCindDraw[3 * i] = uint8_t(colour);
        pCindDraw[3 * i + 1] = uint8_t(colour >> 8);
        pCindDraw[3 * i + 2] = uint8_t(colour >> 16);
      }
      break;
    case 4:
      for (size_t i = 0; i < pixels; i++) std::memcpy(pCindDraw + 4 * i, &colour, 4);
      break;
    default: break;
  }
}
