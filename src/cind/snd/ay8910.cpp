// SSG. Per output sample the tones advance by whole noise events and collect the exact time
// they were high, instead of oversampling the chip clock.
#include "cind/snd/ay8910.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cind/cind_driver.h"
#include "cind/cind_memory.h"
#include "cind/cind_state.h"
#include "cind/snd/fm_opn.h"

// Renders three square-wave channels with shared noise and envelope per chip into 16-bit buffers,
// measuring time in units of 1/0x8000 sample. Register writes become periods and levels in
// AY8910Chips, and AY8910Update turns these into samples. Chips must be initialised in index
// order, since AY8910InitCore accepts only the next free index. On the standalone path AY8910Init
// allocates the buffers and AY8910Render mixes and filters them; in buffered mode AY8910Write
// first renders up to the CPU's position, so a change takes effect at the right sample.
static constexpr int32_t SAMPLE_UNITS = 0x8000;

AY8910Chip AY8910Chips[AY8910_MAX_CHIPS];
int nAY8910Count;
int nAY8910YMCount;
// Added to the chip number given to AY8910InitYM to form the index in AY8910Chips.
int ay8910_index_ym;

static void AY8910NoUpdate() {}
// Points at an empty function instead of null, so AY8910Write can call it without a test.
void (*pAY8910UpdateCallback)() = AY8910NoUpdate;

// Standalone path.
static int16_t* pAY8910Buffer[AY8910_MAX_CHIPS][3];
static double AY8910Gain[AY8910_MAX_CHIPS][3];
// Bit mask: 1 left, 2 right, 4 left with half on the right, 8 right with half on the left.
// AY8910InitCore sets 3, both sides.
static int AY8910Route[AY8910_MAX_CHIPS][3];
static int bAY8910AddSignal;
// A non-null pointer switches the standalone path to buffered mode.
static int (*pAY8910CpuCycles)();
static int nAY8910CpuClock;
// Samples of the current frame already rendered for each chip in buffered mode.
static int nAY8910Position[AY8910_MAX_CHIPS];
// One filter state per stereo side, shared by all chips because the filter runs on the finished
// mix.
static int32_t AY8910FilterIn[2], AY8910FilterOut[2];
static constexpr int AY8910_BUFFER_SAMPLES = 2048;

static bool ValidChip(int chip) { return chip >= 0 && chip < AY8910_MAX_CHIPS; }

static void BuildVolTable(AY8910Chip* psg) {
  double out = 32767.0;
  // Fills downwards from full level: entry 31 is 32767, entry 30 is 27570, and so on. Entry 0 is
  // set apart as true silence, which continued division would not reach.
  for (int i = 31; i > 0; i--) {
    psg->volTable[i] = (int32_t)(out + 0.5);
    out /= 1.188502227;  // 1.5 dB per step
  }
  psg->volTable[0] = 0;
}

void AY8910_set_clock(int chip, int clock) {
  if (!ValidChip(chip) || clock <= 0) return;
  AY8910Chip* psg = &AY8910Chips[chip];
  // toneStep is the length of 8 chip clocks in sample units, with half a unit added for rounding.
  // At 44100 Hz and a 2000000 Hz clock it is 5780. Periods already set keep their old scale until
  // their registers are written again.
  const double units = psg->sampleRate * 32768.0 * 8.0 + clock / 2;
  psg->toneStep = (uint32_t)(units / clock);
  psg->noiseStep = (uint32_t)(units / (clock / 2));
}

int AY8910InitCore(int chip, int clock, int sampleRate, AY8910PortRead portARead, AY8910PortRead portBRead,
                   AY8910PortWrite portAWrite, AY8910PortWrite portBWrite) {
  // Cleared on each call, even a failing one, so AY8910InitYM has to install its callback
  // afterwards.
  pAY8910UpdateCallback = AY8910NoUpdate;
  if (chip != nAY8910Count || !ValidChip(chip)) return 1;
  AY8910Chip* psg = &AY8910Chips[chip];
  memset(psg, 0, sizeof(*psg));
  psg->sampleRate = sampleRate;
  psg->portARead = portARead;
  psg->portBRead = portBRead;
  psg->portAWrite = portAWrite;
  psg->portBWrite = portBWrite;
  // Needs sampleRate from above, and must come before AY8910Reset, whose register writes multiply
  // by the steps computed here.
  AY8910_set_clock(chip, clock);
  BuildVolTable(psg);
  for (int c = 0; c < 3; c++) {
    AY8910Gain[chip][c] = 1.0;
    AY8910Route[chip][c] = 3;
  }
  AY8910Reset(chip);
  nAY8910Count++;
  return 0;
}

int AY8910InitYM(int chip, int clock, int sampleRate, AY8910PortRead portARead, AY8910PortRead portBRead,
                 AY8910PortWrite portAWrite, AY8910PortWrite portBWrite, void (*updateCallback)()) {
  const int failed = AY8910InitCore(ay8910_index_ym + chip, clock, sampleRate, portARead, portBRead, portAWrite, portBWrite);
  // Comes after AY8910InitCore, which puts the empty callback back.
  pAY8910UpdateCallback = updateCallback ? updateCallback : AY8910NoUpdate;
  if (!failed) nAY8910YMCount++;
  ay8910_index_ym = nAY8910Count - nAY8910YMCount;
  return failed;
}

void AY8910Reset(int chip) {
  if (!ValidChip(chip)) return;
  AY8910Chip* psg = &AY8910Chips[chip];
  // Stays set while the registers are cleared, so a port handler called from there can recognise a
  // reset through AY8910InReset.
  psg->inReset = 1;
  psg->registerLatch = 0;
  // The shift register must start non-zero: from 0 its feedback yields only 0 and the noise would
  // stand still.
  psg->noiseShift = 1;
  psg->outA = psg->outB = psg->outC = 0;
  psg->outNoise = 0xFF;
  // Matches no register value, so clearing register 7 below reports 0xFF to both port handlers
  // even if nothing changed.
  psg->lastEnable = -1;
  for (int r = 0; r <= 13; r++) AY8910WriteRegister(chip, r, 0);
  AY8910FilterIn[0] = AY8910FilterIn[1] = AY8910FilterOut[0] = AY8910FilterOut[1] = 0;
  psg->inReset = 0;
}

int AY8910InReset(int chip) { return ValidChip(chip) ? AY8910Chips[chip].inReset : 0; }

// A new period keeps the time already spent in the current half period.
static void SetPeriod(int32_t& period, int32_t& count, int32_t value) {
  // With period 100 and 30 left, 70 has been spent; a new period of 150 leaves 80. Shortening to
  // 50 would give -20, which becomes 1, so the output flips almost at once.
  count += value - period;
  period = value;
  if (count <= 0) count = 1;
}

void AY8910WriteRegister(int chip, int r, int v) {
  if (!ValidChip(chip) || r < 0 || r > 15) return;
  AY8910Chip* psg = &AY8910Chips[chip];
  uint8_t* regs = psg->regs;
  regs[r] = (uint8_t)v;
  switch (r) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
      // Registers come in pairs of low byte and high nibble, and writing either half rebuilds the
      // period from both. A low byte of 0x10 with a high nibble of 1 gives 272 steps.
      const int ch = r / 2;
      regs[2 * ch + 1] &= 0x0F;
      int32_t value = (int32_t)((regs[2 * ch] + 256 * regs[2 * ch + 1]) * psg->toneStep);
      // Period 0 sounds like period 1, and the count keeps a positive reload.
      if (value == 0) value = (int32_t)psg->toneStep;
      int32_t* periods[3] = {&psg->periodA, &psg->periodB, &psg->periodC};
      int32_t* counts[3] = {&psg->countA, &psg->countB, &psg->countC};
      SetPeriod(*periods[ch], *counts[ch], value);
      break;
    }
    case 6: {
      regs[6] &= 0x1F;
      int32_t value = (int32_t)(regs[6] * psg->noiseStep);
      if (value == 0) value = (int32_t)psg->noiseStep;
      SetPeriod(psg->periodNoise, psg->countNoise, value);
      break;
    }
    case 7:
      // Only a change of the direction bit, or the first write after reset, reaches the handler.
      // An output port then presents its latched register, an input port 0xFF.
      if (psg->lastEnable == -1 || ((psg->lastEnable ^ regs[7]) & 0x40)) {
        if (psg->portAWrite) psg->portAWrite(0, (regs[7] & 0x40) ? regs[14] : 0xFF);
      }
      if (psg->lastEnable == -1 || ((psg->lastEnable ^ regs[7]) & 0x80)) {
        if (psg->portBWrite) psg->portBWrite(0, (regs[7] & 0x80) ? regs[15] : 0xFF);
      }
      psg->lastEnable = regs[7];
      break;
    case 8:
    case 9:
    case 10: {
      regs[r] &= 0x1F;
      // Fixed volumes use the odd entries of the 32-step table the envelope also runs through: 15
      // gives entry 31, 1 gives entry 3, and 0 gives the silent entry 0. Bit 0x10 makes the
      // channel follow the envelope level instead.
      const int vol = regs[r] & 0x0F;
      uint8_t* envOn[3] = {&psg->envOnA, &psg->envOnB, &psg->envOnC};
      int32_t* amp[3] = {&psg->volA, &psg->volB, &psg->volC};
      const int ch = r - 8;
      *envOn[ch] = regs[r] & 0x10;
      *amp[ch] = *envOn[ch] ? psg->volEnv : psg->volTable[vol ? 2 * vol + 1 : 0];
      break;
    }
    case 11:
    case 12: {
      int32_t value = (int32_t)((regs[11] + 256 * regs[12]) * psg->toneStep);
      // Envelope period 0 lasts half as long as period 1, unlike tone and noise, where the two are
      // equal.
      if (value == 0) value = (int32_t)(psg->toneStep / 2);
      SetPeriod(psg->periodEnv, psg->countEnv, value);
      break;
    }
    case 13:
      regs[13] &= 0x0F;
      // envStep runs down from 31 to 0, and this mask is XORed with it: 0 gives a falling ramp,
      // 0x1F a rising one.
      psg->envAttack = (regs[13] & 0x04) ? 0x1F : 0x00;
      // Shapes without bit 0x08 run one ramp and then stay silent. Copying the attack mask into
      // envAlternate makes a rising ramp flip at its end, so that the held step 0 reads entry 0
      // and not entry 31.
      if ((regs[13] & 0x08) == 0) {
        psg->envHold = 1;
        psg->envAlternate = psg->envAttack;
      } else {
        psg->envHold = regs[13] & 0x01;
        psg->envAlternate = regs[13] & 0x02;
      }
      // A write to this register restarts the ramp even with the same value, which is why
      // AY8910Write does not skip it.
      psg->countEnv = psg->periodEnv;
      psg->envStep = 0x1F;
      psg->envHolding = 0;
      psg->volEnv = psg->volTable[0x1F ^ psg->envAttack];
      if (psg->envOnA) psg->volA = psg->volEnv;
      if (psg->envOnB) psg->volB = psg->volEnv;
      if (psg->envOnC) psg->volC = psg->volEnv;
      break;
    case 14:
      // The latch keeps the value even while the port is an input; register 7 hands it on when the
      // direction changes.
      if ((regs[7] & 0x40) && psg->portAWrite) psg->portAWrite(0, regs[14]);
      break;
    case 15:
      if ((regs[7] & 0x80) && psg->portBWrite) psg->portBWrite(0, regs[15]);
      break;
  }
}

// Buffered standalone mode: render this PSG up to the driving CPU's position first.
static void CatchUpBuffered(int chip) {
  if (!pAY8910CpuCycles || nAY8910CpuClock <= 0 || nCindFPS <= 0) return;
  // nCindFPS counts hundredths of a frame per second. A 6000000 Hz clock at 6000 gives 100000
  // cycles per frame, so cycle 25000 with 800 samples per frame is position 200.
  const float perFrame = (float)nAY8910CpuClock / (nCindFPS / 100);
  int pos = (int)((float)pAY8910CpuCycles() * nCindSoundLen / perFrame);
  pos = std::min(pos, nCindSoundLen);
  if (pos > nAY8910Position[chip] && pAY8910Buffer[chip][0]) {
    // AY8910Update adds the chip's position to the buffer pointers itself, so the position may
    // only move after the call.
    AY8910Update(chip, pAY8910Buffer[chip], pos - nAY8910Position[chip]);
    nAY8910Position[chip] = pos;
  }
}

void AY8910Write(int chip, int port, int value) {
  if (!ValidChip(chip)) return;
  AY8910Chip* psg = &AY8910Chips[chip];
  if ((port & 1) == 0) {
    psg->registerLatch = value & 0x0F;
    return;
  }
  const int r = psg->registerLatch;
  // Rewriting an unchanged value cannot alter the sound, so it skips the catch-up, except for
  // register 13, which restarts the envelope. Registers 14 and 15 only drive the ports.
  if (r <= 13 && (r == 13 || value != psg->regs[r])) {
    CatchUpBuffered(chip);
    // Must run before the register changes, so that whatever the callback renders still uses the
    // old value.
    if (!FM_IS_POSTLOADING) pAY8910UpdateCallback();
  }
  AY8910WriteRegister(chip, r, value);
}

uint8_t AY8910Read(int chip) {
  if (!ValidChip(chip)) return 0;
  AY8910Chip* psg = &AY8910Chips[chip];
  const int r = psg->registerLatch & 0x0F;
  // A port handler refreshes the register before it is returned; without one, the last stored
  // value is read back.
  if (r == 14 && psg->portARead) psg->regs[14] = psg->portARead(0);
  if (r == 15 && psg->portBRead) psg->regs[15] = psg->portBRead(0);
  return psg->regs[r];
}

// Ties a channel's state to its tone and noise disable bits in register 7 and to its volume
// register.
struct ToneChannel {
  int32_t* count;
  int32_t* period;
  uint8_t* out;
  uint8_t toneBit, gateBit, volReg;
};

void AY8910Update(int chip, int16_t** buffers, int length) {
  if (!ValidChip(chip)) return;
  AY8910Chip* psg = &AY8910Chips[chip];
  int16_t* bufA = buffers[0];
  int16_t* bufB = buffers[1];
  int16_t* bufC = buffers[2];
  // In buffered mode, output continues behind the samples already rendered in this frame.
  if (pAY8910CpuCycles) {
    if (length <= 0) return;
    bufA += nAY8910Position[chip];
    bufB += nAY8910Position[chip];
    bufC += nAY8910Position[chip];
  }

  ToneChannel ch[3] = {
      {&psg->countA, &psg->periodA, &psg->outA, 0x01, 0x08, 8},
      {&psg->countB, &psg->periodB, &psg->outB, 0x02, 0x10, 9},
      {&psg->countC, &psg->periodC, &psg->outC, 0x04, 0x20, 10},
  };

  // Silent channels keep their phase over the whole block.
  const int e = psg->regs[7];
  const int32_t total = length * SAMPLE_UNITS;
  for (ToneChannel& t : ch) {
    // With the tone off, the output is held high and the count is moved beyond the end of the
    // block, so it cannot flip. Noise alone then shapes the channel, or a constant level if noise
    // is off too.
    if (e & t.toneBit) {
      if (*t.count <= total) *t.count += total;
      *t.out = 1;
    } else if (psg->regs[t.volReg] == 0) {
      if (*t.count <= total) *t.count += total;
    }
  }
  // With noise off on all three channels, the count is kept beyond the block, so the inner loop
  // runs once per sample instead of stopping at noise events.
  if ((e & 0x38) == 0x38 && psg->countNoise <= total) psg->countNoise += total;
  if (length == 0) return;

  // The tone and noise state lives in locals for the block: the per-event loop is the hot path.
  int32_t count[3] = {psg->countA, psg->countB, psg->countC};
  const int32_t period[3] = {psg->periodA, psg->periodB, psg->periodC};
  uint8_t out[3] = {psg->outA, psg->outB, psg->outC};
  static constexpr uint8_t gateBit[3] = {0x08, 0x10, 0x20};
  int32_t countNoise = psg->countNoise;
  const int32_t periodNoise = psg->periodNoise;
  int32_t noiseShift = psg->noiseShift;
  uint8_t outNoise = psg->outNoise;
  // outNoise is 0 or 0xFF, so a channel's gate bit is set when the noise is high or when register
  // 7 excludes that channel from the noise.
  int gate = outNoise | e;
  for (int i = 0; i < length; i++) {
    int32_t acc[3] = {0, 0, 0};
    int32_t left = SAMPLE_UNITS;
    while (left > 0) {
      // Advances to the next noise event or to the end of the sample, so the gate is constant
      // within one pass.
      const int32_t next = std::min(countNoise, left);
      for (int c = 0; c < 3; c++) {
        if (gate & gateBit[c]) {
          // Credits the whole remaining half period in advance, and what is still left after the
          // step is taken off again below. With 100 left and a step of 40, this adds 100 and then
          // subtracts 60, leaving the 40 units spent high.
          if (out[c]) acc[c] += count[c];
          count[c] -= next;
          if (count[c] <= 0) {
            for (;;) {
              count[c] += period[c];
              if (count[c] > 0) {
                out[c] ^= 1;
                if (out[c]) acc[c] += period[c];
                break;
              }
              count[c] += period[c];
              acc[c] += period[c];
            }
          }
          if (out[c]) acc[c] -= count[c];
        } else {
          count[c] -= next;
          if (count[c] <= 0) {
            for (;;) {
              count[c] += period[c];
              if (count[c] > 0) {
                out[c] ^= 1;
                break;
              }
              count[c] += period[c];
            }
          }
        }
      }
      countNoise -= next;
      if (countNoise <= 0) {
        // True when the two lowest bits differ: endings 01 and 10 flip the noise output, 00 and 11
        // keep it.
        if ((noiseShift + 1) & 2) {
          outNoise = (uint8_t)~outNoise;
          gate = outNoise | psg->regs[7];
        }
        noiseShift = (noiseShift >> 1) ^ ((noiseShift & 1) ? 0x12000 : 0);
        // The step never exceeds countNoise, so the count lands exactly on 0 and the next event
        // falls one full period later.
        countNoise += periodNoise;
      }
      left -= next;
    }

    if (!psg->envHolding) {
      psg->countEnv -= SAMPLE_UNITS;
      if (psg->countEnv <= 0) {
        // A short envelope period can pass several steps in one sample, so envStep may drop well
        // below 0 before it is folded back.
        do {
          psg->envStep--;
          psg->countEnv += psg->periodEnv;
        } while (psg->countEnv <= 0);
        if (psg->envStep < 0) {
          // A held envelope stops at step 0; with the alternate flag set the mask flips first, so
          // a falling ramp then holds at full level.
          if (psg->envHold) {
            if (psg->envAlternate) psg->envAttack ^= 0x1F;
            psg->envHolding = 1;
            psg->envStep = 0;
          } else {
            // Bit 0x20 tells whether an odd number of ramps has passed: -1 has it set and flips
            // the direction, while -33 has passed two ramps and keeps it.
            if (psg->envAlternate && (psg->envStep & 0x20)) psg->envAttack ^= 0x1F;
            psg->envStep &= 0x1F;
          }
        }
        psg->volEnv = psg->volTable[(psg->envStep ^ psg->envAttack) & 0x1F];
        if (psg->envOnA) psg->volA = psg->volEnv;
        if (psg->envOnB) psg->volB = psg->volEnv;
        if (psg->envOnC) psg->volC = psg->volEnv;
      }
    }

    // A channel high for the whole sample has 0x8000 units and yields its full level. Half of
    // that, 16384, at level 32767 gives 16383.
    bufA[i] = (int16_t)(((uint32_t)acc[0] * (uint32_t)psg->volA) >> 15);
    bufB[i] = (int16_t)(((uint32_t)acc[1] * (uint32_t)psg->volB) >> 15);
    bufC[i] = (int16_t)(((uint32_t)acc[2] * (uint32_t)psg->volC) >> 15);
  }
  psg->countA = count[0];
  psg->countB = count[1];
  psg->countC = count[2];
  psg->outA = out[0];
  psg->outB = out[1];
  psg->outC = out[2];
  psg->countNoise = countNoise;
  psg->noiseShift = noiseShift;
  psg->outNoise = outNoise;
}

void AY8910Exit(int chip) {
  // The shared counters and the buffered mode are reset for all chips, even if the index is
  // invalid, while the buffers are released only for the given chip.
  nAY8910Count = 0;
  nAY8910YMCount = 0;
  ay8910_index_ym = 0;
  bAY8910AddSignal = 0;
  pAY8910CpuCycles = nullptr;
  nAY8910CpuClock = 0;
  if (!ValidChip(chip)) return;
  nAY8910Position[chip] = 0;
  for (int c = 0; c < 3; c++) {
    if (pAY8910Buffer[chip][c]) CindFree(pAY8910Buffer[chip][c]);
  }
}

// A loaded record may hold anything. The periods follow from the registers and this PSG's own
// steps (exactly the saved values for a sound image); counts, levels and the envelope step are
// held where the render loop stays short and the tables are not left.
static void Sanitize(AY8910Chip* psg) {
  uint8_t* regs = psg->regs;
  psg->registerLatch &= 0x0F;
  // The same masks AY8910WriteRegister applies, so that the periods below are built from register
  // values in range.
  for (int r : {1, 3, 5, 13}) regs[r] &= 0x0F;
  for (int r : {6, 8, 9, 10}) regs[r] &= 0x1F;
  const int32_t tone = std::max<int32_t>((int32_t)psg->toneStep, 1);
  auto period = [&](int value, int32_t zero) { return value ? value * tone : zero; };
  psg->periodA = period(regs[0] + 256 * regs[1], tone);
  psg->periodB = period(regs[2] + 256 * regs[3], tone);
  psg->periodC = period(regs[4] + 256 * regs[5], tone);
  psg->periodNoise = std::max<int32_t>(regs[6] ? regs[6] * (int32_t)psg->noiseStep : (int32_t)psg->noiseStep, 1);
  // At least 1, because the envelope loop adds this period until its count is positive and would
  // not end with 0.
  psg->periodEnv = std::max<int32_t>(period(regs[11] + 256 * regs[12], tone / 2), 1);
  const std::pair<int32_t*, int32_t> counts[] = {{&psg->countA, psg->periodA},         {&psg->countB, psg->periodB},
                                                 {&psg->countC, psg->periodC},         {&psg->countNoise, psg->periodNoise},
                                                 {&psg->countEnv, psg->periodEnv}};
  // The upper bound leaves room for counts that AY8910Update pushed beyond a block. The lower
  // bound keeps each count positive, as SetPeriod does.
  for (auto [count, p] : counts) *count = std::clamp(*count, 1, p + (1 << 28));  // silent channels run ahead
  int32_t* volumes[] = {&psg->volA, &psg->volB, &psg->volC, &psg->volEnv};
  for (int32_t* v : volumes) *v = std::clamp(*v, 0, 32767);
  // Step and mask together index the 32-entry volume table, so both are kept to five bits.
  psg->envStep &= 0x1F;
  psg->envAttack &= 0x1F;
  // The noise generator is a 17-bit shift register that never holds 0.
  psg->noiseShift &= 0x1FFFF;
  if (psg->noiseShift == 0) psg->noiseShift = 1;
}

int AY8910Scan(int action, int* minVersion) {
  if (!(action & ACB_DRIVER_DATA)) return 0;
  if (minVersion && *minVersion <= 0x029495) *minVersion = 0x029496;
  for (int i = 0; i < nAY8910Count && i < AY8910_MAX_CHIPS; i++) {
    char name[16];
    snprintf(name, sizeof(name), "AY8910 #%d", i);
    // Only the first AY8910_STATE_SIZE bytes of the record are exchanged. The name carries the
    // index, so chips must be set up in the same order when a state is loaded.
    ScanVar(&AY8910Chips[i], AY8910_STATE_SIZE, name);
    // Runs only when the scan writes into the chip, and rebuilds the periods with the steps of the
    // current clock and sample rate.
    if (action & ACB_WRITE) Sanitize(&AY8910Chips[i]);
  }
  return 0;
}

// ---- Standalone path ----

int AY8910Init(int chip, int clock, int addSignal) {
  if (AY8910InitCore(chip, clock, nCindSoundRate, nullptr, nullptr, nullptr, nullptr)) return 1;
  // Chip 0 decides for all, because AY8910Render mixes the chips in one pass and writes the result
  // once.
  if (chip == 0) bAY8910AddSignal = addSignal;
  for (int c = 0; c < 3; c++) {
    pAY8910Buffer[chip][c] = (int16_t*)CindMalloc(AY8910_BUFFER_SAMPLES * sizeof(int16_t));
  }
  return 0;
}

void AY8910SetPorts(int chip, AY8910PortRead portARead, AY8910PortRead portBRead, AY8910PortWrite portAWrite,
                    AY8910PortWrite portBWrite) {
  if (!ValidChip(chip)) return;
  AY8910Chip* psg = &AY8910Chips[chip];
  psg->portARead = portARead;
  psg->portBRead = portBRead;
  psg->portAWrite = portAWrite;
  psg->portBWrite = portBWrite;
}

void AY8910SetRoute(int chip, int channel, double gain, int route) {
  if (!ValidChip(chip) || channel < 0 || channel > 2) return;
  // Has to follow the chip's initialisation, which sets the gain to 1.0 and the route to both
  // sides.
  AY8910Gain[chip][channel] = gain;
  AY8910Route[chip][channel] = route;
}

void AY8910SetBuffered(int (*cycles)(), int cpuClock) {
  pAY8910CpuCycles = cycles;
  nAY8910CpuClock = cpuClock;
  // Starts a new frame for all chips, since old positions would offset the first render.
  std::fill(nAY8910Position, nAY8910Position + AY8910_MAX_CHIPS, 0);
}

void AY8910RenderInternal(int length) {
  length = std::min(length, AY8910_BUFFER_SAMPLES);
  for (int i = 0; i < nAY8910Count; i++) {
    // Chips set up without AY8910Init have no buffer of their own here and are passed over.
    if (!pAY8910Buffer[i][0]) continue;
    if (pAY8910CpuCycles) {
      // Buffered: only the frame-end call renders, and only what the writes left over.
      if (length != nCindSoundLen) continue;
      // If writes already rendered 200 of 800 samples, 600 remain. Resetting the position
      // afterwards starts the next frame at 0.
      AY8910Update(i, pAY8910Buffer[i], length - nAY8910Position[i]);
      nAY8910Position[i] = 0;
    } else {
      AY8910Update(i, pAY8910Buffer[i], length);
    }
  }
}

void AY8910Render(int16_t* dest, int length) {
  length = std::min(length, AY8910_BUFFER_SAMPLES);
  AY8910RenderInternal(length);
  for (int n = 0; n < length; n++) {
    int32_t l = 0, r = 0;
    for (int i = 0; i < nAY8910Count; i++) {
      if (!pAY8910Buffer[i][0]) continue;
      for (int c = 0; c < 3; c++) {
        const int32_t s = (int32_t)(pAY8910Buffer[i][c][n] * AY8910Gain[i][c]);
        const int route = AY8910Route[i][c];
        if (route & 1) l += s;
        if (route & 2) r += s;
        // A sample of 1000 adds 1000 to the left and 500 to the right.
        if (route & 4) {  // panned left
          l += s;
          r += s / 2;
        }
        if (route & 8) {  // panned right
          l += s / 2;
          r += s;
        }
      }
    }
    const int32_t side[2] = {std::clamp(l, -32768, 32767), std::clamp(r, -32768, 32767)};
    for (int k = 0; k < 2; k++) {
      // Removes the constant part of the mix, needed because the channel samples are not centred
      // on zero. If the input jumps from 0 to 1000 and stays there, the output runs 1000, 997, 994
      // and on towards 0.
      const int32_t y = (int32_t)(0.997 * AY8910FilterOut[k] + side[k] - AY8910FilterIn[k]);
      AY8910FilterIn[k] = side[k];
      AY8910FilterOut[k] = y;
      const int32_t v = std::clamp(y, -32768, 32767);
      // dest holds interleaved left and right samples. Adding keeps what another sound source has
      // already written there, and the sum is clamped instead of wrapping.
      if (bAY8910AddSignal) {
        dest[2 * n + k] = (int16_t)std::clamp(dest[2 * n + k] + v, -32768, 32767);
      } else {
        dest[2 * n + k] = (int16_t)v;
      }
    }
  }
}
