// MOVE, MOVEA, MOVEQ rows and handlers.
#include "cpu/m68000/m68k_ops_move.h"

// Supplies the MOVE, MOVEA and MOVEQ rows from which the opcode table is built. MOVEQ has its own
// handler and a single row, while the other two are generated at compile time by pairing source
// and destination modes for each size. A pair that passes the validity tests becomes one
// instantiation of a handler template from the header, added with its mask, match bits and cycle
// columns.
static void m68k_op_moveq() {
  uint32_t res = m68ki_sext8(REG_IR);
  DX = res;
  m68ki_set_nz_clear_vc<4>(res);
}

namespace {

// MOVE keeps its size in bits 13-12 in an order of its own: byte is 01, word 11 and long 10, so
// size 2 gives 0x3000.
constexpr uint32_t size_bits(int size) { return size == 1 ? 0x1000 : size == 2 ? 0x3000 : 0x2000; }

constexpr bool valid_source(int size, int src) {
  if (src == EA_AN) return size != 1;
  // A byte step through A7 moves it by 2 to keep the stack even, so only size 1 has separate A7
  // modes.
  if (src == EA_PI7 || src == EA_PD7) return size == 1;
  return true;
}

constexpr bool valid_dest(int size, int dst) {
  switch (dst) {
    case EA_DN: case EA_AI: case EA_PI: case EA_PD: case EA_DI: case EA_IX: case EA_AW: case EA_AL: return true;
    case EA_PI7: case EA_PD7: return size == 1;
    default: return false;
  }
}

template <int Size, int Src, int Dst>
void add_move_row(m68ki_row_sink& sink) {
  // The test must be if constexpr, so that the handler template is not instantiated for a pair
  // that has no encoding.
  if constexpr (valid_source(Size, Src) && valid_dest(Size, Dst)) {
    bool x_free = m68ki_ea_reg_free(Dst), y_free = m68ki_ea_reg_free(Src);
    // Rows with both operands fixed belong to the fixed-opcode handlers.
    if (!x_free && !y_free) return;
    int c0 = m68ki_move_cycles_000(Size, Src, Dst);
    int c1 = c0 + (Size == 4 && Dst == EA_PD ? 2 : 0);
    int c2 = m68ki_move_cycles_020(Size, Src, Dst);
    sink.add(m68k_op_move<Size, Src, Dst>, m68ki_row_mask(x_free, y_free),
             size_bits(Size) | m68ki_ea_code_x(Dst) | m68ki_ea_code(Src), (uint8_t)c0, (uint8_t)c1, (uint8_t)c2);
  }
}

template <int Size, int Src>
void add_movea_row(m68ki_row_sink& sink) {
  if constexpr (Size != 1 && Src != EA_PI7 && Src != EA_PD7) {
    int c0 = m68ki_move_cycles_000(Size, Src, EA_AN);
    int c2 = m68ki_move_cycles_020(Size, Src, EA_AN);
    sink.add(m68k_op_movea<Size, Src>, m68ki_row_mask(true, m68ki_ea_reg_free(Src)),
             size_bits(Size) | 0x0040 | m68ki_ea_code(Src), (uint8_t)c0, (uint8_t)c0, (uint8_t)c2);
  }
}

template <int Size>
void add_size_rows(m68ki_row_sink& sink) {
  m68ki_static_for<0, EA_MODE_COUNT>([&](auto src) {
    m68ki_static_for<0, EA_MODE_COUNT>([&](auto dst) { add_move_row<Size, src.value, dst.value>(sink); });
    add_movea_row<Size, src.value>(sink);
  });
}

}  // namespace

M68KI_ROWSET(move) {
  sink.add(m68k_op_moveq, 0xF100, 0x7000, 4, 4, 2, 2);
  add_size_rows<1>(sink);
  add_size_rows<2>(sink);
  add_size_rows<4>(sink);
}
