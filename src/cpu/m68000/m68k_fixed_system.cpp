// The privileged system-control instructions RTE, STOP, RESET and MOVEC, and the rows of NOP,
// ILLEGAL and 0xF518.
#include "cpu/m68000/m68k_fixed.h"

namespace {

// Pops SR and PC from A7; the returned SR goes through the SR rule after PC is set, so an
// interrupt that the new mask admits stacks the return PC.
void rte_finish(uint32_t skip) {
  uint32_t sr = m68ki_pull_16();
  uint32_t pc = m68ki_pull_32();
  REG_SP += skip;
  REG_PC = pc;
  m68ki_apply_sr(sr);
}

void rte() {
  if (!m68ki_fixed_supervisor()) return;
  M68KRTECallback();
  m68ki_cpu.instr_phase = 0;
  m68ki_cpu.run_phase = 0;
  if (M68KI_MODEL_IS(M68KI_MODEL_000)) {
    rte_finish(0);
    return;
  }
  if (m68ki_cpu.model_flag == 4) {
    if (m68ki_read_16(REG_SP + 6) > 0x0FFF) {
      m68ki_raise_format_error();
      return;
    }
    rte_finish(2);
    return;
  }
  for (;;) {
    uint32_t format = m68ki_read_16(REG_SP + 6) >> 12;
    if (format == 0) {
      rte_finish(2);
      return;
    }
    if (format == 2) {
      rte_finish(6);
      return;
    }
    if (format != 1) {
      m68ki_raise_format_error();
      return;
    }
    // Throwaway frame: flags and mask from it, no interrupt check, then the frame on the stack
    // of the mode it names.
    uint32_t sr = m68ki_pull_16() & m68ki_cpu.sr_valid_mask;
    m68ki_cpu.flag_t1 = sr & 0x8000;
    m68ki_cpu.flag_t0 = sr & 0x4000;
    m68ki_cpu.irq_mask = sr & 0x0700;
    m68ki_apply_ccr(sr);
    REG_SP += 6;
    m68ki_switch_stack((sr >> 11) & 4, (sr >> 11) & 2);
  }
}

void stop() {
  if (!m68ki_fixed_supervisor()) return;
  uint32_t v = m68ki_next_word();
  m68ki_cpu.halt_state |= 1;
  m68ki_apply_sr(v);
  m68k_ICount = 0;
}

// The table value is 0: the model's RESET count is the whole charge.
void reset() {
  if (!m68ki_fixed_supervisor()) return;
  M68KResetCallback();
  m68k_ICount -= m68ki_cpu.reset_adj;
}

// The control register a MOVEC names, or null when the model lacks it. MSP and ISP: the live A7
// stands for whichever of the two is in use.
uint32_t* movec_register(uint32_t code) {
  m68ki_cpu_state& c = m68ki_cpu;
  bool ec020 = M68KI_MODEL_IS(M68KI_MODEL_EC020_UP);
  switch (code) {
    case 0x000: return &c.sfc;
    case 0x001: return &c.dfc;
    case 0x002: return ec020 ? &c.cacr : nullptr;
    case 0x800: return &c.stack_save[0];
    case 0x801: return &c.vbr;
    case 0x802: return ec020 ? &c.caar : nullptr;
    case 0x803: return !ec020 ? nullptr : FLAG_M ? &REG_SP : &c.stack_save[6];
    case 0x804: return !ec020 ? nullptr : FLAG_M ? &c.stack_save[4] : &REG_SP;
    default: return nullptr;
  }
}

// Model and privilege first, then the extension word; an unknown register is illegal with the
// opcode's address stacked.
template <bool ToControl> void movec() {
  if (!m68ki_fixed_model(M68KI_MODEL_010_UP)) return;
  if (!m68ki_fixed_supervisor()) return;
  uint32_t w = m68ki_next_word();
  uint32_t code = w & 0xFFF;
  uint32_t* reg = movec_register(code);
  if (!reg) {
    m68ki_raise_illegal();
    return;
  }
  uint32_t& rn = REG_D[w >> 12];
  if constexpr (!ToControl) {
    rn = *reg;
  } else if (code <= 0x001) {
    *reg = rn & 7;
  } else if (code == 0x002) {
    *reg = rn & 0xF;
  } else {
    *reg = rn;
  }
}

}  // namespace

M68KI_ROWSET(fixed_system) {
  m68ki_fixed_row(sink, rte, 0x4E73, 20, 24, 20);
  m68ki_fixed_row(sink, stop, 0x4E72, 4, 4, 8);
  m68ki_fixed_row(sink, reset, 0x4E70, 0, 0, 0);
  m68ki_fixed_row(sink, movec<false>, 0x4E7A, 0, 12, 6);
  m68ki_fixed_row(sink, movec<true>, 0x4E7B, 0, 10, 12);
  // Shared routines: NOP does nothing; ILLEGAL and 0xF518 take the table's default exception.
  m68ki_fixed_row(sink, m68ki_op_nop, 0x4E71, 4, 4, 2);
  m68ki_fixed_row(sink, m68ki_op_illegal_default, 0x4AFC, 4, 4, 4);
  sink.add(m68ki_op_illegal_default, 0xFFFF, 0xF518, 0, 0, 0, 4);
}
