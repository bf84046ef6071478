// Machine reset, the cartridge slot switch and the program bank switch.
#include <cstring>

#include "cind/cind.h"
#include "cind/hiscore.h"
#include "cind/snd/cind_timer.h"
#include "cind/snd/cind_ym2610.h"
#include "cind/drv/neogeo/neo_cd.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_text.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/sek.h"
#include "cpu/z80_intf.h"

int32_t nNeo68KROMBank = 0;

// Slot 6 and 7 read handlers as the framework installed them (captured at set-up).
extern pSekReadByteHandler NeoDefaultReadByte[2];
extern pSekReadWordHandler NeoDefaultReadWord[2];

int NeoSystemKindFromBIOS(int bios) {
  const bool aes = bios == -1 || bios == 15 || bios == 16 || bios == 17 ||
                   (bios >= 19 && bios <= 27 && (NeoUniHW & 1)) || (NeoSystem & 0x74) == 0x20;
  return aes ? NEO_SYS_CART | NEO_SYS_AES : NEO_SYS_CART | NEO_SYS_MVS;
}

void NeoRefreshSystemKind() {
  if (nNeoSystemKind & (NEO_SYS_PCB | NEO_SYS_CD)) return;
  nNeoSystemKind = NeoSystemKindFromBIOS(nBIOS);
}

// ---- The program window at 0x200000 --------------------------------------------------------------

namespace {

constexpr uint32_t kWindowStart = 0x200000, kWindowEnd = 0x2FFFFF;
constexpr int32_t kWindowOther = -1;
// What the window's read and fetch maps show: the bank mapped directly, or kWindowOther (the slot's
// mirrors, a hook's or gambling board's maps, the handlers below).
int32_t nWindowBank = kWindowOther;
// The window served through handler set 9, which reads the selected bank: a program that switches
// banks more often than a host frame's direct remaps costs a map of the window, not one a switch.
// Reads and fetches give what the direct map gives, so the switch back at the next host frame
// changes nothing but the speed.
bool bWindowServed = false;
constexpr int kServedSet = 9;
constexpr int kWindowMapsPerFrame = 16;
int nWindowMapsThisFrame = 0;

const uint8_t* WindowBank() { return Neo68KROMActive + nNeo68KROMBank; }

uint8_t ServedReadByte(uint32_t a) { return WindowBank()[(a & 0xFFFFF) ^ 1]; }

// Split where a direct page splits them: an odd word, and a long that is odd or runs past the page,
// go byte by byte, each through its own page.
uint16_t ServedReadWord(uint32_t a) {
  if (a & 1) return uint16_t(ServedReadByte(a) << 8 | SekReadByte(a + 1));
  uint16_t v;
  std::memcpy(&v, WindowBank() + (a & 0xFFFFE), 2);
  return v;
}

uint32_t ServedReadLong(uint32_t a) {
  if ((a & 1) || (a & SEK_PAGEM) > SEK_PAGEM - 3) {
    return SekReadByte(a) << 24 | SekReadByte(a + 1) << 16 | SekReadByte(a + 2) << 8 | SekReadByte(a + 3);
  }
  return uint32_t(ServedReadWord(a)) << 16 | ServedReadWord(a + 2);
}

// The cheat engine writes its ROM bytes through the fetch map.
void ServedWriteByte(uint32_t a, uint8_t v) { Neo68KROMActive[nNeo68KROMBank + ((a & 0xFFFFF) ^ 1)] = v; }

void ServeWindow() {
  SekSetReadByteHandler(kServedSet, ServedReadByte);
  SekSetReadWordHandler(kServedSet, ServedReadWord);
  SekSetReadLongHandler(kServedSet, ServedReadLong);
  SekSetWriteByteHandler(kServedSet, ServedWriteByte);
  SekMapHandler(kServedSet, kWindowStart, kWindowEnd, MAP_ROM);
  nWindowBank = kWindowOther;
  bWindowServed = true;
}

// Something else was mapped over the window.
void WindowMappedOver() {
  nWindowBank = kWindowOther;
  bWindowServed = false;
}

}  // namespace

void NeoMapBank() {
  SekMapMemory(Neo68KROMActive + nNeo68KROMBank, kWindowStart, kWindowEnd, MAP_ROM);
  nWindowBank = nNeo68KROMBank;
  bWindowServed = false;
}

// The selected bank into the window where it is not there yet: mapped directly while the host
// frame's allowance lasts, else served.
static void ShowBank() {
  if (bWindowServed || nWindowBank == nNeo68KROMBank) return;
  if (nWindowMapsThisFrame < kWindowMapsPerFrame) {
    nWindowMapsThisFrame++;
    NeoMapBank();
  } else {
    ServeWindow();
  }
}

void NeoBankSwitchWriteWord(uint32_t address, uint16_t value) {
  if (address < 0x2FFFF0) return;
  int32_t bank = ((value & 7) << 20) + 0x100000;
  if (bank >= nNeo68KROMSize[nNeoActiveSlot]) bank = 0x100000;
  if (bank == nNeo68KROMBank) return;
  nNeo68KROMBank = bank;
  ShowBank();
}

void NeoBankSwitchWriteByte(uint32_t address, uint8_t value) { NeoBankSwitchWriteWord(address, value); }

void NeoMap68KFix() {
  const int slot = nNeoActiveSlot;
  if ((nNeoSystemKind & NEO_SYS_CART) && nNeo68KROMSize[slot] > 0x100000) {
    SekMapMemory(Neo68KFix[slot] + 0x400, 0x000400, 0x0FFFFF, MAP_ROM);
    if (Neo68KROM[slot]) {
      std::memcpy(NeoVector[slot] + 0x80, Neo68KFix[slot] + 0x80, 0x380);
      std::memcpy(NeoBiosVector[slot], Neo68KFix[slot], 0x80);
    }
  }
  NeoMapVectorTable(b68KBoardROMBankedIn);
}

// ---- The slot switch ----------------------------------------------------------------------------

namespace {

// The slot whose maps the last whole switch made; -1 after a reset or a load.
int nSlotMapped = -1;
constexpr int kSlotMapsPerFrame = 16;
int nSlotMapsThisFrame = 0;

}  // namespace

void NeoCartMapsNewFrame() {
  nWindowMapsThisFrame = nSlotMapsThisFrame = 0;
  if (!bWindowServed || !(nNeoSystemKind & NEO_SYS_CART)) return;
  SekOpen(0);
  NeoMapBank();
  SekClose();
}

void NeoCartMapsLoaded() {
  nWindowMapsThisFrame = nSlotMapsThisFrame = 0;
  nSlotMapped = -1;
}

bool NeoSwitchCartridgeSlot() {
  if (nNeoSystemKind & NEO_SYS_CD) {
    nNeoActiveSlot = 0;
    return false;
  }
  const int slot = nNeoActiveSlot;
  const NEO_CALLBACK& hooks = NeoCallback[slot];
  const bool whole = slot != nSlotMapped || hooks.OnUnmapHandlers || hooks.OnMapHandlers || hooks.OnMapBank ||
                     nNeoControlKind == NEO_CTRL_GAMBLING;
  nSlotMapped = slot;
  NeoSyncZ80();
  if (NeoCallbackActive && NeoCallbackActive->OnUnmapHandlers) NeoCallbackActive->OnUnmapHandlers();

  NeoVectorActive = NeoVector[slot];
  NeoBiosVectorActive = NeoBiosVector[slot];

  if (!Neo68KROM[slot]) {
    Neo68KROMActive = nullptr;
    if (whole) {
      SekMapHandler(0, 0x000000, 0x0FFFFF, MAP_RAM);
      SekMapHandler(0, 0x200000, 0x2FFFFF, MAP_RAM);
      WindowMappedOver();
    }
    b68KBoardROMBankedIn = 1;
    NeoMapVectorTable(true);
    NeoCallbackActive = nullptr;
    ZetSetHALT(1);
    NeoSetSpriteSlot(slot);
    NeoSetTextSlot(slot);
    return whole;
  }

  Neo68KROMActive = Neo68KROM[slot];
  NeoZ80ROMActive = NeoZ80ROM[slot];
  NeoCallbackActive = &NeoCallback[slot];
  for (int i = 0; i < 2; i++) {
    SekSetReadByteHandler(6 + i, NeoDefaultReadByte[i]);
    SekSetReadWordHandler(6 + i, NeoDefaultReadWord[i]);
  }

  const int size = nNeo68KROMSize[slot];
  if (whole) {
    SekMapHandler(0, 0x000000, 0x0FFFFF, MAP_WRITE);
    uint8_t* fix = Neo68KFix[slot];
    if (size <= 0x80000) {
      for (uint32_t a : {0x000000u, 0x080000u, 0x200000u, 0x280000u}) SekMapMemory(fix, a, a + 0x7FFFF, MAP_ROM);
    } else if (size <= 0x100000) {
      SekMapMemory(fix, 0x000000, 0x0FFFFF, MAP_ROM);
      SekMapMemory(fix, 0x200000, 0x2FFFFF, MAP_ROM);
    } else {
      SekMapMemory(fix, 0x000000, 0x0FFFFF, MAP_ROM);
      SekMapHandler(4, 0x200000, 0x2FFFFF, MAP_WRITE);
    }
    WindowMappedOver();
  }
  if (size > 0x100000) {
    SekSetWriteWordHandler(4, NeoBankSwitchWriteWord);
    SekSetWriteByteHandler(4, NeoBankSwitchWriteByte);
  }

  // A hook's or the gambling board's maps may lie over the window.
  if (NeoCallbackActive->OnMapHandlers) {
    NeoCallbackActive->OnMapHandlers();
    WindowMappedOver();
  }

  if (size > 0x100000) {
    nNeo68KROMBank = 0x100000;
    if (NeoCallbackActive->OnMapBank) {
      NeoCallbackActive->OnMapBank();
      WindowMappedOver();
    } else if (nNeoControlKind != NEO_CTRL_GAMBLING) {
      if (whole) {
        NeoMapBank();
      } else {
        ShowBank();
      }
    }
  }

  if (nNeoControlKind == NEO_CTRL_GAMBLING) {
    SekMapMemory(NeoExtraNVRAM, 0x200000, 0x201FFF, MAP_RAM);
    SekMapHandler(6, 0x202000, 0x2FFFFF, MAP_READ);
    SekSetReadByteHandler(6, NeoVLinerReadByte);
    SekSetReadWordHandler(6, NeoVLinerReadWord);
    if (vlinermode) {
      SekMapHandler(7, 0x320000, 0x320001, MAP_READ);
      SekSetReadByteHandler(7, NeoVLinerReadStatusByte);
    }
    WindowMappedOver();
  }

  if (NeoZ80ROM[slot]) {
    ZetSetHALT(0);
    if (whole) {
      NeoZ80InitBanks();
    } else {
      NeoZ80ResetBanks();
    }
  } else {
    ZetSetHALT(1);
  }

  NeoMapVectorTable(b68KBoardROMBankedIn);
  // The low area follows the board ROM latch, which maps it at every change.
  if (whole) NeoZ80MapLow();

  NeoSetSpriteSlot(slot);
  NeoSetTextSlot(slot);
  std::memset(NeoGraphicsRAM + 0x7500 * 2, 0, 0x200);
  CindYM2610MapADPCMROM(YM2610ADPCMAROM[slot], nNeoADPCMAROMSize[slot], YM2610ADPCMBROM[slot],
                        nNeoADPCMBROMSize[slot]);
  return whole;
}

void NeoSelectCartridgeSlot(int slot) {
  nNeoActiveSlot = slot;
  if (!NeoSwitchCartridgeSlot() || ++nSlotMapsThisFrame <= kSlotMapsPerFrame) return;
  // Past the host frame's whole remaps the 68000 waits for the next frame.
  NeoHold68000ToFrameEnd();
}

// ---- Reset ----------------------------------------------------------------------------------------

void NeoResetSystem() {
  // The reset maps every slot area anew.
  nSlotMapped = -1;
  WindowMappedOver();
  const bool cd = nNeoSystemKind & NEO_SYS_CD;
  const bool cart = nNeoSystemKind & NEO_SYS_CART;
  if (NeoCallbackActive && NeoCallbackActive->OnReset) NeoCallbackActive->OnReset();

  if (cart) {
    NeoLoadBIOS(NeoSystem & 0x3F);
    if (nBIOS == 34 || nBIOS == -1) {
      // These BIOSes read the region and the AES/MVS choice from a word past their code.
      const uint16_t w = uint16_t((NeoSystem & 3) | ((NeoSystem & 4) << 13));
      std::memcpy(Neo68KBIOS + 0x400, &w, 2);
    }
    NeoDebugDip[0] = NeoDebugDip[1] = 0;
    NeoDebugDipSeen[0] = NeoDebugDipSeen[1] = 0;
  } else if (cd) {
    NeoLoadBIOS(NeoCDBios & 3);
  }

  NeoRefreshSystemKind();

  bSRAMWritable = 0;
  bNeoEnableGraphics = bNeoEnableSprites = bNeoEnableText = 1;
  bBIOSTextROMEnabled = 0;
  bZ80BoardROMBankedIn = 0;
  b68KBoardROMBankedIn = 1;
  nNeoPaletteBank = -1;
  nSpriteFrameSpeed = 4;
  nSpriteFrameTimer = 0;
  nNeoSpriteFrame = 0;
  nIRQAcknowledge = ~0;
  nIRQOffset = 0;
  nIRQControl = 0;
  nIRQCycles = NEO_IRQ_NONE;
  nSoundLatch = 0;
  nSoundReply = 0;
  nSoundStatus = 1;
  bZ80NMIEnable = 0;
  NeoGraphicsRAMBank = reinterpret_cast<uint16_t*>(NeoGraphicsRAM);
  NeoGraphicsRAMPointer = 0;
  nNeoGraphicsModulo = 0;
  nNeo68KROMBank = 0;
  nCycles68KSync = 0;
  nInputSelect = 0;
  NeoInputBank = NeoInput;
  nCyclesExtra[0] = nCyclesExtra[1] = 0;
  NeoClearInputState();

  SekOpen(0);
  ZetOpen(0);

  if (nNeoSystemKind & NEO_SYS_MVS) {
    for (uint32_t a = 0xD00000; a < 0xE00000; a += 0x10000) SekMapMemory(NeoNVRAM, a, a + 0xFFFF, MAP_RAM);
    SekMapHandler(1, 0xD00000, 0xDFFFFF, MAP_WRITE);
  } else {
    SekMapHandler(8, 0xD00000, 0xDFFFFF, MAP_READ);
  }

  if (cart) NeoSwitchCartridgeSlot();

  if (nNeoSystemKind & NEO_SYS_PCB) {
    if (CindDrvGetHardwareCode() & 0x80) {
      SekMapMemory(Neo68KBIOS, 0xC00000, 0xC7FFFF, MAP_ROM);
      SekMapMemory(Neo68KBIOS, 0xC80000, 0xCFFFFF, MAP_ROM);
    } else {
      uint8_t* quarter = Neo68KBIOS + (NeoSystem & 3) * 0x20000;
      for (uint32_t a = 0xC00000; a < 0xD00000; a += 0x20000) SekMapMemory(quarter, a, a + 0x1FFFF, MAP_ROM);
    }
  }

  const char* name = CindDrvGetTextA(DRV_NAME);
  for (const char* s : {"svcpcb", "svcpcba", "svcpcbnd", "ms5pcb", "ms5pcbnd"}) {
    if (name && std::strcmp(name, s) == 0) {
      SekMapMemory(Neo68KBIOS + ((~NeoSystem & 1) * 0x20000), 0xC00000, 0xC1FFFF, MAP_ROM);
      break;
    }
  }

  if (cd) {
    bNeoEnableSprites = bNeoEnableText = 0;
    NeoSetTextSlot(0);
    NeoSetSpriteSlot(0);
    NeoCDReset();
  } else {
    NeoMapVectorTable(true);
  }

  ZetSetHALT(0);
  ZetSetRESETLine(0);
  SekReset();
  ZetReset();

  NeoMapPaletteBank(0);

  ZetClose();
  SekClose();
  ZetOpen(0);
  CindYM2610Reset();
  ZetClose();
  nNeoWatchdog = 0;
  HiscoreReset(0);
}
