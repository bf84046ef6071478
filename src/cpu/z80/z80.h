// Z80 core: one live register context, run loop, interrupts, cycle and flag tables, access hooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qarn/export.h"

// The live context. The first 92 bytes are saved verbatim in state images, so their layout is fixed.
struct Z80_Regs {
  uint32_t prev_pc;  // 0xFFFFFFFF while an interrupt is being taken
  uint32_t pc;
  // Held in a wider type than the 16-bit register, so Push16 and Pop16 mask it with 0xFFFF. A push
  // at 0 therefore writes to 0xFFFF and then 0xFFFE.
  uint32_t sp;
  // The high register of a pair is byte 1 and the low one byte 0. RegA and RegF alias these bytes
  // directly, so they depend on a little-endian host.
  uint32_t af;
  uint32_t bc;
  uint32_t de;
  uint32_t hl;
  uint32_t ix;
  uint32_t iy;
  uint32_t af_alt;
  uint32_t bc_alt;
  uint32_t de_alt;
  uint32_t hl_alt;
  uint32_t wz;
  uint8_t r;
  uint8_t r_bit7;
  uint8_t iff1;
  uint8_t iff2;
  uint8_t halted;
  uint8_t im;
  uint8_t i;
  uint8_t nmi_line;
  uint8_t nmi_pending;
  uint8_t irq_line;
  uint8_t irq_vector;
  uint8_t ei_delay;
  uint8_t retn_pending;
  // Explicit filler: thirteen state bytes start at offset 56, and three more bring
  // cycles_requested to its fixed offset 72.
  uint8_t padding[3];
  int32_t cycles_requested;
  // Charges are subtracted without a check against zero, so this must stay signed to hold an
  // overshoot.
  int32_t cycles_remaining;
  int32_t end_run;
  uint32_t ea;
  int32_t irq_hold;
  // Not saved.
  void* daisy;
  void* unused;
  // A host address means nothing in another process, which is why it sits after the saved block.
  // Set it together with tape_trap_on.
  int (*tape_trap_cb)();
  int tape_trap_on;
};

// 14 words, 13 state bytes, 3 filler bytes and 5 words: 56 + 13 + 3 + 20 = 92.
enum { Z80_SAVED_SIZE = 92 };
static_assert(offsetof(Z80_Regs, wz) == 52 && offsetof(Z80_Regs, r) == 56, "register block layout");
static_assert(offsetof(Z80_Regs, retn_pending) == 68 && offsetof(Z80_Regs, cycles_requested) == 72,
              "state byte layout");
static_assert(offsetof(Z80_Regs, irq_hold) + sizeof(int32_t) == Z80_SAVED_SIZE, "saved block is 92 bytes");
// Not an equality, because pointer alignment may leave a gap after byte 92, as on a 64-bit host.
static_assert(offsetof(Z80_Regs, daisy) >= Z80_SAVED_SIZE, "unsaved fields follow the saved block");

enum { Z80_INPUT_LINE_NMI = 0x20 };

// The one live context.
extern Z80_Regs Z80;

// Flag tables.
extern uint8_t FlagsSZ[256];
// Z80Bit indexes this with the isolated bit, not its number, and masks out H and bits 5 and 3 to
// supply them itself.
extern uint8_t FlagsSZBit[256];
// Z80Shift ORs the shifted-out bit into the entry, so entries need bit 0 clear or carry would
// stick.
extern uint8_t FlagsSZP[256];
extern uint8_t FlagsInc[256];
extern uint8_t FlagsDec[256];
// Two carry halves of 65536 entries each. Carry 1, old 0x10, new 0x21 gives 65536 + 4096 + 33 =
// 69665.
extern uint8_t* FlagsAdd;  // [carry * 65536 + old * 256 + new]
extern uint8_t* FlagsSub;

// Cycle tables: the six slots and the two constant sets.
extern const uint8_t* Z80CyclesOp;
extern const uint8_t* Z80CyclesCB;
extern const uint8_t* Z80CyclesED;
extern const uint8_t* Z80CyclesXY;
extern const uint8_t* Z80CyclesXYCB;
extern const uint8_t* Z80CyclesEX;

// Access hooks.
typedef uint8_t (*Z80ReadIoHandler)(uint32_t port);
typedef void (*Z80WriteIoHandler)(uint32_t port, uint8_t value);
typedef uint8_t (*Z80ReadProgHandler)(uint32_t address);
typedef void (*Z80WriteProgHandler)(uint32_t address, uint8_t value);
typedef uint8_t (*Z80ReadOpHandler)(uint32_t address);
typedef uint8_t (*Z80ReadOpArgHandler)(uint32_t address);

extern Z80ReadIoHandler Z80IOReadHandler;
extern Z80WriteIoHandler Z80IOWriteHandler;
extern Z80ReadProgHandler Z80ProgramReadHandler;
extern Z80WriteProgHandler Z80ProgramWriteHandler;
extern Z80ReadOpHandler Z80CPUOpReadHandler;
extern Z80ReadOpArgHandler Z80CPUOpArgReadHandler;
// The slow charging path calls this for every charge, contention delays included, and ignores the
// result. The fast path skips it unless Z80ChargeSlow is set.
extern int (*Z80InsnCB)(int cycles);
extern void (*Z80ContentionSyncCB)(int tstate);
extern int Z80LastOp;
// Position within the frame when a frame length is set; otherwise it counts on and wraps as a
// 32-bit value.
extern int32_t m_tstate_counter;
extern int32_t m_selected_bank;
QARN_API void (*z80edfe_callback)(Z80_Regs* regs);

// Returns 0, or 1 when the large flag tables cannot be allocated.
int Z80Init();
void Z80Reset();
void Z80Exit();
int Z80Execute(int cycles);
void Z80StopExecute();
int z80TotalCycles();
void Z80Burn(int cycles);
int z80TstateCounter();
void Z80SetIrqLine(int line, int state);
void Z80GetContext(void* destination);
void Z80SetContext(void* source);
int Z80Scan(int action);
void z80_set_cycle_tables(const uint8_t* op, const uint8_t* cb, const uint8_t* ed, const uint8_t* xy,
                          const uint8_t* xycb, const uint8_t* ex);
void z80_set_cycle_tables_msx();

void Z80SetIOReadHandler(Z80ReadIoHandler handler);
void Z80SetIOWriteHandler(Z80WriteIoHandler handler);
void Z80SetProgramReadHandler(Z80ReadProgHandler handler);
void Z80SetProgramWriteHandler(Z80WriteProgHandler handler);
void Z80SetCPUOpReadHandler(Z80ReadOpHandler handler);
void Z80SetCPUOpArgReadHandler(Z80ReadOpArgHandler handler);
void Z80SetInsnCB(int (*callback)(int cycles));
void Z80SetDaisy(void* chain);

// ZX-Spectrum-style memory contention and tape trap.
void Z80InitContention(int mode, void (*sync)(int));
// Affects only the contention of 0xC000-0xFFFF and the choice of writes that trigger a display
// sync. Call it after Z80InitContention, which resets the bank to 0.
void Z80Contention_set_bank(int bank);
// A null callback turns the trap off.
void z80_set_spectrum_tape_callback(int (*callback)());

// Accessors of the live context.
uint32_t ActiveZ80GetPC();
void ActiveZ80SetPC(uint32_t pc);
uint32_t ActiveZ80GetPrevPC();
uint32_t ActiveZ80GetSP();
void ActiveZ80SetSP(uint32_t sp);
uint32_t ActiveZ80GetA();
void ActiveZ80SetA(uint32_t a);
uint32_t ActiveZ80GetF();
void ActiveZ80SetF(uint32_t f);
uint32_t ActiveZ80GetAF();
uint32_t ActiveZ80GetAF2();
void ActiveZ80SetAF2(uint32_t af);
void ActiveZ80EXAF();
uint32_t ActiveZ80GetBC();
uint32_t ActiveZ80GetDE();
void ActiveZ80SetDE(uint32_t de);
uint32_t ActiveZ80GetHL();
void ActiveZ80SetHL(uint32_t hl);
uint32_t ActiveZ80GetIX();
void ActiveZ80SetIX(uint32_t ix);
int ActiveZ80GetCarry();
void ActiveZ80SetCarry(int carry);
int ActiveZ80GetCarry2();
int ActiveZ80GetI();
int ActiveZ80GetIM();
int ActiveZ80GetIFF1();
int ActiveZ80GetIFF2();
int ActiveZ80GetHALT();
int ActiveZ80GetR();
int ActiveZ80GetLastOp();
uint32_t ActiveZ80GetPOP();
void ActiveZ80SetIRQHold();
void ActiveZ80SetVector(int32_t vector);
uint8_t ActiveZ80GetVector();
