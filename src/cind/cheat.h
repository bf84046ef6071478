// CPU registry and cheat engine: the framework drives any CPU through its cpu_core_config.
#pragma once

#include <cstdint>

#include "qarn/export.h"

// A table of plain functions with no context argument: read, write and close act on whichever CPU
// open made current, so calls must be bracketed by open and close. DummyConfig fills it by
// position; a change of field order must be made there too.
struct cpu_core_config {
  char cpu_name[32];
  void (*open)(int cpu);
  void (*close)();
  uint8_t (*read)(uint32_t address);
  void (*write)(uint32_t address, uint8_t value);
  // Number of the open CPU, or a negative value when none is open.
  int (*active)();
  int (*totalcycles)();
  void (*newframe)();
  int (*idle)(int cycles);
  void (*irq)(int cpu, int line, int state);
  int (*run)(int cycles);
  void (*runend)();
  void (*reset)();
  int (*scan)(int action);
  void (*exit)();
  // The search covers addresses 0 to nMemorySize - 1.
  uint64_t nMemorySize;
  // Any of the low two bits set means pointers are read big-endian; bits 4-5 choose the swap group
  // for MB_CHEAT_ENDI_SWAP.
  uint32_t nAddressFlags;
};

// Address-flag bits.
enum : uint32_t {
  MB_CHEAT_ENDI_SWAP = 0x8000,  // byte lanes of multi-byte cheat writes are swapped (with bits 4-5)
};

struct cheat_core {
  cpu_core_config* cpuconfig;
  int nCPU;
};

enum { CHEAT_MAX_CPUS = 8, CHEAT_MAX_OPTIONS = 512, CHEAT_MAX_ADDRESS = 512 };

struct CheatAddressInfo {
  // An index into the registry, not the CPU number given to open.
  int nCPU;
  // 0 ends the option's action list.
  int nAddress;
  int nMultiByte;
  int nTotalByte;
  int nValue;
  int nExtended;
  int nMask;
  // Recorded when the option is enabled, and replaced by the new value when a wait condition
  // fires.
  int nOriginalValue;
  int bRelAddress;
  int nRelAddressOffset;
  int nRelAddressBits;
  char szGenieCode[16];
};
// Eleven ints take 44 bytes and the code 16, 60 in total.
static_assert(sizeof(CheatAddressInfo) == 15 * 4, "a cheat action is 15 words");

struct CheatOption {
  char szOptionName[128];
  // The extra element leaves room for a terminator after 512 actions.
  CheatAddressInfo AddressInfo[CHEAT_MAX_ADDRESS + 1];
};

struct CheatInfo {
  CheatInfo* pNext;
  CheatInfo* pPrevious;
  int nType;
  // CheatApply handles a cheat from status 2 upward; CheatEnable sets 2 for type 0, 1 for types
  // other than 0 and 1, and leaves type 1 unchanged.
  int nStatus;
  int nCurrent;
  int nDefault;
  int bOneShot;
  int bRestoreOnDisable;
  int nPrefillMode;
  int bWatchMode;
  // 0 writes without waiting, 1 waits until the byte changes, 2 until it equals nExtended.
  int bWaitForModification;
  int bModified;
  int nMask;
  char szCheatName[128];
  char szCheatFilename[128];
  // Undefined options are null; the options are freed along with the cheat by CheatExit.
  CheatOption* pOption[CHEAT_MAX_OPTIONS];
};

QARN_API CheatInfo* pCheatInfo;
QARN_API bool bCheatsAllowed;
QARN_API int bDrvOkay;
QARN_API void (*CheatSearchInitCallbackFunction)();
QARN_API uint32_t CheatSearchShowResultAddresses[3];
QARN_API uint32_t CheatSearchShowResultValues[3];
QARN_API void (*nes_add_cheat)(char* code, int cheat);
QARN_API void (*nes_remove_cheat)(char* code);

// The placeholder config of unused registry entries.
QARN_API cpu_core_config DummyConfig;

QARN_API void CpuCheatRegister(int cpu, cpu_core_config* config);
QARN_API cheat_core* GetCpuCheatRegister(int index);
QARN_API cpu_core_config* GetCpuCoreConfig(int index);

QARN_API int CheatInit();
QARN_API void CheatExit();
QARN_API int CheatEnable(int cheat, int option);
QARN_API int CheatApply();
QARN_API int CheatUpdate();

QARN_API int CheatSearchInit();
QARN_API int CheatSearchStart();
QARN_API uint32_t CheatSearchValueNoChange();
QARN_API uint32_t CheatSearchValueChange();
QARN_API uint32_t CheatSearchValueDecreased();
QARN_API uint32_t CheatSearchValueIncreased();
QARN_API void CheatSearchExcludeAddressRange(uint32_t first, uint32_t last);
QARN_API void CheatSearchDumptoFile();
QARN_API void CheatSearchExit();

QARN_API uint32_t GetMemorySize();
QARN_API bool IsHardwareAddressValid(uint32_t address);
QARN_API uint32_t ReadValueAtHardwareAddress(uint32_t address, uint32_t bytes, int downward);
QARN_API uint32_t ReadValueAtHardwareAddress_audio(uint32_t address, uint32_t bytes, int downward);
QARN_API bool WriteValueAtHardwareAddress(uint32_t address, uint32_t value, uint32_t bytes, int downward);
QARN_API bool WriteValueAtHardwareAddress_audio(uint32_t address, uint32_t value, uint32_t bytes, int downward);
QARN_API void nes_init_cheat_functions(void (*add)(char*, int), void (*remove)(char*));
