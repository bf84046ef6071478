// One-instruction cases of the fully encoded opcodes as table rows: the model, the program at
// kCodeAt, registers and memory before, and what must hold after.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/m68000/m68kcpu.h"
#include "m68k_test_machine.h"

namespace m68k_fixed_test {

constexpr uint32_t kCodeAt = 0x1000;
constexpr uint32_t kSsp = 0x2000;
// Exception vector n leads to kVectors + n * 16.
constexpr uint32_t kVectors = 0xF00000;
constexpr uint32_t Vector(uint32_t n) { return kVectors + n * 16; }

// Register numbers of m68k_get_reg/m68k_set_reg, and a few views of the machine for the checks.
enum : int {
  CCR = 100,         // X N Z V C
  STOPPED = 101,     // halt_state
  STACKED_PC = 102,  // the long at A7 + 2 (a frame's PC)
  STACKED_SR = 103,  // the word at A7
  FRAME_WORD = 104,  // the word at A7 + 6 (68010 and later)
};
enum : int {
  D0 = M68K_REG_D0, D1, D2, D3, D4, D5, D6, D7, A0, A1, A2, A3, A4, A5, A6, A7,
  PC = M68K_REG_PC, SR = M68K_REG_SR, USP = M68K_REG_USP, ISP = M68K_REG_ISP, MSP = M68K_REG_MSP,
  SFC = M68K_REG_SFC, DFC = M68K_REG_DFC, VBR = M68K_REG_VBR, CACR = M68K_REG_CACR, CAAR = M68K_REG_CAAR,
};

struct Reg {
  int n;
  uint32_t v;
};
struct Mem {
  uint32_t addr;
  int size;  // 1, 2, 4
  uint32_t value;
};

struct Case {
  const char* name;
  unsigned model;  // interpreter model number: 1 68000, 3 68010, 5 68020, 7 68040
  std::vector<uint16_t> code;
  std::vector<Reg> in;
  std::vector<Mem> mem;
  std::vector<Reg> out;
  std::vector<Mem> mem_out;
  int cycles = -1;  // as m68k_execute reports them for the one instruction; -1: not checked
  int irq = 0;      // interrupt level raised after the run's start check, before the instruction
  // Data accesses expected in order (fetches not included); checked when check_bus is set.
  bool check_bus = false;
  std::vector<M68kBusAccess> bus = {};
  int (*tas_callback)() = nullptr;  // installed with SekSetTASCallback when set
};

inline std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Runs one case and checks it.
void RunCase(const Case& c);

}  // namespace m68k_fixed_test
