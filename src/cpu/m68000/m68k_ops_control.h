// Program-control handlers that rows of other families point at.
#pragma once

#include "cpu/m68000/m68kcpu.h"

// CALLM (d16,An): one extension word after the argument word; also serves (xxx).W and (d16,PC).
void m68k_op_callm_di();

// Scc: the byte 0xFF or 0x00, no read of the destination; data registers pay scc_true_adj when
// the condition holds (not ST, whose table value already includes it).
template <int CC, int Mode>
void m68k_op_scc() {
  bool t = m68ki_test_cond(CC);
  if constexpr (Mode == EA_DN) {
    m68ki_set_low<1>(DY, t ? 0xFF : 0);
    if (CC != 0 && t) m68k_ICount -= m68ki_cpu.scc_true_adj;
  } else {
    m68ki_write_8(m68ki_ea<Mode, 1>::address(), t ? 0xFF : 0);
  }
}

// JMP and JSR on any control mode.
template <int Mode>
void m68k_op_jmp() {
  REG_PC = m68ki_ea<Mode, 4>::address();
  m68ki_idle_check();
}
template <int Mode>
void m68k_op_jsr() {
  uint32_t ea = m68ki_ea<Mode, 4>::address();
  m68ki_push_32(REG_PC);
  REG_PC = ea;
}

// Moves to and from SR and CCR, word operands.
template <int Mode>
void m68k_op_move_from_sr() {
  if (M68KI_MODEL_IS(M68KI_MODEL_010_UP) && !FLAG_S) {
    m68ki_raise_privilege();
    return;
  }
  m68ki_ea<Mode, 2>::write(m68ki_compose_sr());
}
template <int Mode>
void m68k_op_move_from_ccr() {
  if (!M68KI_MODEL_IS(M68KI_MODEL_010_UP)) {
    m68ki_raise_illegal();
    return;
  }
  m68ki_ea<Mode, 2>::write(m68ki_compose_ccr());
}
template <int Mode>
void m68k_op_move_to_ccr() {
  m68ki_apply_ccr(m68ki_ea<Mode, 2>::read());
}
template <int Mode>
void m68k_op_move_to_sr() {
  if (!FLAG_S) {
    m68ki_raise_privilege();
    return;
  }
  m68ki_apply_sr(m68ki_ea<Mode, 2>::read());
}
