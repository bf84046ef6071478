// One-instruction cases for the arithmetic, logic, shift, multiply/divide, BCD and bit handlers:
// registers, CCR and bytes before and after, the cycles used and the exception taken.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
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

// A machine per model, reused by the cases that follow (a 16 MiB RAM each is costly under the
// sanitizers); the areas the cases use are cleared between them.
inline std::unique_ptr<M68kTestMachine> make_machine(int model) {
  auto m = std::make_unique<M68kTestMachine>(sek_type(model), model);
  for (uint32_t v = 2; v < 64; v++) m->poke32(v * 4, HANDLERS + v * 0x10);
  return m;
}
inline void clear_work_areas(M68kTestMachine& m) {
  for (uint32_t a : {CODE, 0x2000u, 0x2FF0u, STACK - 0x20})
    for (uint32_t i = 0; i < 0x40; i++) m.poke8(a + i, 0);
}

// Runs one case; without an exception every extension word must have been consumed.
inline void run_case(M68kTestMachine& m, const Case& c) {
  SCOPED_TRACE(c.name);
  clear_work_areas(m);
  m.load(CODE, c.code);
  m.start_at(CODE, STACK);
  for (int i = 0; i < 15; i++) m68ki_cpu.regs[i] = 0;  // A7 is the stack start_at set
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
  std::unique_ptr<M68kTestMachine> m;
  int model = -1;
  for (const Case& c : cases) {
    if (c.model != model) {
      m.reset();
      m = make_machine(c.model);
      model = c.model;
    }
    run_case(*m, c);
  }
}

}  // namespace alu_test
