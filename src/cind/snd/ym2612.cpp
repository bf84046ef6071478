// YM2612: six FM channels with LFO and pan; a DAC can replace channel 6. No SSG.
#include <algorithm>
#include <cstdlib>

#include "cind/cind_state.h"
#include "cind/snd/opn_chips.h"

// Emulates the YM2612 on its own chip record: the FM core does the synthesis, and the code here
// handles the ports, the DAC and the mix. Register writes other than the DAC switch ask for a
// catch-up render before they change the core. YM2612UpdateOne then fills two 16-bit buffers,
// taking channel 6 from FM or from the DAC for the whole buffer. YM2612Init must run first, and
// YM2612Shutdown before it can run again. REGS is not saved, so a load relies on the registered
// fields and YM2612RestoreAfterLoad repairs what they cannot hold.
static YM2612Chip* FM2612;
static int YM2612NumChips;

YM2612Chip* YM2612GetChip(int chip) { return (FM2612 && chip >= 0 && chip < YM2612NumChips) ? &FM2612[chip] : nullptr; }

static void RequestUpdate(YM2612Chip* f) {
  if (f->update_request) f->update_request();
}

int YM2612Init(int count, int timerBase, int clock, int rate, FMTimerHandler timerHandler, FMIrqHandler irqHandler) {
  if (FM2612 || count <= 0) return -1;
  OPNCacheClear();
  FM2612 = (YM2612Chip*)calloc(count, sizeof(YM2612Chip));
  if (!FM2612) return -1;
  YM2612NumChips = count;
  OPNBuildTables();
  for (int i = 0; i < count; i++) {
    YM2612Chip* f = &FM2612[i];
    OPNInitCore(&f->OPN, f->CH, i, OPN_TYPE_YM2612, timerBase, clock, rate, timerHandler, irqHandler);
    f->update_request = CindYM2612UpdateRequest;
    YM2612ResetChip(i);
  }
  for (int i = 0; i < count; i++) {
    YM2612Chip* f = &FM2612[i];
    const char* m = "YM2612";
    state_save_register_INT32(m, i, "dacout", &f->dacout, 1);
    state_save_register_INT32(m, i, "dacen", &f->dacen, 1);
    OPNRegisterState(m, i, &f->OPN.ST);
    OPNRegisterChannels(m, i, f->CH, 6);
    state_save_register_UINT32(m, i, "slot3fc", f->OPN.SL3.fc, 3);
    state_save_register_UINT8(m, i, "slot3fh", &f->OPN.SL3.fn_h, 1);
    state_save_register_UINT8(m, i, "slot3kc", f->OPN.SL3.kcode, 3);
    state_save_register_UINT32(m, i, "slot3block_fnum", f->OPN.SL3.block_fnum, 3);
    state_save_register_UINT32(m, i, "peetapan", f->OPN.pan, 12);
    state_save_register_UINT32(m, i, "lfo_cnt", &f->OPN.lfo_cnt, 1);
    state_save_register_UINT32(m, i, "lfo_inc", &f->OPN.lfo_inc, 1);
    state_save_register_UINT32(m, i, "eg_cnt", &f->OPN.eg_cnt, 1);
    state_save_register_UINT32(m, i, "eg_timer", &f->OPN.eg_timer, 1);
    state_save_register_UINT32(m, i, "eg_timer_add", &f->OPN.eg_timer_add, 1);
    state_save_register_UINT32(m, i, "eg_timer_overflow", &f->OPN.eg_timer_overflow, 1);
    state_save_register_UINT8(m, i, "addr_A1", &f->addr_A1, 1);
  }
  state_save_register_func_postload(YM2612RestoreAfterLoad);
  return 0;
}

void YM2612ResetChip(int n) {
  YM2612Chip* f = YM2612GetChip(n);
  if (!f) return;
  OPNCore* opn = &f->OPN;
  OPNApplyPrescaler(opn, 144, 144, 0);
  OPNSetIrqMask(&opn->ST, 0x03);
  OPNResetCore(opn, f->CH, 6);
  f->dacen = 0;
  f->dacout = 0;
}

int YM2612Write(int n, int port, uint8_t v) {
  YM2612Chip* f = YM2612GetChip(n);
  if (!f) return 0;
  OPNCore* opn = &f->OPN;
  switch (port & 3) {
    case 0:
    case 2:
      opn->ST.address = v;
      // Remembers the bank of the address. An address on port 0 followed by data on port 3 fails
      // the check there and changes nothing.
      f->addr_A1 = (port & 2) ? 1 : 0;
      break;
    case 1: {
      if (f->addr_A1 != 0) break;
      const int addr = opn->ST.address;
      f->REGS[addr] = v;
      if (addr < 0x20 || addr > 0x2F) {
        RequestUpdate(f);
        OPNWriteChannelReg(opn, addr, v);
      } else if (addr == 0x2B) {
        // Just bit 7 counts, so dacen is 0 or 0x80.
        f->dacen = v & 0x80;
        OPNCacheClear();
      } else if (addr == 0x2A) {
        // YM2612UpdateOne reads dacout once per buffer, so the samples up to now have to be
        // rendered first. Otherwise several bytes written during one buffer would shrink to the
        // last of them.
        RequestUpdate(f);
        // Centres the unsigned byte: 0x80 gives 0, 0 gives -8192 and 0xFF gives 8128.
        f->dacout = (int32_t)v * 64 - 8192;
      } else {
        RequestUpdate(f);
        OPNWriteControl(opn, addr, v);
      }
      break;
    }
    case 3: {
      if (f->addr_A1 != 1) break;
      const int addr = opn->ST.address;
      f->REGS[addr | 0x100] = v;
      RequestUpdate(f);
      OPNWriteChannelReg(opn, addr | 0x100, v);
      break;
    }
  }
  return opn->ST.irq;
}

// The port number is ignored: whichever is read, the status comes back, with bit 7 set while the
// chip is busy.
uint8_t YM2612Read(int n, int) {
  YM2612Chip* f = YM2612GetChip(n);
  if (!f) return 0;
  OPNState* st = &f->OPN.ST;
  return OPNBusy(st) ? (uint8_t)(st->status | 0x80) : st->status;
}

int YM2612TimerOver(int n, int c) {
  YM2612Chip* f = YM2612GetChip(n);
  return f ? OPNTimerOver(&f->OPN, c, f->update_request) : 0;
}

void YM2612UpdateOne(int n, int16_t** buffers, int length) {
  YM2612Chip* f = YM2612GetChip(n);
  if (!f) return;
  // Takes over the shared cache with no sample memory. A YM2610 that renders next finds another
  // chip there and copies its own fields again.
  OPNCache = OPNRenderCache{f, nullptr, 0};
  OPNCore* opn = &f->OPN;
  const int32_t dac = f->dacout;  // read once per buffer
  const bool dacOn = f->dacen != 0;
  for (int c = 0; c < 6; c++) {
    if (c == 2 && (opn->ST.mode & 0xC0)) {
      OPNRefreshChannel3Slot(opn, &f->CH[2]);
    } else {
      OPNRefreshChannel(opn, &f->CH[c]);
    }
  }
  for (int i = 0; i < length; i++) {
    OPNAdvanceLfo(opn);
    for (int c = 0; c < 6; c++) OPNChannelOut[c] = 0;
    for (int c = 0; c < 5; c++) OPNCalcChannel(opn, &f->CH[c], c);
    if (dacOn) {
      // The DAC value replaces channel 6, index 5, whose operators are not calculated meanwhile.
      // Its envelopes still tick below, and its pan masks apply to the DAC as well.
      OPNChannelOut[5] += dac;
    } else {
      OPNCalcChannel(opn, &f->CH[5], 5);
    }
    // The envelopes tick after the outputs on this chip.
    opn->eg_timer += opn->eg_timer_add;
    // A tick made here is first heard in the next sample. The overflow must not be 0, or the loop
    // would not end.
    while (opn->eg_timer >= opn->eg_timer_overflow) {
      opn->eg_timer -= opn->eg_timer_overflow;
      opn->eg_cnt++;
      for (int c = 0; c < 6; c++) OPNAdvanceEnvelopes(opn, &f->CH[c]);
    }
    int32_t lt = 0, rt = 0;
    for (int c = 0; c < 6; c++) {
      // Each mask passes or drops the value for its side. The channels are added at full scale,
      // while the YM2610 mix halves them first.
      lt += (int32_t)((uint32_t)OPNChannelOut[c] & opn->pan[2 * c]);
      rt += (int32_t)((uint32_t)OPNChannelOut[c] & opn->pan[2 * c + 1]);
    }
    buffers[0][i] = (int16_t)std::clamp(lt, -32768, 32767);
    buffers[1][i] = (int16_t)std::clamp(rt, -32768, 32767);
  }
}

void YM2612Shutdown() {
  free(FM2612);
  FM2612 = nullptr;
  YM2612NumChips = 0;
  OPNCacheClear();
}

// No register rewrite: every field is saved; only pointers and the clock-derived values return.
void YM2612RestoreAfterLoad() {
  for (int i = 0; i < YM2612NumChips; i++) {
    YM2612Chip* f = &FM2612[i];
    OPNCore* opn = &f->OPN;
    opn->ST.index = (uint8_t)i;
    OPNSanitizeChannels(f->CH, 6);
    OPNSanitizeState(opn);
    OPNRestoreClock(&opn->ST);
    // Held aside so that the loaded values survive the prescaler call, and the envelopes and the
    // LFO go on from where they were saved.
    const uint32_t egCnt = opn->eg_cnt, egTimer = opn->eg_timer, lfoCnt = opn->lfo_cnt, lfoInc = opn->lfo_inc;
    OPNApplyPrescaler(opn, 144, 144, 0);  // also brings a loaded timer overflow back from 0
    opn->eg_cnt = egCnt;
    opn->eg_timer = egTimer;
    opn->lfo_cnt = lfoCnt;
    opn->lfo_inc = lfoInc;
    for (int c = 0; c < 6; c++) {
      OPNChannel* ch = &f->CH[c];
      // Keeps a loaded number within 0..7 before OPNSetConnections uses it.
      ch->ALGO &= 7;
      // DT refers to a row of this chip's own detune table. A pointer from an image would mean
      // nothing, so it is looked up again from dt_val, after the clock has been restored.
      for (OPNSlot& s : ch->SLOT) s.DT = opn->ST.dt_tab[s.dt_val];
      OPNSetConnections(ch, c);
    }
  }
  OPNCacheClear();
}
