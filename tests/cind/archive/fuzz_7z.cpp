// Feeds arbitrary bytes to the 7z container reader: the database, every name, and every folder
// small enough to decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cind/sz_reader.h"

namespace {

struct Memory {
  const uint8_t* data;
  size_t size;
};

int ReadAt(void* opaque, uint64_t pos, void* buf, size_t size) {
  Memory* m = static_cast<Memory*>(opaque);
  // The subtraction runs only once pos is known to be within size, so it cannot wrap. With 10
  // bytes, pos 8 allows a read of up to 2, and pos 10 only an empty one.
  if (pos > m->size || size > m->size - pos) return 1;
  std::memcpy(buf, m->data + pos, size);
  return 0;
}

constexpr uint64_t kLimit = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Memory m = {data, size};
  SzInput in = {&m, ReadAt, size};
  SzDb db;
  if (SzDbOpen(&db, &in, kLimit) != SZR_OK) return 0;
  uint32_t sum = 0;
  // Summing touches each unit of each name, so a wrong offset or length leads to an out-of-range
  // access here.
  for (const SzFileEntry& e : db.files)
    for (uint32_t k = 0; k < e.name_units; k++) sum += db.names.at(e.name_offset + k);
  for (uint32_t f = 0; f < db.folders.size() && f < 16; f++) {
    uint8_t* out = nullptr;
    size_t out_size = 0;
    if (SzDbDecodeFolder(&db, &in, f, kLimit, &out, &out_size) == SZR_OK) {
      // Each file of a decoded folder must lie inside its output. Comparing size with out_size -
      // offset avoids an overflowing sum.
      for (const SzFileEntry& e : db.files)
        if (e.folder == static_cast<int32_t>(f) && (e.offset > out_size || e.size > out_size - e.offset)) std::abort();
      std::free(out);
    }
  }
  // The result is always 0, yet sum stays in use.
  return static_cast<int>(sum & 0);
}
