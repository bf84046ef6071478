// Branches, jumps, returns, traps, system control, TST/TAS/MOVEM, the A7 byte forms, memory
// shifts, bit fields and the long multiply and divide.
#include "m68k_fixed_cases.h"

namespace m68k_fixed_test {
namespace {

// Runs tables of single instructions through RunCase, then a few longer runs that check when a
// time slice ends. A row gives the model, code, registers and memory before, registers and memory
// after, and the cycles; the optional tail adds an interrupt level, a bus log and a TAS callback.
// RunCase points vector n at 0xF00000 + n * 16, so an expected PC of Vector(n) identifies the
// exception taken. The slice tests at the end build their own machine and remove the instruction
// callback, because there the budget and the instruction itself must end the run.
class FixedFlow : public ::testing::TestWithParam<Case> {};
TEST_P(FixedFlow, Runs) { RunCase(GetParam()); }

// The condition code bits as they lie in the SR's low byte; X | Z | C is 0x15. A CCR check
// compares the composed value of all five, so a row must also account for the codes that the
// instruction leaves alone. They start at 0 unless the row sets them.
constexpr uint32_t X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

// Displacements count from the opcode's address + 2, so 0x0100 at 0x1000 leads to 0x1102. A byte
// displacement of 0xFF is -1 on the 68000, giving the odd target 0x1001, but announces a long on
// the 68020, giving 0x1002 + 0x10000. Return addresses point past all extension words. In the
// indexed JMP only D2's low word counts: 0x1002 + 0x10 + 8 = 0x101A. RTR runs with level 3 pending
// and the mask open, and still must not take it. Costs such as 6 + 20 are the instruction plus the
// exception entry.
const Case kFlow[] = {
    {"BEQ.W not taken on the 68000 costs 12", 1, {0x6700, 0x0100}, {{CCR, 0}}, {}, {{PC, 0x1004}}, {}, 12},
    {"BEQ.W taken on the 68000 costs 10", 1, {0x6700, 0x0100}, {{CCR, Z}}, {}, {{PC, 0x1102}}, {}, 10},
    {"BEQ.W not taken on the 68010 costs 10", 3, {0x6700, 0x0100}, {{CCR, 0}}, {}, {{PC, 0x1004}}, {}, 10},
    {"BEQ.W not taken on the 68020 costs 6", 5, {0x6700, 0x0100}, {{CCR, 0}}, {}, {{PC, 0x1004}}, {}, 6},
    {"BNE.L on the 68000 is BNE.B -1: taken", 1, {0x66FF}, {{CCR, 0}}, {}, {{PC, 0x1001}}, {}, 10},
    {"BNE.L on the 68000 is BNE.B -1: not taken", 1, {0x66FF}, {{CCR, Z}}, {}, {{PC, 0x1002}}, {}, 8},
    {"BSR.L on the 68000 pushes the address after the opcode", 1, {0x61FF}, {}, {},
     {{PC, 0x1001}, {A7, kSsp - 4}}, {{kSsp - 4, 4, 0x1002}}, 18},
    {"BSR.L on the 68020", 5, {0x61FF, 0x0001, 0x0000}, {}, {}, {{PC, 0x11002}, {A7, kSsp - 4}},
     {{kSsp - 4, 4, 0x1006}}, 7},
    {"BSR.W", 1, {0x6100, 0xFFFE}, {}, {}, {{PC, 0x1000}}, {{kSsp - 4, 4, 0x1004}}, 18},
    {"BHI.L on the 68020 not taken skips 4", 5, {0x62FF, 0x0001, 0x0000}, {{CCR, C}}, {}, {{PC, 0x1006}}, {}, 6},
    {"JSR (d16,PC) pushes A + 4", 1, {0x4EBA, 0x0100}, {}, {}, {{PC, 0x1102}}, {{kSsp - 4, 4, 0x1004}}, 18},
    {"JSR (xxx).L", 1, {0x4EB9, 0x0001, 0x2000}, {}, {}, {{PC, 0x12000}}, {{kSsp - 4, 4, 0x1006}}, 20},
    {"JMP (d8,PC,Xn)", 1, {0x4EFB, 0x2008}, {{D2, 0xFFFF0010}}, {}, {{PC, 0x1002 + 0x10 + 8}}, {}, 14},
    {"RTS", 1, {0x4E75}, {}, {{kSsp, 4, 0x3456}}, {{PC, 0x3456}, {A7, kSsp + 4}}, {}, 16},
    {"RTR changes only the codes and takes no interrupt", 1, {0x4E77}, {{SR, 0x2000}}, {{kSsp, 2, 0xFF1F},
     {kSsp + 2, 4, 0x3456}}, {{SR, 0x201F}, {PC, 0x3456}, {A7, kSsp + 6}}, {}, 20, 3},
    {"RTD #8 on the 68010", 3, {0x4E74, 0x0008}, {}, {{kSsp, 4, 0x3456}}, {{PC, 0x3456}, {A7, kSsp + 12}}, {}, 16},
    {"RTD on the 68000 is illegal", 1, {0x4E74, 0x0008}, {}, {{kSsp, 4, 0x3456}},
     {{PC, Vector(4)}, {A7, kSsp - 6}, {STACKED_PC, kCodeAt}}, {}, 34},
    {"LINK.W A7,#-8 stores the decremented A7", 1, {0x4E57, 0xFFF8}, {}, {}, {{A7, kSsp - 12}},
     {{kSsp - 4, 4, kSsp - 4}}, 16},
    {"UNLK A7 loads A7 from the long at A7", 1, {0x4E5F}, {}, {{kSsp, 4, 0x4000}}, {{A7, 0x4000}}, {}, 12},
    {"ST (A7)+", 1, {0x50DF}, {}, {}, {{A7, kSsp + 2}}, {{kSsp, 1, 0xFF}}, 12},
    {"SF (xxx).W writes 0 without a read, same cost", 1, {0x51F8, 0x3000}, {}, {{0x3000, 1, 0x55}}, {},
     {{0x3000, 1, 0}}, 16, 0, true, {{'w', 1, 0x3000, 0}}},
    {"SEQ -(A7) on the 68020", 5, {0x57E7}, {{CCR, Z}}, {}, {{A7, kSsp - 2}}, {{kSsp - 2, 1, 0xFF}}, 11},
    {"TRAPEQ.W with Z set traps after its operand", 5, {0x57FA, 0x1234}, {{CCR, Z}}, {},
     {{PC, Vector(7)}, {STACKED_PC, 0x1004}, {A7, kSsp - 12}}, {}, 6 + 20},
    {"TRAPEQ.W with Z clear skips its operand", 5, {0x57FA, 0x1234}, {{CCR, 0}}, {}, {{PC, 0x1004}}, {}, 6},
    {"TRAPT.L traps", 5, {0x50FB, 0, 0}, {}, {}, {{PC, Vector(7)}, {STACKED_PC, 0x1006}}, {}, 8 + 20},
    {"TRAPF without operand does nothing", 5, {0x51FC}, {}, {}, {{PC, 0x1002}}, {}, 4},
    {"TRAPcc on the 68000 is illegal", 1, {0x57FC}, {}, {}, {{PC, Vector(4)}, {STACKED_PC, kCodeAt}}, {}, 34},
    {"TRAPV with V clear", 1, {0x4E76}, {}, {}, {{PC, 0x1002}}, {}, 4},
    {"TRAPV with V set on the 68000", 1, {0x4E76}, {{CCR, V}}, {}, {{PC, Vector(7)}, {STACKED_PC, 0x1002}}, {},
     4 + 34},
};
// The prefix must differ for each table, since all of them instantiate the same fixture.
// googletest numbers the rows, as in Flow/FixedFlow.Runs/0, so inserting a row renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Flow, FixedFlow, ::testing::ValuesIn(kFlow));

// Input registers are applied in order, so SR comes before A7: it selects which stack pointer A7
// is. RTE reads the format from the top four bits at A7 + 6: 0x0020 pops 8 bytes, 0x2018 pops 12,
// and an unknown format raises vector 14 with the old frame still in place. A format 1 frame on
// the master stack is popped first; its SR 0x2700 clears M, and the real frame then comes from the
// interrupt stack, leaving 0x6008 and 0x7008. With level 2 pending, RTE pops 6 bytes and the
// interrupt pushes 6, so A7 ends where it began.
const Case kSystem[] = {
    {"RTE in user state: privilege violation, A7 kept", 1, {0x4E73}, {{SR, 0}, {A7, 0x5000}}, {},
     {{PC, Vector(8)}, {USP, 0x5000}}, {}, 34},
    {"RTE on the 68000: 6-byte frame", 1, {0x4E73}, {}, {{kSsp, 2, 0x2015}, {kSsp + 2, 4, 0x3456}},
     {{SR, 0x2015}, {PC, 0x3456}, {A7, kSsp + 6}}, {}, 20},
    {"RTE on the 68000 to a pending level takes it with the return PC", 1, {0x4E73}, {},
     {{kSsp, 2, 0x2000}, {kSsp + 2, 4, 0x3456}}, {{PC, Vector(26)}, {STACKED_PC, 0x3456}, {A7, kSsp}}, {}, 20 + 44,
     2},
    {"RTE on the 68000 to user state stores A7 after the pop", 1, {0x4E73}, {{USP, 0x5000}},
     {{kSsp, 2, 0x0000}, {kSsp + 2, 4, 0x3456}}, {{SR, 0}, {A7, 0x5000}, {ISP, kSsp + 6}}, {}, 20},
    {"RTE on the 68000 keeps T0 and M clear", 1, {0x4E73}, {}, {{kSsp, 2, 0xFFFF}, {kSsp + 2, 4, 0x3456}},
     {{SR, 0xA71F}}, {}, 20},
    {"RTE on the 68008: 6-byte frame", 2, {0x4E73}, {}, {{kSsp, 2, 0x2015}, {kSsp + 2, 4, 0x3456}},
     {{SR, 0x2015}, {PC, 0x3456}, {A7, kSsp + 6}}, {}, 20},
    {"RTE on the 68EC020: format 0 frame of 8 bytes", 4, {0x4E73}, {},
     {{kSsp, 2, 0x2700}, {kSsp + 2, 4, 0x3456}, {kSsp + 6, 2, 0x0020}}, {{PC, 0x3456}, {A7, kSsp + 8}}, {}, 20},
    {"RTE on the 68040: format 2 frame of 12 bytes", 7, {0x4E73}, {},
     {{kSsp, 2, 0x2700}, {kSsp + 2, 4, 0x3456}, {kSsp + 6, 2, 0x2018}}, {{PC, 0x3456}, {A7, kSsp + 12}}, {}, 20},
    {"RTE on the 68010: format 0 frame of 8 bytes", 3, {0x4E73}, {},
     {{kSsp, 2, 0x2700}, {kSsp + 2, 4, 0x3456}, {kSsp + 6, 2, 0x0020}}, {{PC, 0x3456}, {A7, kSsp + 8}}, {}, 24},
    {"RTE on the 68010 with format 8: format error, nothing popped", 3, {0x4E73}, {},
     {{kSsp, 2, 0x2700}, {kSsp + 2, 4, 0x3456}, {kSsp + 6, 2, 0x8008}},
     {{PC, Vector(14)}, {A7, kSsp - 8}, {STACKED_PC, kCodeAt + 2}, {FRAME_WORD, 14 * 4}}, {}, 4},
    {"RTE on the 68020: format 2 frame of 12 bytes", 5, {0x4E73}, {},
     {{kSsp, 2, 0x2700}, {kSsp + 2, 4, 0x3456}, {kSsp + 6, 2, 0x2018}}, {{PC, 0x3456}, {A7, kSsp + 12}}, {}, 20},
    {"RTE on the 68020: throwaway frame on the master stack, then the interrupt stack's frame", 5, {0x4E73},
     {{SR, 0x3700}, {A7, 0x6000}, {ISP, 0x7000}},
     {{0x6000, 2, 0x2700}, {0x6006, 2, 0x1000}, {0x7000, 2, 0x0015}, {0x7002, 4, 0x3456}, {0x7006, 2, 0x0000}},
     {{SR, 0x0015}, {PC, 0x3456}, {MSP, 0x6008}, {ISP, 0x7008}}, {}, 20},
    {"RTE on the 68020 with format 3: format error", 5, {0x4E73}, {}, {{kSsp + 6, 2, 0x3000}},
     {{PC, Vector(14)}}, {}, 4},
    {"STOP #0x2000 with a level 3 pending takes it inside", 1, {0x4E72, 0x2000}, {}, {},
     {{STOPPED, 0}, {PC, Vector(27)}, {STACKED_PC, 0x1004}, {SR, 0x2300}}, {}, -1, 3},
    {"STOP in user state: no immediate read, stopped word kept", 1, {0x4E72, 0x2000}, {{SR, 0}}, {},
     {{STOPPED, 0}, {PC, Vector(8)}, {STACKED_PC, kCodeAt}}, {}, 34},
    {"RESET costs 132 on the 68000 and changes nothing", 1, {0x4E70}, {{D0, 0x1234}}, {},
     {{D0, 0x1234}, {PC, 0x1002}, {SR, 0x2700}}, {}, 132},
    {"RESET costs 130 on the 68010", 3, {0x4E70}, {}, {}, {}, {}, 130},
    {"MOVEC VBR,D0 on the 68000: illegal", 1, {0x4E7A, 0x0801}, {}, {}, {{PC, Vector(4)}}, {}, 34},
    {"MOVEC VBR,D0 on the 68010", 3, {0x4E7A, 0x0801}, {{VBR, 0x400}}, {{0x400 + 4 * 4, 4, Vector(4)}},
     {{D0, 0x400}}, {}, 12},
    {"MOVEC CAAR,D0 on the 68010: illegal after the word", 3, {0x4E7A, 0x0802}, {{D0, 5}}, {},
     {{PC, Vector(4)}, {STACKED_PC, kCodeAt}, {D0, 5}}, {}, 38},
    {"MOVEC CACR,D0 on the 68010: illegal like MOVEC D0,CACR", 3, {0x4E7A, 0x0002}, {{D0, 5}}, {},
     {{PC, Vector(4)}, {D0, 5}}, {}, 38},
    {"MOVEC D1,SFC keeps 3 bits", 3, {0x4E7B, 0x1000}, {{D1, 0xFF}}, {}, {{SFC, 7}}, {}, 10},
    {"MOVEC A1,USP", 3, {0x4E7B, 0x9800}, {{A1, 0x5554}}, {}, {{USP, 0x5554}}, {}, 10},
    {"MOVEC D2,CACR on the 68020 keeps 4 bits", 5, {0x4E7B, 0x2002}, {{D2, 0xFF}}, {}, {{CACR, 0xF}}, {}, 12},
    {"MOVEC MSP,D3 on the 68020 with M clear reads the slot", 5, {0x4E7A, 0x3803}, {{MSP, 0x6000}}, {},
     {{D3, 0x6000}}, {}, 6},
    {"MOVEC D4,ISP on the 68020 with M clear sets A7", 5, {0x4E7B, 0x4804}, {{D4, 0x7000}}, {}, {{A7, 0x7000}},
     {}, 12},
    {"MOVEC in user state on the 68010: privilege violation", 3, {0x4E7A, 0x0801}, {{SR, 0}}, {},
     {{PC, Vector(8)}}, {}, 38},
    {"NOP", 5, {0x4E71}, {}, {}, {{PC, 0x1002}}, {}, 2},
    {"ILLEGAL", 1, {0x4AFC}, {}, {}, {{PC, Vector(4)}, {STACKED_PC, kCodeAt}}, {}, 34},
};
INSTANTIATE_TEST_SUITE_P(System, FixedFlow, ::testing::ValuesIn(kSystem));

// A result of 0 tells TAS to drop its write-back.
int TasRefuses() { return 0; }

// Byte accesses through A7 move it by 2 to keep it even, so the two operands of -(A7),-(A7) lie at
// kSsp - 2 and kSsp - 4. ABCD, SBCD, ADDX and SUBX only ever clear Z: 0xFF + 0 + X gives 0 but
// leaves Z as it was. PACK reads its low byte first: 0x31 and 0x32 form 0x3132, whose low nibbles
// give 0x12; adding 0x000F first makes 0x3141 and so 0x11. UNPK spreads 0x12 to 0x0102 and adds
// 0x3030. An empty bus list with checking on means that PC-relative operands came through the
// fetch path.
const Case kTestAndByteForms[] = {
    {"TST.B (A7)+", 1, {0x4A1F}, {}, {{kSsp, 1, 0x80}}, {{A7, kSsp + 2}, {CCR, N}}, {}, 8},
    {"TST.B -(A7)", 1, {0x4A27}, {{CCR, X | V | C}}, {{kSsp - 2, 1, 0}}, {{A7, kSsp - 2}, {CCR, X | Z}}, {}, 10},
    {"TST.L #0x80000000 on the 68020", 5, {0x4ABC, 0x8000, 0x0000}, {{CCR, Z | V | C}}, {}, {{CCR, N}}, {}, 6},
    {"TST.W #0 on the 68020", 5, {0x4A7C, 0x0000}, {}, {}, {{CCR, Z}}, {}, 6},
    {"TST.L #imm on the 68000: illegal", 1, {0x4ABC, 0x8000, 0x0000}, {}, {}, {{PC, Vector(4)}}, {}, 34},
    {"TST.W (d16,PC) on the 68020 through the fetch path", 5, {0x4A7A, 0x0010}, {}, {{0x1012, 2, 0x8001}},
     {{CCR, N}}, {}, 7, 0, true, {}},
    {"TAS (xxx).W on 0", 1, {0x4AF8, 0x3000}, {}, {{0x3000, 1, 0}}, {{CCR, Z}}, {{0x3000, 1, 0x80}}, 22},
    {"TAS -(A7)", 1, {0x4AE7}, {}, {{kSsp - 2, 1, 0x81}}, {{CCR, N}, {A7, kSsp - 2}}, {{kSsp - 2, 1, 0x81}}, 20},
    {"MOVEM.W (xxx).W,D0/A1 sign-extends", 1, {0x4CB8, 0x0201, 0x3000}, {},
     {{0x3000, 2, 0x8000}, {0x3002, 2, 0x1234}}, {{D0, 0xFFFF8000}, {A1, 0x1234}}, {}, 16 + 8},
    {"MOVEM.L (d16,PC),D0-D7 on the 68000", 1, {0x4CFA, 0x00FF, 0x0100}, {}, {{0x1104, 4, 0x11223344}},
     {{D0, 0x11223344}}, {}, 16 + 64, 0, true, {}},
    {"MOVEM.L (d16,PC),D0-D7 on the 68020", 5, {0x4CFA, 0x00FF, 0x0100}, {}, {}, {}, {}, 9 + 32},
    {"MOVEM.L with an empty list", 1, {0x4CF9, 0x0000, 0x0000, 0x3000}, {}, {}, {}, {}, 20, 0, true, {}},
    {"MOVEM.L (xxx).W loads A7 like any register", 1, {0x4CF8, 0x8000, 0x3000}, {}, {{0x3000, 4, 0x4444}},
     {{A7, 0x4444}}, {}, 16 + 8},
    {"ABCD -(A7),-(A7)", 1, {0xCF0F}, {}, {{kSsp - 2, 1, 0x45}, {kSsp - 4, 1, 0x38}}, {{CCR, N | V}, {A7, kSsp - 4}},
     {{kSsp - 4, 1, 0x83}}, 18},
    {"ABCD -(A7),-(A7) with a decimal carry keeps Z", 1, {0xCF0F}, {{CCR, Z}},
     {{kSsp - 2, 1, 0x99}, {kSsp - 4, 1, 0x01}}, {{CCR, X | Z | C}}, {{kSsp - 4, 1, 0x00}}, 18},
    {"SBCD -(A7),-(A7) borrows", 1, {0x8F0F}, {}, {{kSsp - 2, 1, 0x01}, {kSsp - 4, 1, 0x00}},
     {{CCR, X | N | C}}, {{kSsp - 4, 1, 0x99}}, 18},
    {"ADDX.B -(A7),-(A7) keeps Z set", 1, {0xDF0F}, {{CCR, X | Z}}, {{kSsp - 2, 1, 0xFF}, {kSsp - 4, 1, 0x00}},
     {{CCR, X | Z | C}}, {{kSsp - 4, 1, 0x00}}, 18},
    {"ADDX.B -(A7),-(A7) keeps Z clear", 1, {0xDF0F}, {{CCR, X}}, {{kSsp - 2, 1, 0xFF}, {kSsp - 4, 1, 0x00}},
     {{CCR, X | C}}, {{kSsp - 4, 1, 0x00}}, 18},
    {"SUBX.B -(A7),-(A7)", 1, {0x9F0F}, {{CCR, Z}}, {{kSsp - 2, 1, 0x01}, {kSsp - 4, 1, 0x00}},
     {{CCR, X | N | C}}, {{kSsp - 4, 1, 0xFF}}, 18},
    {"CMPM.B (A7)+,(A7)+", 1, {0xBF0F}, {{CCR, X}}, {{kSsp, 1, 0x01}, {kSsp + 2, 1, 0x01}},
     {{CCR, X | Z}, {A7, kSsp + 4}}, {}, 12},
    {"PACK -(A7),-(A7),#0", 5, {0x8F4F, 0x0000}, {}, {{kSsp - 2, 1, 0x32}, {kSsp - 4, 1, 0x31}},
     {{A7, kSsp - 6}}, {{kSsp - 6, 1, 0x12}}, 13},
    {"PACK -(A7): the first byte read is the low byte of the pair", 5, {0x8F4F, 0x000F}, {},
     {{kSsp - 2, 1, 0x32}, {kSsp - 4, 1, 0x31}}, {{A7, kSsp - 6}}, {{kSsp - 6, 1, 0x11}}, 13},
    {"PACK on the 68000: illegal", 1, {0x8F4F, 0x0000}, {}, {}, {{PC, Vector(4)}, {A7, kSsp - 6}}, {}, 34},
    {"UNPK -(A7),-(A7),#0x3030", 5, {0x8F8F, 0x3030}, {}, {{kSsp - 2, 1, 0x12}}, {{A7, kSsp - 6}},
     {{kSsp - 4, 1, 0x32}, {kSsp - 6, 1, 0x31}}, 13},
};
INSTANTIATE_TEST_SUITE_P(TestAndByteForms, FixedFlow, ::testing::ValuesIn(kTestAndByteForms));

// Only the memory write may depend on the callback. The flags still come from the byte read, here
// 0 and so Z, and the cost stays at the 22 cycles of the TAS row that does write.
TEST(FixedFlowTas, CallbackRefusingTheWriteLeavesMemory) {
  // The bus log must hold the read and nothing else; checking memory alone could not tell a
  // missing write from one that stored 0 again. The fields are positional, so the interrupt level
  // 0 has to be spelled out to reach the bus check and the callback.
  Case c{"TAS with a refusing callback", 1, {0x4AF8, 0x3000}, {}, {{0x3000, 1, 0}}, {{CCR, Z}}, {{0x3000, 1, 0}},
         22, 0, true, {{'r', 1, 0x3000, 0}}, TasRefuses};
  RunCase(c);
}

// ASL sets V when the sign changes: 0x4000 does, 0xC000 does not. Bit fields count from the most
// significant bit, and the byte address moves by offset / 8 rounded down, so offset -1 starts at
// 0x2FFF. Offset 28 starts at 0x3003 with 4 bits left over, hence the mask 0x0FF00000. Offset 15
// with width 26 needs 7 + 26 = 33 bits from 0x3001, one more than a long, so a fifth byte is
// accessed. BFFFO returns offset plus position, 8 + 3 = 11, or offset plus width for a zero field.
// The flags describe the field before it is changed, except for BFINS.
const Case kShiftsAndFields[] = {
    {"ASL.W (xxx).W on 0x4000", 1, {0xE1F8, 0x3000}, {{CCR, X | C}}, {{0x3000, 2, 0x4000}}, {{CCR, N | V}},
     {{0x3000, 2, 0x8000}}, 16},
    {"ASL.W (xxx).W on 0xC000", 1, {0xE1F8, 0x3000}, {}, {{0x3000, 2, 0xC000}}, {{CCR, X | N | C}},
     {{0x3000, 2, 0x8000}}, 16},
    {"ASR.W (xxx).L keeps the sign", 1, {0xE0F9, 0x0000, 0x3000}, {}, {{0x3000, 2, 0x8001}}, {{CCR, X | N | C}},
     {{0x3000, 2, 0xC000}}, 20},
    {"LSR.W on 1", 1, {0xE2F8, 0x3000}, {}, {{0x3000, 2, 0x0001}}, {{CCR, X | Z | C}}, {{0x3000, 2, 0}}, 16},
    {"ROXL.W on 0x8000 with X set", 1, {0xE5F8, 0x3000}, {{CCR, X}}, {{0x3000, 2, 0x8000}}, {{CCR, X | C}},
     {{0x3000, 2, 0x0001}}, 16},
    {"ROXR.W on 1 with X clear", 5, {0xE4F8, 0x3000}, {}, {{0x3000, 2, 0x0001}}, {{CCR, X | Z | C}},
     {{0x3000, 2, 0}}, 9},
    {"ROL.W on 0x8000 leaves X", 1, {0xE7F8, 0x3000}, {}, {{0x3000, 2, 0x8000}}, {{CCR, C}}, {{0x3000, 2, 0x0001}},
     16},
    {"ROR.W on 1 on the 68020", 5, {0xE6F8, 0x3000}, {{CCR, X}}, {{0x3000, 2, 0x0001}}, {{CCR, X | N | C}},
     {{0x3000, 2, 0x8000}}, 11},
    {"BFEXTU offset 4 width 8", 5, {0xE9F8, 0x1108, 0x3000}, {}, {{0x3000, 4, 0x12345678}}, {{D1, 0x23}}, {}, 19},
    {"BFEXTS offset 4 width 8", 5, {0xEBF8, 0x1108, 0x3000}, {}, {{0x3000, 4, 0x1A345678}},
     {{D1, 0xFFFFFFA3}, {CCR, N}}, {}, 19},
    {"BFEXTU width 0 is 32", 5, {0xE9F8, 0x1000, 0x3000}, {}, {{0x3000, 4, 0x12345678}}, {{D1, 0x12345678}}, {},
     19},
    {"BFEXTU offset -1 from a register starts in the byte below", 5, {0xE9F8, 0x18C8, 0x3000}, {{D3, 0xFFFFFFFF}},
     {{0x2FFF, 1, 0x01}, {0x3000, 1, 0x80}}, {{D1, 0xC0}}, {}, 19},
    {"BFEXTU offset 4 width 32 reads the fifth byte", 5, {0xE9F8, 0x1100, 0x3000}, {},
     {{0x3000, 4, 0x12345678}, {0x3004, 1, 0x9A}}, {{D1, 0x23456789}}, {}, 19},
    {"BFSET offset 4 width 30 crosses into the fifth byte", 5, {0xEEF8, 0x011E, 0x3000}, {}, {}, {{CCR, Z}},
     {{0x3000, 4, 0x0FFFFFFF}, {0x3004, 1, 0xC0}}, 24},
    {"BFSET offset 28 width 8 stays within the long at A + 3", 5, {0xEEF8, 0x0708, 0x3000}, {}, {},
     {{CCR, Z}}, {{0x3000, 4, 0x0000000F}, {0x3004, 1, 0xF0}, {0x3005, 2, 0}}, 24, 0, true,
     {{'r', 4, 0x3003, 0}, {'w', 4, 0x3003, 0x0FF00000}}},
    {"BFFFO offset 8 width 8 on 0x10", 5, {0xEDF8, 0x1208, 0x3000}, {}, {{0x3000, 4, 0x00100000}},
     {{D1, 11}}, {}, 32},
    {"BFFFO on a zero field: offset plus width", 5, {0xEDF8, 0x1208, 0x3000}, {}, {}, {{D1, 16}, {CCR, Z}}, {}, 32},
    {"BFFFO offset -3 from a register, zero field of 4", 5, {0xEDF8, 0x18C4, 0x3000}, {{D3, 0xFFFFFFFD}}, {},
     {{D1, 1}}, {}, 32},
    {"BFINS of 0 sets Z and clears the field", 5, {0xEFF8, 0x1008, 0x3000}, {{D1, 0}}, {{0x3000, 4, 0xFF123456}},
     {{CCR, Z}}, {{0x3000, 4, 0x00123456}}, 21},
    {"BFCHG offset 4 width 8", 5, {0xEAF9, 0x0108, 0x0000, 0x3000}, {}, {{0x3000, 4, 0x0F000000}}, {{CCR, N}},
     {{0x3000, 4, 0x00F00000}}, 24},
    {"BFCLR offset 15 width 26: the long, then the fifth byte", 5, {0xECF8, 0x03DA, 0x3000}, {},
     {{0x3000, 4, 0xFFFFFFFF}, {0x3004, 2, 0xFFFF}}, {{CCR, N}}, {}, 24, 0, true,
     {{'r', 4, 0x3001, 0xFFFFFFFF}, {'w', 4, 0x3001, 0xFE000000}, {'r', 1, 0x3005, 0xFF},
      {'w', 1, 0x3005, 0x7F}}},
    {"BFTST (d16,PC) reads through the data path", 5, {0xE8FA, 0x0008, 0x0010}, {}, {{0x1014, 4, 0x01000000}},
     {{CCR, 0}}, {}, 18, 0, true, {{'r', 4, 0x1014, 0x01000000}}},
    {"BFTST on the 68010: illegal", 3, {0xE8F8, 0x0008, 0x3000}, {}, {}, {{PC, Vector(4)}}, {}, 38},
};
INSTANTIATE_TEST_SUITE_P(ShiftsAndFields, FixedFlow, ::testing::ValuesIn(kShiftsAndFields));

// In the second word bits 12 to 14 select the low or quotient register, bit 11 means signed, bit
// 10 a 64-bit operand, and the low three bits the high or remainder register. 0x10000 * 0x30000 is
// 0x300000000; with both halves sent to D2 the low half 0 wins, yet Z stays clear because the
// whole product is nonzero. Division truncates toward zero: -7 / 2 is -3 with remainder -1. A
// quotient that does not fit sets V and leaves both registers alone, so +2^31 / 1 overflows while
// +2^31 / -1 fits. Division by zero adds the 38 cycles of the trap to the 88.
const Case kMulDiv[] = {
    {"MULU.L #2,D0 overflows to 0", 5, {0x4C3C, 0x0000, 0x0000, 0x0002}, {{D0, 0x80000000}, {CCR, C}}, {},
     {{D0, 0}, {CCR, Z | V}}, {}, 47},
    {"MULS.L #-1,D0 32-bit overflows", 5, {0x4C3C, 0x0800, 0xFFFF, 0xFFFF}, {{D0, 0x80000000}}, {},
     {{D0, 0x80000000}, {CCR, N | V}}, {}, 47},
    {"MULS.L #-1,D1:D0 64-bit", 5, {0x4C3C, 0x0C01, 0xFFFF, 0xFFFF}, {{D0, 0x80000000}}, {},
     {{D0, 0x80000000}, {D1, 0}, {CCR, 0}}, {}, 47},
    {"MULS.L 64-bit with Dh = Dl keeps the low half", 5, {0x4C3C, 0x2C02, 0x0001, 0x0000}, {{D2, 0x00030000}}, {},
     {{D2, 0}, {CCR, 0}}, {}, 47},
    {"MULU.L (xxx).W", 5, {0x4C38, 0x1000, 0x3000}, {{D1, 3}}, {{0x3000, 4, 5}}, {{D1, 15}}, {}, 47},
    {"DIVU.L #0 traps with registers and flags kept", 5, {0x4C7C, 0x0000, 0x0000, 0x0000},
     {{D0, 10}, {CCR, X | N | C}}, {}, {{D0, 10}, {PC, Vector(5)}, {STACKED_SR, 0x2700 | X | N | C}}, {}, 88 + 38},
    {"DIVU.L #3,D0", 5, {0x4C7C, 0x0000, 0x0000, 0x0003}, {{D0, 10}}, {}, {{D0, 3}, {CCR, 0}}, {}, 88},
    {"DIVUL.L #3,D1:D0 keeps the remainder apart", 5, {0x4C7C, 0x0001, 0x0000, 0x0003}, {{D0, 10}}, {},
     {{D0, 3}, {D1, 1}}, {}, 88},
    {"DIVS.L #2,D1:D0 of -7", 5, {0x4C7C, 0x0C01, 0x0000, 0x0002}, {{D1, 0xFFFFFFFF}, {D0, 0xFFFFFFF9}}, {},
     {{D0, 0xFFFFFFFD}, {D1, 0xFFFFFFFF}, {CCR, N}}, {}, 88},
    {"DIVS.L #1,D1:D0 of -2^31", 5, {0x4C7C, 0x0C01, 0x0000, 0x0001}, {{D1, 0xFFFFFFFF}, {D0, 0x80000000}}, {},
     {{D0, 0x80000000}, {D1, 0}, {CCR, N}}, {}, 88},
    {"DIVS.L #1,D1:D0 of +2^31 overflows", 5, {0x4C7C, 0x0C01, 0x0000, 0x0001}, {{D1, 0}, {D0, 0x80000000}}, {},
     {{D0, 0x80000000}, {D1, 0}, {CCR, V}}, {}, 88},
    {"DIVS.L #-1,D1:D0 of +2^31 fits", 5, {0x4C7C, 0x0C01, 0xFFFF, 0xFFFF}, {{D1, 0}, {D0, 0x80000000}}, {},
     {{D0, 0x80000000}, {D1, 0}, {CCR, N}}, {}, 88},
    {"DIVU.L #1,D1:D0 with D1 = 1 overflows", 5, {0x4C7C, 0x0401, 0x0000, 0x0001}, {{D1, 1}, {D0, 2}}, {},
     {{D0, 2}, {D1, 1}, {CCR, V}}, {}, 88},
    {"DIVS.L #-1,D0 of -2^31 overflows", 5, {0x4C7C, 0x0800, 0xFFFF, 0xFFFF}, {{D0, 0x80000000}, {CCR, Z}}, {},
     {{D0, 0x80000000}, {CCR, Z | V}}, {}, 88},
    {"DIVS.L (d16,PC)", 5, {0x4C7A, 0x0800, 0x0010}, {{D0, 0xFFFFFFF0}}, {{0x1014, 4, 4}},
     {{D0, 0xFFFFFFFC}, {CCR, N}}, {}, 89},
    {"MULU.L on the 68000: illegal", 1, {0x4C3C, 0x0000, 0x0000, 0x0002}, {}, {}, {{PC, Vector(4)}}, {}, 34},
};
INSTANTIATE_TEST_SUITE_P(MulDiv, FixedFlow, ::testing::ValuesIn(kMulDiv));

// A branch or jump to its own opcode gives up the rest of the slice: the run reports its budget
// plus the instruction's cycles. Calls to themselves and other branches keep running.
struct SliceCase {
  const char* name;
  // The same interpreter model numbers as in Case.
  unsigned model;
  std::vector<uint16_t> code;
  int used;  // what m68k_execute(500) reports
};
// A jump to itself is seen once and reports 500 plus its own cost, 510 for BRA.W. The rows that
// run on add up whole instructions until the budget is gone: 27 * 18 = 486 leaves 14 cycles, so a
// 28th JSR runs and 504 is reported, while 50 * 10 uses the budget exactly. The 28 return
// addresses take 112 bytes below kSsp, well clear of the code at kCodeAt.
const SliceCase kSlices[] = {
    {"BRA.W to itself", 1, {0x6000, 0xFFFE}, 510},
    {"BRA.L to itself on the 68020", 5, {0x60FF, 0xFFFF, 0xFFFE}, 510},
    {"JMP (xxx).W to itself", 1, {0x4EF8, 0x1000}, 510},
    {"JMP (xxx).L to itself", 1, {0x4EF9, 0x0000, 0x1000}, 512},
    {"JMP (d16,PC) to itself", 1, {0x4EFA, 0xFFFE}, 510},
    {"JMP (d8,PC,Xn) to itself", 1, {0x4EFB, 0x00FE}, 514},
    {"JSR (xxx).W to itself runs on", 1, {0x4EB8, 0x1000}, 28 * 18},
    {"BSR.W to itself runs on", 1, {0x6100, 0xFFFE}, 28 * 18},
    {"BEQ.W to itself runs on", 1, {0x6700, 0xFFFE}, 50 * 10},
};

TEST(FixedSlice, BranchToItselfEndsTheSlice) {
  for (const SliceCase& c : kSlices) {
    SCOPED_TRACE(c.name);
    M68kTestMachine m(0x68000, (int)c.model);
    // RunCase's callback would end the run after one instruction; here the run must last until the
    // budget or the instruction itself ends it.
    m68k_set_insn_cb(nullptr);
    m.load(kCodeAt, c.code);
    m.start_at(kCodeAt, kSsp);
    // The indexed JMP uses D0.W with displacement -2, so D0 must be 0 for the target to be 0x1002
    // - 2 = kCodeAt.
    m68ki_cpu.regs[0] = 0;
    // Z makes the BEQ row branch; the other rows ignore it.
    m68ki_apply_ccr(Z);
    EXPECT_EQ(m68k_execute(500), c.used);
    // Holds for all rows: whether the slice was given up or used up, the last instruction led back
    // to its own address.
    EXPECT_EQ(m68ki_cpu.pc, kCodeAt);
  }
}

// STOP ends the run; later runs report their whole budget without executing until an interrupt
// is due, which is then taken at the start of a run.
TEST(FixedSlice, StopWaitsForAnInterrupt) {
  M68kTestMachine m(0x68000, 1);
  m68k_set_insn_cb(nullptr);
  for (uint32_t v = 0; v < 256; v++) m.poke32(v * 4, Vector(v));
  // A self-branch keeps the PC at the handler's first address however much budget is left, so the
  // PC can be checked after a full run.
  m.load(Vector(31), {0x6000, 0xFFFE});  // the level-7 handler waits in a loop
  // The immediate becomes the SR: supervisor state with mask 7, which leaves level 7 as the only
  // one that can end the wait.
  m.load(kCodeAt, {0x4E72, 0x2700});
  m.start_at(kCodeAt, kSsp);
  // The 4 cycles of STOP come on top of the whole budget, which is given up at once.
  EXPECT_EQ(m68k_execute(500), 504);
  EXPECT_EQ(m68ki_cpu.halt_state, 1u);
  EXPECT_EQ(m68k_execute(300), 300);
  // Level 6 does not exceed mask 7, so the CPU stays stopped and the PC remains after STOP's
  // immediate word.
  m68k_set_irq(6);
  EXPECT_EQ(m68k_execute(300), 300);
  EXPECT_EQ(m68ki_cpu.pc, 0x1004u);
  m68k_set_irq(7);
  m68k_execute(300);
  EXPECT_EQ(m68ki_cpu.halt_state, 0u);
  EXPECT_EQ(m68ki_cpu.pc, Vector(31));
  // The 6-byte frame has the SR at kSsp - 6 and the PC at kSsp - 4. The pushed PC is the address
  // after STOP, so a return continues behind it and does not stop again.
  EXPECT_EQ(m.peek32(kSsp - 4), 0x1004u);
}

TEST(FixedSlice, StopTakingAnInterruptStillEndsTheRun) {
  M68kTestMachine m(0x68000, 1);
  m68k_set_insn_cb(nullptr);
  for (uint32_t v = 0; v < 256; v++) m.poke32(v * 4, Vector(v));
  // The SR value 0x2000 keeps supervisor state and opens the mask to 0.
  m.load(kCodeAt, {0x4E72, 0x2000});
  m.start_at(kCodeAt, kSsp);
  m68k_set_irq(3);  // masked at the run's start, admitted by STOP's SR write
  // The same total as for a STOP that goes on waiting: the slice is given up even though the CPU
  // is no longer stopped.
  EXPECT_EQ(m68k_execute(500), 504);
  EXPECT_EQ(m68ki_cpu.halt_state, 0u);
  // The PC is still at the handler's first address, so no handler instruction ran in this slice;
  // the next run begins there.
  EXPECT_EQ(m68ki_cpu.pc, Vector(27));
  EXPECT_EQ(m.peek32(kSsp - 4), 0x1004u);
}

}  // namespace
}  // namespace m68k_fixed_test
