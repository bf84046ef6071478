// The cartridge driver list: rows 3 to 704 of the driver table, their ROM, input and DIP lists and
// the per-game set-up that some rows run around the cartridge machine's NeoInit. The records, the
// ROM lists and their accessors are generated from neo_cart_rows.txt.
#pragma once

#include <cstdint>

#include "cind/cind_driver.h"

// ---- The rows -----------------------------------------------------------------------------------

enum NeoCartInitKind : uint8_t {
  NEO_CART_INIT_NEO,       // the cartridge machine's NeoInit
  NEO_CART_INIT_GAME,      // a per-game set-up of this list, which calls NeoInit
  NEO_CART_INIT_SPECIFIC,  // a set-up of the row's own that this core does not hold
};

// What a row's record does not show: its set-up and the length of its own ROM list.
struct NeoCartRow {
  CindDriver* driver;
  int (*init)();  // NeoInit or the per-game set-up; null for a row-specific one
  NeoCartInitKind initKind;
  bool specificExit, specificScan;  // the row would need an exit or a state scan of its own
  uint8_t romEntries;               // 0 when the catalogue gives no list
};

constexpr uint32_t NEO_CART_FIRST_ROW = 3;
constexpr uint32_t NEO_CART_ROWS = 702;  // rows 3 to 704
extern const NeoCartRow NeoCartRows[NEO_CART_ROWS];

// The running row's short name for log lines ("?" when no row is selected).
const char* NeoCartRowName();

// The Init slot of every row without its own ROM list: it runs from a romdata set or refuses.
int NeoCartUnlistedInit();
// The Init slot of every row whose set-up this core does not hold: it always refuses.
int NeoCartSpecificInit();

// ---- ROM accessors (the pick rule shared by every row's pair) -------------------------------------

extern const CindRomDesc emptyRomDesc;
extern const CindRomDesc irrmazeBiosRomList[40];
extern const CindRomDesc ms5pcbBiosRomList[40];
extern const CindRomDesc kf2k3pcbBiosRomList[40];
// The entry that index i names for a row with the given own list and BIOS part; null when the
// index lies past the BIOS part.
const CindRomDesc* NeoCartPick(uint32_t i, const CindRomDesc* list, uint32_t n, const CindRomDesc* bios);
int NeoCartRomInfo(CindRomDesc* desc, uint32_t i, const CindRomDesc* list, uint32_t n, const CindRomDesc* bios);
int NeoCartRomName(char** name, uint32_t i, int alias, const CindRomDesc* list, uint32_t n,
                   const CindRomDesc* bios);

// ---- Input and DIP lists ------------------------------------------------------------------------

// Every input and DIP list accessor of the Neo Geo rows: a copy of entry i, 1 past the list's end.
template <typename Desc>
inline int NeoListInfo(const Desc* list, uint32_t count, Desc* desc, uint32_t i) {
  if (i >= count) return 1;
  if (desc) *desc = list[i];
  return 0;
}

int neogeoInputInfo(CindInputDesc* desc, uint32_t i);
int neogeoDIPInfo(CindDIPDesc* desc, uint32_t i);

int mahretsuInputInfo(CindInputDesc* desc, uint32_t i);
int kizuna4pInputInfo(CindInputDesc* desc, uint32_t i);
int irrmazeInputInfo(CindInputDesc* desc, uint32_t i);
int popbouncInputInfo(CindInputDesc* desc, uint32_t i);
int vlinerInputInfo(CindInputDesc* desc, uint32_t i);
int kof97plcInputInfo(CindInputDesc* desc, uint32_t i);

int nam1975DIPInfo(CindDIPDesc* desc, uint32_t i);
int mahretsuDIPInfo(CindDIPDesc* desc, uint32_t i);
int kizuna4pDIPInfo(CindDIPDesc* desc, uint32_t i);
int lastbladDIPInfo(CindDIPDesc* desc, uint32_t i);
int irrmazeDIPInfo(CindDIPDesc* desc, uint32_t i);
int mslug2DIPInfo(CindDIPDesc* desc, uint32_t i);
int ms5pcbDIPInfo(CindDIPDesc* desc, uint32_t i);
int kf2k3pcbDIPInfo(CindDIPDesc* desc, uint32_t i);
int ironcladDIPInfo(CindDIPDesc* desc, uint32_t i);
int popbouncDIPInfo(CindDIPDesc* desc, uint32_t i);
int mslugxcqiDIPInfo(CindDIPDesc* desc, uint32_t i);
int samsho2peDIPInfo(CindDIPDesc* desc, uint32_t i);
int sengk3ebDIPInfo(CindDIPDesc* desc, uint32_t i);
int kof96aeDIPInfo(CindDIPDesc* desc, uint32_t i);
int kof97plcDIPInfo(CindDIPDesc* desc, uint32_t i);
int kof97bsDIPInfo(CindDIPDesc* desc, uint32_t i);
int kof97tDIPInfo(CindDIPDesc* desc, uint32_t i);
int kof97aeDIPInfo(CindDIPDesc* desc, uint32_t i);
int kof98aeDIPInfo(CindDIPDesc* desc, uint32_t i);
int kof98cbDIPInfo(CindDIPDesc* desc, uint32_t i);
int kof98mixDIPInfo(CindDIPDesc* desc, uint32_t i);
int kof99tDIPInfo(CindDIPDesc* desc, uint32_t i);
int kof2kotcDIPInfo(CindDIPDesc* desc, uint32_t i);
int kof2k1bsDIPInfo(CindDIPDesc* desc, uint32_t i);
int kf10thuoDIPInfo(CindDIPDesc* desc, uint32_t i);
int fourplayDIPInfo(CindDIPDesc* desc, uint32_t i);
int bpanicdxDIPInfo(CindDIPDesc* desc, uint32_t i);
int mslug3xDIPInfo(CindDIPDesc* desc, uint32_t i);

// The hack groups, the hacker and the labels that DIP values and sub-version names credit; the
// catalogue does not name them, so these are neutral stand-ins, each distinct.
#define NEO_CART_GROUP1 "Group A"
#define NEO_CART_GROUP2 "Group B"
#define NEO_CART_HACKER "Hacker C"
#define NEO_CART_SENGK3EB_LABEL "Enhanced Build"
#define NEO_CART_CQI_LABEL "Hack option"

// ---- Per-game set-up: loaders, windows, fixes and the link port (neo_cart_setup.cpp) -------------

int nam1975Init();
int ridheroInit();
int alpham2pInit();
int aof2aInit();
int grimhlspaInit();
int samsho2kInit();
int dnmr1aInit();
int lastbladInit();
int mslug2Init();
int s1945pInit();
int fightfevaInit();
int vlinerInit();
int pulstaraInit();
int doubldspInit();
int lastblspInit();
int mslug3cqiInit();
int mslug3cqtInit();
int mslug4cqiInit();
int mslug5cqiInit();
int samsh2spInit();
int kof95spInit();
int kof97plcInit();
int kof97invInit();
int kof98cpInit();
int kof98bscInit();
int kof99cbInit();
int kof2002mInit();
int kf2k2ps2reInit();
int kf2k2p17Init();
int kof2k2omgInit();
int fourplayInit();
int syscheckInit();
int neo2048Init();
int cphdInit();
int neopongaInit();
int neotrisInit();

void alpham2pRomsLoaded();
void aof2aRomsLoaded();
void grimhlspaRomsLoaded();
void samsho2kRomsLoaded();
void dnmr1aRomsLoaded();
void fightfevaRomsLoaded();
void pulstaraRomsLoaded();
void kof2k2omgRomsLoaded();
void syscheckRomsLoaded();
void neo2048RomsLoaded();
void doubldspRomsLoaded();
void kof95spRomsLoaded();
void kof97plcRomsLoaded();
void kof97invRomsLoaded();
void kof98bscRomsLoaded();
void kof99cbRomsLoaded();
void kof2002mRomsLoaded();

void ridheroMapHandlers();
int ridheroScan(int action, int* minVersion);
uint8_t ridheroLinkReadByte(uint32_t address);
uint16_t ridheroLinkReadWord(uint32_t address);
extern uint8_t ridheroLinkStatus;

// Maps length bytes of the program image from first at 68000 address 0x900000 as ROM; a window that
// lies outside the image stays unmapped.
void NeoCartMapWindow(uint32_t first, uint32_t length);

// Every word 0x4E7C of the program image from offset first up to end (exclusive) becomes 0x4E75 and
// every 0x4E7D becomes 0x4E71; the range is cut to the image.
void NeoRewriteHackOpcodes(uint32_t first, uint32_t end);

// ---- The areas of the active slot that the hooks write, and their checked writes ------------------

enum NeoCartArea : uint8_t { NEO_AREA_PROGRAM, NEO_AREA_TEXT, NEO_AREA_SPRITES, NEO_AREA_Z80, NEO_AREA_ADPCMA };

uint8_t* NeoCartAreaBase(NeoCartArea area);
uint32_t NeoCartAreaSize(NeoCartArea area);
// Loads ROM index into the area at offset with the gap, after checking that the entry exists and its
// bytes fit the area. A failure is logged and remembered; the running init then fails.
bool NeoCartLoad(NeoCartArea area, uint32_t offset, int index, int gap);
// Writes into the program image when the bytes lie inside it; false (nothing written) otherwise.
bool NeoCartPokeByte(uint32_t offset, uint8_t value);
bool NeoCartPokeWord(uint32_t offset, uint16_t value);
// The word at an even offset of the program image, or -1 when it lies outside.
int NeoCartPeekWord(uint32_t offset);
// Marks the running set-up as failed after a hook has logged why.
void NeoCartFail();
// Runs NeoInit and then answers 1 when a hook failed during it.
int NeoCartInit();

// ---- Version patches by Fake Dip 1 (neo_cart_patches.cpp) -----------------------------------------

void nam1975Reset();
void lastbladReset();
void mslug2Reset();
void mslug3cqiReset();
void neotrisReset();

extern int32_t nCqiPatchRow;
extern const uint32_t cqiPatchTable[6][6];
extern const uint32_t lastbladPatchTable[3][76];
struct Mslug2PatchTable {
  uint32_t offset[62];
  uint8_t value[2][62];
};
extern const Mslug2PatchTable mslug2PatchTable;

// ---- Sub-versions and XOR patch files (neo_cart_versions.cpp) -------------------------------------

int sengk3ebInit();
int kof96aeInit();
int kof97tInit();
int kof97aeInit();
int kof98aeInit();
int kof98cbInit();
int kof98mixInit();
int kof98pfeInit();
int kof99tInit();
int kof99eurInit();
int kof2kotcInit();
int kf2k23rdInit();
int kf10thuoInit();
int mslug3xInit();

void sengk3ebRomsLoaded();
void kof96aeRomsLoaded();
void kof97tRomsLoaded();
void kof97tPostLoad2();
void kof97aeRomsLoaded();
void kof98aeRomsLoaded();
void kof98cbRomsLoaded();
void kof98mixRomsLoaded();
void kof98pfeRomsLoaded();
void kof99tRomsLoaded();
void kof99eurRomsLoaded();
void kof2kotcRomsLoaded();
void kf2k23rdRomsLoaded();
void kf10thuoRomsLoaded();
void mslug3xRomsLoaded();

// XORs one difference file (or a byte-interleaved pair) onto length bytes of the area from start.
// False, logged, when no scratch block is free, the file does not load or does not fit.
bool NeoApplyDif(NeoCartArea area, uint32_t start, uint32_t length, int index, bool pair);

extern const uint32_t kof97tPatchTable[361][2];
extern const uint8_t mslug3xVersionRoms[2][5];
