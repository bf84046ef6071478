// The 68000-family interpreter: one live register context, its run loop, lines and register API.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qarn/export.h"

// Models as m68k_set_cpu_type numbers them.
enum {
  M68K_CPU_TYPE_68000 = 1,
  M68K_CPU_TYPE_68008 = 2,
  M68K_CPU_TYPE_68010 = 3,
  M68K_CPU_TYPE_68EC020 = 4,
  M68K_CPU_TYPE_68020 = 5,
  M68K_CPU_TYPE_68040 = 7,
};

// Register numbers of m68k_get_reg / m68k_set_reg.
enum m68k_register_t {
  M68K_REG_D0 = 0, M68K_REG_D1, M68K_REG_D2, M68K_REG_D3, M68K_REG_D4, M68K_REG_D5, M68K_REG_D6, M68K_REG_D7,
  M68K_REG_A0, M68K_REG_A1, M68K_REG_A2, M68K_REG_A3, M68K_REG_A4, M68K_REG_A5, M68K_REG_A6, M68K_REG_A7,
  M68K_REG_PC, M68K_REG_SR, M68K_REG_SP, M68K_REG_USP, M68K_REG_ISP, M68K_REG_MSP,
  M68K_REG_SFC, M68K_REG_DFC, M68K_REG_VBR, M68K_REG_CACR, M68K_REG_CAAR,
  M68K_REG_PREF_ADDR, M68K_REG_PREF_DATA, M68K_REG_PPC, M68K_REG_IR, M68K_REG_CPU_TYPE,
};

// The live context. The first 332 bytes are stored raw in save states, so their layout is fixed:
// fixed-width fields only, offsets checked below.
struct m68ki_cpu_state {
  uint32_t model_flag;      // one-hot model: 1 68000, 2 68008, 4 68010, 8 68EC020, 16 68020, 32 68040
  uint32_t regs[16];        // D0-D7, A0-A7; A7 is the active stack pointer
  uint32_t prev_pc;
  uint32_t pc;
  uint32_t stack_save[7];   // indexed by S | ((S >> 1) & M): 0 USP, 4 ISP, 6 MSP
  uint32_t vbr;
  uint32_t sfc;
  uint32_t dfc;
  uint32_t cacr;
  uint32_t caar;
  uint32_t opcode;
  double fp[8];
  uint32_t fpiar;
  uint32_t fpsr;
  uint32_t fpcr;
  uint32_t flag_t1;         // 0 or 0x8000
  uint32_t flag_t0;         // 0 or 0x4000
  uint32_t flag_s;          // 0 or 4
  uint32_t flag_m;          // 0 or 2
  uint32_t flag_x;          // bit 8
  uint32_t flag_n;          // bit 7
  uint32_t flag_nz;         // 0 exactly when Z is set
  uint32_t flag_v;          // bit 7
  uint32_t flag_c;          // bit 8
  uint32_t irq_mask;        // I2-I0 << 8
  uint32_t irq_level;       // request level << 8
  uint32_t halt_state;      // bit 0 stopped (STOP), bit 1 halted
  uint32_t prefetch_addr;
  uint32_t prefetch_word;
  uint32_t address_mask;
  uint32_t sr_valid_mask;
  uint32_t instr_phase;
  uint32_t run_phase;
  int32_t bcc8_untaken_adj;
  int32_t bcc16_untaken_adj;
  int32_t dbcc_false_adj;
  int32_t dbcc_expired_adj;
  int32_t scc_true_adj;
  uint32_t movem_word_shift;
  uint32_t movem_long_shift;
  uint32_t shift_bit_shift;
  int32_t reset_adj;
  int32_t start_cycles;
  uint32_t end_run;
  uint32_t virq_lines;
  uint32_t nmi_edge;
  uint32_t idle_until_irq;
  // Not saved: rebuilt from the model and the host.
  const uint8_t* cycle_row;
  const uint8_t* exc_cycle_row;
  int (*int_ack_callback)(int level);
  void (*bkpt_ack_callback)(unsigned data);
  void (*reset_instr_callback)();
  void (*cmpild_instr_callback)(unsigned value, int reg);
  void (*rte_instr_callback)();
  int (*tas_instr_callback)();
  void (*pc_changed_callback)(unsigned new_pc);
  void (*fc_callback)(unsigned new_fc);
  void (*instr_hook_callback)(unsigned pc);
};

static_assert(sizeof(double) == 8, "FP registers are binary64");
static_assert(offsetof(m68ki_cpu_state, regs) == 4);
static_assert(offsetof(m68ki_cpu_state, prev_pc) == 68);
static_assert(offsetof(m68ki_cpu_state, stack_save) == 76);
static_assert(offsetof(m68ki_cpu_state, vbr) == 104);
static_assert(offsetof(m68ki_cpu_state, opcode) == 124);
static_assert(offsetof(m68ki_cpu_state, fp) == 128);
static_assert(offsetof(m68ki_cpu_state, fpiar) == 192);
static_assert(offsetof(m68ki_cpu_state, flag_t1) == 204);
static_assert(offsetof(m68ki_cpu_state, flag_c) == 236);
static_assert(offsetof(m68ki_cpu_state, irq_mask) == 240);
static_assert(offsetof(m68ki_cpu_state, prefetch_addr) == 252);
static_assert(offsetof(m68ki_cpu_state, address_mask) == 260);
static_assert(offsetof(m68ki_cpu_state, bcc8_untaken_adj) == 276);
static_assert(offsetof(m68ki_cpu_state, reset_adj) == 308);
static_assert(offsetof(m68ki_cpu_state, idle_until_irq) == 328);
static_assert(offsetof(m68ki_cpu_state, cycle_row) >= 332);
static_assert(sizeof(m68ki_cpu_state) == 424, "the context as m68k_context_size reports it");

enum { M68K_CONTEXT_SAVED_SIZE = 332 };

QARN_API m68ki_cpu_state m68ki_cpu;
QARN_API int32_t m68k_ICount;
QARN_API int32_t megadrive_sr_checkint_mode;

QARN_API void m68k_init();
QARN_API void m68k_set_cpu_type(unsigned type);
QARN_API void m68k_pulse_reset();
QARN_API void m68k_pulse_halt();
QARN_API int m68k_execute(int cycles);
QARN_API int m68k_executeMD(int cycles);
QARN_API int m68k_cycles_run();
QARN_API int m68k_cycles_remaining();
QARN_API void m68k_cycles_remaining_set(int cycles);
QARN_API void m68k_modify_timeslice(int cycles);
QARN_API void m68k_end_timeslice();
QARN_API void m68k_burn_until_irq(int flag);
QARN_API void m68k_set_irq(unsigned level);
QARN_API void m68k_set_virq(unsigned line, int active);
QARN_API int m68k_get_virq(unsigned line);
QARN_API unsigned m68k_get_irq();
QARN_API int m68k_check_shouldinterrupt();
QARN_API unsigned m68k_get_dar(unsigned n);
QARN_API unsigned m68k_get_reg(const void* context, int regnum);
QARN_API void m68k_set_reg(int regnum, unsigned value);
QARN_API int m68k_context_size();
QARN_API int m68k_context_size_no_pointers();
QARN_API int m68k_get_context(void* dst);
QARN_API void m68k_set_context(const void* src);

QARN_API void m68k_set_int_ack_callback(int (*callback)(int level));
QARN_API void m68k_set_bkpt_ack_callback(void (*callback)(unsigned data));
QARN_API void m68k_set_reset_instr_callback(void (*callback)());
QARN_API void m68k_set_cmpild_instr_callback(void (*callback)(unsigned value, int reg));
QARN_API void m68k_set_rte_instr_callback(void (*callback)());
QARN_API void m68k_set_tas_instr_callback(int (*callback)());
QARN_API void m68k_set_pc_changed_callback(void (*callback)(unsigned new_pc));
QARN_API void m68k_set_fc_callback(void (*callback)(unsigned new_fc));
QARN_API void m68k_set_instr_hook_callback(void (*callback)(unsigned pc));
QARN_API void m68k_set_insn_cb(int (*callback)(int cycles));
QARN_API void m68k_megadrive_sr_checkint_mode(int flag);

// Brings a context restored from a state image back into range (see m68kcpu.cpp).
void m68ki_sanitise_context(m68ki_cpu_state* context, unsigned model);
