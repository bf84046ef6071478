// Zet: up to eight Z80s on top of the single-context Z80 core, with 256-byte page maps, port and
// memory handlers, lines, runs and state scans.
#pragma once

#include <cstdint>

#include "cind/cheat.h"
#include "cpu/cpu_map.h"
#include "cpu/z80/z80.h"
#include "qarn/export.h"

enum { ZET_MAX_CPUS = 8, ZET_PUSH_DEPTH = 10 };

struct ZetCpuBlock {
  Z80_Regs reg;
  uint8_t* ReadMap[256];
  uint8_t* WriteMap[256];
  uint8_t* FetchOpMap[256];
  uint8_t* FetchArgMap[256];
  uint8_t (*InHandler)(uint16_t port);
  void (*OutHandler)(uint16_t port, uint8_t value);
  uint8_t (*ReadHandler)(uint16_t address);
  void (*WriteHandler)(uint16_t address, uint8_t value);
  int32_t BusReq;
  int32_t ResetLine;
};

extern ZetCpuBlock* ZetCPUContext[ZET_MAX_CPUS];
extern int nZetCount;
extern int nZetActive;
QARN_API int32_t nZetCyclesTotal;
// Cycles every Z80 was run for (or sat out) since start-up. Never stored: a count for tests and
// benchmarks that bound the work of a frame.
extern uint64_t nZetCyclesRun;
extern int32_t nZetCyclesDone[ZET_MAX_CPUS];
extern int32_t nZetCyclesDelayed[ZET_MAX_CPUS];
QARN_API int nHasZet;
QARN_API int ZetInFetch;
extern cpu_core_config ZetConfig;

// Core hooks.
uint8_t ZetReadIO(uint32_t port);
void ZetWriteIO(uint32_t port, uint8_t value);
uint8_t ZetReadProg(uint32_t address);
void ZetWriteProg(uint32_t address, uint8_t value);
uint8_t ZetReadOp(uint32_t address);
uint8_t ZetReadOpArg(uint32_t address);

// Handlers and maps of the open Z80.
void ZetSetInHandler(uint8_t (*handler)(uint16_t));
void ZetSetOutHandler(void (*handler)(uint16_t, uint8_t));
void ZetSetReadHandler(uint8_t (*handler)(uint16_t));
void ZetSetWriteHandler(void (*handler)(uint16_t, uint8_t));
int ZetMapArea(int start, int end, int mode, uint8_t* memory);
int ZetMapArea(int start, int end, int mode, uint8_t* opcodes, uint8_t* arguments);
void ZetMapMemory(uint8_t* memory, int start, int end, int flags);
int ZetUnmapMemory(int start, int end, int flags);
int ZetMemCallback(int start, int end, int mode);

uint8_t ZetCheatRead(uint32_t address);
void ZetCheatWriteROM(uint32_t address, uint8_t value);
uint8_t ZetReadByte(uint16_t address);
void ZetWriteByte(uint16_t address, uint8_t value);
void ZetWriteRom(uint16_t address, uint8_t value);
void ZetSetEDFECallback(void (*callback)(Z80_Regs*));
void ZetSetCallback(int (*callback)(int));

// CPU management.
// Returns 0, or 1 when n is out of range or the block cannot be allocated.
int ZetInit(int n);
void ZetExit();
void ZetOpen(int n);
void ZetClose();
void ZetSwapActive(int n);
int ZetGetActive();
void ZetCPUPush(int n);
void ZetCPUPop();

int ZetRun(int cycles);
int ZetRun(int cpu, int cycles);
void ZetRunEnd();
void ZetRunEnd(int cpu);
int ZetIdle(int cycles);
int ZetIdle(int cpu, int cycles);
int ZetTotalCycles();
int ZetTotalCycles(int cpu);
int ZetSegmentCycles();
void ZetNewFrame();
void ZetRunAdjust(int cycles);

void ZetSetIRQLine(int line, int status);
void ZetSetIRQLine(int cpu, int line, int status);
int ZetNmi();
int ZetNmi(int cpu);
void ZetSetVector(int value);
void ZetSetVector(int cpu, int value);
uint8_t ZetGetVector();
uint8_t ZetGetVector(int cpu);
void ZetSetHALT(int state);
void ZetSetHALT(int cpu, int state);
int ZetGetHALT();
int ZetGetHALT(int cpu);
void ZetSetRESETLine(int state);
void ZetSetRESETLine(int cpu, int state);
int ZetGetRESETLine();
int ZetGetRESETLine(int cpu);
void ZetReset();
void ZetReset(int cpu);
int ZetScan(int action);
void ZetDaisyInit(int device0, int device1);

// Registers; the getters read the live context for a negative index.
uint32_t ZetGetPC(int n);
int ZetGetPrevPC(int n);
int ZetIsHalted(int n);
int ZetBc(int n);
int ZetDe(int n);
int ZetHL(int n);
int ZetSP(int n);
int ZetI(int n);
void ZetSetAF(int n, uint16_t value);
void ZetSetAF2(int n, uint16_t value);
void ZetSetBC(int n, uint16_t value);
void ZetSetBC2(int n, uint16_t value);
void ZetSetDE(int n, uint16_t value);
void ZetSetDE2(int n, uint16_t value);
void ZetSetHL(int n, uint16_t value);
void ZetSetHL2(int n, uint16_t value);
void ZetSetIX(int n, uint16_t value);
void ZetSetIY(int n, uint16_t value);
void ZetSetPC(int n, uint16_t value);
void ZetSetSP(int n, uint16_t value);
void ZetSetI(int n, uint16_t value);
void ZetSetIFF1(int n, uint16_t value);
void ZetSetIFF2(int n, uint16_t value);
void ZetSetIM(int n, uint16_t value);
void ZetSetR(int n, uint16_t value);
