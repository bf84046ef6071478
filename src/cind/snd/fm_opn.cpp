// OPN FM core: tables, register decode, envelope generator, operators and LFO.
#include "cind/snd/fm_opn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cind/cind_state.h"
#include "cind/snd/ay8910.h"
#include "cind/snd/cind_timer.h"

// Computes the sound of OPN-type FM channels from register writes. OPNWriteControl and
// OPNWriteChannelReg decode a write into channel and slot fields; a pitch change only marks the
// channel, and OPNRefreshChannel later turns it into phase steps. OPNAdvanceEnvelopes leaves each
// operator's attenuation in vol_out, which OPNCalcChannel reads for every sample. The LFO outputs
// and OPNChannelOut are globals shared by all cores, so a core's OPNAdvanceLfo must run just
// before its own channels are calculated. OPNBuildTables and the prescaler setup have to come
// first, as the lookups depend on both.
int FM_IS_POSTLOADING = 0;

// Linear output by logarithmic attenuation: 256 steps per halving, each as a positive and a
// negative entry, over 13 halvings. The largest entry is 8168.
int32_t OPNLevelTable[OPN_LEVEL_TABLE_SIZE];
// Attenuation of one sine period in the index units of OPNLevelTable, with the sign in bit 0.
uint32_t OPNSineTable[1024];
int32_t OPNLfoPmTable[128 * 8 * 32];
int32_t OPNChannelOut[6];
uint32_t OPNLfoAM;
int32_t OPNLfoPM;


// Both divider tables are indexed by the low two bits of the prescaler state, so state 2 means 72
// for FM and 4 for the SSG.
static const int OPNPrescalerFM[4] = {24, 24, 72, 36};
static const int OPNPrescalerSSG[4] = {1, 1, 4, 2};

static const uint8_t OPNDetuneBase[4][32] = {
    {0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Envelope increments in rows of eight, one entry per step of the envelope counter. Row 16 is all
// 8, row 17 all 16 for the fastest attack, and row 18 all 0 for a rate that never moves. The
// select values are row numbers times 8.
static const uint8_t OPNEnvStep[19 * 8] = {
    0, 1, 0, 1, 0, 1, 0, 1,  0, 1, 0, 1, 1, 1, 0, 1,  0, 1, 1, 1, 0, 1, 1, 1,  0, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1,  1, 1, 1, 2, 1, 1, 1, 2,  1, 2, 1, 2, 1, 2, 1, 2,  1, 2, 2, 2, 1, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2,  2, 2, 2, 4, 2, 2, 2, 4,  2, 4, 2, 4, 2, 4, 2, 4,  2, 4, 4, 4, 2, 4, 4, 4,
    4, 4, 4, 4, 4, 4, 4, 4,  4, 4, 4, 8, 4, 4, 4, 8,  4, 8, 4, 8, 4, 8, 4, 8,  4, 8, 8, 8, 4, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8,  16, 16, 16, 16, 16, 16, 16, 16,  0, 0, 0, 0, 0, 0, 0, 0,
};

// Rate tables by rate index (0..127), built once from their rules.
struct RateTables {
  // For a rate index, shift says how many low counter bits must be zero before the envelope moves,
  // and select which increment row it then uses. Index 50 gives shift 7 and row 2: one step every
  // 128 counts, adding 0, 1, 1, 1 in turn.
  uint8_t shift[128];
  uint8_t select[128];
  uint8_t select2612[128];
  constexpr RateTables() : shift(), select(), select2612() {
    for (int i = 0; i < 128; i++) {
      // Indexes below 32 belong to a register rate of 0. Key scaling adds at most 31, so such a
      // rate stays frozen at any pitch.
      if (i < 32) {
        shift[i] = 0;
        select[i] = 18 * 8;
      } else if (i < 80) {
        shift[i] = (uint8_t)(11 - (i - 32) / 4);
        select[i] = (uint8_t)(((i - 32) & 3) * 8);
      } else if (i < 92) {  // rates 12-14: rows 4-15; rate 15 and above: row 16
        shift[i] = 0;
        select[i] = (uint8_t)((4 + (i - 80)) * 8);
      } else {
        shift[i] = 0;
        select[i] = 16 * 8;
      }
      select2612[i] = select[i];
    }
    // The YM2608 and YM2612 use other rows for the eight slowest moving indexes, 32 to 39; the
    // rest is shared.
    const uint8_t low[8] = {18, 18, 0, 0, 0, 0, 2, 2};
    for (int i = 0; i < 8; i++) select2612[32 + i] = (uint8_t)(low[i] * 8);
  }
};
static constexpr RateTables kRates;

static const uint8_t OPNKeyCodeFraction[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};
// Right shifts of the tremolo value, which peaks at 126: a shift of 8 removes it, 3 leaves 15, and
// 0 passes it whole.
static const uint8_t OPNAmsShift[4] = {8, 3, 1, 0};
static const uint32_t OPNLfoSteps[8] = {108, 77, 71, 67, 62, 44, 8, 5};

// PM offsets by fnum bit (4..10), depth and LFO step.
static const uint8_t OPNLfoPmOutput[7][8][8] = {
    {{0}, {0}, {0}, {0}, {0}, {0}, {0}, {0, 0, 0, 0, 1, 1, 1, 1}},
    {{0}, {0}, {0}, {0}, {0}, {0}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 2, 2, 2, 3}},
    {{0}, {0}, {0}, {0}, {0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 2, 2, 2, 3}, {0, 0, 2, 3, 4, 4, 5, 6}},
    {{0}, {0}, {0, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 1, 2}, {0, 0, 1, 1, 2, 2, 2, 3},
     {0, 0, 2, 3, 4, 4, 5, 6}, {0, 0, 4, 6, 8, 8, 10, 12}},
    {{0}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 2, 2}, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 2, 2, 2, 3, 4},
     {0, 0, 2, 3, 4, 4, 5, 6}, {0, 0, 4, 6, 8, 8, 10, 12}, {0, 0, 8, 12, 16, 16, 20, 24}},
    {{0}, {0, 0, 0, 0, 2, 2, 2, 2}, {0, 0, 0, 2, 2, 2, 4, 4}, {0, 0, 2, 2, 4, 4, 6, 6}, {0, 0, 2, 4, 4, 4, 6, 8},
     {0, 0, 4, 6, 8, 8, 10, 12}, {0, 0, 8, 12, 16, 16, 20, 24}, {0, 0, 16, 24, 32, 32, 40, 48}},
    {{0}, {0, 0, 0, 0, 4, 4, 4, 4}, {0, 0, 0, 4, 4, 4, 8, 8}, {0, 0, 4, 4, 8, 8, 12, 12}, {0, 0, 4, 8, 8, 8, 12, 16},
     {0, 0, 8, 12, 16, 16, 20, 24}, {0, 0, 16, 24, 32, 32, 40, 48}, {0, 0, 32, 48, 64, 64, 80, 96}},
};

// A nonzero c means timer B. Timer A can key on the third channel, so the samples up to now are
// rendered first with the old state; that render is skipped while a saved state is being restored.
// Returns the IRQ line after the overflow.
int OPNTimerOver(OPNCore* opn, int c, void (*updateRequest)()) {
  if (c) {
    OPNTimerBOver(opn);
  } else {
    if (!FM_IS_POSTLOADING && updateRequest) updateRequest();
    OPNTimerAOver(opn);
    if (opn->ST.mode & 0x80) OPNCSMKeyOn(opn->type, &opn->P_CH[2]);
  }
  return opn->ST.irq;
}

void OPNResetCore(OPNCore* opn, OPNChannel* ch, int channels) {
  opn->ST.BusyExpire = 0;
  // Clears both timer flags and stops running timers through the handler. This must precede
  // OPNResetChannels, which zeroes the counts directly: with the counts already 0, SetTimers would
  // take the timers as stopped and never tell the handler.
  OPNWriteControl(opn, 0x27, 0x30);
  opn->eg_timer = 0;
  opn->eg_cnt = 0;
  OPNStatusReset(&opn->ST, 0xFF);
  OPNResetChannels(opn, ch, channels);
  if (channels == 6) {
    // Six-channel chips have pan bits, and 0xC0 opens both sides; the second bank at 0x100 repeats
    // every write for channels 3 to 5.
    for (int r = 0xB6; r >= 0xB4; r--) {
      OPNWriteChannelReg(opn, r, 0xC0);
      OPNWriteChannelReg(opn, r | 0x100, 0xC0);
    }
    for (int r = 0xB2; r >= 0x30; r--) {
      OPNWriteChannelReg(opn, r, 0);
      OPNWriteChannelReg(opn, r | 0x100, 0);
    }
  } else {
    for (int r = 0xB2; r >= 0x30; r--) OPNWriteChannelReg(opn, r, 0);
  }
}

void OPNInitCore(OPNCore* opn, OPNChannel* channels, int index, uint8_t type, int timerBase, int clock, int rate,
                 OPNTimerHandler timerHandler, OPNIrqHandler irqHandler) {
  opn->ST.timer_base = timerBase;
  opn->ST.index = uint8_t(index);
  opn->type = type;
  opn->P_CH = channels;
  // The values are kept twice because a loaded state overwrites clock and rate; OPNRestoreClock
  // brings back the init pair.
  opn->ST.clock = opn->ST.init_clock = clock;
  opn->ST.rate = opn->ST.init_rate = rate;
  opn->ST.timer_handler = timerHandler;
  opn->ST.IRQ_Handler = irqHandler;
}

void OPNBuildTables() {
  for (int x = 0; x < 256; x++) {
    const double m = std::floor(65536.0 / std::pow(2.0, (x + 1) * 0.03125 * 0.125));
    int n = (int)m;
    // Rounds to the nearest by adding the highest bit that the shift drops. For x = 0 this runs
    // 65358, 2042, and times 4 gives 8168.
    n = (n >> 5) + ((n >> 4) & 1);
    const int v = n * 4;
    for (int i = 0; i < 13; i++) {
      OPNLevelTable[2 * x + 512 * i] = v >> i;
      OPNLevelTable[2 * x + 1 + 512 * i] = -(v >> i);
    }
  }
  for (int i = 0; i < 1024; i++) {
    // Samples the sine at the middle of each step, so it is never exactly 0 and the logarithm
    // below stays finite.
    const double m = std::sin((2 * i + 1) * M_PI * 0.0009765625);
    const double s = m > 0.0 ? 1.0 : -1.0;
    const double o = 8 * std::log(s / m) / 0.6931471805599453 * 32;
    int n = (int)(o + o);
    // Rounds the doubled attenuation to an even number, which frees bit 0 for the sign. Index 0
    // gives 4274 and the peak at 256 gives 0.
    n = (n + 1) & ~1;
    OPNSineTable[i] = (uint32_t)(n + (m < 0.0 ? 1 : 0));
  }
  for (int d = 0; d < 8; d++) {
    for (int f = 0; f < 128; f++) {
      for (int s = 0; s < 8; s++) {
        int v = 0;
        for (int b = 0; b < 7; b++) {
          if (f & (1 << b)) v += OPNLfoPmOutput[b][d][s];
        }
        const int base = f * 256 + d * 32;
        // Eight stored steps make a full period of 32: rising, mirrored, then both again negated.
        // With f = 64 and depth 7, steps 7 and 8 are 96 and steps 23 and 24 are -96.
        OPNLfoPmTable[base + s] = v;
        OPNLfoPmTable[base + (s ^ 7) + 8] = v;
        OPNLfoPmTable[base + s + 16] = -v;
        OPNLfoPmTable[base + (s ^ 7) + 24] = -v;
      }
    }
  }
}

void OPNApplyPrescaler(OPNCore* opn, int fm, int timer, int ssg) {
  OPNState* st = &opn->ST;
  // Chip samples per output sample: 8000000 / 55555 / 144 is about 1.0. All step sizes below scale
  // with it, which keeps pitch and envelope speed independent of the output rate; a rate of 0
  // makes them all 0.
  st->freqbase = st->rate ? ((double)st->clock / st->rate) / fm : 0;
  opn->eg_timer_add = (uint32_t)(65536 * st->freqbase);
  // The envelope timer gains 65536 per chip sample, so the threshold makes the envelopes move once
  // every three chip samples.
  opn->eg_timer_overflow = 3 * 65536;
  // Seconds per timer count: a divider of 144 at 8000000 Hz gives 18 microseconds.
  st->TimerBase = 1.0 / ((double)st->clock / timer);
  if (ssg) AY8910_set_clock(st->index + ay8910_index_ym, st->clock * 2 / ssg);
  for (int d = 0; d < 4; d++) {
    for (int k = 0; k < 32; k++) {
      st->dt_tab[d][k] = (int32_t)(OPNDetuneBase[d][k] * st->freqbase * 64);
      // Rows 4 to 7 are the same detunes with a minus sign, so the three-bit register value
      // indexes the table directly.
      st->dt_tab[d + 4][k] = -st->dt_tab[d][k];
    }
  }
  // Indexed by twice the 11-bit frequency number; the extra low bit gives vibrato a finer step.
  for (int i = 0; i < 4096; i++) opn->fn_table[i] = (uint32_t)(i * 32 * st->freqbase * 64);
  opn->fn_max = (uint32_t)(0x20000 * st->freqbase * 64);
  // The LFO counter moves to its next step every 1 << 24, so entry 0 takes 108 chip samples per
  // step.
  for (int r = 0; r < 8; r++) opn->lfo_freq[r] = (uint32_t)((1.0 / OPNLfoSteps[r]) * (1 << 24) * st->freqbase);
}

void OPNPrescaler_w(OPNCore* opn, int address, int preDivider) {
  // Address 0 restores the default state 2. 0x2D and 0x2E only set a bit, so 0x2D followed by 0x2E
  // gives state 3 and a divider of 36, and 0x2F clears both. Another address leaves the state
  // alone but still reapplies the dividers.
  switch (address) {
    case 0: opn->ST.prescaler = 2; break;
    case 0x2D: opn->ST.prescaler |= 2; break;
    case 0x2E: opn->ST.prescaler |= 1; break;
    case 0x2F: opn->ST.prescaler = 0; break;
    default: break;
  }
  const int sel = opn->ST.prescaler & 3;
  OPNApplyPrescaler(opn, OPNPrescalerFM[sel] * preDivider, OPNPrescalerFM[sel] * preDivider, OPNPrescalerSSG[sel] * preDivider);
}

// ---- Status and IRQ ----

void OPNStatusSet(OPNState* st, uint8_t bits) {
  st->status |= bits;
  // The handler hears only about changes of the line: a further flag while it is already raised
  // makes no call.
  if (!st->irq && (st->status & st->irqmask)) {
    st->irq = 1;
    if (st->IRQ_Handler) st->IRQ_Handler(st->index, 1);
  }
}

void OPNStatusReset(OPNState* st, uint8_t bits) {
  st->status &= ~bits;
  if (st->irq && !(st->status & st->irqmask)) {
    st->irq = 0;
    if (st->IRQ_Handler) st->IRQ_Handler(st->index, 0);
  }
}

void OPNSetIrqMask(OPNState* st, uint8_t mask) {
  st->irqmask = mask;
  // Setting and resetting no bits leaves the status alone but checks the line against the new
  // mask, raising or dropping it as needed.
  OPNStatusSet(st, 0);
  OPNStatusReset(st, 0);
}

static void TimerHandler(OPNState* st, int c, int count) {
  // The count is in units of TimerBase seconds; a count of 0 is sent to stop the timer.
  if (st->timer_handler) st->timer_handler(st->timer_base + st->index, c, count, st->TimerBase);
}

void OPNTimerAOver(OPNCore* opn) {
  OPNState* st = &opn->ST;
  // The flag depends on its enable bit, but the reload does not, so the timer keeps running
  // unflagged. TA = 1000 reloads 24 counts.
  if (st->mode & 0x04) OPNStatusSet(st, 0x01);
  st->TAC = 1024 - st->TA;
  TimerHandler(st, 0, st->TAC);
}

void OPNTimerBOver(OPNCore* opn) {
  OPNState* st = &opn->ST;
  if (st->mode & 0x08) OPNStatusSet(st, 0x02);
  // Timer B counts in units of 16: TB = 200 reloads 56 * 16 = 896.
  st->TBC = (256 - st->TB) << 4;
  TimerHandler(st, 1, st->TBC);
}

// ---- Register decode ----

static void SetTimers(OPNState* st, int v) {
  st->mode = (uint32_t)v;
  if (v & 0x20) OPNStatusReset(st, 0x02);
  if (v & 0x10) OPNStatusReset(st, 0x01);
  if (v & 0x02) {
    // A nonzero count doubles as the running mark, since a reload is at least 16 here and 1 for
    // timer A. Writing the load bit again therefore does not restart a running timer.
    if (st->TBC == 0) {
      st->TBC = (256 - st->TB) << 4;
      TimerHandler(st, 1, st->TBC);
    }
  } else if (st->TBC != 0) {
    st->TBC = 0;
    TimerHandler(st, 1, 0);
  }
  if (v & 0x01) {
    if (st->TAC == 0) {
      st->TAC = 1024 - st->TA;
      TimerHandler(st, 0, st->TAC);
    }
  } else if (st->TAC != 0) {
    st->TAC = 0;
    TimerHandler(st, 0, 0);
  }
}

static bool Is2608Family(uint8_t type) { return type == OPN_TYPE_YM2608 || type == OPN_TYPE_YM2612; }

static void KeyOn(uint8_t type, OPNSlot* slot) {
  // A repeated key-on must not restart the phase or the envelope of a held note.
  if (slot->key) return;
  slot->key = 1;
  slot->phasecount = 0;
  // Bit 1 of ssgn holds the current inversion, started from bit 2 of the register; bit 0, the mark
  // for a finished cycle, is cleared.
  slot->ssgn = (slot->ssg & 0x04) >> 1;
  // States run 4 attack, 3 decay, 2 sustain, 1 release, 0 off. At 94 and above these chips skip
  // the attack and start decay at full level.
  if (Is2608Family(type) && slot->ar + slot->ksr >= 94) {
    slot->volume = 0;
    slot->state = 3;
  } else {
    slot->state = 4;
  }
}

static void KeyOff(OPNSlot* slot) {
  if (!slot->key) return;
  slot->key = 0;
  // A slot already releasing or silent keeps its state.
  if (slot->state >= 2) slot->state = 1;
}

void OPNWriteControl(OPNCore* opn, int r, int v) {
  OPNState* st = &opn->ST;
  switch (r) {
    case 0x22:
      if (opn->type & OPN_TYPE_LFOPAN) opn->lfo_inc = (v & 0x08) ? opn->lfo_freq[v & 7] : 0;
      break;
    // Timer A has ten bits in two registers: 0xFA here and 0 in 0x25 make 1000. A new value is
    // used at the next reload.
    case 0x24: st->TA = (st->TA & 0x03) | (v << 2); break;
    case 0x25: st->TA = (st->TA & 0x3FC) | (v & 3); break;
    case 0x26: st->TB = (uint8_t)v; break;
    case 0x27: SetTimers(st, v); break;
    case 0x28: {
      // Channel code 3 is unused. On six-channel chips bit 2 selects the upper three, so code 5 is
      // channel 4.
      int c = v & 3;
      if (c == 3) break;
      if ((v & 0x04) && (opn->type & OPN_TYPE_6CH)) c += 3;
      OPNChannel* ch = &opn->P_CH[c];
      static const int order[4] = {0, 2, 1, 3};  // key bits 4..7: operators 1, 2, 3, 4
      for (int k = 0; k < 4; k++) {
        if (v & (0x10 << k)) {
          KeyOn(opn->type, &ch->SLOT[order[k]]);
        } else {
          KeyOff(&ch->SLOT[order[k]]);
        }
      }
      break;
    }
    default: break;
  }
}

static void SetRatePair(const uint8_t* select, uint32_t index, uint8_t& sh, uint8_t& sel) {
  sh = kRates.shift[index];
  sel = select[index];
}

static const uint8_t* SelectTable(uint8_t type) { return Is2608Family(type) ? kRates.select2612 : kRates.select; }

static void SetAttackPair(uint8_t type, OPNSlot* slot) {
  // Row 17 adds 16 per step, which ends an attack at once: from 1023 the step is (-1024 * 16) >> 4
  // = -1024, giving -1, and that is set to 0.
  if (slot->ar + slot->ksr > 93) {
    slot->eg_sh_ar = 0;
    slot->eg_sel_ar = 17 * 8;
  } else {
    SetRatePair(SelectTable(type), slot->ar + slot->ksr, slot->eg_sh_ar, slot->eg_sel_ar);
  }
}

static void SetOtherPairs(uint8_t type, OPNSlot* slot) {
  const uint8_t* sel = SelectTable(type);
  // A decoded rate is at most 94 and ksr at most 31, so the sum of 125 stays inside the 128
  // entries.
  SetRatePair(sel, slot->d1r + slot->ksr, slot->eg_sh_d1r, slot->eg_sel_d1r);
  SetRatePair(sel, slot->d2r + slot->ksr, slot->eg_sh_d2r, slot->eg_sel_d2r);
  SetRatePair(sel, slot->rr + slot->ksr, slot->eg_sh_rr, slot->eg_sel_rr);
}

static void SetFrequency(OPNCore* opn, int fn, int blk, uint32_t& fc, uint8_t& kcode, uint32_t& block_fnum) {
  // The key code is the block in bits 2 to 4 and a two-bit fraction from the top of the frequency
  // number, always 0 to 31. For fn = 1024 in block 4 it is 18.
  kcode = (uint8_t)((blk << 2) | OPNKeyCodeFraction[fn >> 7]);
  // Each block below 7 halves the step, so one step up in block is one octave.
  fc = opn->fn_table[fn * 2] >> (7 - blk);
  block_fnum = ((uint32_t)blk << 11) | (uint32_t)fn;
}

void OPNWriteChannelReg(OPNCore* opn, int r, int v) {
  int c = r & 3;
  if (c == 3) return;
  if (r >= 0x100) c += 3;
  const int group = (r >> 4) & 15;
  if (group < 3 || group > 11) return;
  OPNChannel* ch = &opn->P_CH[c];
  // Slots are stored in register order, which is operators 1, 3, 2, 4, not the order of the key
  // bits.
  OPNSlot* slot = &ch->SLOT[(r >> 2) & 3];
  const uint8_t type = opn->type;
  switch (r & 0xF0) {
    case 0x30:
      // The multiple is stored doubled so that register value 0, meaning one half, fits an
      // integer; RefreshSlot halves the product again.
      slot->mul = (v & 0x0F) ? 2 * (v & 0x0F) : 1;
      slot->dt_val = (v >> 4) & 7;
      slot->DT = opn->ST.dt_tab[slot->dt_val];
      // This value in the first slot marks the whole channel as needing a refresh, whichever slot
      // was changed.
      ch->SLOT[0].Incr = 0xFFFFFFFF;
      break;
    case 0x40: slot->tl = (uint32_t)(v & 0x7F) << 3; break;
    case 0x50: {
      slot->ar = (v & 0x1F) ? 32 + 2 * (v & 0x1F) : 0;
      const uint8_t old = slot->KSR;
      slot->KSR = (uint8_t)(3 - (v >> 6));
      if (slot->KSR != old) ch->SLOT[0].Incr = 0xFFFFFFFF;
      SetAttackPair(type, slot);
      break;
    }
    case 0x60:
      slot->d1r = (v & 0x1F) ? 32 + 2 * (v & 0x1F) : 0;
      SetRatePair(SelectTable(type), slot->d1r + slot->ksr, slot->eg_sh_d1r, slot->eg_sel_d1r);
      if (type & OPN_TYPE_LFOPAN) slot->ammask = (v & 0x80) ? 0xFFFFFFFF : 0;
      break;
    case 0x70:
      slot->d2r = (v & 0x1F) ? 32 + 2 * (v & 0x1F) : 0;
      SetRatePair(SelectTable(type), slot->d2r + slot->ksr, slot->eg_sh_d2r, slot->eg_sel_d2r);
      break;
    case 0x80:
      // Levels go up in steps of 32, but 15 jumps to 992 instead of 480.
      slot->sl = (v >> 4) == 15 ? 992 : (uint32_t)(v >> 4) * 32;
      slot->rr = 34 + ((v & 0x0F) << 2);
      SetRatePair(SelectTable(type), slot->rr + slot->ksr, slot->eg_sh_rr, slot->eg_sel_rr);
      break;
    case 0x90:
      slot->ssg = v & 0x0F;
      slot->ssgn = (v & 0x04) >> 1;
      break;
    case 0xA0:
      switch ((r >> 2) & 3) {
        case 0: {
          // The high bits wait in a latch shared by all channels and take effect with this
          // low-byte write, so the high byte must be written first.
          const int fn = ((opn->ST.fn_h & 7) << 8) | v;
          SetFrequency(opn, fn, opn->ST.fn_h >> 3, ch->phasestep, ch->kcode, ch->block_fnum);
          ch->SLOT[0].Incr = 0xFFFFFFFF;
          break;
        }
        case 1: opn->ST.fn_h = v & 0x3F; break;
        case 2:
          if (r < 0x100) {
            const int fn = ((opn->SL3.fn_h & 7) << 8) | v;
            SetFrequency(opn, fn, opn->SL3.fn_h >> 3, opn->SL3.fc[c], opn->SL3.kcode[c], opn->SL3.block_fnum[c]);
            // These separate frequencies belong to three operators of the third channel, whichever
            // register was written, so that channel is the one to mark.
            opn->P_CH[2].SLOT[0].Incr = 0xFFFFFFFF;
          }
          break;
        case 3:
          if (r < 0x100) opn->SL3.fn_h = v & 0x3F;
          break;
      }
      break;
    case 0xB0:
      switch ((r >> 2) & 3) {
        case 0: {
          ch->ALGO = v & 7;
          const int fb = (v >> 3) & 7;
          // Stored as the left shift for the feedback sum, 7 to 13, with 0 meaning no feedback.
          ch->FB = fb ? (uint8_t)(fb + 6) : 0;
          OPNSetConnections(ch, c);
          break;
        }
        case 1:
          if (type & OPN_TYPE_LFOPAN) {
            ch->pms = (v & 7) * 32;
            ch->ams = OPNAmsShift[(v >> 4) & 3];
            opn->pan[c * 2] = (v & 0x80) ? 0xFFFFFFFF : 0;
            opn->pan[c * 2 + 1] = (v & 0x40) ? 0xFFFFFFFF : 0;
          }
          break;
        default: break;
      }
      break;
  }
}

// Routes of each algorithm, as indexes of the per-sample modulation bus: the inputs of M2, C1
// and C2, the one-sample delay MEM and the carrier OUT. M1 of algorithm 5 feeds MEM, C1 and C2
// at once (ALL); C2 always feeds OUT.
enum : int8_t { BUS_M2, BUS_C1, BUS_C2, BUS_MEM, BUS_OUT, BUS_COUNT, BUS_ALL = -1 };
struct OPNRoutes {
  // The buses that the outputs of M1, M2 and C1 are added to, and the bus that receives the
  // delayed value of the previous sample.
  int8_t m1, m2, c1, mem;
};
// Algorithm 0, for example, is a chain: M1 feeds C1, C1 feeds the delay, the delay feeds M2, and
// M2 feeds C2.
static constexpr OPNRoutes kRoutes[8] = {
    {BUS_C1, BUS_C2, BUS_MEM, BUS_M2},    {BUS_MEM, BUS_C2, BUS_MEM, BUS_M2},   {BUS_C2, BUS_C2, BUS_MEM, BUS_M2},
    {BUS_C1, BUS_C2, BUS_MEM, BUS_C2},    {BUS_C1, BUS_C2, BUS_OUT, BUS_MEM},   {BUS_ALL, BUS_OUT, BUS_OUT, BUS_M2},
    {BUS_C1, BUS_OUT, BUS_OUT, BUS_MEM},  {BUS_OUT, BUS_OUT, BUS_OUT, BUS_MEM},
};

// The routes are fixed per algorithm (kRoutes); the carrier is OPNChannelOut of the channel's number.
void OPNSetConnections(OPNChannel* ch, int) { ch->ALGO &= 7; }

// ---- Frequency refresh ----

static void RefreshSlot(OPNCore* opn, OPNSlot* slot, uint32_t fc, uint8_t kc) {
  // Unsigned, as the phase adder wraps: a restored step may lie anywhere.
  uint32_t f = fc + (uint32_t)slot->DT[kc & 31];
  // A negative detune can push a very low frequency below zero; adding fn_max wraps it to the top
  // of the range.
  if ((int32_t)f < 0) f += opn->fn_max;
  slot->Incr = (f * slot->mul) >> 1;
  const uint8_t k = (uint8_t)(kc >> slot->KSR);
  // The rate pairs depend on pitch only through ksr, so they are looked up again only when it
  // changes.
  if (slot->ksr != k) {
    slot->ksr = k;
    SetAttackPair(opn->type, slot);
    SetOtherPairs(opn->type, slot);
  }
}

void OPNRefreshChannel(OPNCore* opn, OPNChannel* ch) {
  // Refreshing the first slot overwrites the mark, so an unchanged channel costs one comparison.
  if (ch->SLOT[0].Incr != 0xFFFFFFFF) return;
  for (int s : {0, 2, 1, 3}) RefreshSlot(opn, &ch->SLOT[s], ch->phasestep, ch->kcode);
}

void OPNRefreshChannel3Slot(OPNCore* opn, OPNChannel* ch) {
  if (ch->SLOT[0].Incr != 0xFFFFFFFF) return;
  // The separate frequencies are not stored in slot order: entry 1 drives slot 0, entry 2 slot 2
  // and entry 0 slot 1, while slot 3 keeps the channel's own. OPNCalcChannel uses the same
  // mapping.
  RefreshSlot(opn, &ch->SLOT[0], opn->SL3.fc[1], opn->SL3.kcode[1]);
  RefreshSlot(opn, &ch->SLOT[2], opn->SL3.fc[2], opn->SL3.kcode[2]);
  RefreshSlot(opn, &ch->SLOT[1], opn->SL3.fc[0], opn->SL3.kcode[0]);
  RefreshSlot(opn, &ch->SLOT[3], ch->phasestep, ch->kcode);
}

// ---- Envelope generator ----

void OPNAdvanceEnvelopes(OPNCore* opn, OPNChannel* ch) {
  const uint32_t eg_cnt = opn->eg_cnt;
  const bool is2608 = Is2608Family(opn->type);
  const int ssgFactor = is2608 ? 6 : 4;
  for (int i = 0; i < 4; i++) {
    OPNSlot* s = &ch->SLOT[i];
    uint8_t swap = 0;
    // A slot moves only when the low sh bits of the counter are zero; the next three bits then
    // pick the entry of its row. With sh = 2 and a counter of 12 it is due and uses entry 3.
    auto due = [eg_cnt](uint8_t sh) { return (eg_cnt & ((1u << sh) - 1)) == 0; };
    auto inc = [eg_cnt](uint8_t sh, uint8_t sel) { return (int32_t)OPNEnvStep[sel + ((eg_cnt >> sh) & 7)]; };
    switch (s->state) {
      case 4:  // attack
        if (due(s->eg_sh_ar)) {
          // The step shrinks with the remaining attenuation, which makes the attack curve: from
          // 512 with increment 1 it is -513 >> 4 = -33, giving 479.
          s->volume += (~s->volume * inc(s->eg_sh_ar, s->eg_sel_ar)) >> 4;
          if (s->volume <= 0) {
            s->volume = 0;
            s->state = 3;
          }
        }
        break;
      case 3:  // decay
        if (is2608) {
          if (due(s->eg_sh_d1r)) s->volume += inc(s->eg_sh_d1r, s->eg_sel_d1r) * ((s->ssg & 0x08) ? 6 : 1);
          // These chips stop exactly on the sustain level, and check it even when no step is due;
          // the others keep the overshoot.
          if (s->volume >= (int32_t)s->sl) {
            s->volume = (int32_t)s->sl;
            s->state = 2;
          }
        } else if (due(s->eg_sh_d1r)) {
          s->volume += inc(s->eg_sh_d1r, s->eg_sel_d1r) * ((s->ssg & 0x08) ? 4 : 1);
          if (s->volume >= (int32_t)s->sl) s->state = 2;
        }
        break;
      case 2:  // sustain
        if (!(s->ssg & 0x08)) {
          if (due(s->eg_sh_d2r)) s->volume = std::min(s->volume + inc(s->eg_sh_d2r, s->eg_sel_d2r), 1023);
        } else if (due(s->eg_sh_d2r)) {
          s->volume += inc(s->eg_sh_d2r, s->eg_sel_d2r) * ssgFactor;
          if (s->volume >= 832) {
            if (!is2608) s->volume = 1023;
            // The hold bit ends the cycling: the first arrival may flip the inversion and sets bit
            // 0 of ssgn, and later arrivals change nothing. Without it the envelope starts over.
            if (s->ssg & 0x01) {
              swap = (s->ssgn & 1) ? 0 : ((s->ssg & 2) | 1);
            } else {
              s->phasecount = 0;
              if (is2608) {
                if (s->ar + s->ksr >= 94) {
                  s->volume = 0;
                  // With a sustain level of 0 there is nothing to decay through, so the restart
                  // goes straight to sustain.
                  s->state = s->sl == 0 ? 2 : 3;
                } else {
                  s->state = 4;
                }
              } else {
                s->volume = 511;
                s->state = 4;
              }
              swap = s->ssg & 2;
            }
          }
        }
        break;
      case 1:  // release
        if (due(s->eg_sh_rr)) {
          s->volume += inc(s->eg_sh_rr, s->eg_sel_rr) * ((s->ssg & 0x08) ? ssgFactor : 1);
          if (s->volume >= 1023) {
            s->volume = 1023;
            s->state = 0;
          }
        }
        break;
      default: break;
    }
    uint32_t out = (uint32_t)s->volume;
    // Inversion mirrors the ten-bit attenuation, 200 becoming 823, and stops once the slot is in
    // release.
    if ((s->ssg & 0x08) && (s->ssgn & 2) && s->state >= 2) out ^= 1023;
    s->vol_out = out + s->tl;
    // Applied after the output is formed, so a flip is first heard at the next envelope step.
    s->ssgn ^= swap;
  }
}

// ---- Operators ----

static inline int32_t Level(uint32_t env, uint32_t index) {
  // Adding logarithms replaces multiplying: 64 envelope units are 512 entries, one halving. At the
  // sine peak an envelope of 0 gives 8168 and 64 gives 4084; anything past the table is silence.
  const uint32_t i = (env << 3) + OPNSineTable[index & 1023];
  return i >= (uint32_t)OPN_LEVEL_TABLE_SIZE ? 0 : OPNLevelTable[i];
}

// The LFO-shifted frequency of a block_fnum: false when the LFO moves it not at all.
struct PmStep {
  int32_t base;  // frequency-table value before detune
  uint32_t kc;
};
static inline bool PmFrequency(OPNCore* opn, uint32_t b, int32_t pms, PmStep& out) {
  // Bits 4 to 10 of the frequency number pick the block of 256 entries, pms the row of 32, and the
  // LFO step the entry.
  const int32_t o = OPNLfoPmTable[((b << 4) & 0x7F00) + pms + OPNLfoPM];
  if (o == 0) return false;
  // Doubling makes room for the finer LFO offset, and the sum may carry into the block. For 9216,
  // block 4 with number 1024, an offset of 96 gives 18528: still block 4, with number 2144.
  const uint32_t b2 = b * 2 + (uint32_t)o;
  const uint32_t blk = (b2 >> 12) & 7;
  const uint32_t fn = b2 & 0xFFF;
  out.kc = (blk << 2) | OPNKeyCodeFraction[fn >> 8];
  out.base = (int32_t)(opn->fn_table[fn] >> (7 - blk));
  return true;
}

static inline void PmAdvance(OPNCore* opn, OPNSlot* s, const PmStep& pm) {
  // Same detune and multiple as in RefreshSlot, but the step is used once and not stored, so Incr
  // stays the unshifted step.
  int32_t f = pm.base + s->DT[pm.kc];
  if (f < 0) f += (int32_t)opn->fn_max;
  s->phasecount += ((uint32_t)f * s->mul) >> 1;
}

static void AdvancePhase(OPNCore* opn, OPNSlot* s, uint32_t b, int32_t pms) {
  PmStep pm;
  if (PmFrequency(opn, b, pms, pm)) {
    PmAdvance(opn, s, pm);
  } else {
    s->phasecount += s->Incr;
  }
}

// The operators of one sample with the routes of algorithm A fixed, so the bus lives in registers.
template <int A>
static void CalcOperators(OPNChannel* ch, uint32_t am, int chnum) {
  constexpr OPNRoutes r = kRoutes[A];
  int32_t bus[BUS_COUNT] = {};
  // Slots are computed in the order M1, M2, C1, C2. C1 comes after M2, so a route from C1 to M2
  // can only go through this one-sample delay.
  bus[r.mem] = ch->mem_value;  // assignment: the delayed value of the previous sample

  OPNSlot* s = ch->SLOT;
  uint32_t env = s[0].vol_out + (am & s[0].ammask);
  // M1 is modulated by the sum of its last two outputs, and what it sends to the bus is the
  // previous output, not the one computed below.
  const int32_t out = ch->feedback[0] + ch->feedback[1];
  ch->feedback[0] = ch->feedback[1];
  if constexpr (r.m1 == BUS_ALL) {
    bus[BUS_MEM] = bus[BUS_C1] = bus[BUS_C2] = ch->feedback[0];
  } else {
    bus[r.m1] += ch->feedback[0];
  }
  ch->feedback[1] = 0;
  if (env < OPN_ENV_QUIET) {
    // The shift is done unsigned because the sum may be negative.
    const int32_t mod = ch->FB ? (int32_t)((uint32_t)out << ch->FB) : 0;
    const int32_t phase = (int32_t)(s[0].phasecount & 0x3FF0000) + mod;
    ch->feedback[1] = Level(env, (uint32_t)(phase >> 16) & 1023);
  }
  env = s[1].vol_out + (am & s[1].ammask);
  if (env < OPN_ENV_QUIET) bus[r.m2] += Level(env, (uint32_t)((int32_t)(s[1].phasecount >> 16) + (bus[BUS_M2] >> 1)) & 1023);
  env = s[2].vol_out + (am & s[2].ammask);
  if (env < OPN_ENV_QUIET) bus[r.c1] += Level(env, (uint32_t)((int32_t)(s[2].phasecount >> 16) + (bus[BUS_C1] >> 1)) & 1023);
  env = s[3].vol_out + (am & s[3].ammask);
  if (env < OPN_ENV_QUIET) bus[BUS_OUT] += Level(env, (uint32_t)((int32_t)(s[3].phasecount >> 16) + (bus[BUS_C2] >> 1)) & 1023);

  ch->mem_value = bus[BUS_MEM];
  // Accumulates, so the entry has to be cleared before each new sample.
  OPNChannelOut[chnum] += bus[BUS_OUT];
}

void OPNCalcChannel(OPNCore* opn, OPNChannel* ch, int chnum) {
  const uint32_t am = OPNLfoAM >> ch->ams;
  switch (ch->ALGO & 7) {
    case 0: CalcOperators<0>(ch, am, chnum); break;
    case 1: CalcOperators<1>(ch, am, chnum); break;
    case 2: CalcOperators<2>(ch, am, chnum); break;
    case 3: CalcOperators<3>(ch, am, chnum); break;
    case 4: CalcOperators<4>(ch, am, chnum); break;
    case 5: CalcOperators<5>(ch, am, chnum); break;
    case 6: CalcOperators<6>(ch, am, chnum); break;
    default: CalcOperators<7>(ch, am, chnum); break;
  }
  OPNSlot* s = ch->SLOT;

  // Phases advance after the output is formed, so the sample just computed used the phases left by
  // the previous one.
  if (ch->pms == 0) {
    for (int i = 0; i < 4; i++) s[i].phasecount += s[i].Incr;
  } else if (chnum == 2 && (opn->ST.mode & 0xC0)) {
    AdvancePhase(opn, &s[0], opn->SL3.block_fnum[1], ch->pms);
    AdvancePhase(opn, &s[2], opn->SL3.block_fnum[2], ch->pms);
    AdvancePhase(opn, &s[1], opn->SL3.block_fnum[0], ch->pms);
    AdvancePhase(opn, &s[3], ch->block_fnum, ch->pms);
  } else {
    // One block_fnum serves all four operators: look the LFO offset up once.
    PmStep pm;
    if (PmFrequency(opn, ch->block_fnum, ch->pms, pm)) {
      for (int i = 0; i < 4; i++) PmAdvance(opn, &s[i], pm);
    } else {
      for (int i = 0; i < 4; i++) s[i].phasecount += s[i].Incr;
    }
  }
}

void OPNAdvanceLfo(OPNCore* opn) {
  if (opn->lfo_inc) {
    opn->lfo_cnt += opn->lfo_inc;
    const uint32_t pos = (opn->lfo_cnt >> 24) & 127;
    // A triangle from 0 to 126 and back over 128 positions; position 70 gives 126 - 12 = 114, and
    // the PM step below is 17.
    OPNLfoAM = pos < 64 ? pos * 2 : 126 - (pos & 63) * 2;
    OPNLfoPM = (int32_t)(pos >> 2);
  } else {
    OPNLfoAM = 0;
    OPNLfoPM = 0;
  }
}

void OPNCSMKeyOn(uint8_t type, OPNChannel* ch) {
  for (int i : {0, 2, 1, 3}) {
    // Acts as key-on and key-off in one: the phase restarts and the slot goes directly to release.
    // Slots whose key is held are left alone.
    OPNSlot* s = &ch->SLOT[i];
    if (s->key) continue;
    s->phasecount = 0;
    s->ssgn = (s->ssg & 0x04) >> 1;
    if (Is2608Family(type) && s->ar + s->ksr >= 94) s->volume = 0;
    s->state = 1;
  }
}

void OPNResetChannels(OPNCore* opn, OPNChannel* ch, int count) {
  OPNState* st = &opn->ST;
  st->mode = 0;
  st->TA = st->TAC = 0;
  st->TB = 0;
  st->TBC = 0;
  for (int c = 0; c < count; c++) {
    ch[c].phasestep = 0;
    for (int s = 0; s < 4; s++) {
      ch[c].SLOT[s].ssg = 0;
      ch[c].SLOT[s].ssgn = 0;
      ch[c].SLOT[s].state = 0;
      ch[c].SLOT[s].volume = 1023;
      ch[c].SLOT[s].vol_out = 1023;
    }
  }
}

bool OPNBusy(OPNState* st) {
  if (st->BusyExpire != 0.0) {
    // The expiry is cleared lazily once the time has passed, so later calls need not ask for the
    // time.
    if (st->BusyExpire - CindTimerGetTime() > 0) return true;
    st->BusyExpire = 0.0;
  }
  return false;
}

// ---- State ----

void OPNRegisterState(const char* module, int instance, OPNState* st) {
  state_save_register_double(module, instance, "BusyExpire", &st->BusyExpire, 1);
  state_save_register_UINT8(module, instance, "index", &st->index, 1);
  state_save_register_int(module, instance, "clock", &st->clock);
  state_save_register_int(module, instance, "rate", &st->rate);
  state_save_register_double(module, instance, "freqbase", &st->freqbase, 1);
  state_save_register_double(module, instance, "TimerBase", &st->TimerBase, 1);
  state_save_register_UINT8(module, instance, "address", &st->address, 1);
  state_save_register_UINT8(module, instance, "IRQ", &st->irq, 1);
  state_save_register_UINT8(module, instance, "IRQ MASK", &st->irqmask, 1);
  state_save_register_UINT8(module, instance, "status", &st->status, 1);
  state_save_register_UINT32(module, instance, "mode", &st->mode, 1);
  state_save_register_UINT8(module, instance, "prescaler", &st->prescaler, 1);
  state_save_register_UINT8(module, instance, "freq latch", &st->fn_h, 1);
  state_save_register_int(module, instance, "TIMER A", &st->TA);
  state_save_register_int(module, instance, "TIMER Acnt", &st->TAC);
  state_save_register_UINT8(module, instance, "TIMER B", &st->TB, 1);
  state_save_register_int(module, instance, "TIMER Bcnt", &st->TBC);
}

void OPNRegisterChannels(const char* module, int instance, OPNChannel* ch, int count) {
  static const int slotNumber[4] = {1, 3, 2, 4};
  for (int c = 0; c < count; c++) {
    char name[64];
    snprintf(name, sizeof(name), "%s.CH%d", module, c);
    OPNChannel* p = &ch[c];
    state_save_register_INT32(name, instance, "feedback", p->feedback, 2);
    state_save_register_UINT32(name, instance, "phasestep", &p->phasestep, 1);
    state_save_register_UINT8(name, instance, "ALGO", &p->ALGO, 1);
    state_save_register_UINT8(name, instance, "FB", &p->FB, 1);
    state_save_register_INT32(name, instance, "mem_value", &p->mem_value, 1);
    state_save_register_INT32(name, instance, "pms", &p->pms, 1);
    state_save_register_UINT8(name, instance, "ams", &p->ams, 1);
    state_save_register_UINT8(name, instance, "kcode", &p->kcode, 1);
    state_save_register_UINT32(name, instance, "block_fnum", &p->block_fnum, 1);
    for (int s = 0; s < 4; s++) {
      OPNSlot* sl = &p->SLOT[s];
      char slot[80];
      snprintf(slot, sizeof(slot), "%s.CH%d.SLOT%d", module, c, slotNumber[s]);
      // The table row is saved as a number because the DT pointer itself would mean nothing in
      // another run.
      state_save_register_UINT8(slot, instance, "dt_val", &sl->dt_val, 1);
      state_save_register_UINT8(slot, instance, "KSR", &sl->KSR, 1);
      state_save_register_UINT32(slot, instance, "ar", &sl->ar, 1);
      state_save_register_UINT32(slot, instance, "d1r", &sl->d1r, 1);
      state_save_register_UINT32(slot, instance, "d2r", &sl->d2r, 1);
      state_save_register_UINT32(slot, instance, "rr", &sl->rr, 1);
      state_save_register_UINT8(slot, instance, "ksr", &sl->ksr, 1);
      state_save_register_UINT32(slot, instance, "mul", &sl->mul, 1);
      state_save_register_UINT32(slot, instance, "phasecount", &sl->phasecount, 1);
      state_save_register_UINT32(slot, instance, "Incr", &sl->Incr, 1);
      state_save_register_UINT8(slot, instance, "state", &sl->state, 1);
      state_save_register_UINT32(slot, instance, "tl", &sl->tl, 1);
      state_save_register_INT32(slot, instance, "volume", &sl->volume, 1);
      state_save_register_UINT32(slot, instance, "sl", &sl->sl, 1);
      state_save_register_UINT32(slot, instance, "vol_out", &sl->vol_out, 1);
      state_save_register_UINT8(slot, instance, "eg_sh_ar", &sl->eg_sh_ar, 1);
      state_save_register_UINT8(slot, instance, "eg_sel_ar", &sl->eg_sel_ar, 1);
      state_save_register_UINT8(slot, instance, "eg_sh_d1r", &sl->eg_sh_d1r, 1);
      state_save_register_UINT8(slot, instance, "eg_sel_d1r", &sl->eg_sel_d1r, 1);
      state_save_register_UINT8(slot, instance, "eg_sh_d2r", &sl->eg_sh_d2r, 1);
      state_save_register_UINT8(slot, instance, "eg_sel_d2r", &sl->eg_sel_d2r, 1);
      state_save_register_UINT8(slot, instance, "eg_sh_rr", &sl->eg_sh_rr, 1);
      state_save_register_UINT8(slot, instance, "eg_sel_rr", &sl->eg_sel_rr, 1);
      state_save_register_UINT8(slot, instance, "ssg", &sl->ssg, 1);
      state_save_register_UINT8(slot, instance, "ssgn", &sl->ssgn, 1);
      state_save_register_UINT32(slot, instance, "key", &sl->key, 1);
      state_save_register_UINT32(slot, instance, "ammask", &sl->ammask, 1);
    }
  }
}

void OPNSanitizeChannels(OPNChannel* ch, int count) {
  for (int c = 0; c < count; c++) {
    ch[c].kcode &= 31;
    ch[c].ALGO &= 7;
    ch[c].FB = std::min<uint8_t>(ch[c].FB, 13);  // a shift of the feedback sum
    ch[c].ams = std::min<uint8_t>(ch[c].ams, 8);
    ch[c].pms &= 7 * 32;                          // a row offset of the PM table
    // Operator outputs lie within one level-table entry each; sums of them must not overflow.
    for (int32_t& fb : ch[c].feedback) fb = std::clamp(fb, -8168, 8168);
    ch[c].mem_value = std::clamp(ch[c].mem_value, -3 * 8168, 3 * 8168);
    for (OPNSlot& s : ch[c].SLOT) {
      s.dt_val &= 7;
      s.KSR &= 3;
      s.ksr &= 31;
      s.volume = std::clamp(s.volume, 0, 1023);
      // The rate pairs are rebuilt by the register rewrite; until then keep them in their tables.
      s.ar = std::min<uint32_t>(s.ar, 94);
      // 94 is the highest rate the register decode produces, and adding ksr still stays within the
      // rate tables.
      s.d1r = std::min<uint32_t>(s.d1r, 94);
      s.d2r = std::min<uint32_t>(s.d2r, 94);
      s.rr = std::min<uint32_t>(s.rr, 94);
      uint8_t* sh[4] = {&s.eg_sh_ar, &s.eg_sh_d1r, &s.eg_sh_d2r, &s.eg_sh_rr};
      uint8_t* sel[4] = {&s.eg_sel_ar, &s.eg_sel_d1r, &s.eg_sel_d2r, &s.eg_sel_rr};
      // Limits each shift to 11, the largest in the rate tables, and each select to the start of a
      // row no later than the last.
      for (int k = 0; k < 4; k++) {
        *sh[k] = std::min<uint8_t>(*sh[k], 11);
        *sel[k] = std::min<uint8_t>(*sel[k] & ~7, 18 * 8);
      }
    }
  }
}

void OPNRestoreClock(OPNState* st) {
  // A state saved at another output rate must not change this one. The step tables are not rebuilt
  // here; OPNApplyPrescaler derives them from these values.
  st->clock = st->init_clock;
  st->rate = st->init_rate;
}

void OPNSanitizeState(OPNCore* opn) {
  OPNState* st = &opn->ST;
  st->TA &= 0x3FF;
  // The limits are the longest reloads, with TA or TB at 0; a count of 0 still means stopped.
  st->TAC = std::clamp(st->TAC, 0, 1024);
  st->TBC = std::clamp(st->TBC, 0, 256 * 16);
  st->fn_h &= 0x3F;  // the block in bits 3-5 is a shift of the frequency table
  opn->SL3.fn_h &= 0x3F;
  for (uint8_t& kc : opn->SL3.kcode) kc &= 31;
}
