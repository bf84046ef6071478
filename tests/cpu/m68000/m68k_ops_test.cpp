// Handlers of the moves, address moves, multiple moves and program control: access order, stack
// steps, flags and cycles, as a table of small programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "cpu/m68000/m68kcpu.h"
#include "m68k_test_machine.h"

namespace {

// Runs single instructions of the 68000 family and compares what they leave behind with
// hand-written values: registers, memory, flags, cycle counts and the order of bus accesses. A row
// gives a short program, an optional setup, the cycle cost and a check; run_cases builds a machine
// for the row, places the program, applies the setup, steps once and then checks. Setup and check
// work on the same global CPU state, m68ki_cpu, which D, A and the flag helpers read, so a row's
// check must run before the next row's machine is set up.
struct OpCase {
  const char* name;
  int model;
  // The opcode comes first, then its extension words, so an instruction of n words that falls
  // through ends with the PC at 0x1000 + 2n.
  std::vector<uint16_t> program;  // at 0x1000
  // May be nullptr when the starting state already suits the row.
  std::function<void(M68kTestMachine&)> setup;
  int cycles;  // -1: not checked
  // Called without a null test, so a row must supply a function even when only its cycles matter,
  // as the ST D0 row does with an empty one.
  std::function<void(M68kTestMachine&)> check;
};

// Returns a reference into the live register file, so a setup can assign through it. Data
// registers are entries 0-7 and address registers 8-15, which makes A(7) the active stack pointer,
// entry 15.
uint32_t& D(int n) { return m68ki_cpu.regs[n]; }
uint32_t& A(int n) { return m68ki_cpu.regs[8 + n]; }
// N is held in bit 7 of flag_n, whatever the operand size; the other bits carry no meaning for
// this test.
bool flag_n() { return (m68ki_cpu.flag_n & 0x80) != 0; }
// Z is stored inverted: flag_nz equal to 0 means that Z is set, and a non-zero value means that it
// is clear.
bool flag_z() { return m68ki_cpu.flag_nz == 0; }

// The order matters: start_at fixes the PC and A7 first, then setup may replace them or the flags,
// and only then does the one step run. The trace names the row, so a failure inside a shared check
// can be placed.
void run_cases(const std::vector<OpCase>& cases) {
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.name);
    M68kTestMachine m(0x68000, c.model);
    m.load(0x1000, c.program);
    m.start_at(0x1000, 0x8000);
    // Every row starts with Z clear unless its setup says otherwise; the SEQ row relies on this to
    // get a false condition.
    m68ki_cpu.flag_nz = 1;
    if (c.setup) c.setup(m);
    int cycles = m.step();
    // Only a negative count turns the check off. Zero is a real expectation, used by the MOVE16
    // row.
    if (c.cycles >= 0) {
      EXPECT_EQ(cycles, c.cycles);
    }
    c.check(m);
  }
}

using W = M68kBusAccess;

}  // namespace

// Several rows use one register as both source and destination, because that is where the order of
// reading, stepping and writing shows in the final values.
TEST(M68kOps, Moves) {
  run_cases({
      {"MOVE.B D0,-(A7) steps A7 by 2", 1, {0x1F00}, [](M68kTestMachine&) { D(0) = 0xAB; }, 8,
       [](M68kTestMachine& m) {
         // A byte push still moves A7 by 2, keeping the stack word-aligned: 0x8000 - 2 = 0x7FFE,
         // and the byte lands at that even address.
         EXPECT_EQ(A(7), 0x7FFEu);
         EXPECT_EQ(m.peek8(0x7FFE), 0xABu);
       }},
      {"MOVE.B (A7)+,D0 reads the old A7 and steps by 2", 1, {0x101F}, [](M68kTestMachine& m) { m.poke8(0x8000, 0x5A); },
       8, [](M68kTestMachine&) {
         EXPECT_EQ(A(7), 0x8002u);
         EXPECT_EQ(D(0) & 0xFF, 0x5Au);
       }},
      {"MOVE.B (A6)+,D0 steps A6 by 1", 1, {0x101E}, [](M68kTestMachine&) { A(6) = 0x3000; }, 8,
       [](M68kTestMachine&) { EXPECT_EQ(A(6), 0x3001u); }},
      {"MOVE.L D0,-(A0): low word first, then high word", 1, {0x2100},
       [](M68kTestMachine& m) {
         D(0) = 0x11223344;
         A(0) = 0x3000;
         m.log_bus();
       },
       12, [](M68kTestMachine& m) {
         // A log entry holds kind, size in bytes, address and value. The low half 0x3344 goes to
         // 0x2FFE before the high half 0x1122 goes to 0x2FFC, so comparing the whole vector pins
         // the order as well as the data.
         EXPECT_EQ(m.log, (std::vector<W>{{'w', 2, 0x2FFE, 0x3344}, {'w', 2, 0x2FFC, 0x1122}}));
         EXPECT_EQ(A(0), 0x2FFCu);
       }},
      {"MOVE.L A0,-(A0) writes the old A0", 1, {0x2108}, [](M68kTestMachine&) { A(0) = 0x3000; }, 12,
       [](M68kTestMachine& m) { EXPECT_EQ(m.peek32(0x2FFC), 0x3000u); }},
      {"MOVE.W (A0)+,(A0)+ reads at A0, writes at A0+2", 1, {0x30D8},
       [](M68kTestMachine& m) {
         A(0) = 0x3000;
         m.poke16(0x3000, 0xBEEF);
       },
       12, [](M68kTestMachine& m) {
         // The source step is complete before the destination address is taken: read at 0x3000, A0
         // becomes 0x3002, write there, A0 becomes 0x3004.
         EXPECT_EQ(m.peek16(0x3002), 0xBEEFu);
         EXPECT_EQ(A(0), 0x3004u);
       }},
      {"MOVEA.L (A0)+,A0 keeps the loaded long", 1, {0x2058},
       [](M68kTestMachine& m) {
         // The step would leave 0x3004 in A0; the check passes only if the loaded long is written
         // after it.
         A(0) = 0x3000;
         m.poke32(0x3000, 0x12345678);
       },
       12, [](M68kTestMachine&) { EXPECT_EQ(A(0), 0x12345678u); }},
      {"MOVE.W #$8000,D0: N set, upper word kept, X kept", 1, {0x303C, 0x8000},
       [](M68kTestMachine&) {
         D(0) = 0x12340000;
         // X and C are each held in bit 8 of their own field. Setting both shows that MOVE clears
         // C but leaves X alone.
         m68ki_cpu.flag_x = 0x100;
         m68ki_cpu.flag_c = 0x100;
       },
       8, [](M68kTestMachine&) {
         EXPECT_EQ(D(0), 0x12348000u);
         EXPECT_TRUE(flag_n());
         EXPECT_FALSE(flag_z());
         EXPECT_EQ(m68ki_cpu.flag_c & 0x100, 0u);
         EXPECT_EQ(m68ki_cpu.flag_x, 0x100u);
       }},
      {"MOVEA.W #$8000,A0 sign-extends, flags unchanged", 1, {0x307C, 0x8000}, nullptr, 8,
       [](M68kTestMachine&) {
         EXPECT_EQ(A(0), 0xFFFF8000u);
         EXPECT_FALSE(flag_z());
       }},
      {"(A0)+ above the address mask", 1, {0x1018},
       [](M68kTestMachine& m) {
         // The access uses the low 24 bits, 0xFFFFFF, while the step works on the full 32-bit
         // register: 0x01FFFFFF + 1 = 0x02000000, not a wrapped value.
         A(0) = 0x01FFFFFF;
         m.poke8(0xFFFFFF, 0x77);
       },
       8, [](M68kTestMachine&) {
         EXPECT_EQ(D(0) & 0xFF, 0x77u);
         EXPECT_EQ(A(0), 0x02000000u);
       }},
      {"MOVE.W (d16,PC),D0 reads through the fetch map", 1, {0x303A, 0x0010},
       [](M68kTestMachine& m) {
         // Static because the step runs after this lambda has returned, and the mapped bytes must
         // still exist then.
         static uint8_t rom[0x400];
         // The index is XORed with 1 because the mapped memory holds each 16-bit word with its
         // bytes swapped. The operand is at 0x1002 + 0x10 = 0x1012, offset 0x12 in the buffer, and
         // reads as 0x1234.
         rom[(0x12 ^ 1)] = 0x12;
         rom[(0x13 ^ 1)] = 0x34;
         // Only the fetch map changes. A PC-relative read that went through the read map would
         // give 0xDEAD instead of 0x1234.
         SekMapMemory(rom, 0x1000, 0x13FF, MAP_FETCH);
         m.poke16(0x1012, 0xDEAD);  // what the read map holds
         // Set to an address outside the program, so that a word prefetched before the remapping
         // is not taken as current.
         m68ki_cpu.prefetch_addr = 0xFFFFFFFF;
         // The program must come from the fetch map now.
         rom[0 ^ 1] = 0x30, rom[1 ^ 1] = 0x3A, rom[2 ^ 1] = 0x00, rom[3 ^ 1] = 0x10;
       },
       12, [](M68kTestMachine&) { EXPECT_EQ(D(0) & 0xFFFF, 0x1234u); }},
      {"MOVE.W D0,(A1) at an odd address: one word write", 1, {0x3280},
       [](M68kTestMachine& m) {
         // The odd address stays as it is in the log: one two-byte access at 0x3001, neither split
         // into bytes nor turned into an exception.
         A(1) = 0x3001;
         D(0) = 0xA1B2;
         m.log_bus();
       },
       8, [](M68kTestMachine& m) { EXPECT_EQ(m.log, (std::vector<W>{{'w', 2, 0x3001, 0xA1B2}})); }},
      {"MOVEQ #-1,D3", 1, {0x76FF}, nullptr, 4, [](M68kTestMachine&) {
         EXPECT_EQ(D(3), 0xFFFFFFFFu);
         EXPECT_TRUE(flag_n());
       }},
  });
}

// Cycle counts belong to the row's model: the indexed LEA costs 12 on model 1 and 9 on model 5.
TEST(M68kOps, AddressMoves) {
  run_cases({
      {"LINK.W A6,#-8: push before the displacement", 1, {0x4E56, 0xFFF8},
       [](M68kTestMachine& m) {
         A(7) = 0x1000 + 0x3000;
         A(6) = 0xCAFEF00D;
         // The argument brings program fetches into the log, which the check needs to find address
         // 0x1004; rows that call log_bus() without it expect data accesses alone.
         m.log_bus(true);
       },
       16, [](M68kTestMachine& m) {
         // A6 is pushed at 0x4000 - 4 = 0x3FFC, that address becomes the new A6, and the
         // displacement -8 then takes A7 to 0x3FF4.
         EXPECT_EQ(A(6), 0x3FFCu);
         EXPECT_EQ(A(7), 0x3FF4u);
         ASSERT_GE(m.log.size(), 1u);
         // The write comes before the displacement word's fetch completes the prefetch.
         auto w = std::find_if(m.log.begin(), m.log.end(), [](const W& a) { return a.kind == 'w'; });
         auto f = std::find_if(m.log.begin(), m.log.end(), [](const W& a) { return a.address == 0x1004; });
         EXPECT_LT(w - m.log.begin(), f - m.log.begin());
       }},
      {"UNLK A6", 1, {0x4E5E},
       [](M68kTestMachine& m) {
         A(6) = 0x3FFC;
         m.poke32(0x3FFC, 0x12345678);
       },
       12, [](M68kTestMachine&) {
         // A7 is first reloaded from A6, 0x3FFC, and the pop adds 4; the starting A7 of 0x8000
         // plays no part.
         EXPECT_EQ(A(7), 0x4000u);
         EXPECT_EQ(A(6), 0x12345678u);
       }},
      {"PEA (A7) pushes the old A7", 1, {0x4857}, nullptr, 12,
       [](M68kTestMachine& m) { EXPECT_EQ(m.peek32(0x7FFC), 0x8000u); }},
      {"PEA (d16,PC) pushes the address, no read", 1, {0x487A, 0x0010}, [](M68kTestMachine& m) { m.log_bus(); }, 16,
       [](M68kTestMachine& m) { EXPECT_EQ(m.log, (std::vector<W>{{'w', 4, 0x7FFC, 0x1012}})); }},
      {"CLR.W (A0): one write, no read", 1, {0x4250},
       [](M68kTestMachine& m) {
         A(0) = 0x3000;
         m68ki_cpu.flag_x = 0x100;
         m68ki_cpu.flag_c = 0x100;
         m.log_bus();
       },
       12, [](M68kTestMachine& m) {
         // Comparing the complete log rules out a read before the write, which looking at memory
         // alone could not show.
         EXPECT_EQ(m.log, (std::vector<W>{{'w', 2, 0x3000, 0}}));
         EXPECT_TRUE(flag_z());
         EXPECT_EQ(m68ki_cpu.flag_c & 0x100, 0u);
         EXPECT_EQ(m68ki_cpu.flag_x, 0x100u);
       }},
      {"CLR.L -(A0): one long write", 1, {0x42A0}, [](M68kTestMachine& m) {
         // The long goes out as a single four-byte access, unlike MOVE.L to the same addressing
         // mode, which writes two words.
         A(0) = 0x3000;
         m.log_bus();
       },
       22, [](M68kTestMachine& m) { EXPECT_EQ(m.log, (std::vector<W>{{'w', 4, 0x2FFC, 0}})); }},
      {"EXT.W", 1, {0x4880}, [](M68kTestMachine&) { D(0) = 0x12340080; }, 4, [](M68kTestMachine&) {
         // Bit 7 of the low byte fills bits 15-8, giving 0xFF80, while the upper word 0x1234 is
         // untouched.
         EXPECT_EQ(D(0), 0x1234FF80u);
         EXPECT_TRUE(flag_n());
         EXPECT_FALSE(flag_z());
       }},
      {"SWAP", 1, {0x4840}, [](M68kTestMachine&) { D(0) = 0x8000; }, 4, [](M68kTestMachine&) {
         EXPECT_EQ(D(0), 0x80000000u);
         EXPECT_TRUE(flag_n());
       }},
      {"EXTB.L on a 68020", 5, {0x49C0}, [](M68kTestMachine&) { D(0) = 0x1234FF80; }, 4,
       [](M68kTestMachine&) { EXPECT_EQ(D(0), 0xFFFFFF80u); }},
      {"LINK.L on a 68020", 5, {0x480E, 0xFFFF, 0xFFF0}, [](M68kTestMachine&) { A(6) = 0x55; }, 6,
       [](M68kTestMachine& m) {
         // The two extension words form the 32-bit displacement 0xFFFFFFF0, or -16. A6 takes the
         // address of the pushed value before A7 moves down by it.
         EXPECT_EQ(A(6), 0x7FFCu);
         EXPECT_EQ(A(7), 0x7FFCu - 16);
         EXPECT_EQ(m.peek32(0x7FFC), 0x55u);
       }},
      // ext 0x0504: D0.W, scale 4 (bits 10-9), bit 8 set, displacement 4.
      {"(d8,A0,Xn) on a 68000 ignores scale and the full-format bit", 1, {0x43F0, 0x0504},
       [](M68kTestMachine&) {
         // LEA exposes the computed address: 0x100 + 0x10 + 4 = 0x114. Honouring the scale of 4
         // would give 0x144.
         A(0) = 0x100;
         D(0) = 0x10;
       },
       12, [](M68kTestMachine&) { EXPECT_EQ(A(1), 0x100u + 0x10 + 4); }},
      {"(d8,A0,Xn) brief format on a 68020 scales the index", 5, {0x43F0, 0x0404},
       [](M68kTestMachine&) {
         // Extension word 0x0404 has bit 8 clear and scale bits 10, so the index counts four
         // times: 0x100 + 0x40 + 4 = 0x144.
         A(0) = 0x100;
         D(0) = 0x10;
       },
       9, [](M68kTestMachine&) { EXPECT_EQ(A(1), 0x100u + 0x10 * 4 + 4); }},
      {"EXG D0,A1", 1, {0xC189}, [](M68kTestMachine&) {
         D(0) = 1;
         A(1) = 2;
       },
       6, [](M68kTestMachine&) {
         EXPECT_EQ(D(0), 2u);
         EXPECT_EQ(A(1), 1u);
       }},
  });
}

// In a MOVEM list bit 0 is D0 and bit 15 is A7, but with -(An) the order is reversed; the list
// words below depend on this.
TEST(M68kOps, MultipleAndPeripheralMoves) {
  run_cases({
      {"MOVEM.W (A0)+,D0/A1 sign-extends into both", 1, {0x4C98, 0x0201},
       [](M68kTestMachine& m) {
         A(0) = 0x3000;
         m.poke16(0x3000, 0x8000);
         m.poke16(0x3002, 0x0001);
       },
       12 + 8, [](M68kTestMachine&) {
         // List 0x0201 selects D0 and A1, loaded in that order. Word loads fill all 32 bits, in
         // data registers too, so 0x8000 becomes 0xFFFF8000.
         EXPECT_EQ(D(0), 0xFFFF8000u);
         EXPECT_EQ(A(1), 1u);
         EXPECT_EQ(A(0), 0x3004u);
       }},
      {"MOVEM.W (A0)+,A0 ends with the address", 1, {0x4C98, 0x0100}, [](M68kTestMachine&) { A(0) = 0x3000; }, 16,
       [](M68kTestMachine&) { EXPECT_EQ(A(0), 0x3002u); }},
      {"MOVEM.L A0,-(A0) stores the old A0", 1, {0x48E0, 0x0080}, [](M68kTestMachine&) { A(0) = 0x3000; }, 16,
       [](M68kTestMachine& m) {
         // With -(A0) list bit 7 stands for A0. The stored value is the one from before the
         // decrement, 0x3000, though the register ends at 0x2FFC.
         EXPECT_EQ(m.peek32(0x2FFC), 0x3000u);
         EXPECT_EQ(A(0), 0x2FFCu);
       }},
      {"MOVEM with an empty list still reads its displacement", 1, {0x48A8, 0x0000, 0x0010}, nullptr, 12,
       [](M68kTestMachine&) { EXPECT_EQ(REG_PC, 0x1006u); }},
      {"MOVEP.L D0,(0,A0)", 1, {0x01C8, 0x0000},
       [](M68kTestMachine& m) {
         D(0) = 0x11223344;
         A(0) = 0x3000;
         m.log_bus();
       },
       24, [](M68kTestMachine& m) {
         // Bytes go out from the most significant down, at every second address, so the odd
         // addresses between them are not touched.
         EXPECT_EQ(m.log, (std::vector<W>{{'w', 1, 0x3000, 0x11}, {'w', 1, 0x3002, 0x22}, {'w', 1, 0x3004, 0x33},
                                         {'w', 1, 0x3006, 0x44}}));
       }},
      {"MOVEP.W (0,A0),D1 keeps the upper word", 1, {0x0308, 0x0000},
       [](M68kTestMachine& m) {
         D(1) = 0xAAAA0000;
         A(0) = 0x3000;
         m.poke8(0x3000, 0x12);
         m.poke8(0x3002, 0x34);
       },
       16, [](M68kTestMachine&) { EXPECT_EQ(D(1), 0xAAAA1234u); }},
      {"MOVES.B (A0),A1 on a 68020: sign-extended, 2 more cycles", 5, {0x0E10, 0x9000},
       [](M68kTestMachine& m) {
         // Extension word 0x9000 has bit 15 set for an address register and 1 in bits 14-12, so A1
         // is loaded, and an address register takes the byte sign-extended to 32 bits.
         A(0) = 0x3000;
         m.poke8(0x3000, 0x80);
       },
       9 + 2, [](M68kTestMachine&) { EXPECT_EQ(A(1), 0xFFFFFF80u); }},
      {"MOVES.B (A0),D1 on a 68010: low byte only, no extra cycles", 3, {0x0E10, 0x1000},
       [](M68kTestMachine& m) {
         D(1) = 0x12345678;
         A(0) = 0x3000;
         m.poke8(0x3000, 0x80);
       },
       18, [](M68kTestMachine&) { EXPECT_EQ(D(1), 0x12345680u); }},
      {"MOVES in user mode on a 68010: privilege violation, second word unread", 3, {0x0E10, 0x1000},
       [](M68kTestMachine& m) {
         // Privilege violation is vector 8, so its handler address is read from 8 * 4 = 0x20.
         m.poke32(8 * 4, 0x5000);
         // Entry 4 is the supervisor stack and entry 0 the user stack; the exception frame has to
         // land below 0x8000 after the switch to user mode.
         m68ki_cpu.stack_save[4] = 0x8000;
         m68ki_switch_stack(0, 0);
       },
       38, [](M68kTestMachine& m) {
         EXPECT_EQ(REG_PC, 0x5000u);
         // The 68010 frame is 8 bytes with SR at the bottom, so the saved PC sits at 0x8000 - 6.
         // It names the faulting instruction itself, 0x1000.
         EXPECT_EQ(m.peek32(0x8000 - 6), 0x1000u);
       }},
      {"MOVE16 (A0)+,(A0)+ copies onto itself and adds 32", 1, {0xF620, 0x8000},
       [](M68kTestMachine& m) {
         A(0) = 0x3000;
         m.poke32(0x3004, 0x1234);
       },
       0, [](M68kTestMachine& m) {
         // Both operands name A0, so the two steps of 16 add up to 32.
         EXPECT_EQ(A(0), 0x3020u);
         EXPECT_EQ(m.peek32(0x3004), 0x1234u);
       }},
  });
}

// Branch displacements count from the word after the opcode, 0x1002, so DBF's 0xFFFE (-2) leads
// back to the instruction itself.
TEST(M68kOps, ProgramControl) {
  run_cases({
      {"DBF with an expired counter: 14 cycles", 1, {0x51C8, 0xFFFE}, [](M68kTestMachine&) { D(0) = 0x12340000; }, 14,
       [](M68kTestMachine&) {
         // The counter is the low word only: 0 - 1 gives 0xFFFF with no borrow from 0x1234.
         // Reaching -1 ends the loop, and the PC passes the displacement word.
         EXPECT_EQ(D(0), 0x1234FFFFu);
         EXPECT_EQ(REG_PC, 0x1004u);
       }},
      {"DBF that branches: 10 cycles", 1, {0x51C8, 0xFFFE}, [](M68kTestMachine&) { D(0) = 0x00010001; }, 10,
       [](M68kTestMachine&) {
         EXPECT_EQ(D(0), 0x00010000u);
         EXPECT_EQ(REG_PC, 0x1000u);
       }},
      {"DBcc with a true condition: 12 cycles, Dy kept", 1, {0x50C8, 0xFFFE}, [](M68kTestMachine&) { D(0) = 5; }, 12,
       [](M68kTestMachine&) {
         EXPECT_EQ(D(0), 5u);
         EXPECT_EQ(REG_PC, 0x1004u);
       }},
      {"SHI D0 true: 6", 1, {0x52C0}, nullptr, 6, [](M68kTestMachine&) { EXPECT_EQ(D(0) & 0xFF, 0xFFu); }},
      {"SHI D0 false: 4", 1, {0x52C0}, [](M68kTestMachine&) { m68ki_cpu.flag_c = 0x100; }, 4,
       [](M68kTestMachine&) { EXPECT_EQ(D(0) & 0xFF, 0u); }},
      {"ST D0: 6", 1, {0x50C0}, nullptr, 6, [](M68kTestMachine&) {}},
      {"SEQ (A0) writes without a read", 1, {0x57D0}, [](M68kTestMachine& m) {
         // Z is clear from run_cases, so the condition is false and the byte written is 0.
         A(0) = 0x3000;
         m.log_bus();
       },
       12, [](M68kTestMachine& m) { EXPECT_EQ(m.log, (std::vector<W>{{'w', 1, 0x3000, 0}})); }},
      {"JMP (A0) to itself ends the run", 1, {0x4ED0}, [](M68kTestMachine&) {
         A(0) = 0x1000;
         m68k_set_insn_cb(nullptr);
       },
       // The step's budget is 100000: all of it, plus the table cycles.
       100000 + 8, [](M68kTestMachine&) { EXPECT_EQ(REG_PC, 0x1000u); }},
      {"JSR (A7) jumps to the old A7 and pushes below it", 1, {0x4E97}, nullptr, 16,
       [](M68kTestMachine& m) {
         // The target is taken before the push changes A7, so the jump goes to 0x8000 and not to
         // 0x7FFC.
         EXPECT_EQ(REG_PC, 0x8000u);
         EXPECT_EQ(A(7), 0x7FFCu);
         EXPECT_EQ(m.peek32(0x7FFC), 0x1002u);
       }},
      {"BSR.B pushes the return address", 1, {0x6110}, nullptr, 18, [](M68kTestMachine& m) {
         // The byte displacement 0x10 counts from 0x1002, which is also the pushed return address:
         // 0x1002 + 0x10 = 0x1012.
         EXPECT_EQ(REG_PC, 0x1012u);
         EXPECT_EQ(m.peek32(0x7FFC), 0x1002u);
       }},
      {"CALLM #0,(A0) on a 68020 steps over", 5, {0x06D0, 0x0000}, nullptr, 64,
       [](M68kTestMachine&) { EXPECT_EQ(REG_PC, 0x1004u); }},
      {"coprocessor opcode on a 68020: 4 cycles, no word consumed", 5, {0xF080, 0x1234}, nullptr, 4,
       [](M68kTestMachine&) { EXPECT_EQ(REG_PC, 0x1002u); }},
      {"MOVE from SR in user mode on a 68000", 1, {0x40C0}, [](M68kTestMachine&) { m68ki_switch_stack(0, 0); }, 6,
       [](M68kTestMachine&) { EXPECT_EQ(D(0) & 0xFFFF, 0x0700u); }},
      {"MOVE to CCR #$FF1F sets all five, keeps the system byte", 1, {0x44FC, 0xFF1F}, nullptr, 16,
       [](M68kTestMachine&) { EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_SR), 0x271Fu); }},
      {"MOVE to SR #0 switches to the USP", 1, {0x46FC, 0x0000},
       [](M68kTestMachine&) { m68ki_cpu.stack_save[0] = 0x6000; }, 16, [](M68kTestMachine&) {
         // Writing 0 clears the supervisor bit, so A7 is exchanged: the user value comes from
         // entry 0 and the old 0x8000 is kept in entry 4.
         EXPECT_EQ(A(7), 0x6000u);
         EXPECT_EQ(m68ki_cpu.stack_save[4], 0x8000u);
       }},
      {"MOVE USP,A3 and back", 1, {0x4E6B}, [](M68kTestMachine&) { m68ki_cpu.stack_save[0] = 0x6000; }, 4,
       [](M68kTestMachine&) { EXPECT_EQ(A(3), 0x6000u); }},
  });
}
