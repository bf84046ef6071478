// The Neo Geo system rows: the BIOS archive, the multi-slot MVS system and the CDZ, with their ROM,
// input and DIP lists. The default input and DIP lists and the BIOS list serve the cartridge rows.
#include "cind/drv/neogeo/neo_cart.h"
#include "cind/drv/neogeo/neogeo.h"

#include "cind/cind_driver.h"
#include "cind/host_settings.h"

// Defines three system rows and the tables behind them. A row's callbacks bind its lists to shared
// helpers: RomInfo and RomName fetch a ROM entry through Pick, which lets a loaded romdata set
// stand in for the list, and NeoListInfo serves the input and DIP entries. The lists are tied
// together by position: a DIP list opens with the index of its first switch byte in the matching
// input list and numbers the others from there, so inserting an input shifts what the switches
// address. Static asserts pin the list lengths.
#define COUNT(list) (sizeof(list) / sizeof((list)[0]))

// ---- ROM lists -----------------------------------------------------------------------------------

CindRomDesc neogeoBiosRomList[] = {
    {(char*)"sp-s3.sp1", 0x20000, 0x91b64be3, 0x07100000},
    {(char*)"sp-s2.sp1", 0x20000, 0x9036d879, 0x0f100000},
    {(char*)"sp-s.sp1", 0x20000, 0xc7f2fa45, 0x0f100000},
    {(char*)"sp-u2.sp1", 0x20000, 0xe72943de, 0x0f100000},
    {(char*)"sp1-u2", 0x20000, 0x62f021f4, 0x0f100000},
    {(char*)"sp-e.sp1", 0x20000, 0x2723a5b5, 0x0f100000},
    {(char*)"sp1-u4.bin", 0x20000, 0x1179a30f, 0x0f100000},
    {(char*)"sp1-u3.bin", 0x20000, 0x2025b7a2, 0x0f100000},
    {(char*)"vs-bios.rom", 0x20000, 0xf0e8f27d, 0x0f100000},
    {(char*)"sp-j2.sp1", 0x20000, 0xacede59c, 0x0f100000},
    {(char*)"sp1.jipan.1024", 0x20000, 0x9fb0abe4, 0x0f100000},
    {(char*)"sp-45.sp1", 0x80000, 0x03cc9f6a, 0x0f100000},
    {(char*)"sp-j3.sp1", 0x80000, 0x486cb450, 0x0f100000},
    {(char*)"japan-j3.bin", 0x20000, 0xdff6d41f, 0x0f100000},
    {(char*)"sp1-j3.bin", 0x20000, 0xfbc6d469, 0x0f100000},
    {(char*)"neo-po.bin", 0x20000, 0x16d0c132, 0x0f100000},
    {(char*)"neo-epo.bin", 0x20000, 0xd27a71f1, 0x0f100000},
    {(char*)"neodebug.bin", 0x20000, 0x698ebb7d, 0x0f100000},
    {(char*)"sp-1v1_3db8c.bin", 0x20000, 0x162f0ebe, 0x0f100000},
    {(char*)"uni-bios_4_0.rom", 0x20000, 0xa7aab458, 0x0f100000},
    {(char*)"uni-bios_3_3.rom", 0x20000, 0x24858466, 0x0f100000},
    {(char*)"uni-bios_3_2.rom", 0x20000, 0xa4e8b9b3, 0x0f100000},
    {(char*)"uni-bios_3_1.rom", 0x20000, 0x0c58093f, 0x0f100000},
    {(char*)"uni-bios_3_0.rom", 0x20000, 0xa97c89a9, 0x0f100000},
    {(char*)"uni-bios_2_3.rom", 0x20000, 0x27664eb5, 0x0f100000},
    {(char*)"uni-bios_2_3o.rom", 0x20000, 0x601720ae, 0x0f100000},
    {(char*)"uni-bios_2_2.rom", 0x20000, 0x2d50996a, 0x0f100000},
    {(char*)"uni-bios_2_1.rom", 0x20000, 0x8dabf76b, 0x0f100000},
    {(char*)"uni-bios_2_0.rom", 0x20000, 0x0c12c2ad, 0x0f100000},
    {(char*)"uni-bios_1_3.rom", 0x20000, 0xb24b44a0, 0x0f100000},
    {(char*)"uni-bios_1_2.rom", 0x20000, 0x4fa698e9, 0x0f100000},
    {(char*)"uni-bios_1_2o.rom", 0x20000, 0xe19d3ce9, 0x0f100000},
    {(char*)"uni-bios_1_1.rom", 0x20000, 0x5dda0d84, 0x0f100000},
    {(char*)"uni-bios_1_0.rom", 0x20000, 0x0ce453a0, 0x0f100000},
    {(char*)"neopen.sp1", 0x20000, 0xcb915e76, 0x0f100000},
    {(char*)"", 0, 0, 0},
    {(char*)"", 0, 0, 0},
    {(char*)"sm1.sm1", 0x20000, 0x94416d67, 0x03100000},
    {(char*)"sfix.sfix", 0x20000, 0xc2ea0cfd, 0x02200000},
    {(char*)"000-lo.lo", 0x20000, 0x5a86cff2, 0x03000000},
};

// NEO_BIOS_ROMS is also the size of the MVS copy and the bound the callbacks pass on, so adding a
// ROM here means changing that constant too.
static_assert(COUNT(neogeoBiosRomList) == NEO_BIOS_ROMS);

// The multi-slot system names the two-slot USA BIOS after its board.
static CindRomDesc neogeoMVSBiosRomList[NEO_BIOS_ROMS];
// A writable array with static storage, because the name field is a plain char pointer and the
// list keeps pointing at it.
static char szMVSUsaName[] = "usa_2slt.bin";

// The first four entries stand in the order of the "BIOS" switch values in neocdzDIPList: value
// 0x02 is Universe BIOS 3.3, and entry 2 is uni-bioscd33.rom. Keep the two in step when adding or
// moving an image.
static CindRomDesc neocdzRomList[] = {
    {(char*)"neocd.bin", 0x80000, 0xdf9de490, 0x03100000},
    {(char*)"neocd_sz.rom", 0x80000, 0x42f6b6c4, 0x0b100000},
    {(char*)"uni-bioscd33.rom", 0x80000, 0xff3abc59, 0x0b100000},
    {(char*)"uni-bioscd32.rom", 0x80000, 0x0ffb3127, 0x0b100000},
    {(char*)"", 0, 0, 0},
    {(char*)"000-lo.lo", 0x20000, 0x5a86cff2, 0x03100000},
};

// Builds the list on first use. Static storage starts zeroed, so a null name in entry 0 means it
// has not been filled yet; the copy gives that entry a name, and later calls return the finished
// list at once.
static const CindRomDesc* MVSList() {
  if (!neogeoMVSBiosRomList[0].name) {
    for (int i = 0; i < NEO_BIOS_ROMS; i++) neogeoMVSBiosRomList[i] = neogeoBiosRomList[i];
    // Entry 3 is sp-u2.sp1 in the source list. Its length, checksum and type stay as copied and
    // just the file name differs, so the same image is looked for under another name.
    neogeoMVSBiosRomList[3].name = szMVSUsaName;
  }
  return neogeoMVSBiosRomList;
}

// A loaded romdata set answers the ROM lists in place of the rows' own; null past the list's end.
static const CindRomDesc* Pick(const CindRomDesc* list, uint32_t count, uint32_t i) {
  // The two bounds differ: nDescCount is itself an accepted index, while count is one past the
  // last. For the 40 BIOS entries, index 39 is the last one answered and 40 gives null.
  if (RomDataLoaded()) return i <= uint32_t(pRDI->nDescCount) ? &pDataRomDesc[i] : nullptr;
  return i < count ? &list[i] : nullptr;
}

// Returns 0 for an entry and 1 past the end, so a caller can step i upwards until it gets 1. A
// null desc just asks whether the entry exists. The name field of desc is left untouched; names
// come through RomName.
static int RomInfo(const CindRomDesc* list, uint32_t count, CindRomDesc* desc, uint32_t i) {
  const CindRomDesc* e = Pick(list, count, i);
  if (!e) return 1;
  if (desc) {
    desc->length = e->length;
    desc->crc = e->crc;
    desc->type = e->type;
  }
  return 0;
}

// A ROM has a single name here, so an alias number other than 0 is answered like an index past the
// end. The pointer handed out is the list's own string, not a copy, so the caller must not free
// it.
static int RomName(const CindRomDesc* list, uint32_t count, char** name, uint32_t i, int alias) {
  if (alias != 0) return 1;
  const CindRomDesc* e = Pick(list, count, i);
  if (!e) return 1;
  if (name) *name = e->name;
  return 0;
}

// This pair serves the BIOS list under its own names; the MVS pair below answers with the same
// entries apart from the renamed one.
static int neogeoRomListEntry(CindRomDesc* d, uint32_t i) { return RomInfo(neogeoBiosRomList, NEO_BIOS_ROMS, d, i); }
static int neogeoRomListName(char** n, uint32_t i, int a) { return RomName(neogeoBiosRomList, NEO_BIOS_ROMS, n, i, a); }
// Both MVS callbacks go through MVSList(), so the copy gets filled whichever of them is called
// first. Naming the array directly could hand out entries that are still zero.
static int NeoGeoMVSRomListEntry(CindRomDesc* d, uint32_t i) { return RomInfo(MVSList(), NEO_BIOS_ROMS, d, i); }
static int NeoGeoMVSRomListName(char** n, uint32_t i, int a) { return RomName(MVSList(), NEO_BIOS_ROMS, n, i, a); }
static int neocdzRomListEntry(CindRomDesc* d, uint32_t i) { return RomInfo(neocdzRomList, COUNT(neocdzRomList), d, i); }
static int neocdzRomListName(char** n, uint32_t i, int a) {
  return RomName(neocdzRomList, COUNT(neocdzRomList), n, i, a);
}

// ---- Input lists ---------------------------------------------------------------------------------

#define DIGITAL(name, byte, info) {(char*)name, CIT_DIGITAL, &(byte), (char*)info}
// Stores the address of the byte, so whoever sets the input through the list changes the driver's
// live variable. The argument therefore has to be an object with static storage.
#define DIPBYTE(name, byte) {(char*)name, CIT_DIPSWITCH, &(byte), (char*)"dip"}

// Expands to ten entries for one player. #p turns the number into text, so p = 2 gives "P2 Start"
// and "p2 start". button1 is the index of Start in NeoButton1 and Select takes the next one:
// player 1 uses 0 and 1, player 2 uses 2 and 3. Adding an entry here moves every input after it in
// all three lists, and with them the position each DIP list opens with.
#define PLAYER_INPUTS(p, joy, button1)                                          \
  DIGITAL("P" #p " Start", NeoButton1[button1], "p" #p " start"),                \
      DIGITAL("P" #p " Select", NeoButton1[button1 + 1], "p" #p " select"),      \
      DIGITAL("P" #p " Up", joy[0], "p" #p " up"),                               \
      DIGITAL("P" #p " Down", joy[1], "p" #p " down"),                           \
      DIGITAL("P" #p " Left", joy[2], "p" #p " left"),                           \
      DIGITAL("P" #p " Right", joy[3], "p" #p " right"),                         \
      DIGITAL("P" #p " Button A", joy[4], "p" #p " fire 1"),                     \
      DIGITAL("P" #p " Button B", joy[5], "p" #p " fire 2"),                     \
      DIGITAL("P" #p " Button C", joy[6], "p" #p " fire 3"),                     \
      DIGITAL("P" #p " Button D", joy[7], "p" #p " fire 4")

// Two players take positions 0 to 19, Reset is 20 and Test 21, which puts "System" at 22, the
// number that opens neocdzDIPList. From there the DIP entries call "System" input 0, "BIOS" input
// 1 and "Fake Dip 1" input 2.
static CindInputDesc neocdzInputList[] = {
    PLAYER_INPUTS(1, NeoJoy1, 0),
    PLAYER_INPUTS(2, NeoJoy2, 2),
    DIGITAL("Reset", NeoReset, "reset"),
    DIGITAL("Test", NeoDiag[0], "diag"),
    DIPBYTE("System", NeoSystem),
    DIPBYTE("BIOS", NeoCDBios),
    DIPBYTE("Fake Dip 1", NeoOverscan),
};

// "Dip 1" stands at position 25: two coins, twenty player inputs, Reset, Test and Service come
// before it. Counted from there, "System" is DIP input 2, "Slots" 3, "Fake Dip 2" 7 and "Fake Dip
// 3" 8, the numbers neogeoDIPList uses. A new input placed ahead of "Dip 1" needs a new opening
// number there; one placed among the switch bytes renumbers those after it.
CindInputDesc neogeoInputList[] = {
    DIGITAL("P1 Coin", NeoButton2[0], "p1 coin"),
    PLAYER_INPUTS(1, NeoJoy1, 0),
    DIGITAL("P2 Coin", NeoButton2[1], "p2 coin"),
    PLAYER_INPUTS(2, NeoJoy2, 2),
    DIGITAL("Reset", NeoReset, "reset"),
    DIGITAL("Test", NeoDiag[0], "diag"),
    DIGITAL("Service", NeoButton2[2], "service"),
    DIPBYTE("Dip 1", NeoInput[4]),
    DIPBYTE("Dip 2", NeoInput[5]),
    DIPBYTE("System", NeoSystem),
    DIPBYTE("Slots", nNeoNumSlots),
    DIPBYTE("Debug Dip 1", NeoDebugDip[0]),
    DIPBYTE("Debug Dip 2", NeoDebugDip[1]),
    DIPBYTE("Fake Dip 1", NeoFakeDip1),
    DIPBYTE("Fake Dip 2", NeoUniHW),
    DIPBYTE("Fake Dip 3", NeoOverscan),
};

// Row 1: the default list up to "System", then the debug bytes and the overscan byte.
static CindInputDesc NeoGeoMVSInputList[] = {
    DIGITAL("P1 Coin", NeoButton2[0], "p1 coin"),
    PLAYER_INPUTS(1, NeoJoy1, 0),
    DIGITAL("P2 Coin", NeoButton2[1], "p2 coin"),
    PLAYER_INPUTS(2, NeoJoy2, 2),
    DIGITAL("Reset", NeoReset, "reset"),
    DIGITAL("Test", NeoDiag[0], "diag"),
    DIGITAL("Service", NeoButton2[2], "service"),
    DIPBYTE("Dip 1", NeoInput[4]),
    DIPBYTE("Dip 2", NeoInput[5]),
    DIPBYTE("System", NeoSystem),
    DIPBYTE("Debug Dip 1", NeoDebugDip[0]),
    DIPBYTE("Debug Dip 2", NeoDebugDip[1]),
    DIPBYTE("Fake Dip 1", NeoOverscan),
};

// Twenty player inputs, Reset, Test and three switch bytes.
static_assert(COUNT(neocdzInputList) == 25);
static_assert(COUNT(neogeoInputList) == NEO_DEFAULT_INPUTS);
// Three fewer than the default list, which also has "Slots", the NeoFakeDip1 byte and the NeoUniHW
// byte. Without "Slots", the debug bytes move up to DIP inputs 3 and 4 and the overscan byte to 5.
static_assert(COUNT(NeoGeoMVSInputList) == 31);

// Has external linkage, unlike the other two input callbacks, so other source files can use the
// default list.
int neogeoInputInfo(CindInputDesc* d, uint32_t i) { return NeoListInfo(neogeoInputList, NEO_DEFAULT_INPUTS, d, i); }
static int NeoGeoMVSInputInfo(CindInputDesc* d, uint32_t i) {
  return NeoListInfo(NeoGeoMVSInputList, COUNT(NeoGeoMVSInputList), d, i);
}
static int neocdzInputInfo(CindInputDesc* d, uint32_t i) {
  return NeoListInfo(neocdzInputList, COUNT(neocdzInputList), d, i);
}

// ---- DIP lists -----------------------------------------------------------------------------------

#define HEADER(first) {first, 0xF0, 0x00, 0x00, nullptr}
// Gives the starting value of a switch byte under a mask. DEFAULT(0x01, 0x7F, 0x00) covers bits 0
// to 6 of input 1 and leaves bit 7 out.
#define DEFAULT(input, mask, value) {input, 0xFF, mask, value, nullptr}
// The count takes the place of a value and gives the number of choices that follow, not of table
// entries. A choice written with OPTION_IF fills two entries but counts once, so each "Coin
// chutes" group says 2 and is followed by four entries.
#define GROUP(flags, input, count, text) {input, flags, 0x00, count, (char*)text}
// A choice is in force when the input byte under mask equals value, so value must not have bits
// outside the mask. With mask 0x38 the settings therefore step by 8, from 0x00 to 0x38.
#define OPTION(input, mask, value, text) {input, 0x01, mask, value, (char*)text}
// An option valid while (input 2 & 0x3F) is 0x06 (flags 0x02), or while it is not (0x82).
#define OPTION_IF(flags, mask, value, text) {0, flags, mask, value, (char*)text}, {2, 0x00, 0x3F, 0x06, nullptr}

// The defaults pick "USA" for input 0 and "Auto" for input 2. Input 1 holds two switches: its
// default 0x00 means "Neo Geo CDZ" in bits 0 and 1 and, because bit 6 is clear, "Super Speed" as
// well. Making "Normal" the default would take 0x40.
static CindDIPDesc neocdzDIPList[] = {
    HEADER(22),
    DEFAULT(0x00, 0xFF, 0x01),
    DEFAULT(0x01, 0xFF, 0x00),
    DEFAULT(0x02, 0xFF, 0x00),

    GROUP(0xFD, 0, 4, "Region"),
    OPTION(0x00, 0x03, 0x00, "Japan"),
    OPTION(0x00, 0x03, 0x01, "USA"),
    OPTION(0x00, 0x03, 0x02, "Europe"),
    OPTION(0x00, 0x03, 0x03, "Portugese"),

    GROUP(0xFD, 1, 4, "BIOS"),
    OPTION(0x01, 0x03, 0x00, "Neo Geo CDZ"),
    OPTION(0x01, 0x03, 0x01, "Neo Geo CDZ (modified, v0.7b, Dec 2010)"),
    OPTION(0x01, 0x03, 0x02, "Universe BIOS (Hack, Ver. 3.3)"),
    OPTION(0x01, 0x03, 0x03, "Universe BIOS (Hack, Ver. 3.2)"),

    GROUP(0xFD, 1, 2, "CD Loading Speed"),
    OPTION(0x01, 0x40, 0x40, "Normal"),
    OPTION(0x01, 0x40, 0x00, "Super Speed"),

    GROUP(0xFD, 2, 3, "Overscan"),
    OPTION(0x02, 0x03, 0x00, "Auto"),
    OPTION(0x02, 0x03, 0x01, "Cropped"),
    OPTION(0x02, 0x03, 0x02, "Visible"),
};
// One header, three defaults and groups of 5, 5, 3 and 4 entries, headings included.
static_assert(COUNT(neocdzDIPList) == 21);

// The cartridge switches shared by the default list and row 1.
#define CART_SWITCHES                                                   \
  GROUP(0xFE, 0, 2, "Setting mode"), OPTION(0x00, 0x01, 0x00, "Off"),   \
      OPTION(0x00, 0x01, 0x01, "On"),                                   \
                                                                        \
      GROUP(0xFE, 0, 2, "Coin chutes"), OPTION_IF(0x02, 0x02, 0x00, "1"), \
      OPTION_IF(0x02, 0x02, 0x02, "2"),                                 \
      GROUP(0xFE, 0, 2, "Coin chutes"), OPTION_IF(0x82, 0x02, 0x00, "2"), \
      OPTION_IF(0x82, 0x02, 0x02, "4"),                                 \
                                                                        \
      GROUP(0xFE, 0, 8, "Commmunicaton"), OPTION(0x00, 0x38, 0x00, "Disabled"), \
      OPTION(0x00, 0x38, 0x08, "Setting 1"), OPTION(0x00, 0x38, 0x10, "Setting 2"), \
      OPTION(0x00, 0x38, 0x18, "Setting 3"), OPTION(0x00, 0x38, 0x20, "Setting 4"), \
      OPTION(0x00, 0x38, 0x28, "Setting 5"), OPTION(0x00, 0x38, 0x30, "Setting 6"), \
      OPTION(0x00, 0x38, 0x38, "Setting 7"),                            \
                                                                        \
      GROUP(0xFE, 0, 2, "Free play"), OPTION(0x00, 0x40, 0x00, "Off"),  \
      OPTION(0x00, 0x40, 0x40, "On"),                                   \
                                                                        \
      GROUP(0xFE, 0, 2, "Stop mode"), OPTION(0x00, 0x80, 0x00, "Off"),  \
      OPTION(0x00, 0x80, 0x80, "On")

// The BIOS number takes bits 0 to 5 of input 2, leaving bits 6 and 7 to the memory card switches,
// so numbers must stay below 0x40.
#define BIOS_OPTION(i, text) OPTION(0x02, 0x3F, i, text)
// The 35 numbers run in step with the first 35 entries of neogeoBiosRomList: 0x13 is 19, "Universe
// BIOS (Hack, Ver. 4.0)", and entry 19 is uni-bios_4_0.rom. Moving a ROM means moving its choice
// too. Number 0x06 is also the one OPTION_IF tests, so renumbering "MVS USA (U4)" would switch the
// wrong pair of "Coin chutes" choices.
#define BIOS_CHOICE                                                                                         \
  GROUP(0xFD, 2, 35, "BIOS"), BIOS_OPTION(0x00, "MVS Asia/Europe ver. 6 (1 slot)"),                         \
      BIOS_OPTION(0x01, "MVS Asia/Europe ver. 5 (1 slot)"), BIOS_OPTION(0x02, "MVS Asia/Europe ver. 3 (4 slot)"), \
      BIOS_OPTION(0x03, "MVS USA ver. 5 (2 slot)"), BIOS_OPTION(0x04, "MVS USA ver. 5 (4 slot)"),           \
      BIOS_OPTION(0x05, "MVS USA ver. 5 (6 slot)"), BIOS_OPTION(0x06, "MVS USA (U4)"),                      \
      BIOS_OPTION(0x07, "MVS USA (U3)"), BIOS_OPTION(0x08, "MVS Japan ver. 6 (? slot)"),                     \
      BIOS_OPTION(0x09, "MVS Japan ver. 5 (? slot)"), BIOS_OPTION(0x0A, "MVS Japan ver. 3 (4 slot)"),       \
      BIOS_OPTION(0x0B, "NEO-MVH MV1C (Asia)"), BIOS_OPTION(0x0C, "NEO-MVH MV1C (Japan)"),                  \
      BIOS_OPTION(0x0D, "MVS Japan (J3)"), BIOS_OPTION(0x0E, "MVS Japan (J3, alt)"),                        \
      BIOS_OPTION(0x0F, "AES Japan"), BIOS_OPTION(0x10, "AES World"),                                       \
      BIOS_OPTION(0x11, "Development Kit"), BIOS_OPTION(0x12, "Deck ver. 6 (Git Ver 1.3)"),                 \
      BIOS_OPTION(0x13, "Universe BIOS (Hack, Ver. 4.0)"), BIOS_OPTION(0x14, "Universe BIOS (Hack, Ver. 3.3)"), \
      BIOS_OPTION(0x15, "Universe BIOS (Hack, Ver. 3.2)"), BIOS_OPTION(0x16, "Universe BIOS (Hack, Ver. 3.1)"), \
      BIOS_OPTION(0x17, "Universe BIOS (Hack, Ver. 3.0)"), BIOS_OPTION(0x18, "Universe BIOS (Hack, Ver. 2.3)"), \
      BIOS_OPTION(0x19, "Universe BIOS (Hack, Ver. 2.3, older?)"),                                          \
      BIOS_OPTION(0x1A, "Universe BIOS (Hack, Ver. 2.2)"), BIOS_OPTION(0x1B, "Universe BIOS (Hack, Ver. 2.1)"), \
      BIOS_OPTION(0x1C, "Universe BIOS (Hack, Ver. 2.0)"), BIOS_OPTION(0x1D, "Universe BIOS (Hack, Ver. 1.3)"), \
      BIOS_OPTION(0x1E, "Universe BIOS (Hack, Ver. 1.2)"),                                                  \
      BIOS_OPTION(0x1F, "Universe BIOS (Hack, Ver. 1.2, older)"),                                           \
      BIOS_OPTION(0x20, "Universe BIOS (Hack, Ver. 1.1)"), BIOS_OPTION(0x21, "Universe BIOS (Hack, Ver. 1.0)"), \
      BIOS_OPTION(0x22, "NeoOpen BIOS v0.1 beta")

// Shares input 2 with the BIOS number. The default 0x80 in the two cartridge lists reads as BIOS
// 0x00, "Writable" because bit 7 is set, and "Normal" because bit 6 is clear.
#define CARD_CHOICES                                                                                        \
  GROUP(0xFD, 2, 2, "Memory card"), OPTION(0x02, 0x80, 0x80, "Writable"),                                   \
      OPTION(0x02, 0x80, 0x00, "Write-protected"), GROUP(0xFD, 2, 2, "New card type"),                      \
      OPTION(0x02, 0x40, 0x40, "1 Megabit"), OPTION(0x02, 0x40, 0x00, "Normal")

// "Autofire" uses bit 2 of input 0, the one bit CART_SWITCHES leaves free: its masks 0x01, 0x02,
// 0x38, 0x40 and 0x80 take the rest, so a further switch needs another byte. With the default 0x80
// in input 2, the BIOS bits are 0x00 rather than 0x06, and the "Coin chutes" group offering 2 or 4
// is the valid one. "Slots", input 3, gets a default of 1 but no group to change it.
CindDIPDesc neogeoDIPList[] = {
    // Own part.
    HEADER(25),
    DEFAULT(0x00, 0xFF, 0x00),
    DEFAULT(0x01, 0x7F, 0x00),
    DEFAULT(0x02, 0xFF, 0x80),
    DEFAULT(0x03, 0xFF, 0x01),
    DEFAULT(0x07, 0xFF, 0x00),
    DEFAULT(0x08, 0xFF, 0x00),
    GROUP(0xFD, 0, 2, "Autofire"),
    OPTION(0x00, 0x04, 0x00, "Off"),
    OPTION(0x00, 0x04, 0x04, "On"),
    // Shared part.
    CART_SWITCHES,
    BIOS_CHOICE,
    CARD_CHOICES,
    GROUP(0xFD, 7, 2, "Unibios mode"),
    OPTION(0x07, 0x01, 0x00, "MVS"),
    OPTION(0x07, 0x01, 0x01, "AES"),
    GROUP(0xFD, 8, 3, "Overscan"),
    OPTION(0x08, 0x03, 0x00, "Auto"),
    OPTION(0x08, 0x03, 0x01, "Cropped"),
    OPTION(0x08, 0x03, 0x02, "Visible"),
};

// The own part is 10 entries: a header, six defaults and the three of "Autofire". CART_SWITCHES
// adds 28, BIOS_CHOICE 36, CARD_CHOICES 6, and the last two groups 3 and 4, 87 in all.
static_assert(COUNT(neogeoDIPList) == NEO_DEFAULT_DIPS);

// Row 1 has six DIP inputs (relative 0-5): its overscan byte is input 5 and it has no "Unibios
// mode" byte, so those entries are mapped to input 5 or left out instead of naming inputs 7 and 8,
// which lie past its list.
static CindDIPDesc NeoGeoMVSDIPList[] = {
    HEADER(25),
    DEFAULT(0x00, 0xFF, 0x00),
    DEFAULT(0x01, 0x7F, 0x00),
    GROUP(0xFD, 0, 2, "Autofire"),
    OPTION(0x00, 0x04, 0x00, "Off"),
    OPTION(0x00, 0x04, 0x04, "On"),
    CART_SWITCHES,
    DEFAULT(0x02, 0xFF, 0x80),
    DEFAULT(0x05, 0xFF, 0x00),
    BIOS_CHOICE,
    CARD_CHOICES,
    GROUP(0xFD, 5, 3, "Overscan"),
    OPTION(0x05, 0x03, 0x00, "Auto"),
    OPTION(0x05, 0x03, 0x01, "Cropped"),
    OPTION(0x05, 0x03, 0x02, "Visible"),
};
// Five fewer than the default list: the defaults for inputs 3 and 7 and the three "Unibios mode"
// entries are absent, and the overscan entries name input 5 instead of 8.
static_assert(COUNT(NeoGeoMVSDIPList) == 82);

// Visible to other source files like neogeoInputInfo. The two belong together, since the DIP
// entries number their inputs by that list's order.
int neogeoDIPInfo(CindDIPDesc* d, uint32_t i) { return NeoListInfo(neogeoDIPList, NEO_DEFAULT_DIPS, d, i); }
static int NeoGeoMVSDIPInfo(CindDIPDesc* d, uint32_t i) {
  return NeoListInfo(NeoGeoMVSDIPList, COUNT(NeoGeoMVSDIPList), d, i);
}
static int neocdzDIPInfo(CindDIPDesc* d, uint32_t i) { return NeoListInfo(neocdzDIPList, COUNT(neocdzDIPList), d, i); }

// ---- Rows ----------------------------------------------------------------------------------------

CindDriver CindDrvNeoGeo = {
    (char*)"neogeo", nullptr, nullptr, nullptr, (char*)"1990", (char*)"Neo Geo", (char*)"BIOS only", (char*)"SNK",
    (char*)"Neo Geo MVS", nullptr, nullptr, nullptr, nullptr, CDF_BOARDROM, 0, HARDWARE_SNK_NEOGEO, 0x10000, 0,
    nullptr, neogeoRomListEntry, neogeoRomListName, nullptr, nullptr, nullptr, nullptr, neogeoInputInfo,
    neogeoDIPInfo, NeoInit, NeoExit, NeoFrame, NeoRender, NeoScan, &NeoRecalcPalette, 0x1000, 320, 224, 4, 3,
};

// Carries the same short name, "neogeo", as CindDrvNeoGeo, so that name alone cannot tell the two
// apart; the hardware code, flags and full name do. It runs on the same init, frame, render and
// scan functions, and differs in the ROM, input and DIP callbacks. The DIP and input callbacks
// must be swapped as a pair, because this row's overscan byte sits at another position.
CindDriver CindDrvNeoGeoMVS = {
    (char*)"neogeo", nullptr, nullptr, nullptr, (char*)"1990", (char*)"Neo Geo MVS system",
    (char*)"System - cartridges selected seperately", (char*)"SNK", (char*)"Neo Geo MVS", nullptr, nullptr, nullptr,
    nullptr, CDF_WORKING, 2, HARDWARE_SNK_MVS, 0x10000, 0, nullptr, NeoGeoMVSRomListEntry, NeoGeoMVSRomListName,
    nullptr, nullptr, nullptr, nullptr, NeoGeoMVSInputInfo, NeoGeoMVSDIPInfo, NeoInit, NeoExit, NeoFrame, NeoRender,
    NeoScan, &NeoRecalcPalette, 0x1000, 320, 224, 4, 3,
};

// Starts through NeoCDInit but shares exit, frame, render and scan with the cartridge systems, so
// those four have to cope with both kinds of machine. The row closes with 426, 224, 16, 9 where
// the other two have 320, 224, 4, 3. The values are positional, so a field added in the middle of
// CindDriver must be added at the same place in all three rows.
CindDriver CindDrvNeocdz = {
    (char*)"neocdz", nullptr, (char*)"neogeo", nullptr, (char*)"1996", (char*)"Neo Geo CDZ system",
    (char*)"System - media selected seperately", (char*)"SNK", (char*)"Neo Geo CDZ", nullptr, nullptr, nullptr,
    nullptr, CDF_WORKING, 2, HARDWARE_SNK_NEOCD, 0x10000, 0, nullptr, neocdzRomListEntry, neocdzRomListName,
    nullptr, nullptr, nullptr, nullptr, neocdzInputInfo, neocdzDIPInfo, NeoCDInit, NeoExit, NeoFrame, NeoRender,
    NeoScan, &NeoRecalcPalette, 0x1000, 426, 224, 16, 9,
};
