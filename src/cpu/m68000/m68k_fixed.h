// Shared pieces of the handlers of fully encoded opcodes (one opcode per row, mask 0xFFFF): model
// gates and the row helper; flag rules are the arithmetic families'.
#pragma once

#include "cpu/m68000/m68k_ops_alu.h"

// Size code of bits 7-6 in the immediate, single-operand and TST families.
template <int Size> constexpr uint32_t m68ki_fixed_size_code() { return Size == 1 ? 0 : Size == 2 ? 1 : 2; }

// Model and privilege gates: true when the instruction may go on; otherwise the exception has
// been taken and the handler returns at once, before reading any extension word.
inline bool m68ki_fixed_model(uint32_t group) {
  if (M68KI_MODEL_IS(group)) return true;
  m68ki_raise_illegal();
  return false;
}
inline bool m68ki_fixed_supervisor() {
  if (FLAG_S) return true;
  m68ki_raise_privilege();
  return false;
}

// One row per opcode; the fourth column repeats the third in every fixed-operand row.
inline void m68ki_fixed_row(m68ki_row_sink& sink, m68ki_handler h, uint32_t opcode, uint8_t c000, uint8_t c010,
                            uint8_t c020) {
  sink.add(h, 0xFFFF, opcode, c000, c010, c020, c020);
}

// A form of a family: its mode, size and cycles on the 68000, 68010 and 68020 columns.
struct m68ki_fixed_form {
  int mode;
  int size;
  uint8_t c000, c010, c020;
};

// Calls f(std::integral_constant<int, I>) for every index of a constexpr array of forms.
template <const auto& Forms, typename F> inline void m68ki_fixed_each(F&& f) {
  m68ki_static_for<0, (int)(sizeof(Forms) / sizeof(Forms[0]))>(f);
}
