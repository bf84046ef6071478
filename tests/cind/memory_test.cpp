/*
 * Checks the guarded allocator through its return values and the exact lines it logs, then a set
 * of small text helpers through tables and literals. The allocator tests share one fixture, which
 * starts and ends the memory manager around each of them. A block is followed by 512 guard bytes,
 * and damage to them is reported when the block is freed, so the tests write past the end first
 * and read the log after the free.
 */
#include <climits>
#include <cstring>

#include "framework_fixture.h"

namespace {

using test::LogCapture;

// A fresh manager for each test makes slots count from 0, which the indices in the expected log
// lines rely on.
class GuardedAllocator : public ::testing::Test {
 protected:
  void SetUp() override { CindInitMemoryManager(); }
  void TearDown() override { CindExitMemoryManager(); }
};

TEST_F(GuardedAllocator, SlotLimitAndReuseOfTheLowestFreeSlot) {
  LogCapture log;
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < 2048; i++) {
    blocks.push_back(CindMalloc(1));
    ASSERT_NE(blocks.back(), nullptr);
  }
  EXPECT_EQ(CindMalloc(1), nullptr);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "0:CindMalloc called too many times!\n");

  // Slot 7 is freed before slot 3, so reuse in the order of freeing would give 7 and fail the
  // check below.
  _CindFree(blocks[7]);
  _CindFree(blocks[3]);
  uint8_t* again = CindMalloc(16);
  ASSERT_NE(again, nullptr);
  // The block now sits in slot 3: an overrun reports that slot.
  again[16] = 1;
  log.lines.clear();
  _CindFree(again);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "0:cind_memory(CindFree()): OOB detected in allocated index 3 @ 0!!\n");
}

TEST_F(GuardedAllocator, OverrunReports) {
  struct Case {
    std::vector<int> offsets;
    std::vector<std::string> lines;
  };
  // One line is expected for each changed guard byte, with its offset in hex (511 is 1ff, the last
  // guard byte), then one closing line for the block. An untouched guard logs nothing.
  const Case cases[] = {
      {{0},
       {"0:cind_memory(CindFree()): OOB detected in allocated index 0 @ 0!!\n",
        "0:->OOB memory issue detected in allocated index 0, please let Zyvo team know!\n"}},
      {{0, 511},
       {"0:cind_memory(CindFree()): OOB detected in allocated index 0 @ 0!!\n",
        "0:cind_memory(CindFree()): OOB detected in allocated index 0 @ 1ff!!\n",
        "0:->OOB memory issue detected in allocated index 0, please let Zyvo team know!\n"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    uint8_t* block = CindMalloc(10);
    ASSERT_NE(block, nullptr);
    for (int k : c.offsets) block[10 + k] = 0x55;
    _CindFree(block);
    EXPECT_EQ(log.lines, c.lines);
  }
}

TEST_F(GuardedAllocator, SizesAndPointers) {
  LogCapture log;
  uint8_t* empty = CindMalloc(0);
  ASSERT_NE(empty, nullptr);
  for (int k = 0; k < 512; k++) ASSERT_EQ(empty[k], 0);

  // Negative sizes and sizes that overflow with the guard bytes are refused.
  for (int size : {-1, INT_MIN, INT_MAX, INT_MAX - 511}) {
    log.lines.clear();
    // INT_MAX - 511 is the smallest size that overflows: with 512 guard bytes it comes to INT_MAX
    // + 1.
    EXPECT_EQ(CindMalloc(size), nullptr) << size;
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "0:CindMalloc failed to allocate " + std::to_string(size) + " bytes of memory!\n");
  }

  uint8_t* block = CindMalloc(4);
  std::memcpy(block, "abcd", 4);
  block = CindRealloc(block, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "abcd\0\0\0\0", 8), 0);
  // The null result is not stored in `block`, so the pointer is still there for the frees below.
  EXPECT_EQ(CindRealloc(block, -5), nullptr);
  int untracked = 0;
  EXPECT_EQ(CindRealloc(&untracked, 8), nullptr);
  log.lines.clear();
  _CindFree(nullptr);
  _CindFree(&untracked);
  _CindFree(block);
  _CindFree(block);  // second free of the same pointer: ignored
  EXPECT_TRUE(log.lines.empty());
}

TEST(TextHelpers, Table) {
  const std::pair<uint32_t, uint32_t> powers[] = {{0, 1}, {1, 1}, {3, 4}, {4096, 4096}, {4097, 8192}};
  for (auto [in, out] : powers) EXPECT_EQ(CindRoundPowerOf2(in), out) << in;

  char path[] = "C:\\games\\disc.cue";
  // Index 8 is the last backslash itself: the result keeps the separator in front of "disc.cue".
  EXPECT_EQ(ExtractFilename(path), path + 8);
  char plain[] = "disc.cue";
  EXPECT_EQ(ExtractFilename(plain), plain);

  char text[] = "  FILE x";
  char upper[] = "FILE", lower[] = "file";
  // Leading blanks are skipped, the match is case-sensitive, and the result points just behind the
  // label.
  EXPECT_STREQ(LabelCheck(text, upper), " x");
  EXPECT_EQ(LabelCheck(text, lower), nullptr);
  EXPECT_EQ(LabelCheck(nullptr, upper), nullptr);

  char* token = nullptr;
  char* rest = nullptr;
  char quoted[] = "  \"a b\" c";
  QuoteRead(&token, &rest, quoted);
  EXPECT_STREQ(token, "a b");
  EXPECT_STREQ(rest, " c");
  char words[] = "abc def";
  QuoteRead(&token, &rest, words);
  EXPECT_STREQ(token, "abc");
  EXPECT_STREQ(rest, " def");
  std::string longToken(200, 'x');
  QuoteRead(&token, nullptr, longToken.data());
  // A token is cut to 127 characters, and the pointer for the rest may be null.
  EXPECT_EQ(std::strlen(token), 127u);

  char disc[] = "Disc.CUE", cue[] = ".cue", tar[] = "archive.Tar.GZ", readme[] = "README";
  EXPECT_TRUE(IsFileExt(disc, cue));
  EXPECT_STREQ(FileExt(tar), ".gz");
  // With no dot in the name, the result is the name itself, not null or an empty string.
  EXPECT_EQ(FileExt(readme), readme);
  char swap[] = "a/b/c";
  EXPECT_STREQ(StrReplace(swap, '/', '\\'), "a\\b\\c");
}

}  // namespace
