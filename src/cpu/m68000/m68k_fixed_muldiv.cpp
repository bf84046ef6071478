// Long multiply and divide (MULU.L, MULS.L, DIVU.L, DIVS.L) with fixed operands; the extension
// word picks signed or unsigned and the 32- or 64-bit form.
#include "cpu/m68000/m68k_fixed.h"

namespace {

// The 32-bit operand: data path for absolute modes, fetch path for PC-relative ones.
template <int Mode> uint32_t long_operand() { return m68ki_ea<Mode, 4>::read(); }

template <int Mode> void mull() {
  if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  uint32_t ext = m68ki_next_word();
  uint32_t s = long_operand<Mode>();
  uint32_t& dl = REG_D[(ext >> 12) & 7];
  uint32_t& dh = REG_D[ext & 7];
  bool is_signed = (ext & 0x800) != 0;
  uint64_t product = is_signed ? (uint64_t)((int64_t)(int32_t)s * (int64_t)(int32_t)dl) : (uint64_t)s * dl;
  uint32_t lo = (uint32_t)product, hi = (uint32_t)(product >> 32);
  FLAG_C = 0;
  if (ext & 0x400) {
    // Dh first, so Dl holds the low half when both name the same register.
    dh = hi;
    dl = lo;
    FLAG_N = hi >> 24;
    FLAG_Z = lo | hi;
    FLAG_V = 0;
  } else {
    dl = lo;
    FLAG_N = lo >> 24;
    FLAG_Z = lo;
    uint32_t fits = is_signed ? ((lo & 0x80000000u) ? 0xFFFFFFFFu : 0) : 0;
    FLAG_V = hi != fits ? 0x80 : 0;
  }
}

// Overflow sets V and leaves the registers and the other flags.
inline void div_overflow() { FLAG_V = 0x80; }

template <int Mode> void divl() {
  if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  uint32_t ext = m68ki_next_word();
  uint32_t v = long_operand<Mode>();
  if (v == 0) {
    m68ki_raise_trap(5);
    return;
  }
  uint32_t& dq = REG_D[(ext >> 12) & 7];
  uint32_t& dr = REG_D[ext & 7];
  bool is_signed = (ext & 0x800) != 0;
  uint32_t q, r;
  if (!(ext & 0x400)) {
    if (!is_signed) {
      q = dq / v;
      r = dq % v;
    } else {
      // -2^31 / -1 does not fit in 32 bits.
      if (dq == 0x80000000u && v == 0xFFFFFFFFu) {
        div_overflow();
        return;
      }
      q = (uint32_t)((int32_t)dq / (int32_t)v);
      r = (uint32_t)((int32_t)dq % (int32_t)v);
    }
  } else {
    uint64_t dividend = (uint64_t)dr << 32 | dq;
    if (!is_signed) {
      if (dr >= v) {
        div_overflow();
        return;
      }
      q = (uint32_t)(dividend / v);
      r = (uint32_t)(dividend % v);
    } else {
      bool neg_dividend = (dr & 0x80000000u) != 0;
      bool neg_divisor = (v & 0x80000000u) != 0;
      uint64_t mag = neg_dividend ? 0 - dividend : dividend;
      uint32_t mag_v = neg_divisor ? 0 - v : v;
      if ((mag >> 32) >= mag_v) {
        div_overflow();
        return;
      }
      uint64_t mq = mag / mag_v;
      uint32_t mr = (uint32_t)(mag % mag_v);
      bool neg_q = neg_dividend != neg_divisor;
      if (mq > (neg_q ? 0x80000000ull : 0x7FFFFFFFull)) {
        div_overflow();
        return;
      }
      q = neg_q ? 0 - (uint32_t)mq : (uint32_t)mq;
      r = neg_dividend ? 0 - mr : mr;
    }
  }
  // Dr first, so Dq holds the quotient when both name the same register.
  dr = r;
  dq = q;
  FLAG_N = q >> 24;
  FLAG_Z = q;
  FLAG_V = FLAG_C = 0;
}

// Cycles on the 68020 column (the earlier models lack the forms): MULx.L and DIVx.L by mode. The
// charge is the same for every form, operand value and outcome.
struct muldiv_form {
  int mode;
  uint8_t mul, div;
};
constexpr muldiv_form muldiv_forms[] = {
    {EA_AW, 47, 88}, {EA_AL, 47, 88}, {EA_PCDI, 48, 89}, {EA_PCIX, 50, 91}, {EA_IMM, 47, 88},
};

}  // namespace

M68KI_ROWSET(fixed_muldiv) {
  m68ki_fixed_each<muldiv_forms>([&](auto i) {
    constexpr muldiv_form f = muldiv_forms[decltype(i)::value];
    m68ki_fixed_row(sink, mull<f.mode>, 0x4C00 | m68ki_ea_code(f.mode), 0, 0, f.mul);
    m68ki_fixed_row(sink, divl<f.mode>, 0x4C40 | m68ki_ea_code(f.mode), 0, 0, f.div);
  });
}
