// Per-game set-up around NeoInit: program and sprite loaders, extra 68000 ROM windows, system flags,
// the fixes that an IPS patch set replaces, the opcode rewrite and ridhero's link port.
//
// A romdata set can stand in for a row's ROM list with other lengths, so every load and write of
// this list is checked against its area: a load that does not fit or fails fails the init, a fix or
// a window that lies outside the program is left out.
#include <cstring>

#include "cind/cind_driver.h"
#include "cind/cind_log.h"
#include "cind/cind_state.h"
#include "cind/drv/neogeo/neo_cart.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cind/load.h"
#include "cpu/m68000/sek.h"
#include "cind/host_settings.h"

#define COUNT(list) (sizeof(list) / sizeof((list)[0]))

namespace {

constexpr uint32_t kZ80AreaSize = 0x80000;
constexpr uint32_t kWindowStart = 0x900000;

// Set when a hook of the running init could not do its work; NeoCartInit answers 1 for it.
bool bSetupFailed = false;

}  // namespace

// ---- Areas and checked access -----------------------------------------------------------------------

uint8_t* NeoCartAreaBase(NeoCartArea area) {
  switch (area) {
    case NEO_AREA_PROGRAM: return Neo68KROMActive;
    case NEO_AREA_TEXT: return NeoTextROM[nNeoActiveSlot];
    case NEO_AREA_SPRITES: return NeoSpriteROM[nNeoActiveSlot];
    case NEO_AREA_Z80: return NeoZ80ROMActive;
    case NEO_AREA_ADPCMA: return YM2610ADPCMAROM[nNeoActiveSlot];
  }
  return nullptr;
}

uint32_t NeoCartAreaSize(NeoCartArea area) {
  int size = 0;
  switch (area) {
    case NEO_AREA_PROGRAM: size = nNeo68KROMSize[nNeoActiveSlot]; break;
    case NEO_AREA_TEXT: size = nNeoTextROMSize[nNeoActiveSlot]; break;
    case NEO_AREA_SPRITES: size = nNeoSpriteROMSize[nNeoActiveSlot]; break;
    case NEO_AREA_Z80: size = kZ80AreaSize; break;
    case NEO_AREA_ADPCMA: size = nNeoADPCMAROMSize[nNeoActiveSlot]; break;
  }
  return (NeoCartAreaBase(area) && size > 0) ? uint32_t(size) : 0;
}

void NeoCartFail() { bSetupFailed = true; }

bool NeoCartLoad(NeoCartArea area, uint32_t offset, int index, int gap) {
  CindRomDesc ri = {};
  char* name = nullptr;
  const char* why = nullptr;
  if (CindDrvGetRomInfo(&ri, uint32_t(index)) != 0 || ri.type == 0 || ri.length == 0) {
    why = "is missing from the set";
  } else {
    uint64_t extent = gap == 2 ? 2 * uint64_t(ri.length) - 1 : ri.length;
    if (offset + extent > NeoCartAreaSize(area))
      why = "does not fit where it loads";
    else if (CindLoadRom(NeoCartAreaBase(area) + offset, index, gap) != 0)
      why = "could not be loaded";
  }
  if (!why) return true;
  CindDrvGetRomName(&name, uint32_t(index), 0);
  cprintf(3, "Cartridge \"%s\": ROM %d (\"%s\") %s.\n", NeoCartRowName(), index, name ? name : "", why);
  NeoCartFail();
  return false;
}

bool NeoCartPokeByte(uint32_t offset, uint8_t value) {
  if (uint64_t(offset) + 1 > NeoCartAreaSize(NEO_AREA_PROGRAM)) return false;
  Neo68KROMActive[offset] = value;
  return true;
}

bool NeoCartPokeWord(uint32_t offset, uint16_t value) {
  if ((offset & 1) || uint64_t(offset) + 2 > NeoCartAreaSize(NEO_AREA_PROGRAM)) return false;
  std::memcpy(Neo68KROMActive + offset, &value, 2);
  return true;
}

int NeoCartPeekWord(uint32_t offset) {
  if ((offset & 1) || uint64_t(offset) + 2 > NeoCartAreaSize(NEO_AREA_PROGRAM)) return -1;
  uint16_t value;
  std::memcpy(&value, Neo68KROMActive + offset, 2);
  return value;
}

int NeoCartInit() {
  bSetupFailed = false;
  int result = NeoInit();
  if (result != 0) return result;
  return bSetupFailed ? 1 : 0;
}

void NeoRewriteHackOpcodes(uint32_t first, uint32_t end) {
  uint32_t size = NeoCartAreaSize(NEO_AREA_PROGRAM);
  if (end > size) end = size;
  for (uint32_t offset = first & ~1u; offset + 2 <= end; offset += 2) {
    int word = NeoCartPeekWord(offset);
    if (word == 0x4E7C) NeoCartPokeWord(offset, 0x4E75);  // to RTS
    if (word == 0x4E7D) NeoCartPokeWord(offset, 0x4E71);  // to NOP
  }
}

// Maps length bytes of the program image from first at 0x900000 as ROM, unless they lie outside it.
void NeoCartMapWindow(uint32_t first, uint32_t length) {
  if (uint64_t(first) + length > NeoCartAreaSize(NEO_AREA_PROGRAM)) {
    cprintf(1, "Cartridge \"%s\": its window at 0x900000 lies outside the program and stays unmapped.\n",
            NeoCartRowName());
    return;
  }
  SekOpen(0);
  SekMapMemory(Neo68KROMActive + first, kWindowStart, kWindowStart + length - 1, MAP_ROM);
  SekClose();
}

// ---- Loaders ----------------------------------------------------------------------------------------

namespace {

struct LoadStep {
  NeoCartArea area;
  uint32_t offset;
  int index;
  int gap;
};

// Stops at the first load that fails: the init fails anyway, and nothing more is mixed in.
void RunLoads(const LoadStep* steps, size_t count) {
  for (size_t k = 0; k < count; k++) {
    if (!NeoCartLoad(steps[k].area, steps[k].offset, steps[k].index, steps[k].gap)) return;
  }
}

#define LOADER(hook, ...)                           \
  void hook() {                                     \
    static const LoadStep steps[] = {__VA_ARGS__};  \
    RunLoads(steps, COUNT(steps));                  \
  }

}  // namespace

// The two 8-bit program ROMs byte-interleaved.
LOADER(alpham2pRomsLoaded, {NEO_AREA_PROGRAM, 0, 0, 2}, {NEO_AREA_PROGRAM, 1, 1, 2})
// Patch ROMs over the start of the program.
LOADER(aof2aRomsLoaded, {NEO_AREA_PROGRAM, 0, 14, 1})
LOADER(grimhlspaRomsLoaded, {NEO_AREA_PROGRAM, 0, 13, 1})
LOADER(samsho2kRomsLoaded, {NEO_AREA_PROGRAM, 0, 15, 1}, {NEO_AREA_PROGRAM, 0x80000, 16, 1})
LOADER(dnmr1aRomsLoaded, {NEO_AREA_PROGRAM, 0, 15, 1})
LOADER(fightfevaRomsLoaded, {NEO_AREA_PROGRAM, 0, 9, 1})
// Program ROMs in the order ep1, ep2, p2, p1.
LOADER(pulstaraRomsLoaded, {NEO_AREA_PROGRAM, 0, 2, 1}, {NEO_AREA_PROGRAM, 0x80000, 3, 1},
       {NEO_AREA_PROGRAM, 0x100000, 1, 1}, {NEO_AREA_PROGRAM, 0x200000, 0, 1})
// ROM 1 overwrites all of ROM 0 past its first 1 MB.
LOADER(kof2k2omgRomsLoaded, {NEO_AREA_PROGRAM, 0, 0, 1}, {NEO_AREA_PROGRAM, 0x100000, 1, 1})
// The one sprite file on both bytes of every pair.
LOADER(syscheckRomsLoaded, {NEO_AREA_SPRITES, 0, 2, 2}, {NEO_AREA_SPRITES, 1, 2, 2})
// Two small sprite files that the list marks kind 0, so that NeoInit does not load them.
LOADER(neo2048RomsLoaded, {NEO_AREA_SPRITES, 0x100000, 4, 2}, {NEO_AREA_SPRITES, 0x100001, 5, 2})

// ---- Fixes that an IPS patch set replaces ------------------------------------------------------------

namespace {

enum FixKind : uint8_t { FIX_BYTE, FIX_WORD, FIX_REWRITE };
struct FixStep {
  FixKind kind;
  uint32_t offset;
  uint32_t value;  // the byte or word, or the last offset of a rewrite
};

void RunFixes(const FixStep* steps, size_t count) {
  bool complete = true;
  for (size_t k = 0; k < count; k++) {
    const FixStep& s = steps[k];
    switch (s.kind) {
      case FIX_BYTE: complete &= NeoCartPokeByte(s.offset, uint8_t(s.value)); break;
      case FIX_WORD: complete &= NeoCartPokeWord(s.offset, uint16_t(s.value)); break;
      case FIX_REWRITE: NeoRewriteHackOpcodes(s.offset, s.value + 1); break;
    }
  }
  if (!complete) cprintf(2, "Cartridge \"%s\": a fix lies outside its program and was left out.\n", NeoCartRowName());
}

#define FIXES(hook, ...)                           \
  void hook() {                                    \
    static const FixStep steps[] = {__VA_ARGS__};  \
    RunFixes(steps, COUNT(steps));                 \
  }

}  // namespace

FIXES(doubldspRomsLoaded, {FIX_REWRITE, 0, 0xFFFFF}, {FIX_WORD, 0x17FE4, 0x2B7C}, {FIX_WORD, 0x17FE6, 0x0001},
      {FIX_WORD, 0x17FE8, 0x7FEE}, {FIX_WORD, 0x17FEA, 0xA26A}, {FIX_REWRITE, 0x200000, 0x21FFFF})
FIXES(kof95spRomsLoaded, {FIX_REWRITE, 0, 0xFFFFF}, {FIX_WORD, 0x3E750, 0x2B7C}, {FIX_WORD, 0x3E752, 0x0003},
      {FIX_WORD, 0x3E754, 0xE7FA}, {FIX_REWRITE, 0x200000, 0x21FFFF})
// 0x65 is the opcode byte of a branch-if-carry-set.
FIXES(kof97plcRomsLoaded, {FIX_BYTE, 0x263BB, 0x65})
FIXES(kof97invRomsLoaded, {FIX_WORD, 0x9932, 0x1B79}, {FIX_WORD, 0x9934, 0x0010}, {FIX_WORD, 0x9936, 0xFD90},
      {FIX_WORD, 0x9938, 0x2846})
FIXES(kof98bscRomsLoaded, {FIX_BYTE, 0x30633, 0x65})
FIXES(kof99cbRomsLoaded, {FIX_BYTE, 0x2ABE9, 0x65})
FIXES(kof2002mRomsLoaded, {FIX_BYTE, 0x12511, 0x65})

// ---- ridhero's link port ------------------------------------------------------------------------------

// Kept across loads, resets and exits; only the port's read changes it.
uint8_t ridheroLinkStatus = 0;

uint8_t ridheroLinkReadByte(uint32_t address) {
  if (address != 0x200000) return 0;
  ridheroLinkStatus ^= 0x08;
  return ridheroLinkStatus;
}

// A word is two byte reads, high byte first, as the 68000 interface splits them elsewhere.
uint16_t ridheroLinkReadWord(uint32_t address) {
  uint8_t high = ridheroLinkReadByte(address);
  return uint16_t(high << 8 | ridheroLinkReadByte(address + 1));
}

static void ridheroLinkWriteByte(uint32_t, uint8_t) {}
static void ridheroLinkWriteWord(uint32_t, uint16_t) {}

void ridheroMapHandlers() {
  SekMapHandler(7, 0x200000, 0x200001, MAP_READ | MAP_WRITE);
  SekSetReadByteHandler(7, ridheroLinkReadByte);
  SekSetWriteByteHandler(7, ridheroLinkWriteByte);
  SekSetReadWordHandler(7, ridheroLinkReadWord);
  SekSetWriteWordHandler(7, ridheroLinkWriteWord);
}

int ridheroScan(int action, int*) {
  if (action & ACB_MEMORY_RAM) ScanVar(&ridheroLinkStatus, 1, "ridheroLinkStatus");
  return 0;
}

// ---- The set-up functions -----------------------------------------------------------------------------

namespace {

struct Setup {
  void (*romsLoaded)() = nullptr;
  bool romsLoadedWithoutIps = false;  // the hook is a fix that an IPS patch set replaces
  void (*reset)() = nullptr;
  void (*mapHandlers)() = nullptr;
  int (*scan)(int, int*) = nullptr;
  uint32_t windowFirst = 0, windowLength = 0;
  int32_t spriteAdder = 0;
  int32_t cqiRow = 0;
  bool ramHack = false, vliner = false, noWatchdog = false;
};

int Run(const Setup& s) {
  if (s.ramHack) nNeo68KRAMHack = 1;
  if (s.vliner) vlinermode = 1;
  if (s.noWatchdog) bDisableNeoWatchdog = true;
  if (s.spriteAdder) pNRI->nSprites = s.spriteAdder;
  if (s.cqiRow) nCqiPatchRow = s.cqiRow;

  if (s.romsLoaded && !(s.romsLoadedWithoutIps && bDoIpsPatch)) NeoCallbackActive->OnRomsLoaded = s.romsLoaded;
  if (s.reset) NeoCallbackActive->OnReset = s.reset;
  if (s.mapHandlers) NeoCallbackActive->OnMapHandlers = s.mapHandlers;
  if (s.scan) NeoCallbackActive->OnScan = s.scan;

  int result = NeoCartInit();
  if (result != 0) return result;
  if (s.windowLength) NeoCartMapWindow(s.windowFirst, s.windowLength);
  return 0;
}

Setup Loader(void (*hook)()) {
  Setup s;
  s.romsLoaded = hook;
  return s;
}
Setup Reset(void (*hook)()) {
  Setup s;
  s.reset = hook;
  return s;
}
Setup IpsFix(void (*hook)()) {
  Setup s = Loader(hook);
  s.romsLoadedWithoutIps = true;
  return s;
}
// The program's last ROM seen at 0x900000.
Setup Window(Setup s, uint32_t first, uint32_t length) {
  s.windowFirst = first;
  s.windowLength = length;
  return s;
}
Setup RamHack() {
  Setup s;
  s.ramHack = true;
  return s;
}
Setup Cqi(int32_t row) {
  Setup s = RamHack();
  s.cqiRow = row;
  s.reset = mslug3cqiReset;
  return s;
}

}  // namespace

int nam1975Init() { return Run(Reset(nam1975Reset)); }
int ridheroInit() {
  Setup s;
  s.mapHandlers = ridheroMapHandlers;
  s.scan = ridheroScan;
  return Run(s);
}
int alpham2pInit() { return Run(Loader(alpham2pRomsLoaded)); }
int aof2aInit() { return Run(Loader(aof2aRomsLoaded)); }
int grimhlspaInit() { return Run(Loader(grimhlspaRomsLoaded)); }
int samsho2kInit() { return Run(Loader(samsho2kRomsLoaded)); }
int dnmr1aInit() { return Run(Loader(dnmr1aRomsLoaded)); }
int lastbladInit() { return Run(Reset(lastbladReset)); }
int mslug2Init() { return Run(Reset(mslug2Reset)); }
int s1945pInit() { return Run(Setup{}); }
int fightfevaInit() { return Run(Loader(fightfevaRomsLoaded)); }
int vlinerInit() {
  Setup s;
  s.vliner = true;
  return Run(s);
}
int pulstaraInit() { return Run(Loader(pulstaraRomsLoaded)); }
int doubldspInit() { return Run(Window(IpsFix(doubldspRomsLoaded), 0x200000, 0x20000)); }
int lastblspInit() { return Run(Window(Setup{}, 0x700000, 0x20000)); }
int mslug3cqiInit() { return Run(Cqi(3)); }
int mslug3cqtInit() { return Run(RamHack()); }
int mslug4cqiInit() { return Run(Cqi(4)); }
int mslug5cqiInit() { return Run(Cqi(5)); }
int samsh2spInit() { return Run(Window(Setup{}, 0x200000, 0x20000)); }
int kof95spInit() { return Run(Window(IpsFix(kof95spRomsLoaded), 0x200000, 0x20000)); }
int kof97plcInit() { return Run(IpsFix(kof97plcRomsLoaded)); }
int kof97invInit() { return Run(IpsFix(kof97invRomsLoaded)); }
int kof98cpInit() { return Run(Window(Setup{}, 0x900000, 0x40000)); }
int kof98bscInit() { return Run(IpsFix(kof98bscRomsLoaded)); }
int kof99cbInit() { return Run(IpsFix(kof99cbRomsLoaded)); }
int kof2002mInit() { return Run(IpsFix(kof2002mRomsLoaded)); }
int kf2k2ps2reInit() { return Run(Window(Setup{}, 0x600000, 0x100000)); }
int kf2k2p17Init() { return Run(Window(Setup{}, 0x600000, 0x20000)); }
int kof2k2omgInit() { return Run(Loader(kof2k2omgRomsLoaded)); }
// The sprite file is loaded twice over, into room that NeoInit's own sizing does not give.
int fourplayInit() {
  Setup s = Loader(syscheckRomsLoaded);
  s.spriteAdder = 0x20000;
  return Run(s);
}
int syscheckInit() {
  Setup s = Loader(syscheckRomsLoaded);
  s.spriteAdder = 0x80000;
  return Run(s);
}
int neo2048Init() { return Run(Loader(neo2048RomsLoaded)); }
int cphdInit() { return Run(Setup{}); }
int neopongaInit() {
  Setup s;
  s.noWatchdog = true;
  return Run(s);
}
int neotrisInit() { return Run(Reset(neotrisReset)); }
