// YM2608: six FM channels, SSG, six rhythm channels on a fixed 8 KiB rhythm memory, ADPCM-B
// with its own memory, and flag/IRQ enable registers.
#include <algorithm>
#include <cstdlib>

#include "cind/cind_state.h"
#include "cind/snd/ay8910.h"
#include "cind/snd/opn_chips.h"

// Runs the YM2608 on the same chip record as the YM2610: rendering, rhythm decoding and much of
// the restore work go to the shared functions, while the code here adds the port map, the fixed
// rhythm ranges and the flag masks. YM2608Init must come first, since it allocates the array that
// YM2608GetChip checks; without it, chip calls find nothing and return. A register write takes an
// address port, then the data port of the same bank, and asks for a catch-up render before it
// changes FM or ADPCM sound.
static YM2610Chip* FM2608;
static int YM2608NumChips;

static constexpr uint32_t RHYTHM_SIZE = 0x2000;

YM2610Chip* YM2608GetChip(int chip) { return (FM2608 && chip >= 0 && chip < YM2608NumChips) ? &FM2608[chip] : nullptr; }

static int Psg(const YM2610Chip* f) { return f->OPN.ST.index + ay8910_index_ym; }

static void RequestUpdate(YM2610Chip* f) {
  if (f->update_request) f->update_request();
}

// Callback of the ADPCM-B unit. Its flags land in the main status byte, where YM2608Read filters
// them through flagmask; the YM2610 keeps them with its end flags instead.
void YM2608StatusSet(uint8_t chip, uint8_t bits) {
  if (YM2610Chip* f = YM2608GetChip(chip)) OPNStatusSet(&f->OPN.ST, bits);
}
void YM2608StatusReset(uint8_t chip, uint8_t bits) {
  if (YM2610Chip* f = YM2608GetChip(chip)) OPNStatusReset(&f->OPN.ST, bits);
}

void YM2608WriteIRQMask(YM2610Chip* f, int v) {
  if (v & 0x80) {
    f->OPN.type |= OPN_TYPE_6CH;
  } else {
    f->OPN.type &= ~OPN_TYPE_6CH;
  }
  f->irqmask = v & 0x1F;
  // A flag can raise the interrupt only if both registers allow it: after a reset, 0x1F & 0xE3
  // leaves 0x03, so just bits 0 and 1 count.
  OPNSetIrqMask(&f->OPN.ST, f->irqmask & f->flagmask);
}

int YM2608Init(int count, int timerBase, int clock, int rate, void** pcmB, int* pcmBSize, void* rhythm, FMTimerHandler timerHandler,
               FMIrqHandler irqHandler) {
  // A second call fails until YM2608Shutdown has run; otherwise the live array would be leaked.
  if (FM2608 || count <= 0) return -1;
  OPNCacheClear();
  FM2608 = (YM2610Chip*)calloc(count, sizeof(YM2610Chip));
  if (!FM2608) return -1;
  YM2608NumChips = count;
  OPNBuildTables();
  for (int i = 0; i < count; i++) {
    YM2610Chip* f = &FM2608[i];
    OPNInitCore(&f->OPN, f->CH, i, OPN_TYPE_YM2608, timerBase, clock, rate, timerHandler, irqHandler);
    f->update_request = CindYM2608UpdateRequest;
    // The chips share one rhythm memory, and the caller keeps owning it: shutdown frees just the
    // chip array. It must hold the full 8 KiB, because no size is passed in.
    f->pcmbuf = (uint8_t*)rhythm;
    f->pcm_size = rhythm ? RHYTHM_SIZE : 0;
    f->deltaT.memory = pcmB ? (uint8_t*)pcmB[i] : nullptr;
    f->deltaT.memory_size = (pcmBSize && f->deltaT.memory) ? (uint32_t)std::max(pcmBSize[i], 0) : 0;
    f->deltaT.status_set_handler = YM2608StatusSet;
    f->deltaT.status_reset_handler = YM2608StatusReset;
    f->deltaT.status_change_which_chip = (uint8_t)i;
    f->deltaT.status_change_EOS_bit = 0x04;
    f->deltaT.status_change_BRDY_bit = 0x08;
    YM2608ResetChip(i);
  }
  ADPCMABuildTable();
  for (int i = 0; i < count; i++) {
    YM2610Chip* f = &FM2608[i];
    YM2610RegisterChipState("YM2608", i, f);
    state_save_register_UINT8("YM2608", i, "adpcmTL", &f->adpcmTL, 1);
    // The YM2610 rebuilds these from REGS after a load. Here the rhythm registers sit at another
    // offset, so they are saved directly.
    state_save_register_INT32("YM2608", i, "adpcmreg", f->adpcmreg, 0x30);
    state_save_register_UINT8("YM2608", i, "flagmask", &f->flagmask, 1);
    state_save_register_UINT8("YM2608", i, "irqmask", &f->irqmask, 1);
    YM2610RegisterChipCounters("YM2608", i, f);
  }
  state_save_register_func_postload(YM2608RestoreAfterLoad);
  return 0;
}

void YM2608ResetChip(int n) {
  YM2610Chip* f = YM2608GetChip(n);
  if (!f) return;
  OPNCore* opn = &f->OPN;
  // Comes first because the ADPCM-A steps and the ADPCM-B unit below copy freqbase.
  OPNPrescaler_w(opn, 0, 2);
  opn->type &= ~OPN_TYPE_6CH;  // three channels until register 0x29 bit 7
  AY8910Reset(Psg(f));
  f->irqmask = 0x1F;
  f->flagmask = 0xE3;
  OPNSetIrqMask(&opn->ST, f->irqmask & f->flagmask);
  OPNResetCore(opn, f->CH, 6);
  // Byte ranges that tile 0x0000 to 0x1FFF without a gap. Channels count nibbles, so playback
  // starts at twice the first number and stops on reaching twice the last: channel 0 starts at
  // nibble 0 and stops at 0x37E.
  static const uint32_t ranges[6][2] = {{0x0000, 0x01BF}, {0x01C0, 0x043F}, {0x0440, 0x1B7F},
                                        {0x1B80, 0x1CFF}, {0x1D00, 0x1F7F}, {0x1F80, 0x1FFF}};
  for (int c = 0; c < 6; c++) {
    // Zeroes start and end, so the fixed range has to be stored after it.
    ADPCMAResetChannel(f, c);
    ADPCMAChannel* ch = &f->adpcm[c];
    ch->start = ranges[c][0];
    ch->end = ranges[c][1];
    ch->increment = (uint32_t)(opn->ST.freqbase * 65536 / (c < 5 ? 3 : 6));
  }
  f->adpcmTL = 0x3F;
  f->adpcm_arrivedEndAddress = 0;
  DeltaTUnit* d = &f->deltaT;
  d->freqbase = opn->ST.freqbase;
  d->output_pointer = DeltaTBus;
  d->portshift = 5;
  d->output_range = 1 << 23;
  YM_DELTAT_ADPCM_Reset(d, 3, DELTAT_MODE_YM2608);
}

int YM2608Write(int n, int port, uint8_t v) {
  YM2610Chip* f = YM2608GetChip(n);
  if (!f) return 0;
  OPNCore* opn = &f->OPN;
  switch (port & 3) {
    case 0:
      opn->ST.address = v;
      f->addr_A1 = 0;
      if (v < 16) AY8910Write(Psg(f), 0, v);
      // These addresses act on the address write alone; no data byte is needed.
      if (v >= 0x2D && v <= 0x2F) OPNPrescaler_w(opn, v, 2);
      break;
    case 1: {
      // Data counts only if the last address came through this bank's port; otherwise it is
      // dropped before REGS changes.
      if (f->addr_A1 != 0) break;
      const int addr = opn->ST.address;
      f->REGS[addr] = v;
      if (addr < 0x10) {
        AY8910Write(Psg(f), 1, v);
      } else if (addr < 0x20) {
        RequestUpdate(f);
        // Register 0x18 becomes ADPCM-A register 8, the level and pan of channel 0. The start and
        // end registers from 0x10 up cannot be reached this way, so the ranges set by the reset
        // stay.
        ADPCMAWriteReg(f, addr - 0x10, v);
      } else if (addr == 0x29) {
        YM2608WriteIRQMask(f, v);
      } else if (addr < 0x30) {
        RequestUpdate(f);
        OPNWriteControl(opn, addr, v);
      } else {
        RequestUpdate(f);
        OPNWriteChannelReg(opn, addr, v);
      }
      break;
    }
    case 2:
      opn->ST.address = v;
      f->addr_A1 = 1;
      break;
    case 3: {
      if (f->addr_A1 != 1) break;
      const int addr = opn->ST.address;
      f->REGS[addr | 0x100] = v;
      if (addr < 0x10) {
        if (addr == 0x0E) break;
        RequestUpdate(f);
        YM_DELTAT_ADPCM_Write(&f->deltaT, addr, v);
      } else if (addr == 0x10) {
        if (v & 0x80) {
          // Clears the flags except bit 3, the ADPCM-B unit's BRDY bit. The two calls pass no
          // bits, so they change no flag; they let the core bring the interrupt line into step
          // with the new status.
          opn->ST.status &= 0x08;
          OPNStatusReset(&opn->ST, 0);
          OPNStatusSet(&opn->ST, 0);
        } else {
          // A set bit in v hides its flag: 0x1C gives 0xE3, the reset value. The upper three bits
          // stay set whatever is written.
          f->flagmask = (uint8_t)(~v | 0xE0);
          OPNSetIrqMask(&opn->ST, f->irqmask & f->flagmask);
        }
      } else if (addr >= 0x30) {
        RequestUpdate(f);
        OPNWriteChannelReg(opn, addr | 0x100, v);
      }
      break;
    }
  }
  return opn->ST.irq;
}

uint8_t YM2608Read(int n, int port) {
  YM2610Chip* f = YM2608GetChip(n);
  if (!f) return 0;
  OPNState* st = &f->OPN.ST;
  switch (port & 3) {
    case 0: return OPNBusy(st) ? (uint8_t)((st->status & 0x03) | 0x80) : (uint8_t)(st->status & 0x83);
    case 1:
      if (st->address < 16) return AY8910Read(Psg(f));
      return st->address == 0xFF ? 1 : 0;
    // With a flagmask of 0xE3, a status of 0x0C reads as 0. The ADPCM-B busy state is added after
    // the mask, so it shows regardless.
    case 2: return (uint8_t)((st->status & (f->flagmask | 0x80)) | (f->deltaT.PCM_BSY ? 0x20 : 0));
    default:
      if (st->address == 0x0F) return 0x80;
      if (st->address == 0x08) return YM_DELTAT_ADPCM_Read(&f->deltaT);
      return 0;
  }
}

int YM2608TimerOver(int n, int c) {
  YM2610Chip* f = YM2608GetChip(n);
  return f ? OPNTimerOver(&f->OPN, c, f->update_request) : 0;
}

void YM2608UpdateOne(int n, int16_t** buffers, int length) {
  static const int chans[6] = {0, 1, 2, 3, 4, 5};
  YM2610Chip* f = YM2608GetChip(n);
  if (!f) return;
  YM2610RenderChannels(f, buffers, length, chans, 6);
  OPNStatusSet(&f->OPN.ST, 0);  // a flag set while rendering raises the line now
}

void YM2608Shutdown() {
  free(FM2608);
  FM2608 = nullptr;
  YM2608NumChips = 0;
  OPNCacheClear();
}

void YM2608RestoreAfterLoad() {
  FM_IS_POSTLOADING = 1;
  for (int i = 0; i < YM2608NumChips; i++) {
    YM2610Chip* f = &FM2608[i];
    OPNCore* opn = &f->OPN;
    opn->ST.index = (uint8_t)i;
    OPNSanitizeChannels(f->CH, 6);
    OPNSanitizeState(opn);
    for (ADPCMAChannel& ch : f->adpcm) {
      ADPCMASanitize(&ch);
      // A pointer cannot come from a saved image. ADPCMASanitize has just cut pan_raw to 0..3, so
      // the index is in range.
      ch.pan = &ADPCMABus[ch.pan_raw];
    }
    OPNRestoreClock(&opn->ST);
    OPNPrescaler_w(opn, 1, 2);
    f->deltaT.freqbase = opn->ST.freqbase;
    // Rebuilds the six-channel bit of OPN.type, which is not registered here, and joins irqmask
    // with the loaded flagmask.
    YM2608WriteIRQMask(f, f->REGS[0x29]);
    YM2610RestoreSSG(Psg(f), f->REGS);
    YM2610RestoreFM(opn, f->CH, 6, f->REGS, true);
    OPNWriteControl(opn, 0x22, f->REGS[0x22]);
    // The ADPCM-B registers start at 0x100 because port 3 stores them in the second bank.
    YM_DELTAT_postload(&f->deltaT, &f->REGS[0x100]);
  }
  FM_IS_POSTLOADING = 0;
  OPNCacheClear();
}
