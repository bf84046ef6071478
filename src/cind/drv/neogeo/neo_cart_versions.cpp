// Hack rows that hold two versions of their game (mslug3x six) in one ROM set. The version is chosen
// once per load by "Fake Dip 1" and becomes the framework's sub-driver, whose name the running game
// carries. Most second versions are difference files: the list holds version 0's ROMs and, as ROMs
// of kind 0, one ".dif" file per changed ROM that is XORed onto it.
//
// A version that cannot be made whole fails the init: a game that mixes two versions is worse than
// one that does not start.
#include <algorithm>
#include <cstring>

#include "cind/cind_driver.h"
#include "cind/cind_log.h"
#include "cind/cind_memory.h"
#include "cind/drv/neogeo/neo_cart.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cind/load.h"
#include "cind/host_settings.h"

#define COUNT(list) (sizeof(list) / sizeof((list)[0]))

namespace {

constexpr uint32_t kScratchSize = 0x1000000;

void DifFailure(int index, const char* why) {
  char* name = nullptr;
  CindDrvGetRomName(&name, uint32_t(index), 0);
  cprintf(3, "Cartridge \"%s\": difference file %d (\"%s\") %s.\n", NeoCartRowName(), index, name ? name : "",
          why);
  NeoCartFail();
}

// The length of an entry that exists, or 0.
uint32_t EntryLength(int index) {
  CindRomDesc ri = {};
  if (CindDrvGetRomInfo(&ri, uint32_t(index)) != 0 || ri.type == 0) return 0;
  return ri.length;
}

}  // namespace

bool NeoApplyDif(NeoCartArea area, uint32_t start, uint32_t length, int index, bool pair) {
  uint8_t* target = NeoCartAreaBase(area);
  if (!target || length > kScratchSize || uint64_t(start) + length > NeoCartAreaSize(area)) {
    DifFailure(index, "patches a stretch outside its area");
    return false;
  }
  // A pair lies byte-interleaved in the scratch block, so each file may be half as long.
  const uint32_t first = EntryLength(index), second = pair ? EntryLength(index + 1) : 1;
  const uint64_t room = pair ? kScratchSize / 2 : kScratchSize;
  if (first == 0 || second == 0) {
    DifFailure(first == 0 ? index : index + 1, "is missing from the set");
    return false;
  }
  if (first > room || second > room) {
    DifFailure(first > room ? index : index + 1, "is longer than the stretch it patches can take");
    return false;
  }
  uint8_t* scratch = CindMalloc(kScratchSize);  // comes zero-filled: bytes no file fills change nothing
  if (!scratch) {
    DifFailure(index, "found no memory to load into");
    return false;
  }
  bool loaded = pair ? CindLoadRom(scratch, index, 2) == 0 && CindLoadRom(scratch + 1, index + 1, 2) == 0
                     : CindLoadRom(scratch, index, 1) == 0;
  if (loaded) {
    // Past what the files filled the block is zero and would change nothing.
    const uint64_t filled = pair ? 2 * uint64_t(std::max(first, second)) : first;
    const uint32_t end = uint32_t(std::min<uint64_t>(length, filled));
    uint8_t* out = target + start;
    for (uint32_t j = 0; j < end; j++) out[j] ^= scratch[j];
  }
  CindFree(scratch);
  if (!loaded) DifFailure(index, "could not be loaded");
  return loaded;
}

// ---- Steps of the version hooks ----------------------------------------------------------------------

namespace {

struct DifStep {
  NeoCartArea area;
  uint32_t first, last;  // the stretch, inclusive
  int index;
  bool pair;
};

constexpr bool PAIR = true, ONE = false;

bool RunDifs(const DifStep* steps, size_t count) {
  for (size_t k = 0; k < count; k++) {
    const DifStep& s = steps[k];
    if (!NeoApplyDif(s.area, s.first, s.last - s.first + 1, s.index, s.pair)) return false;
  }
  return true;
}

#define DIFS(name, ...) const DifStep name[] = {__VA_ARGS__}
#define RUN(steps) RunDifs(steps, COUNT(steps))

DIFS(sengk3ebDifs, {NEO_AREA_PROGRAM, 0, 0xFFFFF, 12, ONE});
DIFS(kof96aeDifs, {NEO_AREA_PROGRAM, 0, 0xFFFFF, 19, ONE}, {NEO_AREA_PROGRAM, 0x100000, 0x4FFFFF, 20, ONE},
     {NEO_AREA_TEXT, 0, 0x1FFFF, 21, ONE}, {NEO_AREA_SPRITES, 0x1000000, 0x17FFFFF, 22, PAIR},
     {NEO_AREA_SPRITES, 0x2000000, 0x27FFFFF, 24, PAIR}, {NEO_AREA_SPRITES, 0x2800000, 0x2FFFFFF, 26, PAIR},
     {NEO_AREA_Z80, 0, 0x1FFFF, 28, ONE});
DIFS(kof96aeAdpcmDifs, {NEO_AREA_ADPCMA, 0x800000, 0xBFFFFF, 29, ONE});
DIFS(kof97tDifs, {NEO_AREA_PROGRAM, 0, 0xFFFFF, 13, ONE}, {NEO_AREA_PROGRAM, 0x100000, 0x4FFFFF, 14, ONE},
     {NEO_AREA_TEXT, 0, 0x1FFFF, 15, ONE}, {NEO_AREA_SPRITES, 0, 0xFFFFFF, 16, PAIR},
     {NEO_AREA_SPRITES, 0x2000000, 0x2FFFFFF, 18, PAIR});
DIFS(kof97aeDifs, {NEO_AREA_PROGRAM, 0, 0xFFFFF, 15, ONE}, {NEO_AREA_PROGRAM, 0x100000, 0x4FFFFF, 16, ONE});
DIFS(kof98aeDifs, {NEO_AREA_PROGRAM, 0, 0xFFFFF, 21, ONE}, {NEO_AREA_PROGRAM, 0x100000, 0x6FFFFF, 22, ONE},
     {NEO_AREA_TEXT, 0, 0x1FFFF, 23, ONE});
DIFS(kof98aeSpriteDifs, {NEO_AREA_SPRITES, 0, 0xFFFFFF, 24, PAIR},
     {NEO_AREA_SPRITES, 0x5000000, 0x5FFFFFF, 26, PAIR});
DIFS(kof98cbDifs, {NEO_AREA_PROGRAM, 0, 0xFFFFF, 16, ONE}, {NEO_AREA_TEXT, 0, 0x1FFFF, 17, ONE});
DIFS(kof98mixDifs, {NEO_AREA_PROGRAM, 0, 0xFFFFF, 18, ONE}, {NEO_AREA_PROGRAM, 0x100000, 0x4FFFFF, 19, ONE},
     {NEO_AREA_TEXT, 0, 0x1FFFF, 20, ONE}, {NEO_AREA_SPRITES, 0x4000000, 0x4FFFFFF, 21, PAIR});
DIFS(kof98pfeDifs, {NEO_AREA_PROGRAM, 0x100000, 0x4FFFFF, 17, ONE});
DIFS(kof99tDifs, {NEO_AREA_PROGRAM, 0, 0xFFFFF, 16, ONE}, {NEO_AREA_PROGRAM, 0x100000, 0x4FFFFF, 17, ONE});
DIFS(kof99eurDifs, {NEO_AREA_PROGRAM, 0, 0xFFFFF, 16, ONE}, {NEO_AREA_PROGRAM, 0x100000, 0x4FFFFF, 17, ONE},
     {NEO_AREA_TEXT, 0, 0x1FFFF, 18, ONE}, {NEO_AREA_SPRITES, 0x1000000, 0x1FFFFFF, 19, PAIR},
     {NEO_AREA_SPRITES, 0x2000000, 0x2FFFFFF, 21, PAIR});
DIFS(kof2kotcDifs, {NEO_AREA_PROGRAM, 0, 0xFFFFF, 16, ONE}, {NEO_AREA_PROGRAM, 0x100000, 0x4FFFFF, 17, ONE},
     {NEO_AREA_SPRITES, 0, 0xFFFFFF, 18, PAIR}, {NEO_AREA_SPRITES, 0x1000000, 0x1FFFFFF, 20, PAIR},
     {NEO_AREA_SPRITES, 0x3000000, 0x3FFFFFF, 22, PAIR});
DIFS(kf2k23rdDifs, {NEO_AREA_PROGRAM, 0, 0xFFFFF, 14, ONE}, {NEO_AREA_PROGRAM, 0x100000, 0x4FFFFF, 15, ONE},
     {NEO_AREA_SPRITES, 0, 0xFFFFFF, 16, PAIR});

// A patch that lies outside a program given by a romdata set is left out, as the fixes are.
void Poke(uint32_t offset, uint8_t value) { NeoCartPokeByte(offset, value); }
void PokeWord(uint32_t offset, uint16_t value) { NeoCartPokeWord(offset, value); }

}  // namespace

void sengk3ebRomsLoaded() { RUN(sengk3ebDifs); }
void kof96aeRomsLoaded() { RUN(kof96aeDifs); }

void kof97tRomsLoaded() {
  for (const auto& entry : kof97tPatchTable) Poke(entry[0], uint8_t(entry[1]));
}
void kof97tPostLoad2() { RUN(kof97tDifs); }

void kof97aeRomsLoaded() {
  if (RUN(kof97aeDifs) && NeoCartPeekWord(0x9B12A) == 0x48E7) PokeWord(0x9B12A, 0x6038);
}

void kof98aeRomsLoaded() {
  if (!RUN(kof98aeDifs)) return;
  // Version 1 has no second half of the text ROM.
  const uint32_t size = std::min<uint32_t>(NeoCartAreaSize(NEO_AREA_TEXT), 0x40000);
  if (size > 0x20000) std::memset(NeoCartAreaBase(NEO_AREA_TEXT) + 0x20000, 0, size - 0x20000);
  RUN(kof98aeSpriteDifs);
}

void kof98cbRomsLoaded() { RUN(kof98cbDifs); }
void kof98mixRomsLoaded() { RUN(kof98mixDifs); }

// The hooks that serve both versions read the choice where the init recorded it, as the sub-driver.
void kof98pfeRomsLoaded() {
  if (nCindDrvSubActive == 1 && !RUN(kof98pfeDifs)) return;
  NeoRewriteHackOpcodes(0, 0x100000);
  NeoRewriteHackOpcodes(0x500000, 0x520000);
  PokeWord(0x501AF4, 0x4E71);
  Poke(0x501B19, 0x60);
  Poke(0x501CA3, 0x60);
}

void kof99tRomsLoaded() { RUN(kof99tDifs); }

void kof99eurRomsLoaded() {
  if (nCindDrvSubActive == 1 && !RUN(kof99eurDifs)) return;
  if (!bDoIpsPatch) Poke(0x2ABE9, 0x65);  // an IPS patch set brings its own fix
}

void kof2kotcRomsLoaded() { RUN(kof2kotcDifs); }
void kf2k23rdRomsLoaded() { RUN(kf2k23rdDifs); }

void kf10thuoRomsLoaded() {
  PokeWord(0xE002C, 0x6263);
  PokeWord(0xE003A, 0x3736);
  PokeWord(0xE0048, 0x4E75);
}

// ---- The inits ------------------------------------------------------------------------------------------

namespace {

struct SubVersion {
  const char* name;
  void (*romsLoaded)();
};

// Reads the switch once, names the sub-driver and fills the version's hook.
int Choose(const SubVersion (&versions)[2]) {
  const int v = NeoFakeDip1 & 1;
  nCindDrvSubActive = v;
  pszCustomNameA = const_cast<char*>(versions[v].name);
  if (versions[v].romsLoaded) NeoCallbackActive->OnRomsLoaded = versions[v].romsLoaded;
  return v;
}

int ChooseAndInit(const SubVersion (&versions)[2]) {
  Choose(versions);
  return NeoCartInit();
}

#define KOF10TH "The King of Fighters 10th Anniversary"
#define KOF98 "The King of Fighters '98 - The Slugfest / King of Fighters '98 - Dream Match Never Ends"

}  // namespace

int sengk3ebInit() {
  return ChooseAndInit({{"Sengoku 3 / Sengoku Densho 2001 (" NEO_CART_SENGK3EB_LABEL ", Hack)", nullptr},
                        {"Sengoku 3 / Sengoku Densho 2001 (" NEO_CART_SENGK3EB_LABEL " earlier, Hack)",
                         sengk3ebRomsLoaded}});
}

// NeoInit loads the ADPCM-A area only after the hook has run, so version 1 patches it here.
int kof96aeInit() {
  const int v = Choose({{"The King of Fighters '96 (Anniversary, Build 2.3.0320, Hack)", nullptr},
                        {"The King of Fighters '96 (Anniversary, earlier, Hack)", kof96aeRomsLoaded}});
  int result = NeoCartInit();
  if (result != 0) return result;
  if (v == 1 && !RUN(kof96aeAdpcmDifs)) return 1;
  return 0;
}

// Version 1's third sprite pair is twice as long as version 0's.
int kof97tInit() {
  const int v = Choose({{"The King of Fighters '97 (Optimized, Hack)", kof97tRomsLoaded},
                        {"The King of Fighters '97 (Optimized 2020, Hack)", kof97tPostLoad2}});
  if (v == 1) pNRI->nSprites = 0x800000;
  return NeoCartInit();
}

int kof97aeInit() {
  return ChooseAndInit({{"The King of Fighters '97 (Anniversary, Build 2.1.0212, Hack))", nullptr},
                        {"The King of Fighters '97 (Anniversary, Build 2.1.1811, Hack)", kof97aeRomsLoaded}});
}

int kof98aeInit() {
  return ChooseAndInit(
      {{KOF98 " (Anniversary 2016, Hack)", nullptr}, {KOF98 " (Anniversary 2007, Hack)", kof98aeRomsLoaded}});
}

int kof98cbInit() {
  return ChooseAndInit(
      {{KOF98 " (Original Combo, Hack)", nullptr}, {KOF98 " (" NEO_CART_GROUP1 " Combo, Hack)", kof98cbRomsLoaded}});
}

int kof98mixInit() {
  return ChooseAndInit({{KOF98 " (Unlimited by " NEO_CART_GROUP1 ", Hack)", nullptr},
                        {KOF98 " (Original Unlimited, Hack)", kof98mixRomsLoaded}});
}

// Both versions rewrite the program's opcodes, also in the stretch that the window shows.
int kof98pfeInit() {
  int result = ChooseAndInit({{KOF98 " (Plus Final Edition by " NEO_CART_GROUP1 ", Hack)", kof98pfeRomsLoaded},
                              {KOF98 " (Plus Final Edition, Original, Hack)", kof98pfeRomsLoaded}});
  if (result != 0) return result;
  NeoCartMapWindow(0x500000, 0x20000);
  return 0;
}

#define KOF99 "The King of Fighters '99 - Millennium Battle"

int kof99tInit() {
  return ChooseAndInit({{KOF99 " (Optimized by " NEO_CART_GROUP1 ", Hack)", nullptr},
                        {KOF99 " (Optimized by " NEO_CART_GROUP2 ", Hack)", kof99tRomsLoaded}});
}

int kof99eurInit() {
  return ChooseAndInit(
      {{KOF99 " (Original Evolution Ultra Remix, Hack)", kof99eurRomsLoaded},
       {KOF99 " (" NEO_CART_GROUP1 " Evolution Ultra Remix, Hack)", kof99eurRomsLoaded}});
}

int kof2kotcInit() {
  return ChooseAndInit({{"The King of Fighters 2000 (OTC by " NEO_CART_GROUP2 ", Hack)", nullptr},
                        {"The King of Fighters 2000 (OTC by " NEO_CART_GROUP1 ", Hack)", kof2kotcRomsLoaded}});
}

int kf2k23rdInit() {
  return ChooseAndInit({{"The King of Fighters 2002 (3rd Strike of Orochi by " NEO_CART_GROUP1 ", Hack)", nullptr},
                        {"The King of Fighters 2002 (3rd Strike of Orochi by " NEO_CART_GROUP2 ", Hack)",
                         kf2k23rdRomsLoaded}});
}

int kf10thuoInit() {
  return ChooseAndInit({{KOF10TH " (Optimized 2020 by " NEO_CART_GROUP1 ", Hack)", nullptr},
                        {KOF10TH " (Optimized 2020 by " NEO_CART_HACKER ", Hack)", kf10thuoRomsLoaded}});
}

// ---- mslug3x: six versions, whole ROMs per version ---------------------------------------------------

// By the number of the version's bit (0 to 4): its program ROM and its first sprite ROM; the second
// sprite ROM, the Z80 program and the ADPCM-A ROM follow the first sprite ROM.
const uint8_t mslug3xVersionRoms[2][5] = {{6, 9, 15, 20, 25}, {7, 11, 16, 21, 26}};

namespace {

const char* const szMslug3xNames[6] = {
    "Metal Slug 3X (Release)",       "Metal Slug 3X (Public Beta)",   "Metal Slug 3X (Development 0)",
    "Metal Slug 3X (Development 1)", "Metal Slug 3X (Development 2)", "Metal Slug 3X (Development 3)",
};

// The bit number of a version value, or -1 for the release (0) and for any value the switch does
// not offer (several bits), which runs as the release.
int VersionBit(int value) {
  for (int k = 0; k < 5; k++) {
    if (value == 1 << k) return k;
  }
  return -1;
}

}  // namespace

// Reads the version the init recorded as the sub-driver.
void mslug3xRomsLoaded() {
  const int k = VersionBit(nCindDrvSubActive);
  if (k < 0) return;
  if ((k == 1 || k == 2) && !NeoCartLoad(NEO_AREA_TEXT, 0, 10, 1)) return;  // the first two development builds
  const int program = mslug3xVersionRoms[0][k], sprite = mslug3xVersionRoms[1][k];
  if (!NeoCartLoad(NEO_AREA_PROGRAM, 0, program, 1) || !NeoCartLoad(NEO_AREA_SPRITES, 0, sprite, 2) ||
      !NeoCartLoad(NEO_AREA_SPRITES, 1, sprite + 1, 2))
    return;
  if (k >= 1) NeoCartLoad(NEO_AREA_Z80, 0, sprite + 2, 1);
}

int mslug3xInit() {
  const int k = VersionBit(NeoFakeDip1 & 0x1F);
  nCindDrvSubActive = k < 0 ? 0 : 1 << k;
  pszCustomNameA = const_cast<char*>(szMslug3xNames[k + 1]);
  if (k >= 0) NeoCallbackActive->OnRomsLoaded = mslug3xRomsLoaded;
  int result = NeoCartInit();
  if (result != 0) return result;
  // The development builds' ADPCM-A files fill the first half of the area; the rest stays the
  // release's. NeoInit loads the area after the hook, so it is reloaded here.
  if (k >= 1 && !NeoCartLoad(NEO_AREA_ADPCMA, 0, mslug3xVersionRoms[1][k] + 3, 1)) return 1;
  return 0;
}
