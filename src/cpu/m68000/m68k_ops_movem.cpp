// Multiple and peripheral moves: MOVEM, MOVEP, MOVES, MOVE16.
#include "cpu/m68000/m68k_ops_movem.h"

// ---- MOVEP: every second byte, ascending ------------------------------------------------------------

static uint32_t movep_address() {
  // The displacement is signed: 0xFFFE addresses base - 2. Each call consumes an extension word,
  // so a handler calls this once and keeps the result.
  uint32_t base = AY;
  return base + m68ki_sext16(m68ki_next_word());
}

static void m68k_op_movep_w_er() {
  uint32_t a = movep_address();
  // The high byte comes from the lower address and a + 1 is skipped, as MOVEP serves 8-bit devices
  // on one half of the bus. Only the low word of Dx is replaced.
  uint32_t v = m68ki_read_8(a) << 8;
  v |= m68ki_read_8(a + 2);
  m68ki_set_low<2>(DX, v);
}

static void m68k_op_movep_l_er() {
  uint32_t a = movep_address();
  uint32_t v = 0;
  for (uint32_t k = 0; k < 4; k++) v = v << 8 | m68ki_read_8(a + 2 * k);
  DX = v;
}

static void m68k_op_movep_w_re() {
  uint32_t a = movep_address();
  uint32_t d = DX;
  m68ki_write_8(a, d >> 8);
  m68ki_write_8(a + 2, d);
}

static void m68k_op_movep_l_re() {
  uint32_t a = movep_address();
  uint32_t d = DX;
  // The shift runs 24, 16, 8, 0, so the top byte goes to a and the lowest to a + 6.
  for (uint32_t k = 0; k < 4; k++) m68ki_write_8(a + 2 * k, d >> (24 - 8 * k));
}

// ---- MOVES: function codes play no part; the accesses are ordinary ----------------------------------

template <int Size, int Mode>
static void m68k_op_moves() {
  // The model test precedes the privilege test, so a model without MOVES reports an illegal
  // instruction even in user mode. Both exits come before the extension word is consumed.
  if (!M68KI_MODEL_IS(M68KI_MODEL_010_UP)) {
    m68ki_raise_illegal();
    return;
  }
  if (!FLAG_S) {
    m68ki_raise_privilege();
    return;
  }
  // This word must be taken before address(), because the mode's own extension words follow it.
  uint32_t word2 = m68ki_next_word();
  uint32_t a = m68ki_ea<Mode, Size>::address();
  // Bits 15-12 index data and address registers as one file: 0x9 selects A1.
  uint32_t& reg = m68ki_cpu.regs[word2 >> 12];
  bool extra = M68KI_MODEL_IS(M68KI_MODEL_020_ONLY);
  if (word2 & 0x800) {
    m68ki_write<Size>(a, reg);
    if (Size == 4 && extra) m68k_ICount -= 2;
    return;
  }
  uint32_t v = m68ki_read<Size>(a);
  // An address register is loaded whole with the sign-extended value; a data register keeps the
  // bits above the operand size.
  if (word2 & 0x8000) reg = m68ki_sext<Size>(v);
  else m68ki_set_low<Size>(reg, v);
  if (extra) m68k_ICount -= 2;
}

// ---- MOVE16 (Ax)+,(Ay)+: not aligned, no model test -------------------------------------------------

static void m68k_op_move16() {
  uint32_t word2 = m68ki_next_word();
  uint32_t& ax = AY;  // the source register is the opcode's bits 2-0
  uint32_t& ay = REG_A[(word2 >> 12) & 7];
  // Both registers keep their start values during the copy and advance only afterwards, so k alone
  // gives the offset.
  for (uint32_t k = 0; k < 16; k += 4) m68ki_write_32(ay + k, m68ki_read_32(ax + k));
  ax += 16;
  ay += 16;
}

// ---- Rows -------------------------------------------------------------------------------------------

namespace {

template <int Size>
void add_moves_rows(m68ki_row_sink& sink) {
  // The size code sits in bits 7-6 as 0, 1 or 2.
  constexpr uint32_t sb = Size == 1 ? 0x00 : Size == 2 ? 0x40 : 0x80;
  constexpr bool l = Size == 4;
  // The 68000 column is 0 because there the handler ends in the illegal exception, which charges
  // its own cost.
  sink.add(m68k_op_moves<Size, EA_AI>, 0xFFF8, 0x0E10 | sb, 0, l ? 22 : 18, 9);
  sink.add(m68k_op_moves<Size, EA_PI>, 0xFFF8, 0x0E18 | sb, 0, l ? 22 : 18, 9);
  sink.add(m68k_op_moves<Size, EA_PD>, 0xFFF8, 0x0E20 | sb, 0, l ? 28 : 20, 10);
  sink.add(m68k_op_moves<Size, EA_DI>, 0xFFF8, 0x0E28 | sb, 0, l ? 32 : 26, 10);
  sink.add(m68k_op_moves<Size, EA_IX>, 0xFFF8, 0x0E30 | sb, 0, l ? 36 : 30, 12);
}

}  // namespace

M68KI_ROWSET(movem) {
  // These cycles are only the base cost; the handler subtracts the cost per listed register
  // itself. Bit 10 of the match separates loads from stores and bit 6 longs from words.
  sink.add(m68k_op_movem_re<2, EA_AI>, 0xFFF8, 0x4890, 8, 8, 8);
  sink.add(m68k_op_movem_re<2, EA_PD>, 0xFFF8, 0x48A0, 8, 8, 4);
  sink.add(m68k_op_movem_re<2, EA_DI>, 0xFFF8, 0x48A8, 12, 12, 9);
  sink.add(m68k_op_movem_re<2, EA_IX>, 0xFFF8, 0x48B0, 14, 14, 11);
  sink.add(m68k_op_movem_re<4, EA_AI>, 0xFFF8, 0x48D0, 8, 8, 8);
  sink.add(m68k_op_movem_re<4, EA_PD>, 0xFFF8, 0x48E0, 8, 8, 4);
  sink.add(m68k_op_movem_re<4, EA_DI>, 0xFFF8, 0x48E8, 12, 12, 9);
  sink.add(m68k_op_movem_re<4, EA_IX>, 0xFFF8, 0x48F0, 14, 14, 11);
  sink.add(m68k_op_movem_er<2, EA_AI>, 0xFFF8, 0x4C90, 12, 12, 12);
  sink.add(m68k_op_movem_er<2, EA_PI>, 0xFFF8, 0x4C98, 12, 12, 8);
  sink.add(m68k_op_movem_er<2, EA_DI>, 0xFFF8, 0x4CA8, 16, 16, 13);
  sink.add(m68k_op_movem_er<2, EA_IX>, 0xFFF8, 0x4CB0, 18, 18, 15);
  sink.add(m68k_op_movem_er<4, EA_AI>, 0xFFF8, 0x4CD0, 12, 12, 12);
  sink.add(m68k_op_movem_er<4, EA_PI>, 0xFFF8, 0x4CD8, 12, 12, 8);
  sink.add(m68k_op_movem_er<4, EA_DI>, 0xFFF8, 0x4CE8, 16, 16, 13);
  sink.add(m68k_op_movem_er<4, EA_IX>, 0xFFF8, 0x4CF0, 18, 18, 15);

  // The mask 0xF1F8 leaves both register fields free, Dx in bits 11-9 and Ay in bits 2-0, so each
  // row covers 64 opcodes.
  sink.add(m68k_op_movep_w_er, 0xF1F8, 0x0108, 16, 16, 12);
  sink.add(m68k_op_movep_l_er, 0xF1F8, 0x0148, 24, 24, 18);
  sink.add(m68k_op_movep_w_re, 0xF1F8, 0x0188, 16, 16, 11);
  sink.add(m68k_op_movep_l_re, 0xF1F8, 0x01C8, 24, 24, 17);

  add_moves_rows<1>(sink);
  add_moves_rows<2>(sink);
  add_moves_rows<4>(sink);

  sink.add(m68k_op_move16, 0xFFF8, 0xF620, 0, 0, 0, 4);
}
