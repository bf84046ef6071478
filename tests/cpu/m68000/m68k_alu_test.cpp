// Add, subtract, compare, test, negate, logic, shifts and rotates: results, flags, operand steps
// and cycles, one instruction per case.
#include <set>

#include "m68k_alu_cases.h"

using namespace alu_test;

// Checks the basic arithmetic, logic and shift instructions by running them, then checks the
// tables that drive the core. The run_cases tables give the state before and after one
// instruction, and run_case loads, steps and compares. The CMPI callback test has its own machine,
// since it needs a hook and three instructions in a row. The last two tests execute nothing: one
// reads the built cycle table, the other feeds each family's rows to a counting sink. They also
// cover the multiply, bounds, BCD and bit families, whose results are tested in
// m68k_alu020_test.cpp.
TEST(M68kAlu, AddAndSubtract) {
  // A quick immediate of 0 encodes 8, so 0x5000 adds 8: 0xF8 + 8 leaves 0x00 in the low byte and
  // sets X, Z and C. Operand order shows when both sides use one register. SUBX.L -(A0),-(A0) from
  // 0x2010 reads the source 5 at 0x200C, then the destination 7 at 0x2008, and stores 2 there.
  // ADDA.L (A0)+,A0 reads 0x100 at 0x2000, steps A0 to 0x2004 and then adds, giving 0x2104. ADDX
  // and SUBX may clear Z but do not set it.
  run_cases({
      {"ADDQ.B #8,D0 wraps to zero", M68000, {0x5000}, {{D0, 0x123456F8}}, 0x00, {}, {{D0, 0x12345600}}, 0x15, {}, 4},
      {"ADDQ.W #1,A0 works on 32 bits, flags kept", M68000, {0x5248}, {{A0, 0xFFFF}}, 0x1F, {}, {{A0, 0x10000}}, 0x1F, {}, 4},
      {"SUBQ.W #1,A0 costs 8 on the 68000", M68000, {0x5348}, {{A0, 0x10000}}, 0x00, {}, {{A0, 0xFFFF}}, 0x00, {}, 8},
      {"SUBQ.W #1,A0 costs 4 on the 68010", M68010, {0x5348}, {{A0, 0x10000}}, 0x00, {}, {{A0, 0xFFFF}}, 0x00, {}, 4},
      {"ADDA.W sign-extends 0x8000", M68000, {0xD0C1}, {{D1, 0x8000}, {A0, 0x10000}}, 0x1F, {}, {{A0, 0x8000}}, 0x1F, {}, 8},
      {"ADD.B overflows into N and V, upper bits kept", M68000, {0xD001}, {{D0, 0xAABBCC7F}, {D1, 1}}, 0x00, {},
       {{D0, 0xAABBCC80}}, 0x0A, {}, 4},
      {"SUB.B borrows", M68000, {0x9001}, {{D0, 0x100}, {D1, 1}}, 0x00, {}, {{D0, 0x1FF}}, 0x19, {}, 4},
      {"ADD.L carries out of bit 31", M68000, {0xD081}, {{D0, 0xFFFFFFFF}, {D1, 1}}, 0x00, {}, {{D0, 0}}, 0x15, {}, 8},
      {"ADD.L Dn,Dn costs 6 on the 68010", M68010, {0xD081}, {{D0, 5}, {D1, 1}}, 0x00, {}, {{D0, 6}}, 0x00, {}, 6},
      {"ADDX.B leaves a clear Z clear", M68000, {0xD101}, {{D0, 0xFF}, {D1, 0}}, 0x10, {}, {{D0, 0}}, 0x11, {}, 4},
      {"ADDX.B leaves a set Z set", M68000, {0xD101}, {{D0, 0xFF}, {D1, 0}}, 0x14, {}, {{D0, 0}}, 0x15, {}, 4},
      {"SUBX.L -(A0),-(A0) steps A0 twice", M68000, {0x9188}, {{A0, 0x2010}}, 0x00,
       {{0x200F, 5}, {0x200B, 7}}, {{A0, 0x2008}}, 0x00, {{0x2008, 0}, {0x200B, 2}, {0x200F, 5}}, 30},
      {"SUBX.L with X borrows once more", M68000, {0x9188}, {{A0, 0x2010}}, 0x10,
       {{0x200F, 7}, {0x200B, 7}}, {{A0, 0x2008}}, 0x19, {{0x2008, 0xFF}, {0x200B, 0xFF}}, 30},
      {"ADD.B (A7)+ steps A7 by 2", M68000, {0xD01F}, {{A7, 0x3000}, {D0, 1}}, 0x00, {{0x3000, 5}},
       {{D0, 6}, {A7, 0x3002}}, 0x00, {}, 8},
      {"ADD.B (A1)+ steps A1 by 1", M68000, {0xD019}, {{A1, 0x3000}, {D0, 1}}, 0x00, {{0x3000, 5}},
       {{D0, 6}, {A1, 0x3001}}, 0x00, {}, 8},
      {"ADDA.L (A0)+,A0 adds to the incremented A0", M68000, {0xD1D8}, {{A0, 0x2000}}, 0x00, {{0x2002, 1}},
       {{A0, 0x2104}}, 0x00, {}, 14},
      {"ADD.W D0,(A1) at an odd address", M68000, {0xD151}, {{A1, 0x2001}, {D0, 0x0102}}, 0x00,
       {{0x2001, 0x10}, {0x2002, 0x20}}, {}, 0x00, {{0x2001, 0x11}, {0x2002, 0x22}}, 12},
      {"ADDI.L #imm,(d8,A1,Xn) reads the immediate first", M68000, {0x06B1, 0x0000, 0x0001, 0x0802},
       {{A1, 0x2000}, {D0, 0x10}}, 0x00, {{0x2015, 0xFF}}, {}, 0x00, {{0x2013, 0x00}, {0x2014, 0x01}, {0x2015, 0x00}}, 34},
  });
}

TEST(M68kAlu, CompareAndTest) {
  // The flags are those of destination minus source, and X keeps its value. In CMPM.B (A0)+,(A0)+
  // the first byte read is the source: with 4 and then 3 in memory the result is 3 - 4, so N and C
  // are set. CMPA.W compares on 32 bits after sign extension, so 0xFF80 equals 0xFFFFFF80. TST on
  // an address register exists only from the 68020 on; the 68000 takes vector 4 and leaves the
  // flags alone.
  run_cases({
      {"CMP.W borrows, X kept", M68000, {0xB041}, {{D0, 0x10000}, {D1, 1}}, 0x10, {}, {{D0, 0x10000}}, 0x19, {}, 4},
      {"CMP.B equal low bytes", M68000, {0xB001}, {{D0, 0x1234}, {D1, 0x5634}}, 0x0B, {}, {}, 0x04, {}, 4},
      {"CMPA.W sign-extends the source", M68000, {0xB0C1}, {{A0, 0xFFFFFF80}, {D1, 0xFF80}}, 0x00, {}, {}, 0x04, {}, 6},
      {"CMPM.B (A0)+,(A0)+ compares neighbours", M68000, {0xB108}, {{A0, 0x2000}}, 0x00, {{0x2000, 3}, {0x2001, 3}},
       {{A0, 0x2002}}, 0x04, {}, 12},
      {"CMPM.B (A0)+,(A0)+ second minus first", M68000, {0xB108}, {{A0, 0x2000}}, 0x00, {{0x2000, 4}, {0x2001, 3}},
       {{A0, 0x2002}}, 0x09, {}, 12},
      {"TST.W A0 is illegal on the 68000", M68000, {0x4A48}, {{A0, 0x8000}}, 0x1F, {}, {}, 0x1F, {}, 34, 4},
      {"TST.W A0 on the 68020 tests the low word", M68020, {0x4A48}, {{A0, 0x12348000}}, 0x13, {}, {}, 0x18, {}, 2},
      {"TST.L -(A7) steps A7 by 4", M68000, {0x4AA7}, {{A7, 0x3000}}, 0x00, {}, {{A7, 0x2FFC}}, 0x04, {}, 14},
      {"CMPI.W #imm,(d16,A1)", M68000, {0x0C69, 0x0001, 0x0002}, {{A1, 0x2000}}, 0x00, {{0x2003, 1}}, {}, 0x04, {}, 16},
  });
}

// The callback carries no user pointer, so it hands its arguments to the test through these
// statics.
static uint32_t s_cmp_value;
static int s_cmp_reg, s_cmp_calls;
static int record_cmp(uint32_t value, int reg) {
  s_cmp_value = value;
  s_cmp_reg = reg;
  s_cmp_calls++;
  // A nonzero answer makes it visible if the core ever let the callback's result reach the flags.
  return 7;
}

// The callback belongs to CMPI.L with a data register. The program runs that form once, followed
// by the long form on memory and the word form on D3, neither of which may report.
TEST(M68kAlu, CmpiLongToDataRegisterReportsItsOperands) {
  M68kTestMachine m;
  SekSetCmpCallback(record_cmp);
  // The static keeps its value when the test is repeated in one process, so the count starts
  // afresh here.
  s_cmp_calls = 0;
  m.load(CODE, {0x0C83, 0x1234, 0x5678, 0x0C93, 0x1234, 0x5678, 0x0C43, 0x1234});  // CMPI.L D3, (A3); CMPI.W D3
  m.start_at(CODE);
  m68ki_cpu.regs[D3] = 0x12345678;
  // Points the second CMPI at plain RAM.
  m68ki_cpu.regs[A3] = 0x2000;
  m.step();
  EXPECT_EQ(s_cmp_calls, 1);
  EXPECT_EQ(s_cmp_value, 0x12345678u);
  EXPECT_EQ(s_cmp_reg, 3);
  // The operands are equal, so Z alone is expected even though the callback returned 7.
  EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_SR) & 0x1F, 0x04u);  // the result is ignored
  m.step();
  m.step();
  // Still one call after the memory form and the word form have run.
  EXPECT_EQ(s_cmp_calls, 1);
  // Removes the hook so that CMPI in later tests does not reach record_cmp.
  SekSetCmpCallback(nullptr);
}

TEST(M68kAlu, Negate) {
  // NEG is 0 minus the operand. 0x80 has no positive counterpart in a byte, so it stays 0x80 and
  // sets V, while C and X are set for any nonzero operand. NEGX subtracts X as well: 0 - 0 - 1 is
  // 0xFF with a borrow. A zero result from NEGX leaves Z as it was, hence the pair of rows that
  // differ only in the Z they start with.
  run_cases({
      {"NEG.B of 0x80", M68000, {0x4400}, {{D0, 0x80}}, 0x00, {}, {{D0, 0x80}}, 0x1B, {}, 4},
      {"NEG.W of 0 clears C and X", M68000, {0x4440}, {{D0, 0xFFFF0000}}, 0x1F, {}, {{D0, 0xFFFF0000}}, 0x04, {}, 4},
      {"NEG.L of 1", M68000, {0x4480}, {{D0, 1}}, 0x00, {}, {{D0, 0xFFFFFFFF}}, 0x19, {}, 6},
      {"NEGX.B of 0 with X", M68000, {0x4000}, {{D0, 0}}, 0x10, {}, {{D0, 0xFF}}, 0x19, {}, 4},
      {"NEGX.B of 0 without X keeps Z set", M68000, {0x4000}, {{D0, 0}}, 0x04, {}, {{D0, 0}}, 0x04, {}, 4},
      {"NEGX.B of 0 without X keeps Z clear", M68000, {0x4000}, {{D0, 0}}, 0x00, {}, {{D0, 0}}, 0x00, {}, 4},
      {"NEGX.L -(A7) steps A7 by 4", M68000, {0x40A7}, {{A7, 0x3000}}, 0x00, {{0x2FFF, 1}}, {{A7, 0x2FFC}}, 0x19,
       {{0x2FFC, 0xFF}, {0x2FFF, 0xFF}}, 22},
  });
}

TEST(M68kAlu, Logic) {
  // These operations clear V and C, set N and Z from the result and leave X alone, so AND.B turns
  // 0x1F into 0x10. Immediate words come before the words of the address: ORI.L takes 0x01020304
  // first and then the displacement 8, and writes at 0x2008. A PC-relative address counts from its
  // extension word, so 0x1002 + 2 reads 0x1004, just behind the instruction. The 68000 has a
  // 24-bit address bus, so 0xFF002000 reaches 0x2000.
  run_cases({
      {"AND.B keeps the upper bits and X", M68000, {0xC001}, {{D0, 0x12345678}, {D1, 0x0F}}, 0x1F, {},
       {{D0, 0x12345608}}, 0x10, {}, 4},
      {"EOR.W D2,D2", M68000, {0xB542}, {{D2, 0x12345678}}, 0x00, {}, {{D2, 0x12340000}}, 0x04, {}, 4},
      {"ORI.B ignores the immediate's high byte", M68000, {0x0001, 0xFF01}, {{D1, 0x10}}, 0x00, {}, {{D1, 0x11}}, 0x00, {}, 8},
      {"ORI.L #imm,(d16,A1): immediate, then displacement", M68000, {0x00A9, 0x0102, 0x0304, 0x0008}, {{A1, 0x2000}},
       0x00, {}, {}, 0x00, {{0x2008, 1}, {0x2009, 2}, {0x200A, 3}, {0x200B, 4}}, 32},
      {"ANDI.L #imm,D0 costs 14", M68000, {0x0280, 0x0000, 0xFFFF}, {{D0, 0x12345678}}, 0x00, {}, {{D0, 0x5678}}, 0x00, {}, 14},
      {"ORI.L #imm,D0 costs 16", M68000, {0x0080, 0x8001, 0x0000}, {{D0, 0x5678}}, 0x00, {}, {{D0, 0x80015678}}, 0x08, {}, 16},
      {"ORI.L #imm,D0 costs 14 on the 68010", M68010, {0x0080, 0x0001, 0x0000}, {{D0, 0}}, 0x00, {}, {{D0, 0x10000}}, 0x00, {}, 14},
      {"AND.L #imm,D0 costs 16", M68000, {0xC0BC, 0x0000, 0x00FF}, {{D0, 0x1234}}, 0x00, {}, {{D0, 0x34}}, 0x00, {}, 16},
      {"NOT.W (A0) drops the address's top byte", M68000, {0x4650}, {{A0, 0xFF002000}}, 0x00, {{0x2001, 0xFF}}, {},
       0x08, {{0x2000, 0xFF}, {0x2001, 0x00}}, 12},
      {"OR.B (A7)+ steps A7 by 2", M68000, {0x801F}, {{A7, 0x3000}, {D0, 1}}, 0x00, {{0x3000, 0x80}},
       {{D0, 0x81}, {A7, 0x3002}}, 0x08, {}, 8},
      {"AND.W (d16,PC),D0", M68000, {0xC07A, 0x0002}, {{D0, 0xFFFF}}, 0x00, {{0x1004, 0x12}, {0x1005, 0x34}},
       {{D0, 0x1234}}, 0x00, {}, 12},
  });
}

TEST(M68kAlu, ShiftsAndRotates) {
  // An immediate count of 0 encodes 8; a register count is taken modulo 64, so 65 shifts once.
  // Counts past the operand size still matter: LSL.L by 32 moves the old bit 0 into C, by 33 C is
  // 0. ROXL and ROXR rotate through X, so a long turns in 33 steps and 34 acts as 1. ASL sets V if
  // the sign changed on the way: 0x40 to 0x80 does, 0xC000 to 0x8000 does not. On the 68000 each
  // step adds 2 cycles: LSR.L by 32 costs 8 + 64 = 72.
  run_cases({
      {"LSR.B #8 clears the byte, C = X = old bit 7", M68000, {0xE009}, {{D1, 0x12345680}}, 0x00, {},
       {{D1, 0x12345600}}, 0x15, {}, 22},
      {"ROL.B #8 keeps the byte, C = bit 0, X kept", M68000, {0xE119}, {{D1, 0x81}}, 0x10, {}, {{D1, 0x81}}, 0x19, {}, 22},
      {"LSL.W D0 counts modulo 64", M68000, {0xE169}, {{D0, 65}, {D1, 0x4000}}, 0x00, {}, {{D1, 0x8000}}, 0x08, {}, 8},
      {"ASL.L by 0 clears V and C, keeps X", M68000, {0xE1A1}, {{D0, 0}, {D1, 0x80000000}}, 0x13, {}, {{D1, 0x80000000}},
       0x18, {}, 8},
      {"ROXR.L by 0 copies X to C", M68000, {0xE0B1}, {{D0, 0}, {D1, 1}}, 0x10, {}, {{D1, 1}}, 0x11, {}, 8},
      {"LSR.L by 32", M68000, {0xE0A9}, {{D0, 32}, {D1, 0x80000000}}, 0x00, {}, {{D1, 0}}, 0x15, {}, 72},
      {"LSL.L by 32", M68000, {0xE1A9}, {{D0, 32}, {D1, 1}}, 0x00, {}, {{D1, 0}}, 0x15, {}, 72},
      {"LSL.L by 33", M68000, {0xE1A9}, {{D0, 33}, {D1, 0xFFFFFFFF}}, 0x10, {}, {{D1, 0}}, 0x04, {}, 74},
      {"ASR.L by 40 of a negative value", M68000, {0xE0A1}, {{D0, 40}, {D1, 0x80000000}}, 0x00, {},
       {{D1, 0xFFFFFFFF}}, 0x19, {}, 88},
      {"ASR.L by 40 of a positive value", M68000, {0xE0A1}, {{D0, 40}, {D1, 0x7FFFFFFF}}, 0x1F, {}, {{D1, 0}}, 0x04, {}, 88},
      {"ASL.B by 8 of 0xFF", M68000, {0xE121}, {{D0, 8}, {D1, 0xFF}}, 0x00, {}, {{D1, 0}}, 0x17, {}, 22},
      {"ASL.B #1 of 0x40 overflows", M68000, {0xE301}, {{D1, 0x40}}, 0x00, {}, {{D1, 0x80}}, 0x0A, {}, 8},
      {"ASL.W #1 of 0xC000 keeps the sign", M68000, {0xE341}, {{D1, 0xC000}}, 0x00, {}, {{D1, 0x8000}}, 0x19, {}, 8},
      {"ROL.L by 32", M68000, {0xE1B9}, {{D0, 32}, {D1, 0x80000001}}, 0x00, {}, {{D1, 0x80000001}}, 0x09, {}, 72},
      {"ROR.W by 16", M68000, {0xE079}, {{D0, 16}, {D1, 0xFFFF8000}}, 0x00, {}, {{D1, 0xFFFF8000}}, 0x09, {}, 38},
      {"ROXL.B by 9 leaves value and X", M68000, {0xE131}, {{D0, 9}, {D1, 0x42}}, 0x10, {}, {{D1, 0x42}}, 0x11, {}, 24},
      {"ROXR.L by 34 is ROXR.L by 1", M68000, {0xE0B1}, {{D0, 34}, {D1, 3}}, 0x00, {}, {{D1, 1}}, 0x11, {}, 76},
      {"ROXR.L by 33 leaves value and X", M68000, {0xE0B1}, {{D0, 33}, {D1, 3}}, 0x10, {}, {{D1, 3}}, 0x11, {}, 74},
      {"ROXR.W (A0)", M68000, {0xE4D0}, {{A0, 0x2000}}, 0x10, {{0x2001, 1}}, {}, 0x19, {{0x2000, 0x80}, {0x2001, 0}}, 12},
      {"LSL.L #8 on the 68020", M68020, {0xE189}, {{D1, 0x12345678}}, 0x00, {}, {{D1, 0x34567800}}, 0x00, {}, 12},
      {"ROXL.W by 63 on the 68000", M68000, {0xE171}, {{D0, 63}, {D1, 0}}, 0x00, {}, {{D1, 0}}, 0x04, {}, 132},
      {"ROXL.W by 63 on the 68020", M68020, {0xE171}, {{D0, 63}, {D1, 0}}, 0x00, {}, {{D1, 0}}, 0x04, {}, 75},
      {"ASR.B by 0 costs the table only", M68000, {0xE021}, {{D0, 0}, {D1, 0x80}}, 0x00, {}, {{D1, 0x80}}, 0x08, {}, 6},
      {"ASL.W (d8,A1,Xn)", M68000, {0xE1F1, 0x0002}, {{A1, 0x2000}, {D0, 0}}, 0x00, {{0x2002, 0x40}}, {}, 0x0A,
       {{0x2002, 0x80}}, 18},
      {"ASR.W -(A1) keeps bit 15", M68000, {0xE0E1}, {{A1, 0x2002}}, 0x00, {{0x2000, 0x80}, {0x2001, 0x01}},
       {{A1, 0x2000}}, 0x19, {{0x2000, 0xC0}, {0x2001, 0x00}}, 14},
  });
}

// The cycle columns of representative rows (68000, 68010, 68020, 68040).
TEST(M68kAlu, CycleColumns) {
  struct Row {
    uint16_t opcode;
    // A 0 stands where the processor lacks the instruction, as for 0x4C41 on the first two
    // columns; run there, such an opcode costs only the exception.
    uint8_t c[4];
  };
  // Register shifts are listed without their per-step cost: 0xE189 has 4 in the 68020 column, and
  // the shift test above expects 4 + 8 = 12 for a count of 8. In these rows the 68040 column
  // equals the 68020 one.
  static const Row rows[] = {
      {0xD001, {4, 4, 2, 2}},     {0xD081, {8, 6, 2, 2}},     {0xD0BC, {16, 14, 6, 6}},   {0xD069, {12, 12, 7, 7}},
      {0xD031, {14, 14, 9, 9}},   {0xD1B9, {28, 28, 8, 8}},   {0xD0C1, {8, 8, 2, 2}},     {0xD1D1, {14, 14, 6, 6}},
      {0x0601, {8, 8, 2, 2}},     {0x06B1, {34, 34, 11, 11}}, {0x5249, {4, 4, 2, 2}},     {0x5349, {8, 4, 2, 2}},
      {0x5289, {8, 8, 2, 2}},     {0x52B9, {28, 28, 8, 8}},   {0xD109, {18, 18, 12, 12}}, {0xD189, {30, 30, 12, 12}},
      {0xB001, {4, 4, 2, 2}},     {0xB081, {6, 6, 2, 2}},     {0xB0BC, {14, 14, 6, 6}},   {0xB071, {14, 14, 9, 9}},
      {0xB0C1, {6, 6, 4, 4}},     {0xB0FC, {10, 10, 6, 6}},   {0xB1F1, {20, 20, 11, 11}}, {0x0C01, {8, 8, 2, 2}},
      {0x0C81, {14, 12, 2, 2}},   {0x0C91, {20, 20, 6, 6}},   {0x0C69, {16, 16, 7, 7}},   {0xB109, {12, 12, 9, 9}},
      {0xB189, {20, 20, 9, 9}},   {0x4A01, {4, 4, 2, 2}},     {0x4A91, {12, 12, 6, 6}},   {0x4A49, {0, 0, 2, 2}},
      {0x4401, {4, 4, 2, 2}},     {0x4481, {6, 6, 2, 2}},     {0x4411, {12, 12, 8, 8}},   {0x44A1, {22, 22, 9, 9}},
      {0x4069, {16, 16, 9, 9}},   {0x40B1, {26, 26, 11, 11}}, {0x8001, {4, 4, 2, 2}},     {0x8081, {8, 6, 2, 2}},
      {0xC0BC, {16, 14, 6, 6}},   {0xC07A, {12, 12, 7, 7}},   {0xC03B, {14, 14, 9, 9}},   {0x81B9, {28, 28, 8, 8}},
      {0xB121, {14, 14, 9, 9}},   {0xB181, {8, 6, 2, 2}},     {0x0281, {14, 14, 2, 2}},   {0x0081, {16, 14, 2, 2}},
      {0x0AB1, {34, 34, 11, 11}}, {0x4681, {6, 6, 2, 2}},     {0xE189, {8, 8, 4, 4}},     {0xE171, {6, 6, 12, 12}},
      {0xE1F1, {18, 18, 13, 13}}, {0xC0E9, {62, 38, 32, 32}}, {0x81C1, {158, 122, 56, 56}}, {0x4C41, {0, 0, 84, 84}},
      {0x4191, {14, 12, 12, 12}}, {0x00F1, {0, 0, 25, 25}},   {0xC109, {18, 18, 16, 16}}, {0x4829, {16, 16, 11, 11}},
      {0x8181, {0, 0, 8, 8}},     {0x01A9, {16, 18, 9, 9}},   {0x0811, {12, 12, 8, 8}},   {0x4AD1, {18, 18, 16, 16}},
      {0xEDF1, {0, 0, 35, 35}},   {0xEFE9, {0, 0, 22, 22}},   {0x0CE1, {0, 0, 17, 17}},
  };
  M68kTestMachine m;  // builds the tables
  for (const Row& r : rows)
    for (int k = 0; k < 4; k++)
      EXPECT_EQ(m68ki_cycles[k][r.opcode], r.c[k]) << std::hex << "opcode " << r.opcode << " column " << k;
}

// These lines provide the m68ki_rows_ functions that the families table below points to, so a new
// family needs a line here and an entry there.
M68KI_ROWSET(alu_addsub);
M68KI_ROWSET(alu_compare);
M68KI_ROWSET(alu_negate);
M68KI_ROWSET(alu_logic);
M68KI_ROWSET(alu_shift);
M68KI_ROWSET(alu_muldiv);
M68KI_ROWSET(alu_bounds);
M68KI_ROWSET(alu_bcd);
M68KI_ROWSET(alu_bits);
M68KI_ROWSET(alu_bitfield);

// Rows and handlers per family, and that no row of these families is a full-opcode row (those
// belong to the fixed-operand set).
TEST(M68kAlu, RowsPerFamily) {
  // Stands in for the table builder: a family's row function passes its rows to add, which counts
  // them and installs nothing.
  struct counting_sink final : m68ki_row_sink {
    using m68ki_row_sink::add;
    int rows = 0, full = 0;
    std::set<m68ki_handler> handlers;
    // Only the handler and the mask are used, so a wrong match value or cycle count does not show
    // up here; CycleColumns samples the latter.
    void add(m68ki_handler h, uint32_t mask, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t) override {
      rows++;
      // A mask of 0xFFFF compares all 16 bits, so such a row matches a single opcode. The
      // comparison adds 1 or 0.
      full += mask == 0xFFFF;
      // The set drops repeats, so its size falls below the row count when rows share a handler.
      handlers.insert(h);
    }
  };
  struct Family {
    const char* name;
    void (*rows)(m68ki_row_sink&);
    // The number of rows, then the number of distinct handlers among them.
    int count, handlers;
  };
  // Adding or removing a row in a family means changing its numbers here. Add and subtract is the
  // one family where they differ: 276 rows use 274 handlers.
  const Family families[] = {
      {"add, subtract", m68ki_rows_alu_addsub, 276, 274},
      {"compare, test", m68ki_rows_alu_compare, 104, 104},
      {"negate", m68ki_rows_alu_negate, 36, 36},
      {"logic", m68ki_rows_alu_logic, 214, 214},
      {"shift, rotate", m68ki_rows_alu_shift, 88, 88},
      {"multiply, divide", m68ki_rows_alu_muldiv, 56, 56},
      {"bounds", m68ki_rows_alu_bounds, 31, 31},
      {"BCD", m68ki_rows_alu_bcd, 22, 22},
      {"bits, TAS", m68ki_rows_alu_bits, 73, 73},
      {"bit fields, CAS", m68ki_rows_alu_bitfield, 47, 47},
  };
  for (const Family& f : families) {
    // A fresh sink for each family, so that neither the totals nor the handler set carry over.
    counting_sink sink;
    f.rows(sink);
    EXPECT_EQ(sink.rows, f.count) << f.name;
    EXPECT_EQ((int)sink.handlers.size(), f.handlers) << f.name;
    EXPECT_EQ(sink.full, 0) << f.name;
  }
}
