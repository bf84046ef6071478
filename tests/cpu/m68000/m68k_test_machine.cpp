/*
 * Builds a 68000 over a flat 16 MiB array and runs it one instruction at a time. The constructor
 * creates and opens CPU 0, maps the array as RAM and installs a callback that ends the timeslice;
 * start_at then sets the registers that step runs from. The bus handlers are plain functions, so
 * they find their machine through s_machine, which the constructor sets and the destructor clears:
 * keep one machine alive at a time. log_bus moves the mapping from RAM to those handlers, which
 * still store into the same array.
 */
#include "m68k_test_machine.h"

#include <cstring>

#include "cind/cind.h"

static M68kTestMachine* s_machine;

// Called per instruction, it ends the slice at once, so step can ask for 100000 cycles and still
// return after one instruction.
static int end_after_one(int) {
  m68k_end_timeslice();
  return 0;
}

static uint8_t log_rb(uint32_t a) {
  uint8_t v = s_machine->peek8(a);
  s_machine->log.push_back({'r', 1, a, v});
  return v;
}
static uint16_t log_rw(uint32_t a) {
  uint16_t v = (uint16_t)(s_machine->peek8(a) << 8 | s_machine->peek8(a + 1));
  s_machine->log.push_back({'r', 2, a, v});
  return v;
}
// Logged as one access of size 4, though the value is put together from two words.
static uint32_t log_rl(uint32_t a) {
  uint32_t v = (uint32_t)s_machine->peek16(a) << 16 | s_machine->peek16(a + 2);
  s_machine->log.push_back({'r', 4, a, v});
  return v;
}
static void log_wb(uint32_t a, uint8_t v) {
  s_machine->poke8(a, v);
  s_machine->log.push_back({'w', 1, a, v});
}
static void log_ww(uint32_t a, uint16_t v) {
  s_machine->poke16(a, v);
  s_machine->log.push_back({'w', 2, a, v});
}
static void log_wl(uint32_t a, uint32_t v) {
  s_machine->poke32(a, v);
  s_machine->log.push_back({'w', 4, a, v});
}

M68kTestMachine::M68kTestMachine(int type, int model) : ram(0x1000000) {
  s_machine = this;
  SekInit(0, type);
  SekOpen(0);
  SekMapMemory(ram.data(), 0, 0xFFFFFF, MAP_RAM);
  // The live context carries over from the previous machine: start every test from zero.
  std::memset(&m68ki_cpu, 0, M68K_CONTEXT_SAVED_SIZE);
  m68k_set_cpu_type(type == 0x68010 ? M68K_CPU_TYPE_68010 : type == 0x68EC020 ? M68K_CPU_TYPE_68EC020 : M68K_CPU_TYPE_68000);
  // Runs after the type's own setting so that an explicit model wins.
  if (model) m68k_set_cpu_type((unsigned)model);
  m68k_set_insn_cb(end_after_one);
}

M68kTestMachine::~M68kTestMachine() {
  m68k_set_insn_cb(nullptr);
  SekClose();
  SekExit();
  s_machine = nullptr;
}

// The mask wraps addresses to 24 bits and ^ 1 swaps the bytes of each word: address 0x1000000
// lands in ram[1].
void M68kTestMachine::poke8(uint32_t a, uint8_t v) { ram[(a & 0xFFFFFF) ^ 1] = v; }
void M68kTestMachine::poke16(uint32_t a, uint16_t v) {
  poke8(a, (uint8_t)(v >> 8));
  poke8(a + 1, (uint8_t)v);
}
void M68kTestMachine::poke32(uint32_t a, uint32_t v) {
  poke16(a, (uint16_t)(v >> 16));
  poke16(a + 2, (uint16_t)v);
}
uint8_t M68kTestMachine::peek8(uint32_t a) const { return ram[(a & 0xFFFFFF) ^ 1]; }
uint16_t M68kTestMachine::peek16(uint32_t a) const { return (uint16_t)(peek8(a) << 8 | peek8(a + 1)); }
uint32_t M68kTestMachine::peek32(uint32_t a) const { return (uint32_t)peek16(a) << 16 | peek16(a + 2); }

void M68kTestMachine::load(uint32_t a, const std::vector<uint16_t>& words) {
  for (uint16_t w : words) {
    poke16(a, w);
    a += 2;
  }
}

void M68kTestMachine::start_at(uint32_t pc, uint32_t ssp) {
  m68ki_cpu.flag_s = 4;
  m68ki_cpu.flag_m = 0;
  m68ki_cpu.irq_mask = 0x700;
  m68ki_cpu.halt_state = 0;
  // Registers 0 to 7 are D0 to D7 and 8 to 15 are A0 to A7, so 15 is the stack pointer.
  m68ki_cpu.regs[15] = ssp;
  m68ki_cpu.pc = pc;
  m68ki_cpu.prefetch_addr = 0xFFFFFFFF;  // forces a fetch
}

int M68kTestMachine::step() { return m68k_execute(100000); }

void M68kTestMachine::log_bus(bool with_fetch) {
  log.clear();
  SekSetReadByteHandler(1, log_rb);
  SekSetReadWordHandler(1, log_rw);
  SekSetReadLongHandler(1, log_rl);
  SekSetWriteByteHandler(1, log_wb);
  SekSetWriteWordHandler(1, log_ww);
  SekSetWriteLongHandler(1, log_wl);
  SekMapHandler(1, 0, 0xFFFFFF, MAP_READ | MAP_WRITE);
  if (with_fetch) SekMapHandler(1, 0, 0xFFFFFF, MAP_FETCH);
}
