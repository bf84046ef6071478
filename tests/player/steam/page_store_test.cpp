// The costs the lobby service counts against what the allocators of this platform spend: glibc's
// heap (HeapCost) and the page store, whose memory stays within what is live, what it keeps free and
// a page for each live block smaller than a page, whatever order blocks are taken and given back in.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/steam/page_store.h"
#include "heap_figures.h"

namespace {

// Keeps the compiler from taking a block that is only freed again for one never asked for.
void Escape(void* block) { asm volatile("" : : "g"(block) : "memory"); }

// Every request from 128 KiB less the heap's own fields to 4 MiB, against what glibc maps for it, as
// qarn-lobby sets its heap (every chunk from 128 KiB mapped, when the heap has no free chunk that
// takes it). A mapped block grown by realloc a byte at a time is mapped again, by the rule malloc maps
// with, only when its pages change: that shows what every size maps, at the cost of a mapping per
// page. At each change, fresh blocks of the sizes on both sides, when malloc maps them (this test
// runs first in a process of its own, whose heap holds no large free chunk), must take what realloc
// took.
TEST(HeapCost, IsAtLeastWhatTheHeapMapsForEverySizeFrom128KiBTo4MiB) {
  if (!PlatformHeap()) GTEST_SKIP() << "the heap is not the platform's";
  ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 128 << 10), 1);
  auto mapped = [] { return mallinfo2().hblkhd; };
  // The first request whose chunk reaches the threshold: 128 KiB less its size field and rounding.
  constexpr size_t kFrom = (128u << 10) - 8 - 15, kTo = 4u << 20;
  const size_t base = mapped();
  // Larger than any free chunk the heap may hold, so mapped; a mapped block stays mapped in realloc.
  void* block = std::malloc(256u << 20);
  ASSERT_NE(block, nullptr);
  ASSERT_GE(mapped() - base, 256u << 20);
  size_t last = 0, short_sizes = 0, first_short = 0, changes = 0, fresh_checked = 0, fresh_differ = 0, first_differ = 0;
  for (size_t size = kFrom; size <= kTo; size++) {
    void* grown = std::realloc(block, size);
    ASSERT_NE(grown, nullptr);
    block = grown;
    const size_t now = mapped() - base;
    ASSERT_GE(now, size) << "a block of " << size << " bytes is not mapped on its own";
    if (HeapCost(size) < now && short_sizes++ == 0) first_short = size;
    if (now != last) {
      changes++;
      for (size_t fresh_size : {size - 1, size}) {
        if (fresh_size < kFrom) continue;
        const size_t before = mapped();
        void* fresh = std::malloc(fresh_size);
        Escape(fresh);
        const size_t taken = mapped() - before;
        std::free(fresh);
        // Taken from a free chunk of the heap, it costs its chunk, less than mapped.
        if (taken == 0) continue;
        fresh_checked++;
        if ((taken != (fresh_size == size ? now : last) || HeapCost(fresh_size) < taken) && fresh_differ++ == 0)
          first_differ = fresh_size;
      }
      last = now;
    }
  }
  std::free(block);
  EXPECT_EQ(short_sizes, 0u) << "HeapCost is short for " << short_sizes << " sizes, the first " << first_short;
  EXPECT_EQ(fresh_differ, 0u) << "malloc maps otherwise, or more than HeapCost, for " << fresh_differ
                              << " sizes, the first " << first_differ;
  // A mapping per page, and malloc seen at nearly every change.
  EXPECT_EQ(changes, (HeapCost(kTo) - HeapCost(kFrom)) / 4096 + 1);
  EXPECT_GT(fresh_checked, changes);
}

TEST(PageStore, CostsItsBlocksInStepsBelowAPageAndWholePagesFromThere) {
  EXPECT_EQ(page_store::Cost(0), 0u);
  EXPECT_EQ(page_store::Cost(1), 256u);
  EXPECT_EQ(page_store::Cost(256), 256u);
  EXPECT_EQ(page_store::Cost(257), 512u);
  EXPECT_EQ(page_store::Cost(3840), 3840u);
  EXPECT_EQ(page_store::Cost(3841), 4096u);
  EXPECT_EQ(page_store::Cost(65536), 65536u);
  EXPECT_EQ(page_store::Cost(65537), 69632u);
  EXPECT_EQ(page_store::Fill<uint64_t>(3), 32u);
  for (size_t bytes : {size_t{1}, size_t{300}, size_t{3840}, size_t{4000}, size_t{65536}, size_t{70000}, size_t{1} << 20}) {
    auto* block = static_cast<uint8_t*>(page_store::Take(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (bytes <= page_store::kLargestSmall ? page_store::kSmallStep : page_store::kPage), 0u);
    // The whole block is the caller's.
    std::memset(block, 0x5A, page_store::Cost(bytes));
    page_store::Give(block, bytes);
  }
}

// Blocks of every size taken and given back in an order made to leave holes (every other one of a
// run, then larger ones, then smaller ones): at every step the store holds no more of the system
// than what is live, a page for each live block smaller than a page, and what it keeps free; and the
// process's memory follows it down when most of it goes.
TEST(PageStore, HoldsNoMoreThanWhatIsLiveWhateverTheOrder) {
  struct Held {
    uint8_t* block;
    size_t bytes;
  };
  std::vector<Held> held;
  std::mt19937 random(54);
  const page_store::Figures start = page_store::Count();
  size_t live = 0, small = 0, peak_resident = 0;
  auto check = [&] {
    const page_store::Figures now = page_store::Count();
    EXPECT_EQ(now.live - start.live, live);
    const size_t bound = live + small * page_store::kSmallPinned + page_store::kKept;
    ASSERT_LE(now.resident - std::min(now.resident, start.resident), bound) << live << " live in " << small << " small blocks";
    EXPECT_LE(now.kept, page_store::kKept);
    peak_resident = std::max(peak_resident, now.resident);
  };
  auto take = [&](size_t bytes) {
    auto* block = static_cast<uint8_t*>(page_store::Take(bytes));
    // Touched throughout, as a client's bytes would be.
    for (size_t at = 0; at < bytes; at += 512) block[at] = 1;
    block[bytes - 1] = 1;
    held.push_back({block, bytes});
    live += page_store::Cost(bytes);
    small += bytes <= page_store::kLargestSmall ? 1 : 0;
  };
  auto give = [&](size_t i) {
    page_store::Give(held[i].block, held[i].bytes);
    live -= page_store::Cost(held[i].bytes);
    small -= held[i].bytes <= page_store::kLargestSmall ? 1 : 0;
    held[i] = held.back();
    held.pop_back();
  };
  // Rounds of sizes that grow, then shrink: each round takes 16 MiB in blocks of its size, then
  // gives back every other block, so that what stays lies between what went.
  const size_t sizes[] = {300, 4000, 8192, 3840, 65536, 200000, 256, 12288, 1000, 70000, 2048};
  for (size_t bytes : sizes) {
    const size_t count = (16u << 20) / page_store::Cost(bytes);
    const size_t first = held.size();
    for (size_t i = 0; i < count; i++) take(bytes);
    check();
    for (size_t i = held.size(); i-- > first;)
      if ((i - first) % 2 == 0) give(i);
    check();
  }
  // Random sizes and frees.
  for (int step = 0; step < 20000; step++) {
    if (held.empty() || random() % 3 != 0) {
      const size_t bytes = 1 + random() % (random() % 4 == 0 ? 300000 : 5000);
      take(bytes);
    } else {
      give(random() % held.size());
    }
    if (step % 1000 == 0) check();
  }
  check();
  const size_t process_full = Resident(), store_full = page_store::Count().resident;
  while (!held.empty()) give(held.size() - 1);
  check();
  const page_store::Figures end = page_store::Count();
  EXPECT_LE(end.kept, page_store::kKept);
  EXPECT_LE(end.resident - std::min(end.resident, start.resident), page_store::kKept);
  // The pages went back to the system: the process shrank by about what the store gave back.
  if (PlatformHeap()) {
    EXPECT_GE(process_full - Resident() + (8u << 20), store_full - end.resident);
  }
  EXPECT_GT(peak_resident, 100u << 20);
}

}  // namespace
