// Handler templates of MOVE, MOVEA, CLR and PEA, shared with the fixed-opcode rows, whose forms
// are instantiations of the same templates with both operands fixed.
#pragma once

#include "cpu/m68000/m68kcpu.h"

// MOVE: source address and read, then the destination's address (its extension words after the
// source operand), write, flags.
template <int Size, int Src, int Dst>
void m68k_op_move() {
  uint32_t v = m68ki_ea<Src, Size>::read();
  using D = m68ki_ea<Dst, Size, FIELD_X>;
  if constexpr (Size == 4 && Dst == EA_PD) {
    // Two word writes, low word first.
    uint32_t& r = D::areg();
    r -= 4;
    m68ki_write_16(r + 2, v & 0xFFFF);
    m68ki_write_16(r, v >> 16);
  } else {
    D::write(v);
  }
  m68ki_set_nz_clear_vc<Size>(v);
}

template <int Size, int Src>
void m68k_op_movea() {
  uint32_t v = m68ki_ea<Src, Size>::read();
  AX = m68ki_sext<Size>(v);
}

// CLR: no read, one write of zero.
template <int Size, int Mode>
void m68k_op_clr() {
  m68ki_ea<Mode, Size>::write(0);
  FLAG_N = FLAG_Z = FLAG_V = FLAG_C = 0;
}

// PEA: address first (extension words), then the push.
template <int Mode>
void m68k_op_pea() {
  uint32_t ea = m68ki_ea<Mode, 4>::address();
  m68ki_push_32(ea);
}

// LEA: the effective address, unmasked, into Ax.
template <int Mode>
void m68k_op_lea() {
  AX = m68ki_ea<Mode, 4>::address();
}

// 68000-column cycles of MOVE: 4 + source time + destination time (-(An) as destination costs as
// (An)).
constexpr int m68ki_move_cycles_000(int size, int src, int dst) {
  int d = dst == EA_PD ? m68ki_ea_cycles_000(EA_AI, size)
          : dst == EA_PD7 ? m68ki_ea_cycles_000(EA_AI, size)
          : m68ki_ea_cycles_000(dst, size);
  if (dst == EA_AN) d = 0;
  return 4 + m68ki_ea_cycles_000(src, size) + d;
}
constexpr int m68ki_move_cycles_020(int size, int src, int dst) {
  constexpr uint8_t s[EA_MODE_COUNT] = {0, 0, 4, 4, 5, 5, 7, 4, 4, 5, 7, 2, 4, 5};
  constexpr uint8_t d[EA_MODE_COUNT] = {0, 0, 2, 2, 3, 3, 5, 2, 4, 0, 0, 0, 2, 3};
  int sv = s[src];
  if (src == EA_IMM && size == 4) sv = 4;
  return 2 + sv + d[dst];
}
