// YM2610 chip: ports, ADPCM-A, timers, rendering and state.
#include "cind/snd/ym2610.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cind/cind_state.h"
#include "cind/snd/ay8910.h"
#include "cind/snd/cind_timer.h"

// Emulates the YM2610 and holds the ADPCM-A decoder, the renderer and the restore helpers that the
// YM2608 shares. Port writes change registers and channel records; YM2610RenderChannels turns
// these, sample by sample, into sums on the global buses and OPNChannelOut, then mixes them into
// two clamped 16-bit buffers. The buses and the cache are global, so one chip must finish its
// render before another begins. YM2610Init comes before use, and YM2610Shutdown before a second
// init. A reset sets atReset, the other entry points clear it, and a reset that finds it set is
// skipped.
int32_t ADPCMABus[4];
int32_t DeltaTBus[4];
int32_t ADPCMADiffTable[49 * 16];
OPNRenderCache OPNCache;

static const int32_t ADPCMAStepSize[49] = {16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,  50,  55,  60,  66,  73,
                                           80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371,
                                           408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Change of the step index, chosen by the low three nibble bits and already times 16 like a_step:
// -16 is one table row down, 144 is nine rows up.
static const int32_t ADPCMAStepAdjust[8] = {-16, -16, -16, -16, 32, 80, 112, 144};

static YM2610Chip* FM2610;
static int YM2610NumChips;

// Forgets the cached chip, so the next YM2610CacheChip copies the memory fields again. After a
// shutdown this matters because a later allocation could land at the same address and match the
// old pointer.
void OPNCacheClear() { OPNCache = OPNRenderCache{}; }

void ADPCMABuildTable() {
  for (int s = 0; s < 49; s++) {
    for (int n = 0; n < 16; n++) {
      // Bit 3 is the sign, the low bits the size in odd eighths of the step: in row 0, nibble 7
      // gives 15 * 16 / 8 = 30 and nibble 15 gives -30. The division truncates before the sign is
      // applied, so both signs have the same size.
      const int v = (2 * (n & 7) + 1) * ADPCMAStepSize[s] / 8;
      ADPCMADiffTable[s * 16 + n] = n < 8 ? v : -v;
    }
  }
}

// ---- ADPCM-A ----

static void ADPCMAVolume(YM2610Chip* chip, ADPCMAChannel* ch) {
  const int v = chip->adpcmTL + ch->IL;
  if (v >= 63) {
    ch->vol_mul = 0;
    ch->vol_shift = 0;
  } else {
    ch->vol_mul = (int8_t)(15 - (v & 7));
    ch->vol_shift = (uint8_t)((v >> 3) + 1);
  }
  // Recomputed here as well as on a decode, so that a level change also reaches the samples that
  // merely repeat a_out.
  ch->a_out = ((ch->a_acc * ch->vol_mul) >> ch->vol_shift) & ~3;
}

// Nibbles per output sample in 16.16. A freqbase of 1 gives 21845: three samples reach 65535, the
// fourth passes 65536 and decodes, leaving 21844 as the fraction.
static uint32_t ADPCMAIncrement(const YM2610Chip* chip) { return (uint32_t)(int)((float)chip->OPN.ST.freqbase * 65536.0f / 3.0f); }

// Memories above 16 MiB: a channel whose pan/level byte is 0xF0 or more addresses the upper half.
static uint32_t ADPCMAHighBank(const YM2610Chip* chip, int c) {
  // Start and end take this offset at the moment they are written, so a level byte written later
  // does not move them.
  return (OPNCache.pcm_size > 0x1000000 && chip->adpcmreg[0x08 + c] >= 0xF0) ? 0x1000000 : 0;
}

void ADPCMAWriteReg(YM2610Chip* chip, int r, int v) {
  // r indexes adpcmreg, which has 0x30 entries.
  if (r < 0 || r >= 0x30) return;
  chip->adpcmreg[r] = v;
  switch (r) {
    case 0x00:
      for (int c = 0; c < 6; c++) {
        if (!((v >> c) & 1)) continue;
        ADPCMAChannel* ch = &chip->adpcm[c];
        // With bit 7 set, the selected channels stop at once. Their end flags stay as they are,
        // since those are raised by ADPCMAEnd.
        if (v & 0x80) {
          ch->flag = 0;
          continue;
        }
        ch->increment = ADPCMAIncrement(chip);
        // addr counts nibbles, two to a byte. It therefore begins even, and the first decode loads
        // data before a low nibble needs it.
        ch->addr = ch->start << 1;
        ch->step = 0;
        ch->a_acc = ch->a_step = ch->a_out = 0;
        ch->flag = 1;
        // A start beyond the memory leaves the channel off, also without an end flag.
        if (!chip->pcmbuf || ch->start >= chip->pcm_size) ch->flag = 0;
      }
      break;
    case 0x01:
      // The register holds loudness, the field attenuation: 0x3F becomes 0, the loudest. The total
      // enters each channel's sum, so the six volumes are worked out again.
      chip->adpcmTL = ~v & 0x3F;
      for (ADPCMAChannel& ch : chip->adpcm) ADPCMAVolume(chip, &ch);
      break;
    default: {
      const int c = r & 7;
      // Slots 6 and 7 have no channel and would index past the array.
      if (c >= 6) break;
      ADPCMAChannel* ch = &chip->adpcm[c];
      switch (r & 0x38) {
        case 0x08:
          ch->IL = ~v & 0x1F;
          ADPCMAVolume(chip, ch);
          ch->pan_raw = (uint8_t)((v >> 6) & 3);
          ch->pan = &ADPCMABus[ch->pan_raw];
          break;
        case 0x10:
        case 0x18:
          // Addresses come in 256-byte units: low byte 0x34 and high byte 0x12 give 0x123400. A
          // write to either half rebuilds the address from both stored halves. A playing channel
          // keeps its position, because start is copied to addr at key-on.
          ch->start = (((uint32_t)chip->adpcmreg[0x18 + c] << 16) | ((uint32_t)chip->adpcmreg[0x10 + c] << 8)) + ADPCMAHighBank(chip, c);
          break;
        case 0x20:
        case 0x28:
          // The register names the last 256-byte block, hence the 0xFF: the same two bytes give
          // 0x1234FF. Unlike start, end is compared during decoding, so a change also affects a
          // channel that is already playing.
          ch->end = ((((uint32_t)chip->adpcmreg[0x28 + c] << 16) | ((uint32_t)chip->adpcmreg[0x20 + c] << 8)) + 0xFF) +
                    ADPCMAHighBank(chip, c);
          break;
        default: break;
      }
      break;
    }
  }
}

static void ADPCMAEnd(YM2610Chip* chip, ADPCMAChannel* ch) {
  ch->flag = 0;
  // After a write to register 0x1C flagMask can be 0; the channel then stops without showing a
  // flag.
  chip->adpcm_arrivedEndAddress |= ch->flagMask;
}

// Advances one channel by one output sample. The upper 16 bits of step say how many nibbles to
// decode, and the fraction carries over. If the channel ends on the way, the return skips the bus,
// so it adds nothing to that sample.
void ADPCMACalcChannel(YM2610Chip* chip, ADPCMAChannel* ch) {
  ch->step += ch->increment;
  if (ch->step >= 0x10000) {
    uint32_t n = ch->step >> 16;
    ch->step &= 0xFFFF;
    while (n--) {
      // Compares the low 21 bits, the nibbles of 1 MiB, and for equality: with an end below the
      // start the channel runs on until the low bits meet or the memory ends. The test precedes
      // the fetch, so the nibble at end << 1 is not played.
      if ((ch->addr & 0x1FFFFF) == ((ch->end << 1) & 0x1FFFFF)) {
        ADPCMAEnd(chip, ch);
        return;
      }
      int nibble;
      // The high nibble of a byte plays first. The odd address reuses the byte kept in data, so
      // data has to be part of the saved state.
      if (ch->addr & 1) {
        nibble = ch->data & 0x0F;
      } else {
        // An end address beyond the memory stops the channel at the memory's end.
        if (!chip->pcmbuf || (ch->addr >> 1) >= chip->pcm_size) {
          ADPCMAEnd(chip, ch);
          return;
        }
        ch->data = chip->pcmbuf[ch->addr >> 1];
        nibble = ch->data >> 4;
      }
      ch->addr++;
      ch->a_acc += ADPCMADiffTable[ch->a_step + nibble];
      // Wraps rather than saturates: 2047 + 2 is 0x801, which becomes -2047. Negative sums take
      // the same OR, so the result lies in -4096..2047.
      if ((uint32_t)ch->a_acc >= 0x800) ch->a_acc = (int32_t)((uint32_t)ch->a_acc | 0xFFFFF000);
      // 768 is 48 * 16, the last table row; adding the largest nibble gives 783, the last entry.
      ch->a_step = std::clamp(ch->a_step + ADPCMAStepAdjust[nibble & 7], 0, 768);
    }
    ch->a_out = ((ch->a_acc * ch->vol_mul) >> ch->vol_shift) & ~3;
  }
  *ch->pan += ch->a_out;
}

// The decoder keeps its accumulator within 12 bits and its step index within the table.
void ADPCMASanitize(ADPCMAChannel* ch) {
  // A loaded image may hold any number, and decoding uses a_step as a table index without a
  // further check.
  ch->a_step = std::clamp(ch->a_step, 0, 768);
  ch->step &= 0xFFFF;  // only the fraction carries from one sample to the next
  ch->a_acc = std::clamp(ch->a_acc, -4096, 4095);
  ch->a_out = std::clamp(ch->a_out, -4096 * 15, 4095 * 15);
  // 8 is the largest shift ADPCMAVolume makes: a sum of 62 gives (62 >> 3) + 1.
  ch->vol_shift = std::min<uint8_t>(ch->vol_shift, 8);
  ch->pan_raw &= 3;
}

void ADPCMAResetChannel(YM2610Chip* chip, int c) {
  ADPCMAChannel* ch = &chip->adpcm[c];
  ch->increment = ADPCMAIncrement(chip);
  ch->addr = ch->step = ch->start = ch->end = 0;
  // A zero multiplier keeps the channel silent until a level write goes through ADPCMAVolume.
  ch->vol_mul = 0;
  ch->pan = &ADPCMABus[3];
  ch->flagMask = (uint8_t)(1 << c);
  ch->flag = 0;
  ch->a_acc = ch->a_step = ch->a_out = 0;
}

// pan and increment are not registered: the first is a pointer, which the restore functions
// rebuild from pan_raw, and the second follows from the clock.
void ADPCMARegisterState(const char* module, int instance, ADPCMAChannel* adpcm) {
  for (int c = 0; c < 6; c++) {
    char name[64];
    snprintf(name, sizeof(name), "%s.CH%d", module, c);
    ADPCMAChannel* ch = &adpcm[c];
    state_save_register_UINT8(name, instance, "flag", &ch->flag, 1);
    state_save_register_UINT8(name, instance, "flagMask", &ch->flagMask, 1);
    state_save_register_UINT8(name, instance, "data", &ch->data, 1);
    state_save_register_UINT32(name, instance, "addr", &ch->addr, 1);
    state_save_register_UINT32(name, instance, "step", &ch->step, 1);
    state_save_register_UINT32(name, instance, "start", &ch->start, 1);
    state_save_register_UINT32(name, instance, "end", &ch->end, 1);
    state_save_register_UINT8(name, instance, "IL", &ch->IL, 1);
    state_save_register_INT32(name, instance, "a_acc", &ch->a_acc, 1);
    state_save_register_INT32(name, instance, "a_step", &ch->a_step, 1);
    state_save_register_INT32(name, instance, "a_out", &ch->a_out, 1);
    state_save_register_INT8(name, instance, "vol_mul", &ch->vol_mul, 1);
    state_save_register_UINT8(name, instance, "vol_shift", &ch->vol_shift, 1);
    state_save_register_UINT8(name, instance, "pan_raw", &ch->pan_raw, 1);
  }
}

// ---- YM2610 ----

YM2610Chip* YM2610GetChip(int chip) { return (FM2610 && chip >= 0 && chip < YM2610NumChips) ? &FM2610[chip] : nullptr; }

static void RequestUpdate(YM2610Chip* chip) {
  if (chip->update_request) chip->update_request();
}

// Callback of the ADPCM-B unit. Its end bit, bit 7, joins the six ADPCM-A end flags, so one read
// of port 2 shows both.
void YM2610StatusSet(uint8_t chip, uint8_t bits) {
  if (YM2610Chip* f = YM2610GetChip(chip)) {
    f->adpcm_arrivedEndAddress |= bits;
    f->atReset = 0;
  }
}
void YM2610StatusReset(uint8_t chip, uint8_t bits) {
  if (YM2610Chip* f = YM2610GetChip(chip)) {
    f->adpcm_arrivedEndAddress &= ~bits;
    f->atReset = 0;
  }
}

void YM2610RegisterChipState(const char* module, int i, YM2610Chip* f) {
  // Saved whole because the restore replays the registers from it.
  state_save_register_UINT8(module, i, "regs", f->REGS, 512);
  OPNRegisterState(module, i, &f->OPN.ST);
  OPNRegisterChannels(module, i, f->CH, 6);
  state_save_register_UINT32(module, i, "slot3fc", f->OPN.SL3.fc, 3);
  state_save_register_UINT8(module, i, "slot3fh", &f->OPN.SL3.fn_h, 1);
  state_save_register_UINT8(module, i, "slot3kc", f->OPN.SL3.kcode, 3);
  state_save_register_UINT8(module, i, "addr_A1", &f->addr_A1, 1);
  state_save_register_UINT8(module, i, "arrivedFlag", &f->adpcm_arrivedEndAddress, 1);
  ADPCMARegisterState(module, i, f->adpcm);
  YM_DELTAT_savestate(module, i, &f->deltaT);
}

// The counters that a loaded chip needs to go on exactly as the saved one would have.
void YM2610RegisterChipCounters(const char* module, int i, YM2610Chip* f) {
  state_save_register_UINT32(module, i, "slot3bfn", f->OPN.SL3.block_fnum, 3);
  state_save_register_UINT32(module, i, "lfo_cnt", &f->OPN.lfo_cnt, 1);
  state_save_register_UINT32(module, i, "eg_cnt", &f->OPN.eg_cnt, 1);
  state_save_register_UINT32(module, i, "eg_timer", &f->OPN.eg_timer, 1);
}

int YM2610Init(int count, int timerBase, int clock, int rate, void** pcmA, int* pcmASize, void** pcmB, int* pcmBSize,
               FMTimerHandler timerHandler, FMIrqHandler irqHandler) {
  if (FM2610 || count <= 0) return -1;
  OPNCacheClear();
  FM2610 = (YM2610Chip*)calloc(count, sizeof(YM2610Chip));
  if (!FM2610) return -1;
  YM2610NumChips = count;
  OPNBuildTables();
  for (int i = 0; i < count; i++) {
    YM2610Chip* f = &FM2610[i];
    OPNInitCore(&f->OPN, f->CH, i, OPN_TYPE_YM2610, timerBase, clock, rate, timerHandler, irqHandler);
    f->update_request = CindYM2610UpdateRequest;
    f->pcmbuf = pcmA ? (uint8_t*)pcmA[i] : nullptr;
    f->pcm_size = (pcmASize && f->pcmbuf) ? (uint32_t)std::max(pcmASize[i], 0) : 0;
    f->deltaT.memory = pcmB ? (uint8_t*)pcmB[i] : nullptr;
    f->deltaT.memory_size = (pcmBSize && f->deltaT.memory) ? (uint32_t)std::max(pcmBSize[i], 0) : 0;
    f->deltaT.status_set_handler = YM2610StatusSet;
    f->deltaT.status_reset_handler = YM2610StatusReset;
    f->deltaT.status_change_which_chip = (uint8_t)i;
    f->deltaT.status_change_EOS_bit = 0x80;
    f->deltaT.status_change_BRDY_bit = 0;
    // calloc left atReset at 0, so this first reset is carried out.
    YM2610ResetChip(i);
  }
  ADPCMABuildTable();
  for (int i = 0; i < count; i++) {
    YM2610RegisterChipState("YM2610", i, &FM2610[i]);
    YM2610RegisterChipCounters("YM2610", i, &FM2610[i]);
  }
  state_save_register_func_postload(YM2610RestoreAfterLoad);
  return 0;
}

uint64_t nYM2610ChipResets;

void YM2610Touched(int n) {
  if (YM2610Chip* f = YM2610GetChip(n)) f->atReset = 0;
}

void YM2610ResetChip(int n) {
  YM2610Chip* f = YM2610GetChip(n);
  if (!f || f->atReset) return;
  f->atReset = 1;
  nYM2610ChipResets++;
  OPNCore* opn = &f->OPN;
  // Comes before the ADPCM-A and ADPCM-B setup below, which reads freqbase.
  OPNApplyPrescaler(opn, 144, 144, 8);
  AY8910Reset(opn->ST.index + ay8910_index_ym);
  OPNSetIrqMask(&opn->ST, 0x03);
  OPNResetCore(opn, f->CH, 6);
  for (int c = 0; c < 6; c++) ADPCMAResetChannel(f, c);
  f->adpcmTL = 0x3F;
  f->adpcm_arrivedEndAddress = 0;
  DeltaTUnit* d = &f->deltaT;
  d->freqbase = opn->ST.freqbase;
  d->output_pointer = DeltaTBus;
  d->portshift = 8;
  d->output_range = 1 << 23;
  YM_DELTAT_ADPCM_Reset(d, 3, DELTAT_MODE_YM2610);
}

// Swaps the sample memories without taking ownership. A null pointer gets size 0 whatever was
// passed, and a negative size counts as 0. Playing ADPCM-A channels are not stopped;
// ADPCMACalcChannel checks the new size at its next byte.
void YM2610SetRom(int n, void* pcmA, int pcmASize, void* pcmB, int pcmBSize) {
  YM2610Chip* f = YM2610GetChip(n);
  if (!f) return;
  f->atReset = 0;
  f->pcmbuf = (uint8_t*)pcmA;
  f->pcm_size = pcmA ? (uint32_t)std::max(pcmASize, 0) : 0;
  f->deltaT.memory = (uint8_t*)pcmB;
  f->deltaT.memory_size = pcmB ? (uint32_t)std::max(pcmBSize, 0) : 0;
  // YM2610CacheChip returns early for the chip it already holds, so the copies have to be renewed
  // here.
  if (OPNCache.chip == f) {
    OPNCache.pcmbuf = f->pcmbuf;
    OPNCache.pcm_size = f->pcm_size;
  }
}

void YM2610Shutdown() {
  free(FM2610);
  FM2610 = nullptr;
  YM2610NumChips = 0;
  OPNCacheClear();
}

int YM2610Write(int n, int port, uint8_t v) {
  YM2610Chip* f = YM2610GetChip(n);
  if (!f) return 0;
  f->atReset = 0;
  OPNCore* opn = &f->OPN;
  switch (port & 3) {
    case 0:
      opn->ST.address = v;
      f->addr_A1 = 0;
      if (v < 16) AY8910Write(opn->ST.index + ay8910_index_ym, 0, v);
      break;
    case 1: {
      // Data is dropped if the last address was meant for the other bank.
      if (f->addr_A1 != 0) break;
      const int addr = opn->ST.address;
      f->REGS[addr] = v;
      switch (addr & 0xF0) {
        case 0x00: AY8910Write(opn->ST.index + ay8910_index_ym, 1, v); break;
        case 0x10:
          // The catch-up has to precede the change, or samples due before this write would be
          // rendered with the new value.
          RequestUpdate(f);
          switch (addr) {
            case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15:
            case 0x19: case 0x1A: case 0x1B:
              YM_DELTAT_ADPCM_Write(&f->deltaT, addr - 0x10, v);
              break;
            case 0x1C: {
              // A set bit clears its end flag and also keeps it from rising until a later write
              // leaves that bit clear: 0x81 gives m = 0x7E, which shuts off the flags of channel 0
              // and ADPCM-B.
              const uint8_t m = (uint8_t)~v;
              for (int c = 0; c < 6; c++) f->adpcm[c].flagMask = m & (1 << c);
              f->deltaT.status_change_EOS_bit = m & 0x80;
              f->adpcm_arrivedEndAddress &= m;
              break;
            }
            default: break;
          }
          break;
        case 0x20:
          RequestUpdate(f);
          OPNWriteControl(opn, addr, v);
          break;
        default:
          RequestUpdate(f);
          OPNWriteChannelReg(opn, addr, v);
          break;
      }
      break;
    }
    case 2:
      opn->ST.address = v;
      f->addr_A1 = 1;
      break;
    case 3: {
      if (f->addr_A1 != 1) break;
      RequestUpdate(f);
      const int addr = opn->ST.address;
      f->REGS[addr | 0x100] = v;
      if (addr < 0x30) {
        ADPCMAWriteReg(f, addr, v);
      } else {
        OPNWriteChannelReg(opn, addr | 0x100, v);
      }
      break;
    }
  }
  return opn->ST.irq;
}

uint8_t YM2610Read(int n, int port) {
  YM2610Chip* f = YM2610GetChip(n);
  if (!f) return 0;
  f->atReset = 0;
  OPNState* st = &f->OPN.ST;
  switch (port & 3) {
    case 0: return OPNBusy(st) ? (uint8_t)((st->status & 3) | 0x80) : (uint8_t)(st->status & 0x83);
    case 1:
      if (st->address < 16) return AY8910Read(st->index + ay8910_index_ym);
      return st->address == 0xFF ? 1 : 0;
    // Reading does not clear the flags; a write to register 0x1C does.
    case 2: return f->adpcm_arrivedEndAddress;
    default: return 0;
  }
}

int YM2610TimerOver(int n, int c) {
  YM2610Chip* f = YM2610GetChip(n);
  if (!f) return 0;
  f->atReset = 0;
  return OPNTimerOver(&f->OPN, c, f->update_request);
}

void YM2610CacheChip(YM2610Chip* f) {
  if (OPNCache.chip == f) return;
  OPNCache.chip = f;
  OPNCache.pcmbuf = f->pcmbuf;
  OPNCache.pcm_size = f->pcm_size;
}

static void Refresh(YM2610Chip* f, int c) {
  // With either mode bit set, channel 3, index 2, takes a separate frequency for each operator and
  // needs its own refresh.
  if (c == 2 && (f->OPN.ST.mode & 0xC0)) {
    OPNRefreshChannel3Slot(&f->OPN, &f->CH[2]);
  } else {
    OPNRefreshChannel(&f->OPN, &f->CH[c]);
  }
}

// Renders FM channels `chans` (count n), ADPCM-A and ADPCM-B; the SSG is mixed by the wrapper.
void YM2610RenderChannels(YM2610Chip* f, int16_t** buffers, int length, const int* chans, int n) {
  f->atReset = 0;
  YM2610CacheChip(f);
  OPNCore* opn = &f->OPN;
  for (int k = 0; k < n; k++) Refresh(f, chans[k]);
  int16_t* bufL = buffers[0];
  int16_t* bufR = buffers[1];
  for (int i = 0; i < length; i++) {
    OPNAdvanceLfo(opn);
    std::fill(ADPCMABus, ADPCMABus + 4, 0);
    std::fill(DeltaTBus, DeltaTBus + 4, 0);
    // Channels outside chans are neither cleared nor mixed, so old values left there are not
    // heard.
    for (int k = 0; k < n; k++) OPNChannelOut[chans[k]] = 0;
    opn->eg_timer += opn->eg_timer_add;
    // Can tick more than once a sample: from 0, an add of 250 against an overflow of 100 gives two
    // ticks and carries 50. The overflow must not be 0, or the loop would not end.
    while (opn->eg_timer >= opn->eg_timer_overflow) {
      opn->eg_timer -= opn->eg_timer_overflow;
      opn->eg_cnt++;
      for (int k = 0; k < n; k++) OPNAdvanceEnvelopes(opn, &f->CH[chans[k]]);
    }
    for (int k = 0; k < n; k++) OPNCalcChannel(opn, &f->CH[chans[k]], chans[k]);
    if (f->deltaT.portstate & 0x80) YM_DELTAT_ADPCM_CALC(&f->deltaT);
    for (ADPCMAChannel& ch : f->adpcm) {
      if (!ch.flag) continue;
      // Two samples in three decode nothing: only the last output is added again.
      if (ch.step + ch.increment < 0x10000) {
        ch.step += ch.increment;
        *ch.pan += ch.a_out;
      } else {
        ADPCMACalcChannel(f, &ch);
      }
    }
    // Bus 3 goes to both sides and bus 0 to neither. The ADPCM-B buses run on a larger scale and
    // are brought down by 9 bits.
    int32_t lt = ADPCMABus[2] + ADPCMABus[3] + ((DeltaTBus[2] + DeltaTBus[3]) >> 9);
    int32_t rt = ADPCMABus[1] + ADPCMABus[3] + ((DeltaTBus[1] + DeltaTBus[3]) >> 9);
    for (int k = 0; k < n; k++) {
      const int c = chans[k];
      // pan holds one AND mask per side, so entries 2 * c and 2 * c + 1 belong to channel c. The
      // casts do the masking on the raw bits, which keeps a negative sample negative.
      lt += (int32_t)((uint32_t)(OPNChannelOut[c] >> 1) & opn->pan[2 * c]);
      rt += (int32_t)((uint32_t)(OPNChannelOut[c] >> 1) & opn->pan[2 * c + 1]);
    }
    bufL[i] = (int16_t)std::clamp(lt, -32768, 32767);
    bufR[i] = (int16_t)std::clamp(rt, -32768, 32767);
  }
}

void YM2610UpdateOne(int n, int16_t** buffers, int length) {
  // Indexes 0 and 3 are left out of the sound on this chip, though their registers still take
  // writes.
  static const int chans[4] = {1, 2, 4, 5};
  if (YM2610Chip* f = YM2610GetChip(n)) YM2610RenderChannels(f, buffers, length, chans, 4);
}

void YM2610BUpdateOne(int n, int16_t** buffers, int length) {
  static const int chans[6] = {0, 1, 2, 3, 4, 5};
  if (YM2610Chip* f = YM2610GetChip(n)) YM2610RenderChannels(f, buffers, length, chans, 6);
}

// Rewrites the SSG's registers to rebuild what the clock derives, keeping the envelope's
// position and the address latch as they were saved.
void YM2610RestoreSSG(int psg, const uint8_t* regs) {
  AY8910Chip* ay = &AY8910Chips[psg];
  const AY8910Chip saved = *ay;
  for (int r = 0; r < 16; r++) {
    AY8910Write(psg, 0, r);
    AY8910Write(psg, 1, regs[r]);
  }
  // Writing register 13 restarts the envelope, and the loop leaves the latch at 15. Without these
  // copies a loaded envelope would begin again, and the next data write could reach the wrong
  // register.
  ay->registerLatch = saved.registerLatch;
  ay->countEnv = saved.countEnv;
  ay->envStep = saved.envStep;
  ay->envHold = saved.envHold;
  ay->envAlternate = saved.envAlternate;
  ay->envAttack = saved.envAttack;
  ay->envHolding = saved.envHolding;
  ay->volEnv = saved.volEnv;
  ay->volA = saved.volA;
  ay->volB = saved.volB;
  ay->volC = saved.volC;
}

// Rewrites the FM operator and channel registers of both banks, keeping each operator's
// SSG-EG inversion state and phase step as saved (a rewrite marks the step for recomputing,
// which would give the same step at the next update but another state image until then).
void YM2610RestoreFM(OPNCore* opn, OPNChannel* ch, int channels, const uint8_t* regs, bool bank1) {
  // Room for six channels, so channels must not be larger.
  uint8_t ssgn[6][4];
  uint32_t incr[6][4];
  for (int c = 0; c < channels; c++) {
    for (int s = 0; s < 4; s++) {
      ssgn[c][s] = ch[c].SLOT[s].ssgn;
      incr[c][s] = ch[c].SLOT[s].Incr;
    }
  }
  for (int r = 0x30; r < 0x9E; r++) {
    // Addresses whose low two bits are 3 belong to no channel.
    if ((r & 3) == 3) continue;
    OPNWriteChannelReg(opn, r, regs[r]);
    if (bank1) OPNWriteChannelReg(opn, r | 0x100, regs[r | 0x100]);
  }
  for (int r : {0xB0, 0xB1, 0xB2, 0xB4, 0xB5}) {
    OPNWriteChannelReg(opn, r, regs[r]);
    if (bank1) OPNWriteChannelReg(opn, r | 0x100, regs[r | 0x100]);
  }
  for (int c = 0; c < channels; c++) {
    for (int s = 0; s < 4; s++) {
      ch[c].SLOT[s].ssgn = ssgn[c][s];
      ch[c].SLOT[s].Incr = incr[c][s];
    }
  }
}

void YM2610RestoreAfterLoad() {
  FM_IS_POSTLOADING = 1;
  for (int i = 0; i < YM2610NumChips; i++) {
    YM2610Chip* f = &FM2610[i];
    f->atReset = 0;
    OPNCore* opn = &f->OPN;
    opn->ST.index = (uint8_t)i;  // names the timers and the SSG: never taken from the image
    // Clock-derived values come from the chip's own clock, not from the image's doubles.
    OPNRestoreClock(&opn->ST);
    OPNApplyPrescaler(opn, 144, 144, 8);
    f->deltaT.freqbase = opn->ST.freqbase;
    OPNSanitizeChannels(f->CH, 6);
    OPNSanitizeState(opn);
    for (ADPCMAChannel& ch : f->adpcm) ADPCMASanitize(&ch);

    YM2610RestoreSSG(opn->ST.index + ay8910_index_ym, f->REGS);
    YM2610RestoreFM(opn, f->CH, 6, f->REGS, true);
    OPNWriteControl(opn, 0x22, f->REGS[0x22]);  // the LFO's rate is not in the saved fields
    // The channels' levels and addresses are saved as they were; only what is not saved comes
    // from the registers, so that a loaded chip holds exactly the state it loaded.
    for (int r = 0; r < 0x30; r++) f->adpcmreg[r] = f->REGS[0x100 + r];
    // The formula of ADPCMAWriteReg for register 1, but without its volume pass: vol_mul,
    // vol_shift and a_out were loaded and must stay.
    f->adpcmTL = ~f->REGS[0x101] & 0x3F;
    for (ADPCMAChannel& ch : f->adpcm) {
      ch.pan = &ADPCMABus[ch.pan_raw];
      ch.increment = ADPCMAIncrement(f);
    }
    // On this chip the ADPCM-B registers start at 0x10 of the first bank, the base YM2610Write
    // subtracts.
    YM_DELTAT_postload(&f->deltaT, &f->REGS[0x10]);
  }
  FM_IS_POSTLOADING = 0;
  OPNCacheClear();
}
