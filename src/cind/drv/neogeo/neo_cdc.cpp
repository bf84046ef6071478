// The Neo Geo CD controller on the 68000 side: register file, decoder registers, DMA, transfer
// window, uploads, vector switch and memory card. The drive link and sector pacing are in
// neo_cd_link.cpp.
#include <algorithm>
#include <cstring>
#include <vector>

#include "cind/cind_log.h"
#include "cind/drv/neogeo/neo_cd.h"
#include "cind/drv/neogeo/neo_picture.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_text.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cind/snd/cind_ym2610.h"
#include "cpu/m68000/m68k_bus.h"
#include "cpu/m68000/sek.h"
#include "cpu/z80_intf.h"

int32_t nff0002, nff0004;
int32_t bNeoCDIRQEnabled;
int32_t nNeoCDIRQVector;
int32_t nNeoCDCyclesIRQ;
int32_t nNeoCDMode;
int32_t nLC8951Register;
int32_t LC8951RegistersR[16];
int32_t LC8951RegistersW[16];
uint8_t NeoCDSectorData[NEO_CD_SECTOR];
int32_t NeoCDSectorLBA;
int32_t NeoCDSectorMin, NeoCDSectorSec, NeoCDSectorFrm;
uint8_t bNeoCDLoadSector;
int32_t NeoCDAssyStatus = 9;
uint8_t NeoCDCommsCommandFIFO[10];
uint8_t NeoCDCommsStatusFIFO[10];
int32_t NeoCDCommsWordCount;
uint8_t bNeoCDCommsClock = 1;
int32_t NeoCDDMAAddress1, NeoCDDMAAddress2;
int32_t NeoCDDMAValue1, NeoCDDMAValue2;
int32_t NeoCDDMACount;
int32_t NeoCDDMAMode;
int32_t nActiveTransferArea = -1;
int32_t nSpriteTransferBank = -1;
int32_t nADPCMTransferBank = -1;
uint8_t nTransferWriteEnable;
uint8_t NeoCDOBJBankUpdate[4];
int32_t nNeoCDSpriteSlot;
int32_t nNeoCDTextSlot;
int32_t NeoCDVectorSwitch;
CindLogRepeats NeoCDLogLines;
int32_t nNeoCDBusAccessesThisFrame;
int32_t nNeoCDPlaySectorsThisFrame;
NeoWorkCounts NeoWork;

namespace {

enum : uint32_t { SPRITE_BANK = 0x100000, ADPCM_HALF = 0x80000, FIX_RAM = 0x20000 };

uint16_t HostWord(const uint8_t* memory, uint32_t offset) {
  uint16_t w;
  std::memcpy(&w, memory + offset, 2);
  return w;
}

// ---- Decoder --------------------------------------------------------------------------------------

// The header registers: the four header bytes of the sector, or zeros while W11 bit 0 asks so.
void LoadHeaderRegisters() {
  for (int i = 0; i < 4; i++) {
    LC8951RegistersR[4 + i] = (LC8951RegistersW[11] & 1) ? 0 : int8_t(NeoCDSectorData[12 + i]);
  }
}

uint8_t DecoderRead() {
  const int i = nLC8951Register & 0x0F;
  const uint8_t value = uint8_t(LC8951RegistersR[i]);
  if (i == 13) LC8951RegistersR[1] |= 0x20;
  if (i == 3) {
    int low = LC8951RegistersR[3] & 0x0F;
    LC8951RegistersR[3] = (LC8951RegistersR[1] & 0x40) ? low : (low | 0xF0);
  }
  nLC8951Register = (i + 1) & 0x0F;
  return value;
}

void DecoderWrite(uint8_t b) {
  const int i = nLC8951Register & 0x0F;
  switch (i) {
    case 3: LC8951RegistersW[3] = b & 0x0F; break;
    case 6:
      LC8951RegistersW[6] = -1;
      LC8951RegistersR[1] &= ~0x08;
      break;
    case 7:
      LC8951RegistersW[7] = -1;
      LC8951RegistersR[1] &= ~0x40;
      break;
    case 11:
      LC8951RegistersW[11] = b;
      NeoCDUpdatePosition();
      break;
    case 15: NeoCDResetLC8951(); break;
    default: LC8951RegistersW[i] = b; break;
  }
  nLC8951Register = (nLC8951Register + 1) & 0x0F;
}

// ---- DMA ------------------------------------------------------------------------------------------

// The DMA's lines, which a program can repeat for ever.
CindLogRepeats DMALines;

// The vector guard of the word copies: a copy of 128 zero bytes to address 0 would wipe the
// program's vector table.
bool BlankVectorCopy() {
  if (NeoCDDMAAddress2 != 0) return false;
  for (int i = 0; i < 64; i++) {
    if (M68KReadWord(uint32_t(NeoCDDMAAddress1) + 2 * uint32_t(i))) return false;
  }
  if (DMALines.Write(0, 0)) cprintf(0, "(DMA) Inhibit blank vector table write into 68k ram-vectspace\n");
  return true;
}

// The running DMA: units it may still move, whatever its own writes do to the count register, and
// those the bus time left to the host frame carries.
bool bDMARunning = false;
int32_t nDMAUnitsLeft = 0;
int32_t nDMAUnitsNow = 0;

bool NextUnit() {
  // A count of zero or less moves nothing; the count ends at -1 either way.
  if (NeoCDDMACount <= 0 || nDMAUnitsLeft <= 0) {
    NeoCDDMACount = -1;
    nDMAUnitsLeft = 0;
    return false;
  }
  // The bus time is spent: the rest waits for the next frame.
  if (nDMAUnitsNow <= 0) return false;
  NeoCDDMACount--;
  nDMAUnitsLeft--;
  nDMAUnitsNow--;
  return true;
}

// Addresses step as the bus counts: they wrap, whatever a program or an image put there.
void Advance(int32_t& address, uint32_t bytes) { address = int32_t(uint32_t(address) + bytes); }

bool IsSectorKind(int32_t kind) { return kind == 0xFF89 || kind == 0xFFC5 || kind == 0xFC2D; }

void SectorDMA(int stride) {
  const uint8_t* source = NeoCDDMASource();
  if (!source) {
    nDMAUnitsLeft = 0;
    return;
  }
  // The count the source was checked against: the sector ends there.
  nDMAUnitsLeft = nDMAUnitsNow = std::min(nDMAUnitsLeft, std::max(NeoCDDMACount, 0));
  while (NextUnit()) {
    M68KWriteByte(uint32_t(NeoCDDMAAddress1), source[0]);
    M68KWriteByte(uint32_t(NeoCDDMAAddress1) + uint32_t(stride / 2), source[1]);
    source += 2;
    Advance(NeoCDDMAAddress1, uint32_t(stride));
  }
  LC8951RegistersW[6] = 0;
  LC8951RegistersR[1] |= 0x48;
}

// Bytes a unit of each kind writes; 0 for a kind that moves nothing.
uint32_t UnitBytes(int32_t kind) {
  switch (kind) {
    case 0xFFCD: case 0xFFDD: case 0xFE3D: case 0xFE6D: case 0xFF89: case 0xFFC5: return 2;
    case 0xE2DD: case 0xF2DD: case 0xFEF5: case 0xFC2D: return 4;
    case 0xCFFD: return 8;
    default: return 0;
  }
}

// Bus accesses a unit of each kind makes.
int32_t UnitAccesses(int32_t kind) {
  switch (kind) {
    case 0xFFCD: case 0xFFDD: return 1;
    case 0xE2DD: case 0xF2DD: case 0xCFFD: return 4;
    default: return 2;
  }
}

// What one DMA may write: the 68000's whole 24-bit address space, once.
constexpr uint32_t kBusBytes = 0x1000000;
// The DMA's kind word holds two marks above its 16 bits while a DMA waits for the bus: it goes on
// in the next frame, with the vector guard its start decided.
constexpr int32_t kDMAWaiting = 0x10000, kDMAGuarded = 0x20000;

void RunDMA(bool resumed) {
  // A start that the DMA writes itself is no new DMA: the bus is busy.
  if (bDMARunning) return;
  const int32_t kind = NeoCDDMAMode & 0xFFFF;
  const uint32_t unit = UnitBytes(kind);
  const int32_t units = unit ? std::clamp(NeoCDDMACount, 0, int32_t(kBusBytes / unit)) : 0;
  const int32_t cost = UnitAccesses(kind);
  bDMARunning = true;
  nDMAUnitsLeft = units;
  // A sector's few units always go at once.
  nDMAUnitsNow = IsSectorKind(kind) ? units
                                    : std::min(units, std::max(kNeoCDFrameBusAccesses - nNeoCDBusAccessesThisFrame, 0) / cost);
  const int32_t before = nDMAUnitsLeft;
  bool guard = false;
  switch (kind) {
    case 0xFFCD:
    case 0xFFDD:
      while (NextUnit()) {
        M68KWriteWord(uint32_t(NeoCDDMAAddress1), uint16_t(NeoCDDMAValue1));
        Advance(NeoCDDMAAddress1, 2);
      }
      break;
    case 0xE2DD:
    case 0xF2DD:
      while (NextUnit()) {
        M68KWriteWord(uint32_t(NeoCDDMAAddress2), uint16_t(M68KReadByte(uint32_t(NeoCDDMAAddress1))));
        M68KWriteWord(uint32_t(NeoCDDMAAddress2) + 2, uint16_t(M68KReadByte(uint32_t(NeoCDDMAAddress1) + 1)));
        Advance(NeoCDDMAAddress1, 2);
        Advance(NeoCDDMAAddress2, 4);
      }
      break;
    case 0xFE3D:
    case 0xFE6D:
      guard = resumed ? (NeoCDDMAMode & kDMAGuarded) != 0 : BlankVectorCopy();
      while (NextUnit()) {
        uint16_t w = uint16_t(M68KReadWord(uint32_t(NeoCDDMAAddress1)));
        if (!guard || uint32_t(NeoCDDMAAddress2) >= 0x80) M68KWriteWord(uint32_t(NeoCDDMAAddress2), w);
        Advance(NeoCDDMAAddress1, 2);
        Advance(NeoCDDMAAddress2, 2);
      }
      break;
    case 0xFEF5:
      while (NextUnit()) {
        M68KWriteWord(uint32_t(NeoCDDMAAddress1), uint16_t(uint32_t(NeoCDDMAAddress1) >> 16));
        M68KWriteWord(uint32_t(NeoCDDMAAddress1) + 2, uint16_t(NeoCDDMAAddress1));
        Advance(NeoCDDMAAddress1, 4);
      }
      break;
    case 0xCFFD:
      while (NextUnit()) {
        const uint32_t a = uint32_t(NeoCDDMAAddress1);
        M68KWriteWord(a, uint16_t(a >> 24));
        M68KWriteWord(a + 2, uint16_t(a >> 16));
        M68KWriteWord(a + 4, uint16_t(a >> 8));
        M68KWriteWord(a + 6, uint16_t(a));
        Advance(NeoCDDMAAddress1, 8);
      }
      break;
    case 0xFF89:
    case 0xFFC5: SectorDMA(2); break;
    case 0xFC2D: SectorDMA(4); break;
    default:
      if (DMALines.Write(uint32_t(NeoCDDMAMode) << 8 ^ SekGetPC(-1), 3, 2)) {
        cprintf(3, "    Unknown transfer type 0x%04X (PC: 0x%06X)\n", NeoCDDMAMode, SekGetPC(-1));
        cprintf(0, "    ??? : 0x%08X  0x%08X 0x%04X 0x%04X 0x%08X\n", NeoCDDMAAddress1, NeoCDDMAAddress2, NeoCDDMAValue1,
                NeoCDDMAValue2, NeoCDDMACount);
      }
      break;
  }
  const int32_t moved = before - nDMAUnitsLeft;
  nNeoCDBusAccessesThisFrame += moved * cost;
  NeoWork.dmaUnits += uint64_t(moved);
  bDMARunning = false;
  if (nDMAUnitsLeft > 0) {
    // The rest goes on when the bus is free again; the 68000 waits for it.
    NeoCDDMACount = std::min(NeoCDDMACount, nDMAUnitsLeft);
    NeoCDDMAMode = kind | kDMAWaiting | (guard ? kDMAGuarded : 0);
    SekRunEnd();
    return;
  }
  if (resumed) {
    NeoCDDMAMode &= ~(kDMAWaiting | kDMAGuarded);
  } else if (nNeoCDBusAccessesThisFrame > kNeoCDFrameBusAccesses) {
    // A DMA that runs whole (a sector's) past the frame's bus time holds the 68000 to the frame's
    // end.
    NeoHold68000ToFrameEnd();
  }
}

void DMAControl(uint8_t value) {
  if (value & 0x40) {
    RunDMA(false);
  } else if (value == 0) {
    NeoCDDMAAddress1 = NeoCDDMAAddress2 = 0;
    NeoCDDMAValue1 = NeoCDDMAValue2 = 0;
    NeoCDDMACount = 0;
  }
}

void SetHigh(int32_t* reg, uint16_t v) { *reg = int32_t((uint32_t(*reg) & 0xFFFF) | uint32_t(v) << 16); }
void SetLow(int32_t* reg, uint16_t v) { *reg = int32_t((uint32_t(*reg) & 0xFFFF0000) | v); }

// ---- Uploads ----------------------------------------------------------------------------------------

// Tiles written through the window since an upload last ended: an upload's end asks only for
// those. A bank (or the fix RAM) marked whole has its next decode done over all of it, as after a
// reset, so that the tiles and their flags come out as a whole decode makes them.
template <uint32_t N>
struct TileMarks {
  uint64_t bits[N / 64];
  uint16_t list[N];  // each marked tile once, in the order marked
  uint32_t count;
  void Mark(uint32_t t) {
    uint64_t& word = bits[t / 64];
    const uint64_t bit = uint64_t(1) << (t % 64);
    if (word & bit) return;
    word |= bit;
    list[count++] = uint16_t(t);
  }
  // Calls f(tile) for each marked tile and clears the marks.
  template <typename F>
  void Take(F f) {
    for (uint32_t i = 0; i < count; i++) {
      bits[list[i] / 64] = 0;
      f(uint32_t(list[i]));
    }
    count = 0;
  }
};
constexpr uint32_t kBankTiles = SPRITE_BANK / 128, kFixTiles = FIX_RAM / 32;
TileMarks<kBankTiles> SpriteTileWritten[4];
TileMarks<kFixTiles> FixTileWritten;
bool bSpriteBankWhole[4] = {true, true, true, true};
bool bFixWhole = true;

// Tiles an upload's end asked for wait until a picture needs them (NeoCDDecodeUploads): however
// many uploads end before it, a picture decodes each once. A write into a waiting tile during the
// next upload keeps the byte it overwrites, so that the tile still decodes to what its end saw
// should that upload never end (a machine reset); outside an upload such a write decodes it first.
struct KeptByte {
  uint32_t at;
  uint8_t was, now;
};
// The log's bound: past it the logged tiles are decoded at once, as every end once decoded them.
constexpr size_t kKeptBytes = 0x10000;

template <uint32_t N, uint32_t kTileBytes>
class WaitingTiles {
 public:
  bool Has(uint32_t t) const { return bits[t / 64] >> (t % 64) & 1; }
  void Add(uint32_t t) {
    if (Has(t)) return;
    bits[t / 64] |= uint64_t(1) << (t % 64);
    count++;
  }
  void Remove(uint32_t t) {
    if (!Has(t)) return;
    bits[t / 64] &= ~(uint64_t(1) << (t % 64));
    count--;
  }
  // Tiles [first, first + n), n a multiple of 64, decoded whole by other means.
  void Forget(uint32_t first, uint32_t n) {
    for (uint32_t w = first / 64; w < (first + n) / 64; w++) {
      count -= uint32_t(__builtin_popcountll(bits[w]));
      bits[w] = 0;
    }
    kept.clear();
  }

  // Each waiting tile, in tile order, through decode(tile).
  template <typename F>
  void DecodeAll(F decode) {
    for (uint32_t w = 0; count && w < N / 64; w++) {
      while (bits[w]) {
        const uint32_t t = w * 64 + uint32_t(__builtin_ctzll(bits[w]));
        bits[w] &= bits[w] - 1;
        count--;
        decode(t);
      }
    }
  }

  // Bytes [at, at + n) of memory become `now`; `open`: an upload is open, so nothing draws the
  // tile before the upload ends.
  template <typename F>
  void BeforeWrite(uint8_t* memory, uint32_t at, const uint8_t* now, uint32_t n, bool open, F decode) {
    const uint32_t t = at / kTileBytes;
    if (!Has(t) || std::memcmp(memory + at, now, n) == 0) return;
    if (!open) {
      Remove(t);
      decode(t);
      return;
    }
    if (kept.size() + n > kKeptBytes) {
      Settle(memory, [](uint32_t) { return false; }, decode);
      if (!Has(t)) return;
    }
    for (uint32_t i = 0; i < n; i++) kept.push_back({at + i, memory[at + i], 0});
  }

  // The logged tiles that endsAgain(tile) does not end anew are decoded as their ends saw them:
  // the memory goes back to those bytes for the decode, and on to what was written after.
  template <typename K, typename F>
  void Settle(uint8_t* memory, K endsAgain, F decode) {
    bool any = false;
    for (const KeptByte& k : kept) any = any || (Has(k.at / kTileBytes) && !endsAgain(k.at / kTileBytes));
    if (any) {
      for (auto k = kept.rbegin(); k != kept.rend(); ++k) {
        k->now = memory[k->at];
        memory[k->at] = k->was;
      }
      for (const KeptByte& k : kept) {
        const uint32_t t = k.at / kTileBytes;
        if (Has(t) && !endsAgain(t)) {
          Remove(t);
          decode(t);
        }
      }
      for (const KeptByte& k : kept) memory[k.at] = k.now;
    }
    kept.clear();
  }

 private:
  uint64_t bits[N / 64] = {};
  uint32_t count = 0;
  std::vector<KeptByte> kept;
};
WaitingTiles<4 * kBankTiles, 128> SpriteTilesWaiting;
WaitingTiles<kFixTiles, 32> FixTilesWaiting;

void DecodeFix(int start, int length) {
  NeoUpdateText(start, length, NeoTextRAM, NeoTextROM[0]);
  NeoWork.fixTilesDecoded += uint64_t(length) / 32;
}

// One tile into slot 0, whatever slot an open upload selected.
void DecodeFixTile(uint32_t t) {
  NeoUpdateTextSlot(0, int(t * 32), 32, NeoTextRAM);
  NeoWork.fixTilesDecoded++;
}

// With slot 0 selected: the whole fix RAM, or the tiles written since, which then wait.
void DecodeWrittenFix() {
  if (bFixWhole) {
    DecodeFix(0, FIX_RAM);
    FixTileWritten.Take([](uint32_t) {});
    FixTilesWaiting.Forget(0, kFixTiles);
    bFixWhole = false;
    return;
  }
  FixTileWritten.Take([](uint32_t t) { FixTilesWaiting.Add(t); });
}

// A tile whose bytes are those it was last decoded from decodes to what slot 0 holds already.
void DecodeSpriteTile(size_t t) {
  NeoWork.spriteBytesExamined += 128;
  if (std::memcmp(NeoSpriteRAM + t, NeoSpriteRAMDecoded + t, 128) == 0) return;
  NeoPictureSpriteTile(uint32_t(t / 128));
  NeoDecodeSpritesCD(NeoSpriteRAM + t, NeoSpriteROM[0] + t, 128);
  std::memcpy(NeoSpriteRAMDecoded + t, NeoSpriteRAM + t, 128);
  if (uint8_t* flags = NeoSpriteTileFlags[0]) flags[t / 128] = NeoTileBlank(NeoSpriteROM[0] + t, 128);
}

void DecodeSpriteTileAt(uint32_t t) { DecodeSpriteTile(size_t(t) * 128); }

void SpriteUploadBegin() {
  NeoSetSpriteSlot(1);
  nNeoCDSpriteSlot = 1;
  std::memset(NeoCDOBJBankUpdate, 0, sizeof(NeoCDOBJBankUpdate));
}

void SpriteUploadEnd() {
  // Bands of the picture held back so far show the tiles as they stand.
  NeoPictureChanging();
  NeoSetSpriteSlot(0);
  nNeoCDSpriteSlot = 0;
  // A tile written in a bank this end leaves alone keeps what the end before it saw.
  SpriteTilesWaiting.Settle(
      NeoSpriteRAM, [](uint32_t t) { return NeoCDOBJBankUpdate[t / kBankTiles] == 1; }, DecodeSpriteTileAt);
  for (int b = 0; b < 4; b++) {
    if (NeoCDOBJBankUpdate[b] != 1) continue;
    if (bSpriteBankWhole[b]) {
      NeoCDDecodeSpriteBank(b);
    } else {
      const uint32_t first = uint32_t(b) * kBankTiles;
      SpriteTileWritten[b].Take([first](uint32_t t) { SpriteTilesWaiting.Add(first + t); });
    }
  }
}

void FixUploadBegin() {
  NeoSetTextSlot(1);
  nNeoCDTextSlot = 1;
}

void FixUploadEnd() {
  NeoSetTextSlot(0);
  nNeoCDTextSlot = 0;
  // Every tile written since the last end is marked, so this end asks for all of them anew.
  FixTilesWaiting.Settle(NeoTextRAM, [](uint32_t) { return true; }, DecodeFixTile);
  DecodeWrittenFix();
}

// ---- Transfer window ------------------------------------------------------------------------------

// The byte of a byte-lane area (ADPCM, Z80, fix) that a window address reaches, or null.
uint8_t* LaneByte(uint32_t address) {
  switch (nActiveTransferArea) {
    case 1:
      // The half is -1 until the program picks one (a restored state may hold anything).
      if (nADPCMTransferBank < 0 || nADPCMTransferBank > int32_t(ADPCM_HALF)) return nullptr;
      return YM2610ADPCMBROM[0] + nADPCMTransferBank + ((address >> 1) & 0x7FFFF);
    case 4: return (address & 0xE0000) ? nullptr : NeoZ80ROMActive + ((address >> 1) & 0xFFFF);
    case 5: return NeoTextRAM + ((address >> 1) & 0x1FFFF);
    default: return nullptr;
  }
}

// The sprite RAM offset a window address reaches, or -1 before the program has picked a bank.
int64_t SpriteOffset(uint32_t address) {
  if (nSpriteTransferBank < 0 || nSpriteTransferBank > int32_t(3 * SPRITE_BANK)) return -1;
  return int64_t(nSpriteTransferBank) + (address & 0xFFFFF);
}

void SpriteWrite(int64_t at, const uint8_t* bytes, uint32_t n) {
  SpriteTilesWaiting.BeforeWrite(NeoSpriteRAM, uint32_t(at), bytes, n, nNeoCDSpriteSlot == 1, DecodeSpriteTileAt);
  std::memcpy(NeoSpriteRAM + at, bytes, n);
  const int bank = nSpriteTransferBank >> 20;
  NeoCDOBJBankUpdate[bank] = 1;
  SpriteTileWritten[bank].Mark(uint32_t(at % SPRITE_BANK) / 128);
}

void LaneWrite(uint32_t address, uint8_t value) {
  uint8_t* b = LaneByte(address);
  if (!b) return;
  if (nActiveTransferArea == 5) {
    const uint32_t at = (address >> 1) & 0x1FFFF;
    FixTilesWaiting.BeforeWrite(NeoTextRAM, at, &value, 1, nNeoCDTextSlot == 1, DecodeFixTile);
    FixTileWritten.Mark(at / 32);
  }
  *b = value;
}

}  // namespace

// ---- Handlers -------------------------------------------------------------------------------------

uint16_t NeoCDReadWord(uint32_t address) {
  switch (address & 0xFFFF) {
    case 0x0004: return uint16_t(nff0004);
    case 0x011C: {
      uint16_t v = uint16_t(0xFFFF & ~0x0300) | uint16_t((~NeoSystem & 3) << 8);
      if (!(NeoCDBios & 2)) v &= ~0x1000;
      return v;
    }
    default: return 0xFFFF;
  }
}

uint8_t NeoCDReadByte(uint32_t address) {
  switch (address & 0xFFFF) {
    case 0x0017: return uint8_t(nNeoCDMode);
    case 0x0101: return uint8_t(nLC8951Register);
    case 0x0103: return DecoderRead();
    case 0x0161: return NeoCDCommsRead();
    default: return 0xFF;
  }
}

void NeoCDWriteWord(uint32_t address, uint16_t value) {
  switch (address & 0xFFFF) {
    case 0x0002: nff0002 = value; break;
    case 0x0004: nff0004 = value; break;
    case 0x000E: NeoApplyInterrupts(value); break;
    case 0x0064: SetHigh(&NeoCDDMAAddress1, value); break;
    case 0x0066: SetLow(&NeoCDDMAAddress1, value); break;
    case 0x0068: SetHigh(&NeoCDDMAAddress2, value); break;
    case 0x006A: SetLow(&NeoCDDMAAddress2, value); break;
    case 0x006C: NeoCDDMAValue1 = value; break;
    case 0x006E: NeoCDDMAValue2 = value; break;
    case 0x0070: SetHigh(&NeoCDDMACount, value); break;
    case 0x0072: SetLow(&NeoCDDMACount, value); break;
    case 0x007E: NeoCDDMAMode = value; break;
    default: break;
  }
}

void NeoCDWriteByte(uint32_t address, uint8_t value) {
  // Byte registers sit at odd addresses; an even address reaches none of them.
  const uint32_t a = address & 0xFFFF;
  if (!(a & 1)) return;
  switch (a) {
    case 0x000F: NeoApplyInterrupts(value); break;
    case 0x0017: nNeoCDMode = value; break;
    case 0x0061: DMAControl(value); break;
    case 0x0101: nLC8951Register = value & 0x0F; break;
    case 0x0103: DecoderWrite(value); break;
    case 0x0105: nActiveTransferArea = value; break;
    case 0x0111: bNeoEnableSprites = value == 0; break;
    case 0x0115: bNeoEnableText = value == 0; break;
    case 0x0119: bNeoEnableGraphics = value != 0; break;
    case 0x0121: SpriteUploadBegin(); break;
    case 0x0127:
      NeoSyncZ80();
      ZetSetHALT(1);
      break;
    case 0x0129: FixUploadBegin(); break;
    case 0x0141: SpriteUploadEnd(); break;
    case 0x0147:
      NeoSyncZ80();
      ZetSetHALT(0);
      break;
    case 0x0149: FixUploadEnd(); break;
    case 0x0163: NeoCDCommsWrite(value); break;
    case 0x0165: NeoCDCommsClock(value); break;
    case 0x016D: NeoMapVectorTable(value != 0xFF); break;
    case 0x016F: nTransferWriteEnable = value; break;
    case 0x0181:
      bNeoCDIRQEnabled = value != 0;
      bNeoCDCommsClock = 1;
      NeoCDCommsWordCount = 0;
      break;
    case 0x0183:
      if (value == 0) {
        CindYM2610Reset();
        ZetSetRESETLine(1);
      } else {
        ZetSetRESETLine(0);
      }
      break;
    case 0x01A1: nSpriteTransferBank = (value & 3) << 20; break;
    case 0x01A3: nADPCMTransferBank = (value & 1) << 19; break;
    default: break;
  }
}

uint16_t NeoCDVectorReadWord(uint32_t address) {
  const uint32_t a = address & 0x3FE;
  return HostWord((NeoCDVectorSwitch == 0 && a < 0x80) ? NeoVectorActive : Neo68KROMActive, a);
}

uint8_t NeoCDVectorReadByte(uint32_t address) {
  const uint32_t a = address & 0x3FF;
  return ((NeoCDVectorSwitch == 0 && a < 0x80) ? NeoVectorActive : Neo68KROMActive)[a ^ 1];
}

uint16_t NeoCDTransferReadWord(uint32_t address) {
  if (nActiveTransferArea == 0) {
    int64_t at = SpriteOffset(address & ~1u);
    return at < 0 ? 0xFFFF : HostWord(NeoSpriteRAM, uint32_t(at));
  }
  const uint8_t* b = LaneByte(address);
  return b ? uint16_t(0xFF00 | *b) : 0xFFFF;
}

uint8_t NeoCDTransferReadByte(uint32_t address) {
  if (nActiveTransferArea == 0) {
    int64_t at = SpriteOffset(address ^ 1);
    return at < 0 ? 0xFF : NeoSpriteRAM[at];
  }
  const uint8_t* b = LaneByte(address);
  return b ? *b : 0xFF;
}

void NeoCDTransferWriteWord(uint32_t address, uint16_t value) {
  if (nActiveTransferArea == 0) {
    int64_t at = SpriteOffset(address & ~1u);
    if (at < 0) return;
    uint8_t bytes[2];
    std::memcpy(bytes, &value, 2);
    SpriteWrite(at, bytes, 2);
    return;
  }
  LaneWrite(address, uint8_t(value));
}

void NeoCDTransferWriteByte(uint32_t address, uint8_t value) {
  if (nActiveTransferArea == 0) {
    int64_t at = SpriteOffset(address ^ 1);
    if (at < 0) return;
    SpriteWrite(at, &value, 1);
    return;
  }
  LaneWrite(address, value);
}

uint8_t NeoCDMemcardReadByte(uint32_t address) {
  const uint32_t offset = address & 0x1FFFF;
  return ((address & 1) && offset < 0x4000) ? NeoMemoryCard[offset] : 0xFF;
}

void NeoCDMemcardWriteByte(uint32_t address, uint8_t value) {
  const uint32_t offset = address & 0x1FFFF;
  if ((address & 1) && offset < 0x4000) NeoMemoryCard[offset] = value;
}

// ---- Decoder state --------------------------------------------------------------------------------

void NeoCDUpdatePosition() {
  const int32_t p = NeoCDSectorLBA + 150;
  NeoCDSectorMin = p / 4500;
  NeoCDSectorSec = (p % 4500) / 75;
  NeoCDSectorFrm = p % 75;
  LoadHeaderRegisters();
}

void NeoCDResetLC8951() {
  nLC8951Register = 0;
  std::memset(LC8951RegistersR, 0, sizeof(LC8951RegistersR));
  std::memset(LC8951RegistersW, 0, sizeof(LC8951RegistersW));
  bNeoCDLoadSector = 0;
  LC8951RegistersR[1] = 0xFF;
  LC8951RegistersR[15] = 0x80;
  std::memset(NeoCDSectorData, 0, sizeof(NeoCDSectorData));
  NeoCDUpdatePosition();
}

uint8_t* NeoCDDMASource() {
  // The same failing DMA again is no news for the log.
  const uint32_t key = uint32_t(NeoCDDMAMode) * 31 + uint32_t(NeoCDDMACount) * 17 +
                       uint32_t(LC8951RegistersW[5] << 8 | LC8951RegistersW[4]) * 7;
  if (LC8951RegistersW[6] == 0) {
    if (DMALines.Write(key + 1, 3)) cprintf(3, "    LC8951 DTTRG status invalid\n");
    return nullptr;
  }
  if (!(LC8951RegistersW[1] & 0x02)) {
    if (DMALines.Write(key + 2, 3)) cprintf(3, "    LC8951 DOUTEN status invalid\n");
    return nullptr;
  }
  const int64_t start = 12 + int64_t(LC8951RegistersW[5]) * 256 + LC8951RegistersW[4];
  auto fits = [&] { return start >= 12 && start + 2 * int64_t(NeoCDDMACount) <= NEO_CD_SECTOR; };
  if (!fits() && NeoGameId() == 0x0044) {
    if (DMALines.Write(key + 3, 0)) cprintf(0, "NeoGeoCD: aof-bonus round patch. dmacnt %X\n", NeoCDDMACount);
    M68KWriteLong(0x10FEFC, 0x800);
    NeoCDDMACount = 0x400;
  }
  // Tested again after the shortening: a late start would still run past the buffer.
  if (!fits()) {
    if (DMALines.Write(key + 4, 3)) cprintf(3, "    DMA transfer exceeds current sector in LC8951 external buffer\n");
    return nullptr;
  }
  // A count below zero moves nothing from a start that may lie past the buffer: its end stands in.
  return NeoCDSectorData + std::min<int64_t>(start, NEO_CD_SECTOR);
}

// A tile whose bytes are those it was last decoded from decodes to what slot 0 holds already: only
// the others are decoded again (a state load would otherwise decode 4 MB). The flags come out as
// NeoUpdateSprites makes them: blank or drawn, blend values cleared.
void NeoCDDecodeSpriteBank(int bank) {
  uint8_t* flags = NeoSpriteTileFlags[0];
  const size_t first = size_t(bank) * SPRITE_BANK;
  bSpriteBankWhole[bank] = false;
  SpriteTileWritten[bank].Take([](uint32_t) {});
  SpriteTilesWaiting.Forget(uint32_t(bank) * kBankTiles, kBankTiles);
  NeoWork.spriteBytesExamined += SPRITE_BANK;
  // Most loads find whole banks unchanged (every rollback does): one comparison for the bank.
  const bool same = std::memcmp(NeoSpriteRAM + first, NeoSpriteRAMDecoded + first, SPRITE_BANK) == 0;
  for (size_t t = first; t < first + SPRITE_BANK; t += 128) {
    uint8_t* flag = flags ? &flags[t / 128] : nullptr;
    if (same || std::memcmp(NeoSpriteRAM + t, NeoSpriteRAMDecoded + t, 128) == 0) {
      if (flag && *flag > 1) {
        NeoPictureSpriteTile(uint32_t(t / 128));
        *flag = 0;
      }
      continue;
    }
    NeoPictureSpriteTile(uint32_t(t / 128));
    NeoDecodeSpritesCD(NeoSpriteRAM + t, NeoSpriteROM[0] + t, 128);
    std::memcpy(NeoSpriteRAMDecoded + t, NeoSpriteRAM + t, 128);
    if (flag) *flag = NeoTileBlank(NeoSpriteROM[0] + t, 128);
  }
}

void NeoCDDecodeFixRAM() {
  bFixWhole = true;
  DecodeWrittenFix();
}

void NeoCDDecodeUploads() {
  if (nNeoCDSpriteSlot == 0) SpriteTilesWaiting.DecodeAll(DecodeSpriteTileAt);
}

void NeoCDDecodeUploadedFix() {
  if (nNeoCDTextSlot == 0) FixTilesWaiting.DecodeAll(DecodeFixTile);
}

void NeoCDForgetUploads() {
  SpriteTilesWaiting.Forget(0, 4 * kBankTiles);
  FixTilesWaiting.Forget(0, kFixTiles);
}

bool NeoCDDMAWaits() { return (NeoCDDMAMode & kDMAWaiting) != 0; }

void NeoCDResumeDMA() { RunDMA(true); }

void NeoCDReset() {
  // Tiles that wait show what their ends saw, whatever an upload the reset cuts short wrote since.
  SpriteTilesWaiting.Settle(NeoSpriteRAM, [](uint32_t) { return false; }, DecodeSpriteTileAt);
  FixTilesWaiting.Settle(NeoTextRAM, [](uint32_t) { return false; }, DecodeFixTile);
  NeoCDLogLines.Forget();
  DMALines.Forget();
  // Whatever the RAMs hold, the first decodes after a reset are whole ones.
  bFixWhole = true;
  std::fill(std::begin(bSpriteBankWhole), std::end(bSpriteBankWhole), true);
  nActiveTransferArea = nSpriteTransferBank = nADPCMTransferBank = -1;
  bNeoCDIRQEnabled = nNeoCDIRQVector = nNeoCDCyclesIRQ = 0;
  nff0002 = nff0004 = 0;
  NeoCDDMAAddress1 = NeoCDDMAAddress2 = NeoCDDMAValue1 = NeoCDDMAValue2 = 0;
  NeoCDDMACount = NeoCDDMAMode = 0;
  NeoCDVectorSwitch = 0;
  bNeoCDCommsClock = 1;
  NeoCDCommsWordCount = 0;
  std::memset(NeoCDCommsCommandFIFO, 0, sizeof(NeoCDCommsCommandFIFO));
  std::memset(NeoCDCommsStatusFIFO, 0, sizeof(NeoCDCommsStatusFIFO));
  NeoCDAssyStatus = 9;
  bNeoCDLoadSector = 0;
  nNeoCDMode = 0;
  NeoCDSectorLBA = 0;
  nTransferWriteEnable = 0;
  nNeoCDSpriteSlot = nNeoCDTextSlot = 0;
  std::memset(NeoCDOBJBankUpdate, 0, sizeof(NeoCDOBJBankUpdate));
  NeoCDResetLC8951();
  CDEmuStop();
}
