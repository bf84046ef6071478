// Multiply, divide, bounds checks, BCD, single bits, bit fields and compare-and-swap, with the
// 020-class forms the vectors do not reach, and the bus order of the read-modify-write forms.
#include "m68k_alu_cases.h"

using namespace alu_test;

// Steps single instructions on M68kTestMachine and compares the state left behind with literal
// expectations. Most tests hand a table to run_cases, which keeps one machine for as long as
// neighbouring rows name the same model, so rows grouped by model save rebuilding it. Three tests
// build their own machine because a Case row cannot express what they check: the stacked return
// address, the TAS callback and the order of bus accesses. The registers live in the shared
// m68ki_cpu, so each of these loads the code, calls start_at, and only then sets registers and
// steps.
TEST(M68kAlu, MultiplyAndDivide) {
  // The word forms leave the quotient in the low half and the remainder in the high half: 100 / 7
  // is 14 rest 2, so D0 becomes 0x0002000E. On overflow the operands stay as they were and V is
  // set. The 64-bit forms take D2 as the upper and D0 as the lower half: -100 / 7 leaves -14
  // (0xFFFFFFF2) in D0 and -2 (0xFFFFFFFE) in D2, the remainder having the sign of the dividend.
  // Sums such as 144 + 38 are the instruction's own cycles plus those of the exception.
  run_cases({
      {"DIVU.W overflow sets only V", M68000, {0x80C1}, {{D0, 0x10000}, {D1, 1}}, 0x0D, {}, {{D0, 0x10000}}, 0x0F, {}, 140},
      {"DIVS.W of 0x80000000 by -1 overflows", M68000, {0x81C1}, {{D0, 0x80000000}, {D1, 0xFFFF}}, 0x00, {},
       {{D0, 0x80000000}}, 0x02, {}, 158},
      {"DIVS.W -7 / 2", M68000, {0x81C1}, {{D0, 0xFFFFFFF9}, {D1, 2}}, 0x00, {}, {{D0, 0xFFFFFFFD}}, 0x08, {}, 158},
      {"DIVU.W 100 / 7", M68000, {0x80C1}, {{D0, 100}, {D1, 7}}, 0x1F, {}, {{D0, 0x0002000E}}, 0x10, {}, 140},
      {"DIVU.W by zero from (A0)+ traps after the step", M68000, {0x80D8}, {{A0, 0x2000}, {D0, 5}}, 0x1F, {},
       {{A0, 0x2002}, {D0, 5}}, 0x1F, {}, 144 + 38, 5},
      {"MULU.W", M68000, {0xC0C1}, {{D0, 0xFFFF}, {D1, 0xFFFF}}, 0x03, {}, {{D0, 0xFFFE0001}}, 0x08, {}, 54},
      {"MULS.W", M68000, {0xC1C1}, {{D0, 0xFFFF}, {D1, 2}}, 0x00, {}, {{D0, 0xFFFFFFFE}}, 0x08, {}, 54},
      {"MULS.W costs 32 on the 68010", M68010, {0xC1C1}, {{D0, 3}, {D1, 2}}, 0x00, {}, {{D0, 6}}, 0x00, {}, 32},
      {"DIVS.L of 0x80000000 by -1 overflows", M68020, {0x4C41, 0x0800}, {{D0, 0x80000000}, {D1, 0xFFFFFFFF}}, 0x00,
       {}, {{D0, 0x80000000}}, 0x02, {}, 84},
      {"DIVS.L 64-bit +2^31 / -1 fits", M68020, {0x4C41, 0x0C02}, {{D0, 0x80000000}, {D2, 0}, {D1, 0xFFFFFFFF}}, 0x00,
       {}, {{D0, 0x80000000}, {D2, 0}}, 0x08, {}, 84},
      {"DIVS.L 64-bit -2^32 / 2 gives -2^31", M68020, {0x4C41, 0x0C02}, {{D0, 0}, {D2, 0xFFFFFFFF}, {D1, 2}}, 0x00,
       {}, {{D0, 0x80000000}, {D2, 0}}, 0x08, {}, 84},
      {"DIVS.L 64-bit -2^31 / 1", M68020, {0x4C41, 0x0C02}, {{D0, 0x80000000}, {D2, 0xFFFFFFFF}, {D1, 1}}, 0x00, {},
       {{D0, 0x80000000}, {D2, 0}}, 0x08, {}, 84},
      {"DIVS.L 64-bit +2^31 / 1 overflows", M68020, {0x4C41, 0x0C02}, {{D0, 0x80000000}, {D2, 0}, {D1, 1}}, 0x00, {},
       {{D0, 0x80000000}, {D2, 0}}, 0x02, {}, 84},
      {"DIVS.L 64-bit -100 / 7", M68020, {0x4C41, 0x0C02}, {{D0, 0xFFFFFF9C}, {D2, 0xFFFFFFFF}, {D1, 7}}, 0x00, {},
       {{D0, 0xFFFFFFF2}, {D2, 0xFFFFFFFE}}, 0x08, {}, 84},
      {"DIVU.L 64-bit with Dr = divisor overflows", M68020, {0x4C41, 0x0402}, {{D0, 0}, {D2, 5}, {D1, 5}}, 0x00, {},
       {{D0, 0}, {D2, 5}}, 0x02, {}, 84},
      {"DIVU.L 64-bit", M68020, {0x4C41, 0x0402}, {{D0, 1}, {D2, 1}, {D1, 2}}, 0x00, {},
       {{D0, 0x80000000}, {D2, 1}}, 0x08, {}, 84},
      {"DIVU.L Dq = Dr keeps the quotient", M68020, {0x4C41, 0x0000}, {{D0, 100}, {D1, 7}}, 0x00, {}, {{D0, 14}}, 0x00, {}, 84},
      {"DIVU.L by zero traps", M68020, {0x4C41, 0x0000}, {{D0, 100}, {D1, 0}}, 0x00, {}, {{D0, 100}}, 0x00, {}, 84 + 38, 5},
      {"MULS.L 64-bit with Dh = Dl keeps the low half", M68020, {0x4C01, 0x0C00}, {{D0, 0x10000}, {D1, 0x10000}}, 0x00,
       {}, {{D0, 0}}, 0x00, {}, 43},
      {"MULU.L 32-bit overflow", M68020, {0x4C01, 0x0000}, {{D0, 0x10000}, {D1, 0x10000}}, 0x01, {}, {{D0, 0}}, 0x06, {}, 43},
      {"MULS.L -1 * 1", M68020, {0x4C01, 0x0800}, {{D0, 0xFFFFFFFF}, {D1, 1}}, 0x00, {}, {{D0, 0xFFFFFFFF}}, 0x08, {}, 43},
      {"MULS.L 64-bit negative product", M68020, {0x4C01, 0x0C02}, {{D0, 0xFFFFFFFE}, {D1, 3}}, 0x00, {},
       {{D0, 0xFFFFFFFA}, {D2, 0xFFFFFFFF}}, 0x08, {}, 43},
      {"MULU.L is illegal on the 68000", M68000, {0x4C01, 0x0000}, {{D0, 2}, {D1, 3}}, 0x00, {}, {{D0, 2}}, 0x00, {}, 34, 4},
  });
}

// Needs its own machine because run_case checks where the pc lands but not what was pushed. The
// instruction is two words long, so a handler that had already fetched the extension word would
// stack a later address than CODE.
TEST(M68kAlu, LongFormOnThe68000StacksTheOpcodeAddress) {
  M68kTestMachine m;
  // Vector 4, illegal instruction, sits at address 16. It leads straight to HANDLERS here, without
  // the v * 0x10 spacing that make_machine uses.
  m.poke32(4 * 4, HANDLERS);
  m.load(CODE, {0x4C41, 0x0C02});  // DIVS.L D1,D2:D0
  m.start_at(CODE, STACK);
  m.step();
  EXPECT_EQ(m68ki_cpu.pc, HANDLERS);
  // The frame is six bytes: from 0x10000 A7 drops to 0xFFFA, which holds the SR word, and the PC
  // long follows at 0xFFFC.
  EXPECT_EQ(m.peek32(STACK - 4), CODE);  // 68000 frame: SR at A7, PC above it
}

// CHK and CHK2 trap through vector 6 when the value is out of bounds, while CMP2 does the same
// comparison and reports it in the flags alone. The last two rows show this with identical data:
// only the extension word differs, 0x0800 for CHK2 and 0x0000 for CMP2. The empty register lists
// mean that these rows compare no registers.
TEST(M68kAlu, BoundsChecks) {
  // CMP2 has to accept bounds given as signed or as unsigned numbers. 0xF0 to 0x10 is -16 to 16
  // and contains 5, and 0x10 to 0xF0 is 16 to 240 and contains 0x80. With an address register the
  // word bounds are sign-extended and compared on 32 bits: 0x8000 becomes 0xFFFF8000, equal to A1,
  // so Z is set. Being on a bound gives Z, being outside gives C, and N and V survive, as the step
  // from 0x0F to 0x0A shows.
  run_cases({
      {"CHK.W in bounds: Z set, N kept", M68000, {0x4181}, {{D0, 0}, {D1, 5}}, 0x0B, {}, {}, 0x0C, {}, 10},
      {"CHK.W negative register", M68000, {0x4181}, {{D0, 0xFFFF}, {D1, 5}}, 0x00, {}, {}, 0x08, {}, 50, 6},
      {"CHK.W above the bound", M68000, {0x4181}, {{D0, 6}, {D1, 5}}, 0x0C, {}, {}, 0x00, {}, 50, 6},
      {"CHK.W negative bound", M68000, {0x4181}, {{D0, 0}, {D1, 0xFFFB}}, 0x00, {}, {}, 0x04, {}, 50, 6},
      {"CHK.W costs 8 on the 68010", M68010, {0x4181}, {{D0, 1}, {D1, 5}}, 0x00, {}, {}, 0x00, {}, 8},
      {"CHK.L in bounds", M68020, {0x4101}, {{D0, 0x10000}, {D1, 0x20000}}, 0x00, {}, {}, 0x00, {}, 8},
      {"CHK.L is illegal on the 68000", M68000, {0x4101}, {{D0, 0}, {D1, 0}}, 0x00, {}, {}, 0x00, {}, 34, 4},
      {"CMP2.B compares the low byte", M68020, {0x00D0, 0x0000}, {{D0, 0x1234}, {A0, 0x2000}}, 0x0F,
       {{0x2000, 0x20}, {0x2001, 0x40}}, {}, 0x0A, {}, 22},
      {"CMP2.B signed bounds", M68020, {0x00D0, 0x0000}, {{D0, 0x05}, {A0, 0x2000}}, 0x00, {{0x2000, 0xF0}, {0x2001, 0x10}},
       {}, 0x00, {}, 22},
      {"CMP2.B unsigned bounds", M68020, {0x00D0, 0x0000}, {{D0, 0x80}, {A0, 0x2000}}, 0x00,
       {{0x2000, 0x10}, {0x2001, 0xF0}}, {}, 0x00, {}, 22},
      {"CMP2.W address register on the lower bound", M68020, {0x02D0, 0x9000}, {{A1, 0xFFFF8000}, {A0, 0x2000}}, 0x00,
       {{0x2000, 0x80}, {0x2001, 0x00}, {0x2002, 0x7F}, {0x2003, 0xFF}}, {}, 0x04, {}, 22},
      {"CMP2.W address register above unsigned bounds", M68020, {0x02D0, 0x9000}, {{A1, 0x10000}, {A0, 0x2000}}, 0x00,
       {{0x2000, 0x00}, {0x2001, 0x00}, {0x2002, 0xFF}, {0x2003, 0xFF}}, {}, 0x01, {}, 22},
      {"CHK2.L signed full range", M68020, {0x04D0, 0x0800}, {{D0, 0x12345678}, {A0, 0x2000}}, 0x00,
       {{0x2000, 0x80}, {0x2004, 0x7F}, {0x2005, 0xFF}, {0x2006, 0xFF}, {0x2007, 0xFF}}, {}, 0x00, {}, 22},
      {"CHK2.B out of bounds traps", M68020, {0x00D0, 0x0800}, {{D0, 0x30}, {A0, 0x2000}}, 0x00,
       {{0x2000, 0x10}, {0x2001, 0x20}}, {}, 0x01, {}, 22 + 40, 6},
      {"CMP2.B out of bounds does not", M68020, {0x00D0, 0x0000}, {{D0, 0x30}, {A0, 0x2000}}, 0x00,
       {{0x2000, 0x10}, {0x2001, 0x20}}, {}, 0x01, {}, 22},
  });
}

// The manuals leave N and V undefined after BCD arithmetic, so these rows pin the values this core
// produces. Z can be cleared by a nonzero result but is not set by a zero one, which lets a
// multi-byte sum be tested for zero at its end.
TEST(M68kAlu, Bcd) {
  // 0x99 + 0x99 + X goes digit by digit: 9 + 9 + 1 is 19, which leaves 9 and carries 1, twice
  // over, giving 0x99 with C and X set. PACK adds its constant first and then keeps the low nibble
  // of each byte: 0x3437 + 0xCFD0 is 0x0407 in 16 bits, packed to 0x47. UNPK spreads the digits
  // before it adds: 0x47 becomes 0x0407, plus 0x3030 is 0x3437. Byte steps through A7 are 2, so
  // that the stack pointer stays even.
  run_cases({
      {"ABCD 0x45 + 0x38", M68000, {0xC101}, {{D0, 0x45}, {D1, 0x38}}, 0x00, {}, {{D0, 0x83}}, 0x0A, {}, 6},
      {"ABCD 0x99 + 0x01 carries, Z kept", M68000, {0xC101}, {{D0, 0xFF99}, {D1, 0x01}}, 0x04, {}, {{D0, 0xFF00}}, 0x15, {}, 6},
      {"ABCD 0x99 + 0x99 + X", M68000, {0xC101}, {{D0, 0x99}, {D1, 0x99}}, 0x10, {}, {{D0, 0x99}}, 0x1B, {}, 6},
      {"SBCD 0x00 - 0x01", M68000, {0x8101}, {{D0, 0}, {D1, 1}}, 0x00, {}, {{D0, 0x99}}, 0x19, {}, 6},
      {"SBCD 0x10 - 0x01", M68000, {0x8101}, {{D0, 0x10}, {D1, 1}}, 0x00, {}, {{D0, 0x09}}, 0x00, {}, 6},
      {"NBCD 0 without X changes nothing but flags", M68000, {0x4800}, {{D0, 0x1200}}, 0x0F, {}, {{D0, 0x1200}}, 0x04, {}, 6},
      {"NBCD 0 with X", M68000, {0x4800}, {{D0, 0}}, 0x10, {}, {{D0, 0x99}}, 0x19, {}, 6},
      {"NBCD 0x10", M68000, {0x4800}, {{D0, 0x10}}, 0x00, {}, {{D0, 0x90}}, 0x19, {}, 6},
      {"NBCD 0x99", M68000, {0x4800}, {{D0, 0x99}}, 0x00, {}, {{D0, 0x01}}, 0x11, {}, 6},
      {"ABCD -(A7),-(A1) steps A7 by 2", M68000, {0xC30F}, {{A7, 0x3002}, {A1, 0x2001}}, 0x00,
       {{0x3000, 0x01}, {0x2000, 0x01}}, {{A7, 0x3000}, {A1, 0x2000}}, 0x00, {{0x2000, 0x02}}, 18},
      {"UNPK D0,D1,#0x3030", M68020, {0x8380, 0x3030}, {{D0, 0x47}, {D1, 0xFFFF0000}}, 0x1F, {}, {{D1, 0xFFFF3437}},
       0x1F, {}, 8},
      {"PACK D1,D0,#0xCFD0", M68020, {0x8141, 0xCFD0}, {{D1, 0x3437}, {D0, 0xFFFFFF00}}, 0x00, {}, {{D0, 0xFFFFFF47}},
       0x00, {}, 6},
      {"PACK -(A0),-(A1),#1", M68020, {0x8348, 0x0001}, {{A0, 0x2002}, {A1, 0x2011}}, 0x00, {{0x2000, 0x34}, {0x2001, 0x37}},
       {{A0, 0x2000}, {A1, 0x2010}}, 0x00, {{0x2010, 0x48}}, 13},
      {"UNPK -(A0),-(A1),#0x3030", M68020, {0x8388, 0x3030}, {{A0, 0x2001}, {A1, 0x2012}}, 0x00, {{0x2000, 0x47}},
       {{A0, 0x2000}, {A1, 0x2010}}, 0x00, {{0x2010, 0x34}, {0x2011, 0x37}}, 13},
      {"PACK is illegal on the 68000", M68000, {0x8141, 0xCFD0}, {{D1, 0x3437}, {D0, 0}}, 0x00, {}, {{D0, 0}}, 0x00, {}, 34, 4},
  });
}

TEST(M68kAlu, SingleBitsAndTas) {
  // The bit number wraps at 32 for a data register and at 8 for memory: 33 selects bit 1 of D0,
  // and 9 selects bit 1 of the byte at 0x2000. Z tells the state of the bit before the change, so
  // BSET on a zero byte sets Z and still writes 0x02. TAS likewise takes N and Z from the old byte
  // and then sets bit 7.
  run_cases({
      {"BTST D1,D0 takes the bit modulo 32, only Z changes", M68000, {0x0300}, {{D1, 33}, {D0, 2}}, 0x1F, {}, {}, 0x1B, {}, 6},
      {"BSET D1,(A0) takes the bit modulo 8", M68000, {0x03D0}, {{D1, 9}, {A0, 0x2000}}, 0x00, {}, {}, 0x04,
       {{0x2000, 0x02}}, 12},
      {"BCLR #31,D0", M68000, {0x0880, 0x001F}, {{D0, 0x80000001}}, 0x04, {}, {{D0, 1}}, 0x00, {}, 14},
      {"BCHG #8,(A0)", M68000, {0x0850, 0x0008}, {{A0, 0x2000}}, 0x00, {{0x2000, 0x10}}, {}, 0x04, {{0x2000, 0x11}}, 16},
      {"BTST D1,#0x81", M68000, {0x033C, 0x0081}, {{D1, 7}}, 0x04, {}, {}, 0x00, {}, 8},
      {"TAS (A0) of 0", M68000, {0x4AD0}, {{A0, 0x2000}}, 0x0B, {{0x2000, 0}}, {}, 0x04, {{0x2000, 0x80}}, 18},
      {"TAS (A0) of 0x80", M68000, {0x4AD0}, {{A0, 0x2000}}, 0x10, {{0x2000, 0x80}}, {}, 0x18, {{0x2000, 0x80}}, 18},
      {"TAS D0", M68000, {0x4AC0}, {{D0, 0x12345600}}, 0x00, {}, {{D0, 0x12345680}}, 0x04, {}, 4},
  });
}

// Answers 0, a refusal, when the core asks about a TAS. The test below has it installed while the
// instruction runs.
static int refuse_tas() { return 0; }

TEST(M68kAlu, TasWritesBackOnlyWhenTheCallbackAgrees) {
  M68kTestMachine m;
  SekSetTASCallback(refuse_tas);
  m.load(CODE, {0x4AD0});
  m.start_at(CODE);
  m68ki_cpu.regs[A0] = 0x2000;
  m.poke8(0x2000, 0x81);
  m.step();
  EXPECT_EQ(m.peek8(0x2000), 0x81);
  // The flags must come from the operand whatever the callback answers: 0x81 has bit 7 set, so N
  // alone remains. The mask leaves X out of the comparison.
  EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_SR) & 0x0F, 0x08u);
  // Takes the callback out again so that TAS in later tests does not meet it.
  SekSetTASCallback(nullptr);
}

TEST(M68kAlu, BitFields) {
  // Offsets count from the most significant bit. In a register the field wraps: {28:8} of
  // 0x0000000F takes the low nibble F and then the top nibble 0, giving 0xF0. In memory it runs
  // on, and offsets may be negative: -3 from 0x2001 starts at the sixth bit of 0x2000, the one bit
  // set there is the next, so BFFFO returns -2. An empty field returns offset plus width, 4 + 8 =
  // 12. A fifth byte is touched once offset plus width passes 32, as with {7:26}, which clears
  // just its top bit.
  run_cases({
      {"BFEXTU D0{28:8} wraps", M68020, {0xE9C0, 0x1708}, {{D0, 0x0000000F}}, 0x00, {}, {{D1, 0xF0}}, 0x08, {}, 8},
      {"BFEXTU width 0 means 32", M68020, {0xE9C0, 0x1000}, {{D0, 0x12345678}}, 0x13, {}, {{D1, 0x12345678}}, 0x10, {}, 8},
      {"BFEXTS D0{0:4}", M68020, {0xEBC0, 0x1004}, {{D0, 0x80000000}}, 0x00, {}, {{D1, 0xFFFFFFF8}}, 0x08, {}, 8},
      {"BFFFO D0{4:8}", M68020, {0xEDC0, 0x1108}, {{D0, 0x00800000}}, 0x00, {}, {{D1, 8}}, 0x00, {}, 18},
      {"BFFFO of an empty field", M68020, {0xEDC0, 0x1108}, {{D0, 0}}, 0x00, {}, {{D1, 12}}, 0x04, {}, 18},
      {"BFFFO (A0){D2:4} with a negative offset", M68020, {0xEDD0, 0x1884}, {{A0, 0x2001}, {D2, 0xFFFFFFFD}}, 0x00,
       {{0x2000, 0x02}}, {{D1, 0xFFFFFFFE}}, 0x00, {}, 32},
      {"BFTST (A0){D2:1} with offset -1", M68020, {0xE8D0, 0x0881}, {{A0, 0x2001}, {D2, 0xFFFFFFFF}}, 0x00,
       {{0x2000, 0x01}}, {}, 0x08, {}, 17},
      {"BFSET (A0){4:32} reaches the fifth byte", M68020, {0xEED0, 0x0100}, {{A0, 0x2000}}, 0x00, {{0x2004, 0x05}}, {},
       0x04, {{0x2000, 0x0F}, {0x2001, 0xFF}, {0x2003, 0xFF}, {0x2004, 0xF5}}, 24},
      {"BFCLR (A0){7:26}", M68020, {0xECD0, 0x01DA}, {{A0, 0x2000}}, 0x00,
       {{0x2000, 0xFF}, {0x2001, 0xFF}, {0x2002, 0xFF}, {0x2003, 0xFF}, {0x2004, 0xFF}}, {}, 0x08,
       {{0x2000, 0xFE}, {0x2001, 0x00}, {0x2003, 0x00}, {0x2004, 0x7F}}, 24},
      {"BFINS D1,(A0){4:32}", M68020, {0xEFD0, 0x1100}, {{A0, 0x2000}, {D1, 0x12345678}}, 0x04,
       {{0x2000, 0xFF}, {0x2001, 0xFF}, {0x2002, 0xFF}, {0x2003, 0xFF}, {0x2004, 0xFF}}, {}, 0x00,
       {{0x2000, 0xF1}, {0x2001, 0x23}, {0x2002, 0x45}, {0x2003, 0x67}, {0x2004, 0x8F}}, 21},
      {"BFINS of zero over ones sets Z", M68020, {0xEFD0, 0x1100}, {{A0, 0x2000}, {D1, 0}}, 0x00,
       {{0x2000, 0xFF}, {0x2001, 0xFF}, {0x2002, 0xFF}, {0x2003, 0xFF}, {0x2004, 0xFF}}, {}, 0x04,
       {{0x2000, 0xF0}, {0x2001, 0x00}, {0x2003, 0x00}, {0x2004, 0x0F}}, 21},
      {"BFINS D1,D0{28:8} wraps", M68020, {0xEFC0, 0x1708}, {{D0, 0}, {D1, 0xA5}}, 0x00, {}, {{D0, 0x5000000A}}, 0x08, {}, 10},
      {"BFCHG D0{0:32}", M68020, {0xEAC0, 0x0000}, {{D0, 0x0000FFFF}}, 0x00, {}, {{D0, 0xFFFF0000}}, 0x00, {}, 12},
      {"BFTST is illegal on the 68000", M68000, {0xE8C0, 0x0000}, {{D0, 0}}, 0x1F, {}, {}, 0x1F, {}, 34, 4},
  });
}

TEST(M68kAlu, CompareAndSwap) {
  // The flags are those of memory minus Dc: 0x10 - 0x20 borrows, hence N and C. On a mismatch the
  // operand is loaded into the low part of Dc and its upper bits stay. The address register steps
  // whether or not the swap happens, and the write must use the address from before the step. The
  // rows that swap cost 19 cycles, those that do not cost 16.
  run_cases({
      {"CAS.L equal swaps", M68020, {0x0ED0, 0x0040}, {{A0, 0x2000}, {D0, 0x11223344}, {D1, 0xAABBCCDD}}, 0x00,
       {{0x2000, 0x11}, {0x2001, 0x22}, {0x2002, 0x33}, {0x2003, 0x44}}, {{D0, 0x11223344}}, 0x04,
       {{0x2000, 0xAA}, {0x2001, 0xBB}, {0x2002, 0xCC}, {0x2003, 0xDD}}, 19},
      {"CAS.B different loads Dc", M68020, {0x0AD0, 0x0040}, {{A0, 0x2000}, {D0, 0x12345620}, {D1, 0x77}}, 0x00,
       {{0x2000, 0x10}}, {{D0, 0x12345610}}, 0x09, {{0x2000, 0x10}}, 16},
      {"CAS.W (A0)+ steps without a swap", M68020, {0x0CD8, 0x0040}, {{A0, 0x2000}, {D0, 2}, {D1, 0x7777}}, 0x00,
       {{0x2001, 0x01}}, {{A0, 0x2002}, {D0, 1}}, 0x09, {{0x2000, 0}, {0x2001, 1}}, 16},
      {"CAS.W (A0)+ swaps at the old address", M68020, {0x0CD8, 0x0040}, {{A0, 0x2000}, {D0, 1}, {D1, 0x7777}}, 0x00,
       {{0x2001, 0x01}}, {{A0, 0x2002}}, 0x04, {{0x2000, 0x77}, {0x2001, 0x77}}, 19},
  });
}

// Operand accesses in order, as the bus sees them (instruction fetches are not logged).
TEST(M68kAlu, BusOrder) {
  struct Order {
    const char* name;
    int model;
    std::vector<uint16_t> code;
    std::vector<Reg> regs;
    // An entry is direction, size in bytes, address and value. An empty list demands that no
    // operand access is logged at all.
    std::vector<M68kBusAccess> expect;
  };
  // {4:32} ends at bit 36, so BFSET finishes the long before it touches the fifth byte, while
  // {4:28} ends exactly at bit 32 and must not read further. The order matters on hardware
  // registers, where a read or write can have side effects.
  const Order orders[] = {
      {"ADD.W D0,(A1): read, then write", M68000, {0xD151}, {{A1, 0x2000}, {D0, 1}},
       {{'r', 2, 0x2000, 0}, {'w', 2, 0x2000, 1}}},
      {"ADDX.L -(A1),-(A0): source, destination, write", M68000, {0xD189}, {{A0, 0x2010}, {A1, 0x3010}},
       {{'r', 4, 0x300C, 0}, {'r', 4, 0x200C, 0}, {'w', 4, 0x200C, 0}}},
      {"NBCD (A0) of 0 without X writes nothing", M68000, {0x4810}, {{A0, 0x2000}}, {{'r', 1, 0x2000, 0}}},
      {"BFSET (A0){4:32}: long, then fifth byte", M68020, {0xEED0, 0x0100}, {{A0, 0x2000}},
       {{'r', 4, 0x2000, 0}, {'w', 4, 0x2000, 0x0FFFFFFF}, {'r', 1, 0x2004, 0}, {'w', 1, 0x2004, 0xF0}}},
      {"BFSET (A0){4:28} stays in the long", M68020, {0xEED0, 0x011C}, {{A0, 0x2000}},
       {{'r', 4, 0x2000, 0}, {'w', 4, 0x2000, 0x0FFFFFFF}}},
      {"CHK2.W reads lower, then upper bound", M68020, {0x02D0, 0x0000}, {{A0, 0x2001}},
       {{'r', 2, 0x2001, 0}, {'r', 2, 0x2003, 0}}},
      {"AND.W (d16,PC),D0 reads through the fetch map", M68000, {0xC07A, 0x0002}, {}, {}},
      {"BTST D0,(d16,PC) reads through the fetch map", M68000, {0x013A, 0x0010}, {}, {}},
      {"TAS (A0): a read and a separate write", M68000, {0x4AD0}, {{A0, 0x2000}}, {{'r', 1, 0x2000, 0}, {'w', 1, 0x2000, 0x80}}},
      {"CAS.L with equal operands writes even an unchanged value", M68020, {0x0ED0, 0x0000}, {{A0, 0x2000}},
       {{'r', 4, 0x2000, 0}, {'w', 4, 0x2000, 0}}},
  };
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    // A new machine for each row, unlike run_cases: the rows list no memory contents and expect
    // their reads to return 0.
    M68kTestMachine m(sek_type(o.model), o.model);
    m.load(CODE, o.code);
    m.start_at(CODE, STACK);
    // Comes after start_at, which sets up A7. Registers that a row does not list are not written
    // here; the CAS.L row takes D0 as 0.
    for (const Reg& r : o.regs) m68ki_cpu.regs[r.n] = r.v;
    // ADDX and NBCD take X as an input. With X set, NBCD of 0 would give 0x99 and write it, and
    // ADDX would store 1.
    m68ki_apply_ccr(0);
    // Switched on last, so that the log starts with the accesses of the instruction itself.
    m.log_bus();
    m.step();
    // Instruction words come through the fetch map, which log_bus leaves alone.
    EXPECT_EQ(m.log, o.expect);
  }
}
