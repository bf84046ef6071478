// YM2203: three FM channels without LFO or pan, and an SSG; mono output.
#include <algorithm>
#include <cstdlib>

#include "cind/cind_state.h"
#include "cind/snd/ay8910.h"
#include "cind/snd/cind_timer.h"
#include "cind/snd/opn_chips.h"

// Runs the YM2203 chips as one array: port writes go to the SSG or to the shared FM core, and
// rendering mixes the three FM channels into mono samples. The SSG is driven through the AY8910
// calls and is not part of that mix. Data writes are also kept in REGS, which the restore after a
// state load reads back. Init must come first; until then the per-chip calls find no chip and
// return.
static YM2203Chip* FM2203;
static int YM2203NumChips;

YM2203Chip* YM2203GetChip(int chip) { return (FM2203 && chip >= 0 && chip < YM2203NumChips) ? &FM2203[chip] : nullptr; }

static int Psg(const YM2203Chip* f) { return f->OPN.ST.index + ay8910_index_ym; }

static void RequestUpdate(YM2203Chip* f) {
  if (f->update_request) f->update_request();
}

int YM2203Init(int count, int timerBase, int clock, int rate, FMTimerHandler timerHandler, FMIrqHandler irqHandler) {
  // A second Init is refused, since replacing FM2203 would lose the chips already running.
  if (FM2203 || count <= 0) return -1;
  OPNCacheClear();
  FM2203 = (YM2203Chip*)calloc(count, sizeof(YM2203Chip));
  if (!FM2203) return -1;
  YM2203NumChips = count;
  OPNBuildTables();
  for (int i = 0; i < count; i++) {
    YM2203Chip* f = &FM2203[i];
    OPNInitCore(&f->OPN, f->CH, i, OPN_TYPE_YM2203, timerBase, clock, rate, timerHandler, irqHandler);
    f->update_request = CindYM2203UpdateRequest;
    YM2203ResetChip(i);
  }
  for (int i = 0; i < count; i++) {
    YM2203Chip* f = &FM2203[i];
    const char* m = "YM2203";
    state_save_register_UINT8(m, i, "regs", f->REGS, 256);
    OPNRegisterState(m, i, &f->OPN.ST);
    OPNRegisterChannels(m, i, f->CH, 3);
    state_save_register_UINT32(m, i, "slot3fc", f->OPN.SL3.fc, 3);
    state_save_register_UINT8(m, i, "slot3fh", &f->OPN.SL3.fn_h, 1);
    state_save_register_UINT8(m, i, "slot3kc", f->OPN.SL3.kcode, 3);
    state_save_register_UINT32(m, i, "slot3bfn", f->OPN.SL3.block_fnum, 3);
    state_save_register_UINT32(m, i, "lfo_cnt", &f->OPN.lfo_cnt, 1);
    state_save_register_UINT32(m, i, "lfo_inc", &f->OPN.lfo_inc, 1);
    state_save_register_UINT32(m, i, "eg_cnt", &f->OPN.eg_cnt, 1);
    state_save_register_UINT32(m, i, "eg_timer", &f->OPN.eg_timer, 1);
    state_save_register_UINT32(m, i, "eg_timer_add", &f->OPN.eg_timer_add, 1);
    state_save_register_UINT32(m, i, "eg_timer_overflow", &f->OPN.eg_timer_overflow, 1);
  }
  state_save_register_func_postload(YM2203RestoreAfterLoad);
  return 0;
}

void YM2203ResetChip(int n) {
  YM2203Chip* f = YM2203GetChip(n);
  if (!f) return;
  OPNCore* opn = &f->OPN;
  OPNPrescaler_w(opn, 0, 1);
  AY8910Reset(Psg(f));
  OPNSetIrqMask(&opn->ST, 0x03);
  OPNResetCore(opn, f->CH, 3);
}

int YM2203Write(int n, int port, uint8_t v) {
  YM2203Chip* f = YM2203GetChip(n);
  if (!f) return 0;
  OPNCore* opn = &f->OPN;
  if ((port & 1) == 0) {
    opn->ST.address = v;
    // The SSG keeps its own address latch, so it has to follow here for the later data write to
    // reach the same register.
    if (v < 16) AY8910Write(Psg(f), 0, v);
    // These addresses act on the address write itself, with no data write needed.
    if (v >= 0x2D && v <= 0x2F) OPNPrescaler_w(opn, v, 1);
    return opn->ST.irq;
  }
  const int addr = opn->ST.address;
  f->REGS[addr] = v;
  if (addr < 0x10) {
    AY8910Write(Psg(f), 1, v);
  } else if ((addr & 0xF0) == 0x20) {
    // Samples up to now must be rendered with the old register values; otherwise the change would
    // also apply to time already past.
    RequestUpdate(f);
    OPNWriteControl(opn, addr, v);
  } else {
    RequestUpdate(f);
    OPNWriteChannelReg(opn, addr, v);
  }
  opn->ST.BusyExpire = CindTimerGetTime() + opn->ST.TimerBase;
  return opn->ST.irq;
}

uint8_t YM2203Read(int n, int port) {
  YM2203Chip* f = YM2203GetChip(n);
  if (!f) return 0;
  OPNState* st = &f->OPN.ST;
  if (port & 1) return st->address < 16 ? AY8910Read(Psg(f)) : 0;
  // Busy is added as bit 7 in the returned value only, not in the stored status.
  return OPNBusy(st) ? (uint8_t)(st->status | 0x80) : st->status;
}

int YM2203TimerOver(int n, int c) {
  YM2203Chip* f = YM2203GetChip(n);
  return f ? OPNTimerOver(&f->OPN, c, f->update_request) : 0;
}

void YM2203UpdateOne(int n, int16_t* buffer, int length) {
  YM2203Chip* f = YM2203GetChip(n);
  if (!f) return;
  OPNCache = OPNRenderCache{f, nullptr, 0};
  OPNCore* opn = &f->OPN;
  OPNRefreshChannel(opn, &f->CH[0]);
  OPNRefreshChannel(opn, &f->CH[1]);
  if (opn->ST.mode & 0xC0) {
    OPNRefreshChannel3Slot(opn, &f->CH[2]);
  } else {
    OPNRefreshChannel(opn, &f->CH[2]);
  }
  // The LFO values are shared by the OPN chips and this one has no LFO, so values left by another
  // chip must not reach its channels.
  OPNLfoAM = 0;
  OPNLfoPM = 0;
  for (int i = 0; i < length; i++) {
    OPNChannelOut[0] = OPNChannelOut[1] = OPNChannelOut[2] = 0;
    opn->eg_timer += opn->eg_timer_add;
    // The remainder carries over: from zero, with an add of 2 and an overflow of 3, three samples
    // step the envelopes 0, 1 and 1 times. A zero overflow would never leave this loop.
    while (opn->eg_timer >= opn->eg_timer_overflow) {
      opn->eg_timer -= opn->eg_timer_overflow;
      opn->eg_cnt++;
      for (int c = 0; c < 3; c++) OPNAdvanceEnvelopes(opn, &f->CH[c]);
    }
    for (int c = 0; c < 3; c++) OPNCalcChannel(opn, &f->CH[c], c);
    // Summed as int and then clamped: 20000 + 15000 + 1000 gives 32767, where a bare cast would
    // wrap 36000 to -29536.
    buffer[i] = (int16_t)std::clamp(OPNChannelOut[0] + OPNChannelOut[1] + OPNChannelOut[2], -32768, 32767);
  }
}

void YM2203Shutdown() {
  free(FM2203);
  FM2203 = nullptr;
  YM2203NumChips = 0;
  OPNCacheClear();
}

void YM2203RestoreAfterLoad() {
  FM_IS_POSTLOADING = 1;
  for (int i = 0; i < YM2203NumChips; i++) {
    YM2203Chip* f = &FM2203[i];
    OPNCore* opn = &f->OPN;
    // Psg derives the SSG number from index, so this must come before YM2610RestoreSSG.
    opn->ST.index = (uint8_t)i;
    OPNSanitizeChannels(f->CH, 3);
    OPNSanitizeState(opn);
    OPNRestoreClock(&opn->ST);
    OPNPrescaler_w(opn, 1, 1);  // the saved selection, applied again
    YM2610RestoreSSG(Psg(f), f->REGS);
    YM2610RestoreFM(opn, f->CH, 3, f->REGS, false);
  }
  FM_IS_POSTLOADING = 0;
  OPNCacheClear();
}
