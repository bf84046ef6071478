// Shared pieces of the arithmetic, logic, shift, multiply/divide, BCD and bit handlers that take a
// register field from the opcode: flag rules, the 68020 column's address times and row helpers.
#pragma once

#include <iterator>
#include <type_traits>

#include "cpu/m68000/m68kcpu.h"

// ---- Flags -------------------------------------------------------------------------------------------

// N and not-Z of a result at a size.
template <int Size> inline void m68ki_alu_nz(uint32_t r) {
  FLAG_N = r >> m68ki_n_shift<Size>();
  FLAG_Z = r & m68ki_mask<Size>();
}

// Carry word of r = d + s (+ x) at a size: bit 8 counts. The long rule holds with a carry in too.
template <int Size> inline uint32_t m68ki_alu_carry_add(uint32_t s, uint32_t d, uint32_t r) {
  if constexpr (Size == 4) return ((s & d) | (~r & (s | d))) >> 23;
  else return r >> (Size == 2 ? 8 : 0);
}
// Borrow word of r = d - s (- x) at a size.
template <int Size> inline uint32_t m68ki_alu_borrow(uint32_t s, uint32_t d, uint32_t r) {
  if constexpr (Size == 4) return ((s & r) | (~d & (s | r))) >> 23;
  else return r >> (Size == 2 ? 8 : 0);
}

// N Z V C X of r = d + s.
template <int Size> inline void m68ki_alu_flags_add(uint32_t s, uint32_t d, uint32_t r) {
  m68ki_alu_nz<Size>(r);
  FLAG_V = ((s ^ r) & (d ^ r)) >> m68ki_n_shift<Size>();
  FLAG_X = FLAG_C = m68ki_alu_carry_add<Size>(s, d, r);
}
// N Z V C of r = d - s; X untouched (compares).
template <int Size> inline void m68ki_alu_flags_cmp(uint32_t s, uint32_t d, uint32_t r) {
  m68ki_alu_nz<Size>(r);
  FLAG_V = ((s ^ d) & (r ^ d)) >> m68ki_n_shift<Size>();
  FLAG_C = m68ki_alu_borrow<Size>(s, d, r);
}
// N Z V C X of r = d - s.
template <int Size> inline void m68ki_alu_flags_sub(uint32_t s, uint32_t d, uint32_t r) {
  m68ki_alu_flags_cmp<Size>(s, d, r);
  FLAG_X = FLAG_C;
}
// The extend forms keep Z when the result is zero, so a chain of them tests the whole value.
template <int Size> inline void m68ki_alu_flags_addx(uint32_t s, uint32_t d, uint32_t r) {
  uint32_t z = FLAG_Z;
  m68ki_alu_flags_add<Size>(s, d, r);
  FLAG_Z = z | (r & m68ki_mask<Size>());
}
template <int Size> inline void m68ki_alu_flags_subx(uint32_t s, uint32_t d, uint32_t r) {
  uint32_t z = FLAG_Z;
  m68ki_alu_flags_sub<Size>(s, d, r);
  FLAG_Z = z | (r & m68ki_mask<Size>());
}

// X as 0 or 1.
inline uint32_t m68ki_alu_x() { return (FLAG_X >> 8) & 1; }

// The quick value or count of bits 11-9: 1-8, field 0 meaning 8.
inline uint32_t m68ki_alu_quick() { return (((REG_IR >> 9) - 1) & 7) + 1; }

// Forms of the 68020 class only: the illegal-instruction exception elsewhere, before any extension
// word is read. True when the handler may go on.
inline bool m68ki_alu_020() {
  if (M68KI_MODEL_IS(M68KI_MODEL_EC020_UP)) return true;
  m68ki_raise_illegal();
  return false;
}

// ---- Cycles ------------------------------------------------------------------------------------------

// Effective-address time of the 68020 column.
constexpr int m68ki_ea_cycles_020(int mode, int size) {
  switch (mode) {
    case EA_DN: case EA_AN: return 0;
    case EA_AI: case EA_PI: case EA_PI7: case EA_AW: case EA_AL: return 4;
    case EA_PD: case EA_PD7: case EA_DI: case EA_PCDI: return 5;
    case EA_IX: case EA_PCIX: return 7;
    default: return size == 4 ? 4 : 2;  // #imm
  }
}

struct m68ki_alu_cycles {
  int c000, c010, c020;
};

// ---- Rows --------------------------------------------------------------------------------------------

// A row whose bits 11-9 are a register (or quick) field when x_free, with the mode's code in bits
// 5-0; the fourth cycle column repeats the third in every row of these families.
inline void m68ki_alu_row(m68ki_row_sink& sink, m68ki_handler h, uint32_t base, bool x_free, int mode,
                          m68ki_alu_cycles c) {
  uint32_t mask = m68ki_row_mask(x_free, m68ki_ea_reg_free(mode));
  sink.add(h, mask, base | m68ki_ea_code(mode), (uint8_t)c.c000, (uint8_t)c.c010, (uint8_t)c.c020, (uint8_t)c.c020);
}

// Calls f(std::integral_constant<int, mode>) for each mode of a constexpr list.
template <const auto& Modes, typename F> inline void m68ki_alu_each(F&& f) {
  m68ki_static_for<0, (int)std::size(Modes)>(
      [&](auto i) { f(std::integral_constant<int, Modes[decltype(i)::value]>{}); });
}
// Calls f(std::integral_constant<int, size>) for byte, word and long.
template <typename F> inline void m68ki_alu_sizes(F&& f) {
  f(std::integral_constant<int, 1>{});
  f(std::integral_constant<int, 2>{});
  f(std::integral_constant<int, 4>{});
}
// Size code of bits 7-6.
constexpr uint32_t m68ki_alu_size_code(int size) { return size == 1 ? 0 : size == 2 ? 1 : 2; }

// Mode lists shared by several families.
// Every source form; the byte lists have no An and the two A7 forms that step by 2.
inline constexpr int m68ki_alu_src_b[] = {EA_DN, EA_AI, EA_PI, EA_PD, EA_DI, EA_IX, EA_AW,
                                          EA_AL, EA_PCDI, EA_PCIX, EA_IMM, EA_PI7, EA_PD7};
inline constexpr int m68ki_alu_src_wl[] = {EA_DN, EA_AN, EA_AI, EA_PI, EA_PD, EA_DI, EA_IX,
                                           EA_AW, EA_AL, EA_PCDI, EA_PCIX, EA_IMM};
// Data sources without An (multiply, divide, CHK).
inline constexpr int m68ki_alu_data_src[] = {EA_DN, EA_AI, EA_PI, EA_PD, EA_DI, EA_IX,
                                             EA_AW, EA_AL, EA_PCDI, EA_PCIX, EA_IMM};
// Alterable memory with a register field in bits 11-9 (the absolute forms keep bits 2-0 fixed).
inline constexpr int m68ki_alu_mem_b[] = {EA_AI, EA_PI, EA_PD, EA_DI, EA_IX, EA_AW, EA_AL, EA_PI7, EA_PD7};
inline constexpr int m68ki_alu_mem_wl[] = {EA_AI, EA_PI, EA_PD, EA_DI, EA_IX, EA_AW, EA_AL};
// Data-alterable forms whose row leaves bits 2-0 free (bits 11-9 fixed): the absolute and A7 byte
// forms of these opcodes are fully fixed rows of their own.
inline constexpr int m68ki_alu_dreg_mem[] = {EA_DN, EA_AI, EA_PI, EA_PD, EA_DI, EA_IX};
inline constexpr int m68ki_alu_mem_free[] = {EA_AI, EA_PI, EA_PD, EA_DI, EA_IX};
