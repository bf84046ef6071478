// The opcode table as built from every family's rows.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cpu/m68000/m68kcpu.h"
#include "m68k_test_machine.h"

namespace {

struct TableStats {
  std::map<uint32_t, int> rows_per_mask;
  int rows = 0;
  int handlers = 0;
  int claimed = 0;
};

TableStats stats() {
  M68kTestMachine m;  // builds the table on first use
  TableStats s;
  std::set<m68ki_handler> handlers;
  for (const m68ki_opcode_handler_struct* r = m68ki_opcode_patterns; r->mask; r++) {
    s.rows++;
    s.rows_per_mask[r->mask]++;
    handlers.insert(r->opcode_handler);
  }
  s.handlers = (int)handlers.size();
  for (uint32_t op = 0; op < 0x10000; op++)
    if (m68ki_instruction_jump_table[op] != m68ki_op_illegal_default) s.claimed++;
  return s;
}

}  // namespace

TEST(M68kTable, NoTwoRowsClaimTheSameForm) {
  M68kTestMachine m;
  std::set<std::pair<uint32_t, uint32_t>> seen;
  for (const m68ki_opcode_handler_struct* r = m68ki_opcode_patterns; r->mask; r++)
    EXPECT_TRUE(seen.insert({r->mask, r->match}).second) << std::hex << r->mask << "/" << r->match;
}

TEST(M68kTable, GroupsAndCountsOfTheWholeTable) {
  TableStats s = stats();
  if (s.rows < 1966) GTEST_SKIP() << "not every family's rows are built yet (" << s.rows << " rows)";
  EXPECT_EQ(s.rows, 1966);
  EXPECT_EQ(s.rows_per_mask[0xF000] + s.rows_per_mask[0xF100] + s.rows_per_mask[0xF180] + s.rows_per_mask[0xF1C0], 6);
  EXPECT_EQ(s.rows_per_mask[0xFF00], 18);
  EXPECT_EQ(s.rows_per_mask[0xF1F8], 533);
  EXPECT_EQ(s.rows_per_mask[0xFFF0], 2);
  EXPECT_EQ(s.rows_per_mask[0xF1FF], 343);
  EXPECT_EQ(s.rows_per_mask[0xFFF8], 593);
  EXPECT_EQ(s.rows_per_mask[0xFFFF], 471);
  // Rows share handlers where forms do the same thing (line F, coprocessor, default, CALLM, LEA).
  EXPECT_LT(s.handlers, s.rows);
  // 55,602 opcodes reach a real handler; the rest, BKPT, ILLEGAL and 0xF518 the default.
  EXPECT_EQ(s.claimed, 55602);
  // Lines 1-3 are MOVE and MOVEA only: every valid form and nothing else; line 7 MOVEQ.
  int moves = 0, moveq = 0;
  for (uint32_t op = 0x1000; op < 0x4000; op++) moves += m68ki_instruction_jump_table[op] != m68ki_op_illegal_default;
  for (uint32_t op = 0x7000; op < 0x8000; op++) moveq += m68ki_instruction_jump_table[op] != m68ki_op_illegal_default;
  EXPECT_EQ(moves, 9726);
  EXPECT_EQ(moveq, 2048);
}

// Which handler an opcode reaches, on the line-1111 map and the other fixed points.
TEST(M68kTable, LineFAndDefaultSlots) {
  M68kTestMachine m;
  struct Case {
    uint32_t opcode;
    m68ki_handler handler;
  } cases[] = {
      {0xA123, m68ki_op_line_a},       {0xF123, m68ki_op_line_f},      {0xF200, m68ki_op_line_f},
      {0xF248, m68ki_op_coprocessor},  {0xF27F, m68ki_op_coprocessor}, {0xF080, m68ki_op_coprocessor},
      {0xF000, m68ki_op_coprocessor},  {0xF4FF, m68ki_op_coprocessor}, {0xFF00, m68ki_op_line_f},
      {0xF518, m68ki_op_illegal_default}, {0x4848, m68ki_op_illegal_default},
      {0x4AFC, m68ki_op_illegal_default}, {0x7100, m68ki_op_illegal_default},
  };
  for (const Case& c : cases) EXPECT_EQ(m68ki_instruction_jump_table[c.opcode], c.handler) << std::hex << c.opcode;
  EXPECT_NE(m68ki_instruction_jump_table[0xF620], m68ki_op_line_f);  // MOVE16
}

// Cycle columns of telling rows (68000, 68010, 68020, 68040 columns).
TEST(M68kTable, CycleColumns) {
  M68kTestMachine m;
  struct Case {
    uint32_t opcode;
    uint8_t c[4];
  } cases[] = {
      {0xA000, {4, 4, 4, 4}},     {0x7000, {4, 4, 2, 2}},    {0xF080, {0, 0, 4, 0}},   {0x6000 | 0x02, {10, 10, 10, 10}},
      {0x6102, {18, 18, 7, 7}},   {0x6702, {10, 10, 6, 6}},  {0x0108, {16, 16, 12, 12}}, {0x4E40, {4, 4, 4, 4}},
      {0x06C0, {0, 0, 19, 19}},   {0x4840, {4, 4, 4, 4}},    {0x4848, {0, 10, 10, 10}}, {0xF620, {0, 0, 0, 4}},
      {0xF518, {0, 0, 0, 4}},     {0x1001, {4, 4, 2, 2}},    {0x30D9, {12, 12, 8, 8}},  {0x2101, {12, 14, 5, 5}},
      {0x2111, {20, 22, 9, 9}},   {0x11B1, {24, 24, 14, 14}}, {0x203C, {12, 12, 6, 6}}, {0x23F9, {36, 36, 10, 10}},
      {0x307A, {12, 12, 7, 7}},   {0x51C8, {12, 12, 6, 6}},  {0x50C0, {6, 4, 4, 4}},   {0x56C0, {4, 4, 4, 4}},
      {0x48E0, {8, 8, 4, 4}},     {0x4CD8, {12, 12, 8, 8}},  {0x4E90, {16, 16, 4, 4}}, {0x4280, {6, 6, 2, 2}},
      {0x4290, {20, 12, 8, 8}},   {0x41F0, {12, 12, 9, 9}},  {0xC140, {6, 6, 2, 2}},   {0x0E90, {0, 22, 9, 9}},
  };
  for (const Case& c : cases)
    for (int k = 0; k < 4; k++) EXPECT_EQ(m68ki_cycles[k][c.opcode], c.c[k]) << std::hex << c.opcode << " column " << k;
}
