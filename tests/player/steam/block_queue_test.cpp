// The block queue beside a plain copy of what it should hold: its bytes, its cost at what the heap
// spends, and what it plans to cost before it takes blocks.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/steam/block_queue.h"

namespace {

std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; i++) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

std::vector<uint8_t> Contents(const BlockQueue& queue) {
  std::vector<uint8_t> bytes;
  BlockQueue::Cursor at = queue.Front();
  queue.Visit(at, queue.Size(), [&](const uint8_t* data, size_t length) { bytes.insert(bytes.end(), data, data + length); });
  EXPECT_EQ(at.offset, queue.Size());
  return bytes;
}

// Appends, planned first: what Grow takes costs what CostWith said, and Append takes nothing more.
void Append(BlockQueue& queue, std::deque<uint8_t>& copy, size_t length, uint8_t seed) {
  const std::vector<uint8_t> bytes = Pattern(length, seed);
  const size_t planned = queue.CostWith(length);
  queue.Grow(length);
  EXPECT_EQ(queue.Cost(), planned) << "appending " << length << " to " << queue.Size();
  queue.Append(bytes.data(), bytes.size());
  EXPECT_EQ(queue.Cost(), planned);
  copy.insert(copy.end(), bytes.begin(), bytes.end());
}

void ExpectHolds(const BlockQueue& queue, const std::deque<uint8_t>& copy) {
  ASSERT_EQ(queue.Size(), copy.size());
  EXPECT_EQ(Contents(queue), std::vector<uint8_t>(copy.begin(), copy.end()));
  // What is queued is held in blocks of at least a quarter of it and at most a block's room besides.
  if (copy.size() > 4 * BlockQueue::kLastBlock) {
    EXPECT_LE(queue.Cost(), copy.size() + copy.size() / 4 + 2 * BlockQueue::kLastBlock);
  }
}

// Each step appends, then takes bytes off the front: small answers, a message over many blocks,
// blocks emptied from the front while the list of blocks fills and is compacted or grows.
TEST(BlockQueue, HoldsItsBytesInOrderAtThePlannedCost) {
  struct Step {
    size_t append, times, pop;
  };
  const Step steps[] = {
      {10, 3000, 0},          {14, 100, 20000},   {16388, 100, 0},      {16388, 1, 1500000},
      {(2u << 20) + 5, 1, 0}, {1, 1, (3u << 20)}, {100000, 10, 600000}, {65536, 16, 1000000},
      {3, 10, 0},             {0, 0, SIZE_MAX},
  };
  BlockQueue queue;
  std::deque<uint8_t> copy;
  uint8_t seed = 1;
  for (const Step& step : steps) {
    for (size_t i = 0; i < step.times; i++) Append(queue, copy, step.append, seed++);
    ExpectHolds(queue, copy);
    const size_t pop = std::min(step.pop, copy.size());
    queue.Pop(pop);
    copy.erase(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(pop));
    ExpectHolds(queue, copy);
  }
  EXPECT_EQ(queue.Cost(), 0u);
  // The list of blocks full, with emptied entries at its front, when one append takes several
  // blocks: it is compacted or grows as planned.
  for (size_t blocks = 1; blocks <= 20; blocks++) {
    for (size_t i = 0; i < blocks; i++) Append(queue, copy, BlockQueue::kLastBlock, seed++);
    const size_t pop = copy.size() - 1000;
    queue.Pop(pop);
    copy.erase(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(pop));
    Append(queue, copy, 5 * BlockQueue::kLastBlock, seed++);
    ExpectHolds(queue, copy);
    queue.Clear();
    copy.clear();
  }
}

// What stays is moved down over what goes, across blocks; a truncated queue keeps only the blocks
// that hold what is left.
TEST(BlockQueue, DropsRunsFromTheMiddleAndGivesBackTheBlocksAfterThem) {
  const size_t lengths[] = {20, 70000, 300, 65536, 16388, 5, 131072, 40};
  for (size_t front : {size_t{0}, size_t{1000}, size_t{70000}}) {
    BlockQueue queue;
    std::deque<uint8_t> copy;
    std::vector<size_t> runs;
    uint8_t seed = 9;
    for (size_t length : lengths) {
      Append(queue, copy, length, seed++);
      runs.push_back(length);
    }
    queue.Pop(front);
    copy.erase(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(front));
    runs[0] -= std::min(front, runs[0]);
    if (front > lengths[0]) {
      runs[1] -= front - lengths[0];
      runs.erase(runs.begin());
    }
    // Every other run goes.
    const size_t cost_before = queue.Cost();
    BlockQueue::Cursor read = queue.Front(), kept = read;
    std::deque<uint8_t> expected;
    size_t at = 0;
    for (size_t i = 0; i < runs.size(); i++) {
      if (i % 2 == 1) {
        queue.Skip(read, runs[i]);
      } else {
        queue.MoveDown(kept, read, runs[i]);
        expected.insert(expected.end(), copy.begin() + static_cast<std::ptrdiff_t>(at),
                        copy.begin() + static_cast<std::ptrdiff_t>(at + runs[i]));
      }
      at += runs[i];
    }
    queue.Truncate(kept);
    ExpectHolds(queue, expected);
    EXPECT_LT(queue.Cost(), cost_before);
    EXPECT_LE(queue.Cost(), page_store::Cost(BlockQueue::kLastBlock) * (expected.size() / BlockQueue::kLastBlock + 3) + 256);
    // It goes on taking bytes after what is left.
    Append(queue, expected, 100000, 77);
    ExpectHolds(queue, expected);
  }
}

}  // namespace
