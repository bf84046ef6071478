#include "m68k_fixed_cases.h"

#include "cpu/m68000/sek.h"

namespace m68k_fixed_test {

namespace {

int s_irq_to_raise;

// Called at the run's start (after its interrupt check) and after each instruction: raises the
// case's interrupt level once, so that it is pending while the instruction runs, and ends the run
// after one instruction.
int RaiseThenEnd(int) {
  if (s_irq_to_raise) {
    m68k_set_irq((unsigned)s_irq_to_raise);
    s_irq_to_raise = 0;
  }
  m68k_end_timeslice();
  return 0;
}

uint32_t Get(M68kTestMachine& m, int n) {
  uint32_t sp = m68ki_cpu.regs[15];
  switch (n) {
    case CCR: return m68ki_compose_ccr();
    case STOPPED: return m68ki_cpu.halt_state;
    case STACKED_PC: return m.peek32(sp + 2);
    case STACKED_SR: return m.peek16(sp);
    case FRAME_WORD: return m.peek16(sp + 6);
    default: return m68k_get_reg(nullptr, n);
  }
}

uint32_t Peek(M68kTestMachine& m, const Mem& x) {
  return x.size == 1 ? m.peek8(x.addr) : x.size == 2 ? m.peek16(x.addr) : m.peek32(x.addr);
}

}  // namespace

void RunCase(const Case& c) {
  M68kTestMachine m(0x68000, (int)c.model);
  for (uint32_t v = 0; v < 256; v++) m.poke32(v * 4, Vector(v));
  m.load(kCodeAt, c.code);
  for (const Mem& x : c.mem) {
    if (x.size == 1) m.poke8(x.addr, (uint8_t)x.value);
    else if (x.size == 2) m.poke16(x.addr, (uint16_t)x.value);
    else m.poke32(x.addr, x.value);
  }
  // A known state: registers 0 (A7 the stack), codes clear, no interrupt waiting.
  m68ki_cpu_state& cpu = m68ki_cpu;
  for (int r = 0; r < 15; r++) cpu.regs[r] = 0;
  for (uint32_t& slot : cpu.stack_save) slot = 0;
  cpu.vbr = cpu.sfc = cpu.dfc = cpu.cacr = cpu.caar = 0;
  cpu.flag_t1 = cpu.flag_t0 = 0;
  m68ki_apply_ccr(0);
  cpu.irq_level = 0;
  cpu.nmi_edge = 0;
  m.start_at(kCodeAt, kSsp);
  for (const Reg& r : c.in) {
    if (r.n == CCR) m68ki_apply_ccr(r.v);
    else m68k_set_reg(r.n, r.v);
  }
  if (c.tas_callback) SekSetTASCallback(c.tas_callback);
  if (c.check_bus) m.log_bus(false);
  s_irq_to_raise = c.irq;
  m68k_set_insn_cb(RaiseThenEnd);
  int used = m.step();

  for (const Reg& r : c.out) {
    uint32_t got = Get(m, r.n);
    EXPECT_EQ(got, r.v) << std::hex << "register " << std::dec << r.n;
  }
  for (const Mem& x : c.mem_out) EXPECT_EQ(Peek(m, x), x.value) << std::hex << "memory at 0x" << x.addr;
  if (c.cycles >= 0) {
    EXPECT_EQ(used, c.cycles);
  }
  if (c.check_bus) {
    ASSERT_EQ(m.log.size(), c.bus.size());
    for (size_t i = 0; i < c.bus.size(); i++) {
      EXPECT_EQ(m.log[i].kind, c.bus[i].kind) << "access " << i;
      EXPECT_EQ(m.log[i].size, c.bus[i].size) << "access " << i;
      EXPECT_EQ(m.log[i].address, c.bus[i].address) << std::hex << "access " << i;
      EXPECT_EQ(m.log[i].value, c.bus[i].value) << std::hex << "access " << i;
    }
  }
}

}  // namespace m68k_fixed_test
