// MULU, MULS, DIVU, DIVS (word forms and the 020-class long forms), CHK, CHK2 and CMP2 on the forms
// that leave a register field free. No cost here depends on the operands.
#include "cpu/m68000/m68k_ops_alu.h"

namespace {

// ---- Multiply and divide, word forms ---------------------------------------------------------------

template <bool Signed, int Mode> void op_mul_w() {
  uint32_t s = m68ki_ea<Mode, 2>::read();
  uint32_t& dn = DX;
  uint32_t r = Signed ? (uint32_t)((int32_t)(int16_t)dn * (int32_t)(int16_t)s) : (dn & 0xFFFF) * s;
  dn = r;
  m68ki_set_nz_clear_vc<4>(r);
}

// Quotient in the low word, remainder in the high word. On overflow only V changes and Dn stays.
template <bool Signed, int Mode> void op_div_w() {
  uint32_t s = m68ki_ea<Mode, 2>::read();
  if (s == 0) {
    m68ki_raise_trap(5);
    return;
  }
  uint32_t& dn = DX;
  uint32_t q, r;
  if constexpr (Signed) {
    int32_t d = (int32_t)dn, v = (int16_t)s;
    // 0x80000000 / -1 is +2^31, which no 16-bit quotient holds (and no host division may see).
    if (d == INT32_MIN && v == -1) {
      FLAG_V = 0x80;
      return;
    }
    int32_t sq = d / v;
    if (sq < -32768 || sq > 32767) {
      FLAG_V = 0x80;
      return;
    }
    q = (uint32_t)sq;
    r = (uint32_t)(d % v);
  } else {
    q = dn / s;
    if (q > 0xFFFF) {
      FLAG_V = 0x80;
      return;
    }
    r = dn % s;
  }
  dn = (r & 0xFFFF) << 16 | (q & 0xFFFF);
  m68ki_set_nz_clear_vc<2>(q);
}

// ---- Long forms (68020 class) --------------------------------------------------------------------------

// Extension word: Dl in 14-12, signed in 11, 64-bit product in 10, Dh in 2-0.
template <int Mode> void op_mul_l() {
  if (!m68ki_alu_020()) return;
  uint32_t ext = m68ki_next_word();
  uint32_t s = m68ki_ea<Mode, 4>::read();
  uint32_t& dl = REG_D[(ext >> 12) & 7];
  bool sign = ext & 0x800;
  uint64_t p = sign ? (uint64_t)((int64_t)(int32_t)dl * (int64_t)(int32_t)s) : (uint64_t)dl * s;
  uint32_t hi = (uint32_t)(p >> 32), lo = (uint32_t)p;
  FLAG_C = 0;
  if (ext & 0x400) {
    // With Dh = Dl the register ends holding the low half.
    REG_D[ext & 7] = hi;
    dl = lo;
    FLAG_N = hi >> 24;
    FLAG_Z = hi | lo;
    FLAG_V = 0;
    return;
  }
  dl = lo;
  FLAG_N = lo >> 24;
  FLAG_Z = lo;
  bool fits = sign ? hi == ((lo & 0x80000000) ? 0xFFFFFFFFu : 0u) : hi == 0;
  FLAG_V = fits ? 0 : 0x80;
}

inline void div_l_result(uint32_t& dq, uint32_t& dr, uint32_t q, uint32_t r) {
  dr = r;
  dq = q;  // with Dr = Dq the register keeps the quotient
  m68ki_set_nz_clear_vc<4>(q);
}

// Extension word: Dq in 14-12, signed in 11, 64-bit dividend Dr:Dq in 10, Dr in 2-0.
template <int Mode> void op_div_l() {
  if (!m68ki_alu_020()) return;
  uint32_t ext = m68ki_next_word();
  uint32_t divisor = m68ki_ea<Mode, 4>::read();
  if (divisor == 0) {
    m68ki_raise_trap(5);
    return;
  }
  uint32_t& dq = REG_D[(ext >> 12) & 7];
  uint32_t& dr = REG_D[ext & 7];
  bool sign = ext & 0x800;

  if (!(ext & 0x400)) {
    if (!sign) {
      div_l_result(dq, dr, dq / divisor, dq % divisor);
      return;
    }
    int32_t d = (int32_t)dq, v = (int32_t)divisor;
    // 0x80000000 / -1 is +2^31: an overflow, as for any quotient outside 32 signed bits.
    if (d == INT32_MIN && v == -1) {
      FLAG_V = 0x80;
      return;
    }
    div_l_result(dq, dr, (uint32_t)(d / v), (uint32_t)(d % v));
    return;
  }

  uint64_t dividend = (uint64_t)dr << 32 | dq;
  if (!sign) {
    if (dr >= divisor) {
      FLAG_V = 0x80;
      return;
    }
    div_l_result(dq, dr, (uint32_t)(dividend / divisor), (uint32_t)(dividend % divisor));
    return;
  }
  bool neg_dividend = dr & 0x80000000;
  bool neg_divisor = divisor & 0x80000000;
  uint64_t mag = neg_dividend ? 0 - dividend : dividend;
  uint32_t dmag = neg_divisor ? 0 - divisor : divisor;
  if ((uint32_t)(mag >> 32) >= dmag) {
    FLAG_V = 0x80;
    return;
  }
  uint32_t q = (uint32_t)(mag / dmag), r = (uint32_t)(mag % dmag);
  // A negative quotient may reach -2^31, a positive one stops at 2^31 - 1.
  bool neg_q = neg_dividend != neg_divisor;
  if (q > (neg_q ? 0x80000000u : 0x7FFFFFFFu)) {
    FLAG_V = 0x80;
    return;
  }
  if (neg_dividend) r = 0 - r;
  if (neg_q) q = 0 - q;
  div_l_result(dq, dr, q, r);
}

// ---- Bounds checks -------------------------------------------------------------------------------------

// Z, V, C are written before the test; N only when the exception is taken.
template <int Mode, int Size> void op_chk() {
  if constexpr (Size == 4) {
    if (!m68ki_alu_020()) return;
  }
  int32_t b = (int32_t)m68ki_sext<Size>(m68ki_ea<Mode, Size>::read());
  int32_t d = (int32_t)m68ki_sext<Size>(DX);
  FLAG_Z = (uint32_t)d & m68ki_mask<Size>();
  FLAG_V = 0;
  FLAG_C = 0;
  if (d >= 0 && d <= b) return;
  FLAG_N = d < 0 ? 0x80 : 0;
  m68ki_raise_trap(6);
}

// Extension word: register in 15-12 (8-15 address registers), CHK2 in bit 11. The lower bound's
// top bit chooses a signed or an unsigned check.
template <int Mode, int Size> void op_chk2_cmp2() {
  if (!m68ki_alu_020()) return;
  uint32_t ext = m68ki_next_word();
  uint32_t a = m68ki_ea<Mode, Size>::address();
  uint32_t lo = m68ki_read<Size>(a);
  uint32_t hi = m68ki_read<Size>(a + Size);
  bool is_areg = ext & 0x8000;
  uint32_t v = m68ki_cpu.regs[(ext >> 12) & 15];
  bool sign = lo & (1u << (Size * 8 - 1));
  bool in;
  if constexpr (Size == 4) {
    in = sign ? (int32_t)lo <= (int32_t)v && (int32_t)v <= (int32_t)hi : lo <= v && v <= hi;
  } else {
    if (sign) {
      lo = m68ki_sext<Size>(lo);
      hi = m68ki_sext<Size>(hi);
      if (!is_areg) v = m68ki_sext<Size>(v);
    } else if (!is_areg) {
      v &= m68ki_mask<Size>();
    }
    // An address register is compared with all 32 bits, as a signed number.
    in = (int32_t)lo <= (int32_t)v && (int32_t)v <= (int32_t)hi;
  }
  FLAG_C = in ? 0 : 0x100;
  FLAG_Z = (v == lo || v == hi) ? 0 : 1;
  if (!in && (ext & 0x800)) m68ki_raise_trap(6);
}

// ---- Rows ----------------------------------------------------------------------------------------------

constexpr int control_modes[] = {EA_AI, EA_DI, EA_IX};

constexpr m68ki_alu_cycles cyc(int mode, int size, int c000, int c010, int c020) {
  int ea0 = c000 ? m68ki_ea_cycles_000(mode, size) : 0;
  return {c000 ? c000 + ea0 : 0, c010 ? c010 + ea0 : 0, c020 + m68ki_ea_cycles_020(mode, size)};
}

}  // namespace

M68KI_ROWSET(alu_muldiv) {
  m68ki_alu_each<m68ki_alu_data_src>([&](auto m) {
    constexpr int M = decltype(m)::value;
    m68ki_alu_row(sink, op_mul_w<false, M>, 0xC0C0, true, M, cyc(M, 2, 54, 30, 27));
    m68ki_alu_row(sink, op_mul_w<true, M>, 0xC1C0, true, M, cyc(M, 2, 54, 32, 27));
    m68ki_alu_row(sink, op_div_w<false, M>, 0x80C0, true, M, cyc(M, 2, 140, 108, 44));
    m68ki_alu_row(sink, op_div_w<true, M>, 0x81C0, true, M, cyc(M, 2, 158, 122, 56));
  });
  m68ki_alu_each<m68ki_alu_dreg_mem>([&](auto m) {
    constexpr int M = decltype(m)::value;
    m68ki_alu_row(sink, op_mul_l<M>, 0x4C00, false, M, cyc(M, 4, 0, 0, 43));
    m68ki_alu_row(sink, op_div_l<M>, 0x4C40, false, M, cyc(M, 4, 0, 0, 84));
  });
}

M68KI_ROWSET(alu_bounds) {
  m68ki_alu_each<m68ki_alu_data_src>([&](auto m) {
    constexpr int M = decltype(m)::value;
    m68ki_alu_row(sink, op_chk<M, 2>, 0x4180, true, M, cyc(M, 2, 10, 8, 8));
    m68ki_alu_row(sink, op_chk<M, 4>, 0x4100, true, M, cyc(M, 4, 0, 0, 8));
  });
  m68ki_alu_sizes([&](auto sz) {
    constexpr int S = decltype(sz)::value;
    m68ki_alu_each<control_modes>([&](auto m) {
      constexpr int M = decltype(m)::value;
      m68ki_alu_row(sink, op_chk2_cmp2<M, S>, (uint32_t)(m68ki_alu_size_code(S) << 9) | 0x00C0, false, M,
                    cyc(M, S, 0, 0, 18));
    });
  });
}
