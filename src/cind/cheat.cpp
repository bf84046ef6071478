// CPU registry and cheat engine: cheats are byte writes into the address spaces of the CPUs the
// running driver registered, reached only through their cpu_core_config records.
#include "cind/cheat.h"

#include <cstdlib>
#include <cstring>

#include "cind/cind_driver.h"
#include "cind/cind_log.h"
#include "cind/cind_memory.h"
#include "cind/cind_services.h"
#include "platform/file/file_stream.h"

CheatInfo* pCheatInfo = nullptr;
bool bCheatsAllowed = false;
int bDrvOkay = 0;
void (*CheatSearchInitCallbackFunction)() = nullptr;
uint32_t CheatSearchShowResultAddresses[3] = {};
uint32_t CheatSearchShowResultValues[3] = {};
void (*nes_add_cheat)(char* code, int cheat) = nullptr;
void (*nes_remove_cheat)(char* code) = nullptr;

// The initializers are positional and must follow the field order of cpu_core_config. active gives
// -1, which CpuBracket takes as no CPU open, and the memory size of 0xFFFFFFFF is above the limit
// in CheatSearchStart, so a search on an unused entry is refused.
cpu_core_config DummyConfig = {
    "dummy",
    CindDoNothing<int>,
    CindDoNothing<>,
    CindConstant<uint8_t, 0, uint32_t>,
    CindDoNothing<uint32_t, uint8_t>,
    CindConstant<int, -1>,
    CindConstant<int, 0>,
    CindDoNothing<>,
    CindConstant<int, 0, int>,
    CindDoNothing<int, int, int>,
    CindConstant<int, 0, int>,
    CindDoNothing<>,
    CindDoNothing<>,
    CindConstant<int, 0, int>,
    CindDoNothing<>,
    0xFFFFFFFF,
    0,
};

namespace {

// Indexed by order of registration, not by CPU number. Entry 0 serves the search and the plain
// memory accessors, entry 1 the _audio accessors.
cheat_core cpus[CHEAT_MAX_CPUS];
int nCpuCount = 0;
// Cached by CheatUpdate so that CheatApply can leave at once when there is nothing to apply. Code
// that edits the cheat list directly must call CheatUpdate for the change to count.
bool bCheatsActive = false;

// The CPU a pass opened last, closed when the next action names another one or the pass ends.
cheat_core* pOpenCore = nullptr;

// Last accepted value of each address; it is meaningful only where pSearchStatus is 1.
uint8_t* pSearchCopy = nullptr;
// One byte per address: 1 while it is still a candidate, 0 once a pass or an exclusion has dropped
// it.
uint8_t* pSearchStatus = nullptr;
uint32_t nSearchSize = 0;
cheat_core* pSearchCore = nullptr;

// On these hardware codes cheats are handed to the nes_add_cheat and nes_remove_cheat hooks as
// text codes, and CheatApply does nothing. The index check comes first so that the hardware code
// is not asked for without a valid active driver.
bool CodeBasedHardware() {
  if (nCindDrvActive >= nCindDrvCount) return false;
  uint32_t hw = CindDrvGetHardwareCode() & HARDWARE_PUBLIC_MASK;
  return hw == 0x1E000000 || hw == 0x1F000000 || hw == 0x22000000;
}

cheat_core* Entry(int index) {
  return (index >= 0 && index < CHEAT_MAX_CPUS) ? &cpus[index] : nullptr;
}

void CloseCore() {
  if (pOpenCore) pOpenCore->cpuconfig->close();
  pOpenCore = nullptr;
}

// Makes the action's CPU current; false when the action names no registry entry.
bool SwitchTo(int cpu) {
  cheat_core* core = Entry(cpu);
  if (!core) return false;
  if (core != pOpenCore) {
    CloseCore();
    core->cpuconfig->open(core->nCPU);
    pOpenCore = core;
  }
  return true;
}

// Gives null past the end of the list, but the first cheat for a negative index, so callers must
// reject negative values themselves.
CheatInfo* CheatAt(int index) {
  CheatInfo* cheat = pCheatInfo;
  for (int i = 0; cheat && i < index; i++) cheat = cheat->pNext;
  return cheat;
}

// The actions of an option, up to the first with address 0; empty for an undefined option.
template <typename Fn>
void ForEachAction(CheatOption* option, Fn fn) {
  if (!option) return;
  // Address 0 ends the list, so an action cannot target address 0. The index bound stops the walk
  // when no terminator is present.
  for (int i = 0; i < CHEAT_MAX_ADDRESS && option->AddressInfo[i].nAddress; i++) fn(option->AddressInfo[i]);
}

CheatOption* OptionOf(CheatInfo* cheat, int option) {
  return (option >= 0 && option < CHEAT_MAX_OPTIONS) ? cheat->pOption[option] : nullptr;
}

bool HasActions(CheatInfo* cheat) {
  CheatOption* option = OptionOf(cheat, cheat->nCurrent);
  return option && option->AddressInfo[0].nAddress;
}

const char* PointerSizeName(int bits) {
  static const char* const names[4] = {"8-bit", "16-bit", "24-bit", "32-bit"};
  // Uses the same two bits as the pointer read in CheatApply, where the byte count is (bits & 3) +
  // 1: 1 means two bytes, "16-bit".
  return names[bits & 3];
}

// Brackets the memory search and the address accessors: closes whatever CPU of the entry's kind is
// open, opens the entry's, and afterwards puts the previous one back.
struct CpuBracket {
  cpu_core_config* config;
  int previous;
  explicit CpuBracket(cheat_core* core) : config(core->cpuconfig) {
    // The open CPU has to be queried before close, or its number would be lost and the destructor
    // could not reopen it.
    previous = config->active();
    if (previous >= 0) config->close();
    config->open(core->nCPU);
  }
  ~CpuBracket() {
    config->close();
    if (previous >= 0) config->open(previous);
  }
};

}  // namespace

// Fills the next free entry whatever cpu is. If the second registration passes cpu 0, it lands in
// entry 1 with nCPU 0, and cheats reach it as CPU 1.
void CpuCheatRegister(int cpu, cpu_core_config* config) {
  if (nCpuCount >= CHEAT_MAX_CPUS || !config) {
    cprintf(0, "CPU-registry: no room for %s cpu #%d\n", config ? config->cpu_name : "?", cpu);
    return;
  }
  cpus[nCpuCount] = {config, cpu};
  cprintf(0, "CPU-registry: %s cpu #%d ...\n", config->cpu_name, cpu);
  nCpuCount++;
}

cheat_core* GetCpuCheatRegister(int index) { return Entry(index); }

cpu_core_config* GetCpuCoreConfig(int index) {
  cheat_core* core = Entry(index);
  return core ? core->cpuconfig : nullptr;
}

int CheatInit() {
  // Unused entries get the placeholder, so an action that names one calls functions that do
  // nothing instead of following a null pointer.
  for (int i = 0; i < CHEAT_MAX_CPUS; i++) cpus[i] = {&DummyConfig, i};
  nCpuCount = 0;
  bCheatsActive = false;
  pOpenCore = nullptr;
  cprintf(0, "Cheat cpu-register INIT.\n");
  return 0;
}

// Frees the options and then the cheat holding them, reading pNext first because the node is gone
// afterwards. Cheats and options must therefore come from malloc or calloc. The zeroed registry
// has null configs, which the search and the memory accessors test for.
void CheatExit() {
  CheatInfo* cheat = pCheatInfo;
  while (cheat) {
    CheatInfo* next = cheat->pNext;
    for (CheatOption* option : cheat->pOption) std::free(option);
    std::free(cheat);
    cheat = next;
  }
  pCheatInfo = nullptr;
  std::memset(cpus, 0, sizeof(cpus));
  nCpuCount = 0;
  pOpenCore = nullptr;
  CheatSearchInitCallbackFunction = nullptr;
  nes_add_cheat = nullptr;
  nes_remove_cheat = nullptr;
}

int CheatUpdate() {
  bCheatsActive = false;
  if (!bCheatsAllowed) return 0;
  for (CheatInfo* cheat = pCheatInfo; cheat; cheat = cheat->pNext) {
    // A status of 2 alone is not enough: a cheat of type 0 keeps it after being disabled, when
    // nCurrent is 0. The actions of the current option decide.
    if (cheat->nStatus >= 2 && HasActions(cheat)) {
      bCheatsActive = true;
      break;
    }
  }
  return 0;
}

// Switches a cheat to an option, or off. The old option's codes are removed or its bytes restored,
// the new actions are recorded and sometimes written, and CheatUpdate then refreshes the active
// flag. Returns 1 for a bad index or option or when cheats are not allowed, and 0 otherwise,
// including when nothing had to change.
int CheatEnable(int cheat_index, int option) {
  if (option > CHEAT_MAX_OPTIONS - 1 || option < -1 || !bCheatsAllowed) return 1;
  CheatInfo* cheat = CheatAt(cheat_index);
  if (cheat_index < 0 || !cheat) return 1;

  // 0 and -1 both stand for the default option when deciding whether there is anything to do,
  // and otherwise disable the cheat.
  int requested = option <= 0 ? cheat->nDefault : option;
  // With nDefault 0 and nCurrent 3, option -1 gives requested 0 and target 0, so the cheat is
  // switched off. Option 3 would equal nCurrent and return here.
  if (requested == cheat->nCurrent) return 0;
  int target = option <= 0 ? 0 : option;
  const bool code_based = CodeBasedHardware();

  if (code_based) {
    ForEachAction(OptionOf(cheat, cheat->nCurrent), [&](CheatAddressInfo& a) {
      cprintf(0, "NES-Cheat #%d, option #%d: ", cheat_index, cheat->nCurrent);
      if (nes_remove_cheat) nes_remove_cheat(a.szGenieCode);
    });
  }

  if (target > 0) {
    ForEachAction(OptionOf(cheat, target), [&](CheatAddressInfo& a) {
      cheat->bModified = 0;
      if (code_based) {
        cprintf(0, "NES-Cheat #%d, option #%d: ", cheat_index, target);
        if (nes_add_cheat) nes_add_cheat(a.szGenieCode, cheat_index);
        return;
      }
      if (!SwitchTo(a.nCPU)) return;
      cpu_core_config* cfg = pOpenCore->cpuconfig;
      if (cheat->nPrefillMode >= 1 && cheat->nPrefillMode <= 3) {
        // Index 0 is unreachable here; modes 1, 2 and 3 write 0xFF, 0x00 and 0x01.
        static const uint8_t fill[4] = {0, 0xFF, 0x00, 0x01};
        cfg->write(uint32_t(a.nAddress), fill[cheat->nPrefillMode]);
      }
      // Read after the prefill, so with a prefill this records the byte as the fill left it. Wait
      // mode 1 compares against this value, and a disable writes it back.
      a.nOriginalValue = cfg->read(uint32_t(a.nAddress));
      cprintf(0, "Cheat #%d, option #%d. action: ", cheat_index, target);
      if (cheat->bWatchMode) {
        cprintf(0, "Watch memory @ 0x%X (0x%X)\n", a.nAddress, a.nOriginalValue);
      } else if (cheat->bOneShot) {
        cprintf(0, "Apply cheat @ 0x%X -> 0x%X. (Before 0x%X - One-Shot mode)\n", a.nAddress, a.nValue,
                a.nOriginalValue);
        // Arms the countdown that CheatApply runs down; a nonzero setting becomes 3 each time the
        // option is enabled.
        cheat->bOneShot = 3;
      } else if (a.bRelAddress && a.nMultiByte) {
        cprintf(0, "Apply cheat @ %s pointer ([0x%X] + 0x%x + %x) -> 0x%X.\n", PointerSizeName(a.nRelAddressBits),
                a.nAddress, a.nRelAddressOffset, a.nMultiByte, a.nValue);
      } else if (a.bRelAddress) {
        cprintf(0, "Apply cheat @ %s pointer ([0x%X] + 0x%x) -> 0x%X.\n", PointerSizeName(a.nRelAddressBits),
                a.nAddress, a.nRelAddressOffset, a.nValue);
      } else {
        cprintf(0, "Apply cheat @ 0x%X -> 0x%X. (Undo 0x%X)\n", a.nAddress, a.nValue, a.nOriginalValue);
      }
      if (cheat->bWaitForModification == 1) cprintf(0, " - Triggered by: Waiting for modification!\n");
      if (cheat->bWaitForModification == 2) cprintf(0, " - Triggered by: Waiting for Match memory with extended!\n");
      // Types other than 0 get a status below 2, which CheatApply skips, so a plain write happens
      // once, here. Type 0 is left to CheatApply, which repeats it on each pass.
      if (cheat->nType != 0 && !cheat->bWatchMode && !cheat->bWaitForModification && !a.bRelAddress) {
        cfg->write(uint32_t(a.nAddress), uint8_t(a.nValue));
      }
    });
  } else if (cheat->nType != 1) {
    ForEachAction(OptionOf(cheat, cheat->nCurrent), [&](CheatAddressInfo& a) {
      // Relative actions are not undone: nOriginalValue came from nAddress, which holds the
      // pointer, not from the byte it points at.
      if (!cheat->bRestoreOnDisable || a.bRelAddress || !SwitchTo(a.nCPU)) return;
      cprintf(0, "Cheat #%d, option #%d. action: ", cheat_index, cheat->nCurrent);
      cprintf(0, "Undo cheat @ 0x%X -> 0x%X.\n", a.nAddress, a.nOriginalValue);
      pOpenCore->cpuconfig->write(uint32_t(a.nAddress), uint8_t(a.nOriginalValue));
    });
  }

  // Type 1 keeps its old nCurrent, so the same option can be requested again without being stopped
  // by the early return above.
  if (cheat->nType != 1) {
    cheat->nCurrent = target;
    cheat->nStatus = cheat->nType == 0 ? 2 : 1;
  }
  CloseCore();
  CheatUpdate();
  return 0;
}

int CheatApply() {
  // Run-ahead frames are skipped entirely, so they do not advance one-shot countdowns or trip wait
  // conditions either.
  if (!bCheatsActive || CodeBasedHardware() || bCindRunAheadFrame || !pCheatInfo) return 0;
  int index = 0;
  for (CheatInfo* cheat = pCheatInfo; cheat; cheat = cheat->pNext, index++) {
    if (cheat->nStatus < 2) continue;
    ForEachAction(OptionOf(cheat, cheat->nCurrent), [&](CheatAddressInfo& a) {
      if (cheat->bWatchMode || !SwitchTo(a.nCPU)) return;
      cpu_core_config* cfg = pOpenCore->cpuconfig;
      if (cheat->bWaitForModification && !cheat->bModified) {
        uint8_t now = cfg->read(uint32_t(a.nAddress));
        // Mode 1 fires when the byte differs from the recorded one, any other nonzero mode when it
        // equals nExtended.
        bool fired = cheat->bWaitForModification == 1 ? now != a.nOriginalValue : now == a.nExtended;
        if (fired) {
          cprintf(0, cheat->bWaitForModification == 1 ? " - Address modified! previous = %X now = %X\n"
                                                      : " - Address Matched! previous = %X now = %X\n",
                  a.nOriginalValue, now);
          // The flag belongs to the cheat, not the action. The action that fired returns below and
          // first writes on the next pass, while later actions of the same option already write in
          // this one.
          cheat->bModified = 1;
          a.nOriginalValue = now;
        }
        return;
      }
      if (a.bRelAddress) {
        // The low two bits give the pointer width minus one. Take width 2 at 0x100, with 0x12
        // there and 0x34 at 0x101. In big-endian order j = 0 reads 0x101 as the low byte and j = 1
        // reads 0x100 as the high one, giving 0x1234. The target adds nMultiByte and
        // nRelAddressOffset to that.
        const int bytes = (a.nRelAddressBits & 3) + 1;
        const bool big_endian = cfg->nAddressFlags & 3;
        uint32_t pointer = 0;
        for (int j = 0; j < bytes; j++) {
          uint32_t at = uint32_t(a.nAddress) + uint32_t(big_endian ? bytes - 1 - j : j);
          pointer |= uint32_t(cfg->read(at)) << (8 * j);
        }
        cfg->write(pointer + uint32_t(a.nMultiByte) + uint32_t(a.nRelAddressOffset), uint8_t(a.nValue));
      } else {
        uint32_t address = uint32_t(a.nAddress);
        if ((cfg->nAddressFlags & MB_CHEAT_ENDI_SWAP) && a.nTotalByte >= 2) {
          // Mirrors the address inside its 4-byte or 2-byte group: 0x1000 becomes 0x1003 with the
          // 0x20 setting and 0x1001 otherwise. Actions with nTotalByte below 2 keep their address.
          address ^= ((cfg->nAddressFlags & 0x30) == 0x20) ? 3 : 1;
        }
        uint8_t value = uint8_t(a.nValue);
        // The cheat's nMask only switches masking on; the bits come from the action. With nValue
        // 0x05, action mask 0x0F and 0xA3 in memory, the result is 0x05 | 0xA0 = 0xA5.
        if (cheat->nMask) value = uint8_t((a.nValue & a.nMask) | (cfg->read(address) & ~a.nMask));
        cfg->write(address, value);
      }
      cheat->bModified = 1;
    });
    if (cheat->bModified) {
      // A one-shot cheat starts at 3. The first pass that sets bModified lowers it to 2; the next
      // finds 2, requests the disable and lowers it to 1, where the countdown rests.
      if (cheat->bOneShot == 2) {
        // CheatEnable opens and closes CPUs through the same pOpenCore, so the pass gives up its
        // CPU first; the next action reopens what it needs.
        CloseCore();
        cprintf(0, "One-Shot cheat #%d ends.\n", index);
        CheatEnable(index, -1);
      }
      if (cheat->bOneShot >= 2) cheat->bOneShot--;
    }
  }
  CloseCore();
  return 0;
}

// Memory search, on registry entry 0.

int CheatSearchInit() { return 1; }

int CheatSearchStart() {
  if (!cpus[0].cpuconfig) return 1;
  pSearchCore = &cpus[0];
  uint64_t size = pSearchCore->cpuconfig->nMemorySize;
  // Checked before the old search is dropped, so a refusal keeps the earlier buffers. It also
  // keeps the int casts below in range.
  if (size >= 0x20000000) {
    cprintf(0, "*  CPU memory range too huge, can't cheat search.\n");
    return 1;
  }
  CheatSearchExit();
  pSearchCore = &cpus[0];
  pSearchCopy = _CindMalloc(int(size), __FILE__, __LINE__);
  pSearchStatus = _CindMalloc(int(size), __FILE__, __LINE__);
  if (!pSearchCopy || !pSearchStatus) {
    CheatSearchExit();
    return 1;
  }
  nSearchSize = uint32_t(size);
  std::memset(pSearchStatus, 1, nSearchSize);
  // Runs after the addresses are marked as candidates and before the first read, so a callback can
  // use CheatSearchExcludeAddressRange to keep ranges from being read at all.
  if (CheatSearchInitCallbackFunction) CheatSearchInitCallbackFunction();
  CpuBracket bracket(pSearchCore);
  for (uint32_t a = 0; a < nSearchSize; a++) {
    if (pSearchStatus[a]) pSearchCopy[a] = pSearchCore->cpuconfig->read(a);
  }
  return 0;
}

// Compares each remaining candidate with its last accepted value and returns how many survive. A
// match stores the new value, so passes build on each other: after 5 rises to 7, the next increase
// must exceed 7. A dropped address does not return until a new search starts. Without a running
// search the result is 0.
static uint32_t SearchPass(bool (*matches)(uint8_t now, uint8_t before)) {
  if (!pSearchCopy || !pSearchCore) return 0;
  uint32_t count = 0;
  {
    CpuBracket bracket(pSearchCore);
    for (uint32_t a = 0; a < nSearchSize; a++) {
      if (!pSearchStatus[a]) continue;
      uint8_t now = pSearchCore->cpuconfig->read(a);
      if (matches(now, pSearchCopy[a])) {
        pSearchCopy[a] = now;
        count++;
      } else {
        pSearchStatus[a] = 0;
      }
    }
  }
  // The result arrays are refreshed only at three or fewer survivors; above that they keep their
  // earlier contents. Unused slots are zero, so use the returned count to tell them from a real
  // address 0.
  if (count <= 3) {
    std::memset(CheatSearchShowResultAddresses, 0, sizeof(CheatSearchShowResultAddresses));
    std::memset(CheatSearchShowResultValues, 0, sizeof(CheatSearchShowResultValues));
    int n = 0;
    for (uint32_t a = 0; a < nSearchSize && n < 3; a++) {
      if (pSearchStatus[a] == 1) {
        CheatSearchShowResultAddresses[n] = a;
        CheatSearchShowResultValues[n] = pSearchCopy[a];
        n++;
      }
    }
  }
  return count;
}

uint32_t CheatSearchValueNoChange() {
  return SearchPass([](uint8_t now, uint8_t before) { return now == before; });
}
uint32_t CheatSearchValueChange() {
  return SearchPass([](uint8_t now, uint8_t before) { return now != before; });
}
uint32_t CheatSearchValueDecreased() {
  return SearchPass([](uint8_t now, uint8_t before) { return now < before; });
}
uint32_t CheatSearchValueIncreased() {
  return SearchPass([](uint8_t now, uint8_t before) { return now > before; });
}

void CheatSearchExcludeAddressRange(uint32_t first, uint32_t last) {
  if (!pSearchStatus || last < first || first >= nSearchSize) return;
  // Both ends are inclusive. With a size of 0x100, the range 0xF0 to 0x1FF is cut to 0xFF and
  // clears 16 bytes.
  if (last >= nSearchSize) last = nSearchSize - 1;
  std::memset(pSearchStatus + first, 0, last - first + 1);
}

void CheatSearchDumptoFile() {
  if (!pSearchStatus) return;
  RFILE* f = rfopen("cheatsearchdump.txt", "wt");
  if (!f) return;
  for (uint32_t a = 0; a < nSearchSize; a++) {
    if (pSearchStatus[a] == 1) rfprintf(f, "Address %08X Value %02X\n", a, pSearchCopy[a]);
  }
  rfclose(f);
}

void CheatSearchExit() {
  _CindFree(pSearchCopy);
  _CindFree(pSearchStatus);
  // The null pointers mark the search as stopped: later passes return 0, and exclusion and dump do
  // nothing.
  pSearchCopy = pSearchStatus = nullptr;
  nSearchSize = 0;
  std::memset(CheatSearchShowResultAddresses, 0, sizeof(CheatSearchShowResultAddresses));
  std::memset(CheatSearchShowResultValues, 0, sizeof(CheatSearchShowResultValues));
}

// Memory access by address: entry 0, or entry 1 (the sound CPU) for the _audio forms.

static uint32_t ReadValue(int entry, uint32_t address, uint32_t bytes, int downward) {
  if (!bDrvOkay || !cpus[entry].cpuconfig) return 0;
  CpuBracket bracket(&cpus[entry]);
  uint32_t value = 0;
  for (uint32_t i = 0; i < bytes; i++) {
    // The first byte read ends up most significant. With 0x12 at 0x10 and 0x34 at 0x11, two bytes
    // upward from 0x10 give 0x1234, and downward from 0x11 give 0x3412. Beyond four bytes the
    // earliest ones are shifted out.
    value = (value << 8) | cpus[entry].cpuconfig->read(address);
    address = downward ? address - 1 : address + 1;
  }
  return value;
}

static bool WriteValue(int entry, uint32_t address, uint32_t value, uint32_t bytes, int downward) {
  // Outside a driver run the registry is empty.
  if (!cpus[entry].cpuconfig) return value != 0;
  CpuBracket bracket(&cpus[entry]);
  for (uint32_t i = bytes; i-- > 0;) {
    // Writes the most significant byte first, matching ReadValue, so the same address, size and
    // direction read the value back from plain memory. For i of 4 or more a zero is written, since
    // shifting a 32-bit value by 32 or more is undefined.
    cpus[entry].cpuconfig->write(address, uint8_t(i < 4 ? value >> (8 * i) : 0));
    address = downward ? address - 1 : address + 1;
  }
  return value != 0;
}

uint32_t GetMemorySize() { return (bDrvOkay && cpus[0].cpuconfig) ? uint32_t(cpus[0].cpuconfig->nMemorySize) : 0; }
bool IsHardwareAddressValid(uint32_t address) {
  return bDrvOkay && cpus[0].cpuconfig && address <= uint32_t(cpus[0].cpuconfig->nMemorySize);
}
uint32_t ReadValueAtHardwareAddress(uint32_t address, uint32_t bytes, int downward) {
  return ReadValue(0, address, bytes, downward);
}
uint32_t ReadValueAtHardwareAddress_audio(uint32_t address, uint32_t bytes, int downward) {
  return ReadValue(1, address, bytes, downward);
}
bool WriteValueAtHardwareAddress(uint32_t address, uint32_t value, uint32_t bytes, int downward) {
  return WriteValue(0, address, value, bytes, downward);
}
bool WriteValueAtHardwareAddress_audio(uint32_t address, uint32_t value, uint32_t bytes, int downward) {
  return WriteValue(1, address, value, bytes, downward);
}

// CheatExit clears both hooks, so they must be set again afterwards.
void nes_init_cheat_functions(void (*add)(char*, int), void (*remove)(char*)) {
  nes_add_cheat = add;
  nes_remove_cheat = remove;
}
