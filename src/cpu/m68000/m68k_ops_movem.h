// MOVEM templates, shared with the fixed-opcode rows of the absolute and PC-relative forms.
#pragma once

#include "cpu/m68000/m68kcpu.h"

// Registers to memory, control modes: D0..D7, A0..A7 at ascending addresses.
template <int Size, int Mode>
void m68k_op_movem_re() {
  uint32_t list = m68ki_next_word();
  uint32_t count = 0;
  if constexpr (Mode == EA_PD) {
    // Predecrement: bit 0 is A7; longs go as two word writes, low word first. Ay is written back
    // only at the end, so a listed Ay is stored with its old value.
    uint32_t a = AY;
    for (int i = 0; i < 16; i++) {
      if (!(list >> i & 1)) continue;
      uint32_t v = m68ki_cpu.regs[15 - i];
      if constexpr (Size == 2) {
        a -= 2;
        m68ki_write_16(a, v);
      } else {
        m68ki_write_16(a - 2, v & 0xFFFF);
        a -= 4;
        m68ki_write_16(a, v >> 16);
      }
      count++;
    }
    AY = a;
  } else {
    uint32_t a = m68ki_ea<Mode, Size>::address();
    for (int i = 0; i < 16; i++) {
      if (!(list >> i & 1)) continue;
      m68ki_write<Size>(a, m68ki_cpu.regs[i]);
      a += Size;
      count++;
    }
  }
  m68k_ICount -= count << (Size == 2 ? m68ki_cpu.movem_word_shift : m68ki_cpu.movem_long_shift);
}

// Memory to registers: words are sign-extended into every register, data registers included.
template <int Size, int Mode>
void m68k_op_movem_er() {
  uint32_t list = m68ki_next_word();
  uint32_t count = 0;
  using E = m68ki_ea<Mode == EA_PI ? EA_AI : Mode, Size>;
  uint32_t a = E::address();
  for (int i = 0; i < 16; i++) {
    if (!(list >> i & 1)) continue;
    m68ki_cpu.regs[i] = m68ki_sext<Size>(E::load(a));
    a += Size;
    count++;
  }
  if constexpr (Mode == EA_PI) AY = a;
  m68k_ICount -= count << (Size == 2 ? m68ki_cpu.movem_word_shift : m68ki_cpu.movem_long_shift);
}
