// Input: the 332 bytes of a saved 68000 context, then a program. The context goes in through the
// Sek state scan as a load does; the program runs from the loaded PC over mirrored RAM.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cind/cind.h"
#include "cpu/m68000/m68k.h"
#include "cpu/m68000/sek.h"

static const uint8_t* s_context;
static size_t s_context_size;

static int load_area(CindStateArea* area) {
  // Only the saved context is fuzzed; the counters keep their values.
  if (std::strncmp(area->name, "MC68000 #", 9) == 0) {
    std::memset(area->data, 0, area->length);
    std::memcpy(area->data, s_context, s_context_size < area->length ? s_context_size : area->length);
  }
  return 0;
}

static int s_instructions;
static int limit_run(int) {
  // Zero-cost forms exist (MOVE16 on the 68000 column): bound the run by instructions too.
  if (++s_instructions > 20000) m68k_end_timeslice();
  return 0;
}

static int null_log(int, const char*, ...) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> ram(0x100000);
  static bool ready = false;
  if (!ready) {
    cprintf = null_log;
    ready = true;
  }
  SekInit(0, 0x68000);
  SekOpen(0);
  for (uint32_t base = 0; base < 0x1000000; base += 0x100000) SekMapMemory(ram.data(), base, base + 0xFFFFF, MAP_RAM);
  SekClose();

  s_context = data;
  s_context_size = size < M68K_CONTEXT_SAVED_SIZE ? size : M68K_CONTEXT_SAVED_SIZE;
  CindAcb = load_area;
  SekScan(ACB_DRIVER_DATA | ACB_WRITE);

  std::fill(ram.begin(), ram.end(), 0);
  if (size > M68K_CONTEXT_SAVED_SIZE) {
    size_t n = size - M68K_CONTEXT_SAVED_SIZE;
    if (n > 0x1000) n = 0x1000;
    std::memcpy(ram.data() + 0x1000, data + M68K_CONTEXT_SAVED_SIZE, n);
  }
  SekOpen(0);
  m68k_set_insn_cb(limit_run);
  s_instructions = 0;
  SekRun(5000);
  m68k_set_insn_cb(nullptr);
  SekClose();
  SekExit();
  return 0;
}
