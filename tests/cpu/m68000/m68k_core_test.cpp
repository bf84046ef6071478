// The interpreter core: worked examples, run loop, interrupts, exceptions, register API, state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "cpu/m68000/m68kcpu.h"
#include "m68k_test_machine.h"

namespace {

// Vector table entries of the tests' handlers.
constexpr uint32_t kHandler = 0x4000;

// Entry n is the long at n * 4, so vector 31 is planted at 0x7C. The address is absolute, so it
// only matches the CPU's lookup while the vector base register is 0.
void set_vector(M68kTestMachine& m, uint32_t vector, uint32_t target) { m.poke32(vector * 4, target); }

}  // namespace

// The worked examples, one table.
TEST(M68kCore, WorkedExamples) {
  // The type and model go straight to the M68kTestMachine constructor. Each row gets a fresh
  // machine, so a row may leave memory, interrupts or registers in any state.
  struct Case {
    const char* name;
    int type, model;
    std::function<void(M68kTestMachine&)> run;
  };
  const Case cases[] = {
      {"MOVEM.L D0-D7/A0-A6,-(A7): 128 cycles, A6 written first at the top", 0x68000, 0,
       [](M68kTestMachine& m) {
         m.load(0x1000, {0x48E7, 0xFFFE});
         m.start_at(0x1000, 0x8000);
         // Every register gets its own repeated digit, from D0 = 0x11111111 to A6 = 0xFFFFFFFF, so
         // a value in the log names its register. A7 is left out because it is the stack under
         // test.
         for (int i = 0; i < 15; i++) m68ki_cpu.regs[i] = 0x11111111u * (uint32_t)(i % 15 + 1);
         m.log_bus();
         // The cost is 8 plus 8 per long: 8 + 15 * 8 = 128.
         EXPECT_EQ(m.step(), 128);
         EXPECT_EQ(REG_SP, 0x8000u - 60);
         // A long is two word accesses on the 16-bit bus, so 15 registers give 30 entries.
         ASSERT_EQ(m.log.size(), 30u);
         // Each long goes low word first: A6's low word at 0x7FFE, its high word at 0x7FFC.
         EXPECT_EQ(m.log[0], (M68kBusAccess{'w', 2, 0x7FFE, m68ki_cpu.regs[14] & 0xFFFF}));
         EXPECT_EQ(m.log[1], (M68kBusAccess{'w', 2, 0x7FFC, m68ki_cpu.regs[14] >> 16}));
         // The last write is D0's high word at the lowest address, 0x8000 - 60 = 0x7FC4, which is
         // also the final A7.
         EXPECT_EQ(m.log[29], (M68kBusAccess{'w', 2, 0x8000 - 60, m68ki_cpu.regs[0] >> 16}));
         EXPECT_EQ(m.peek32(0x8000 - 4), m68ki_cpu.regs[14]);
       }},
      {"BEQ.B not taken 8, taken 10", 0x68000, 0,
       [](M68kTestMachine& m) {
         m.load(0x1000, {0x6702, 0x4E71, 0x4E71, 0x6702});
         m.start_at(0x1000);
         // flag_nz holds the inverse of Z: nonzero means Z is clear and BEQ falls through, 0 means
         // Z is set and BEQ branches.
         m68ki_cpu.flag_nz = 1;
         EXPECT_EQ(m.step(), 8);
         EXPECT_EQ(REG_PC, 0x1002u);
         m.start_at(0x1006);
         m68ki_cpu.flag_nz = 0;
         EXPECT_EQ(m.step(), 10);
         // The displacement counts from the word after the opcode: 0x1006 + 2 + 2 = 0x100A.
         EXPECT_EQ(REG_PC, 0x100Au);
       }},
      {"reset reads the SSP and the PC through the fetch path", 0x68000, 0,
       [](M68kTestMachine& m) {
         static uint8_t rom[0x400];
         std::memset(rom, 0, sizeof(rom));
         // Only the fetch map is pointed at rom, so a reset that went through the read map would
         // pick up the 0xDEADBEEF poked below instead.
         SekMapMemory(rom, 0, 0x3FF, MAP_FETCH);
         // Bytes are stored swapped within each 16-bit word, so big-endian byte n lives at index n
         // ^ 1. Bytes 4 and 5, the PC's high word, stay 0 from the memset.
         rom[0 ^ 1] = 0x00, rom[1 ^ 1] = 0x01, rom[2 ^ 1] = 0x23, rom[3 ^ 1] = 0x44;  // SSP 0x00012344
         rom[6 ^ 1] = 0x20, rom[7 ^ 1] = 0x00;                                         // PC 0x00002000
         m.poke32(0, 0xDEADBEEF);  // the read map must not be used
         m68ki_cpu.regs[3] = 0x33;
         m68ki_cpu.flag_s = 0;
         m68k_pulse_reset();
         EXPECT_EQ(REG_SP, 0x12344u);
         EXPECT_EQ(REG_PC, 0x2000u);
         EXPECT_EQ(m68ki_cpu.regs[3], 0x33u);
         // Reset has to restore supervisor state and mask 7 even though flag_s was cleared above.
         // The condition codes are masked out of the comparison, and D3 is expected to survive.
         EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_SR) & 0xFF00, 0x2700u);
       }},
      {"a level-7 rise is taken once", 0x68000, 0,
       [](M68kTestMachine& m) {
         set_vector(m, 31, kHandler);
         m.load(kHandler, {0x4E71, 0x4E71, 0x4E71});
         m.load(0x1000, {0x4E71});
         m.start_at(0x1000);  // mask 7
         // The mask is already 7, so level 7 gets in through its rising edge and not by exceeding
         // the mask.
         m68k_set_irq(7);
         m.step();
         EXPECT_EQ(REG_PC, kHandler + 2);  // interrupt entry, then one NOP of the handler
         m68k_set_irq(7);                  // held at 7: no new edge
         m.step();
         EXPECT_EQ(REG_PC, kHandler + 4);
         m68k_set_irq(0);
         m68k_set_irq(7);  // a new rise
         m.step();
         EXPECT_EQ(REG_PC, kHandler + 2);
       }},
      {"an interrupt vector of 0 falls back to vector 15", 0x68000, 0,
       [](M68kTestMachine& m) {
         // Level 3 autovectors to 24 + 3 = 27. That entry is cleared explicitly so that the
         // fallback is what supplies the handler.
         set_vector(m, 27, 0);
         set_vector(m, 15, kHandler);
         m.load(kHandler, {0x4E71});
         m.load(0x1000, {0x4E71});
         m.start_at(0x1000);
         m68ki_cpu.irq_mask = 0;
         m68k_set_irq(3);
         int cycles = m.step();
         EXPECT_EQ(REG_PC, kHandler + 2);
         // irq_mask keeps the level in its SR position, bits 8 to 10, so level 3 reads as 0x300.
         EXPECT_EQ(m68ki_cpu.irq_mask, 0x300u);
         // 44 cycles for the interrupt entry plus 4 for the handler's first NOP, both within one
         // step.
         EXPECT_EQ(cycles, 44 + 4);
       }},
      {"full-format index words charge their extra cycles on a 68020", 0x68000, M68K_CPU_TYPE_68020,
       [](M68kTestMachine& m) {
         // LEA (bd,A0,D0.W),A1 with ext 0x0130 and a long bd: entry 48, 6 cycles.
         m.load(0x1000, {0x43F0, 0x0130, 0x0001, 0x0000});
         m.start_at(0x1000);
         m68ki_cpu.regs[8] = 0x100;
         // The upper half is set on purpose: a word-sized index must use only 0x0010,
         // sign-extended. Using the full long would miss the expected 0x10110.
         m68ki_cpu.regs[0] = 0xFFFF0010;
         EXPECT_EQ(m.step(), 9 + 6);
         EXPECT_EQ(m68ki_cpu.regs[9], 0x10000u + 0x100 + 0x10);
         // ext 0x0111: null bd, pre-indexed, null od: the long at A0 + D0.W, entry 17, 5 cycles.
         m.load(0x1100, {0x43F0, 0x0111});
         // A0 and D0 still hold the values of the first half, so the pointer is fetched from 0x100
         // + 0x10 = 0x110.
         m.poke32(0x110, 0xCAFE0000);
         m.start_at(0x1100);
         EXPECT_EQ(m.step(), 9 + 5);
         EXPECT_EQ(m68ki_cpu.regs[9], 0xCAFE0000u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M68kTestMachine m(c.type, c.model);
    c.run(m);
  }
}

// ---- Run loop -----------------------------------------------------------------------------------------

TEST(M68kCore, RunLoopBudgets) {
  M68kTestMachine m;
  // With no instruction callback nothing calls m68k_end_timeslice, so the budget alone decides
  // when a run ends.
  m68k_set_insn_cb(nullptr);
  m.load(0x1000, {0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x60FE});
  // A budget of 0 or less still runs one instruction.
  m.start_at(0x1000);
  EXPECT_EQ(m68k_execute(0), 4);
  EXPECT_EQ(REG_PC, 0x1002u);
  // The result is budget minus remaining count. One NOP takes the count from -5 to -9, and -5 + 9
  // = 4 cycles used.
  EXPECT_EQ(m68k_execute(-5), -5 + 9);
  // Runs end at the budget (overshoot counted) and at end_timeslice.
  m.start_at(0x1000);
  // The count goes 10, 6, 2, -2. The third NOP starts because 2 cycles remain, and its overshoot
  // is reported: 12.
  EXPECT_EQ(m68k_execute(10), 12);
  // BRA to itself ends the run: at least the budget is reported.
  m.start_at(0x1008);
  // The branch costs 10 and drops the rest of the budget, so the report is 1000 + 10, not the
  // total of a hundred separate passes.
  EXPECT_EQ(m68k_execute(1000), 1010);
  EXPECT_EQ(REG_PC, 0x1008u);
  // Idle until an interrupt: the budget at once, nothing runs.
  m.start_at(0x1000);
  m68k_burn_until_irq(1);
  EXPECT_EQ(m68k_execute(500), 500);
  EXPECT_EQ(REG_PC, 0x1000u);
  // Setting any level, even 0, ends the idle wait, so the next run executes a NOP again.
  m68k_set_irq(0);
  EXPECT_EQ(m68k_execute(1), 4);
  // Halted: the whole budget is consumed.
  m68k_pulse_halt();
  EXPECT_EQ(m68k_execute(300), 300);
  EXPECT_EQ(m68k_ICount, 0);
  // The variant loop: a budget of 0 runs one instruction, a negative one none.
  m.start_at(0x1000);
  // m68k_pulse_halt above left the CPU halted; without clearing this the variant loop would have
  // nothing to run.
  m68ki_cpu.halt_state = 0;
  EXPECT_EQ(m68k_executeMD(0), 4);
  EXPECT_EQ(m68k_executeMD(-1), 0);
  EXPECT_EQ(REG_PC, 0x1002u);
}

static int s_timeslice_calls;
static int modify_during_run(int) {
  // The callback is also called once at the start of a run, so the second call is the one after
  // the first instruction.
  if (++s_timeslice_calls == 2) m68k_modify_timeslice(-6);
  return 0;
}

TEST(M68kCore, ModifyTimesliceKeepsCyclesUsed) {
  M68kTestMachine m;
  m.load(0x1000, {0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71});
  m.start_at(0x1000);
  s_timeslice_calls = 0;
  m68k_set_insn_cb(modify_during_run);
  // Budget 20 shortened by 6 after the first NOP: 14 cycles, four NOPs (the last overshoots by 2).
  EXPECT_EQ(m68k_execute(20), 16 - 6 + 6);
  EXPECT_EQ(REG_PC, 0x1008u);
}

// ---- Interrupts ---------------------------------------------------------------------------------------

TEST(M68kCore, VirtualLines) {
  M68kTestMachine m;
  struct Step {
    unsigned line;
    int active;
    unsigned level;
    bool edge;
  } steps[] = {
      {3, 1, 3, false}, {7, 1, 7, true}, {7, 0, 3, false}, {3, 0, 0, false}, {0, 1, 0, false}, {6, 1, 6, false},
  };
  m68ki_cpu.virq_lines = 0;
  m68ki_cpu.irq_level = 0;
  for (const Step& s : steps) {
    // Cleared before each step so that the check below sees only an edge made by this step.
    m68ki_cpu.nmi_edge = 0;
    m68k_set_virq(s.line, s.active);
    EXPECT_EQ(m68k_get_irq(), s.level) << s.line << "," << s.active;
    EXPECT_EQ(m68ki_cpu.nmi_edge != 0, s.edge);
    EXPECT_EQ(m68k_get_virq(s.line), s.active);
  }
}

static int s_ack_result;
static int ack_callback(int) { return s_ack_result; }

TEST(M68kCore, AcknowledgeResults) {
  // For level 2, -1 selects the autovector 24 + 2, -2 the spurious vector 24, and 0x40 is used as
  // the vector number itself. 256 is beyond the last vector, 255, so the interrupt is dropped and
  // the program goes on at 0x1000.
  struct Case {
    int ack;
    uint32_t pc;  // where the run continues
  } cases[] = {{-1, 0x4000}, {-2, 0x5000}, {0x40, 0x6000}, {256, 0x1000}};
  for (const Case& c : cases) {
    M68kTestMachine m;
    SekSetIrqCallback(ack_callback);
    s_ack_result = c.ack;
    set_vector(m, 24 + 2, 0x4000);
    set_vector(m, 24, 0x5000);
    set_vector(m, 0x40, 0x6000);
    m.load(0x4000, {0x4E71});
    m.load(0x5000, {0x4E71});
    m.load(0x6000, {0x4E71});
    m.load(0x1000, {0x4E71});
    m.start_at(0x1000);
    m68ki_cpu.irq_mask = 0;
    m68ki_cpu.halt_state = 1;  // stopped: any serviced or dropped interrupt ends it
    m68k_set_irq(2);
    m.step();
    // One NOP runs wherever the CPU ends up, hence the + 2.
    EXPECT_EQ(REG_PC, c.pc + 2) << c.ack;
    EXPECT_EQ(m68ki_cpu.halt_state, 0u);
  }
}

TEST(M68kCore, InterruptWithMasterStackPushesTwoFrames) {
  M68kTestMachine m(0x68000, M68K_CPU_TYPE_68020);
  set_vector(m, 26, kHandler);
  m.load(kHandler, {0x4E71});
  m.load(0x1000, {0x4E71});
  m.start_at(0x1000);
  m68k_set_reg(M68K_REG_SR, 0x3000);  // S and M: A7 is the MSP
  // The SR write must come first: it switches stacks, and only afterwards does A7 stand for the
  // master stack pointer.
  REG_SP = 0x9000;
  // The stack slots are indexed by the S and M flags: 0 is the USP, 4 the ISP and 6 the MSP.
  m68ki_cpu.stack_save[4] = 0x8000;  // ISP
  m68k_set_irq(2);
  m.step();
  EXPECT_EQ(m68ki_cpu.flag_m, 0u);
  EXPECT_EQ(m68ki_cpu.stack_save[6], 0x9000u - 8);  // format 0 on the MSP
  EXPECT_EQ(m.peek16(0x9000 - 2), 26u * 4);
  EXPECT_EQ(REG_SP, 0x8000u - 8);  // format 1 on the ISP
  // The format is in the top four bits and the vector offset below: 0x1000 | 26 * 4 = 0x1068.
  EXPECT_EQ(m.peek16(0x8000 - 2), 0x1000u | 26 * 4);
  // The second frame keeps the SR from before the entry, M still set, although flag_m is already 0
  // by now.
  EXPECT_EQ(m.peek16(0x8000 - 8), 0x3000u);
}

TEST(M68kCore, HaltedInterruptOnlyEndsStop) {
  M68kTestMachine m;
  set_vector(m, 26, kHandler);
  m.start_at(0x1000);
  m68ki_cpu.irq_mask = 0;
  // Both bits are set, 1 for stopped and 2 for halted. The interrupt clears only the first, and
  // since the CPU is still halted no frame is pushed, A7 and PC stay, and the budget is burnt.
  m68ki_cpu.halt_state = 3;
  m68k_set_irq(2);
  EXPECT_EQ(m68k_execute(100), 100);
  EXPECT_EQ(m68ki_cpu.halt_state, 2u);
  EXPECT_EQ(REG_SP, 0x10000u);
  EXPECT_EQ(REG_PC, 0x1000u);
}

// ---- Exceptions -----------------------------------------------------------------------------------------

TEST(M68kCore, ExceptionFramesByModel) {
  // A 68000 pushes SR and PC, 6 bytes; later models add a format and vector word, 8 bytes.
  // Faulting opcodes push their own address (offset 0), while TRAP pushes the address after it
  // (offset 2).
  struct Case {
    const char* name;
    int model;
    std::vector<uint16_t> program;
    bool user;
    uint32_t vector;
    int frame_bytes;
    uint32_t pushed_pc;  // offset from the opcode's address
    int cycles;
  } cases[] = {
      {"illegal on a 68000", M68K_CPU_TYPE_68000, {0x4AFC}, false, 4, 6, 0, 34},
      {"illegal on a 68010", M68K_CPU_TYPE_68010, {0x4AFC}, false, 4, 8, 0, 38},
      {"line A on a 68000", M68K_CPU_TYPE_68000, {0xA000}, false, 10, 6, 0, 4},
      {"line F on a 68020", M68K_CPU_TYPE_68020, {0xF123}, false, 11, 8, 0, 20},
      {"TRAP #15 on a 68020", M68K_CPU_TYPE_68020, {0x4E4F}, false, 47, 8, 2, 4 + 20},
      {"MOVE to SR in user mode", M68K_CPU_TYPE_68000, {0x46C0}, true, 8, 6, 0, 34},
      {"MOVE from SR in user mode on a 68010", M68K_CPU_TYPE_68010, {0x40C0}, true, 8, 8, 0, 38},
      {"EXTB.L on a 68000", M68K_CPU_TYPE_68000, {0x49C0}, false, 4, 6, 0, 34},
      {"CALLM on a 68040", M68K_CPU_TYPE_68040, {0x06D0, 0x0000}, false, 4, 8, 0, 20},
      {"coprocessor on a 68010", M68K_CPU_TYPE_68010, {0xF080}, false, 11, 8, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M68kTestMachine m(0x68000, c.model);
    set_vector(m, c.vector, kHandler);
    m.load(0x1000, c.program);
    m.start_at(0x1000, 0x8000);
    m68ki_cpu.stack_save[0] = 0x6000;
    // Enters user mode: A7 goes to the ISP slot as 0x8000 and is loaded from the USP slot as
    // 0x6000. The frame must then land below 0x8000, with the user stack pointer unchanged.
    if (c.user) m68ki_switch_stack(0, 0);
    EXPECT_EQ(m.step(), c.cycles);
    // The exception entry counts as the whole step, so no handler instruction has run and the
    // handler needs no code.
    EXPECT_EQ(REG_PC, kHandler);
    EXPECT_EQ(m68ki_cpu.flag_s, 4u);
    EXPECT_EQ(REG_SP, 0x8000u - c.frame_bytes);
    EXPECT_EQ(m.peek32(REG_SP + 2), 0x1000u + c.pushed_pc);
    if (c.frame_bytes == 8) {
      EXPECT_EQ(m.peek16(REG_SP + 6), c.vector * 4);
    }
    if (c.user) {
      EXPECT_EQ(m68ki_cpu.stack_save[0], 0x6000u);
    }
  }
}

TEST(M68kCore, TrapFramesOfRaiseTrap) {
  // The PC 0x1002 takes two words. The 68010 adds the vector offset 5 * 4 = 0x14. The 68020 uses
  // format 2, hence 0x2014, and appends the instruction's address 0x1000 taken from prev_pc.
  struct Case {
    int model;
    std::vector<uint16_t> stacked;  // words from the new A7 up
  } cases[] = {
      {M68K_CPU_TYPE_68000, {0x2700, 0x0000, 0x1002}},
      {M68K_CPU_TYPE_68010, {0x2700, 0x0000, 0x1002, 0x0014}},
      {M68K_CPU_TYPE_68020, {0x2700, 0x0000, 0x1002, 0x2014, 0x0000, 0x1000}},
  };
  for (const Case& c : cases) {
    M68kTestMachine m(0x68000, c.model);
    set_vector(m, 5, kHandler);
    m.start_at(0x1000, 0x1000);
    m68ki_cpu.prev_pc = 0x1000;
    m68ki_cpu.pc = 0x1002;
    m68ki_cpu.opcode = 0x4E71;
    // Keeps Z clear, so that the stacked SR is exactly 0x2700.
    m68ki_cpu.flag_nz = 1;
    m68k_ICount = 100;
    m68ki_raise_trap(5);
    EXPECT_EQ(REG_SP, 0x1000u - 2 * c.stacked.size()) << c.model;
    for (size_t i = 0; i < c.stacked.size(); i++) EXPECT_EQ(m.peek16(REG_SP + 2 * (uint32_t)i), c.stacked[i]);
    EXPECT_EQ(REG_PC, kHandler);
    EXPECT_EQ(m68k_ICount, c.model == M68K_CPU_TYPE_68010 ? 100 - 44 : 100 - 38);
  }
}

// ---- Register API and models ------------------------------------------------------------------------

TEST(M68kCore, StackRegistersFollowTheMode) {
  M68kTestMachine m(0x68000, M68K_CPU_TYPE_68020);
  m.start_at(0x1000, 0x8000);  // supervisor, M clear: A7 is the ISP
  m68ki_cpu.stack_save[0] = 0x1111;
  m68ki_cpu.stack_save[6] = 0x6666;
  EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_USP), 0x1111u);
  EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_ISP), 0x8000u);
  EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_MSP), 0x6666u);
  // The ISP is the active stack here, so the write must reach A7 and not just the slot.
  m68k_set_reg(M68K_REG_ISP, 0x8800);
  EXPECT_EQ(REG_SP, 0x8800u);
  // SR 0: user mode, A7 becomes the USP.
  m68k_set_reg(M68K_REG_SR, 0);
  EXPECT_EQ(REG_SP, 0x1111u);
  EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_USP), 0x1111u);
  EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_ISP), 0x8800u);
  m68k_set_reg(M68K_REG_USP, 0x2222);
  EXPECT_EQ(REG_SP, 0x2222u);
  EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_CPU_TYPE), (unsigned)M68K_CPU_TYPE_68020);
  EXPECT_EQ(m68k_get_reg(nullptr, 32), 0u);
  m68k_set_reg(M68K_REG_IR, 0x12345);
  EXPECT_EQ(m68ki_cpu.opcode, 0x2345u);
  // The function code registers keep three bits, so 0xF reads back as 7.
  m68k_set_reg(M68K_REG_SFC, 0xF);
  EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_SFC), 7u);
}

TEST(M68kCore, SrWriteServicesAPendingInterrupt) {
  M68kTestMachine m;
  set_vector(m, 27, kHandler);
  m.start_at(0x1000, 0x8000);
  m68ki_cpu.stack_save[0] = 0x6000;
  // The mask is 7 after start_at, so level 3 stays pending until an SR write lowers the mask.
  m68k_set_irq(3);
  // With the check mode set and the count negative, the SR write skips the check.
  m68k_megadrive_sr_checkint_mode(1);
  m68k_ICount = -1;
  m68k_set_reg(M68K_REG_SR, 0x2000);
  EXPECT_EQ(REG_PC, 0x1000u);
  m68k_megadrive_sr_checkint_mode(0);
  m68k_ICount = 0;
  // The write goes to user mode with mask 0 and takes the interrupt before it returns, which is
  // why S is set again, the USP is back in its slot and the mask is 3.
  m68k_set_reg(M68K_REG_SR, 0x0000);
  EXPECT_EQ(REG_PC, kHandler);
  EXPECT_EQ(m68ki_cpu.flag_s, 4u);
  EXPECT_EQ(m68ki_cpu.stack_save[0], 0x6000u);
  EXPECT_EQ(m68ki_cpu.irq_mask, 0x300u);
}

TEST(M68kCore, ModelsAndRefusedNumbers) {
  M68kTestMachine m;
  // The mask 0xF71F adds T0 and M to the 0xA71F of the 68000 family. bcc8 is added to the cost of
  // a taken branch: 10 - 2 = 8 for an untaken BEQ.B on the 68000.
  struct Case {
    unsigned n;
    uint32_t flag, address_mask, sr_mask;
    int32_t bcc8;
    int32_t reset;
  } cases[] = {
      {1, 1, 0xFFFFFF, 0xA71F, -2, 132},  {2, 2, 0x3FFFFF, 0xA71F, -2, 132},  {3, 4, 0xFFFFFF, 0xA71F, -4, 130},
      {4, 8, 0xFFFFFF, 0xF71F, -2, 518},  {5, 16, 0xFFFFFFFF, 0xF71F, -2, 518}, {7, 32, 0xFFFFFFFF, 0xF71F, -2, 518},
  };
  for (const Case& c : cases) {
    m68k_set_cpu_type(c.n);
    EXPECT_EQ(m68ki_cpu.model_flag, c.flag);
    EXPECT_EQ(m68ki_cpu.address_mask, c.address_mask);
    EXPECT_EQ(m68ki_cpu.sr_valid_mask, c.sr_mask);
    EXPECT_EQ(m68ki_cpu.bcc8_untaken_adj, c.bcc8);
    EXPECT_EQ(m68ki_cpu.reset_adj, c.reset);
    EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_CPU_TYPE), c.n);
    // A refused number must leave the previous model in place, so it is tried after every accepted
    // one.
    for (unsigned refused : {0u, 6u, 8u, 0x68000u}) {
      m68k_set_cpu_type(refused);
      EXPECT_EQ(m68ki_cpu.model_flag, c.flag);
    }
  }
  // The sizes are pinned as numbers because saved contexts depend on them; passing null only asks
  // for the size.
  EXPECT_EQ(m68k_context_size(), 424);
  EXPECT_EQ(m68k_context_size_no_pointers(), 332);
  EXPECT_EQ(m68k_get_context(nullptr), 424);
}

// A hostile saved context cannot send the stack switch or the cycle tables out of range.
TEST(M68kCore, SanitisedContextStaysInRange) {
  M68kTestMachine m;
  m68ki_cpu_state ctx;
  m68k_get_context(&ctx);
  // Fills just the saved part with ones, so every flag, mask and model field starts out of range.
  std::memset(&ctx, 0xFF, M68K_CONTEXT_SAVED_SIZE);
  m68ki_sanitise_context(&ctx, M68K_CPU_TYPE_68000);
  EXPECT_EQ(ctx.flag_s, 4u);
  EXPECT_EQ(ctx.flag_m, 0u);
  EXPECT_EQ(ctx.model_flag, 1u);
  EXPECT_EQ(ctx.address_mask, 0xFFFFFFu);
  EXPECT_EQ(ctx.irq_mask, 0x700u);
  EXPECT_EQ(ctx.cycle_row, m68ki_cycles[0]);
  EXPECT_EQ(ctx.opcode, 0xFFFFu);
  m68k_set_context(&ctx);
  m.load(0x1000, {0x4E71});
  // These fields are still all ones after sanitising. They are set by hand so that the CPU is not
  // halted, idle or facing a level-7 edge when the NOP runs.
  m68ki_cpu.pc = 0x1000;
  m68ki_cpu.halt_state = 0;
  m68ki_cpu.idle_until_irq = 0;
  m68ki_cpu.nmi_edge = 0;
  m68k_set_reg(M68K_REG_SR, 0x2700);
  EXPECT_EQ(m.step(), 4);
}
