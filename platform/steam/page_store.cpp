#include "platform/steam/page_store.h"

#include <sys/mman.h>

#include <array>
#include <deque>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QARN_STORE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QARN_STORE_ASAN 1
#endif
#ifdef QARN_STORE_ASAN
#include <sanitizer/asan_interface.h>
// Free blocks are poisoned, so that a use after Give is caught as one after free would be.
#define STORE_POISON(block, bytes) ASAN_POISON_MEMORY_REGION(block, bytes)
#define STORE_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION(block, bytes)
#else
#define STORE_POISON(block, bytes) ((void)(block), (void)(bytes))
#define STORE_UNPOISON(block, bytes) ((void)(block), (void)(bytes))
#endif

namespace page_store {
namespace {

// Run slots are carved from regions of this size, each holding slots of one run size.
constexpr size_t kRegion = 2u << 20;
constexpr size_t kRunSizes = kLargestRun / kPage;
constexpr size_t kSmallSizes = kLargestSmall / kSmallStep;

// A page that blocks of one small size are carved from: which of its slots are free, and its place
// in the list of pages of its size that have a free slot.
struct SmallPage {
  uint16_t free = 0;  // a bit per slot
  uint8_t size = 0;   // index: blocks of (size + 1) * kSmallStep bytes
  bool listed = false;
  uintptr_t prev = 0, next = 0;
};

struct Store {
  // Free runs kept in memory, by their pages, the latest given back last.
  std::map<size_t, std::deque<uint8_t*>> kept;
  // Per run size up to kLargestRun (index: pages - 1): free slots given back to the system, and the
  // region slots are carved from next.
  std::array<std::vector<uint8_t*>, kRunSizes> returned;
  std::array<uint8_t*, kRunSizes> carve{};
  std::array<size_t, kRunSizes> carve_left{};
  // Per small size: the first page with a free slot.
  std::array<uintptr_t, kSmallSizes> partial{};
  std::unordered_map<uintptr_t, SmallPage> small;
  Figures figures;
};

Store& TheStore() {
  // Never destroyed: blocks may be given back from other objects' destructors at exit.
  static Store* store = new Store;
  return *store;
}

void* Map(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  TheStore().figures.mapped += bytes;
  return block;
}

// A free run of this size kept in memory, or null.
uint8_t* TakeKept(size_t pages) {
  Store& s = TheStore();
  auto kept = s.kept.find(pages);
  if (kept == s.kept.end() || kept->second.empty()) return nullptr;
  uint8_t* run = kept->second.back();
  kept->second.pop_back();
  s.figures.kept -= pages * kPage;
  STORE_UNPOISON(run, pages * kPage);
  return run;
}

// A run past what is kept goes back to the system: a slot to the list of its size, a larger run
// unmapped.
void Release(uint8_t* run, size_t pages) {
  Store& s = TheStore();
  const size_t bytes = pages * kPage;
  if (bytes <= kLargestRun) {
    madvise(run, bytes, MADV_DONTNEED);
    s.returned[pages - 1].push_back(run);
  } else {
    // The addresses may be mapped again by anyone: they leave unpoisoned.
    STORE_UNPOISON(run, bytes);
    munmap(run, bytes);
    s.figures.mapped -= bytes;
  }
  s.figures.resident -= bytes;
}

// Keeps a free run in memory, making room by giving back the oldest runs of the size that keeps the
// most, so that one size cannot hold the room that another's churn needs.
void Keep(uint8_t* run, size_t pages) {
  Store& s = TheStore();
  const size_t bytes = pages * kPage;
  STORE_POISON(run, bytes);
  if (bytes > kKept) {
    Release(run, pages);
    return;
  }
  while (s.figures.kept + bytes > kKept) {
    auto most = s.kept.end();
    for (auto it = s.kept.begin(); it != s.kept.end(); ++it)
      if (!it->second.empty() && (most == s.kept.end() || it->first * it->second.size() > most->first * most->second.size()))
        most = it;
    uint8_t* oldest = most->second.front();
    most->second.pop_front();
    s.figures.kept -= most->first * kPage;
    Release(oldest, most->first);
  }
  s.kept[pages].push_back(run);
  s.figures.kept += bytes;
}

uint8_t* TakeRun(size_t pages) {
  Store& s = TheStore();
  const size_t bytes = pages * kPage, at = pages - 1;
  if (uint8_t* run = TakeKept(pages)) return run;
  uint8_t* run;
  if (!s.returned[at].empty()) {
    run = s.returned[at].back();
    s.returned[at].pop_back();
  } else {
    if (s.carve_left[at] < bytes) {
      s.carve[at] = static_cast<uint8_t*>(Map(kRegion));
      s.carve_left[at] = kRegion / bytes * bytes;
    }
    run = s.carve[at];
    s.carve[at] += bytes;
    s.carve_left[at] -= bytes;
  }
  s.figures.resident += bytes;
  STORE_UNPOISON(run, bytes);
  return run;
}

// A run larger than kLargestRun: a free one of its size kept in memory, or a mapping of its own.
uint8_t* TakeLarge(size_t bytes) {
  if (uint8_t* run = TakeKept(bytes / kPage)) return run;
  TheStore().figures.resident += bytes;
  return static_cast<uint8_t*>(Map(bytes));
}

void Unlist(Store& s, SmallPage& page) {
  if (page.prev) s.small.at(page.prev).next = page.next;
  else s.partial[page.size] = page.next;
  if (page.next) s.small.at(page.next).prev = page.prev;
  page.prev = page.next = 0;
  page.listed = false;
}

void List(Store& s, uintptr_t address, SmallPage& page) {
  page.prev = 0;
  page.next = s.partial[page.size];
  if (page.next) s.small.at(page.next).prev = address;
  s.partial[page.size] = address;
  page.listed = true;
}

void* TakeSmall(size_t bytes) {
  Store& s = TheStore();
  const size_t size = bytes / kSmallStep - 1, slots = kPage / bytes;
  uintptr_t address = s.partial[size];
  if (address == 0) {
    address = reinterpret_cast<uintptr_t>(TakeRun(1));
    STORE_POISON(reinterpret_cast<void*>(address), kPage);
    SmallPage& page = s.small[address];
    page.size = static_cast<uint8_t>(size);
    page.free = static_cast<uint16_t>((1u << slots) - 1);
    List(s, address, page);
    s.figures.small_pages++;
  }
  SmallPage& page = s.small.at(address);
  const unsigned slot = static_cast<unsigned>(__builtin_ctz(page.free));
  page.free = static_cast<uint16_t>(page.free & ~(1u << slot));
  if (page.free == 0) Unlist(s, page);
  void* block = reinterpret_cast<void*>(address + slot * bytes);
  STORE_UNPOISON(block, bytes);
  return block;
}

void GiveSmall(void* block, size_t bytes) {
  Store& s = TheStore();
  const uintptr_t address = reinterpret_cast<uintptr_t>(block) & ~(kPage - 1);
  SmallPage& page = s.small.at(address);
  const unsigned slot = static_cast<unsigned>((reinterpret_cast<uintptr_t>(block) - address) / bytes);
  const unsigned slots = static_cast<unsigned>(kPage / bytes);
  STORE_POISON(block, bytes);
  page.free = static_cast<uint16_t>(page.free | (1u << slot));
  if (page.free == (1u << slots) - 1) {
    // Its last block went: the page is a free page again.
    if (page.listed) Unlist(s, page);
    s.small.erase(address);
    s.figures.small_pages--;
    Keep(reinterpret_cast<uint8_t*>(address), 1);
  } else if (!page.listed) {
    List(s, address, page);
  }
}

}  // namespace

void* Take(size_t bytes) {
  const size_t cost = Cost(bytes);
  if (cost == 0) return nullptr;
  void* block;
  if (cost <= kLargestSmall) {
    block = TakeSmall(cost);
  } else if (cost <= kLargestRun) {
    block = TakeRun(cost / kPage);
  } else {
    block = TakeLarge(cost);
  }
  TheStore().figures.live += cost;
  return block;
}

void Give(void* block, size_t bytes) noexcept {
  const size_t cost = Cost(bytes);
  if (block == nullptr || cost == 0) return;
  Store& s = TheStore();
  s.figures.live -= cost;
  if (cost <= kLargestSmall) {
    GiveSmall(block, cost);
  } else {
    Keep(static_cast<uint8_t*>(block), cost / kPage);  // a slot's run or one mapped alone
  }
}

Figures Count() { return TheStore().figures; }

}  // namespace page_store
