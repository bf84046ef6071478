// The DIP lists of the cartridge rows that differ from the default one. A list is a run of parts:
// records of its own and stretches of the shared system switches, so that each text exists once
// in this list.
#include "cind/drv/neogeo/neo_cart.h"

// Answers, one record per index, which DIP switches a board offers, from a short run of parts
// instead of one flat array. The macros build five-field records: a header, defaults, group heads
// with their options, and conditions that qualify an option. ACCESSOR turns a run of parts into a
// DIPInfo function, and DipInfo finds the part that the index falls in and copies the record out.
// Many parts are slices of neogeoSystemDIPList, so inserting a record there shifts the slices
// behind it. Input numbers in the records count from the header's first value, so they depend on
// the order of the DIP entries in the board's input list.
#define COUNT(list) (sizeof(list) / sizeof((list)[0]))

// The first value is the index of "Dip 1" in the board's input list, and the other records count
// from it. With 25, input 2 ("System") is list entry 27.
#define HEADER(first, mask) {first, 0xF0, mask, mask, nullptr}
// Sets the starting value of one DIP byte. The groups that follow share that byte through their
// masks, so one default covers several switches: 0x80 for "System" selects BIOS 0x00, a normal
// card and a writable one.
#define DEFAULT(input, mask, value) {input, 0xFF, mask, value, nullptr}
// The count is the number of choices, not of records: a CONDITION that follows an option is not
// counted. The cast drops the const of a string literal, so the text must not be written through.
#define GROUP(flags, count, text) {0, flags, 0x00, count, (char*)(text)}
#define OPTION(input, mask, value, text) {input, 0x01, mask, value, (char*)(text)}
#define OPTION_IF(flags, input, mask, value, text) {input, flags, mask, value, (char*)(text)}
// Qualifies the option directly before it, so the two records must stay adjacent and in this
// order. The option's flags give the sense: 0x02 offers it when the masked input equals the value,
// 0x82 when it differs.
#define CONDITION(input, mask, value) {input, 0x00, mask, value, nullptr}
#define OFF_ON(input, mask) OPTION(input, mask, 0x00, "Off"), OPTION(input, mask, mask, "On")

namespace {

// A borrowed stretch of records. It owns nothing, so the array behind it must have static
// lifetime.
struct DipPart {
  const CindDIPDesc* records;
  uint32_t count;
};

// Setting n is n shifted left by 3 within bits 0x38, so "Setting 5" is 0x28. The macro yields
// eight records whatever count the group head before it announces.
#define COMMUNICATION_VALUES                                                                            \
  OPTION(0, 0x38, 0x00, "Disabled"), OPTION(0, 0x38, 0x08, "Setting 1"), OPTION(0, 0x38, 0x10, "Setting 2"), \
      OPTION(0, 0x38, 0x18, "Setting 3"), OPTION(0, 0x38, 0x20, "Setting 4"),                          \
      OPTION(0, 0x38, 0x28, "Setting 5"), OPTION(0, 0x38, 0x30, "Setting 6"), OPTION(0, 0x38, 0x38, "Setting 7")
// The BIOS number takes the low six bits of "System"; the two bits above it hold the card type
// (0x40) and the write switch (0x80).
#define BIOS(setting, text) OPTION(2, 0x3F, setting, text)

// The system switches that the cartridge lists append to a header and defaults of their own. The
// coin chutes offered depend on the BIOS: "1"/"2" on BIOS 6 (MVS USA U4), "2"/"4" on all others.
// "Commmunicaton" offers five of its eight values.
const CindDIPDesc neogeoSystemDIPList[] = {
    GROUP(0xFE, 2, "Setting mode"),
    OFF_ON(0, 0x01),
    GROUP(0xFE, 2, "Coin chutes"),
    OPTION_IF(0x02, 0, 0x02, 0x00, "1"),
    CONDITION(2, 0x3F, 0x06),
    OPTION_IF(0x02, 0, 0x02, 0x02, "2"),
    CONDITION(2, 0x3F, 0x06),
    GROUP(0xFE, 2, "Coin chutes"),
    OPTION_IF(0x82, 0, 0x02, 0x00, "2"),
    CONDITION(2, 0x3F, 0x06),
    OPTION_IF(0x82, 0, 0x02, 0x02, "4"),
    CONDITION(2, 0x3F, 0x06),
    GROUP(0xFE, 5, "Commmunicaton"),
    COMMUNICATION_VALUES,
    GROUP(0xFE, 2, "Free play"),
    OFF_ON(0, 0x40),
    GROUP(0xFE, 2, "Stop mode"),
    OFF_ON(0, 0x80),
    GROUP(0xFD, 35, "BIOS"),
    BIOS(0x00, "MVS Asia/Europe ver. 6 (1 slot)"),
    BIOS(0x01, "MVS Asia/Europe ver. 5 (1 slot)"),
    BIOS(0x02, "MVS Asia/Europe ver. 3 (4 slot)"),
    BIOS(0x03, "MVS USA ver. 5 (2 slot)"),
    BIOS(0x04, "MVS USA ver. 5 (4 slot)"),
    BIOS(0x05, "MVS USA ver. 5 (6 slot)"),
    BIOS(0x06, "MVS USA (U4)"),
    BIOS(0x07, "MVS USA (U3)"),
    BIOS(0x08, "MVS Japan ver. 6 (? slot)"),
    BIOS(0x09, "MVS Japan ver. 5 (? slot)"),
    BIOS(0x0A, "MVS Japan ver. 3 (4 slot)"),
    BIOS(0x0B, "NEO-MVH MV1C (Asia)"),
    BIOS(0x0C, "NEO-MVH MV1C (Japan)"),
    BIOS(0x0D, "MVS Japan (J3)"),
    BIOS(0x0E, "MVS Japan (J3, alt)"),
    BIOS(0x0F, "AES Japan"),
    BIOS(0x10, "AES World"),
    BIOS(0x11, "Development Kit"),
    BIOS(0x12, "Deck ver. 6 (Git Ver 1.3)"),
    BIOS(0x13, "Universe BIOS (Hack, Ver. 4.0)"),
    BIOS(0x14, "Universe BIOS (Hack, Ver. 3.3)"),
    BIOS(0x15, "Universe BIOS (Hack, Ver. 3.2)"),
    BIOS(0x16, "Universe BIOS (Hack, Ver. 3.1)"),
    BIOS(0x17, "Universe BIOS (Hack, Ver. 3.0)"),
    BIOS(0x18, "Universe BIOS (Hack, Ver. 2.3)"),
    BIOS(0x19, "Universe BIOS (Hack, Ver. 2.3, older?)"),
    BIOS(0x1A, "Universe BIOS (Hack, Ver. 2.2)"),
    BIOS(0x1B, "Universe BIOS (Hack, Ver. 2.1)"),
    BIOS(0x1C, "Universe BIOS (Hack, Ver. 2.0)"),
    BIOS(0x1D, "Universe BIOS (Hack, Ver. 1.3)"),
    BIOS(0x1E, "Universe BIOS (Hack, Ver. 1.2)"),
    BIOS(0x1F, "Universe BIOS (Hack, Ver. 1.2, older)"),
    BIOS(0x20, "Universe BIOS (Hack, Ver. 1.1)"),
    BIOS(0x21, "Universe BIOS (Hack, Ver. 1.0)"),
    BIOS(0x22, "NeoOpen BIOS v0.1 beta"),
    GROUP(0xFD, 2, "Memory card"),
    OPTION(2, 0x80, 0x80, "Writable"),
    OPTION(2, 0x80, 0x00, "Write-protected"),
    GROUP(0xFD, 2, "New card type"),
    OPTION(2, 0x40, 0x40, "1 Megabit"),
    OPTION(2, 0x40, 0x00, "Normal"),
    GROUP(0xFD, 2, "Unibios mode"),
    OPTION(7, 0x01, 0x00, "MVS"),
    OPTION(7, 0x01, 0x01, "AES"),
    GROUP(0xFD, 3, "Overscan"),
    OPTION(8, 0x03, 0x00, "Auto"),
    OPTION(8, 0x03, 0x01, "Cropped"),
    OPTION(8, 0x03, 0x02, "Visible"),
};
// The SYS_ offsets below are counted by hand, so a record added to or removed from the list stops
// the build here until they are checked. Reordering records does not trip it.
constexpr uint32_t kSystemRecords = COUNT(neogeoSystemDIPList);
static_assert(kSystemRecords == 77);
// Cuts a slice out of the system switches. Nothing checks its bounds, so first + count must stay
// within kSystemRecords.
#define SYSTEM(first, count) {neogeoSystemDIPList + (first), count}

// Where the groups of the system switches start among its records.
enum : uint32_t {
  // "Setting mode" fills records 0 to 2 and the two conditional "Coin chutes" groups, whose
  // conditions are records too, fill 3 to 12; that puts this head at 13.
  SYS_COMMUNICATION = 13,  // the group head; its eight values follow
  SYS_BIOS = 28,           // the group head; value s is record SYS_BIOS + 1 + s
  SYS_MEMORY_CARD = 64,
};
// Works because the BIOS values stand in ascending order without a gap. SYSTEM_BIOS(0x13, 8)
// starts at record 28 + 1 + 19 = 48 and covers values 0x13 to 0x1A. The slice has no group head,
// so the list must supply one with the matching count.
#define SYSTEM_BIOS(setting, count) SYSTEM(SYS_BIOS + 1 + (setting), count)

// kf2k3pcb's board offers all eight communication values.
const CindDIPDesc communication8[] = {GROUP(0xFE, 8, "Commmunicaton")};

#define SYSTEM_SWITCHES SYSTEM(0, kSystemRecords)
// "Setting mode" to "Stop mode", with five or eight communication values.
#define CABINET_SWITCHES SYSTEM(0, SYS_BIOS)
// Swaps the head at record 13 for the one that announces eight values and then resumes at record
// 14. The total stays 13 + 1 + 14 = 28 records, as in CABINET_SWITCHES.
#define CABINET_SWITCHES_ALL_COMMUNICATION \
  SYSTEM(0, SYS_COMMUNICATION), {communication8, 1}, SYSTEM(SYS_COMMUNICATION + 1, SYS_BIOS - SYS_COMMUNICATION - 1)

// The part in front of the system switches for most lists that end in a "Fake Dip 1" choice.
// Inputs 4 to 7 get no default here; input 6 gets its own from FAKE_DIP1.
const CindDIPDesc baseOwn[] = {
    HEADER(25, 0xFF),
    DEFAULT(0, 0xFF, 0x00),
    DEFAULT(1, 0x7F, 0x00),
    DEFAULT(2, 0xFF, 0x80),
    DEFAULT(3, 0xFF, 0x01),
    DEFAULT(8, 0xFF, 0x00),
    GROUP(0xFD, 2, "Autofire"),
    OFF_ON(0, 0x04),
};
// Differs from baseOwn in the "System" default alone: 0x8F keeps the writable card and selects
// BIOS 0x0F, "AES Japan".
const CindDIPDesc kof2kotcBaseOwn[] = {
    HEADER(25, 0xFF),
    DEFAULT(0, 0xFF, 0x00),
    DEFAULT(1, 0x7F, 0x00),
    DEFAULT(2, 0xFF, 0x8F),
    DEFAULT(3, 0xFF, 0x01),
    DEFAULT(8, 0xFF, 0x00),
    GROUP(0xFD, 2, "Autofire"),
    OFF_ON(0, 0x04),
};
// BASE and KOF2KOTC_BASE spell the count as a literal 9, as does the samsho2pe list, so a change
// of length must reach those places as well.
static_assert(COUNT(baseOwn) == 9 && COUNT(kof2kotcBaseOwn) == 9);

// Expands to two DipPart initialisers, so it fits only inside a brace list of parts.
#define BASE {baseOwn, 9}, SYSTEM_SWITCHES
#define KOF2KOTC_BASE {kof2kotcBaseOwn, 9}, SYSTEM_SWITCHES
// COUNT needs a real array here; a pointer would give a wrong count.
#define PART(list) {list, COUNT(list)}

// ---- Own part, then the system switches ----

// Header, the six defaults (input 2 "System", input 3 "Slots" and the byte 0 given), own groups.
#define OWN_DEFAULTS(dip1, system, slots) \
  DEFAULT(0, 0xFF, dip1), DEFAULT(1, 0x7F, 0x00), DEFAULT(2, 0xFF, system), DEFAULT(3, 0xFF, slots), \
      DEFAULT(7, 0xFF, 0x00), DEFAULT(8, 0xFF, 0x00)
// Uses bit 0x04 of "Dip 1", which the system switches leave free. mahretsu puts its control panel
// switch on the same bit and therefore does not offer this group.
#define AUTOFIRE GROUP(0xFD, 2, "Autofire"), OFF_ON(0, 0x04)

// 44 is the length of mahretsu's input list, 53, less its nine DIP entries.
const CindDIPDesc mahretsuDIPList[] = {
    HEADER(44, 0x00), OWN_DEFAULTS(0x00, 0x80, 0x01), GROUP(0xFE, 2, "Mahjong control panel"), OFF_ON(0, 0x04)};
// The default 0x02 on "Dip 1" starts the game with four players; 0x8B on "System" selects BIOS
// 0x0B.
const CindDIPDesc kizuna4pDIPList[] = {
    HEADER(49, 0x00), OWN_DEFAULTS(0x02, 0x8B, 0x01), GROUP(0xFE, 2, "Players"),
    OPTION(0, 0x02, 0x00, "2"), OPTION(0, 0x02, 0x02, "4"), AUTOFIRE};
// 0x83 selects BIOS 0x03, the two-slot "MVS USA ver. 5", and the "Slots" default of 2 goes with
// it.
const CindDIPDesc ironcladDIPList[] = {HEADER(25, 0x00), OWN_DEFAULTS(0x00, 0x83, 0x02), AUTOFIRE};
const CindDIPDesc popbouncDIPList[] = {HEADER(27, 0x00), OWN_DEFAULTS(0x00, 0x80, 0x01)};
const CindDIPDesc kof97bsDIPList[] = {HEADER(25, 0x00), OWN_DEFAULTS(0x00, 0x88, 0x02), AUTOFIRE};
const CindDIPDesc kof2k1bsDIPList[] = {HEADER(25, 0x00), OWN_DEFAULTS(0x00, 0x8F, 0x02), AUTOFIRE};
const CindDIPDesc fourplayDIPList[] = {HEADER(49, 0x00), OWN_DEFAULTS(0x00, 0x80, 0x01), AUTOFIRE};
// Starts with bit 0x04 of "Dip 1" set, yet offers no switch for that bit.
const CindDIPDesc bpanicdxDIPList[] = {HEADER(49, 0x00), OWN_DEFAULTS(0x04, 0x80, 0x01)};

// ---- Base list, then one choice on "Fake Dip 1" (input 6) ----

#define FAKE_DIP1(name, initial, group, off, on)                                                   \
  const CindDIPDesc name[] = {DEFAULT(6, 0xFF, initial), GROUP(0xFD, 2, group), OPTION(6, 0x01, 0x00, off), \
                              OPTION(6, 0x01, 0x01, on)}
#define VERSION_CHANGE "Version change (Must reload)"

FAKE_DIP1(nam1975DIPList, 0x00, "Demo scene", "Off", "On");
FAKE_DIP1(lastbladDIPList, 0x00, "Mini game", "Off", "On");
FAKE_DIP1(mslug2DIPList, 0x00, "Turbo hack", "Off", "On");
// The one list of this run whose option starts switched on.
FAKE_DIP1(mslugxcqiDIPList, 0x01, NEO_CART_CQI_LABEL, "Off", "On");
FAKE_DIP1(sengk3ebDIPList, 0x00, VERSION_CHANGE, NEO_CART_SENGK3EB_LABEL, NEO_CART_SENGK3EB_LABEL " earlier");
FAKE_DIP1(kof96aeDIPList, 0x00, VERSION_CHANGE, "Build 2.3.0320", "earlier");
FAKE_DIP1(kof97tDIPList, 0x00, VERSION_CHANGE, "Optimised", "Optimised 2020");
FAKE_DIP1(kof97aeDIPList, 0x00, VERSION_CHANGE, "Build 2.1.0212", "Build 2.1.1811");
FAKE_DIP1(kof98aeDIPList, 0x00, VERSION_CHANGE, "2016", "2007");
FAKE_DIP1(kof98cbDIPList, 0x00, VERSION_CHANGE, "Original", NEO_CART_GROUP1);
// Value 0 is the group's version here and value 1 the original, the reverse of kof98cb. The values
// are what the set-up code sees, so swapping the texts alone would mislabel the versions.
FAKE_DIP1(kof98mixDIPList, 0x00, VERSION_CHANGE, NEO_CART_GROUP1, "Original");
FAKE_DIP1(kof99tDIPList, 0x00, VERSION_CHANGE, NEO_CART_GROUP1, NEO_CART_GROUP2);
FAKE_DIP1(kof2kotcDIPList, 0x00, VERSION_CHANGE, NEO_CART_GROUP2, NEO_CART_GROUP1);
FAKE_DIP1(kf10thuoDIPList, 0x00, VERSION_CHANGE, NEO_CART_GROUP1, NEO_CART_HACKER);

// ---- Lists of their own ----

#define OVERSCAN(flags, input) \
  GROUP(flags, 3, "Overscan"), OPTION(input, 0x03, 0x00, "Auto"), OPTION(input, 0x03, 0x01, "Cropped"), \
      OPTION(input, 0x03, 0x02, "Visible")

// irrmaze's board offers plain coin chutes, its own two BIOS files and eight of the shared ones.
const CindDIPDesc irrmazeOwn[] = {
    HEADER(15, 0xFF),
    DEFAULT(0, 0xFF, 0x00),
    DEFAULT(1, 0x7F, 0x00),
    DEFAULT(2, 0xFF, 0x86),
    DEFAULT(8, 0xFF, 0x00),
    GROUP(0xFE, 2, "Setting mode"),
    OFF_ON(0, 0x01),
    GROUP(0xFE, 2, "Coin chutes"),
    OPTION(0, 0x02, 0x00, "1"),
    OPTION(0, 0x02, 0x02, "2"),
    GROUP(0xFE, 2, "Autofire"),
    OFF_ON(0, 0x04),
    GROUP(0xFE, 5, "Commmunicaton"),
    COMMUNICATION_VALUES,
    GROUP(0xFE, 2, "Free play"),
    OFF_ON(0, 0x40),
    GROUP(0xFE, 2, "Stop mode"),
    OFF_ON(0, 0x80),
    GROUP(0xFD, 10, "BIOS"),
    OPTION(2, 0x3F, 0x06, "Asia MV1B 263"),
    OPTION(2, 0x3F, 0x24, "Japan (hack?)"),
};
// Repeats the memory card and Unibios records instead of slicing them because the card type group
// carries a different title.
const CindDIPDesc irrmazeTail[] = {
    GROUP(0xFD, 2, "Memory card"),
    OPTION(2, 0x80, 0x80, "Writable"),
    OPTION(2, 0x80, 0x00, "Write-protected"),
    GROUP(0xFD, 2, "Default card type"),
    OPTION(2, 0x40, 0x40, "1 Megabit"),
    OPTION(2, 0x40, 0x00, "Normal"),
    GROUP(0xFD, 2, "Unibios mode"),
    OPTION(7, 0x01, 0x00, "MVS"),
    OPTION(7, 0x01, 0x01, "AES"),
    OVERSCAN(0xFD, 8),
};

// Sets no "Slots" default. 0x86 on "System" leaves bits 0x30 clear and the low two bits at 2, so
// ms5pcb starts with its region choice on offer and set to "Asia / Europe".
const CindDIPDesc pcbOwn[] = {
    HEADER(25, 0x00), DEFAULT(0, 0xFF, 0x00), DEFAULT(1, 0x7F, 0x00), DEFAULT(2, 0xFF, 0x86), DEFAULT(8, 0xFF, 0x00)};
// The region sits in the BIOS bits of "System" and is offered while bits 0x30 are clear.
const CindDIPDesc ms5pcbTail[] = {
    GROUP(0xFD, 2, "Region"),
    OPTION_IF(0x02, 2, 0x03, 0x02, "Asia / Europe"),
    CONDITION(2, 0x30, 0x00),
    OPTION_IF(0x02, 2, 0x03, 0x03, "Japan"),
    CONDITION(2, 0x30, 0x00),
    OVERSCAN(0xFE, 8),
};
const CindDIPDesc kf2k3pcbTail[] = {OVERSCAN(0xFE, 8)};

// A head of its own, because the shared one announces 35 values. The three slices behind it in the
// accessor add up to 15 + 3 + 1 = 19.
const CindDIPDesc samsho2peBiosHead[] = {GROUP(0xFD, 19, "BIOS")};

// kof97plc's input list has no debug bytes: "Fake Dip 1" to "Fake Dip 3" are inputs 4 to 6.
const CindDIPDesc kof97plcOwn[] = {
    HEADER(21, 0xFF),
    DEFAULT(0, 0xFF, 0x40),
    DEFAULT(1, 0x7F, 0x00),
    DEFAULT(2, 0xFF, 0x8F),
    DEFAULT(3, 0xFF, 0x03),
    DEFAULT(5, 0xFF, 0x01),
    DEFAULT(6, 0xFF, 0x00),
    AUTOFIRE,
    GROUP(0xFD, 2, "Free play"),
    OFF_ON(0, 0x40),
    GROUP(0xFD, 10, "BIOS"),
};
// Overscan is input 6 here instead of 8, since the two missing debug bytes move the later DIP
// inputs down by two.
const CindDIPDesc kof97plcTail[] = {OVERSCAN(0xFD, 6)};

// Follows the kof97plc list, so "Fake Dip 1" is input 4. Past "Release" each version has a bit of
// its own, and the mask 0x1F compares all five together.
const CindDIPDesc mslug3xDIPList[] = {
    DEFAULT(4, 0xFF, 0x00),
    GROUP(0xFD, 6, VERSION_CHANGE),
    OPTION(4, 0x1F, 0x00, "Release"),
    OPTION(4, 0x1F, 0x01, "Public Beta"),
    OPTION(4, 0x1F, 0x02, "Development 0"),
    OPTION(4, 0x1F, 0x04, "Development 1"),
    OPTION(4, 0x1F, 0x08, "Development 2"),
    OPTION(4, 0x1F, 0x10, "Development 3"),
};

// The two BIOS slices give the ten values that the last head in kof97plcOwn announces. The six
// records from SYS_MEMORY_CARD stop short of "Unibios mode", which names input 7, a number this
// board's input list does not reach.
#define KOF97PLC_LIST \
  PART(kof97plcOwn), SYSTEM_BIOS(0x0F, 2), SYSTEM_BIOS(0x13, 8), SYSTEM(SYS_MEMORY_CARD, 6), PART(kof97plcTail)

// Returns 0 with record i copied, or 1 past the last part; a null desc only tests whether the
// index exists.
int DipInfo(const DipPart* parts, uint32_t count, CindDIPDesc* desc, uint32_t i) {
  for (uint32_t p = 0; p < count; p++) {
    if (i < parts[p].count) {
      if (desc) *desc = parts[p].records[i];
      return 0;
    }
    // Makes i relative to the next part; it cannot wrap, because i is at least this count here.
    // For nam1975 (9, 77 and 4 records), index 86 becomes 77, then 0, the "Fake Dip 1" default,
    // while index 90 runs off the end.
    i -= parts[p].count;
  }
  return 1;
}

}  // namespace

// Variadic because braces do not shield commas from the preprocessor: {baseOwn, 9} arrives as two
// arguments and __VA_ARGS__ joins them again. The order of the parts is the order of the records,
// so a part with a group head must come directly before its values.
#define ACCESSOR(name, ...)                                      \
  int name##DIPInfo(CindDIPDesc* desc, uint32_t i) {             \
    static const DipPart parts[] = {__VA_ARGS__};                \
    return DipInfo(parts, COUNT(parts), desc, i);                \
  }

// The board's own choice comes last, after 9 + 77 = 86 shared records, so its default is not among
// those at the front.
ACCESSOR(nam1975, BASE, PART(nam1975DIPList))
ACCESSOR(mahretsu, PART(mahretsuDIPList), SYSTEM_SWITCHES)
ACCESSOR(kizuna4p, PART(kizuna4pDIPList), SYSTEM_SWITCHES)
ACCESSOR(lastblad, BASE, PART(lastbladDIPList))
ACCESSOR(irrmaze, PART(irrmazeOwn), SYSTEM_BIOS(0x13, 8), PART(irrmazeTail))
ACCESSOR(mslug2, BASE, PART(mslug2DIPList))
ACCESSOR(ms5pcb, PART(pcbOwn), CABINET_SWITCHES, PART(ms5pcbTail))
ACCESSOR(kf2k3pcb, PART(pcbOwn), CABINET_SWITCHES_ALL_COMMUNICATION, PART(kf2k3pcbTail))
ACCESSOR(ironclad, PART(ironcladDIPList), SYSTEM_SWITCHES)
ACCESSOR(popbounc, PART(popbouncDIPList), SYSTEM_SWITCHES)
ACCESSOR(mslugxcqi, BASE, PART(mslugxcqiDIPList))
// The base list with a "BIOS" group of 19 of the 35 values.
ACCESSOR(samsho2pe, {baseOwn, 9}, CABINET_SWITCHES, PART(samsho2peBiosHead), SYSTEM_BIOS(0x00, 15),
         SYSTEM_BIOS(0x11, 3), SYSTEM_BIOS(0x22, 1), SYSTEM(SYS_MEMORY_CARD, kSystemRecords - SYS_MEMORY_CARD))
ACCESSOR(sengk3eb, BASE, PART(sengk3ebDIPList))
ACCESSOR(kof96ae, BASE, PART(kof96aeDIPList))
ACCESSOR(kof97plc, KOF97PLC_LIST)
ACCESSOR(kof97bs, PART(kof97bsDIPList), SYSTEM_SWITCHES)
ACCESSOR(kof97t, BASE, PART(kof97tDIPList))
ACCESSOR(kof97ae, BASE, PART(kof97aeDIPList))
ACCESSOR(kof98ae, BASE, PART(kof98aeDIPList))
ACCESSOR(kof98cb, BASE, PART(kof98cbDIPList))
ACCESSOR(kof98mix, BASE, PART(kof98mixDIPList))
ACCESSOR(kof99t, BASE, PART(kof99tDIPList))
ACCESSOR(kof2kotc, KOF2KOTC_BASE, PART(kof2kotcDIPList))
ACCESSOR(kof2k1bs, PART(kof2k1bsDIPList), SYSTEM_SWITCHES)
ACCESSOR(kf10thuo, BASE, PART(kf10thuoDIPList))
ACCESSOR(fourplay, PART(fourplayDIPList), SYSTEM_SWITCHES)
ACCESSOR(bpanicdx, PART(bpanicdxDIPList), SYSTEM_SWITCHES)
ACCESSOR(mslug3x, KOF97PLC_LIST, PART(mslug3xDIPList))
