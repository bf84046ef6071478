// Sek CPU management: up to five 68000s swapped through the one interpreter context, their runs,
// lines, callbacks, state and the cpu_core_config the framework drives them through.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cind/cind.h"
#include "cpu/m68000/m68k.h"
#include "cpu/m68000/sek.h"

// Runs several 68000-family CPUs on one interpreter by copying registers and cycle counters in on
// open and out on close. At most one CPU is open at a time; nSekActive names it, and pSekExt leads
// the bus code to its maps and handlers. The forms that take a CPU index push that CPU, call the
// form for the open one, and pop. A CPU must be created with SekInit before it can be opened, and
// a switch must close the old CPU first, or its registers are lost.
SekExtBlock* SekExt[SEK_MAX];
SekExtBlock* pSekExt;
// The highest index created so far, not a count: -1 means none and 0 means one CPU, which is why
// the loops run to i <= nSekCount.
int nSekCount = -1;
int nSekActive = -1;
uint8_t* SekM68KContext[SEK_MAX];
int nSekM68KContextSize[SEK_MAX];
int nSekCPUType[SEK_MAX];
int nSekCPUOffsetAddress[SEK_MAX];
uint32_t nSekAddressMask[SEK_MAX];
int nSekCycles[SEK_MAX];
int nSekCyclesToDoCache[SEK_MAX];
int nSekm68k_ICount[SEK_MAX];
int nSekIRQPending[SEK_MAX];
int nSekVIRQPending[SEK_MAX][8];
int nSekRESETLine[SEK_MAX];
int nSekHALT[SEK_MAX];
int nSekCyclesTotal;
int nSekCyclesToDo;
int nSekCyclesScanline;
// Sums what SekRun reports for all CPUs, including cycles passed in reset or halt. Idle cycles are
// not added, and SekNewFrame does not clear it.
uint64_t nSekCyclesRun;

// Push stack: {index open before the push, index requested}.
static int nSekCPUStack[SEK_STACK_DEPTH][2];
// Number of entries in use, and also the index of the next free one.
static int nSekCPUStackDepth;

static bool SekValid(int n) { return n >= 0 && n < SEK_MAX && SekExt[n] && SekM68KContext[n]; }

// ---- Create and destroy -----------------------------------------------------------------------------

static void SekReleaseAll() {
  // Walks up to nSekCount, so that value may be reset only after the loop. Slots never created
  // hold null, which free accepts.
  for (int i = 0; i <= nSekCount && i < SEK_MAX; i++) {
    std::free(SekM68KContext[i]);
    SekM68KContext[i] = nullptr;
    std::free(SekExt[i]);
    SekExt[i] = nullptr;
    nSekCPUOffsetAddress[i] = 0;
    nSekCPUType[i] = 0;
  }
  pSekExt = nullptr;
  nSekActive = -1;
  nSekCount = -1;
  DebugCPU_SekInitted = 0;
}

static int SekModelOfType(int type) {
  switch (type) {
    case 0x68000: return M68K_CPU_TYPE_68000;
    case 0x68010: return M68K_CPU_TYPE_68010;
    case 0x68EC020: return M68K_CPU_TYPE_68EC020;
    default: return 0;
  }
}

int SekInit(int n, int type) {
  // An index outside the arrays is refused before anything changes.
  if (n < 0 || n >= SEK_MAX) return 1;
  DebugCPU_SekInitted = 1;
  // m68k_init and the type change below work on the shared interpreter, so the open CPU's
  // registers are saved first. No CPU is open afterwards.
  if (nSekActive >= 0) SekClose();
  // Raised before the allocations, so that a failure below lets SekReleaseAll reach this slot too.
  if (n > nSekCount) nSekCount = n;

  // Creating an index again replaces the old block.
  std::free(SekExt[n]);
  std::free(SekM68KContext[n]);
  SekExt[n] = static_cast<SekExtBlock*>(std::calloc(1, sizeof(SekExtBlock)));
  // Cleared right after the free, because the failure path would otherwise free the old context a
  // second time.
  SekM68KContext[n] = nullptr;
  int model = SekModelOfType(type);
  // An unknown type or a failed allocation tears down every CPU created so far, not just this one.
  if (!SekExt[n] || !model) {
    SekReleaseAll();
    return 1;
  }
  SekBusInstallDefaults(SekExt[n]);
  m68k_init();

  nSekCPUType[n] = type;
  // Becomes the bus offset mask: 3 lets the 68EC020 use the fast long path only on multiples of
  // four, 1 lets the others use it on even addresses.
  nSekCPUOffsetAddress[n] = type == 0x68EC020 ? 3 : 1;
  m68k_set_cpu_type((unsigned)model);

  nSekM68KContextSize[n] = m68k_context_size();
  SekM68KContext[n] = static_cast<uint8_t*>(std::calloc(1, (size_t)nSekM68KContextSize[n]));
  if (!SekM68KContext[n]) {
    SekReleaseAll();
    return 1;
  }
  // Stores the freshly initialised interpreter state, so that the first SekOpen loads registers
  // set up for this model.
  m68k_get_context(SekM68KContext[n]);

  nSekAddressMask[n] = 0xFFFFFF;
  nSekCycles[n] = nSekCyclesToDoCache[n] = nSekm68k_ICount[n] = 0;
  nSekIRQPending[n] = 0;
  std::memset(nSekVIRQPending[n], 0, sizeof(nSekVIRQPending[n]));
  nSekRESETLine[n] = nSekHALT[n] = 0;
  nSekCyclesTotal = 0;
  nSekCyclesScanline = 0;

  CpuCheatRegister(n, &SekConfig);
  nSekCPUStackDepth = 0;
  return 0;
}

void SekExit() {
  if (!DebugCPU_SekInitted) return;
  SekReleaseAll();
}

// ---- Open, close, push, pop -------------------------------------------------------------------------

void SekOpen(int n) {
  // Reopening the open CPU must do nothing, since loading its stored context would overwrite newer
  // live registers. Opening a different CPU does not save the current one, so callers close that
  // first.
  if (n == nSekActive || !SekValid(n)) return;
  nSekActive = n;
  pSekExt = SekExt[n];
  SekBusSelect(nSekAddressMask[n], (uint32_t)nSekCPUOffsetAddress[n]);
  m68k_set_context(SekM68KContext[n]);
  nSekCyclesTotal = nSekCycles[n];
  nSekCyclesToDo = nSekCyclesToDoCache[n];
  m68k_ICount = nSekm68k_ICount[n];
}

// The mirror of SekOpen: what one copies in, the other copies out. pSekExt and the bus masks stay
// as they are, so only nSekActive tells that no CPU is open.
void SekClose() {
  int n = nSekActive;
  if (!SekValid(n)) return;
  m68k_get_context(SekM68KContext[n]);
  nSekCycles[n] = nSekCyclesTotal;
  nSekCyclesToDoCache[n] = nSekCyclesToDo;
  nSekm68k_ICount[n] = m68k_ICount;
  nSekActive = -1;
}

int SekGetActive() { return nSekActive; }

void SekCPUPush(int n) {
  int d = nSekCPUStackDepth;
  // The warning starts two slots early, and those pushes still go through; only a full stack
  // refuses one.
  if (d + 2 >= SEK_STACK_DEPTH)
    cprintf(0, "SekCPUPush(): out of stack!  Possible infinite recursion?  Crash pending..\n");
  if (d >= SEK_STACK_DEPTH) {
    // Full: refusing keeps the stack inside its array; the matching pop is then ignored too.
    cprintf(3, "SekCPUPush(): stack full, push of CPU %d refused\n", n);
    return;
  }
  nSekCPUStack[d][0] = nSekActive;
  nSekCPUStack[d][1] = n;
  nSekCPUStackDepth = d + 1;
  // A push of the open CPU only records an entry, so the pair costs no context copy.
  if (n == nSekActive) return;
  if (nSekActive >= 0) SekClose();
  // Pushing -1 leaves every CPU closed. An index never created ends the same way, because SekOpen
  // ignores it.
  if (n != -1) SekOpen(n);
}

void SekCPUPop() {
  if (nSekCPUStackDepth <= 0) return;
  nSekCPUStackDepth--;
  int prev = nSekCPUStack[nSekCPUStackDepth][0];
  int req = nSekCPUStack[nSekCPUStackDepth][1];
  // Equal indices mean the push switched nothing. Otherwise, with CPU 0 open, a push of 1 stores
  // {0, 1}, and this pop closes 1 and reopens 0.
  if (prev == req) return;
  if (nSekActive >= 0) SekClose();
  if (prev != -1) SekOpen(prev);
}

int SekCPUGetStackNum() { return nSekCPUStackDepth; }

// ---- Running ----------------------------------------------------------------------------------------

int SekRun(int cycles) {
  // No CPU open (a per-CPU form given an index never created): nothing to run.
  if (nSekActive < 0) return 0;
  // Set before executing, so that a handler asking for the total in mid-run gets a correct figure
  // from SekTotalCyclesActive.
  nSekCyclesToDo = cycles;
  int done;
  // A CPU held in reset or halt executes nothing but reports the full slice, so its clock keeps
  // pace with the others.
  if (nSekActive >= 0 && (nSekRESETLine[nSekActive] || nSekHALT[nSekActive])) done = cycles;
  else done = m68k_execute(cycles);
  nSekCyclesTotal += done;
  if (done > 0) nSekCyclesRun += uint64_t(done);
  // Outside a run both terms must be 0, or SekTotalCyclesActive would count this slice twice.
  m68k_ICount = 0;
  nSekCyclesToDo = 0;
  return done;
}

int SekRun(int cpu, int cycles) {
  SekCPUPush(cpu);
  int done = SekRun(cycles);
  SekCPUPop();
  return done;
}

void SekRunEnd() { m68k_end_timeslice(); }

void SekRunAdjust(int delta) {
  // Cutting more than is left ends the slice: with 30 cycles left, -50 stops the run, while -20
  // shortens it.
  if (delta < 0 && m68k_ICount < -delta) {
    m68k_end_timeslice();
    return;
  }
  nSekCyclesToDo += delta;
  m68k_modify_timeslice(delta);
}

// Lowering the remaining count makes the cycles appear at once as elapsed in SekTotalCyclesActive,
// and the slice ends sooner.
void SekCyclesBurnRun(int cycles) { m68k_ICount -= cycles; }

int SekIdleActive(int cycles) {
  nSekCyclesTotal += cycles;
  return cycles;
}

int SekIdle(int cpu, int cycles) {
  SekCPUPush(cpu);
  SekIdleActive(cycles);
  SekCPUPop();
  return cycles;
}

// Finished slices plus the used part of the current one: a total of 1000 with 150 of 200 cycles
// left gives 1050.
int SekTotalCyclesActive() { return nSekCyclesTotal + nSekCyclesToDo - m68k_ICount; }

int SekTotalCycles(int cpu) {
  SekCPUPush(cpu);
  int total = SekTotalCyclesActive();
  SekCPUPop();
  return total;
}

void SekNewFrame() {
  // Clears the stored counters as well as the live ones below; a closed CPU would otherwise bring
  // its old total back when opened.
  for (int i = 0; i <= nSekCount && i < SEK_MAX; i++) nSekCycles[i] = nSekCyclesToDoCache[i] = nSekm68k_ICount[i] = 0;
  m68k_ICount = 0;
  nSekCyclesToDo = 0;
  nSekCyclesTotal = 0;
}

void SekSetCyclesScanline(int cycles) { nSekCyclesScanline = cycles; }
void SekBurnUntilInt() { m68k_burn_until_irq(1); }

// ---- Lines ------------------------------------------------------------------------------------------

void SekSetIRQLine(int line, int status) {
  if (nSekActive < 0) return;
  int bits = status == IrqHold ? 0x2000 : status << 12;
  if (bits == 0) {
    nSekIRQPending[nSekActive] = 0;
    m68k_set_irq(0);
  } else {
    nSekIRQPending[nSekActive] = line | bits;
    m68k_set_irq((unsigned)line);
  }
}

void SekSetIRQLine(int cpu, int line, int status) {
  SekCPUPush(cpu);
  SekSetIRQLine(line, status);
  SekCPUPop();
}

void SekSetVIRQLine(int line, int status) {
  if (nSekActive < 0 || line < 0 || line > 7) return;
  int bits = status == IrqAuto ? 0x4000 : status << 12;
  // Each level has its own word, so several can be pending together, unlike the single request of
  // SekSetIRQLine.
  nSekVIRQPending[nSekActive][line] = bits;
  m68k_set_virq((unsigned)line, bits != 0);
}

void SekSetVIRQLine(int cpu, int line, int status) {
  SekCPUPush(cpu);
  SekSetVIRQLine(line, status);
  SekCPUPop();
}

int M68KIRQAcknowledge(int level) {
  int n = nSekActive;
  if (n >= 0) {
    // Held and automatic requests end when acknowledged; others stay up until the caller lowers
    // them. They are dropped before the callback runs, so a request raised inside it is not wiped.
    if (nSekIRQPending[n] & 0x2000) {
      m68k_set_irq(0);
      nSekIRQPending[n] = 0;
    }
    if (level >= 0 && level < 8 && (nSekVIRQPending[n][level] & 0x4000)) {
      m68k_set_virq((unsigned)level, 0);
      nSekVIRQPending[n][level] = 0;
    }
  }
  if (pSekExt && pSekExt->IrqCallback) return pSekExt->IrqCallback(level);
  return -1;
}

int M68KResetCallback() { return pSekExt && pSekExt->ResetCallback ? pSekExt->ResetCallback() : 0; }
int M68KRTECallback() { return pSekExt && pSekExt->RTECallback ? pSekExt->RTECallback() : 0; }
int M68KcmpildCallback(uint32_t value, int reg) {
  return pSekExt && pSekExt->CmpCallback ? pSekExt->CmpCallback(value, reg) : 0;
}
// With no callback set the answer is 1, where the other callbacks default to 0.
int M68KTASCallback() { return pSekExt && pSekExt->TASCallback ? pSekExt->TASCallback() : 1; }

void SekReset() {
  if (nSekActive < 0) return;
  m68k_pulse_reset();
  // Only the per-level requests are forgotten; nSekIRQPending keeps its value.
  std::memset(nSekVIRQPending[nSekActive], 0, sizeof(nSekVIRQPending[nSekActive]));
}

void SekReset(int cpu) {
  SekCPUPush(cpu);
  SekReset();
  SekCPUPop();
}

void SekSetRESETLine(int state) {
  if (nSekActive < 0) return;
  // The reset happens on release, when the state goes from nonzero to 0. Repeating 0 does nothing,
  // and while the line is held SekRun only passes time.
  if (state == 0 && nSekRESETLine[nSekActive]) {
    m68k_pulse_reset();
    std::memset(nSekVIRQPending[nSekActive], 0, sizeof(nSekVIRQPending[nSekActive]));
  }
  nSekRESETLine[nSekActive] = state;
}

void SekSetRESETLine(int cpu, int state) {
  SekCPUPush(cpu);
  SekSetRESETLine(state);
  SekCPUPop();
}

int SekGetRESETLine() { return nSekActive >= 0 ? nSekRESETLine[nSekActive] : 0; }

int SekGetRESETLine(int cpu) {
  SekCPUPush(cpu);
  int v = SekGetRESETLine();
  SekCPUPop();
  return v;
}

void SekSetHALT(int state) {
  if (nSekActive < 0) return;
  // Ending the slice makes a halt raised from a handler take effect in the current run instead of
  // the next one.
  if (state == 1 && !nSekHALT[nSekActive]) m68k_end_timeslice();
  nSekHALT[nSekActive] = state;
}

void SekSetHALT(int cpu, int state) {
  SekCPUPush(cpu);
  SekSetHALT(state);
  SekCPUPop();
}

int SekGetHALT() { return nSekActive >= 0 ? nSekHALT[nSekActive] : 0; }

int SekGetHALT(int cpu) {
  SekCPUPush(cpu);
  int v = SekGetHALT();
  SekCPUPop();
  return v;
}

int SekShouldInterrupt() { return m68k_check_shouldinterrupt(); }
int SekGetIRQLevel() { return (int)m68k_get_irq(); }

#define SEK_CALLBACK_SETTER(name, field, type) \
  int name(type fn) {                          \
    if (pSekExt) pSekExt->field = fn;          \
    return 0;                                  \
  }
SEK_CALLBACK_SETTER(SekSetResetCallback, ResetCallback, pSekResetCallback)
SEK_CALLBACK_SETTER(SekSetRTECallback, RTECallback, pSekRTECallback)
SEK_CALLBACK_SETTER(SekSetIrqCallback, IrqCallback, pSekIrqCallback)
SEK_CALLBACK_SETTER(SekSetCmpCallback, CmpCallback, pSekCmpCallback)
SEK_CALLBACK_SETTER(SekSetTASCallback, TASCallback, pSekTASCallback)
#undef SEK_CALLBACK_SETTER

// ---- State ------------------------------------------------------------------------------------------

int SekScan(int action) {
  if (!(action & ACB_DRIVER_DATA)) return 1;
  // The open CPU is dropped without saving its live registers, so callers close it first if the
  // state is to include them.
  nSekActive = -1;
  for (int i = 0; i <= nSekCount && i < SEK_MAX; i++) {
    // The type chooses whether the context follows: a CPU keeps the type it was created as.
    ScanLayoutVar(action, &nSekCPUType[i], "nSekCPUType[i]", [](int32_t) { return false; });
    ScanVar(&nSekIRQPending[i], 4, "nSekIRQPending[i]");
    ScanVar(nSekVIRQPending[i], sizeof(nSekVIRQPending[i]), "nSekVIRQPending[i]");
    ScanVar(&nSekCycles[i], 4, "nSekCycles[i]");
    ScanVar(&nSekRESETLine[i], 4, "nSekRESETLine[i]");
    ScanVar(&nSekHALT[i], 4, "nSekHALT[i]");
    if (nSekCPUType[i] != 0 && SekM68KContext[i]) {
      char name[16];
      std::snprintf(name, sizeof(name), "MC68000 #%d", i);
      // Only the part before the host pointers is scanned, as addresses from another process would
      // be useless after a load.
      ScanVar(SekM68KContext[i], (uint32_t)m68k_context_size_no_pointers(), name);
      if (action & ACB_WRITE) {
        // A loaded context is brought back into range for the model this CPU was created as.
        int model = SekModelOfType(nSekCPUType[i]);
        m68ki_sanitise_context(reinterpret_cast<m68ki_cpu_state*>(SekM68KContext[i]),
                               (unsigned)(model ? model : M68K_CPU_TYPE_68000));
      }
    }
  }
  return 0;
}

// ---- Registers --------------------------------------------------------------------------------------

uint32_t SekGetPC(int) { return m68k_get_reg(nullptr, M68K_REG_PC); }
// The index is ignored here and in SekGetPC: both read the live interpreter, so the wanted CPU
// must be open.
uint32_t SekGetPPC(int) { return m68k_get_reg(nullptr, M68K_REG_PPC); }
uint32_t SekGetDAR(int n) { return m68k_get_dar((unsigned)n); }

int SekDbgGetCPUType() {
  if (nSekActive < 0) return 0;
  switch (nSekCPUType[nSekActive]) {
    case 0: case 0x68000: return 1;
    case 0x68010: return 3;
    case 0x68EC020: return 4;
    default: return 0;
  }
}

int SekDbgGetPendingIRQ() { return nSekActive >= 0 ? (nSekIRQPending[nSekActive] & 7) : 0; }

uint32_t SekDbgGetRegister(SekRegister r) {
  // Translates SekRegister values to interpreter register numbers by position, for example 17 to
  // 29 and 18 to 17, so the table must follow the enum's order. The unsigned comparison below also
  // rejects negative values.
  static const int map[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                            14, 15, 16, 29, 17, 18, 19, 20, 21, 24, 22, 23, 25, 26};
  if ((unsigned)r > SEK_REG_CAAR) return 0;
  return m68k_get_reg(nullptr, map[r]);
}

bool SekDbgSetRegister(SekRegister r, uint32_t value) {
  if (r != SEK_REG_PC) return false;
  if (nSekActive >= 0 && nSekCPUType[nSekActive] != 0) m68k_set_reg(M68K_REG_PC, value);
  // Closing saves the new PC into the stored context; the caller has to open the CPU again before
  // using it.
  SekClose();
  return true;
}

void SekDbgDisableBreakpoints() {}

// ---- The framework's view ---------------------------------------------------------------------------

static int SekRunConfig(int cycles) { return SekRun(cycles); }
static void SekIrqConfig(int cpu, int line, int status) { SekSetIRQLine(cpu, line, status); }
static void SekResetConfig() { SekReset(); }

// The entries are positional and must keep the field order of cpu_core_config. The core calls them
// on the open CPU, except those that take an index or work on all CPUs.
cpu_core_config SekConfig = {
    "68k",           SekCPUPush,    SekCPUPop,  SekCheatRead,          SekWriteByteROM,
    SekGetActive,    SekTotalCyclesActive, SekNewFrame, SekIdleActive, SekIrqConfig,
    SekRunConfig,    SekRunEnd,     SekResetConfig, SekScan,           SekExit,
    0x1000000,       1,
};
