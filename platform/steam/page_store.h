// Where the lobby service holds what waits for its clients and what its lobbies hold: apart from the
// heap, in blocks of a few fixed sizes, so that the memory it takes from the system stays within what
// is live, a bounded amount kept free, and at most one page for each live block smaller than a page,
// whatever order clients make it take and free them in.
//
// A heap that never moves what it holds can be made to keep much more than is live: freed blocks
// that later requests are too large for stay as holes, held apart by the blocks beside them. Here a
// block smaller than a page is carved from pages of its own size only, and a larger block is a run of
// whole pages in a slot of its own size: a freed block is taken again whole by the next request of
// its size, and free pages beyond kKept go back to the system. Runs larger than kLargestRun are
// mapped on their own; given back, they are kept for a run of their size within kKept, or unmapped.
//
// One thread only: the lobby service and its tests run the hub on one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// What a heap block of this many bytes costs glibc's heap (2.36, 64-bit), its own use and rounding
// included (0 for none). A chunk is the request with its 8-byte size field, in 16-byte steps of 32
// at the least. A chunk of 128 KiB or more (the mapping threshold that qarn-lobby fixes, and where
// glibc's own starts) may be mapped on its own when the heap has no free chunk or top to take it
// from: it then takes whole pages for the chunk and one more 8-byte field (sysmalloc_mmap: the chunk
// size plus SIZE_SZ, aligned up to the page), which is the most either way.
constexpr size_t HeapCost(size_t bytes) {
  constexpr size_t kSizeField = 8, kAlign = 16, kSmallestChunk = 32, kMappedFrom = 128u << 10, kPage = 4096;
  if (bytes == 0) return 0;
  const size_t chunk = std::max(kSmallestChunk, (bytes + kSizeField + kAlign - 1) / kAlign * kAlign);
  if (chunk < kMappedFrom) return chunk;
  return (chunk + kSizeField + kPage - 1) / kPage * kPage;
}

namespace page_store {

constexpr size_t kPage = 4096;
// Blocks smaller than a page come in steps of kSmallStep, kSmallStep to kLargestSmall bytes, carved
// from pages that hold blocks of that size only.
constexpr size_t kSmallStep = 256;
constexpr size_t kLargestSmall = kPage - kSmallStep;
// Runs of whole pages up to this size come from slots of their size; larger ones are mapped alone.
constexpr size_t kLargestRun = 64u << 10;
// Free pages kept for what comes next, rather than given back and faulted in again.
constexpr size_t kKept = 6u << 20;
// At most what a live block smaller than a page keeps from the system besides its own bytes: the
// rest of its page, which its neighbours may have left.
constexpr size_t kSmallPinned = kPage - kSmallStep;

// What taking bytes costs, and the bytes the block holds: kSmallStep steps below a page, whole pages
// from there (0 for none).
constexpr size_t Cost(size_t bytes) {
  if (bytes == 0) return 0;
  if (bytes <= kLargestSmall) return (bytes + kSmallStep - 1) / kSmallStep * kSmallStep;
  return (bytes + kPage - 1) / kPage * kPage;
}
// How many T a block taken for at least n of them holds.
template <typename T>
constexpr size_t Fill(size_t n) {
  return Cost(n * sizeof(T)) / sizeof(T);
}

// A block of Cost(bytes) bytes, aligned to kSmallStep (to the page from a page on); null for none.
// Throws std::bad_alloc when the system gives no more memory.
void* Take(size_t bytes);
// Gives back a block taken for the same number of bytes (any number with the same Cost).
void Give(void* block, size_t bytes) noexcept;

struct Figures {
  size_t live = 0;         // what the blocks taken and not given back cost
  size_t small_pages = 0;  // pages that blocks smaller than a page are carved from
  size_t kept = 0;         // free pages kept in memory for what comes next
  // What the store holds of the system at most: live runs, pages of small blocks, and free pages kept.
  size_t resident = 0;
  size_t mapped = 0;  // address space it has taken (free pages given back included)
};
Figures Count();

// A standard allocator over the store, for buffers that grow and shrink with what clients do.
template <typename T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <typename U>
  Allocator(const Allocator<U>&) {}  // NOLINT: converting, as allocators are
  T* allocate(size_t n) { return static_cast<T*>(Take(n * sizeof(T))); }
  void deallocate(T* block, size_t n) noexcept { Give(block, n * sizeof(T)); }
  template <typename U>
  bool operator==(const Allocator<U>&) const {
    return true;
  }
};

}  // namespace page_store
