// MOVEM to absolute addresses, and the rows of MOVE between fixed modes, PEA and the moves to
// and from SR and CCR with fixed operands (the shared templates of those families).
#include "cpu/m68000/m68k_fixed.h"
#include "cpu/m68000/m68k_ops_control.h"
#include "cpu/m68000/m68k_ops_move.h"

namespace {

// The register list word comes before the address words in the instruction stream, so it must be
// fetched before address() reads its own. Bit i selects REG_D[i], with the address registers at 8
// to 15, and registers go out in ascending order to rising addresses. An empty list still consumes
// every extension word but writes nothing.
template <int Size, int Mode> void movem_to_mem() {
  uint32_t list = m68ki_next_word();
  uint32_t a = m68ki_ea<Mode, Size>::address();
  uint32_t count = 0;
  for (int i = 0; i < 16; i++) {
    if (list & (1u << i)) {
      m68ki_write<Size>(a, REG_D[i]);
      a += Size;
      count++;
    }
  }
  // Charged on top of the row's base cycles, per register stored: with a shift of 3, five
  // registers cost 5 << 3 = 40 more.
  m68k_ICount -= count << (Size == 4 ? m68ki_cpu.movem_long_shift : m68ki_cpu.movem_word_shift);
}

// MOVE cycles by source (rows) and destination (columns): .B/.W to (xxx).W, .B/.W to (xxx).L,
// .B to (A7)+, .B to -(A7), .L to (xxx).W, .L to (xxx).L; 68000 (= 68010) and 68020. 0: no form.
struct move_row {
  int src;
  // A zero in c000 alone drops the form for every model; c020 is not tested.
  uint8_t c000[6], c020[6];
};
constexpr move_row move_rows[] = {
    {EA_PI7, {16, 20, 12, 12, 0, 0}, {8, 10, 8, 9, 0, 0}},
    {EA_PD7, {18, 22, 14, 14, 0, 0}, {9, 11, 9, 10, 0, 0}},
    {EA_AW, {20, 24, 16, 16, 28, 32}, {8, 10, 8, 9, 8, 10}},
    {EA_AL, {24, 28, 20, 20, 32, 36}, {8, 10, 8, 9, 8, 10}},
    {EA_PCDI, {20, 24, 16, 16, 28, 32}, {9, 11, 9, 10, 9, 11}},
    {EA_PCIX, {22, 26, 18, 18, 30, 34}, {11, 13, 11, 12, 11, 13}},
    {EA_IMM, {16, 20, 12, 12, 24, 28}, {6, 8, 6, 7, 8, 10}},
};
// Indexed by the same column as the cycle arrays of move_row, so the two orders must stay in step.
constexpr int move_dst_mode[6] = {EA_AW, EA_AL, EA_PI7, EA_PD7, EA_AW, EA_AL};

// MOVE keeps its size in bits 13-12 with its own numbering, so m68ki_fixed_size_code does not
// apply here.
template <int Size> constexpr uint32_t move_size_code() { return Size == 1 ? 0x1000 : Size == 2 ? 0x3000 : 0x2000; }

// The opcode joins size, destination and source fields: MOVE.W (xxx).L,(xxx).W is 0x3000 | 0x01C0
// | 0x39 = 0x31F9.
template <int Size, int Src, int Dst> void add_move(m68ki_row_sink& sink, uint8_t c000, uint8_t c020) {
  uint32_t opcode = move_size_code<Size>() | m68ki_ea_code_x(Dst) | m68ki_ea_code(Src);
  m68ki_fixed_row(sink, m68k_op_move<Size, Src, Dst>, opcode, c000, c000, c020);
}

void add_moves(m68ki_row_sink& sink) {
  m68ki_fixed_each<move_rows>([&](auto i) {
    constexpr move_row r = move_rows[decltype(i)::value];
    m68ki_static_for<0, 6>([&](auto j) {
      constexpr int col = decltype(j)::value;
      constexpr int dst = move_dst_mode[col];
      // Tested at compile time, so handlers for absent forms are never instantiated. The EA_AW
      // source yields eight opcodes: four byte, two word and two long.
      if constexpr (r.c000[col] != 0) {
        if constexpr (col < 4) add_move<1, r.src, dst>(sink, r.c000[col], r.c020[col]);
        // Word and long forms exist only between the absolute, PC-relative and immediate modes.
        if constexpr (col < 2 && r.src != EA_PI7 && r.src != EA_PD7) add_move<2, r.src, dst>(sink, r.c000[col], r.c020[col]);
        if constexpr (col >= 4) add_move<4, r.src, dst>(sink, r.c000[col], r.c020[col]);
      }
    });
  });
}

}  // namespace

M68KI_ROWSET(fixed_move) {
  add_moves(sink);

  m68ki_fixed_row(sink, m68k_op_pea<EA_AW>, 0x4878, 16, 16, 9);
  m68ki_fixed_row(sink, m68k_op_pea<EA_AL>, 0x4879, 20, 20, 9);
  m68ki_fixed_row(sink, m68k_op_pea<EA_PCDI>, 0x487A, 16, 16, 10);
  m68ki_fixed_row(sink, m68k_op_pea<EA_PCIX>, 0x487B, 20, 20, 12);

  // Word and long share these base cycles; the per-register charge in movem_to_mem makes the
  // difference.
  m68ki_fixed_row(sink, movem_to_mem<2, EA_AW>, 0x48B8, 12, 12, 8);
  m68ki_fixed_row(sink, movem_to_mem<2, EA_AL>, 0x48B9, 16, 16, 8);
  m68ki_fixed_row(sink, movem_to_mem<4, EA_AW>, 0x48F8, 12, 12, 8);
  m68ki_fixed_row(sink, movem_to_mem<4, EA_AL>, 0x48F9, 16, 16, 8);

  m68ki_fixed_row(sink, m68k_op_move_from_sr<EA_AW>, 0x40F8, 16, 16, 12);
  m68ki_fixed_row(sink, m68k_op_move_from_sr<EA_AL>, 0x40F9, 20, 20, 12);
  // The 68000 has no MOVE from CCR, hence the 0 in its column.
  m68ki_fixed_row(sink, m68k_op_move_from_ccr<EA_AW>, 0x42F8, 0, 16, 8);
  m68ki_fixed_row(sink, m68k_op_move_from_ccr<EA_AL>, 0x42F9, 0, 20, 8);

  // The operand is only read here, so PC-relative and immediate sources are allowed, unlike in the
  // moves from SR and CCR.
  m68ki_fixed_row(sink, m68k_op_move_to_ccr<EA_AW>, 0x44F8, 20, 20, 8);
  m68ki_fixed_row(sink, m68k_op_move_to_ccr<EA_AL>, 0x44F9, 24, 24, 8);
  m68ki_fixed_row(sink, m68k_op_move_to_ccr<EA_PCDI>, 0x44FA, 20, 20, 9);
  m68ki_fixed_row(sink, m68k_op_move_to_ccr<EA_PCIX>, 0x44FB, 22, 22, 11);
  m68ki_fixed_row(sink, m68k_op_move_to_ccr<EA_IMM>, 0x44FC, 16, 16, 6);

  m68ki_fixed_row(sink, m68k_op_move_to_sr<EA_AW>, 0x46F8, 20, 20, 12);
  m68ki_fixed_row(sink, m68k_op_move_to_sr<EA_AL>, 0x46F9, 24, 24, 12);
  m68ki_fixed_row(sink, m68k_op_move_to_sr<EA_PCDI>, 0x46FA, 20, 20, 13);
  m68ki_fixed_row(sink, m68k_op_move_to_sr<EA_PCIX>, 0x46FB, 22, 22, 15);
  m68ki_fixed_row(sink, m68k_op_move_to_sr<EA_IMM>, 0x46FC, 16, 16, 10);
}
