// ADPCM-B (DELTA-T): one 4-bit ADPCM channel playing from sample memory or fed by the CPU.
#pragma once

#include <cstdint>

// Holds the state of one ADPCM-B channel and declares the calls that drive it: reset, register
// writes, data port reads and one CALC per output sample, with status changes reported through two
// handlers.
typedef void (*DeltaTStatusHandler)(uint8_t chip, uint8_t bits);

enum : uint8_t { DELTAT_MODE_YM2608 = 0, DELTAT_MODE_YM2610 = 1 };

struct DeltaTUnit {
  uint8_t* memory;
  int32_t* output_pointer;  // the chip's four-slot bus
  int32_t* pan;             // slot selected by control 2
  double freqbase;
  // In bytes, so nibble addresses are compared with twice this value.
  uint32_t memory_size;
  int output_range;
  uint32_t now_addr;  // nibble address
  uint32_t now_step;  // 16.16
  uint32_t step;
  uint32_t start;
  uint32_t limit;
  uint32_t end;
  uint32_t delta;
  int32_t volume;
  int32_t acc;
  // Current step size, kept between 127 and 24576.
  int32_t adpcmd;
  // Last output with the volume already applied.
  int32_t adpcml;
  int32_t prev_acc;
  uint8_t now_data;
  uint8_t CPU_data;
  uint8_t portstate;
  uint8_t control2;
  uint8_t portshift;
  uint8_t DRAMportshift;
  // Dummy data port reads still due before real data.
  uint8_t memread;
  DeltaTStatusHandler status_set_handler;
  DeltaTStatusHandler status_reset_handler;
  uint8_t status_change_which_chip;
  uint8_t status_change_EOS_bit;
  uint8_t status_change_BRDY_bit;
  uint8_t PCM_BSY;
  uint8_t reg[16];
  uint8_t emulation_mode;
};

void YM_DELTAT_ADPCM_Write(DeltaTUnit* d, int r, int v);
uint8_t YM_DELTAT_ADPCM_Read(DeltaTUnit* d);
void YM_DELTAT_ADPCM_Reset(DeltaTUnit* d, int slot, int mode);
void YM_DELTAT_ADPCM_CALC(DeltaTUnit* d);
void YM_DELTAT_savestate(const char* module, int instance, DeltaTUnit* d);
void YM_DELTAT_postload(DeltaTUnit* d, uint8_t* regs);
