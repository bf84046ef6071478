// m68k-bench [seconds]: runs the mixed program on a 68000 through the Sek interface in frames of
// 200,000 cycles and prints CSV: emulated cycles, host seconds, emulated MHz.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpu/m68000/m68k.h"
#include "cpu/m68000/sek.h"

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  std::vector<uint8_t> ram(0x100000);
  FILE* f = std::fopen(QARN_M68K_BENCH_PROGRAM, "rb");
  if (!f) {
    std::fprintf(stderr, "m68k-bench: cannot open %s\n", QARN_M68K_BENCH_PROGRAM);
    return 1;
  }
  std::vector<uint8_t> program(0x10000);
  size_t n = std::fread(program.data(), 1, program.size(), f);
  std::fclose(f);
  // Memory holds 16-bit words in host order: byte A at A ^ 1.
  auto poke = [&](uint32_t a, uint8_t v) { ram[a ^ 1] = v; };
  for (size_t i = 0; i < n; i++) poke(0x1000 + (uint32_t)i, program[i]);
  const uint32_t ssp = 0x80000, pc = 0x1000;
  for (int i = 0; i < 4; i++) poke((uint32_t)i, (uint8_t)(ssp >> (24 - 8 * i)));
  for (int i = 0; i < 4; i++) poke(4 + (uint32_t)i, (uint8_t)(pc >> (24 - 8 * i)));

  SekInit(0, 0x68000);
  SekOpen(0);
  SekMapMemory(ram.data(), 0, 0xFFFFF, MAP_RAM);
  SekReset();

  using clock = std::chrono::steady_clock;
  long long cycles = 0;
  auto start = clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int frame = 0; frame < 50; frame++) {
      SekNewFrame();
      cycles += SekRun(200000);
    }
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  }
  // The program never leaves its own code; anywhere else means a fault took it away.
  uint32_t end_pc = SekGetPC(0);
  SekClose();
  SekExit();
  if (end_pc < pc || end_pc >= pc + n) {
    std::fprintf(stderr, "m68k-bench: the program left its code (PC %06X)\n", end_pc);
    return 1;
  }
  std::printf("cycles,seconds,mhz\n%lld,%.3f,%.1f\n", cycles, elapsed, cycles / elapsed / 1e6);
  return 0;
}
