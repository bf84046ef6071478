// Branches with word and long displacements, the returns, LINK.W and UNLK on A7, TRAPcc and
// TRAPV; the rows of JMP, JSR and Scc with fixed operands (the shared program-control templates).
#include "cpu/m68000/m68k_fixed.h"
#include "cpu/m68000/m68k_ops_control.h"

namespace {

enum { CC_T = 0, CC_F = 1 };  // in the branch opcodes: BRA and BSR

template <int CC> void bcc_w() {
  if (CC != CC_T && CC != CC_F && !m68ki_cond<CC>()) {
    // Not taken: the displacement word is skipped unread.
    REG_PC += 2;
    m68k_ICount -= m68ki_cpu.bcc16_untaken_adj;
    return;
  }
  uint32_t base = REG_PC;
  uint32_t d = m68ki_sext16(m68ki_next_word());
  if constexpr (CC == CC_F) m68ki_push_32(REG_PC);
  REG_PC = base + d;
  if constexpr (CC == CC_T) m68ki_idle_check();
}

// The 68000 and 68010 read 0xFF as a byte displacement of -1: no extension word, target the
// opcode's address plus 1.
template <int CC> void bcc_l() {
  bool taken = CC == CC_T || CC == CC_F || m68ki_cond<CC>();
  if (!M68KI_MODEL_IS(M68KI_MODEL_EC020_UP)) {
    if (!taken) {
      m68k_ICount -= m68ki_cpu.bcc8_untaken_adj;
      return;
    }
    if constexpr (CC == CC_F) m68ki_push_32(REG_PC);
    REG_PC = REG_PPC + 1;
    if constexpr (CC == CC_T) m68ki_idle_check();
    return;
  }
  if (!taken) {
    REG_PC += 4;
    return;
  }
  uint32_t base = REG_PC;
  uint32_t d = m68ki_next_long();
  if constexpr (CC == CC_F) m68ki_push_32(REG_PC);
  REG_PC = base + d;
  if constexpr (CC == CC_T) m68ki_idle_check();
}

void rts() { REG_PC = m68ki_pull_32(); }

// Only the condition codes come from the stack: no interrupt check.
void rtr() {
  m68ki_apply_ccr(m68ki_pull_16());
  REG_PC = m68ki_pull_32();
}

void rtd() {
  if (!m68ki_fixed_model(M68KI_MODEL_010_UP)) return;
  uint32_t ret = m68ki_pull_32();
  REG_SP += m68ki_sext16(m68ki_next_word());
  REG_PC = ret;
}

void trapv() {
  if (FLAG_V & 0x80) m68ki_raise_trap(7);
}

// The stored value is A7 after the decrement.
void link_w_a7() {
  REG_SP -= 4;
  m68ki_write_32(REG_SP, REG_SP);
  REG_SP += m68ki_sext16(m68ki_next_word());
}

// A7 is loaded from the long at A7 and not stepped past it.
void unlk_a7() { REG_SP = m68ki_read_32(REG_SP); }

// The operand is skipped, never read; a trap stacks the address of the next instruction.
template <int CC, int Skip> void trapcc() {
  if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  REG_PC += Skip;
  if (m68ki_cond<CC>()) m68ki_raise_trap(7);
}

// TRAPT's three opcodes share this handler: bits 2-0 give the operand (2 word, 3 long, 4 none).
void trapt() {
  if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  uint32_t kind = REG_IR & 7;
  REG_PC += kind == 2 ? 2 : kind == 3 ? 4 : 0;
  m68ki_raise_trap(7);
}

constexpr m68ki_fixed_form scc_forms[] = {
    {EA_PI7, 1, 12, 12, 10}, {EA_PD7, 1, 14, 14, 11}, {EA_AW, 1, 16, 16, 10}, {EA_AL, 1, 20, 20, 10}};

}  // namespace

M68KI_ROWSET(fixed_flow) {
  m68ki_static_for<0, 16>([&](auto i) {
    constexpr int cc = decltype(i)::value;
    constexpr uint8_t c020 = cc == CC_T ? 10 : cc == CC_F ? 7 : 6;
    constexpr uint8_t c000 = cc == CC_F ? 18 : 10;
    m68ki_fixed_row(sink, bcc_w<cc>, 0x6000 | cc << 8, c000, c000, c020);
    m68ki_fixed_row(sink, bcc_l<cc>, 0x60FF | cc << 8, c000, c000, c020);

    m68ki_fixed_each<scc_forms>([&](auto j) {
      constexpr m68ki_fixed_form f = scc_forms[decltype(j)::value];
      m68ki_fixed_row(sink, m68k_op_scc<cc, f.mode>, 0x50C0 | cc << 8 | m68ki_ea_code(f.mode), f.c000, f.c010, f.c020);
    });

    if constexpr (cc == CC_T) {
      m68ki_fixed_row(sink, trapt, 0x50FA, 0, 0, 6);
      m68ki_fixed_row(sink, trapt, 0x50FB, 0, 0, 8);
      m68ki_fixed_row(sink, trapt, 0x50FC, 0, 0, 4);
    } else {
      m68ki_fixed_row(sink, trapcc<cc, 2>, 0x50FA | cc << 8, 0, 0, 6);
      m68ki_fixed_row(sink, trapcc<cc, 4>, 0x50FB | cc << 8, 0, 0, 8);
      m68ki_fixed_row(sink, trapcc<cc, 0>, 0x50FC | cc << 8, 0, 0, 4);
    }
  });

  m68ki_fixed_row(sink, m68k_op_jmp<EA_AW>, 0x4EF8, 10, 10, 4);
  m68ki_fixed_row(sink, m68k_op_jmp<EA_AL>, 0x4EF9, 12, 12, 4);
  m68ki_fixed_row(sink, m68k_op_jmp<EA_PCDI>, 0x4EFA, 10, 10, 5);
  m68ki_fixed_row(sink, m68k_op_jmp<EA_PCIX>, 0x4EFB, 14, 14, 7);
  m68ki_fixed_row(sink, m68k_op_jsr<EA_AW>, 0x4EB8, 18, 18, 4);
  m68ki_fixed_row(sink, m68k_op_jsr<EA_AL>, 0x4EB9, 20, 20, 4);
  m68ki_fixed_row(sink, m68k_op_jsr<EA_PCDI>, 0x4EBA, 18, 18, 5);
  m68ki_fixed_row(sink, m68k_op_jsr<EA_PCIX>, 0x4EBB, 22, 22, 7);

  m68ki_fixed_row(sink, rts, 0x4E75, 16, 16, 10);
  m68ki_fixed_row(sink, rtr, 0x4E77, 20, 20, 14);
  m68ki_fixed_row(sink, rtd, 0x4E74, 0, 16, 10);
  m68ki_fixed_row(sink, trapv, 0x4E76, 4, 4, 4);
  m68ki_fixed_row(sink, link_w_a7, 0x4E57, 16, 16, 5);
  m68ki_fixed_row(sink, unlk_a7, 0x4E5F, 12, 12, 6);
}
