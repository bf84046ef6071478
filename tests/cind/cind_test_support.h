// Test doubles of the framework's neighbours, shared by its tests and fuzz targets: a log capture
// and two fake CPUs reached through the CPU registry.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cind/cind.h"

namespace cindtest {

// Log lines the framework wrote while a LogCapture lived, as "level:text".
struct LogCapture {
  static inline std::vector<std::string> lines;
  static int Log(int level, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    lines.push_back(std::to_string(level) + ":" + line);
    return n;
  }
  CindLogFn saved = cprintf;
  LogCapture() {
    lines.clear();
    cprintf = Log;
  }
  ~LogCapture() { cprintf = saved; }
  static bool Has(const std::string& text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// Two CPUs of one kind with 64 KiB each; the address space they claim is set per config (a 68000
// claims 16 MiB), accesses wrap into the 64 KiB.
struct FakeCpu {
  static inline uint8_t mem[2][0x10000];
  static inline int open = -1;
  static inline int writes = 0;
  static inline int opens = 0;
  static void Open(int cpu) {
    open = cpu & 1;
    opens++;
  }
  static void Close() { open = -1; }
  static uint8_t Read(uint32_t a) { return open < 0 ? 0 : mem[open][a & 0xFFFF]; }
  static void Write(uint32_t a, uint8_t v) {
    if (open < 0) return;
    mem[open][a & 0xFFFF] = v;
    writes++;
  }
  static int Active() { return open; }
  static void Clear() {
    std::memset(mem, 0, sizeof(mem));
    open = -1;
    writes = opens = 0;
  }
};

inline cpu_core_config MakeFakeConfig(uint64_t size) {
  cpu_core_config c = DummyConfig;
  std::strcpy(c.cpu_name, "fake");
  c.open = FakeCpu::Open;
  c.close = FakeCpu::Close;
  c.read = FakeCpu::Read;
  c.write = FakeCpu::Write;
  c.active = FakeCpu::Active;
  c.nMemorySize = size;
  c.nAddressFlags = 1;
  return c;
}

}  // namespace cindtest
