// ABCD, SBCD, NBCD and the 020-class PACK and UNPK on the forms that leave a register field free.
// Any byte, valid BCD or not, goes through the same decimal correction.
#include "cpu/m68000/m68k_ops_alu.h"

namespace {

// Z is only ever cleared, so a chain of these tests a whole decimal number.
inline void bcd_flags(uint32_t out, uint32_t v_word, bool carry) {
  FLAG_N = out;
  FLAG_V = v_word;
  FLAG_X = FLAG_C = carry ? 0x100 : 0;
  FLAG_Z |= out & 0xFF;
}

inline uint32_t abcd(uint32_t s, uint32_t d) {
  uint32_t x = m68ki_alu_x();
  uint32_t low = (s & 0x0F) + (d & 0x0F) + x;
  uint32_t sum = s + d + x;
  uint32_t r = low >= 10 ? sum + 6 : sum;
  bool carry = r >= 0xA0;
  if (carry) r -= 0xA0;
  bcd_flags(r, r & ~sum, carry);
  return r & 0xFF;
}

inline uint32_t sbcd(uint32_t s, uint32_t d) {
  int32_t x = (int32_t)m68ki_alu_x();
  int32_t low = (int32_t)(d & 0x0F) - (int32_t)(s & 0x0F) - x;
  int32_t corr = low < 0 ? 6 : 0;
  int32_t diff = (int32_t)d - (int32_t)s - x;
  bool borrow = diff < 0 || diff < corr;
  int32_t t = diff < 0 ? diff + 0xA0 : diff;
  uint32_t out = (uint32_t)(t - corr) & 0xFF;
  bcd_flags(out, (uint32_t)diff & ~out, borrow);
  return out;
}

enum { ABCD, SBCD };

template <int Op> inline uint32_t bcd(uint32_t s, uint32_t d) { return Op == ABCD ? abcd(s, d) : sbcd(s, d); }

template <int Op> void op_bcd_rr() {
  uint32_t& dx = DX;
  m68ki_set_low<1>(dx, bcd<Op>(DY & 0xFF, dx & 0xFF));
}

// -(Ay),-(Ax): the source first; A7 steps by 2.
template <int Op, bool SrcA7, bool DstA7> void op_bcd_mm() {
  uint32_t& ay = REG_A[SrcA7 ? 7 : M68KI_Y];
  ay -= SrcA7 ? 2 : 1;
  uint32_t s = m68ki_read_8(ay);
  uint32_t& ax = REG_A[DstA7 ? 7 : M68KI_X];
  ax -= DstA7 ? 2 : 1;
  uint32_t a = ax;
  m68ki_write_8(a, bcd<Op>(s, m68ki_read_8(a)));
}

// Operand 0 with X clear writes nothing at all.
template <int Mode> void op_nbcd() {
  using Ea = m68ki_ea<Mode, 1>;
  uint32_t a;
  uint32_t d = Ea::read_rmw(a);
  int32_t diff = -(int32_t)d - (int32_t)m68ki_alu_x();
  if (diff == 0) {
    FLAG_V = 0;
    FLAG_X = FLAG_C = 0;
    FLAG_N = 0;
    return;
  }
  int32_t t = ((d & 0x0F) || (diff & 0x0F)) ? diff : (diff & 0xF0) + 6;
  uint32_t out = (uint32_t)(t + 0x9A) & 0xFF;
  bcd_flags(out, (uint32_t)diff & ~out, true);
  Ea::write_rmw(a, out);
}

// ---- PACK and UNPK (68020 class) -----------------------------------------------------------------------

inline uint32_t pack(uint32_t w) { return ((w >> 4) & 0xF0) | (w & 0x0F); }
inline uint32_t unpack(uint32_t b) { return (b & 0x0F) | ((b << 4) & 0x0F00); }

void op_pack_rr() {
  if (!m68ki_alu_020()) return;
  uint32_t adj = m68ki_next_word();
  m68ki_set_low<1>(DX, pack((DY + adj) & 0xFFFF));
}

// The byte at the higher address is the low byte of the word; the adjustment word is read after
// the two source bytes.
template <bool SrcA7, bool DstA7> void op_pack_mm() {
  if (!m68ki_alu_020()) return;
  uint32_t& ay = REG_A[SrcA7 ? 7 : M68KI_Y];
  ay -= SrcA7 ? 2 : 1;
  uint32_t lo = m68ki_read_8(ay);
  ay -= SrcA7 ? 2 : 1;
  uint32_t hi = m68ki_read_8(ay);
  uint32_t adj = m68ki_next_word();
  uint32_t& ax = REG_A[DstA7 ? 7 : M68KI_X];
  ax -= DstA7 ? 2 : 1;
  m68ki_write_8(ax, pack((hi << 8 | lo) + adj));
}

void op_unpk_rr() {
  if (!m68ki_alu_020()) return;
  uint32_t adj = m68ki_next_word();
  m68ki_set_low<2>(DX, unpack(DY) + adj);
}

// The low byte of the result goes to the higher address, written first.
template <bool SrcA7, bool DstA7> void op_unpk_mm() {
  if (!m68ki_alu_020()) return;
  uint32_t& ay = REG_A[SrcA7 ? 7 : M68KI_Y];
  ay -= SrcA7 ? 2 : 1;
  uint32_t b = m68ki_read_8(ay);
  uint32_t w = unpack(b) + m68ki_next_word();
  uint32_t& ax = REG_A[DstA7 ? 7 : M68KI_X];
  ax -= DstA7 ? 2 : 1;
  m68ki_write_8(ax, w);
  ax -= DstA7 ? 2 : 1;
  m68ki_write_8(ax, w >> 8);
}

// Register form, memory form, A7 as source, A7 as destination (both A7 is a fixed row).
void pair_rows(m68ki_row_sink& sink, uint32_t base, m68ki_handler rr, m68ki_handler mm, m68ki_handler mm_src7,
               m68ki_handler mm_dst7, m68ki_alu_cycles reg, m68ki_alu_cycles mem) {
  sink.add(rr, 0xF1F8, base, (uint8_t)reg.c000, (uint8_t)reg.c010, (uint8_t)reg.c020);
  sink.add(mm, 0xF1F8, base | 0x008, (uint8_t)mem.c000, (uint8_t)mem.c010, (uint8_t)mem.c020);
  sink.add(mm_src7, 0xF1FF, base | 0x00F, (uint8_t)mem.c000, (uint8_t)mem.c010, (uint8_t)mem.c020);
  sink.add(mm_dst7, 0xFFF8, base | 0xE08, (uint8_t)mem.c000, (uint8_t)mem.c010, (uint8_t)mem.c020);
}

}  // namespace

M68KI_ROWSET(alu_bcd) {
  pair_rows(sink, 0xC100, op_bcd_rr<ABCD>, op_bcd_mm<ABCD, false, false>, op_bcd_mm<ABCD, true, false>,
            op_bcd_mm<ABCD, false, true>, {6, 6, 4}, {18, 18, 16});
  pair_rows(sink, 0x8100, op_bcd_rr<SBCD>, op_bcd_mm<SBCD, false, false>, op_bcd_mm<SBCD, true, false>,
            op_bcd_mm<SBCD, false, true>, {6, 6, 4}, {18, 18, 16});
  pair_rows(sink, 0x8140, op_pack_rr, op_pack_mm<false, false>, op_pack_mm<true, false>, op_pack_mm<false, true>,
            {0, 0, 6}, {0, 0, 13});
  pair_rows(sink, 0x8180, op_unpk_rr, op_unpk_mm<false, false>, op_unpk_mm<true, false>, op_unpk_mm<false, true>,
            {0, 0, 8}, {0, 0, 13});
  m68ki_alu_each<m68ki_alu_dreg_mem>([&](auto m) {
    constexpr int M = decltype(m)::value;
    int c = M == EA_DN ? 6 : 8 + m68ki_ea_cycles_000(M, 1);
    m68ki_alu_row(sink, op_nbcd<M>, 0x4800, false, M, {c, c, M == EA_DN ? 6 : 6 + m68ki_ea_cycles_020(M, 1)});
  });
}
