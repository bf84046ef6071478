// ADPCM-B (DELTA-T) unit.
#include "cind/snd/ymdeltat.h"

#include <algorithm>

#include "cind/cind_state.h"
#include "cind/snd/fm_opn.h"

// Turns a stream of 4-bit ADPCM codes into samples added to one slot of the chip's output bus.
// Register writes set the addresses, step and volume of a DeltaTUnit, and register 0 loads
// portstate, whose top three bits choose memory playback (0xA0), CPU-fed playback (0x80), memory
// write (0x60) or memory read (0x20). YM_DELTAT_ADPCM_CALC makes one output sample per call: it
// advances a 16.16 phase, decodes one nibble per whole step and interpolates between the last two
// decoded values. Playback and the data port share now_addr, a nibble address, while start, end
// and limit are byte addresses.
static const int32_t DeltaTDiffScale[16] = {1, 3, 5, 7, 9, 11, 13, 15, -1, -3, -5, -7, -9, -11, -13, -15};
// Step size factors in 64ths. The sign bit does not matter, so both halves are alike: codes 0 to 3
// shrink the step, 4 to 7 grow it. From 127, code 7 gives 127 * 153 / 64 = 303.
static const int32_t DeltaTStepScale[16] = {57, 57, 57, 57, 77, 102, 128, 153, 57, 57, 57, 57, 77, 102, 128, 153};
static const uint8_t DeltaTDramShift[4] = {3, 0, 0, 0};

// Calls made from register and data port accesses pass fromWrite and are dropped while
// FM_IS_POSTLOADING holds; reset and playback pass false and go through.
static void StatusSet(DeltaTUnit* d, uint8_t bits, bool fromWrite) {
  if (d->status_set_handler && bits && !(fromWrite && FM_IS_POSTLOADING)) d->status_set_handler(d->status_change_which_chip, bits);
}
static void StatusReset(DeltaTUnit* d, uint8_t bits, bool fromWrite) {
  if (d->status_reset_handler && bits && !(fromWrite && FM_IS_POSTLOADING)) d->status_reset_handler(d->status_change_which_chip, bits);
}

// Scales a 16-bit address register to bytes. With portshift 5 and DRAMportshift 3 the shift is 2,
// so register value 3 means byte 12. DRAMportshift must not exceed portshift, or the shift count
// goes negative.
static int AddressShift(const DeltaTUnit* d) { return d->portshift - d->DRAMportshift; }
static void ComputeStart(DeltaTUnit* d) { d->start = (uint32_t)(d->reg[3] * 256 + d->reg[2]) << AddressShift(d); }
// The end is the last byte of its unit, not the first: with a shift of 2, register value 3 gives
// 12 + 3 = 15.
static void ComputeEnd(DeltaTUnit* d) {
  const int s = AddressShift(d);
  d->end = ((uint32_t)(d->reg[5] * 256 + d->reg[4]) << s) + (1u << s) - 1;
}
static void ComputeLimit(DeltaTUnit* d) { d->limit = (uint32_t)(d->reg[13] * 256 + d->reg[12]) << AddressShift(d); }

static bool InMemory(const DeltaTUnit* d, uint32_t nibble) { return d->memory && (nibble >> 1) < d->memory_size; }

// The raw value goes into reg before the mode's forced bits are added, and the address registers
// stay there unscaled so they can be rescaled later.
void YM_DELTAT_ADPCM_Write(DeltaTUnit* d, int r, int v) {
  if (r < 0 || r > 15) return;
  d->reg[r] = (uint8_t)v;
  switch (r) {
    case 0x00:
      if (d->emulation_mode == DELTAT_MODE_YM2610) v |= 0x20;  // always plays from external memory
      d->portstate = v & 0xF1;
      // A start resets the decoder to silence and to the smallest step size, 127, the lower bound
      // that Decode keeps.
      if (d->portstate & 0x80) {
        d->PCM_BSY = 1;
        d->now_step = 0;
        d->acc = 0;
        d->prev_acc = 0;
        d->adpcml = 0;
        d->adpcmd = 127;
        d->now_data = 0;
      }
      if (d->portstate & 0x20) {
        d->now_addr = d->start << 1;
        // The next two data port reads become dummies; a data port write clears this at once
        // instead.
        d->memread = 2;
        if (!d->memory) {
          d->portstate = 0;
          d->PCM_BSY = 0;
          return;
        }
        if (d->end >= d->memory_size) d->end = d->memory_size - 1;
        if (d->start >= d->memory_size) {
          d->portstate = 0;
          d->PCM_BSY = 0;
          return;
        }
      } else {
        // CPU-fed playback uses the address for its parity alone, so zero means the high nibble
        // comes first.
        d->now_addr = 0;
      }
      // Tested last so that the reset bit wins over a start in the same write: 0x81 ends up
      // stopped.
      if (d->portstate & 0x01) {
        d->portstate = 0;
        d->PCM_BSY = 0;
        StatusSet(d, d->status_change_BRDY_bit, true);
      }
      break;
    case 0x01: {
      // Forcing bit 0 leaves table index 1 or 3, both with shift 0, so the address scale stays
      // fixed in this mode.
      if (d->emulation_mode == DELTAT_MODE_YM2610) v |= 0x01;
      d->pan = &d->output_pointer[(v >> 6) & 3];
      // The addresses depend on the shift, so a change recomputes all three from reg. Going from
      // shift 3 to shift 0 makes them eight times as large.
      if ((d->control2 & 3) != (v & 3) && DeltaTDramShift[v & 3] != d->DRAMportshift) {
        d->DRAMportshift = DeltaTDramShift[v & 3];
        ComputeStart(d);
        ComputeEnd(d);
        ComputeLimit(d);
      }
      d->control2 = (uint8_t)v;
      break;
    }
    case 0x02:
    case 0x03: ComputeStart(d); break;
    case 0x04:
    case 0x05: ComputeEnd(d); break;
    case 0x0C:
    case 0x0D: ComputeLimit(d); break;
    case 0x09:
    case 0x0A:
      d->delta = (uint32_t)(d->reg[10] * 256 + d->reg[9]);
      // Nibbles per output sample in 16.16. With freqbase 1.0, a delta of 0x8000 decodes a new
      // nibble on every second sample.
      d->step = (uint32_t)(d->delta * d->freqbase);
      break;
    case 0x0B: {
      const int32_t old = d->volume;
      d->volume = (v * (d->output_range / 256)) / 32768;
      // The held output already includes the old volume, so it is rescaled to the new one. A zero
      // old volume would divide by zero and is skipped.
      if (old != 0) d->adpcml = (int32_t)((double)d->adpcml / (double)old * (double)d->volume);
      break;
    }
    case 0x08:
      if ((d->portstate & 0xE0) == 0x60) {  // memory write
        // The first byte after a control write goes to the start address; later ones continue from
        // now_addr.
        if (d->memread) {
          d->now_addr = d->start << 1;
          d->memread = 0;
        }
        if (d->now_addr != (d->end << 1)) {
          // A byte outside memory is dropped, yet the address still moves on by two nibbles, so
          // the end test is still reached.
          if (InMemory(d, d->now_addr)) d->memory[d->now_addr >> 1] = (uint8_t)v;
          d->now_addr += 2;
          // The byte is stored at once, so the ready bit drops and rises again within the same
          // call.
          StatusReset(d, d->status_change_BRDY_bit, true);
          StatusSet(d, d->status_change_BRDY_bit, true);
        } else {
          StatusSet(d, d->status_change_EOS_bit, true);
        }
      } else if ((d->portstate & 0xE0) == 0x80) {  // CPU-fed playback
        // Held here until CalcCpuFed takes it; the ready bit stays down until then.
        d->CPU_data = (uint8_t)v;
        StatusReset(d, d->status_change_BRDY_bit, true);
      }
      break;
    default: break;
  }
}

// Answers in pure memory read mode alone. After a control write sets memread to 2, two reads
// return 0 and the third returns the byte at start.
uint8_t YM_DELTAT_ADPCM_Read(DeltaTUnit* d) {
  if ((d->portstate & 0xE0) != 0x20) return 0;
  if (d->memread) {
    d->now_addr = d->start << 1;
    d->memread--;
    return 0;
  }
  if (d->now_addr == (d->end << 1)) {
    StatusSet(d, d->status_change_EOS_bit, true);
    return 0;
  }
  const uint8_t v = InMemory(d, d->now_addr) ? d->memory[d->now_addr >> 1] : 0;
  d->now_addr += 2;
  StatusReset(d, d->status_change_BRDY_bit, true);
  StatusSet(d, d->status_change_BRDY_bit, true);
  return v;
}

// Needs output_pointer set beforehand, since pan is taken from it. The register copies, delta,
// memread and the handlers are left as they were.
void YM_DELTAT_ADPCM_Reset(DeltaTUnit* d, int slot, int mode) {
  d->now_addr = 0;
  d->now_step = 0;
  d->step = 0;
  d->start = 0;
  d->end = 0;
  // Doubled, this lies above the 25-bit nibble address, so playback does not wrap until a real
  // limit is computed.
  d->limit = 0xFFFFFFFF;
  d->pan = &d->output_pointer[slot & 3];
  d->prev_acc = 0;
  d->volume = 0;
  d->acc = 0;
  d->adpcmd = 127;
  d->adpcml = 0;
  d->emulation_mode = (uint8_t)mode;
  d->control2 = mode == DELTAT_MODE_YM2610 ? 0x01 : 0x00;
  d->portstate = mode == DELTAT_MODE_YM2610 ? 0x20 : 0x00;
  d->DRAMportshift = DeltaTDramShift[d->control2 & 3];
  StatusSet(d, d->status_change_BRDY_bit, false);
}

// Adds the scaled step to the predictor, then adapts the step, in that order because the code
// applies to the old step. From acc 0 and step 127, code 7 gives 15 * 127 / 8 = 238 and step 303;
// code 8 then gives 238 - 37 = 201 and step 269.
static void Decode(DeltaTUnit* d, int nibble) {
  d->prev_acc = d->acc;
  d->acc = std::clamp(d->acc + DeltaTDiffScale[nibble] * d->adpcmd / 8, -32768, 32767);
  d->adpcmd = std::clamp(d->adpcmd * DeltaTStepScale[nibble] / 64, 127, 24576);
}

static void Output(DeltaTUnit* d) {
  // The phase fraction weights the newer value: prev_acc 0, acc 238 and now_step 0x8000 give 119
  // before volume. The sum fits 32 bits because both values are 16-bit and now_step is below
  // 0x10000.
  d->adpcml = ((d->prev_acc * (int32_t)(0x10000 - d->now_step) + d->acc * (int32_t)d->now_step) >> 16) * d->volume;
  *d->pan += d->adpcml;
}

// Clearing portstate makes later CALC calls do nothing until a new control write. The status bit
// is raised even while FM_IS_POSTLOADING holds.
static void EndOfSample(DeltaTUnit* d) {
  StatusSet(d, d->status_change_EOS_bit, false);
  d->PCM_BSY = 0;
  d->portstate = 0;
  d->adpcml = 0;
  d->prev_acc = 0;
}

static void CalcExternal(DeltaTUnit* d) {
  d->now_step += d->step;
  if (d->now_step >= 0x10000) {
    // The whole part counts the nibbles due: a phase of 0xC000 plus a step of 0x8000 gives one
    // nibble and leaves 0x4000.
    uint32_t n = d->now_step >> 16;
    d->now_step &= 0xFFFF;
    while (n--) {
      // Wrapping comes before the memory and end tests, so those see the address that will be
      // fetched.
      if (d->now_addr == (d->limit << 1)) d->now_addr = 0;
      if (d->now_addr >= d->memory_size * 2 || !d->memory) {
        EndOfSample(d);
        return;
      }
      if (d->now_addr == (d->end << 1)) {
        // Repeat restarts the decoder as a start would but keeps the phase, so the pitch does not
        // jump.
        if (d->portstate & 0x10) {
          d->now_addr = d->start << 1;
          d->acc = 0;
          d->adpcmd = 127;
          d->prev_acc = 0;
        } else {
          EndOfSample(d);
          return;
        }
      }
      int nibble;
      // Even addresses fetch a byte and play its high nibble; odd ones play the low nibble of the
      // byte kept in now_data.
      if (d->now_addr & 1) {
        nibble = d->now_data & 0x0F;
      } else if (InMemory(d, d->now_addr)) {
        d->now_data = d->memory[d->now_addr >> 1];
        nibble = d->now_data >> 4;
      } else {  // a repeat start past the memory
        EndOfSample(d);
        return;
      }
      // Wraps at 2^25 nibbles, which is 16 MiB.
      d->now_addr = (d->now_addr + 1) & 0x1FFFFFF;
      Decode(d, nibble);
    }
  }
  Output(d);
}

// Has no end of its own and runs until a control write stops it. The first two nibbles come from
// the zeroed now_data, so the CPU's first byte is heard after them; if the CPU is late, its last
// byte plays again.
static void CalcCpuFed(DeltaTUnit* d) {
  d->now_step += d->step;
  if (d->now_step >= 0x10000) {
    uint32_t n = d->now_step >> 16;
    d->now_step &= 0xFFFF;
    while (n--) {
      int nibble;
      if (d->now_addr & 1) {
        nibble = d->now_data & 0x0F;
        d->now_data = d->CPU_data;
        StatusSet(d, d->status_change_BRDY_bit, false);
      } else {
        nibble = d->now_data >> 4;
      }
      d->now_addr++;
      Decode(d, nibble);
    }
  }
  Output(d);
}

// A start combined with the 0x40 bit matches neither mode and adds nothing to the bus.
void YM_DELTAT_ADPCM_CALC(DeltaTUnit* d) {
  if ((d->portstate & 0xE0) == 0xA0) {
    CalcExternal(d);
  } else if ((d->portstate & 0xE0) == 0x80) {
    CalcCpuFed(d);
  }
}

// Registers the chip registers and the running playback state. Pointers, handlers, freqbase and
// output_range are not part of it, and postload needs the last two already set.
void YM_DELTAT_savestate(const char* module, int instance, DeltaTUnit* d) {
  state_save_register_UINT8(module, instance, "DeltaT.now_data", &d->now_data, 1);
  state_save_register_UINT8(module, instance, "DeltaT.CPU_data", &d->CPU_data, 1);
  state_save_register_UINT8(module, instance, "DeltaT.portstate", &d->portstate, 1);
  state_save_register_UINT8(module, instance, "DeltaT.control2", &d->control2, 1);
  state_save_register_UINT8(module, instance, "DeltaT.portshift", &d->portshift, 1);
  state_save_register_UINT8(module, instance, "DeltaT.DRAMportshift", &d->DRAMportshift, 1);
  state_save_register_UINT8(module, instance, "DeltaT.memread", &d->memread, 1);
  state_save_register_UINT8(module, instance, "DeltaT.PCM_BSY", &d->PCM_BSY, 1);
  state_save_register_UINT8(module, instance, "DeltaT.reg", d->reg, 16);
  state_save_register_UINT32(module, instance, "DeltaT.now_addr", &d->now_addr, 1);
  state_save_register_UINT32(module, instance, "DeltaT.now_step", &d->now_step, 1);
  state_save_register_UINT32(module, instance, "DeltaT.step", &d->step, 1);
  state_save_register_UINT32(module, instance, "DeltaT.start", &d->start, 1);
  state_save_register_UINT32(module, instance, "DeltaT.limit", &d->limit, 1);
  state_save_register_UINT32(module, instance, "DeltaT.end", &d->end, 1);
  state_save_register_UINT32(module, instance, "DeltaT.delta", &d->delta, 1);
  state_save_register_INT32(module, instance, "DeltaT.volume", &d->volume, 1);
  state_save_register_INT32(module, instance, "DeltaT.acc", &d->acc, 1);
  state_save_register_INT32(module, instance, "DeltaT.prev_acc", &d->prev_acc, 1);
  state_save_register_INT32(module, instance, "DeltaT.adpcmd", &d->adpcmd, 1);
  state_save_register_INT32(module, instance, "DeltaT.adpcml", &d->adpcml, 1);
}

// A loaded state may hold anything: the address, the decoder and the level go back into range
// before they index memory or enter the decoder's products.
void YM_DELTAT_postload(DeltaTUnit* d, uint8_t*) {
  d->now_addr &= 0x1FFFFFF;
  // Output relies on a fraction below 0x10000 for its interpolation weights.
  d->now_step &= 0xFFFF;
  // The step follows from the delta-N registers; an image's own could ask for millions of
  // nibbles a sample.
  d->delta = (uint32_t)(d->reg[10] * 256 + d->reg[9]);
  d->step = (uint32_t)(d->delta * d->freqbase);
  d->acc = std::clamp(d->acc, -32768, 32767);
  d->prev_acc = std::clamp(d->prev_acc, -32768, 32767);
  d->adpcmd = std::clamp(d->adpcmd, 127, 24576);
  d->adpcml = std::clamp(d->adpcml, -32768 * 255, 32767 * 255);
  // The top is what a level write of 255 would give, plus one.
  d->volume = std::clamp(d->volume, 0, (d->output_range / 256) * 255 / 32768 + 1);
  d->portshift &= 15;
  // Held to the portshift just masked, so AddressShift lies between 0 and 15.
  d->DRAMportshift = std::min<uint8_t>(d->DRAMportshift, d->portshift);
}
