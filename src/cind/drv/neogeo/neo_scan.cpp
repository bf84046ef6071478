// The machine's save-state scan: every piece of machine state as a named area in a fixed order, the
// CPUs', sound chip's, clock's and drive's scans in their places, and after a load the rebuild of
// what is not stored (maps, decoded tiles, palette, BIOS).
//
// State images also come from files and from the other player: every loaded value that later
// indexes memory is brought back into the range the machine itself gives it, and the rebuild never
// depends on what the machine held before the load, so that a machine that loaded an image holds
// exactly the image it loaded.
#include <algorithm>
#include <cstring>

#include "cind/cind.h"
#include "cind/snd/cind_ym2610.h"
#include "cind/drv/neogeo/neo_cd.h"
#include "cind/drv/neogeo/neo_input.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_text.h"
#include "cind/drv/neogeo/neo_upd4990a.h"
#include "cind/drv/neogeo/neo_wide.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/sek.h"
#include "cpu/z80_intf.h"

namespace {

constexpr int kMinVersion = 0x029713;
// A frame's cycle carry is its last instruction's overshoot: a loaded one past this would make the
// next frame run, or stand still, for up to billions of cycles.
constexpr int32_t kMaxCycleCarry = 1024;

int ControlKind() { return int(CindDrvGetHardwareCode() & 0xF000); }

void Area(void* data, uint32_t length, const char* name) { ScanVar(data, length, name); }

// A pointer stored as its offset from a base: reported through a temporary, rebuilt after a load
// from the loaded offset when that is one of the offsets the machine uses, else from `fallback`.
template <typename T>
void ScanOffset(int action, T*& pointer, uint8_t* base, const char* name, bool (*valid)(int32_t), int32_t fallback) {
  int32_t offset = int32_t(reinterpret_cast<uint8_t*>(pointer) - base);
  Area(&offset, sizeof offset, name);
  if (action & ACB_WRITE) pointer = reinterpret_cast<T*>(base + (valid(offset) ? offset : fallback));
}

bool GraphicsBankValid(int32_t o) { return o == 0 || o == 0x10000; }
bool InputBankValid(int32_t o) { return o == 0 || o == 8; }

// The fixed part of the program stays inside it: its first megabyte (or all of a smaller program)
// is mapped from Neo68KFix, and its vectors are copied from there.
bool FixValid(int32_t o) {
  const int32_t size = nNeo68KROMSize[nNeoActiveSlot];
  return o >= 0 && int64_t(o) + std::min(size, 0x100000) <= size && int64_t(o) + 0x400 <= size;
}

// The BIOS number chooses a cartridge system's kind, and the MVS kind's image holds its NVRAM and
// clock: an image of the other kind, or one whose number names no BIOS of the list, is refused.
bool BiosFits(int32_t loaded) {
  if (nNeoSystemKind & (NEO_SYS_PCB | NEO_SYS_CD)) return true;
  return loaded >= -1 && loaded < NEO_BIOS_ROMS && NeoSystemKindFromBIOS(loaded) == nNeoSystemKind;
}

void ScanMemoryCard(int action) {
  const bool cart = nNeoSystemKind & NEO_SYS_CART;
  if (cart && !(nNeoSystemKind & NEO_SYS_PCB) && (action & ACB_MEMCARD)) {
    uint32_t length = 0x20000;
    if ((action & 0x407C) == 0x4010) {
      cprintf(0, "memcard insertion or removal here.\n");
      if (action & ACB_WRITE) bNeoMemoryCardInserted = 1;
      if (action & ACB_READ) {
        bNeoMemoryCardInserted = 0;
        uint16_t head;
        std::memcpy(&head, NeoMemoryCard, 2);
        if (head != 0x8000 && NeoMemoryCard[0x15] >= 0x10) {
          length = uint32_t(NeoMemoryCard[0x15]) << 8 | NeoMemoryCard[0x17];
        }
      }
    }
    Area(NeoMemoryCard, length, "Memory card");
  }
  if ((nNeoSystemKind & NEO_SYS_CD) && (action & ACB_NVRAM)) Area(NeoMemoryCard, 0x4000, "Memory card");
  if ((nNeoSystemKind & NEO_SYS_MVS) && (action & ACB_NVRAM)) Area(NeoNVRAM, 0x10000, "NVRAM");
  if (ControlKind() == NEO_CTRL_GAMBLING && (action & ACB_NVRAM)) Area(NeoExtraNVRAM, 0x2000, "Extra NVRAM");
}

void ScanMemory(int action) {
  const bool cart = nNeoSystemKind & NEO_SYS_CART, cd = nNeoSystemKind & NEO_SYS_CD;
  const int slot = nNeoActiveSlot;
  if (action & ACB_MEMORY_ROM) {
    Area(Neo68KBIOS, 0x80000, "68K BIOS");
    if (cart) {
      Area(Neo68KROMActive, uint32_t(nNeo68KROMSize[slot]), "68K ROM");
      Area(NeoZ80BIOS, 0x20000, "Z80 BIOS");
      Area(NeoZ80ROMActive, 0x80000, "Z80 ROM");
      Area(YM2610ADPCMAROM[slot], uint32_t(nNeoADPCMAROMSize[slot]), "ADPCM ROM");
      Area(YM2610ADPCMBROM[slot], uint32_t(nNeoADPCMBROMSize[slot]), "Delta-T ROM");
    }
  }
  ScanMemoryCard(action);
  if (!(action & ACB_MEMORY_RAM)) return;
  if (cart) {
    Area(Neo68KRAM, uint32_t(nNeo68KRAMSize), "68K RAM");
    Area(NeoZ80RAM, 0x800, "Z80 RAM");
  }
  if (cd) {
    Area(Neo68KROMActive, uint32_t(nNeo68KROMSize[0]), "68K program RAM");
    Area(NeoZ80ROMActive, 0x80000, "Z80 program RAM");
    Area(NeoVector[0], 0x400, "68K vector RAM");
  }
  Area(NeoPalSrc[0], 0x2000, "Palette 0");
  Area(NeoPalSrc[1], 0x2000, "Palette 1");
  Area(NeoGraphicsRAM, 0x20000, "Graphics RAM");
  if (cd) {
    Area(NeoSpriteRAM, uint32_t(nNeoSpriteROMSize[0]), "Sprite layer tile RAM");
    Area(NeoTextRAM, uint32_t(nNeoTextROMSize[0]), "Text layer tile RAM");
    Area(YM2610ADPCMBROM[0], uint32_t(nNeoADPCMBROMSize[0]), "ADPCM sample RAM");
  }
}

void CallOnScan(int action, int* minVersion) {
  // A slot without a program has no hook record.
  if (NeoCallbackActive && NeoCallbackActive->OnScan) NeoCallbackActive->OnScan(action, minVersion);
}

void ScanMachineVariables(int action) {
  const bool cart = nNeoSystemKind & NEO_SYS_CART;
  SCAN_VAR(nCyclesExtra);
  if (action & ACB_WRITE) {
    for (int32_t& carry : nCyclesExtra) carry = std::clamp(carry, -kMaxCycleCarry, kMaxCycleCarry);
  }
  SCAN_VAR(bNeoEnableGraphics);
  SCAN_VAR(bNeoEnableSprites);
  SCAN_VAR(bNeoEnableText);
  SCAN_VAR(bNeoDarkenPalette);
  SCAN_VAR(nIRQAcknowledge);
  SCAN_VAR(nIRQControl);
  SCAN_VAR(nIRQOffset);
  SCAN_VAR(nIRQCycles);
  // A due time lies ahead in the frame or is none; one already passed would fire at every slice.
  if ((action & ACB_WRITE) && nIRQCycles < 0) nIRQCycles = NEO_IRQ_NONE;
  SCAN_VAR(bSRAMWritable);
  SCAN_VAR(nNeoWatchdog);
  SCAN_VAR(bZ80BoardROMBankedIn);
  SCAN_VAR(b68KBoardROMBankedIn);
  SCAN_VAR(bZ80NMIEnable);
  if (cart) {
    SCAN_VAR(bBIOSTextROMEnabled);
    SCAN_VAR(nZ80Bank0);
    SCAN_VAR(nZ80Bank1);
    SCAN_VAR(nZ80Bank2);
    SCAN_VAR(nZ80Bank3);
    SCAN_VAR(nNeo68KROMBank);
  }
  ScanOffset(action, NeoGraphicsRAMBank, NeoGraphicsRAM, "NeoGraphicsRAMBank", GraphicsBankValid, 0);
  SCAN_VAR(NeoGraphicsRAMPointer);
  // Every access is a word at the pointer: an odd one would reach a byte past the bank.
  if (action & ACB_WRITE) NeoGraphicsRAMPointer &= 0xFFFE;
  SCAN_VAR(nNeoGraphicsModulo);
  // The modulo register's word doubled, as a write makes it: even, so the pointer stays on words.
  if (action & ACB_WRITE) nNeoGraphicsModulo = int16_t(uint16_t(nNeoGraphicsModulo / 2)) * 2;
  SCAN_VAR(nNeoSpriteFrame);
  SCAN_VAR(nSpriteFrameSpeed);
  SCAN_VAR(nSpriteFrameTimer);
  if (action & ACB_WRITE) {
    // The speed is the mode register's high byte, and the timer never counts past a byte either.
    nSpriteFrameSpeed &= 0xFF;
    nSpriteFrameTimer = std::clamp(nSpriteFrameTimer, 0, 0xFF);
  }
  SCAN_VAR(nNeoPaletteBank);
  SCAN_VAR(nSoundLatch);
  SCAN_VAR(nSoundReply);
  SCAN_VAR(nSoundStatus);
  SCAN_VAR(nInputSelect);
  ScanOffset(action, NeoInputBank, NeoInput, "NeoInputBank", InputBankValid, 0);
  Area(clear_opposite.prev, sizeof clear_opposite.prev, "prev");
  Area(clear_opposite.prev_ud, sizeof clear_opposite.prev_ud, "prev_ud");
  Area(clear_opposite.prev_lr, sizeof clear_opposite.prev_lr, "prev_lr");
  SCAN_VAR(nAnalogAxis);
  SCAN_VAR(nCycles68KSync);
  ScanOffset(action, Neo68KFix[nNeoActiveSlot], Neo68KROM[nNeoActiveSlot], "Neo68KFix[nNeoActiveSlot]", FixValid, 0);
  SCAN_VAR(nLEDLatch);
  SCAN_VAR(nLED);
}

void ScanCDVariables(int action) {
  SCAN_VAR(bNeoCDIRQEnabled);
  SCAN_VAR(nNeoCDIRQVector);
  SCAN_VAR(nLC8951Register);
  SCAN_VAR(LC8951RegistersR);
  SCAN_VAR(LC8951RegistersW);
  SCAN_VAR(nActiveTransferArea);
  SCAN_VAR(nSpriteTransferBank);
  SCAN_VAR(nADPCMTransferBank);
  SCAN_VAR(nTransferWriteEnable);
  SCAN_VAR(NeoCDOBJBankUpdate);
  SCAN_VAR(bNeoCDCommsClock);
  SCAN_VAR(NeoCDCommsCommandFIFO);
  SCAN_VAR(NeoCDCommsStatusFIFO);
  SCAN_VAR(NeoCDCommsWordCount);
  SCAN_VAR(NeoCDAssyStatus);
  SCAN_VAR(NeoCDSectorMin);
  SCAN_VAR(NeoCDSectorSec);
  SCAN_VAR(NeoCDSectorFrm);
  SCAN_VAR(NeoCDSectorLBA);
  SCAN_VAR(NeoCDSectorData);
  SCAN_VAR(bNeoCDLoadSector);
  SCAN_VAR(NeoCDDMAAddress1);
  SCAN_VAR(NeoCDDMAAddress2);
  SCAN_VAR(NeoCDDMAValue1);
  SCAN_VAR(NeoCDDMAValue2);
  SCAN_VAR(NeoCDDMACount);
  SCAN_VAR(NeoCDDMAMode);
  SCAN_VAR(NeoCDVectorSwitch);
  SCAN_VAR(nNeoCDCyclesIRQ);
  SCAN_VAR(nNeoCDMode);
  SCAN_VAR(nff0002);
  SCAN_VAR(nff0004);
  SCAN_VAR(nNeoCDTextSlot);
  SCAN_VAR(nNeoCDSpriteSlot);
  if (!(action & ACB_WRITE)) return;
  // The next CD tick is at most a period away (a count past it would stop the sectors and the CD
  // interrupts for minutes); a play command's digits give positions below 2^20, which the tick
  // and the header arithmetic step on from.
  nNeoCDCyclesIRQ = std::clamp(nNeoCDCyclesIRQ, -kMaxCycleCarry, std::max(nNeoCDIRQPeriod, 1));
  NeoCDSectorLBA = std::clamp(NeoCDSectorLBA, -1, 1 << 20);
  nLC8951Register &= 15;
  if (uint32_t(NeoCDCommsWordCount) > 9) NeoCDCommsWordCount = 0;
  if (nSpriteTransferBank != -1) nSpriteTransferBank &= 0x300000;
  if (nADPCMTransferBank != -1) nADPCMTransferBank &= 0x80000;
  nNeoCDSpriteSlot = nNeoCDSpriteSlot == 1 ? 1 : 0;
  nNeoCDTextSlot = nNeoCDTextSlot == 1 ? 1 : 0;
}

// ---- After a load ---------------------------------------------------------------------------------

// Decoded tiles and their flags belong to slot 0, whatever slot an upload had selected when the
// state was saved; the bank update flags stay as loaded, so that the machine holds the state it
// loaded.
void RebuildCD() {
  // A loaded machine starts a frame of its own: nothing of the bus time before the load counts.
  nNeoCDBusAccessesThisFrame = 0;
  nNeoCDPlaySectorsThisFrame = 0;
  NeoSetSpriteSlot(0);
  for (int bank = 0; bank < 4; bank++) NeoCDDecodeSpriteBank(bank);
  NeoSetSpriteSlot(nNeoCDSpriteSlot);
  NeoSetTextSlot(0);
  NeoCDDecodeFixRAM();
  NeoSetTextSlot(nNeoCDTextSlot);
}

void RebuildCartridge() {
  const int size = nNeo68KROMSize[nNeoActiveSlot];
  NeoCartMapsLoaded();
  SekOpen(0);
  NeoMap68KFix();
  SekClose();

  ZetOpen(0);
  NeoZ80MapLow();
  NeoZ80MapBanks();
  ZetClose();

  SekOpen(0);
  if (NeoCallbackActive && NeoCallbackActive->OnMapBank) {
    NeoCallbackActive->OnMapBank();
  } else if (ControlKind() != NEO_CTRL_GAMBLING && !grimhly2mode && size > 0x100000) {
    // Banks are whole megabytes after the fixed one, as the bank switch makes them; a program of a
    // megabyte or less has none and keeps the mirrors its slot mapped.
    if (nNeo68KROMBank < 0x100000 || int64_t(nNeo68KROMBank) + 0x100000 > size || (nNeo68KROMBank & 0xFFFFF)) {
      nNeo68KROMBank = 0x100000;
    }
    NeoMapBank();
  }
  SekClose();
}

void RebuildPalette() {
  SekOpen(0);
  NeoMapPaletteBank(nNeoPaletteBank == 1 ? 1 : 0);
  SekClose();
  NeoRecalcPalette = 1;
}

}  // namespace

int NeoScan(int action, int* minVersion) {
  const int biosBefore = nBIOS;
  if (minVersion) *minVersion = kMinVersion;

  if (action & ACB_DRIVER_DATA) {
    ScanLayoutVar(action, &nBIOS, "nBIOS", BiosFits);
    NeoRefreshSystemKind();
  }
  ScanMemory(action);
  if (action & ACB_MEMORY_RAM) CallOnScan(action, minVersion);
  if (!(action & ACB_DRIVER_DATA)) return 0;

  Area(QarnWideLayers, sizeof QarnWideLayers, "QarnWideLayers");
  SekScan(action);
  ZetScan(action);
  ZetOpen(0);
  CindYM2610Scan(action, minVersion);
  ZetClose();
  if (nNeoSystemKind & NEO_SYS_MVS) uPD4990AScan(action, minVersion);
  CallOnScan(action, minVersion);
  ScanMachineVariables(action);
  if (nNeoSystemKind & NEO_SYS_CD) {
    ScanCDVariables(action);
    CDEmuScan(action, minVersion);
  }

  if (!(action & ACB_WRITE)) return 0;
  if (nNeoSystemKind & NEO_SYS_CD) {
    RebuildCD();
  } else {
    RebuildCartridge();
  }
  RebuildPalette();
  if (nNeoSystemKind & NEO_SYS_CART) {
    const int loaded = nBIOS;
    nBIOS = biosBefore;
    NeoLoadBIOS(loaded);
    NeoRefreshSystemKind();
  }
  if (!(action & ACB_RUNAHEAD)) nNeoCyclesSpeedAdjust = -1;
  return 0;
}
