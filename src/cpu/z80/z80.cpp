// Z80 core: context, run loop, interrupts and the unprefixed switch.
#include <cstring>

#include "cind/cind_state.h"
#include "cpu/z80/z80_ops_main.h"
#include "cpu/z80/z80ctc.h"
#include "cpu/z80/z80daisy.h"

// Interprets Z80 code one instruction at a time on a single global register set, reaching memory
// and ports through replaceable handlers. Z80Execute takes a cycle budget, accepts interrupts
// between instructions, dispatches on the opcode and returns the cycles really used. Several CPUs
// can share the core by copying this structure out and in with Z80GetContext and Z80SetContext.
// Z80Init must run first, since it builds the flag and cycle tables. When contention or an
// instruction callback is on, interrupt charges take a slower path.
Z80_Regs Z80;

static uint8_t DummyRead(uint32_t) { return 0; }
static void DummyWrite(uint32_t, uint8_t) {}

Z80ReadIoHandler Z80IOReadHandler = DummyRead;
Z80WriteIoHandler Z80IOWriteHandler = DummyWrite;
Z80ReadProgHandler Z80ProgramReadHandler = DummyRead;
Z80WriteProgHandler Z80ProgramWriteHandler = DummyWrite;
Z80ReadOpHandler Z80CPUOpReadHandler = DummyRead;
Z80ReadOpArgHandler Z80CPUOpArgReadHandler = DummyRead;
int (*Z80InsnCB)(int cycles) = nullptr;
int Z80LastOp = 0;
void (*z80edfe_callback)(Z80_Regs* regs) = nullptr;

int Z80BuildFlagTables();
void Z80FreeFlagTables();
void Z80InstallDefaultCycles();

int Z80Init() {
  int failed = Z80BuildFlagTables();
  Z80InstallDefaultCycles();
  // Clears the whole structure, including the daisy chain and tape trap fields, so those are
  // attached after Z80Init.
  std::memset(&Z80, 0, sizeof(Z80));
  Z80.ix = Z80.iy = 0xFFFF;
  Z80.af = 0x0040;
  Z80InitContention(0, nullptr);
  return failed;
}

void Z80Reset() {
  // Only the first Z80_SAVED_SIZE bytes are cleared; whatever lies beyond them in Z80_Regs
  // outlives a reset.
  std::memset(&Z80, 0, Z80_SAVED_SIZE);
  Z80.ix = Z80.iy = 0xFFFF;
  Z80.irq_vector = 0xFF;
  if (Z80.daisy) z80daisy_reset(static_cast<z80_irq_daisy_chain*>(Z80.daisy));
  Z80ContentionResetState();
}

void Z80Exit() {
  Z80.tape_trap_cb = nullptr;
  Z80.tape_trap_on = 0;
  if (Z80.daisy) {
    z80daisy_exit();
    Z80.daisy = nullptr;
  }
  Z80SetInsnCB(nullptr);
  z80edfe_callback = nullptr;
  Z80FreeFlagTables();
}

// Takes effect once the current instruction is done. Z80Execute clears the flag on entry, so a
// call made between runs is forgotten.
void Z80StopExecute() { Z80.end_run = 1; }
// Counts within the current run only; Z80Execute zeroes both terms at the end, so the result is
// then 0.
int z80TotalCycles() { return Z80.cycles_requested - Z80.cycles_remaining; }
void Z80Burn(int cycles) { Z80.cycles_remaining -= cycles; }

// The handler pointers and Z80InsnCB are separate globals and not part of the copy, so whoever
// swaps CPUs has to set them again.
void Z80GetContext(void* destination) {
  if (destination) std::memcpy(destination, &Z80, sizeof(Z80));
}

void Z80SetContext(void* source) {
  if (source) std::memcpy(&Z80, source, sizeof(Z80));
}

void Z80SetIOReadHandler(Z80ReadIoHandler handler) { Z80IOReadHandler = handler; }
void Z80SetIOWriteHandler(Z80WriteIoHandler handler) { Z80IOWriteHandler = handler; }
void Z80SetProgramReadHandler(Z80ReadProgHandler handler) { Z80ProgramReadHandler = handler; }
void Z80SetProgramWriteHandler(Z80WriteProgHandler handler) { Z80ProgramWriteHandler = handler; }
void Z80SetCPUOpReadHandler(Z80ReadOpHandler handler) { Z80CPUOpReadHandler = handler; }
void Z80SetCPUOpArgReadHandler(Z80ReadOpArgHandler handler) { Z80CPUOpArgReadHandler = handler; }
void Z80SetDaisy(void* chain) { Z80.daisy = chain; }

void Z80SetInsnCB(int (*callback)(int cycles)) {
  Z80InsnCB = callback;
  // One flag stands for both features, so it must be worked out again whenever either changes.
  Z80ChargeSlow = Z80ContentionOn || Z80InsnCB;
}

void Z80SetIrqLine(int line, int state) {
  if (line == Z80_INPUT_LINE_NMI) {
    // NMI is edge-triggered: only a change from 0 to nonzero requests one, and holding the line up
    // does not repeat it.
    if (state && !Z80.nmi_line) Z80.nmi_pending = 1;
    Z80.nmi_line = static_cast<uint8_t>(state);
    return;
  }
  Z80.irq_line = static_cast<uint8_t>(state);
  // With a daisy chain attached, the chain's own state replaces the one passed in.
  if (Z80.daisy) Z80.irq_line = static_cast<uint8_t>(z80daisy_update_irq_state(static_cast<z80_irq_daisy_chain*>(Z80.daisy)));
}

int Z80Scan(int action) {
  if (Z80.daisy) z80daisy_scan(action);
  if (Z80ContentionOn) Z80ContentionScan();
  return 0;
}

// Interrupt acceptance is charged directly, never through the contention engine.
void Z80ChargeDirect(int cycles);
static void ChargeDirect(int cycles) {
  if (Z80_UNLIKELY(Z80ChargeSlow)) {
    Z80ChargeDirect(cycles);
    return;
  }
  Z80.cycles_remaining -= cycles;
  m_tstate_counter = Z80WrapAdd(m_tstate_counter, cycles);
}

static void LeaveHalt() {
  if (Z80.halted) {
    Z80.halted = 0;
    // While halted the PC stays on the HALT opcode. Stepping past it makes the pushed return
    // address the next instruction: a HALT at 0x1000 pushes 0x1001.
    Z80.pc = (Z80.pc + 1) & 0xFFFF;
  }
}

static void TakeNmi() {
  Z80.prev_pc = 0xFFFFFFFF;
  LeaveHalt();
  // iff2 is left alone so that the retn_pending step in Z80Execute can restore iff1 from it.
  Z80.iff1 = 0;
  Push16(static_cast<uint16_t>(Z80.pc));
  Z80.pc = Z80.wz = 0x0066;
  ChargeDirect(11);
  Z80.nmi_pending = 0;
}

static void TakeIrq() {
  Z80.prev_pc = 0xFFFFFFFF;
  LeaveHalt();
  Z80.iff1 = Z80.iff2 = 0;
  int vector = Z80.daisy ? z80daisy_call_ack_device(static_cast<z80_irq_daisy_chain*>(Z80.daisy)) : Z80.irq_vector;
  // A held request is withdrawn on acceptance, so it causes exactly one interrupt.
  if (Z80.irq_hold) {
    Z80.irq_hold = 0;
    Z80.irq_line = 0;
  }
  Z80.r++;
  if (Z80.im == 1) {
    Push16(static_cast<uint16_t>(Z80.pc));
    Z80.pc = 0x0038;
    ChargeDirect(Z80CyclesOp[0xFF] + Z80CyclesEX[0xFF]);
  } else if (Z80.im == 2) {
    Push16(static_cast<uint16_t>(Z80.pc));
    uint16_t address = static_cast<uint16_t>((Z80.i << 8) | (vector & 0xFF));
    uint8_t lo = ReadMem(address);
    uint8_t hi = ReadMem(static_cast<uint16_t>(address + 1));
    Z80.pc = static_cast<uint32_t>(lo | (hi << 8));
    ChargeDirect(19);
  } else {
    // In mode 0 bits 16 to 23 carry the opcode: 0xCD1234 calls 0x1234, and 0xC3 jumps without
    // pushing. Anything else acts as RST, so 0xD7 goes to 0x10 and the reset vector 0xFF to 0x38.
    switch ((vector >> 16) & 0xFF) {
      case 0xC3:
        Z80.pc = vector & 0xFFFF;
        ChargeDirect(Z80CyclesOp[0xC3]);
        break;
      case 0xCD:
        Push16(static_cast<uint16_t>(Z80.pc));
        Z80.pc = vector & 0xFFFF;
        ChargeDirect(Z80CyclesOp[0xCD]);
        break;
      default:
        Push16(static_cast<uint16_t>(Z80.pc));
        Z80.pc = vector & 0x38;
        ChargeDirect(Z80CyclesOp[0xFF]);
        break;
    }
    ChargeDirect(Z80CyclesEX[0xFF]);
  }
  Z80.wz = Z80.pc;
}

static inline bool IrqWindowOpen() {
  if (Z80_LIKELY(!Z80ContentionOn)) return true;
  // With contention on, a request is accepted only early in the T-state count; one still raised
  // later waits until the counter is below the limit again.
  return m_tstate_counter < (Z80ContentionLineLength == 228 ? 36 : 32);
}

// Conditional jumps, calls and returns, shared with the DD and FD tables. The opcode is Z80LastOp.
void Z80CondJr() {
  int op = Z80LastOp;
  bool taken;
  if (op == 0x10) {
    // A count of 0 wraps to 255 and the jump is taken, so B = 0 gives 256 passes.
    RegB() = static_cast<uint8_t>(RegB() - 1);
    taken = RegB() != 0;
  } else {
    taken = Z80Condition((op >> 3) & 3);
  }
  if (!taken) {
    // The displacement is read even when the jump is not taken, which moves the PC past it.
    FetchArg();
    return;
  }
  Z80ChargeCycles(Z80CyclesEX[op]);
  if (Z80_UNLIKELY(Z80ContentionOn)) Z80ContentionBranchTaken();
  int8_t d = static_cast<int8_t>(FetchArg());
  // The base is the PC after the displacement: a jump at 0x1000 with -2 returns to 0x1000.
  Z80.pc = (Z80.pc + d) & 0xFFFF;
  Z80.wz = Z80.pc;
}

void Z80CondRet() {
  int op = Z80LastOp;
  bool taken = Z80Condition((op >> 3) & 7);
  // For RET NZ at 0x056B with the trap on, the callback's answer replaces the flag test.
  // tape_trap_cb must be set whenever tape_trap_on is.
  if (op == 0xC0 && Z80.tape_trap_on && Z80.prev_pc == 0x056B) taken = Z80.tape_trap_cb() != 0;
  if (!taken) return;
  Z80ChargeCycles(Z80CyclesEX[op]);
  if (Z80_UNLIKELY(Z80ContentionOn)) Z80ContentionBranchTaken();
  Z80.pc = Pop16();
  Z80.wz = Z80.pc;
}

void Z80CondCall() {
  int op = Z80LastOp;
  if (!Z80Condition((op >> 3) & 7)) {
    Z80.wz = FetchArg16();
    return;
  }
  Z80ChargeCycles(Z80CyclesEX[op]);
  if (Z80_UNLIKELY(Z80ContentionOn)) Z80ContentionBranchTaken();
  // The target is fetched before the push so that the stack receives the address after the
  // operand: a call at 0x2000 pushes 0x2003.
  uint16_t nn = FetchArg16();
  Z80.ea = Z80.wz = nn;
  Push16(static_cast<uint16_t>(Z80.pc));
  Z80.pc = nn;
}

// The opcode is a template argument, so it has to be a constant; the macros below spread it over
// all 256 cases, and a byte needs no default.
#define Z80_CASE(n) \
  case n:           \
    Z80OpMain<n, 0>(); \
    break;
#define Z80_CASE4(n) Z80_CASE(n) Z80_CASE(n + 1) Z80_CASE(n + 2) Z80_CASE(n + 3)
#define Z80_CASE16(n) Z80_CASE4(n) Z80_CASE4(n + 4) Z80_CASE4(n + 8) Z80_CASE4(n + 12)
#define Z80_CASE64(n) Z80_CASE16(n) Z80_CASE16(n + 16) Z80_CASE16(n + 32) Z80_CASE16(n + 48)

int Z80Execute(int cycles) {
  Z80.cycles_requested = cycles;
  Z80.cycles_remaining = cycles;
  Z80.end_run = 0;
  // Tested once per run: an NMI raised while instructions execute waits for the next Z80Execute.
  if (Z80.nmi_pending) TakeNmi();
  // The test comes last, so at least one instruction runs even with a budget of 0.
  do {
    // irq_line, ei_delay and retn_pending are all rare: one test for the three.
    if (Z80_UNLIKELY(Z80.irq_line | Z80.ei_delay | Z80.retn_pending)) {
      // ei_delay blocks acceptance for one instruction after it is set, and is cleared only after
      // this test. iff1 is likewise restored below the test, so one more instruction runs after a
      // pending RETN.
      if (Z80.irq_line && Z80.iff1 && !Z80.ei_delay && IrqWindowOpen()) TakeIrq();
      Z80.ei_delay = 0;
      if (Z80.retn_pending) {
        Z80.iff1 = Z80.iff2;
        Z80.retn_pending = 0;
      }
    }
    Z80.prev_pc = Z80.pc;
    Z80.r++;
    if (Z80_UNLIKELY(Z80ContentionOn)) Z80ContentionBegin();
    uint8_t op = FetchOp();
    Z80ChargeCycles(Z80CyclesOp[op]);
    switch (op) {
      Z80_CASE64(0x00)
      Z80_CASE64(0x40)
      Z80_CASE64(0x80)
      Z80_CASE64(0xC0)
    }
    if (Z80_UNLIKELY(Z80ContentionOn)) Z80ContentionEnd();
  } while (Z80.cycles_remaining > 0 && !Z80.end_run);
  // The last instruction may overshoot: a budget of 100 that ends at -4 returns 104, and the
  // caller has to account for the extra 4.
  int result = cycles - Z80.cycles_remaining;
  Z80.cycles_requested = Z80.cycles_remaining = 0;
  // The CTC advances once per run by the whole amount, not instruction by instruction.
  if (Z80.daisy && z80daisy_has_ctc) z80ctc_timer_update(result);
  return result;
}

// Accessors of the live context.
uint32_t ActiveZ80GetPC() { return Z80.pc; }
// The accessors act on whichever context is loaded, so the wanted CPU must be swapped in first.
void ActiveZ80SetPC(uint32_t pc) { Z80.pc = pc & 0xFFFF; }
uint32_t ActiveZ80GetPrevPC() { return Z80.prev_pc & 0xFFFF; }
uint32_t ActiveZ80GetSP() { return Z80.sp; }
void ActiveZ80SetSP(uint32_t sp) { Z80.sp = sp & 0xFFFF; }
uint32_t ActiveZ80GetA() { return RegA(); }
void ActiveZ80SetA(uint32_t a) { RegA() = static_cast<uint8_t>(a); }
uint32_t ActiveZ80GetF() { return RegF(); }
void ActiveZ80SetF(uint32_t f) { RegF() = static_cast<uint8_t>(f); }
uint32_t ActiveZ80GetAF() { return Z80.af; }
uint32_t ActiveZ80GetAF2() { return Z80.af_alt; }
void ActiveZ80SetAF2(uint32_t af) { Z80.af_alt = af & 0xFFFF; }
void ActiveZ80EXAF() {
  uint32_t t = Z80.af;
  Z80.af = Z80.af_alt;
  Z80.af_alt = t;
}
uint32_t ActiveZ80GetBC() { return Z80.bc; }
uint32_t ActiveZ80GetDE() { return Z80.de; }
void ActiveZ80SetDE(uint32_t de) { Z80.de = de & 0xFFFF; }
uint32_t ActiveZ80GetHL() { return Z80.hl; }
void ActiveZ80SetHL(uint32_t hl) { Z80.hl = hl & 0xFFFF; }
uint32_t ActiveZ80GetIX() { return Z80.ix; }
void ActiveZ80SetIX(uint32_t ix) { Z80.ix = ix & 0xFFFF; }
int ActiveZ80GetCarry() { return RegF() & FLAG_C; }
void ActiveZ80SetCarry(int carry) { RegF() = static_cast<uint8_t>((RegF() & ~FLAG_C) | (carry ? FLAG_C : 0)); }
int ActiveZ80GetCarry2() { return Z80.af_alt & FLAG_C; }
int ActiveZ80GetI() { return Z80.i; }
int ActiveZ80GetIM() { return Z80.im; }
int ActiveZ80GetIFF1() { return Z80.iff1; }
int ActiveZ80GetIFF2() { return Z80.iff2; }
int ActiveZ80GetHALT() { return Z80.halted; }
int ActiveZ80GetR() { return Z80.r; }
int ActiveZ80GetLastOp() { return Z80LastOp; }
// Not a mere look: SP moves up by two, wrapping at 0xFFFF, and no cycles are charged.
uint32_t ActiveZ80GetPOP() {
  uint8_t lo = Z80ProgramReadHandler(Z80.sp);
  uint8_t hi = Z80ProgramReadHandler((Z80.sp + 1) & 0xFFFF);
  Z80.sp = (Z80.sp + 2) & 0xFFFF;
  return static_cast<uint32_t>(lo | (hi << 8));
}
// Does not raise the line itself; it only makes TakeIrq drop it on acceptance, after which the
// flag is spent.
void ActiveZ80SetIRQHold() { Z80.irq_hold = 1; }
// Only the low 8 bits are kept, so in mode 0 such a vector takes the RST branch.
void ActiveZ80SetVector(int32_t vector) { Z80.irq_vector = static_cast<uint8_t>(vector); }
uint8_t ActiveZ80GetVector() { return Z80.irq_vector; }
