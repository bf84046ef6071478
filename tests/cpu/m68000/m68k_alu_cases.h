// One-instruction cases for the arithmetic, logic, shift, multiply/divide, BCD and bit handlers:
// registers, CCR and bytes before and after, the cycles used and the exception taken.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/m68000/m68kcpu.h"
#include "m68k_test_machine.h"

namespace alu_test {

enum : int { D0, D1, D2, D3, D4, D5, D6, D7, A0, A1, A2, A3, A4, A5, A6, A7 };
enum : int { M68000 = M68K_CPU_TYPE_68000, M68010 = M68K_CPU_TYPE_68010, M68020 = M68K_CPU_TYPE_68020 };

constexpr uint32_t CODE = 0x1000;
constexpr uint32_t STACK = 0x10000;
// Vector v leads to HANDLERS + v * 0x10.
constexpr uint32_t HANDLERS = 0x7000;

struct Reg {
  int n;
  uint32_t v;
};
struct Byte {
  uint32_t a;
  uint8_t v;
};

struct Case {
  const char* name;
  int model;
  std::vector<uint16_t> code;
  std::vector<Reg> regs_in;
  uint32_t ccr_in;
  std::vector<Byte> mem_in;
  std::vector<Reg> regs_out;
  uint32_t ccr_out;
  std::vector<Byte> mem_out;
  int cycles;
  int exception = 0;  // vector taken, 0 for none
};

inline int sek_type(int model) { return model >= M68K_CPU_TYPE_68EC020 ? 0x68EC020 : model == M68010 ? 0x68010 : 0x68000; }

// Runs one case; without an exception every extension word must have been consumed.
inline void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  M68kTestMachine m(sek_type(c.model), c.model);
  for (uint32_t v = 2; v < 64; v++) m.poke32(v * 4, HANDLERS + v * 0x10);
  m.load(CODE, c.code);
  m.start_at(CODE, STACK);
  for (const Reg& r : c.regs_in) m68ki_cpu.regs[r.n] = r.v;
  m68ki_apply_ccr(c.ccr_in);
  for (const Byte& b : c.mem_in) m.poke8(b.a, b.v);

  int used = m.step();

  for (const Reg& r : c.regs_out) EXPECT_EQ(m68ki_cpu.regs[r.n], r.v) << "register " << r.n;
  EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_SR) & 0x1F, c.ccr_out) << "CCR";
  for (const Byte& b : c.mem_out) EXPECT_EQ(m.peek8(b.a), b.v) << "byte at " << std::hex << b.a;
  if (c.cycles >= 0) {
    EXPECT_EQ(used, c.cycles) << "cycles";
  }
  uint32_t pc = c.exception ? HANDLERS + (uint32_t)c.exception * 0x10 : CODE + 2 * (uint32_t)c.code.size();
  EXPECT_EQ(m68ki_cpu.pc, pc) << "pc";
}

inline void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) run_case(c);
}

}  // namespace alu_test
