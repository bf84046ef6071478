// A 68000 for tests: RAM over the whole 16 MiB space (or a logging bus), one-instruction steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/m68000/m68k.h"
#include "cpu/m68000/sek.h"

struct M68kBusAccess {
  char kind;  // 'r' read, 'w' write, 'f' fetch-map read
  int size;   // 1, 2, 4
  uint32_t address;
  uint32_t value;
  bool operator==(const M68kBusAccess&) const = default;
};

class M68kTestMachine {
 public:
  // type: the Sek type (0x68000, 0x68010, 0x68EC020); model: an interpreter model number to set
  // afterwards (0 keeps the type's).
  explicit M68kTestMachine(int type = 0x68000, int model = 0);
  ~M68kTestMachine();
  M68kTestMachine(const M68kTestMachine&) = delete;
  M68kTestMachine& operator=(const M68kTestMachine&) = delete;

  // Memory in 68000 byte order, straight into the RAM (no bus access).
  void poke8(uint32_t a, uint8_t v);
  void poke16(uint32_t a, uint16_t v);
  void poke32(uint32_t a, uint32_t v);
  uint8_t peek8(uint32_t a) const;
  uint16_t peek16(uint32_t a) const;
  uint32_t peek32(uint32_t a) const;
  // Words from address a on.
  void load(uint32_t a, const std::vector<uint16_t>& words);

  // PC and prefetch to a (the next instruction comes from a); supervisor, mask 7, A7 = ssp.
  void start_at(uint32_t pc, uint32_t ssp = 0x10000);
  // Runs exactly one instruction (plus a due interrupt at its start) and returns the cycles used.
  int step();

  // Routes every data access of the RAM through handler set 1 and records it (fetches too when
  // with_fetch is set). Clears the log.
  void log_bus(bool with_fetch = false);
  std::vector<M68kBusAccess> log;

  std::vector<uint8_t> ram;  // 16 MiB, bytes in host word order (address ^ 1)
};
