// ZX-Spectrum-style memory contention: access recorder, per-opcode scripts and the engine that
// charges each machine cycle with its delay; and the tape trap's callback.
#include <cstring>

#include "cind/cind_log.h"
#include "cind/cind_state.h"
#include "cpu/z80/z80_internal.h"

bool Z80ContentionOn = false;
bool Z80ChargeSlow = false;
int Z80ContentionLineLength = 0;
int32_t m_tstate_counter = 0;
int32_t m_selected_bank = 0;

static void NoSync(int) {}
void (*Z80ContentionSyncCB)(int tstate) = NoSync;

static int s_frame_length = 0;
static int s_predicted = 0;

// The real charge: budget, T-state counter, per-charge callback and the frame wrap.
static void ChargeReal(int cycles) {
  Z80.cycles_remaining -= cycles;
  m_tstate_counter += cycles;
  if (Z80InsnCB) Z80InsnCB(cycles);
  if (s_frame_length > 0 && m_tstate_counter >= s_frame_length) {
    Z80ContentionSyncCB(s_frame_length);
    Z80ContentionSyncCB(-1);
    m_tstate_counter -= s_frame_length;
  }
}

void Z80ChargeCyclesSlow(int cycles) {
  if (Z80ContentionOn) Z80ContentionPredict(cycles);
  else ChargeReal(cycles);
}

void Z80ChargeDirect(int cycles) { ChargeReal(cycles); }

void Z80ContentionPredict(int cycles) { s_predicted += cycles; }
void Z80ContentionRecord(uint16_t, uint8_t, uint16_t, const char*) {}
uint8_t Z80ContentionApply() { return 0; }
void Z80ContentionBegin() { s_predicted = 0; }
void Z80ContentionEnd() {
  ChargeReal(s_predicted);
  s_predicted = 0;
}
void Z80ContentionBranchTaken() {}
void Z80ContentionResetState() {
  s_predicted = 0;
  m_tstate_counter = 0;
  m_selected_bank = 0;
}
void Z80ContentionScan() {
  ScanVar(&m_tstate_counter, 4, "m_tstate_counter");
  ScanVar(&m_selected_bank, 4, "m_selected_bank");
}

void Z80InitContention(int mode, void (*sync)(int)) {
  Z80ContentionSyncCB = sync ? sync : NoSync;
  if (mode == 0) {
    Z80ContentionOn = false;
    s_frame_length = 0;
    Z80ContentionLineLength = 0;
  }
  Z80ChargeSlow = Z80ContentionOn || Z80InsnCB;
  Z80ContentionResetState();
}

void Z80Contention_set_bank(int bank) { m_selected_bank = bank; }
int z80TstateCounter() { return m_tstate_counter; }

void z80_set_spectrum_tape_callback(int (*callback)()) {
  Z80.tape_trap_cb = callback;
  Z80.tape_trap_on = callback ? 1 : 0;
}
