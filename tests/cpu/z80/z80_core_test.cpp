// The Z80 core: instruction results and costs, interrupts, R, and the run loop's guarantees.
#include <functional>

#include "z80_machine.h"

namespace {

// Checks the Z80 core by placing machine code in RAM, setting the global register file Z80, and
// comparing the cycle count, registers, flags and memory afterwards. The two table tests run rows
// of lambdas in the order reset, load, setup, run, check. The later tests drive ports, interrupts,
// HALT, runs of prefixes and a port hook directly. A run works in passes, and even a budget of 0
// or 1 completes one, which is how single instructions are measured.
struct InstructionCase {
  const char* name;
  std::initializer_list<int> code;  // at 0x0100
  std::function<void()> setup;
  // A pass may overrun the budget, so 1 is enough for a single instruction. A prefix followed by
  // another prefix can end the run, so those rows ask for their full cost: 4 + 14 = 18 for DD FD
  // 21.
  int budget;  // run budget; the whole instruction must fit
  int cycles;
  std::function<void()> check;
};

TEST_F(Z80Machine, InstructionsGiveTheirResultsAndCosts) {
  // SBC HL,DE with 0 - 1 gives 0xFFFF and F = 0xBB: S 0x80, bits 5 and 3 0x28, H 0x10, N 0x02, C
  // 0x01. A taken DJNZ at 0x0100 counts from the next instruction: 0x0102 + 0x10 = 0x0112.
  const InstructionCase cases[] = {
      {"ADD A,B overflows into S", {0x80}, [] { RegA() = 0x7F; RegB() = 0x01; }, 1, 4,
       [] { EXPECT_EQ(RegA(), 0x80); EXPECT_EQ(RegF(), 0x94); }},
      {"SUB 1 from 0x80", {0xD6, 0x01}, [] { RegA() = 0x80; }, 1, 7,
       [] { EXPECT_EQ(RegA(), 0x7F); EXPECT_EQ(RegF(), 0x3E); }},
      {"CP takes bits 5 and 3 from the operand", {0xFE, 0x28}, [] { RegA() = 0x00; }, 1, 7,
       [] { EXPECT_EQ(RegF() & 0x28, 0x28); EXPECT_EQ(RegA(), 0); }},
      {"LD (BC),A forms WZ from A", {0x02}, [] { Z80.bc = 0x12FF; RegA() = 0x56; }, 1, 7,
       [] { EXPECT_EQ(Z80.wz, 0x5600u); EXPECT_EQ(Z80Machine::ram[0x12FF], 0x56); }},
      {"JP NZ not taken still sets WZ", {0xC2, 0x34, 0x12}, [] { RegF() = FLAG_Z; }, 1, 10,
       [] { EXPECT_EQ(Z80.wz, 0x1234u); EXPECT_EQ(Z80.pc, 0x0103u); }},
      {"DJNZ with B = 1 falls through", {0x10, 0x10}, [] { RegB() = 1; }, 1, 8,
       [] { EXPECT_EQ(RegB(), 0); EXPECT_EQ(Z80.pc, 0x0102u); }},
      {"DJNZ with B = 0 loops", {0x10, 0x10}, [] { RegB() = 0; }, 1, 13,
       [] { EXPECT_EQ(RegB(), 0xFF); EXPECT_EQ(Z80.pc, 0x0112u); }},
      {"BIT 5,(HL) takes bits 5 and 3 from W", {0xCB, 0x6E},
       [] { Z80.hl = 0x4000; Z80Machine::ram[0x4000] = 0x20; Z80.wz = 0x0800; RegF() = 0; }, 1, 12,
       [] { EXPECT_EQ(RegF(), 0x18); }},
      {"RR (HL) with carry in", {0xCB, 0x1E}, [] { Z80.hl = 0x4000; Z80Machine::ram[0x4000] = 0x01; RegF() = FLAG_C; },
       1, 15, [] { EXPECT_EQ(Z80Machine::ram[0x4000], 0x80); EXPECT_EQ(RegF(), 0x81); }},
      {"SLL A", {0xCB, 0x37}, [] { RegA() = 0x00; RegF() = 0xFF; }, 1, 8,
       [] { EXPECT_EQ(RegA(), 0x01); EXPECT_EQ(RegF(), 0x00); }},
      {"RLC (IX+0x10),B copies into B", {0xDD, 0xCB, 0x10, 0x00},
       [] { Z80.ix = 0x8000; Z80Machine::ram[0x8010] = 0x80; RegB() = 0x55; }, 1, 23,
       [] { EXPECT_EQ(Z80Machine::ram[0x8010], 0x01); EXPECT_EQ(RegB(), 0x01); EXPECT_EQ(RegF(), 0x01); }},
      {"BIT 0,(IX+d) takes bits 5 and 3 from the address", {0xDD, 0xCB, 0x10, 0x41},
       [] { Z80.ix = 0x2800; Z80Machine::ram[0x2810] = 0x01; RegC() = 0x77; RegF() = 0; }, 1, 20,
       [] { EXPECT_EQ(RegF(), 0x38); EXPECT_EQ(RegC(), 0x77); EXPECT_EQ(Z80LastOp, 0xCB); }},
      {"LD IX,nn", {0xDD, 0x21, 0x34, 0x12}, [] { Z80.r = 0; }, 1, 14,
       [] { EXPECT_EQ(Z80.ix, 0x1234u); EXPECT_EQ(Z80.r, 2); }},
      {"DD FD 21: the last prefix decides", {0xDD, 0xFD, 0x21, 0x34, 0x12}, [] { Z80.r = 0; }, 18, 18,
       [] { EXPECT_EQ(Z80.iy, 0x1234u); EXPECT_EQ(Z80.ix, 0xFFFFu); EXPECT_EQ(Z80.r, 3); }},
      {"DD ED 44 is NEG", {0xDD, 0xED, 0x44}, [] { RegA() = 1; }, 12, 12, [] { EXPECT_EQ(RegA(), 0xFF); }},
      {"DD 66 loads the real H", {0xDD, 0x66, 0x05}, [] { Z80.ix = 0x3000; Z80Machine::ram[0x3005] = 0x99; }, 1, 19,
       [] { EXPECT_EQ(RegH(), 0x99); EXPECT_EQ(Z80.ix, 0x3000u); EXPECT_EQ(Z80.wz, 0x3005u); }},
      {"LD A,(IX-1) wraps", {0xDD, 0x7E, 0xFF}, [] { Z80.ix = 0; Z80Machine::ram[0xFFFF] = 0x42; }, 1, 19,
       [] { EXPECT_EQ(RegA(), 0x42); EXPECT_EQ(Z80.ea, 0xFFFFu); }},
      {"SBC HL,DE borrows", {0xED, 0x52}, [] { Z80.hl = 0; Z80.de = 1; RegF() = 0; }, 1, 15,
       [] { EXPECT_EQ(Z80.hl, 0xFFFFu); EXPECT_EQ(RegF(), 0xBB); }},
      {"NEG of 0x80", {0xED, 0x44}, [] { RegA() = 0x80; }, 1, 8,
       [] { EXPECT_EQ(RegA(), 0x80); EXPECT_EQ(RegF() & (FLAG_P | FLAG_C), FLAG_P | FLAG_C); }},
      {"IN B,(C) forms WZ from the new B", {0xED, 0x40},
       [] { Z80.bc = 0x1234; Z80Machine::port_value = 0x56; }, 1, 12,
       [] { EXPECT_EQ(RegB(), 0x56); EXPECT_EQ(Z80.wz, 0x5635u); }},
      {"LD A,I copies IFF2 into P/V", {0xED, 0x57}, [] { Z80.i = 0; Z80.iff2 = 1; }, 1, 9,
       [] { EXPECT_EQ(RegF() & (FLAG_Z | FLAG_P), FLAG_Z | FLAG_P); }},
      {"undefined ED is an 8-cycle no-operation", {0xED, 0x77}, [] { Z80.r = 0; }, 1, 8,
       [] { EXPECT_EQ(Z80.pc, 0x0102u); EXPECT_EQ(Z80.r, 2); }},
  };
  for (const InstructionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs reset registers: the DD FD 21 row expects IX = 0xFFFF, although the row
    // before it left 0x1234 there. RAM is not cleared, so a row must write every data byte it
    // reads.
    ZetReset();
    Load(0x0100, c.code);
    Z80.pc = 0x0100;
    c.setup();
    EXPECT_EQ(Z80Execute(c.budget), c.cycles);
    c.check();
  }
}

TEST_F(Z80Machine, OutWritesTheFullPortAddress) {
  // OUT (n),A puts A on the high half of the port address: 0x12 and 0x0C give 0x120C.
  Load(0, {0xD3, 0x0C, 0xED, 0x71});
  RegA() = 0x12;
  Step();
  Z80.bc = 0x3456;
  Step();
  ASSERT_EQ(port_writes.size(), 2u);
  EXPECT_EQ(port_writes[0], std::make_pair(0x120C, 0x12));
  EXPECT_EQ(port_writes[1], std::make_pair(0x3456, 0x00));  // OUT (C),0 sends 0
}

// Programs run one pass at a time: the cost of each pass, then the state.
struct ProgramCase {
  const char* name;
  std::initializer_list<int> code;  // at 0x0000
  std::function<void()> setup;
  std::vector<int> costs;
  std::function<void()> check;
};

TEST_F(Z80Machine, WorkedExamplesPassByPass) {
  // In the R row, LD R,A leaves 0x80, the three NOPs add 3 and the two opcode bytes of LD A,R add
  // 2, giving 0x85.
  const ProgramCase cases[] = {
      {"LDIR with BC = 3", {0xED, 0xB0},
       [] {
         Load(0x4000, {1, 2, 3});
         Z80.hl = 0x4000;
         Z80.de = 0x5000;
         Z80.bc = 3;
       },
       {21, 21, 16},
       [] {
         EXPECT_EQ(Z80.bc, 0u);
         EXPECT_EQ(RegF() & FLAG_P, 0);
         EXPECT_EQ(Z80.pc, 2u);
         EXPECT_EQ(Z80Machine::ram[0x5002], 3);
       }},
      {"LD R,A, three NOPs, LD A,R", {0xED, 0x4F, 0x00, 0x00, 0x00, 0xED, 0x5F}, [] { RegA() = 0x80; },
       {9, 4, 4, 4, 9}, [] { EXPECT_EQ(RegA(), 0x85); }},
      {"EI delays the IRQ by one instruction", {0xFB, 0x00, 0x00},
       [] {
         Z80.im = 1;
         Z80.sp = 0x8000;
         // The line is active before EI runs, so the first cost of 4 also shows that it is ignored
         // while interrupts are off.
         Z80SetIrqLine(0, 1);
       },
       {4, 4, 13 + 4}, [] { EXPECT_EQ(Z80.pc, 0x39u); }},
      {"RETN copies IFF2 into IFF1 one pass late", {0xED, 0x45},
       [] {
         Load(0x8000, {0x00, 0x10});  // returns to 0x1000
         Z80.sp = 0x8000;
         Z80.im = 1;
         Z80.iff1 = 0;
         Z80.iff2 = 1;
         Z80SetIrqLine(0, 1);
       },
       {14, 4, 13 + 4},  // the instruction at 0x1000 runs before the IRQ is taken
       [] {
         EXPECT_EQ(Z80.pc, 0x39u);
         // RETN moved SP from 0x8000 to 0x8002, so the entry's push lands on the same two bytes,
         // low byte first.
         EXPECT_EQ(Z80Machine::ram[0x8000] | (Z80Machine::ram[0x8001] << 8), 0x1001);  // pushed by the IRQ
       }},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(std::begin(ram), std::end(ram), 0);
    ZetReset();
    Z80SetIrqLine(0, 0);
    Load(0, c.code);
    c.setup();
    std::vector<int> costs;
    for (size_t i = 0; i < c.costs.size(); i++) costs.push_back(Step());
    EXPECT_EQ(costs, c.costs);
    c.check();
  }
}

TEST_F(Z80Machine, InterruptEntryCosts) {
  struct Case {
    const char* name;
    int im;
    bool nmi;
    uint16_t handler;
    int cost;
  } cases[] = {{"NMI", 1, true, 0x0066, 11},
               {"IM 0 with the bus byte 0xFF is RST 38", 0, false, 0x0038, 13},
               {"IM 1", 1, false, 0x0038, 13},
               {"IM 2 through I and the bus byte", 2, false, 0x2345, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZetReset();
    std::fill(std::begin(ram), std::end(ram), 0);
    // The two bytes, low first, give the handler 0x2345, and they cross a page: 0x12FF and 0x1300.
    Load(0x12FF, {0x45, 0x23});  // IM 2 table entry at I = 0x12, vector 0xFF
    Z80.i = 0x12;
    Z80.im = static_cast<uint8_t>(c.im);
    Z80.pc = 0x0200;
    Z80.sp = 0x8000;
    Z80.iff1 = Z80.iff2 = 1;
    Z80SetIrqLine(c.nmi ? Z80_INPUT_LINE_NMI : 0, 1);
    EXPECT_EQ(Z80Execute(0), c.cost + 4);  // the entry and the handler's first NOP
    EXPECT_EQ(Z80.pc, c.handler + 1u);
    EXPECT_EQ(ram[0x7FFE] | (ram[0x7FFF] << 8), 0x0200);
    Z80SetIrqLine(c.nmi ? Z80_INPUT_LINE_NMI : 0, 0);
  }
}

TEST_F(Z80Machine, HaltWaitsOnItsOpcodeUntilAnNmi) {
  Load(0x100, {0x76});
  Z80.pc = 0x100;
  Z80.sp = 0x8000;
  Z80.iff1 = 1;
  Z80.iff2 = 1;
  EXPECT_EQ(Z80Execute(40), 40);  // ten HALTs
  EXPECT_EQ(Z80.pc, 0x100u);
  EXPECT_EQ(Z80.halted, 1);
  Z80SetIrqLine(Z80_INPUT_LINE_NMI, 1);
  Z80SetIrqLine(Z80_INPUT_LINE_NMI, 1);  // a second assertion without release adds nothing
  Z80Execute(0);
  // The pushed address is past the HALT, so a return would go on after it rather than halt again.
  EXPECT_EQ(ram[0x7FFE] | (ram[0x7FFF] << 8), 0x101);
  EXPECT_EQ(Z80.iff1, 0);
  EXPECT_EQ(Z80.iff2, 1);
  EXPECT_EQ(Z80.nmi_pending, 0);
}

TEST_F(Z80Machine, HeldIrqIsReleasedWhenTaken) {
  Z80.im = 1;
  Z80.iff1 = Z80.iff2 = 1;
  Z80.sp = 0x8000;
  // With the value 4 the line falls by itself when the interrupt is taken; nothing here releases
  // it.
  ZetSetIRQLine(0, 4);
  Z80Execute(0);
  EXPECT_EQ(Z80.irq_line, 0);
  EXPECT_EQ(Z80.pc, 0x39u);
}

TEST_F(Z80Machine, RunOfPrefixesEndsWhenTheBudgetIsSpent) {
  // With 0xDD everywhere, PC can wrap around the 64 KiB and never meet an opcode that would
  // complete the instruction, so only the budget can end the run.
  std::fill(std::begin(ram), std::end(ram), 0xDD);
  int ran = Z80Execute(100);
  EXPECT_GE(ran, 100);
  EXPECT_LT(ran, 110);
  EXPECT_EQ(ram[Z80.pc], 0xDD);  // the next run goes on from a prefix
  EXPECT_GE(Z80Execute(100), 100);
}

int g_seen_total = -1;
void StopOut(uint16_t, uint8_t) {
  // Read inside the hook, the total must already hold the OUT itself: 4 for the NOP + 11.
  g_seen_total = z80TotalCycles();
  Z80StopExecute();
}

TEST_F(Z80Machine, HookSeesTheChargedCountAndCanEndTheRun) {
  ZetSetOutHandler(StopOut);
  Load(0, {0x00, 0xD3, 0x00, 0x00, 0x00});
  // The hook's stop ends the run after the OUT, far short of 1000; the NOPs behind it do not run.
  EXPECT_EQ(Z80Execute(1000), 4 + 11);
  EXPECT_EQ(g_seen_total, 15);
  EXPECT_EQ(z80TotalCycles(), 0);
}

}  // namespace
