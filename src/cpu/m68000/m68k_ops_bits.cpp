// BTST, BCHG, BCLR, BSET, TAS, the 020-class bit-field instructions and CAS, on the forms that leave
// a register field free.
#include <bit>

#include "cpu/m68000/m68k_ops_alu.h"

namespace {

enum { BTST, BCHG, BCLR, BSET };

template <int Op> inline uint32_t bit_apply(uint32_t v, uint32_t mask) {
  if constexpr (Op == BCHG) return v ^ mask;
  else if constexpr (Op == BCLR) return v & ~mask;
  else return v | mask;
}

// The bit number: low bits of Dn, or of the word after the opcode (read before the address words).
// A register operand is 32 bits wide, a memory operand one byte. Only Z changes.
template <int Op, bool Static, int Mode> void op_bit() {
  uint32_t bit = Static ? m68ki_next_word() : DX;
  if constexpr (Mode == EA_DN) {
    uint32_t& d = DY;
    uint32_t mask = 1u << (bit & 31);
    FLAG_Z = d & mask;
    if constexpr (Op != BTST) d = bit_apply<Op>(d, mask);
  } else if constexpr (Mode == EA_IMM) {
    FLAG_Z = m68ki_ea<EA_IMM, 1>::read() & (1u << (bit & 7));
  } else {
    using Ea = m68ki_ea<Mode, 1>;
    uint32_t mask = 1u << (bit & 7);
    uint32_t a;
    uint32_t v = Ea::read_rmw(a);
    FLAG_Z = v & mask;
    if constexpr (Op != BTST) Ea::write_rmw(a, bit_apply<Op>(v, mask));
  }
}

// The write-back of a memory operand is the Sek interface's choice (it answers 1 to allow it).
template <int Mode> void op_tas() {
  if constexpr (Mode == EA_DN) {
    uint32_t& d = DY;
    m68ki_set_nz_clear_vc<1>(d & 0xFF);
    d |= 0x80;
  } else {
    uint32_t a = m68ki_ea<Mode, 1>::address();
    uint32_t v = m68ki_read_8(a);
    m68ki_set_nz_clear_vc<1>(v);
    if (M68KTASCallback() == 1) m68ki_write_8(a, v | 0x80);
  }
}

// ---- Bit fields (68020 class) ------------------------------------------------------------------------------

enum { BFTST, BFEXTU, BFCHG, BFEXTS, BFCLR, BFFFO, BFSET, BFINS };

inline uint32_t rotl(uint32_t v, uint32_t k) { return std::rotl(v, (int)(k & 31)); }
inline uint32_t rotr(uint32_t v, uint32_t k) { return std::rotr(v, (int)(k & 31)); }

// Offset and width from the extension word: the offset from Dn (signed) or bits 10-6, the width
// from Dn or bits 4-0, reduced to 1-32.
struct bf_field {
  int32_t offset;
  uint32_t width;
  uint32_t mask;  // the top `width` bits
};
inline bf_field bf_decode(uint32_t ext) {
  bf_field f;
  f.offset = (ext & 0x800) ? (int32_t)REG_D[(ext >> 6) & 7] : (int32_t)((ext >> 6) & 31);
  uint32_t w = (ext & 0x20) ? REG_D[ext & 7] : ext;
  f.width = ((w - 1) & 31) + 1;
  f.mask = 0xFFFFFFFFu << (32 - f.width);
  return f;
}

// BFEXTU, BFEXTS, BFFFO on the field held in the top bits of f; offset is what BFFFO adds.
template <int Op> inline void bf_extract(uint32_t ext, uint32_t f, const bf_field& bf, uint32_t offset) {
  uint32_t res = f;
  if (bf.width != 32) res = Op == BFEXTS ? (uint32_t)((int32_t)f >> (32 - bf.width)) : f >> (32 - bf.width);
  FLAG_N = f >> 24;
  FLAG_Z = res;
  FLAG_V = 0;
  FLAG_C = 0;
  uint32_t& dn = REG_D[(ext >> 12) & 7];
  if constexpr (Op == BFFFO) {
    uint32_t field = f & bf.mask;
    dn = offset + (field ? (uint32_t)std::countl_zero(field) : bf.width);
  } else {
    dn = res;
  }
}

// A register operand: the offset modulo 32, the field wrapping from bit 0 to bit 31.
template <int Op> void op_bf_reg() {
  if (!m68ki_alu_020()) return;
  uint32_t ext = m68ki_next_word();
  bf_field bf = bf_decode(ext);
  uint32_t o = (uint32_t)bf.offset & 31;
  uint32_t& reg = DY;
  uint32_t f = rotl(reg, o);
  uint32_t m = rotr(bf.mask, o);
  if constexpr (Op == BFEXTU || Op == BFEXTS || Op == BFFFO) {
    bf_extract<Op>(ext, f, bf, o);
    return;
  }
  FLAG_V = 0;
  FLAG_C = 0;
  if constexpr (Op == BFINS) {
    uint32_t src = REG_D[(ext >> 12) & 7];
    uint32_t ins = bf.width == 32 ? src : src << (32 - bf.width);
    FLAG_N = ins >> 24;
    FLAG_Z = ins;
    reg = rotr(ins, o) | (reg & ~m);
    return;
  }
  FLAG_N = f >> 24;
  FLAG_Z = reg & m;
  if constexpr (Op == BFCHG) reg ^= m;
  else if constexpr (Op == BFCLR) reg &= ~m;
  else if constexpr (Op == BFSET) reg |= m;
}

// A memory operand: the long at the field's first byte and, when the field runs past it, the top
// bits of the byte after. The long is read (and written) before the fifth byte.
template <int Op, int Mode> void op_bf_mem() {
  if (!m68ki_alu_020()) return;
  uint32_t ext = m68ki_next_word();
  bf_field bf = bf_decode(ext);
  uint32_t a = m68ki_ea<Mode, 4>::address() + (uint32_t)(bf.offset >> 3);  // floor(offset / 8)
  uint32_t o = (uint32_t)bf.offset & 7;
  bool five = o + bf.width > 32;
  uint32_t m_long = bf.mask >> o;
  uint32_t m_five = (bf.mask << (8 - o)) & 0xFF;
  uint32_t data = m68ki_read_32(a);

  if constexpr (Op == BFEXTU || Op == BFEXTS || Op == BFFFO) {
    uint32_t f = data << o;
    if (five) f |= (m68ki_read_8(a + 4) << o) >> 8;
    bf_extract<Op>(ext, f, bf, (uint32_t)bf.offset);
    return;
  }
  FLAG_V = 0;
  FLAG_C = 0;
  if constexpr (Op == BFINS) {
    uint32_t src = REG_D[(ext >> 12) & 7];
    uint32_t ins = bf.width == 32 ? src : src << (32 - bf.width);
    FLAG_N = ins >> 24;
    FLAG_Z = ins;
    m68ki_write_32(a, (ins >> o) | (data & ~m_long));
    if (five) {
      uint32_t b = m68ki_read_8(a + 4);
      m68ki_write_8(a + 4, (b & ~m_five) | ((ins << (8 - o)) & 0xFF));
    }
    return;
  }
  FLAG_N = (data << o) >> 24;
  uint32_t z = data & m_long;
  if constexpr (Op != BFTST) m68ki_write_32(a, Op == BFCHG ? data ^ m_long : Op == BFCLR ? data & ~m_long : data | m_long);
  if (five) {
    uint32_t b = m68ki_read_8(a + 4);
    z |= b & m_five;
    if constexpr (Op != BFTST) m68ki_write_8(a + 4, Op == BFCHG ? b ^ m_five : Op == BFCLR ? b & ~m_five : b | m_five);
  }
  FLAG_Z = z;
}

// ---- Compare and swap (68020 class) ---------------------------------------------------------------------

// Extension word: Du in 8-6, Dc in 2-0. The read and the write are separate bus calls.
template <int Mode, int Size> void op_cas() {
  if (!m68ki_alu_020()) return;
  uint32_t ext = m68ki_next_word();
  uint32_t a = m68ki_ea<Mode, Size>::address();
  uint32_t d = m68ki_read<Size>(a);
  uint32_t& dc = REG_D[ext & 7];
  uint32_t c = dc & m68ki_mask<Size>();
  uint32_t r = d - c;
  m68ki_alu_flags_cmp<Size>(c, d, r);
  if ((r & m68ki_mask<Size>()) == 0) {
    m68k_ICount -= 3;
    m68ki_write<Size>(a, REG_D[(ext >> 6) & 7]);
  } else {
    m68ki_set_low<Size>(dc, d);
  }
}

// ---- Rows ----------------------------------------------------------------------------------------------

constexpr int btst_modes[] = {EA_DN, EA_AI, EA_PI, EA_PI7, EA_PD, EA_PD7, EA_DI,
                              EA_IX, EA_AW, EA_AL, EA_PCDI, EA_PCIX, EA_IMM};
constexpr int bit_modes[] = {EA_DN, EA_AI, EA_PI, EA_PI7, EA_PD, EA_PD7, EA_DI, EA_IX, EA_AW, EA_AL};
constexpr int bf_mem_modes[] = {EA_AI, EA_DI, EA_IX};

// Register and memory base cycles (68000, 68010, 68020 class) of the dynamic and static forms.
constexpr m68ki_alu_cycles bit_reg_cycles[2][4] = {{{6, 6, 4}, {8, 8, 4}, {10, 10, 4}, {8, 8, 4}},
                                                   {{10, 10, 4}, {12, 12, 4}, {14, 14, 4}, {12, 12, 4}}};
constexpr m68ki_alu_cycles bit_mem_cycles[2][4] = {{{4, 4, 4}, {8, 8, 4}, {8, 10, 4}, {8, 8, 4}},
                                                   {{8, 8, 4}, {12, 12, 4}, {12, 12, 4}, {12, 12, 4}}};

// The word immediate of BTST Dn,#imm counts the word immediate time.
constexpr m68ki_alu_cycles plus_ea(m68ki_alu_cycles base, int mode) {
  int e0 = m68ki_ea_cycles_000(mode, mode == EA_IMM ? 2 : 1);
  return {base.c000 + e0, base.c010 + e0, base.c020 + m68ki_ea_cycles_020(mode, 2)};
}

// Bit-field cycles on the 68020 class: Dn, (An), (d16,An), (d8,An,Xn).
constexpr uint8_t bf_cycles[8][4] = {{6, 17, 18, 20},  {8, 19, 20, 22},  {12, 24, 25, 27}, {8, 19, 20, 22},
                                     {12, 24, 25, 27}, {18, 32, 33, 35}, {12, 24, 25, 27}, {10, 21, 22, 24}};

template <int Op> void bit_rows(m68ki_row_sink& sink) {
  auto dynamic = [&](auto m) {
    constexpr int M = decltype(m)::value;
    m68ki_alu_cycles c = M == EA_DN ? bit_reg_cycles[0][Op] : plus_ea(bit_mem_cycles[0][Op], M);
    m68ki_alu_row(sink, op_bit<Op, false, M>, 0x0100 | Op << 6, true, M, c);
  };
  if constexpr (Op == BTST) m68ki_alu_each<btst_modes>(dynamic);
  else m68ki_alu_each<bit_modes>(dynamic);
  m68ki_alu_each<m68ki_alu_dreg_mem>([&](auto m) {
    constexpr int M = decltype(m)::value;
    m68ki_alu_cycles c = M == EA_DN ? bit_reg_cycles[1][Op] : plus_ea(bit_mem_cycles[1][Op], M);
    m68ki_alu_row(sink, op_bit<Op, true, M>, 0x0800 | Op << 6, false, M, c);
  });
}

template <int Op> void bf_rows(m68ki_row_sink& sink) {
  const uint32_t base = 0xE8C0 | (uint32_t)Op << 8;
  sink.add(op_bf_reg<Op>, 0xFFF8, base, 0, 0, bf_cycles[Op][0]);
  m68ki_static_for<0, 3>([&](auto i) {
    constexpr int M = bf_mem_modes[decltype(i)::value];
    sink.add(op_bf_mem<Op, M>, 0xFFF8, base | m68ki_ea_code(M), 0, 0, bf_cycles[Op][1 + decltype(i)::value]);
  });
}

}  // namespace

M68KI_ROWSET(alu_bits) {
  bit_rows<BTST>(sink);
  bit_rows<BCHG>(sink);
  bit_rows<BCLR>(sink);
  bit_rows<BSET>(sink);
  m68ki_alu_each<m68ki_alu_dreg_mem>([&](auto m) {
    constexpr int M = decltype(m)::value;
    m68ki_alu_cycles c = M == EA_DN ? m68ki_alu_cycles{4, 4, 4} : plus_ea({14, 14, 12}, M);
    m68ki_alu_row(sink, op_tas<M>, 0x4AC0, false, M, c);
  });
}

M68KI_ROWSET(alu_bitfield) {
  m68ki_static_for<0, 8>([&](auto op) { bf_rows<decltype(op)::value>(sink); });
  m68ki_alu_sizes([&](auto sz) {
    constexpr int S = decltype(sz)::value;
    m68ki_alu_each<m68ki_alu_mem_free>([&](auto m) {
      constexpr int M = decltype(m)::value;
      m68ki_alu_row(sink, op_cas<M, S>, (uint32_t)(S == 1 ? 0x0AC0 : S == 2 ? 0x0CC0 : 0x0EC0), false, M,
                    {0, 0, 12 + m68ki_ea_cycles_020(M, S)});
    });
  });
}
