// Fixed-operand forms that only later models decode: CHK2/CMP2, CAS, CAS2, MOVES, CALLM and
// LINK.L A7. Each tests the model before it reads any extension word.
#include "cpu/m68000/m68k_fixed.h"
#include "cpu/m68000/m68k_ops_control.h"

namespace {

// One handler for both: bit 11 of the extension word makes it CHK2.
template <int Size, int Mode> void chk2_cmp2() {
  using Ea = m68ki_ea<Mode, Size>;
  if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  uint32_t w = m68ki_next_word();
  uint32_t reg = (w >> 12) & 15;
  uint32_t a = Ea::address();
  uint32_t lower = Ea::load(a);
  uint32_t upper = Ea::load(a + Size);
  uint32_t value = REG_D[reg];
  bool out, equal;
  if constexpr (Size == 4) {
    if (lower & 0x80000000u) {
      int32_t v = (int32_t)value, lo = (int32_t)lower, hi = (int32_t)upper;
      out = v < lo || v > hi;
    } else {
      out = value < lower || value > upper;
    }
    equal = value == lower || value == upper;
  } else {
    // A negative lower bound makes both bounds and a data register signed; an address register
    // always takes part with all 32 bits.
    bool is_signed = (lower & (0x80u << (Size == 2 ? 8 : 0))) != 0;
    if (is_signed) {
      lower = m68ki_sext<Size>(lower);
      upper = m68ki_sext<Size>(upper);
    }
    if (reg < 8) value = is_signed ? m68ki_sext<Size>(value & m68ki_mask<Size>()) : value & m68ki_mask<Size>();
    int32_t v = (int32_t)value, lo = (int32_t)lower, hi = (int32_t)upper;
    out = v < lo || v > hi;
    equal = v == lo || v == hi;
  }
  FLAG_C = out ? 0x100 : 0;
  FLAG_Z = equal ? 0 : 1;
  if (out && (w & 0x800)) m68ki_raise_trap(6);
}

template <int Size, int Mode> void cas() {
  using Ea = m68ki_ea<Mode, Size>;
  if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  uint32_t w = m68ki_next_word();
  uint32_t& dc = REG_D[w & 7];
  uint32_t du = REG_D[(w >> 6) & 7];
  uint32_t a;
  uint32_t d = Ea::read_rmw(a);
  uint32_t s = dc & m68ki_mask<Size>();
  uint32_t r = d - s;
  m68ki_alu_flags_cmp<Size>(s, d, r);
  if ((r & m68ki_mask<Size>()) == 0) {
    m68k_ICount -= 3;
    Ea::write_rmw(a, du & m68ki_mask<Size>());
  } else {
    m68ki_set_low<Size>(dc, d);
  }
}

template <int Size> void cas2() {
  if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  uint32_t w1 = m68ki_next_word();
  uint32_t w2 = m68ki_next_word();
  uint32_t a1 = REG_D[(w1 >> 12) & 15];
  uint32_t a2 = REG_D[(w2 >> 12) & 15];
  uint32_t d1 = m68ki_read<Size>(a1);
  uint32_t d2 = m68ki_read<Size>(a2);
  uint32_t s1 = REG_D[w1 & 7] & m68ki_mask<Size>();
  uint32_t r1 = d1 - s1;
  m68ki_alu_flags_cmp<Size>(s1, d1, r1);
  bool equal = (r1 & m68ki_mask<Size>()) == 0;
  if (equal) {
    uint32_t s2 = REG_D[w2 & 7] & m68ki_mask<Size>();
    uint32_t r2 = d2 - s2;
    m68ki_alu_flags_cmp<Size>(s2, d2, r2);
    equal = (r2 & m68ki_mask<Size>()) == 0;
  }
  if (equal) {
    m68k_ICount -= 3;
    m68ki_write<Size>(a1, REG_D[(w1 >> 6) & 7]);
    m68ki_write<Size>(a2, REG_D[(w2 >> 6) & 7]);
  } else {
    m68ki_set_low<Size>(REG_D[w1 & 7], d1);
    m68ki_set_low<Size>(REG_D[w2 & 7], d2);
  }
}

// The function codes play no part: MOVES reaches the same memory map as any other access.
template <int Size, int Mode> void moves() {
  using Ea = m68ki_ea<Mode, Size>;
  if (!m68ki_fixed_model(M68KI_MODEL_010_UP)) return;
  if (!m68ki_fixed_supervisor()) return;
  uint32_t w = m68ki_next_word();
  uint32_t reg = (w >> 12) & 15;
  uint32_t a = Ea::address();
  bool extra = M68KI_MODEL_IS(M68KI_MODEL_020_ONLY);
  if (w & 0x800) {
    // Register to memory: the register as it is after the A7 step of (A7)+ and -(A7).
    m68ki_write<Size>(a, REG_D[reg] & m68ki_mask<Size>());
    if (Size == 4 && extra) m68k_ICount -= 2;
  } else {
    uint32_t v = m68ki_read<Size>(a);
    if (reg >= 8) REG_D[reg] = m68ki_sext<Size>(v);
    else m68ki_set_low<Size>(REG_D[reg], v);
    if (extra) m68k_ICount -= 2;
  }
}

// CALLM is stepped over: the address is formed (its words read in order, the argument count
// first) and discarded, and PC moves 2 further without a prefetch; no module call is made.
template <int Mode> void callm() {
  if (!m68ki_fixed_model(M68KI_MODEL_020_ONLY)) return;
  (void)m68ki_ea<Mode, 4>::address();
  REG_PC += 2;
}

void link_l_a7() {
  if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  REG_SP -= 4;
  m68ki_write_32(REG_SP, REG_SP);
  REG_SP += m68ki_next_long();
}

constexpr m68ki_fixed_form chk2_forms[] = {
    {EA_AW, 1, 0, 0, 22}, {EA_AL, 1, 0, 0, 22}, {EA_PCDI, 1, 0, 0, 23}, {EA_PCIX, 1, 0, 0, 23},
    {EA_AW, 2, 0, 0, 22}, {EA_AL, 2, 0, 0, 22}, {EA_PCDI, 2, 0, 0, 23}, {EA_PCIX, 2, 0, 0, 23},
    {EA_AW, 4, 0, 0, 22}, {EA_AL, 4, 0, 0, 22}, {EA_PCDI, 4, 0, 0, 23}, {EA_PCIX, 4, 0, 0, 23},
};
constexpr m68ki_fixed_form cas_forms[] = {
    {EA_PI7, 1, 0, 0, 16}, {EA_PD7, 1, 0, 0, 17}, {EA_AW, 1, 0, 0, 16}, {EA_AL, 1, 0, 0, 16},
    {EA_AW, 2, 0, 0, 16},  {EA_AL, 2, 0, 0, 16},  {EA_AW, 4, 0, 0, 16}, {EA_AL, 4, 0, 0, 16},
};
constexpr m68ki_fixed_form moves_forms[] = {
    {EA_PI7, 1, 0, 18, 9}, {EA_PD7, 1, 0, 20, 10}, {EA_AW, 1, 0, 26, 9}, {EA_AL, 1, 0, 30, 9},
    {EA_AW, 2, 0, 26, 9},  {EA_AL, 2, 0, 30, 9},   {EA_AW, 4, 0, 32, 9}, {EA_AL, 4, 0, 36, 9},
};

// CHK2/CMP2 and CAS number their sizes 0, 1, 2 and 1, 2, 3 in bits 10-9.
template <int Size> constexpr uint32_t chk2_size_bits() { return (uint32_t)(Size == 1 ? 0 : Size == 2 ? 1 : 2) << 9; }
template <int Size> constexpr uint32_t cas_size_bits() { return (uint32_t)(Size == 1 ? 1 : Size == 2 ? 2 : 3) << 9; }

}  // namespace

M68KI_ROWSET(fixed_020) {
  m68ki_fixed_each<chk2_forms>([&](auto i) {
    constexpr m68ki_fixed_form f = chk2_forms[decltype(i)::value];
    m68ki_fixed_row(sink, chk2_cmp2<f.size, f.mode>, 0x00C0 | chk2_size_bits<f.size>() | m68ki_ea_code(f.mode),
                    f.c000, f.c010, f.c020);
  });
  m68ki_fixed_each<cas_forms>([&](auto i) {
    constexpr m68ki_fixed_form f = cas_forms[decltype(i)::value];
    m68ki_fixed_row(sink, cas<f.size, f.mode>, 0x08C0 | cas_size_bits<f.size>() | m68ki_ea_code(f.mode), f.c000,
                    f.c010, f.c020);
  });
  m68ki_fixed_row(sink, cas2<2>, 0x0CFC, 0, 0, 12);
  m68ki_fixed_row(sink, cas2<4>, 0x0EFC, 0, 0, 12);
  m68ki_fixed_each<moves_forms>([&](auto i) {
    constexpr m68ki_fixed_form f = moves_forms[decltype(i)::value];
    m68ki_fixed_row(sink, moves<f.size, f.mode>, 0x0E00 | m68ki_fixed_size_code<f.size>() << 6 | m68ki_ea_code(f.mode),
                    f.c000, f.c010, f.c020);
  });
  // (xxx).W and (d16,PC) read one word before the step, as CALLM (d16,An) does: its handler.
  m68ki_fixed_row(sink, m68k_op_callm_di, 0x06F8, 0, 0, 64);
  m68ki_fixed_row(sink, callm<EA_AL>, 0x06F9, 0, 0, 64);
  m68ki_fixed_row(sink, m68k_op_callm_di, 0x06FA, 0, 0, 65);
  m68ki_fixed_row(sink, callm<EA_PCIX>, 0x06FB, 0, 0, 67);
  m68ki_fixed_row(sink, link_l_a7, 0x480F, 0, 0, 6);
}
