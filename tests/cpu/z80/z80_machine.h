// A Z80 with 64 KiB of RAM and recorded ports, created through the Zet interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cind/cind_log.h"
#include "cind/cind_memory.h"
#include "cpu/z80/z80_internal.h"
#include "cpu/z80_intf.h"

// Gives each test a freshly created Z80 whose whole address space is RAM and whose port traffic
// goes to simple hooks. SetUp swaps the log function, starts the memory manager, then creates and
// opens CPU 0 before mapping; TearDown undoes this in reverse. The hooks are plain functions, so
// the data they share is static and is cleared for each test.
struct Z80Machine : ::testing::Test {
  static inline uint8_t ram[0x10000];
  static inline std::vector<std::pair<int, int>> port_writes;
  static inline uint8_t port_value = 0;
  static inline std::vector<std::pair<int, std::string>> log;
  CindLogFn saved_log = nullptr;

  static uint8_t In(uint16_t) { return port_value; }
  static void Out(uint16_t port, uint8_t v) { port_writes.push_back({port, v}); }
  static int Log(int level, const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    log.push_back({level, buf});
    return 0;
  }

  void SetUp() override {
    saved_log = cprintf;
    cprintf = Log;
    log.clear();
    port_writes.clear();
    port_value = 0;
    std::fill(std::begin(ram), std::end(ram), 0);
    CindInitMemoryManager();
    ASSERT_EQ(ZetInit(0), 0);
    ZetOpen(0);
    ZetMapMemory(ram, 0x0000, 0xFFFF, MAP_RAM);
    ZetSetInHandler(In);
    ZetSetOutHandler(Out);
    ZetReset();
  }

  void TearDown() override {
    // A test may end with no CPU open, so the close is conditional.
    if (ZetGetActive() >= 0) ZetClose();
    ZetExit();
    CindExitMemoryManager();
    cprintf = saved_log;
  }

  static void Load(uint16_t address, std::initializer_list<int> bytes) {
    // The 16-bit address wraps, so bytes past 0xFFFF land at 0.
    for (int b : bytes) ram[address++] = static_cast<uint8_t>(b);
  }

  // Runs exactly one instruction (or one interrupt entry plus one instruction).
  static int Step() { return Z80Execute(1); }
};
