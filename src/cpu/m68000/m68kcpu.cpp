// The 68000-family core: context, models, run loop, interrupts, exceptions, reset, register API.
#include "cpu/m68000/m68kcpu.h"

#include <cstring>

// Holds the one live CPU context and runs it. An execute call loads the cycle counter, takes at
// most one pending interrupt, then steps instructions through the jump table, while handlers and
// exceptions charge their time by subtracting from the same counter. m68k_init must come first,
// since it builds the tables and installs the default callbacks; a model has to be chosen next,
// because init leaves the cycle-table pointers null, and reset then loads the stack pointer and
// PC.
m68ki_cpu_state m68ki_cpu;
// Cycles left in the current slice. It is signed because the last instruction may overshoot the
// budget and leave it below zero.
int32_t m68k_ICount;

// Kept outside the context, so saving or loading a context does not change it.
static int (*insn_callback)(int cycles);
// Skips the interrupt check of SR writes while the cycle count is negative (set by nothing here).
int32_t megadrive_sr_checkint_mode;
// The opcode table does not depend on the context, so it is built once and later m68k_init calls
// skip it.
static uint8_t core_initialised;

// ---- Models -----------------------------------------------------------------------------------------

struct m68ki_model_row {
  unsigned number;
  // The flag is one bit per model, so that a group of models can be tested with one mask.
  uint32_t model_flag, address_mask, sr_valid_mask;
  // Indexes into m68ki_cycles and m68ki_exc_cycle_rows.
  int cycle_column, exc_row;
  int32_t bcc8, bcc16, dbcc_false, dbcc_expired, scc_true;
  // Costs per unit as powers of two: a movem_long_shift of 3 charges 8 cycles per register, a
  // shift_bit_shift of 1 charges 2 per bit shifted.
  uint32_t movem_word_shift, movem_long_shift, shift_bit_shift;
  int32_t reset_adj;
};

// The SR masks differ by 0x5000: only the last three rows keep the T0 and M bits. The first row is
// also the fallback for an unknown model in m68ki_sanitise_context.
static const m68ki_model_row m68ki_models[] = {
    {1, 1, 0x00FFFFFF, 0xA71F, 0, 0, -2, 2, -2, 2, 2, 2, 3, 1, 132},
    {2, 2, 0x003FFFFF, 0xA71F, 0, 0, -2, 2, -2, 2, 2, 2, 3, 1, 132},
    {3, 4, 0x00FFFFFF, 0xA71F, 1, 1, -4, 0, 0, 6, 0, 2, 3, 1, 130},
    {4, 8, 0x00FFFFFF, 0xF71F, 2, 2, -2, 0, 0, 4, 0, 2, 2, 0, 518},
    {5, 16, 0xFFFFFFFF, 0xF71F, 2, 2, -2, 0, 0, 4, 0, 2, 2, 0, 518},
    {7, 32, 0xFFFFFFFF, 0xF71F, 2, 2, -2, 0, 0, 4, 0, 2, 2, 0, 518},
};

static const m68ki_model_row* m68ki_find_model(unsigned number) {
  for (const m68ki_model_row& row : m68ki_models)
    if (row.number == number) return &row;
  return nullptr;
}

// Reverse lookup for reporting the type. A context with no model yet has flag 0, which matches no
// row.
static const m68ki_model_row* m68ki_find_model_flag(uint32_t flag) {
  for (const m68ki_model_row& row : m68ki_models)
    if (row.model_flag == flag) return &row;
  return nullptr;
}

// Takes the context as a parameter so that it can also repair a saved image, whose two table
// pointers are meaningless in another process.
static void m68ki_apply_model(m68ki_cpu_state& c, const m68ki_model_row& row) {
  c.model_flag = row.model_flag;
  c.address_mask = row.address_mask;
  c.sr_valid_mask = row.sr_valid_mask;
  c.cycle_row = m68ki_cycles[row.cycle_column];
  c.exc_cycle_row = m68ki_exc_cycle_rows[row.exc_row];
  c.bcc8_untaken_adj = row.bcc8;
  c.bcc16_untaken_adj = row.bcc16;
  c.dbcc_false_adj = row.dbcc_false;
  c.dbcc_expired_adj = row.dbcc_expired;
  c.scc_true_adj = row.scc_true;
  c.movem_word_shift = row.movem_word_shift;
  c.movem_long_shift = row.movem_long_shift;
  c.shift_bit_shift = row.shift_bit_shift;
  c.reset_adj = row.reset_adj;
}

void m68k_set_cpu_type(unsigned type) {
  const m68ki_model_row* row = m68ki_find_model(type);
  // An unlisted number, such as 6, leaves the current model in place.
  if (row) m68ki_apply_model(m68ki_cpu, *row);
}

// ---- Default callbacks ------------------------------------------------------------------------------

static int m68ki_default_int_ack(int) {
  // With no device to drop its request, the acknowledge clears the level itself; otherwise the
  // same interrupt would be taken again once the mask allows it. The -1 asks for the autovector.
  m68ki_cpu.irq_level = 0;
  return -1;
}
static void m68ki_default_bkpt_ack(unsigned) {}
static void m68ki_default_reset_instr() {}
static void m68ki_default_cmpild_instr(unsigned, int) {}
static void m68ki_default_rte_instr() {}
static int m68ki_default_tas_instr() { return 1; }
static void m68ki_default_pc_changed(unsigned) {}
static void m68ki_default_fc(unsigned) {}
static void m68ki_default_instr_hook(unsigned) {}
static int m68ki_default_insn(int) { return 0; }

// In these setters null selects the default, so the stored pointer can be called without a test.
void m68k_set_int_ack_callback(int (*cb)(int)) { m68ki_cpu.int_ack_callback = cb ? cb : m68ki_default_int_ack; }
void m68k_set_bkpt_ack_callback(void (*cb)(unsigned)) { m68ki_cpu.bkpt_ack_callback = cb ? cb : m68ki_default_bkpt_ack; }
void m68k_set_reset_instr_callback(void (*cb)()) { m68ki_cpu.reset_instr_callback = cb ? cb : m68ki_default_reset_instr; }
void m68k_set_cmpild_instr_callback(void (*cb)(unsigned, int)) {
  m68ki_cpu.cmpild_instr_callback = cb ? cb : m68ki_default_cmpild_instr;
}
void m68k_set_rte_instr_callback(void (*cb)()) { m68ki_cpu.rte_instr_callback = cb ? cb : m68ki_default_rte_instr; }
void m68k_set_tas_instr_callback(int (*cb)()) { m68ki_cpu.tas_instr_callback = cb ? cb : m68ki_default_tas_instr; }
void m68k_set_pc_changed_callback(void (*cb)(unsigned)) { m68ki_cpu.pc_changed_callback = cb ? cb : m68ki_default_pc_changed; }
void m68k_set_fc_callback(void (*cb)(unsigned)) { m68ki_cpu.fc_callback = cb ? cb : m68ki_default_fc; }
void m68k_set_instr_hook_callback(void (*cb)(unsigned)) {
  m68ki_cpu.instr_hook_callback = cb ? cb : m68ki_default_instr_hook;
}
void m68k_set_insn_cb(int (*cb)(int)) { insn_callback = cb ? cb : m68ki_default_insn; }
void m68k_megadrive_sr_checkint_mode(int flag) { megadrive_sr_checkint_mode = flag; }

void m68k_init() {
  // Every new context starts clean: no register of a CPU that ran before carries over.
  std::memset(&m68ki_cpu, 0, sizeof(m68ki_cpu));
  if (!core_initialised) {
    std::memset(m68ki_cycles, 0, sizeof(m68ki_cycles));
    m68ki_build_opcode_table();
    core_initialised = 1;
  }
  // The memset above left the callback pointers null, so the defaults must be in place before
  // anything runs.
  m68k_set_int_ack_callback(nullptr);
  m68k_set_bkpt_ack_callback(nullptr);
  m68k_set_reset_instr_callback(nullptr);
  m68k_set_cmpild_instr_callback(nullptr);
  m68k_set_rte_instr_callback(nullptr);
  m68k_set_tas_instr_callback(nullptr);
  m68k_set_pc_changed_callback(nullptr);
  m68k_set_fc_callback(nullptr);
  m68k_set_instr_hook_callback(nullptr);
  m68k_set_insn_cb(nullptr);
  megadrive_sr_checkint_mode = 0;
}

// ---- Status register, stacks, interrupts ------------------------------------------------------------

void m68ki_switch_stack(uint32_t new_s, uint32_t new_m) {
  m68ki_cpu_state& c = m68ki_cpu;
  // The index is 0 in user mode whatever M is, 4 for supervisor with M clear and 6 with M set.
  // With flag_s 4 and flag_m 2, (4 >> 1) & 2 adds the 2. The active stack pointer lives in A7, so
  // its slot here is stale until this store.
  c.stack_save[c.flag_s | ((c.flag_s >> 1) & c.flag_m)] = REG_SP;
  c.flag_s = new_s;
  c.flag_m = new_m;
  REG_SP = c.stack_save[new_s | ((new_s >> 1) & new_m)];
}

void m68ki_apply_sr(uint32_t v) {
  m68ki_cpu_state& c = m68ki_cpu;
  v &= c.sr_valid_mask;
  c.flag_t1 = v & 0x8000;
  c.flag_t0 = v & 0x4000;
  c.irq_mask = v & 0x700;
  m68ki_apply_ccr(v);
  // SR bit 13 becomes 4 and bit 12 becomes 2, the form in which flag_s and flag_m are kept.
  m68ki_switch_stack((v >> 11) & 4, (v >> 11) & 2);
  // Must come last: an interrupt taken here compares against the new mask and pushes onto the new
  // stack.
  m68ki_check_irq();
}

void m68ki_check_irq() {
  m68ki_cpu_state& c = m68ki_cpu;
  if (megadrive_sr_checkint_mode && m68k_ICount < 0) return;
  // Level 7 is taken on its edge regardless of the mask, as 0x700 > 0x700 could not pass the test
  // below. Clearing the edge first makes one edge give one interrupt.
  if (c.nmi_edge) {
    c.nmi_edge = 0;
    m68ki_service_interrupt(7);
  } else if (c.irq_level > c.irq_mask) {
    m68ki_service_interrupt(c.irq_level >> 8);
  }
}

uint32_t m68ki_enter_exception() {
  m68ki_cpu_state& c = m68ki_cpu;
  // Composed before any flag changes, so the frame gets the SR of the interrupted code.
  uint32_t sr = m68ki_compose_sr();
  c.flag_t1 = c.flag_t0 = 0;
  c.stack_save[c.flag_s | ((c.flag_s >> 1) & c.flag_m)] = REG_SP;
  c.flag_s = 4;
  // M is left as it was, so the frame goes to the master stack when M is set.
  REG_SP = c.stack_save[4 | (c.flag_m & 2)];
  return sr;
}

void m68ki_push_frame(uint32_t vector, uint32_t pc, uint32_t sr) {
  // The stack grows down, so the word pushed first ends up highest: SR at SP, PC at SP + 2, then
  // this word at SP + 6. Its top four bits are 0, the format number; vector 8 gives 0x0020.
  if (m68ki_cpu.model_flag & M68KI_MODEL_010_UP) m68ki_push_16(vector << 2);
  m68ki_push_32(pc);
  m68ki_push_16(sr);
}

uint32_t m68ki_read_vector(uint32_t vector) { return m68ki_read_32(m68ki_cpu.vbr + (vector << 2)); }

void m68ki_service_interrupt(uint32_t level) {
  m68ki_cpu_state& c = m68ki_cpu;
  // Bit 0 is the stopped state, which an interrupt ends. Bit 1, set by m68k_pulse_halt, keeps the
  // CPU halted, and the request is then left without an acknowledge.
  c.halt_state &= ~1u;
  if (c.halt_state & 2) return;
  uint32_t vector = (uint32_t)M68KIRQAcknowledge((int)level);
  // The acknowledge returns a vector number or a code: -1 means autovector, so level 4 uses vector
  // 28, and -2 means spurious, vector 24. Other values above 255 drop the interrupt before any
  // state is stacked.
  if (vector == 0xFFFFFFFFu) vector = 24 + level;
  else if (vector == 0xFFFFFFFEu) vector = 24;
  else if (vector > 255) return;
  uint32_t was_m = c.flag_m;
  uint32_t sr = m68ki_enter_exception();
  // Set after the SR was composed, so the return restores the old mask while the handler runs at
  // its own level.
  c.irq_mask = level << 8;
  uint32_t new_pc = m68ki_read_vector(vector);
  // A zero entry counts as unset and falls back to the uninitialised-interrupt vector.
  if (new_pc == 0) new_pc = m68ki_read_vector(15);
  m68ki_push_frame(vector, c.pc, sr);
  if ((c.model_flag & M68KI_MODEL_EC020_UP) && was_m) {
    // Throwaway frame on the interrupt stack.
    c.stack_save[6] = REG_SP;
    // From here the interrupt stack is active. The master stack pointer, already lowered by the
    // full frame, has just been saved in its slot.
    c.flag_m = 0;
    REG_SP = c.stack_save[4];
    m68ki_push_16(0x1000 | (vector << 2));
    m68ki_push_32(c.pc);
    // S is forced on in this copy because returning through the short frame must stay in
    // supervisor mode to reach the full frame on the master stack.
    m68ki_push_16(sr | 0x2000);
  }
  c.pc = new_pc;
  m68k_ICount -= m68ki_exception_cycles(vector);
}

// ---- Exceptions raised by handlers ------------------------------------------------------------------

// Exceptions that replace the instruction's cost with their own.
static void m68ki_exception_in_place(uint32_t vector, uint32_t pushed_pc) {
  uint32_t sr = m68ki_enter_exception();
  m68ki_push_frame(vector, pushed_pc, sr);
  m68ki_cpu.pc = m68ki_read_vector(vector);
  // m68ki_step still subtracts the opcode's table cycles after the handler, so they are added back
  // here. With table cost 8 and exception cost 34, +8 - 34 - 8 leaves 34 charged.
  m68k_ICount += (int32_t)m68ki_table_cycles() - (int32_t)m68ki_exception_cycles(vector);
}

// prev_pc is the address of the opcode itself, so the exception handler can inspect or emulate the
// instruction.
void m68ki_raise_illegal() { m68ki_exception_in_place(4, m68ki_cpu.prev_pc); }
void m68ki_raise_line_f() { m68ki_exception_in_place(11, m68ki_cpu.prev_pc); }
void m68ki_raise_privilege() { m68ki_exception_in_place(8, m68ki_cpu.prev_pc); }
void m68ki_raise_format_error() { m68ki_exception_in_place(14, m68ki_cpu.pc); }

// For exceptions that follow a completed instruction, such as a zero divide: the frame returns to
// the next instruction, and the exception cost is charged on top of the table cycles.
void m68ki_raise_trap(uint32_t vector) {
  m68ki_cpu_state& c = m68ki_cpu;
  uint32_t sr = m68ki_enter_exception();
  if (c.model_flag & M68KI_MODEL_EC020_UP) {
    // The 68020 class uses format 2 here, which adds the address of the instruction at the high
    // end: 12 bytes instead of 8.
    m68ki_push_32(c.prev_pc);
    m68ki_push_16(0x2000 | (vector << 2));
    m68ki_push_32(c.pc);
    m68ki_push_16(sr);
  } else {
    m68ki_push_frame(vector, c.pc, sr);
  }
  c.pc = m68ki_read_vector(vector);
  m68k_ICount -= m68ki_exception_cycles(vector);
}

void m68ki_op_illegal_default() { m68ki_raise_illegal(); }
void m68ki_op_line_a() { m68ki_exception_in_place(10, m68ki_cpu.prev_pc); }
void m68ki_op_line_f() { m68ki_raise_line_f(); }
void m68ki_op_coprocessor() {
  if (!M68KI_MODEL_IS(M68KI_MODEL_EC020_UP)) m68ki_raise_line_f();
}
void m68ki_op_nop() {}

// ---- Reset and run ----------------------------------------------------------------------------------

void m68k_pulse_reset() {
  m68ki_cpu_state& c = m68ki_cpu;
  c.halt_state = 0;
  m68k_ICount = 0;
  c.run_phase = 1;
  c.flag_t1 = c.flag_t0 = 0;
  // Masks levels 1 to 6 until software lowers the mask.
  c.irq_mask = 0x700;
  c.irq_level = 0;
  c.virq_lines = 0;
  c.vbr = 0;
  // Must precede the load of SP below, since the switch overwrites A7 with the saved interrupt
  // stack pointer.
  m68ki_switch_stack(4, 0);
  c.pc = 0;
  c.prefetch_addr = 0;
  // The prefetch starts at 0 too: the first word comes from address 0 unmasked.
  c.prefetch_word = M68KFetchWord(0);
  // The two longs at 0 and 4 are read as if they were instruction words, which is why pc and the
  // prefetch were set to 0 first.
  REG_SP = m68ki_next_long();
  // Goes through a local because the fetch itself advances c.pc.
  uint32_t pc = m68ki_next_long();
  c.pc = pc;
  c.run_phase = 0;
}

void m68k_pulse_halt() { m68ki_cpu.halt_state |= 2; }

// Interrupt check at the start of a run: at most one interrupt is taken.
static void m68ki_run_start_irq() {
  m68ki_cpu_state& c = m68ki_cpu;
  if (c.nmi_edge) {
    c.nmi_edge = 0;
    m68ki_service_interrupt(7);
  } else if (c.irq_level > c.irq_mask) {
    m68ki_service_interrupt(c.irq_level >> 8);
  }
}

// One instruction: opcode through the prefetch, handler, table cycles (opcode read again after the
// handler, as exception paths rely on).
static inline void m68ki_step() {
  m68ki_cpu_state& c = m68ki_cpu;
  // Taken before the fetch moves pc; the exception paths push it as the address of the current
  // instruction.
  c.prev_pc = c.pc;
  c.opcode = m68ki_next_word();
  m68ki_instruction_jump_table[c.opcode]();
  m68k_ICount -= c.cycle_row[c.opcode & 0xFFFF];
}

int m68k_execute(int cycles) {
  m68ki_cpu_state& c = m68ki_cpu;
  c.end_run = 0;
  // While idling, the slice is reported as used without running anything. m68k_set_irq and
  // m68k_set_virq end this state.
  if (c.idle_until_irq) return cycles;
  m68k_ICount = cycles;
  c.start_cycles = cycles;
  // Must run before the halt test below, as an interrupt can clear the stopped bit and let the
  // slice go on.
  m68ki_run_start_irq();
  // Reports the cost of entering the interrupt, or 0 if none was taken.
  insn_callback(cycles - m68k_ICount);
  if (c.halt_state) {
    m68k_ICount = 0;
    return c.start_cycles;
  }
  // The loop is chosen once, so a callback installed while the first one runs is not called until
  // the next m68k_execute.
  if (insn_callback == m68ki_default_insn) {
    // The test comes after the step, so one instruction runs even with a budget of 0.
    do {
      m68ki_step();
    } while (m68k_ICount > 0 && !c.end_run);
  } else {
    do {
      int32_t before = m68k_ICount;
      m68ki_step();
      insn_callback(before - m68k_ICount);
    } while (m68k_ICount > 0 && !c.end_run);
  }
  c.prev_pc = c.pc;
  // May exceed the request: with 100 asked and -6 left, 106 is returned, and the caller should
  // carry the excess over.
  return c.start_cycles - m68k_ICount;
}

// Variant of m68k_execute that goes on at a count of exactly 0, ignores end_run and does not call
// the instruction callback.
int m68k_executeMD(int cycles) {
  m68ki_cpu_state& c = m68ki_cpu;
  if (c.idle_until_irq) return cycles;
  m68k_ICount = cycles;
  c.start_cycles = cycles;
  m68ki_run_start_irq();
  if (c.halt_state) {
    m68k_ICount = 0;
    return c.start_cycles;
  }
  while (m68k_ICount >= 0) m68ki_step();
  c.prev_pc = c.pc;
  return c.start_cycles - m68k_ICount;
}

int m68k_cycles_run() { return m68ki_cpu.start_cycles - m68k_ICount; }
int m68k_cycles_remaining() { return m68k_ICount; }
// start_cycles stays put, so this also changes what m68k_cycles_run reports.
void m68k_cycles_remaining_set(int cycles) { m68k_ICount = cycles; }
void m68k_modify_timeslice(int cycles) {
  // Both values move together so that the cycles already run stay the same: 100 - 40 and, after
  // adding 20, 120 - 60 both give 60.
  m68ki_cpu.start_cycles += cycles;
  m68k_ICount += cycles;
}
// Takes effect after the current instruction, and the next m68k_execute clears it.
void m68k_end_timeslice() { m68ki_cpu.end_run = 1; }
void m68k_burn_until_irq(int flag) { m68ki_cpu.idle_until_irq = (uint32_t)flag; }

// ---- Lines ------------------------------------------------------------------------------------------

void m68k_set_irq(unsigned level) {
  m68ki_cpu_state& c = m68ki_cpu;
  uint32_t old = c.irq_level;
  c.irq_level = (level & 7) << 8;
  // Only a change to level 7 arms the edge; holding the level there does not repeat the interrupt.
  if (c.irq_level == 0x700 && old != 0x700) c.nmi_edge = 1;
  c.idle_until_irq = 0;
}

void m68k_set_virq(unsigned line, int active) {
  m68ki_cpu_state& c = m68ki_cpu;
  uint32_t bit = 1u << (line & 31);
  if (active) c.virq_lines |= bit;
  else c.virq_lines &= ~bit;
  uint32_t old = c.irq_level;
  if (c.virq_lines & 0x80) {
    c.irq_level = 0x700;
    if (old != 0x700) c.nmi_edge = 1;
  } else {
    c.irq_level = 0;
    for (int i = 6; i >= 1; i--) {
      if (c.virq_lines & (1u << i)) {
        c.irq_level = (uint32_t)i << 8;
        break;
      }
    }
  }
  c.idle_until_irq = 0;
}

int m68k_get_virq(unsigned line) { return (m68ki_cpu.virq_lines >> (line & 31)) & 1; }
unsigned m68k_get_irq() { return m68ki_cpu.irq_level >> 8; }
int m68k_check_shouldinterrupt() { return m68ki_cpu.irq_level > m68ki_cpu.irq_mask ? 1 : 0; }

// ---- Register access and contexts -------------------------------------------------------------------

unsigned m68k_get_dar(unsigned n) { return m68ki_cpu.regs[n & 15]; }

static uint32_t m68ki_sr_of(const m68ki_cpu_state& c) {
  // flag_nz holds a result rather than a flag, so Z is set when it is 0. N and V are kept in bit
  // 7, X and C in bit 8, hence the different shifts.
  return c.flag_t1 | c.flag_t0 | c.irq_mask | ((c.flag_s | c.flag_m) << 11) | ((c.flag_x >> 4) & 0x10) |
         ((c.flag_n >> 4) & 0x08) | (c.flag_nz ? 0 : 0x04) | ((c.flag_v >> 6) & 0x02) | ((c.flag_c >> 8) & 0x01);
}

unsigned m68k_get_reg(const void* context, int regnum) {
  const m68ki_cpu_state& c = context ? *static_cast<const m68ki_cpu_state*>(context) : m68ki_cpu;
  switch (regnum) {
    case M68K_REG_PC: return c.pc;
    case M68K_REG_SR: return m68ki_sr_of(c);
    case M68K_REG_SP: return c.regs[15];
    // The active stack pointer is in A7 and the inactive ones are in stack_save, so the mode
    // decides which place is current. The ISP and MSP cases follow the same rule.
    case M68K_REG_USP: return c.flag_s ? c.stack_save[0] : c.regs[15];
    case M68K_REG_ISP: return (!c.flag_s || c.flag_m) ? c.stack_save[4] : c.regs[15];
    case M68K_REG_MSP: return (!c.flag_s || !c.flag_m) ? c.stack_save[6] : c.regs[15];
    case M68K_REG_SFC: return c.sfc;
    case M68K_REG_DFC: return c.dfc;
    case M68K_REG_VBR: return c.vbr;
    case M68K_REG_CACR: return c.cacr;
    case M68K_REG_CAAR: return c.caar;
    case M68K_REG_PREF_ADDR: return c.prefetch_addr;
    case M68K_REG_PREF_DATA: return c.prefetch_word;
    case M68K_REG_PPC: return c.prev_pc;
    case M68K_REG_IR: return c.opcode;
    case M68K_REG_CPU_TYPE: {
      const m68ki_model_row* row = m68ki_find_model_flag(c.model_flag);
      return row ? row->number : 0;
    }
    default:
      if (regnum >= 0 && regnum < 16) return c.regs[regnum];
      return 0;
  }
}

void m68k_set_reg(int regnum, unsigned value) {
  m68ki_cpu_state& c = m68ki_cpu;
  switch (regnum) {
    case M68K_REG_PC: c.pc = value; break;
    // Can swap A7 and take a pending interrupt at once, so a caller loading a full register set
    // should write SR before SP.
    case M68K_REG_SR: m68ki_apply_sr(value); break;
    case M68K_REG_SP: c.regs[15] = value; break;
    case M68K_REG_USP:
      if (c.flag_s) c.stack_save[0] = value;
      else c.regs[15] = value;
      break;
    case M68K_REG_ISP:
      if (!c.flag_s || c.flag_m) c.stack_save[4] = value;
      else c.regs[15] = value;
      break;
    case M68K_REG_MSP:
      if (!c.flag_s || !c.flag_m) c.stack_save[6] = value;
      else c.regs[15] = value;
      break;
    case M68K_REG_SFC: c.sfc = value & 7; break;
    case M68K_REG_DFC: c.dfc = value & 7; break;
    case M68K_REG_VBR: c.vbr = value; break;
    case M68K_REG_CACR: c.cacr = value; break;
    case M68K_REG_CAAR: c.caar = value; break;
    case M68K_REG_PREF_ADDR: c.prefetch_addr = value; break;
    case M68K_REG_PREF_DATA: break;
    case M68K_REG_PPC: c.prev_pc = value; break;
    case M68K_REG_IR: c.opcode = value & 0xFFFF; break;
    case M68K_REG_CPU_TYPE: m68k_set_cpu_type(value); break;
    default:
      if (regnum >= 0 && regnum < 16) c.regs[regnum] = value;
      break;
  }
}

int m68k_context_size() { return (int)sizeof(m68ki_cpu_state); }
int m68k_context_size_no_pointers() { return M68K_CONTEXT_SAVED_SIZE; }

int m68k_get_context(void* dst) {
  // The copy includes callback and table pointers. A null dst only queries the size.
  if (dst) std::memcpy(dst, &m68ki_cpu, sizeof(m68ki_cpu));
  return (int)sizeof(m68ki_cpu);
}

void m68k_set_context(const void* src) {
  if (src) std::memcpy(&m68ki_cpu, src, sizeof(m68ki_cpu));
}

// A saved context comes from outside (a state image): bring every field that indexes something or
// that the model fixes back into range, so a corrupt image can only give wrong register values.
void m68ki_sanitise_context(m68ki_cpu_state* ctx, unsigned model) {
  const m68ki_model_row* row = m68ki_find_model(model);
  if (!row) row = &m68ki_models[0];
  // Has to run first: the checks below rely on the sr_valid_mask it sets.
  m68ki_apply_model(*ctx, *row);
  // flag_s and flag_m form the index into stack_save, so limiting them to 4 and 2 keeps it at 6 or
  // below.
  ctx->flag_s &= 4;
  ctx->flag_m &= 2;
  // A model without the M bit must not select the master stack slot.
  if (!(ctx->sr_valid_mask & 0x1000)) ctx->flag_m = 0;
  ctx->flag_t1 &= 0x8000;
  ctx->flag_t0 &= 0x4000;
  if (!(ctx->sr_valid_mask & 0x4000)) ctx->flag_t0 = 0;
  ctx->irq_mask &= 0x700;
  ctx->irq_level &= 0x700;
  ctx->halt_state &= 3;
  ctx->sfc &= 7;
  ctx->dfc &= 7;
  ctx->opcode &= 0xFFFF;
  ctx->prefetch_word &= 0xFFFF;
}
