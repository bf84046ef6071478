// The log's shared budget for lines outside input can repeat: whatever the keys, a window of the
// driver's frames writes a few of them and then one line for the rest; lines below what the host
// keeps are never handed over.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cind/cind_log.h"

namespace {

std::vector<std::pair<int, std::string>> g_lines;
int Capture(int level, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_lines.emplace_back(level, line);
  return 0;
}

class LogBudget : public ::testing::Test {
 protected:
  CindLogFn saved = cprintf;
  void SetUp() override {
    cprintf = Capture;
    g_lines.clear();
    CindLogForgetBudget();
  }
  void TearDown() override {
    cprintf = saved;
    nCindLogLowestLevel = 0;
    CindLogForgetBudget();
  }
  // Lines of keys first..first+count-1 through one list of recent keys, as a handler writes them.
  static void Write(CindLogRepeats& repeats, uint32_t first, uint32_t count, int level) {
    for (uint32_t k = first; k < first + count; k++) {
      if (repeats.Write(k, level)) cprintf(level, "line %u\n", k);
    }
  }
  static void EndWindow() {
    for (int f = 0; f < kCindLogWindowFrames; f++) CindLogNewFrame();
  }
};

// Twice the budget's keys, and the same again from a second handler: the window writes its budget,
// and its end one summary of the rest at most a warning, errors included; the next window writes
// again.
TEST_F(LogBudget, AWindowWritesItsBudgetWhateverTheKeysThenOneSummary) {
  CindLogRepeats a, b;
  const uint32_t keys = 2 * kCindLogWindowLines;
  Write(a, 0, keys, 3);
  Write(b, 1000, keys, 0);
  Write(a, 0, keys, 3);
  EXPECT_EQ(g_lines.size(), size_t(kCindLogWindowLines));
  for (int f = 0; f + 1 < kCindLogWindowFrames; f++) CindLogNewFrame();
  EXPECT_EQ(g_lines.size(), size_t(kCindLogWindowLines)) << "the summary waits for the window's end";
  CindLogNewFrame();
  ASSERT_EQ(g_lines.size(), size_t(kCindLogWindowLines) + 1);
  EXPECT_EQ(g_lines.back(), std::make_pair(2, "    (" + std::to_string(5 * kCindLogWindowLines) +
                                                   " repeated lines not written)\n"));
  EndWindow();
  EXPECT_EQ(g_lines.size(), size_t(kCindLogWindowLines) + 1) << "nothing dropped, no summary";
  Write(b, 2000, keys, 1);
  EXPECT_EQ(g_lines.size(), size_t(2 * kCindLogWindowLines) + 1);
}

// A key among the last few written is a repeat and spends nothing; a line of two lines spends two.
TEST_F(LogBudget, RepeatsSpendNothingAndLinesCountEach) {
  CindLogRepeats a;
  for (int i = 0; i < 100; i++) Write(a, 7, 1, 1);
  EXPECT_EQ(g_lines.size(), 1u);
  uint32_t kept = 0;
  for (uint32_t k = 0; k < 2 * kCindLogWindowLines; k++) kept += a.Write(100 + k, 1, 2);
  EXPECT_EQ(kept, (kCindLogWindowLines - 1) / 2);
}

// Below the lowest level the host keeps, nothing is handed over, counted or summed up.
TEST_F(LogBudget, LinesBelowWhatTheHostKeepsAreNeverHandedOver) {
  nCindLogLowestLevel = 3;
  CindLogRepeats a;
  const uint64_t dropped = nCindLogLinesDropped;
  Write(a, 0, 2 * kCindLogWindowLines, 2);
  for (uint32_t i = 0; i < 2 * kCindLogWindowLines; i++) EXPECT_FALSE(CindLogKeep(0));
  EndWindow();
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(nCindLogLinesDropped, dropped);
  Write(a, 0, 1, 3);
  EXPECT_EQ(g_lines.size(), 1u);
}

}  // namespace
