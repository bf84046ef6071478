// The 68000's I/O area (player and system ports, DIP switches, watchdog, sound command and reply,
// slot select, clock lines, system latches), backup RAM, the cartridge memory card, and the Z80's
// ports with the YM2610 and the ROM bank selects.
#include <cstring>

#include "cind/cind.h"
#include "cind/snd/cind_timer.h"
#include "cind/snd/ym2610.h"
#include "cind/drv/neogeo/neo_upd4990a.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/sek.h"
#include "cpu/z80_intf.h"

// Decodes 68000 accesses and Z80 port accesses into a set of latches that the two processors
// share. A 68000 access is sorted by its 128 KB block, then by its low address bits; the input
// bytes are inverted on their way out. A sound command goes through nSoundLatch to the Z80's port
// 0x00, and the answer comes back through nSoundReply; NeoSyncZ80 runs first on the 68000's side,
// so that both processors see these events in time order. The Z80 bank windows remember their
// current number, and NeoZ80InitBanks clears that memory to force a fresh mapping.
int32_t nInputSelect = 0;
uint8_t nSoundLatch = 0;
uint8_t nSoundReply = 0;
// Bit 0 is cleared when the 68000 writes a command and set again when the Z80 reads port 0x00.
int32_t nSoundStatus = 1;
int32_t bZ80NMIEnable = 0;
uint8_t bSRAMWritable = 0;
uint8_t nLEDLatch = 0;
uint8_t nLED[3];
int32_t nZ80Bank0 = 2, nZ80Bank1 = 6, nZ80Bank2 = 14, nZ80Bank3 = 30;
uint8_t bZ80BoardROMBankedIn = 0;
uint8_t b68KBoardROMBankedIn = 1;
uint8_t bBIOSTextROMEnabled = 0;

// The Z80 runs at a third of the 68000 clock; it catches up before the sound link changes.
void NeoSyncZ80() {
  const int32_t t = SekTotalCyclesActive() / 3;
  // The Z80 is only ever run forward: with the 68000 at 3000 cycles the target is 1000, and a Z80
  // already at 1000 or beyond is left alone.
  if (t > ZetTotalCycles()) {
    nCycles68KSync = t;
    CindTimerUpdate(t);
  }
}

// ---- Ports ------------------------------------------------------------------------------------------

static uint8_t PortP1() {
  const int sel = nInputSelect;
  switch (nNeoControlKind) {
    case NEO_CTRL_8000: {
      uint8_t v = NeoInput[8 * (sel & 1)];
      // Select bit 2 adds a marker bit that tells which set is chosen: a select value of 5 returns
      // NeoInput[8] with 0x20 set, a value of 4 returns NeoInput[0] with 0x10 set.
      if (sel & 4) v |= uint8_t(0x10 << (sel & 1));
      return v;
    }
    case NEO_CTRL_6000: return NeoInput[(sel & 3) == 2 ? 8 : 0];
    default: return NeoInputBank[nNeoInputIndexP1[sel & 7]];
  }
}

static uint8_t PortP2() {
  const int sel = nInputSelect;
  switch (nNeoControlKind) {
    case NEO_CTRL_8000: {
      uint8_t v = NeoInput[8 * (sel & 1) + 1];
      if (sel & 4) v |= uint8_t(0x10 << (sel & 1));
      return v;
    }
    case NEO_CTRL_6000: return NeoInput[((sel & 0x18) == 0x10 ? 8 : 0) + 1];
    // Player 2 uses bits 3-5 of the select value where player 1 uses bits 0-2, so 0x0A looks up
    // entry 2 for player 1 and entry 1 for player 2.
    default: return NeoInputBank[nNeoInputIndexP2[(sel >> 3) & 7]];
  }
}

static uint8_t PortSystem() {
  const int sel = nInputSelect;
  switch (nNeoControlKind) {
    case NEO_CTRL_8000: return uint8_t((NeoInput[8 * (sel & 1) + 2] & 0x05) | (NeoInput[2] & 0xF0));
    case NEO_CTRL_6000:
      // Bits 0-1 follow player 1's selection and bits 2-3 player 2's, while the high four always
      // come from the first set. Select bits 2 and 5 are also merged into bits 1 and 3: a select
      // value of 0x24 sets 0x0A whatever the inputs hold.
      return uint8_t((NeoInput[((sel & 3) == 2 ? 8 : 0) + 2] & 0x03) | (NeoInput[2] & 0xF0) | ((sel >> 1) & 0x02) |
                     (NeoInput[((sel & 0x18) == 0x10 ? 8 : 0) + 2] & 0x0C) | ((sel >> 2) & 0x08));
    default: return NeoInputBank[2];
  }
}

static bool IsMVS() { return nNeoSystemKind & NEO_SYS_MVS; }

static uint8_t SoundReply() {
  // The Z80 must catch up first, as it may have read the command or written its reply by this
  // moment.
  NeoSyncZ80();
  // Bit 7 reads 0 until the Z80 has read the latest command.
  return (nSoundStatus & 1) ? nSoundReply : uint8_t(nSoundReply & 0x7F);
}

static bool Unmapped(uint32_t address) {
  return (address >= 0x200000 && address <= 0x2FFFFF) || (address >= 0xD00000 && address <= 0xDFFFFF);
}

uint8_t NeoIOReadByte(uint32_t address) {
  // These ranges would reach the default case below and return the same value, but with a log
  // line.
  if (Unmapped(address)) return 0xFF;
  // Each step of this number is 128 KB: 0x300000 gives 0x18, 0x320000 gives 0x19 and 0x380000
  // gives 0x1C.
  switch ((address >> 17) & 0x7F) {
    case 0x18:
      switch (address & 0xFF) {
        case 0x00: return uint8_t(~PortP1());
        case 0x01: return IsMVS() ? uint8_t(~NeoInputBank[4]) : 0xFF;
        case 0x81: return IsMVS() ? uint8_t(~NeoInputBank[5]) : 0xFF;
        default: return 0xFF;
      }
    case 0x19: {
      if (!(address & 1)) return SoundReply();
      const uint8_t b = NeoInputBank[3];
      // Only the low six bits are inverted; the clock's bits pass as they are. A clock value of 2
      // with b at 0x01 gives 0x81, then 0xBE.
      if (IsMVS()) return uint8_t(((uPD4990ARead() << 6) | (b & 0x3F)) ^ 0x3F);
      return uint8_t(~b & 0x67);
    }
    case 0x1A: return (address & 1) ? 0xFF : uint8_t(~PortP2());
    case 0x1C: return (address & 1) ? 0xFF : uint8_t(~PortSystem());
    default:
      // A program may read here for ever: a read costs a read unless the line is kept.
      if (CindLogKeep(0)) cprintf(0, "  - 0x%08X read (byte, PC: %08X)\n", address, SekGetPC(-1));
      return 0xFF;
  }
}

uint16_t NeoIOReadWord(uint32_t address) {
  if (Unmapped(address)) return 0xFFFF;
  switch ((address >> 17) & 0x7F) {
    case 0x18: {
      const uint8_t high = (address & 0xFE) ? 0xFF : uint8_t(~PortP1());
      uint8_t low = 0xFF;
      const uint32_t a = address & 0xFF;
      if (IsMVS() && a <= 0x01) low = uint8_t(~NeoInputBank[4]);
      if (IsMVS() && (a == 0x80 || a == 0x81)) low = uint8_t(~NeoInputBank[5]);
      return uint16_t(high << 8 | low);
    }
    case 0x19:
      // Built from two calls to whichever byte handler is installed as handler 0, so word and byte
      // reads agree.
      return uint16_t(pSekExt->ReadByte[0](address) << 8 | pSekExt->ReadByte[0](address + 1));
    case 0x1A: return uint16_t(uint8_t(~PortP2()) << 8 | 0xFF);
    case 0x1C: return uint16_t(uint8_t(~PortSystem()) << 8 | 0xFF);
    default:
      if (CindLogKeep(0)) cprintf(0, "  - 0x%08X read (word, PC: %08X)\n", address, SekGetPC(-1));
      return 0xFFFF;
  }
}

// ---- System latches at 0x3A0000 ---------------------------------------------------------------------

static void SelectPaletteBank(int bank) {
  // Mapping a bank also switches the host palette, so selecting the bank already shown does
  // nothing.
  if (nNeoPaletteBank != bank) NeoMapPaletteBank(bank);
}

// The address alone decides and the written value is not used: bit 4 picks one side of each pair,
// as with 0x0F and 0x1F. All latches sit at odd addresses, so a word write acts through its low
// byte.
static void WriteSystemLatch(uint32_t address) {
  const bool cart = nNeoSystemKind & NEO_SYS_CART;
  switch (address & 0x1F) {
    case 0x01:
      // The darkening flag takes part in every colour's conversion, so both banks must be
      // converted again after it changes.
      NeoRecalcPalette = 1;
      bNeoDarkenPalette = 0;
      break;
    case 0x11:
      NeoRecalcPalette = 1;
      bNeoDarkenPalette = 1;
      break;
    case 0x03:
      if (cart && !b68KBoardROMBankedIn) {
        NeoMapVectorTable(true);
        b68KBoardROMBankedIn = 1;
      }
      break;
    case 0x13:
      if (cart && b68KBoardROMBankedIn) {
        NeoMapVectorTable(false);
        b68KBoardROMBankedIn = 0;
      }
      break;
    case 0x0B:
      bBIOSTextROMEnabled = (nNeoSystemKind & NEO_SYS_AES) ? 0 : 1;
      if (bNeoZ80BIOSPresent && !bZ80BoardROMBankedIn) {
        // The flag has to change before NeoZ80MapLow, which reads it to choose the ROM.
        bZ80BoardROMBankedIn = 1;
        if (cart) NeoZ80MapLow();
      }
      break;
    case 0x1B:
      bBIOSTextROMEnabled = 0;
      if (bNeoZ80BIOSPresent && bZ80BoardROMBankedIn) {
        bZ80BoardROMBankedIn = 0;
        if (cart) NeoZ80MapLow();
      }
      break;
    case 0x0D: bSRAMWritable = 0; break;
    case 0x1D: bSRAMWritable = 1; break;
    case 0x0F: SelectPaletteBank(1); break;
    case 0x1F: SelectPaletteBank(0); break;
    default: break;
  }
}

void NeoIOWriteByte(uint32_t address, uint8_t value) {
  // The upper 64 KB of each 128 KB block ignores writes, so 0x310001 does not reach the watchdog.
  if (address & 0x10000) return;
  switch ((address >> 17) & 0x7F) {
    case 0x18:
      // Any odd address of 0x300000-0x30FFFF kicks the watchdog.
      if (address & 1) nNeoWatchdog = -SekTotalCyclesActive();
      break;
    case 0x19:
      if ((address & 1) || ZetGetActive() == -1) break;
      // The Z80 runs up to this moment with the old command still in the latch; changing the latch
      // first would let it see the new one too early.
      NeoSyncZ80();
      nSoundStatus &= ~1;
      nSoundLatch = value;
      // The NMI is a short pulse. With NMIs disabled the command is only latched, and enabling
      // them later does not raise one for it.
      if (bZ80NMIEnable) {
        ZetSetIRQLine(0x20, 1);
        ZetSetIRQLine(0x20, 0);
      }
      break;
    case 0x1C:
      switch (address & 0xFF) {
        case 0x01: nInputSelect = value; break;
        // A slot number beyond the last selects slot 0: with four slots, 3 is kept and 4 becomes
        // 0.
        case 0x21: NeoSelectCartridgeSlot(value < nNeoNumSlots ? value : 0); break;
        case 0x41: nLEDLatch = uint8_t(~value); break;
        case 0x51:
        case 0xD1:
          if (IsMVS()) uPD4990AWrite(value & 2, value & 4, value & 1);
          break;
        case 0x61:
          // Moves the base that the port reads index, so the same indexes then reach the first
          // eight input bytes or, through 0xE1, the next eight.
          if ((nNeoControlKind & 0x3000) == 0x3000) NeoInputBank = NeoInput;
          break;
        case 0xE1:
          if ((nNeoControlKind & 0x3000) == 0x3000) NeoInputBank = NeoInput + 8;
          break;
        default: break;
      }
      break;
    case 0x1D: WriteSystemLatch(address); break;
    default: break;
  }
}

// Handler 0 takes words as two byte writes, high byte first.
void neogeoWriteWord(uint32_t address, uint16_t value) {
  // For a sound command the high byte goes to the even address and is latched; the low byte goes
  // to the odd one and is ignored.
  pSekExt->WriteByte[0](address, uint8_t(value >> 8));
  pSekExt->WriteByte[0](address + 1, uint8_t(value));
}

// ---- Backup RAM and memory card ---------------------------------------------------------------------

void NeoSRAMWriteWord(uint32_t address, uint16_t value) {
  if (bSRAMWritable) std::memcpy(NeoNVRAM + (address & 0xFFFE), &value, 2);
}

void NeoSRAMWriteByte(uint32_t address, uint8_t value) {
  // Words are stored in host order, so on a little-endian host the byte at an even address, the
  // high half, lies at the odd index. The exclusive-or keeps byte and word writes in agreement.
  if (bSRAMWritable) NeoNVRAM[(address & 0xFFFF) ^ 1] = value;
}

// A normal card holds data at odd addresses only; the 1-megabit card uses every byte.
static bool CardReaches(uint32_t address) {
  return bNeoMemoryCardInserted && ((address & 1) || (NeoSystem & 0x40));
}

uint8_t NeoMemcardReadByte(uint32_t address) {
  return CardReaches(address) ? NeoMemoryCard[address & 0x1FFFF] : 0xFF;
}

void NeoMemcardWriteByte(uint32_t address, uint8_t value) {
  if (CardReaches(address) && bNeoMemoryCardWritable) NeoMemoryCard[address & 0x1FFFF] = value;
}

// ---- Z80 ports --------------------------------------------------------------------------------------

struct Z80Window {
  int32_t* bank;
  // The end is inclusive, a bank is as large as its window, and the mask is the highest bank
  // number. Every window thus reaches 256 KB of ROM, for example 16 banks of 0x4000 or 128 of
  // 0x0800.
  int start, end, size, mask;
};
static const Z80Window kWindows[4] = {
    {&nZ80Bank0, 0x8000, 0xBFFF, 0x4000, 0x0F},
    {&nZ80Bank1, 0xC000, 0xDFFF, 0x2000, 0x1F},
    {&nZ80Bank2, 0xE000, 0xEFFF, 0x1000, 0x3F},
    {&nZ80Bank3, 0xF000, 0xF7FF, 0x0800, 0x7F},
};

static void SelectZ80Bank(int window, int n) {
  const Z80Window& w = kWindows[window];
  n &= w.mask;
  // This shortcut compares numbers, not ROM pointers. After NeoZ80ROMActive changes, the
  // remembered number must be made invalid first, as NeoZ80MapBanks does.
  if (n == *w.bank) return;
  *w.bank = n;
  ZetMapArea(w.start, w.end, 0, NeoZ80ROMActive + n * w.size);
  ZetMapArea(w.start, w.end, 2, NeoZ80ROMActive + n * w.size);
}

void NeoZ80ResetBanks() {
  // These numbers lay the ROM out straight through: 2 * 0x4000 is 0x8000, 6 * 0x2000 is 0xC000, 14
  // * 0x1000 is 0xE000 and 30 * 0x0800 is 0xF000.
  static const int kInitial[4] = {2, 6, 14, 30};
  for (int w = 0; w < 4; w++) SelectZ80Bank(w, kInitial[w]);
}

void NeoZ80InitBanks() {
  // A masked bank number is never negative, so -1 matches none and each window is mapped.
  for (const Z80Window& w : kWindows) *w.bank = -1;
  NeoZ80ResetBanks();
}

void NeoZ80MapLow() {
  uint8_t* low = (bNeoZ80BIOSPresent && bZ80BoardROMBankedIn) ? NeoZ80BIOS : NeoZ80ROMActive;
  ZetMapArea(0x0000, 0x7FFF, 0, low);
  ZetMapArea(0x0000, 0x7FFF, 2, low);
}

void NeoZ80MapBanks() {
  for (int w = 0; w < 4; w++) {
    // The number is saved before -1 replaces it, so the window returns to the same bank in the
    // current ROM.
    const int n = *kWindows[w].bank & kWindows[w].mask;
    *kWindows[w].bank = -1;
    SelectZ80Bank(w, n);
  }
}

// The sound command, read ports 0x00 and 0x04-0x06 of both systems.
static bool CommonZ80In(uint16_t port, uint8_t& value) {
  switch (port & 0xFF) {
    case 0x00:
      // Marks the command as read, which lets bit 7 of the reply through to the 68000.
      nSoundStatus = 1;
      value = nSoundLatch;
      return true;
    case 0x04: value = YM2610Read(0, 0); return true;
    case 0x05: value = YM2610Read(0, 1); return true;
    case 0x06: value = YM2610Read(0, 2); return true;
    default: return false;
  }
}

uint8_t NeoZ80In(uint16_t port) {
  uint8_t value = 0;
  if (CommonZ80In(port, value)) return value;
  switch (port & 0xFF) {
    // The bank number travels in the upper half of the port address: reading port 0x050B puts bank
    // 5, at ROM offset 0x14000, into window 0 at 0x8000. The value read is 0.
    case 0x08: SelectZ80Bank(3, port >> 8); break;
    case 0x09: SelectZ80Bank(2, port >> 8); break;
    case 0x0A: SelectZ80Bank(1, port >> 8); break;
    case 0x0B: SelectZ80Bank(0, port >> 8); break;
    default: break;
  }
  return 0;
}

uint8_t NeoCDZ80In(uint16_t port) {
  uint8_t value = 0;
  return CommonZ80In(port, value) ? value : 0;
}

void NeoZ80Out(uint16_t port, uint8_t value) {
  switch (port & 0xFF) {
    // Clears the command without marking it as read; only a read of port 0x00 does that.
    case 0x00: nSoundLatch = 0; break;
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07: YM2610Write(0, port & 3, value); break;
    case 0x08: bZ80NMIEnable = 1; break;
    case 0x0C:
      nSoundReply = value;
      // The 68000 may be waiting for this answer.
      ZetRunEnd();
      break;
    case 0x18: bZ80NMIEnable = 0; break;
    default: break;
  }
}

void NeoYM2610IRQHandler(int, int state) {
  if (state & 1) {
    ZetSetIRQLine(0xFF, 1);
  } else {
    ZetSetIRQLine(0, 0);
  }
}

// ---- Gambling boards --------------------------------------------------------------------------------

uint8_t NeoVLinerReadByte(uint32_t address) {
  switch (address) {
    case 0x2C0001: return 3;
    case 0x280001: return uint8_t(~NeoInput[3]);
    default: return 0xFF;
  }
}

uint16_t NeoVLinerReadWord(uint32_t address) {
  switch (address) {
    case 0x2C0000: return 3;
    // The inner cast keeps the high byte zero: an input of 0x01 gives 0x00FE, where a bare
    // inversion would give 0xFFFE.
    case 0x280000: return uint16_t(uint8_t(~NeoInput[3]));
    default: return 0xFFFF;
  }
}

uint8_t NeoVLinerReadStatusByte(uint32_t address) {
  if (address == 0x320000) return SoundReply();
  if (address != 0x320001) return 0xFF;
  const bool aes = nBIOS == 15 || nBIOS == 16 || nBIOS == 17 || (nBIOS >= 19 && nBIOS <= 27 && (NeoUniHW & 1));
  // The first case returns a constant without asking the clock; in the other the clock's value
  // sits above six bits that always read 1, so a value of 1 gives 0x7F.
  return aes ? 0x27 : uint8_t((uPD4990ARead() << 6) | 0x3F);
}
