// Program control and system instructions: short branches, DBcc, Scc, JMP, JSR, TRAP, emulator
// traps, coprocessor forms, CALLM/RTM, SR/CCR/USP moves, BKPT.
#include "cpu/m68000/m68k_ops_control.h"

// ---- Branches ---------------------------------------------------------------------------------------

static void m68k_op_bra_8() {
  // REG_PC is already past the opcode word here, so the displacement in the opcode's low byte
  // counts from there: 0x60FE adds -2 and branches to itself.
  REG_PC += m68ki_sext8(REG_IR);
  m68ki_idle_check();
}

static void m68k_op_bsr_8() {
  // The push must come before the branch, while REG_PC still holds the return address.
  m68ki_push_32(REG_PC);
  REG_PC += m68ki_sext8(REG_IR);
}

template <int CC>
static void m68k_op_bcc_8() {
  // The row's cycles are those of a taken branch, so only the fall-through path corrects the
  // count.
  if (m68ki_test_cond(CC)) REG_PC += m68ki_sext8(REG_IR);
  else m68k_ICount -= m68ki_cpu.bcc8_untaken_adj;
}

template <int CC>
static void m68k_op_dbcc() {
  // A true condition ends the loop without touching the counter; only the displacement word is
  // stepped over.
  if (m68ki_test_cond(CC)) {
    REG_PC += 2;
    return;
  }
  uint32_t& d = DY;
  // Only the low word counts, and the upper half of Dn survives. Zero wraps to 0xFFFF and ends the
  // loop, so 0x00010000 becomes 0x0001FFFF and falls through; a starting count of n allows n taken
  // branches.
  uint32_t count = (d - 1) & 0xFFFF;
  d = (d & 0xFFFF0000) | count;
  if (count == 0xFFFF) {
    REG_PC += 2;
    m68k_ICount -= m68ki_cpu.dbcc_expired_adj;
    return;
  }
  // Saved first because fetching the displacement moves REG_PC. With the opcode at 0x1000 the base
  // is 0x1002, and a displacement of 0xFFFE leads back to 0x1000.
  uint32_t base = REG_PC;
  REG_PC = base + m68ki_sext16(m68ki_next_word());
  m68k_ICount -= m68ki_cpu.dbcc_false_adj;
}

// ---- Traps and model-dependent forms ----------------------------------------------------------------

static void m68k_op_trap() {
  uint32_t vector = 32 + (REG_IR & 15);
  // Exception entry precedes the push because the frame belongs on the supervisor stack; the SR it
  // returns goes into that frame.
  uint32_t sr = m68ki_enter_exception();
  m68ki_push_frame(vector, REG_PC, sr);
  REG_PC = m68ki_read_vector(vector);
  m68k_ICount -= m68ki_exception_cycles(vector);
}

static void m68k_op_rtm() {
  if (!M68KI_MODEL_IS(M68KI_MODEL_020_ONLY)) m68ki_raise_illegal();
}

// CALLM is not carried out: the operand's words are read in order (the argument word first), then
// the instruction is stepped over.
template <int Mode>
static void m68k_op_callm() {
  // Tested before any extension word is consumed, so the illegal-instruction path starts with
  // REG_PC unmoved.
  if (!M68KI_MODEL_IS(M68KI_MODEL_020_ONLY)) {
    m68ki_raise_illegal();
    return;
  }
  (void)m68ki_ea<Mode, 4>::address();
  // With (An) no word has been consumed yet, and this skips the argument word. With (d16,An) the
  // address call has taken the argument word, and this skips the displacement.
  REG_PC += 2;
}

void m68k_op_callm_di() { m68k_op_callm<EA_DI>(); }

// ---- USP ----------------------------------------------------------------------------------------------

static void m68k_op_move_to_usp() {
  if (!FLAG_S) {
    m68ki_raise_privilege();
    return;
  }
  // In supervisor mode A7 is not the user stack pointer, so the USP is reached through its save
  // slot.
  m68ki_cpu.stack_save[0] = AY;
}

static void m68k_op_move_from_usp() {
  if (!FLAG_S) {
    m68ki_raise_privilege();
    return;
  }
  AY = m68ki_cpu.stack_save[0];
}

// ---- Rows -------------------------------------------------------------------------------------------

namespace {

template <int CC>
void add_cc_rows(m68ki_row_sink& sink) {
  // The condition sits in bits 11-8: CC 7 gives 0x0700, hence 0x57C8 for DBcc and 0x57C0 for Scc
  // on Dn.
  constexpr uint32_t cc = (uint32_t)CC << 8;
  if constexpr (CC == 0) sink.add(m68k_op_bra_8, 0xFF00, 0x6000, 10, 10, 10, 10);
  else if constexpr (CC == 1) sink.add(m68k_op_bsr_8, 0xFF00, 0x6100, 18, 18, 7, 7);
  else sink.add(m68k_op_bcc_8<CC>, 0xFF00, 0x6000 | cc, 10, 10, 6, 6);

  // These opcodes fill the address-register mode of the Scc pattern, so the two sets of rows don't
  // overlap. The cycles fit the true condition; the other two exits adjust them in the handler.
  sink.add(m68k_op_dbcc<CC>, 0xFFF8, 0x50C8 | cc, 12, 12, 6, 6);

  if constexpr (CC == 0) sink.add(m68k_op_scc<CC, EA_DN>, 0xFFF8, 0x50C0, 6, 4, 4, 4);
  else sink.add(m68k_op_scc<CC, EA_DN>, 0xFFF8, 0x50C0 | cc, 4, 4, 4, 4);
  sink.add(m68k_op_scc<CC, EA_AI>, 0xFFF8, 0x50D0 | cc, 12, 12, 10, 10);
  sink.add(m68k_op_scc<CC, EA_PI>, 0xFFF8, 0x50D8 | cc, 12, 12, 10, 10);
  sink.add(m68k_op_scc<CC, EA_PD>, 0xFFF8, 0x50E0 | cc, 14, 14, 11, 11);
  sink.add(m68k_op_scc<CC, EA_DI>, 0xFFF8, 0x50E8 | cc, 16, 16, 11, 11);
  sink.add(m68k_op_scc<CC, EA_IX>, 0xFFF8, 0x50F0 | cc, 18, 18, 13, 13);
}

// Cycles of the SR/CCR moves by mode (Dn, (An), (An)+, -(An), (d16,An), (d8,An,Xn)).
struct sr_move_cycles {
  uint8_t c[6][3];
};
constexpr sr_move_cycles kFromSr = {{{6, 4, 8}, {12, 12, 12}, {12, 12, 12}, {14, 14, 13}, {16, 16, 13}, {18, 18, 15}}};
// The first column is zero because the handler raises an illegal instruction below the 68010.
constexpr sr_move_cycles kFromCcr = {{{0, 4, 4}, {0, 12, 8}, {0, 12, 8}, {0, 14, 9}, {0, 16, 9}, {0, 18, 11}}};
constexpr sr_move_cycles kToCcr = {{{12, 12, 4}, {16, 16, 8}, {16, 16, 8}, {18, 18, 9}, {20, 20, 9}, {22, 22, 11}}};
constexpr sr_move_cycles kToSr = {{{12, 12, 8}, {16, 16, 12}, {16, 16, 12}, {18, 18, 13}, {20, 20, 13}, {22, 22, 15}}};

// Index picks the cycle row and must match Mode in the table order; a mismatched pair would still
// compile but charge the wrong time.
template <int Mode, int Index>
void add_sr_rows(m68ki_row_sink& sink) {
  constexpr uint32_t code = m68ki_ea_code(Mode);
  auto add = [&](m68ki_handler h, uint32_t base, const sr_move_cycles& t) {
    sink.add(h, 0xFFF8, base | code, t.c[Index][0], t.c[Index][1], t.c[Index][2]);
  };
  add(m68k_op_move_from_sr<Mode>, 0x40C0, kFromSr);
  add(m68k_op_move_from_ccr<Mode>, 0x42C0, kFromCcr);
  add(m68k_op_move_to_ccr<Mode>, 0x44C0, kToCcr);
  add(m68k_op_move_to_sr<Mode>, 0x46C0, kToSr);
}

}  // namespace

M68KI_ROWSET(control) {
  // Generic rows: line F first, the coprocessor forms then overwrite parts of it.
  sink.add(m68ki_op_line_a, 0xF000, 0xA000, 4, 4, 4, 4);
  sink.add(m68ki_op_line_f, 0xF000, 0xF000, 4, 4, 4, 4);
  // Bits 11-9, the coprocessor number, stay free in these masks, while bit 8 must be clear.
  sink.add(m68ki_op_coprocessor, 0xF180, 0xF080, 0, 0, 4, 0);
  sink.add(m68ki_op_coprocessor, 0xF1C0, 0xF000, 0, 0, 4, 0);
  sink.add(m68ki_op_coprocessor, 0xF1C0, 0xF040, 0, 0, 4, 0);
  sink.add(m68ki_op_coprocessor, 0xF1F8, 0xF048, 0, 0, 4, 0);
  sink.add(m68ki_op_coprocessor, 0xF1F8, 0xF078, 0, 0, 4, 0);
  // The 68040 FPU groups are not carried out.
  sink.add(m68ki_op_line_f, 0xFF00, 0xF200, 0, 0, 0, 0);
  // No coprocessor row matches here, since bit 8 is set; this keeps the line F handler and changes
  // its cycles from 4 to 0.
  sink.add(m68ki_op_line_f, 0xFF00, 0xF300, 0, 0, 0, 0);

  m68ki_static_for<0, 16>([&](auto cc) { add_cc_rows<cc.value>(sink); });

  sink.add(m68k_op_jsr<EA_AI>, 0xFFF8, 0x4E90, 16, 16, 4, 4);
  sink.add(m68k_op_jsr<EA_DI>, 0xFFF8, 0x4EA8, 18, 18, 5, 5);
  sink.add(m68k_op_jsr<EA_IX>, 0xFFF8, 0x4EB0, 22, 22, 7, 7);
  sink.add(m68k_op_jmp<EA_AI>, 0xFFF8, 0x4ED0, 8, 8, 4, 4);
  sink.add(m68k_op_jmp<EA_DI>, 0xFFF8, 0x4EE8, 10, 10, 5, 5);
  sink.add(m68k_op_jmp<EA_IX>, 0xFFF8, 0x4EF0, 14, 14, 7, 7);

  // The 4 cycles are only the base; the handler charges the exception time itself.
  sink.add(m68k_op_trap, 0xFFF0, 0x4E40, 4, 4, 4, 4);
  sink.add(m68k_op_rtm, 0xFFF0, 0x06C0, 0, 0, 19, 19);
  sink.add(m68k_op_callm<EA_AI>, 0xFFF8, 0x06D0, 0, 0, 64, 64);
  sink.add(m68k_op_callm_di, 0xFFF8, 0x06E8, 0, 0, 65, 65);
  sink.add(m68k_op_callm<EA_IX>, 0xFFF8, 0x06F0, 0, 0, 67, 67);

  add_sr_rows<EA_DN, 0>(sink);
  add_sr_rows<EA_AI, 1>(sink);
  add_sr_rows<EA_PI, 2>(sink);
  add_sr_rows<EA_PD, 3>(sink);
  add_sr_rows<EA_DI, 4>(sink);
  add_sr_rows<EA_IX, 5>(sink);

  sink.add(m68k_op_move_to_usp, 0xFFF8, 0x4E60, 4, 6, 2, 2);
  sink.add(m68k_op_move_from_usp, 0xFFF8, 0x4E68, 4, 6, 2, 2);

  sink.add(m68ki_op_illegal_default, 0xFFF8, 0x4848, 0, 10, 10, 10);  // BKPT
}
