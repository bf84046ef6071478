// Zet: page maps, handlers, CPU management, lines and state of up to eight Z80s.
#include "cpu/z80_intf.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "cind/cind_debug_tracker.h"
#include "cind/cind_log.h"
#include "cind/cind_memory.h"
#include "cind/cind_state.h"
#include "cpu/z80/z80daisy.h"

// Lets one Z80 core serve several CPUs by swapping register sets. Each CPU has a block with its
// registers, page maps, handlers and line states; ZetOpen loads it into the core and ZetClose
// stores it back together with the cycle count. Calls without a CPU number act on the open one,
// and those with a number mostly push, act and pop. Memory accesses from the core look up a
// 256-byte page first and fall back to the handler. A CPU must be created with ZetInit and opened
// before it can be mapped or run.
ZetCpuBlock* ZetCPUContext[ZET_MAX_CPUS] = {};
// One more than the number of the Z80 created last. Lower slots may be empty, so loops up to it
// test the pointer.
int nZetCount = 0;
int nZetActive = -1;
// Belongs to the open Z80: ZetOpen loads it from nZetCyclesDone and ZetClose writes it back.
int32_t nZetCyclesTotal = 0;
// Sum over all Z80s of what ZetRun returned; ZetNewFrame does not clear it.
uint64_t nZetCyclesRun = 0;
int32_t nZetCyclesDone[ZET_MAX_CPUS] = {};
// Cycles already spent on taking STATUS_AUTO interrupts, which the next ZetRun deducts from its
// budget.
int32_t nZetCyclesDelayed[ZET_MAX_CPUS] = {};
int nHasZet = -1;
// Nonzero while a read handler is called for a fetch, 1 for an opcode and 2 for an argument, so
// that the handler can tell these from data reads.
int ZetInFetch = 0;

namespace {

enum { STATUS_RELEASE = 0, STATUS_ASSERT = 1, STATUS_AUTO = 2, STATUS_HOLD = 4 };

// Both numbers are kept so that the pop can tell whether the push switched CPUs at all.
struct PushEntry {
  int previous;
  int requested;
};
PushEntry s_push[ZET_PUSH_DEPTH];
int s_push_depth = 0;

ZetCpuBlock* Open() { return nZetActive >= 0 ? ZetCPUContext[nZetActive] : nullptr; }

bool Created(int n) { return n >= 0 && n < ZET_MAX_CPUS && ZetCPUContext[n]; }

// Defaults for a new Z80: reads give 0 and writes are dropped. The I/O hooks call their handlers
// without a null test and rely on these.
uint8_t DummyIn(uint16_t) { return 0; }
void DummyOut(uint16_t, uint8_t) {}
uint8_t DummyRead(uint16_t) { return 0; }
void DummyWrite(uint16_t, uint8_t) {}

// Pages first..last of a range; nothing when the last is below the first or past the map.
bool PageRange(int start, int end, int* first, int* last) {
  *first = (start >> 8) & 0xFF;
  *last = end >> 8;
  // Page numbers have eight bits, so an end beyond 0xFFFF stops at the last page.
  if (*last > 0xFF) *last = 0xFF;
  return *last >= *first;
}

void MapPages(uint8_t** map, int start, int end, uint8_t* base) {
  int first, last;
  if (!PageRange(start, end, &first, &last)) return;
  // Mapping works in whole pages, with base belonging to the start of the first one: 0x8000 to
  // 0x87FF fills entries 0x80 to 0x87, the last with base + 0x700. A null base clears the entries,
  // which sends accesses to the handler.
  for (int p = first; p <= last; p++) map[p] = base ? base + (p - first) * 256 : nullptr;
}

}  // namespace

// Core hooks: always the open Z80.
uint8_t ZetReadIO(uint32_t port) { return Open()->InHandler(static_cast<uint16_t>(port)); }
void ZetWriteIO(uint32_t port, uint8_t value) { Open()->OutHandler(static_cast<uint16_t>(port), value); }

uint8_t ZetReadProg(uint32_t address) {
  ZetCpuBlock* z = Open();
  // Address 0x8123 reads byte 0x23 of page 0x81. Mapped pages bypass the handler entirely.
  uint8_t* page = z->ReadMap[(address >> 8) & 0xFF];
  if (page) return page[address & 0xFF];
  return z->ReadHandler ? z->ReadHandler(static_cast<uint16_t>(address)) : 0;
}

void ZetWriteProg(uint32_t address, uint8_t value) {
  ZetCpuBlock* z = Open();
  uint8_t* page = z->WriteMap[(address >> 8) & 0xFF];
  if (page) page[address & 0xFF] = value;
  else if (z->WriteHandler) z->WriteHandler(static_cast<uint16_t>(address), value);
}

static uint8_t FetchThroughHandler(ZetCpuBlock* z, uint32_t address, int kind) {
  if (!z->ReadHandler) return 0;
  // The mark is set just around the call, so that later data reads are not taken for fetches.
  ZetInFetch = kind;
  uint8_t v = z->ReadHandler(static_cast<uint16_t>(address));
  ZetInFetch = 0;
  return v;
}

uint8_t ZetReadOp(uint32_t address) {
  ZetCpuBlock* z = Open();
  uint8_t* page = z->FetchOpMap[(address >> 8) & 0xFF];
  if (page) return page[address & 0xFF];
  return FetchThroughHandler(z, address, 1);
}

uint8_t ZetReadOpArg(uint32_t address) {
  ZetCpuBlock* z = Open();
  // Arguments have a map of their own, so the same address can give other bytes as an argument
  // than as an opcode.
  uint8_t* page = z->FetchArgMap[(address >> 8) & 0xFF];
  if (page) return page[address & 0xFF];
  return FetchThroughHandler(z, address, 2);
}

void ZetSetInHandler(uint8_t (*handler)(uint16_t)) { Open()->InHandler = handler; }
void ZetSetOutHandler(void (*handler)(uint16_t, uint8_t)) { Open()->OutHandler = handler; }
void ZetSetReadHandler(uint8_t (*handler)(uint16_t)) { Open()->ReadHandler = handler; }
void ZetSetWriteHandler(void (*handler)(uint16_t, uint8_t)) { Open()->WriteHandler = handler; }

int ZetMapArea(int start, int end, int mode, uint8_t* memory) {
  ZetCpuBlock* z = Open();
  if (!z) return 0;
  // Mode 0 maps reads, 1 writes and 2 both kinds of fetch; any other mode changes nothing and
  // still returns 0.
  if (mode == 0) MapPages(z->ReadMap, start, end, memory);
  else if (mode == 1) MapPages(z->WriteMap, start, end, memory);
  else if (mode == 2) {
    MapPages(z->FetchOpMap, start, end, memory);
    MapPages(z->FetchArgMap, start, end, memory);
  }
  return 0;
}

int ZetMapArea(int start, int end, int mode, uint8_t* opcodes, uint8_t* arguments) {
  ZetCpuBlock* z = Open();
  // Separate opcode and argument memory makes sense for fetches alone, so other modes are refused
  // with 1.
  if (mode != 2 || !z) return 1;
  MapPages(z->FetchOpMap, start, end, opcodes);
  MapPages(z->FetchArgMap, start, end, arguments);
  return 0;
}

void ZetMapMemory(uint8_t* memory, int start, int end, int flags) {
  ZetCpuBlock* z = Open();
  if (!z) return;
  // The flags combine, so one call can set up to four maps to the same memory.
  if (flags & MAP_READ) MapPages(z->ReadMap, start, end, memory);
  if (flags & MAP_WRITE) MapPages(z->WriteMap, start, end, memory);
  if (flags & MAP_FETCHOP) MapPages(z->FetchOpMap, start, end, memory);
  if (flags & MAP_FETCHARG) MapPages(z->FetchArgMap, start, end, memory);
}

int ZetUnmapMemory(int start, int end, int flags) {
  // Cleared pages are not dead: accesses there go to the handlers.
  ZetMapMemory(nullptr, start, end, flags);
  return 0;
}

int ZetMemCallback(int start, int end, int mode) {
  // Uses the mode numbers of ZetMapArea, but clears the pages so that the handlers see these
  // accesses.
  if (mode == 0) ZetMapMemory(nullptr, start, end, MAP_READ);
  else if (mode == 1) ZetMapMemory(nullptr, start, end, MAP_WRITE);
  else if (mode == 2) ZetMapMemory(nullptr, start, end, MAP_FETCH);
  return 0;
}

uint8_t ZetCheatRead(uint32_t address) {
  ZetCpuBlock* z = Open();
  if (!z) return 0;
  // Reads through the data map, so where opcodes have separate memory this does not show what the
  // core executes.
  uint8_t* page = z->ReadMap[(address >> 8) & 0xFF];
  if (page) return page[address & 0xFF];
  return z->ReadHandler ? z->ReadHandler(static_cast<uint16_t>(address)) : 0;
}

uint8_t ZetReadByte(uint16_t address) { return ZetCheatRead(address); }

void ZetCheatWriteROM(uint32_t address, uint8_t value) {
  ZetCpuBlock* z = Open();
  if (!z) return;
  int p = (address >> 8) & 0xFF, o = address & 0xFF;
  // The fetch pages are patched as well, so that the change reaches the code the CPU runs even
  // where the area has no write page.
  if (z->FetchOpMap[p]) z->FetchOpMap[p][o] = value;
  if (z->FetchArgMap[p]) z->FetchArgMap[p][o] = value;
  if (z->WriteMap[p]) z->WriteMap[p][o] = value;
  else if (z->WriteHandler) z->WriteHandler(static_cast<uint16_t>(address), value);
}

void ZetWriteRom(uint16_t address, uint8_t value) { ZetCheatWriteROM(address, value); }

void ZetWriteByte(uint16_t address, uint8_t value) {
  ZetCpuBlock* z = Open();
  if (!z) return;
  uint8_t* page = z->WriteMap[address >> 8];
  if (page) page[address & 0xFF] = value;
  else if (z->WriteHandler) z->WriteHandler(address, value);
}

void ZetSetEDFECallback(void (*callback)(Z80_Regs*)) { z80edfe_callback = callback; }
void ZetSetCallback(int (*callback)(int)) { Z80SetInsnCB(callback); }

// ZetInit registers this table for each Z80 it creates. Apart from the IRQ entry, which takes a
// CPU number, the lambdas act on the open Z80.
cpu_core_config ZetConfig = {
    "Z80",       ZetCPUPush,   ZetCPUPop,  ZetCheatRead,   ZetCheatWriteROM,
    ZetGetActive, [] { return ZetTotalCycles(); }, ZetNewFrame,
    [](int cycles) { return ZetIdle(cycles); },
    [](int cpu, int line, int status) { ZetSetIRQLine(cpu, line, status); },
    [](int cycles) { return ZetRun(cycles); },
    [] { ZetRunEnd(); },
    [] { ZetReset(); },
    ZetScan,     ZetExit,      0x10000,    0,
};

int ZetInit(int n) {
  if (n < 0 || n >= ZET_MAX_CPUS) {
    cprintf(3, "ZetInit(%d): only Z80s 0 to %d can be created\n", n, ZET_MAX_CPUS - 1);
    return 1;
  }
  DebugCPU_ZetInitted = 1;
  // No Z80 is open after this call, and the registers of one that was open are not stored, so
  // close it first.
  nZetActive = -1;
  if (ZetCPUContext[n]) CindFree(ZetCPUContext[n]);
  auto* z = reinterpret_cast<ZetCpuBlock*>(CindMalloc(sizeof(ZetCpuBlock)));
  if (!z) {
    cprintf(3, "ZetInit(%d): out of memory\n", n);
    return 1;
  }
  // Zeroed maps mean that every access goes to the handlers until memory is mapped.
  std::memset(z, 0, sizeof(*z));
  if (Z80Init()) {
    cprintf(3, "ZetInit(%d): out of memory for the flag tables\n", n);
    // The block is not yet in ZetCPUContext at this point, so it has to be freed here.
    CindFree(z);
    return 1;
  }
  ZetCPUContext[n] = z;
  z->InHandler = DummyIn;
  z->OutHandler = DummyOut;
  z->ReadHandler = DummyRead;
  z->WriteHandler = DummyWrite;
  z->BusReq = z->ResetLine = 0;
  // Copies the core's registers into the block, so that the first ZetOpen has a set to load.
  Z80GetContext(&z->reg);
  nZetCyclesDone[n] = 0;
  nZetCyclesDelayed[n] = 0;
  nZetCyclesTotal = 0;
  // The hooks are the same for all Z80s, because they look up the open one at each access.
  Z80SetIOReadHandler(ZetReadIO);
  Z80SetIOWriteHandler(ZetWriteIO);
  Z80SetProgramReadHandler(ZetReadProg);
  Z80SetProgramWriteHandler(ZetWriteProg);
  Z80SetCPUOpReadHandler(ZetReadOp);
  Z80SetCPUOpArgReadHandler(ZetReadOpArg);
  // Create the Z80s in ascending order: the count is set to n + 1 even if it was higher, and loops
  // up to it would miss the CPUs above.
  nZetCount = n + 1;
  nHasZet = n + 1;
  CpuCheatRegister(n, &ZetConfig);
  return 0;
}

void ZetExit() {
  if (!DebugCPU_ZetInitted) return;
  for (int i = 0; i < nZetCount; i++) {
    if (!ZetCPUContext[i]) continue;
    // ZetInit ran Z80Init for each Z80, so Z80Exit is run for each as well, with that Z80 open.
    ZetOpen(i);
    Z80Exit();
    ZetClose();
  }
  for (auto& z : ZetCPUContext)
    if (z) CindFree(z);
  nZetCount = 0;
  nHasZet = -1;
  nZetActive = -1;
  s_push_depth = 0;
  DebugCPU_ZetInitted = 0;
}

void ZetOpen(int n) {
  if (!Created(n)) {
    cprintf(3, "ZetOpen(%d): no such Z80\n", n);
    return;
  }
  // Loads the core without storing the Z80 that was open. Close that one first, or use
  // ZetSwapActive.
  Z80SetContext(&ZetCPUContext[n]->reg);
  nZetCyclesTotal = nZetCyclesDone[n];
  nZetActive = n;
}

void ZetClose() {
  ZetCpuBlock* z = Open();
  if (!z) return;
  // The block's registers are current from here until the next open; while the Z80 is open the
  // core holds the live ones.
  Z80GetContext(&z->reg);
  nZetCyclesDone[nZetActive] = nZetCyclesTotal;
  nZetActive = -1;
}

void ZetSwapActive(int n) {
  // If n does not exist, the old Z80 is still closed and none is open afterwards.
  if (nZetActive >= 0) ZetClose();
  ZetOpen(n);
}

int ZetGetActive() { return nZetActive; }

void ZetCPUPush(int n) {
  if (!Created(n)) {
    cprintf(3, "ZetCPUPush(%d): no such Z80\n", n);
    return;
  }
  if (s_push_depth >= ZET_PUSH_DEPTH) {
    // Refused rather than written past the stack.
    cprintf(3, "ZetCPUPush(): out of stack!  Possible infinite recursion?  Crash pending..\n");
    return;
  }
  // The warning begins when two free entries are left, before pushes are refused.
  if (s_push_depth + 2 >= ZET_PUSH_DEPTH)
    cprintf(0, "ZetCPUPush(): out of stack!  Possible infinite recursion?  Crash pending..\n");
  // An entry is stored even when n is already open, so that each push has its own pop.
  s_push[s_push_depth++] = {nZetActive, n};
  if (n == nZetActive) return;
  if (nZetActive >= 0) ZetClose();
  ZetOpen(n);
}

void ZetCPUPop() {
  if (s_push_depth == 0) return;  // an unmatched pop has nothing to undo
  const PushEntry& e = s_push[--s_push_depth];
  // The push did not switch, so the Z80 stays open and its registers need no reload.
  if (e.previous == e.requested) return;
  if (nZetActive >= 0) ZetClose();
  // A previous number of -1 means that none was open, and the pop restores that too.
  if (e.previous != -1) ZetOpen(e.previous);
}

int ZetRun(int cycles) {
  ZetCpuBlock* z = Open();
  if (cycles <= 0 || !z) return 0;
  int delayed = nZetCyclesDelayed[nZetActive];
  // Delayed cycles count as part of this run: with 13 pending and a budget of 100 the core gets
  // 87, and the result is 13 plus what it ran.
  if (delayed) {
    nZetCyclesDelayed[nZetActive] = 0;
    cycles -= delayed;
  }
  // A Z80 held by bus request or reset executes nothing, but its time passes, so the whole budget
  // counts as used and it stays in step with the others.
  int ran = (z->BusReq || z->ResetLine) ? cycles : Z80Execute(cycles);
  nZetCyclesTotal += delayed + ran;
  // The sum is unsigned, so a negative amount would turn into a huge one.
  if (delayed + ran > 0) nZetCyclesRun += uint64_t(delayed + ran);
  return delayed + ran;
}

void ZetRunEnd() { Z80StopExecute(); }
int ZetIdle(int cycles) {
  // Time passes without executing; nZetCyclesRun does not include it.
  nZetCyclesTotal += cycles;
  return cycles;
}
// nZetCyclesTotal grows after a run has returned, so the core's own count is added for callers
// inside a run, such as handlers.
int ZetTotalCycles() { return nZetCyclesTotal + z80TotalCycles(); }
int ZetSegmentCycles() { return z80TotalCycles(); }
void ZetRunAdjust(int) {}

void ZetNewFrame() {
  // Delayed cycles are kept, so an interrupt taken at the end of a frame is paid for in the next.
  for (int i = 0; i < nZetCount; i++) nZetCyclesDone[i] = 0;
  nZetCyclesTotal = 0;
}

void ZetSetIRQLine(int line, int status) {
  if (!Open()) return;
  switch (status) {
    case STATUS_RELEASE:
      Z80SetIrqLine(line, 0);
      break;
    case STATUS_ASSERT:
      Z80SetIrqLine(line, 1);
      break;
    case STATUS_AUTO:
      // Two zero-budget runs take the interrupt on the spot; the next run pays for them.
      Z80SetIrqLine(line, 1);
      nZetCyclesDelayed[nZetActive] += Z80Execute(0);
      Z80SetIrqLine(line, 0);
      nZetCyclesDelayed[nZetActive] += Z80Execute(0);
      break;
    case STATUS_HOLD:
      ActiveZ80SetIRQHold();
      Z80SetIrqLine(line, 1);
      break;
    default:
      break;
  }
}

int ZetNmi() {
  // The automatic form raises and drops the line, so the NMI is taken at once and the line is
  // ready for another edge.
  ZetSetIRQLine(Z80_INPUT_LINE_NMI, STATUS_AUTO);
  return 0;
}

void ZetSetVector(int value) { ActiveZ80SetVector(value); }
uint8_t ZetGetVector() { return ActiveZ80GetVector(); }

void ZetSetHALT(int state) {
  ZetCpuBlock* z = Open();
  if (!z) return;
  // This is the bus request, not the state of the HALT instruction, which ZetIsHalted reports.
  // Stopping the core makes a request from inside a handler cut the current run short.
  z->BusReq = state;
  if (state) Z80StopExecute();
}

int ZetGetHALT() {
  ZetCpuBlock* z = Open();
  return z ? z->BusReq : 0;
}

void ZetSetRESETLine(int state) {
  ZetCpuBlock* z = Open();
  if (!z) return;
  // The reset happens on release of a line that was held; until then ZetRun just lets time pass.
  // Releasing a line that is not held does nothing.
  if (state == 0 && z->ResetLine) {
    nZetCyclesDelayed[nZetActive] = 0;
    Z80Reset();
  }
  z->ResetLine = state;
}

int ZetGetRESETLine() {
  ZetCpuBlock* z = Open();
  return z ? z->ResetLine : 0;
}

void ZetReset() {
  if (!Open()) return;
  // Delayed cycles belong to interrupts taken before the reset, so they are not charged
  // afterwards.
  nZetCyclesDelayed[nZetActive] = 0;
  Z80Reset();
}

// Per-CPU forms: push, act, pop.
template <typename F>
static auto OnCpu(int cpu, F body) {
  // Callers check the CPU number first. The body has to return a value because it is stored across
  // the pop, which is why lambdas around void calls return 0.
  ZetCPUPush(cpu);
  auto result = body();
  ZetCPUPop();
  return result;
}

int ZetRun(int cpu, int cycles) {
  if (!Created(cpu)) return 0;
  return OnCpu(cpu, [&] { return ZetRun(cycles); });
}
void ZetRunEnd(int cpu) {
  if (Created(cpu)) OnCpu(cpu, [] { ZetRunEnd(); return 0; });
}
int ZetIdle(int cpu, int cycles) {
  if (!Created(cpu)) return 0;
  return OnCpu(cpu, [&] { return ZetIdle(cycles); });
}
int ZetTotalCycles(int cpu) {
  if (!Created(cpu)) return 0;
  return OnCpu(cpu, [] { return ZetTotalCycles(); });
}
void ZetSetIRQLine(int cpu, int line, int status) {
  if (Created(cpu)) OnCpu(cpu, [&] { ZetSetIRQLine(line, status); return 0; });
}
int ZetNmi(int cpu) {
  if (Created(cpu)) OnCpu(cpu, [] { return ZetNmi(); });
  return 0;
}
void ZetSetVector(int cpu, int value) {
  if (Created(cpu)) OnCpu(cpu, [&] { ZetSetVector(value); return 0; });
}
uint8_t ZetGetVector(int cpu) {
  if (!Created(cpu)) return 0;
  return OnCpu(cpu, [] { return ZetGetVector(); });
}
void ZetSetHALT(int cpu, int state) {
  if (Created(cpu)) OnCpu(cpu, [&] { ZetSetHALT(state); return 0; });
}
// The line states are in the block and not in the core's registers, so they can be read without
// opening the Z80.
int ZetGetHALT(int cpu) { return Created(cpu) ? ZetCPUContext[cpu]->BusReq : 0; }
void ZetSetRESETLine(int cpu, int state) {
  if (Created(cpu)) OnCpu(cpu, [&] { ZetSetRESETLine(state); return 0; });
}
int ZetGetRESETLine(int cpu) { return Created(cpu) ? ZetCPUContext[cpu]->ResetLine : 0; }
void ZetReset(int cpu) {
  if (Created(cpu)) OnCpu(cpu, [] { ZetReset(); return 0; });
}

int ZetScan(int action) {
  if (!(action & ACB_DRIVER_DATA)) return 0;
  static const char* const kDone[ZET_MAX_CPUS] = {"nZetCyclesDone[0]", "nZetCyclesDone[1]", "nZetCyclesDone[2]",
                                                  "nZetCyclesDone[3]", "nZetCyclesDone[4]", "nZetCyclesDone[5]",
                                                  "nZetCyclesDone[6]", "nZetCyclesDone[7]"};
  char name[64];
  for (int i = 0; i < nZetCount; i++) {
    ZetCpuBlock* z = ZetCPUContext[i];
    if (!z) continue;
    snprintf(name, sizeof(name), "Z80 #%d", i + 1);
    // Saves Z80_SAVED_SIZE bytes from the start of the registers. The block is up to date for a
    // closed Z80, so no Z80 should be open when a state is taken.
    ScanVar(&z->reg, Z80_SAVED_SIZE, name);
    ScanVar(&nZetCyclesDone[i], 4, kDone[i]);
    snprintf(name, sizeof(name), "nZetCyclesDelayed[%d]", i);
    ScanVar(&nZetCyclesDelayed[i], 4, name);
    snprintf(name, sizeof(name), "ZetCPUContext[%d]->BusReq", i);
    ScanVar(&z->BusReq, 4, name);
    snprintf(name, sizeof(name), "ZetCPUContext[%d]->ResetLine", i);
    ScanVar(&z->ResetLine, 4, name);
    if (action & ACB_WRITE) {
      // A loaded image may hold anything: registers that index pages stay 16-bit.
      for (uint32_t* r : {&z->reg.pc, &z->reg.sp, &z->reg.af, &z->reg.bc, &z->reg.de, &z->reg.hl, &z->reg.ix,
                          &z->reg.iy, &z->reg.af_alt, &z->reg.bc_alt, &z->reg.de_alt, &z->reg.hl_alt, &z->reg.wz,
                          &z->reg.ea})
        *r &= 0xFFFF;
      // A state lies between runs, where the run's counts are 0: others would make the next run
      // count from billions of cycles away. Delayed cycles are a few interrupt acceptances.
      z->reg.cycles_requested = z->reg.cycles_remaining = z->reg.end_run = 0;
      nZetCyclesDelayed[i] = std::clamp(nZetCyclesDelayed[i], 0, 0x10000);
    }
  }
  SCAN_VAR(nZetCyclesTotal);
  for (int i = 0; i < nZetCount; i++) {
    if (!ZetCPUContext[i]) continue;
    // Z80Scan works on the open Z80, so each is opened in turn, which also brings loaded registers
    // into the core. None is open afterwards.
    ZetOpen(i);
    Z80Scan(action);
    ZetClose();
  }
  return 0;
}

void ZetDaisyInit(int device0, int device1) {
  // device0 comes first in the chain and so has the higher priority.
  if (z80daisy_init(device0, device1)) cprintf(3, "ZetDaisyInit(): out of memory\n");
}

// Registers of a closed Z80 (the getters read the live context for a negative index).
static Z80_Regs* Saved(int n) { return Created(n) ? &ZetCPUContext[n]->reg : nullptr; }

uint32_t ZetGetPC(int n) {
  // A negative number reads the core itself, others the stored block; a Z80 that does not exist
  // gives 0. The register getters below follow the same pattern.
  if (n < 0) return ActiveZ80GetPC();
  Z80_Regs* r = Saved(n);
  return r ? r->pc : 0;
}
int ZetGetPrevPC(int n) {
  if (n < 0) return static_cast<int>(ActiveZ80GetPrevPC());
  Z80_Regs* r = Saved(n);
  return r ? static_cast<int>(r->prev_pc) : 0;
}
int ZetIsHalted(int n) {
  // The number of the open Z80 is also answered from the core, because its block still holds the
  // flag from the last close.
  if (n < 0 || n == nZetActive) return ActiveZ80GetHALT();
  Z80_Regs* r = Saved(n);
  return r ? r->halted : 0;
}
int ZetBc(int n) {
  if (n < 0) return static_cast<int>(ActiveZ80GetBC());
  Z80_Regs* r = Saved(n);
  return r ? static_cast<int>(r->bc) : 0;
}
int ZetDe(int n) {
  if (n < 0) return static_cast<int>(ActiveZ80GetDE());
  Z80_Regs* r = Saved(n);
  return r ? static_cast<int>(r->de) : 0;
}
int ZetHL(int n) {
  if (n < 0) return static_cast<int>(ActiveZ80GetHL());
  Z80_Regs* r = Saved(n);
  return r ? static_cast<int>(r->hl) : 0;
}
int ZetSP(int n) {
  if (n < 0) return static_cast<int>(ActiveZ80GetSP());
  Z80_Regs* r = Saved(n);
  return r ? static_cast<int>(r->sp) : 0;
}
int ZetI(int n) {
  if (n < 0) return ActiveZ80GetI();
  Z80_Regs* r = Saved(n);
  return r ? r->i : 0;
}

// The setters change the stored block, so the core sees the value at the next ZetOpen. Use them on
// a closed Z80, since ZetClose overwrites the block with the core's registers. A number that does
// not exist is ignored.
#define ZET_SETTER16(name, field)                   \
  void name(int n, uint16_t value) {                \
    if (Z80_Regs* r = Saved(n)) r->field = value;   \
  }
ZET_SETTER16(ZetSetAF, af)
ZET_SETTER16(ZetSetAF2, af_alt)
ZET_SETTER16(ZetSetBC, bc)
ZET_SETTER16(ZetSetBC2, bc_alt)
ZET_SETTER16(ZetSetDE, de)
ZET_SETTER16(ZetSetDE2, de_alt)
ZET_SETTER16(ZetSetHL, hl)
ZET_SETTER16(ZetSetHL2, hl_alt)
ZET_SETTER16(ZetSetIX, ix)
ZET_SETTER16(ZetSetIY, iy)
ZET_SETTER16(ZetSetPC, pc)
ZET_SETTER16(ZetSetSP, sp)
#undef ZET_SETTER16

#define ZET_SETTER8(name, field)                                            \
  void name(int n, uint16_t value) {                                        \
    if (Z80_Regs* r = Saved(n)) r->field = static_cast<uint8_t>(value);     \
  }
ZET_SETTER8(ZetSetI, i)
ZET_SETTER8(ZetSetIFF1, iff1)
ZET_SETTER8(ZetSetIFF2, iff2)
ZET_SETTER8(ZetSetIM, im)
#undef ZET_SETTER8

void ZetSetR(int n, uint16_t value) {
  if (Z80_Regs* r = Saved(n)) {
    r->r = static_cast<uint8_t>(value);
    // The Z80's refresh count changes just the low seven bits of R, so bit 7 is kept separately:
    // 0x8A stores 0x8A in r and 0x80 here.
    r->r_bit7 = value & 0x80;
  }
}
