// The Sek interface: up to five 68000s over the one interpreter context, their memory maps in 1 KiB
// pages, handler sets, lines, runs and state.
#pragma once

#include <cstdint>

#include "cind/cheat.h"
#include "cpu/cpu_map.h"
#include "cpu/m68000/m68k_bus.h"
#include "qarn/export.h"

enum {
  SEK_MAX = 5,           // 68000s per machine
  SEK_MAXHANDLER = 10,   // handler sets; a map entry below this is a set number
  SEK_PAGE_SHIFT = 10,
  SEK_PAGE_SIZE = 1 << SEK_PAGE_SHIFT,
  SEK_PAGEM = SEK_PAGE_SIZE - 1,
  SEK_PAGE_COUNT = 0x1000000 >> SEK_PAGE_SHIFT,
  SEK_STACK_DEPTH = 20,
};

// Interrupt line statuses.
enum { IrqRelease = 0, IrqAssert = 1, IrqAuto = 2, IrqHold = 4 };
// Kept for the machines' spelling.
enum { CPU_IRQSTATUS_NONE = 0, CPU_IRQSTATUS_ACK = 1, CPU_IRQSTATUS_AUTO = 2, CPU_IRQSTATUS_HOLD = 4 };

typedef uint8_t (*pSekReadByteHandler)(uint32_t a);
typedef void (*pSekWriteByteHandler)(uint32_t a, uint8_t d);
typedef uint16_t (*pSekReadWordHandler)(uint32_t a);
typedef void (*pSekWriteWordHandler)(uint32_t a, uint16_t d);
typedef uint32_t (*pSekReadLongHandler)(uint32_t a);
typedef void (*pSekWriteLongHandler)(uint32_t a, uint32_t d);

typedef int (*pSekResetCallback)();
typedef int (*pSekRTECallback)();
typedef int (*pSekIrqCallback)(int level);
typedef int (*pSekCmpCallback)(uint32_t value, int reg);
typedef int (*pSekTASCallback)();

// One 68000's bus block. A map entry below SEK_MAXHANDLER names a handler set; any other value is
// the host address of the page's first byte (bytes lie at offset (A & 0x3FF) ^ 1).
struct SekExtBlock {
  uintptr_t ReadMap[SEK_PAGE_COUNT];
  uintptr_t WriteMap[SEK_PAGE_COUNT];
  uintptr_t FetchMap[SEK_PAGE_COUNT];
  pSekReadByteHandler ReadByte[SEK_MAXHANDLER];
  pSekWriteByteHandler WriteByte[SEK_MAXHANDLER];
  pSekReadWordHandler ReadWord[SEK_MAXHANDLER];
  pSekWriteWordHandler WriteWord[SEK_MAXHANDLER];
  pSekReadLongHandler ReadLong[SEK_MAXHANDLER];
  pSekWriteLongHandler WriteLong[SEK_MAXHANDLER];
  pSekResetCallback ResetCallback;
  pSekRTECallback RTECallback;
  pSekIrqCallback IrqCallback;
  pSekCmpCallback CmpCallback;
  pSekTASCallback TASCallback;
};

QARN_API SekExtBlock* SekExt[SEK_MAX];
QARN_API SekExtBlock* pSekExt;
QARN_API int nSekCount;
QARN_API int nSekActive;
QARN_API uint8_t* SekM68KContext[SEK_MAX];
QARN_API int nSekM68KContextSize[SEK_MAX];
QARN_API int nSekCPUType[SEK_MAX];
QARN_API int nSekCPUOffsetAddress[SEK_MAX];
extern uint32_t nSekAddressMask[SEK_MAX];
QARN_API int nSekCycles[SEK_MAX];
QARN_API int nSekCyclesToDoCache[SEK_MAX];
QARN_API int nSekm68k_ICount[SEK_MAX];
QARN_API int nSekIRQPending[SEK_MAX];
QARN_API int nSekVIRQPending[SEK_MAX][8];
QARN_API int nSekRESETLine[SEK_MAX];
QARN_API int nSekHALT[SEK_MAX];
QARN_API int nSekCyclesTotal;
QARN_API int nSekCyclesToDo;
QARN_API int nSekCyclesScanline;
// Cycles every 68000 was run for (or sat out halted) since start-up. Never stored: a count for tests
// and benchmarks that bound the work of a frame.
extern uint64_t nSekCyclesRun;
// Pages the map functions have set since start-up (a page once a call, whatever maps it sets). Never
// stored: a count for tests and benchmarks that bound the work of a frame.
extern uint64_t nSekPagesMapped;
QARN_API cpu_core_config SekConfig;

// ---- Bus (sek_bus.cpp) ------------------------------------------------------------------------------

QARN_API uint32_t SekReadByte(uint32_t a);
QARN_API uint32_t SekReadWord(uint32_t a);
QARN_API uint32_t SekReadLong(uint32_t a);
QARN_API uint32_t SekFetchByte(uint32_t a);
QARN_API uint32_t SekFetchWord(uint32_t a);
QARN_API uint32_t SekFetchLong(uint32_t a);
QARN_API void SekWriteByte(uint32_t a, uint8_t v);
QARN_API void SekWriteWord(uint32_t a, uint16_t v);
QARN_API void SekWriteLong(uint32_t a, uint32_t v);
QARN_API uint8_t SekCheatRead(uint32_t a);
QARN_API uint8_t A68KRead8(uint32_t a);
QARN_API uint16_t A68KRead16(uint32_t a);
QARN_API uint32_t A68KRead32(uint32_t a);
QARN_API uint8_t A68KFetch8(uint32_t a);
QARN_API uint16_t A68KFetch16(uint32_t a);
QARN_API uint32_t A68KFetch32(uint32_t a);
QARN_API void A68KWrite8(uint32_t a, uint8_t v);
QARN_API void A68KWrite16(uint32_t a, uint16_t v);
QARN_API void A68KWrite32(uint32_t a, uint32_t v);
QARN_API void SekWriteByteROM(uint32_t a, uint8_t v);
QARN_API void SekWriteWordROM(uint32_t a, uint16_t v);
QARN_API void SekWriteLongROM(uint32_t a, uint32_t v);

// Mapping: 0 on success; a range outside the 16 MiB space, start above end or a set number of 10
// or more is refused with 1.
QARN_API int SekMapMemory(uint8_t* memory, uint32_t start, uint32_t end, int type);
QARN_API int SekMapHandler(uint64_t handler, uint32_t start, uint32_t end, int type);
QARN_API int SekSetReadByteHandler(int i, pSekReadByteHandler fn);
QARN_API int SekSetWriteByteHandler(int i, pSekWriteByteHandler fn);
QARN_API int SekSetReadWordHandler(int i, pSekReadWordHandler fn);
QARN_API int SekSetWriteWordHandler(int i, pSekWriteWordHandler fn);
QARN_API int SekSetReadLongHandler(int i, pSekReadLongHandler fn);
QARN_API int SekSetWriteLongHandler(int i, pSekWriteLongHandler fn);
QARN_API void SekSetAddressMask(uint32_t mask);

// Called by sek_cpu.cpp when a CPU is opened: the working mask and long-alignment mask.
void SekBusSelect(uint32_t address_mask, uint32_t offset_mask);
void SekBusInstallDefaults(SekExtBlock* block);

// ---- CPU management (sek_cpu.cpp) -------------------------------------------------------------------

QARN_API int SekInit(int n, int type);
QARN_API void SekExit();
QARN_API void SekOpen(int n);
QARN_API void SekClose();
QARN_API int SekGetActive();
QARN_API void SekCPUPush(int n);
QARN_API void SekCPUPop();
QARN_API int SekCPUGetStackNum();

int SekRun(int cycles);
int SekRun(int cpu, int cycles);
QARN_API void SekRunEnd();
QARN_API void SekRunAdjust(int delta);
QARN_API void SekCyclesBurnRun(int cycles);
QARN_API int SekIdle(int cpu, int cycles);
QARN_API int SekIdleActive(int cycles);
QARN_API int SekTotalCycles(int cpu);
QARN_API int SekTotalCyclesActive();
QARN_API void SekNewFrame();
QARN_API void SekSetCyclesScanline(int cycles);
QARN_API void SekBurnUntilInt();

void SekSetIRQLine(int line, int status);
void SekSetIRQLine(int cpu, int line, int status);
void SekSetVIRQLine(int line, int status);
void SekSetVIRQLine(int cpu, int line, int status);
void SekSetRESETLine(int state);
void SekSetRESETLine(int cpu, int state);
int SekGetRESETLine();
int SekGetRESETLine(int cpu);
void SekSetHALT(int state);
void SekSetHALT(int cpu, int state);
int SekGetHALT();
int SekGetHALT(int cpu);
void SekReset();
void SekReset(int cpu);
QARN_API int SekShouldInterrupt();
QARN_API int SekGetIRQLevel();

QARN_API int SekSetResetCallback(pSekResetCallback fn);
QARN_API int SekSetRTECallback(pSekRTECallback fn);
QARN_API int SekSetIrqCallback(pSekIrqCallback fn);
QARN_API int SekSetCmpCallback(pSekCmpCallback fn);
QARN_API int SekSetTASCallback(pSekTASCallback fn);

QARN_API int SekScan(int action);

QARN_API uint32_t SekGetPC(int n);
QARN_API uint32_t SekGetPPC(int n);
QARN_API uint32_t SekGetDAR(int n);
QARN_API int SekDbgGetCPUType();
QARN_API int SekDbgGetPendingIRQ();

enum SekRegister {
  SEK_REG_D0 = 0, SEK_REG_D1, SEK_REG_D2, SEK_REG_D3, SEK_REG_D4, SEK_REG_D5, SEK_REG_D6, SEK_REG_D7,
  SEK_REG_A0, SEK_REG_A1, SEK_REG_A2, SEK_REG_A3, SEK_REG_A4, SEK_REG_A5, SEK_REG_A6, SEK_REG_A7,
  SEK_REG_PC, SEK_REG_PPC, SEK_REG_SR, SEK_REG_SP, SEK_REG_USP, SEK_REG_ISP, SEK_REG_MSP,
  SEK_REG_VBR, SEK_REG_SFC, SEK_REG_DFC, SEK_REG_CACR, SEK_REG_CAAR,
};
QARN_API uint32_t SekDbgGetRegister(SekRegister r);
QARN_API bool SekDbgSetRegister(SekRegister r, uint32_t value);
QARN_API void SekDbgDisableBreakpoints();
