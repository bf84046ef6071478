// Static bit instructions (BTST, BCHG, BCLR, BSET #n) and the single-operand instructions NEGX,
// CLR, NEG, NOT and NBCD on fixed memory operands.
#include "cpu/m68000/m68k_fixed.h"
#include "cpu/m68000/m68k_ops_move.h"

namespace {

enum bit_op { OP_BTST, OP_BCHG, OP_BCLR, OP_BSET };

// Bit number word, address words, read; Z from the bit as it was; then the write back.
template <int Op, int Mode> void bit_imm() {
  using Ea = m68ki_ea<Mode, 1>;
  uint32_t bit = 1u << (m68ki_next_word() & 7);
  uint32_t a;
  uint32_t b = Ea::read_rmw(a);
  FLAG_Z = b & bit;
  if constexpr (Op == OP_BTST) return;
  else if constexpr (Op == OP_BCHG) Ea::write_rmw(a, b ^ bit);
  else if constexpr (Op == OP_BCLR) Ea::write_rmw(a, b & ~bit);
  else Ea::write_rmw(a, b | bit);
}

enum single_op { OP_NEGX, OP_CLR, OP_NEG, OP_NOT };
constexpr uint32_t single_op_code[] = {0x4000, 0x4200, 0x4400, 0x4600};

// NEGX, NEG and NOT (CLR uses the shared template: no read).
template <int Op, int Size, int Mode> void single() {
  using Ea = m68ki_ea<Mode, Size>;
  uint32_t a;
  uint32_t d = Ea::read_rmw(a);
  uint32_t r;
  if constexpr (Op == OP_NOT) {
    r = ~d & m68ki_mask<Size>();
    m68ki_set_nz_clear_vc<Size>(r);
  } else {
    r = 0 - d;
    if constexpr (Op == OP_NEGX) r -= m68ki_alu_x();
    FLAG_N = r >> m68ki_n_shift<Size>();
    if constexpr (Size == 4) FLAG_C = (d | r) >> 23;
    else FLAG_C = r >> (Size == 2 ? 8 : 0);
    FLAG_X = FLAG_C;
    FLAG_V = (d & r) >> m68ki_n_shift<Size>();
    // NEGX can only clear Z, so a chain of NEGX keeps Z for the whole number.
    if constexpr (Op == OP_NEGX) FLAG_Z |= r & m68ki_mask<Size>();
    else FLAG_Z = r & m68ki_mask<Size>();
  }
  Ea::write_rmw(a, r & m68ki_mask<Size>());
}

template <int Mode> void nbcd() {
  using Ea = m68ki_ea<Mode, 1>;
  uint32_t a;
  uint32_t d = Ea::read_rmw(a);
  uint32_t t = 0 - d - m68ki_alu_x();
  if (t == 0) {
    // 0 - 0 with X clear: nothing written, Z kept.
    FLAG_V = FLAG_C = FLAG_X = FLAG_N = 0;
    return;
  }
  uint32_t adjusted = t;
  if (((t | d) & 0x0F) == 0) adjusted = (t & 0xF0) + 6;
  uint32_t r = (adjusted + 0x9A) & 0xFF;
  FLAG_V = t & ~r;
  Ea::write_rmw(a, r);
  FLAG_Z |= r;
  FLAG_C = FLAG_X = 0x100;
  FLAG_N = r;
}

constexpr m68ki_fixed_form btst_forms[] = {
    {EA_PI7, 1, 12, 12, 8}, {EA_PD7, 1, 14, 14, 9},   {EA_AW, 1, 16, 16, 8},
    {EA_AL, 1, 20, 20, 8},  {EA_PCDI, 1, 16, 16, 9}, {EA_PCIX, 1, 18, 18, 11},
};
constexpr m68ki_fixed_form bit_forms[] = {
    {EA_PI7, 1, 16, 16, 8}, {EA_PD7, 1, 18, 18, 9}, {EA_AW, 1, 20, 20, 8}, {EA_AL, 1, 24, 24, 8},
};
constexpr m68ki_fixed_form neg_forms[] = {
    {EA_PI7, 1, 12, 12, 8}, {EA_PD7, 1, 14, 14, 9}, {EA_AW, 1, 16, 16, 8}, {EA_AL, 1, 20, 20, 8},
    {EA_AW, 2, 16, 16, 8},  {EA_AL, 2, 20, 20, 8},  {EA_AW, 4, 24, 24, 8}, {EA_AL, 4, 28, 28, 8},
};
// CLR is the one family that the 68010 runs faster than the 68000.
constexpr m68ki_fixed_form clr_forms[] = {
    {EA_PI7, 1, 12, 8, 8}, {EA_PD7, 1, 14, 10, 9}, {EA_AW, 1, 16, 12, 8}, {EA_AL, 1, 20, 14, 8},
    {EA_AW, 2, 16, 12, 8}, {EA_AL, 2, 20, 14, 8},  {EA_AW, 4, 24, 16, 8}, {EA_AL, 4, 28, 20, 8},
};
constexpr m68ki_fixed_form nbcd_forms[] = {
    {EA_PI7, 1, 12, 12, 10}, {EA_PD7, 1, 14, 14, 11}, {EA_AW, 1, 16, 16, 10}, {EA_AL, 1, 20, 20, 10},
};

template <int Op, const auto& Forms> void add_bit(m68ki_row_sink& sink) {
  m68ki_fixed_each<Forms>([&](auto i) {
    constexpr m68ki_fixed_form f = Forms[decltype(i)::value];
    m68ki_fixed_row(sink, bit_imm<Op, f.mode>, 0x0800 | Op << 6 | m68ki_ea_code(f.mode), f.c000, f.c010, f.c020);
  });
}

template <int Op, const auto& Forms> void add_single(m68ki_row_sink& sink) {
  m68ki_fixed_each<Forms>([&](auto i) {
    constexpr m68ki_fixed_form f = Forms[decltype(i)::value];
    uint32_t opcode = single_op_code[Op] | m68ki_fixed_size_code<f.size>() << 6 | m68ki_ea_code(f.mode);
    if constexpr (Op == OP_CLR) m68ki_fixed_row(sink, m68k_op_clr<f.size, f.mode>, opcode, f.c000, f.c010, f.c020);
    else m68ki_fixed_row(sink, single<Op, f.size, f.mode>, opcode, f.c000, f.c010, f.c020);
  });
}

}  // namespace

M68KI_ROWSET(fixed_single) {
  add_bit<OP_BTST, btst_forms>(sink);
  add_bit<OP_BCHG, bit_forms>(sink);
  add_bit<OP_BCLR, bit_forms>(sink);
  add_bit<OP_BSET, bit_forms>(sink);
  add_single<OP_NEGX, neg_forms>(sink);
  add_single<OP_CLR, clr_forms>(sink);
  add_single<OP_NEG, neg_forms>(sink);
  add_single<OP_NOT, neg_forms>(sink);
  m68ki_fixed_each<nbcd_forms>([&](auto i) {
    constexpr m68ki_fixed_form f = nbcd_forms[decltype(i)::value];
    m68ki_fixed_row(sink, nbcd<f.mode>, 0x4800 | m68ki_ea_code(f.mode), f.c000, f.c010, f.c020);
  });
}
