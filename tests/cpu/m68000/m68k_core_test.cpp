// The interpreter core: run loop, table, models.
#include <gtest/gtest.h>

#include "m68k_test_machine.h"

TEST(M68kCore, MoveqSetsRegisterAndFlags) {
  M68kTestMachine m;
  m.load(0x1000, {0x76FF});  // MOVEQ #-1,D3
  m.start_at(0x1000);
  EXPECT_EQ(m.step(), 4);
  EXPECT_EQ(m68ki_cpu.regs[3], 0xFFFFFFFFu);
  EXPECT_TRUE(m68ki_cpu.flag_n & 0x80);
}
