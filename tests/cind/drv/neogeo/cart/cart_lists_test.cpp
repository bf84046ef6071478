// The ROM, input and DIP lists of the cartridge rows, through the framework's accessors.
#include <string>

#include "cart_fixture.h"

namespace {

using carttest::CartTest;
using carttest::RomData;

// The tests here select a row and read its lists. None starts a machine, so CartTest's Stop has no
// run to exit.
class CartLists : public CartTest {};

struct Entry {
  uint32_t index;
  const char* name;
  uint32_t length, crc, type;
};

// Reads an entry through both accessors, which must agree on the index. Both have to return 0, so
// an empty entry, with name "" and zeros, is told apart from an index past the end, which is
// refused. A failed ASSERT leaves only this helper; the calling loop goes on to its next entry.
void ExpectEntry(const Entry& e) {
  SCOPED_TRACE(testing::Message() << "index 0x" << std::hex << e.index);
  CindRomDesc ri = {};
  char* name = nullptr;
  ASSERT_EQ(CindDrvGetRomInfo(&ri, e.index), 0);
  ASSERT_EQ(CindDrvGetRomName(&name, e.index, 0), 0);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, e.name);
  EXPECT_EQ(ri.length, e.length);
  EXPECT_EQ(ri.crc, e.crc);
  EXPECT_EQ(ri.type, e.type);
}

// An index below 0x80 asks for the row's own list, here 13 entries followed by empty ones up to
// 0x7F. From 0x80 on it asks for the BIOS part, whose last entry is 39, at 0xA7.
TEST_F(CartLists, Nam1975RomListAndBiosPart) {
  Select("nam1975");
  const Entry entries[] = {
      {0, "001-p1.p1", 0x80000, 0xcc9fc951, 0x01100001},     {1, "001-s1.s1", 0x20000, 0x7988ba51, 0x00200002},
      {2, "001-c1.c1", 0x80000, 0x32ea98e1, 0x00200003},     {3, "001-c2.c2", 0x80000, 0xcbc4064c, 0x00200003},
      {4, "001-c3.c3", 0x80000, 0x0151054c, 0x00200003},     {5, "001-c4.c4", 0x80000, 0x0a32570d, 0x00200003},
      {6, "001-c5.c5", 0x80000, 0x90b74cc2, 0x00200003},     {7, "001-c6.c6", 0x80000, 0xe62bed58, 0x00200003},
      {8, "001-m1.m1", 0x40000, 0xba874463, 0x01100004},     {9, "001-v11.v11", 0x80000, 0xa7c3d5e5, 0x00400005},
      {10, "001-v21.v21", 0x80000, 0x55e670b3, 0x00400006},  {11, "001-v22.v22", 0x80000, 0xab0d8368, 0x00400006},
      {12, "001-v23.v23", 0x80000, 0xdf468e28, 0x00400006},  {13, "", 0, 0, 0},
      {0x7F, "", 0, 0, 0},                                   {0x80, "sp-s3.sp1", 0x20000, 0x91b64be3, 0x07100000},
      {0x81, "sp-s2.sp1", 0x20000, 0x9036d879, 0x0f100000},  {0xA5, "sm1.sm1", 0x20000, 0x94416d67, 0x03100000},
      {0xA6, "sfix.sfix", 0x20000, 0xc2ea0cfd, 0x02200000},  {0xA7, "000-lo.lo", 0x20000, 0x5a86cff2, 0x03000000},
      {0x100, "sp-s3.sp1", 0x20000, 0x91b64be3, 0x07100000},  // only the low seven bits count
  };
  for (const Entry& e : entries) ExpectEntry(e);

  // The descriptor starts with 1, 2, 3 so that a write by the refused call would show. 0xA8 is
  // BIOS entry 40, one past the last.
  CindRomDesc ri = {nullptr, 1, 2, 3};
  char* name = nullptr;
  EXPECT_EQ(CindDrvGetRomInfo(&ri, 0xA8), 1);
  EXPECT_EQ(CindDrvGetRomName(&name, 0xA8, 0), 1);
  EXPECT_EQ(ri.length, 1u);  // nothing written
  EXPECT_EQ(name, nullptr);
  // The core interface counts every row's entries with a null descriptor: 168.
  uint32_t count = 0;
  while (CindDrvGetRomInfo(nullptr, count) == 0) count++;
  // 0x80 + 40 = 168. The loop stops at the first refusal, so the gap from 13 to 0x7F has to answer
  // with empty entries; refusing there would end the count at 13 and hide the BIOS part.
  EXPECT_EQ(count, 0xA8u);
  // ExpectEntry passes 0 as the last argument; with 1, every entry is refused, the empty ones
  // included.
  for (uint32_t i = 0; i < 0xA8; i++) EXPECT_EQ(CindDrvGetRomName(&name, i, 1), 1);
}

// BIOS entries keep their numbers from row to row. Index 0xA4 is entry 36 for all of them:
// "sp-4x.sp1" for ms5pcb, "spj.sp1" for kf2k3pcb, empty for bstars. An entry that a row lacks
// stays as an empty one, so the entries after it do not move up.
TEST_F(CartLists, BiosPartsOfTheirOwn) {
  const std::pair<const char*, Entry> cases[] = {
      {"ms5pcb", {0xA4, "sp-4x.sp1", 0x80000, 0xb4590283, 0x03100000}},
      {"svcpcba", {0xA4, "sp-4x.sp1", 0x80000, 0xb4590283, 0x03100000}},
      {"ms5pcb", {0xA5, "", 0, 0, 0}},
      {"ms5pcb", {0x80, "", 0, 0, 0}},
      {"kf2k3pcb", {0xA4, "spj.sp1", 0x80000, 0x148dd727, 0x03100000}},
      {"kf2k3pcb", {0xA7, "000-lo.lo", 0x20000, 0x5a86cff2, 0x03000000}},
      {"irrmaze", {0xA3, "236-bios.sp1", 0x20000, 0x853e6b96, 0x0F100000}},
      {"irrmaze", {0xA4, "236-bios_japan_hack.sp1", 0x20000, 0x02bf4426, 0x0F100000}},
      {"irrmaze", {0x93, "uni-bios_4_0.rom", 0x20000, 0xa7aab458, 0x0F100000}},
      {"irrmaze", {0x80, "", 0, 0, 0}},
      {"irrmaze", {0xA5, "", 0, 0, 0}},
      {"bstars", {0xA4, "", 0, 0, 0}},
  };
  for (const auto& [row, e] : cases) {
    SCOPED_TRACE(row);
    Select(row);
    ExpectEntry(e);
  }
}

// A row without a list still answers index 0 with success and an empty entry, and its BIOS part is
// there as usual.
TEST_F(CartLists, RowsWithoutAListAnswerTheEmptyEntry) {
  Select("bstars");
  ExpectEntry({0, "", 0, 0, 0});
  ExpectEntry({0x80, "sp-s3.sp1", 0x20000, 0x91b64be3, 0x07100000});
  // kizuna4p answers with kizuna's pair.
  EXPECT_EQ(CindDriverList[87]->GetRomInfo, CindDriverList[86]->GetRomInfo);
  // Equal function pointers cover all indexes at once. 87 and 86 are positions in the table, so a
  // row inserted before them would turn this check onto other rows.
  EXPECT_EQ(CindDriverList[87]->GetRomName, CindDriverList[86]->GetRomName);
}

TEST_F(CartLists, RomDataStandsInForTheOwnList) {
  Select("nam1975");
  RomData set;
  set.Add(0x01100001, std::vector<uint8_t>(0x100), 0xAAAA0001);
  set.Add(0x00200002, std::vector<uint8_t>(0x200), 0xAAAA0002);
  set.Add(0x01100004, std::vector<uint8_t>(0x300), 0xAAAA0003);
  // Install comes after the last Add: it takes the address and size of the list, and a later Add
  // could move the vector's storage. The header then holds the last index, 2, not the count of 3.
  set.Install();
  ExpectEntry({0, "f0", 0x100, 0xAAAA0001, 0x01100001});
  ExpectEntry({2, "f2", 0x300, 0xAAAA0003, 0x01100004});
  // Past its last entry the set answers empty and does not fall through to the row's list, where
  // index 3 would be "001-c2.c2".
  ExpectEntry({3, "", 0, 0, 0});
  ExpectEntry({0x80, "sp-s3.sp1", 0x20000, 0x91b64be3, 0x07100000});  // the BIOS part stays the row's

  // No header, or a last index below 0, is no set: the row's own list answers (the set's array is
  // never indexed with a negative count).
  const int32_t lastIndexes[] = {-1, -5, INT32_MIN};
  for (int32_t last : lastIndexes) {
    set.header.nDescCount = last;
    ExpectEntry({0, "001-p1.p1", 0x80000, 0xcc9fc951, 0x01100001});
  }
  // Makes the header valid again, so that the null pRDI alone accounts for the answer below; the
  // set's array is still installed.
  set.header.nDescCount = 2;
  pRDI = nullptr;
  ExpectEntry({0, "001-p1.p1", 0x80000, 0xcc9fc951, 0x01100001});
  EXPECT_FALSE(RomDataLoaded());
}

// ---- Input lists ----

struct InputCase {
  const char* row;
  // count - 1 is the last valid index. dip1 is the position of "Dip 1", the base to which the
  // inputs of the DIP records are added.
  uint32_t count, dip1;
};

TEST_F(CartLists, InputLists) {
  const InputCase cases[] = {
      {"mahretsu", 53, 44}, {"kizuna4p", 58, 49}, {"irrmaze", 24, 15}, {"popbounc", 36, 27},
      {"vliner", 34, 25},   {"kof97plc", 28, 21}, {"nam1975", 34, 25},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.row);
    Select(c.row);
    CindInputDesc d = {};
    // A null descriptor asks only whether the index exists; the pair of calls pins the end of the
    // list exactly.
    EXPECT_EQ(CindDrvGetInputInfo(nullptr, c.count - 1), 0);
    EXPECT_EQ(CindDrvGetInputInfo(nullptr, c.count), 1);
    // Taken as a signed number this index is -1, which a plain "less than count" test would let
    // through.
    EXPECT_EQ(CindDrvGetInputInfo(&d, 0xFFFFFFFFu), 1);
    ASSERT_EQ(CindDrvGetInputInfo(&d, c.count - 1), 0);
    EXPECT_STREQ(d.name, "Fake Dip 3");
    EXPECT_EQ(d.value, &NeoOverscan);
    ASSERT_EQ(CindDrvGetInputInfo(&d, c.dip1), 0);
    EXPECT_STREQ(d.name, "Dip 1");
    EXPECT_EQ(d.value, NeoInput + 4);
    // EveryDipRecordNamesADipInputOfItsRow relies on this type to tell DIP bytes from buttons and
    // axes.
    EXPECT_EQ(d.type, 9);
  }
}

struct InputEntry {
  const char* row;
  uint32_t index;
  const char* name;
  uint8_t type;
  // The address itself is compared, not what it holds. For the axes the step is taken before the
  // cast, so NeoAxis + 1 moves by one element of that array.
  uint8_t* value;
  const char* key;
};

// List position and target byte do not run in step: mahretsu's entry 18 points at NeoButton1 + 16,
// but entry 29 at NeoButton1 + 28. A list with one entry missing could therefore still look
// plausible by name alone.
TEST_F(CartLists, InputEntries) {
  const InputEntry cases[] = {
      {"kizuna4p", 47, "Test 2", 1, NeoDiag + 1, ""},
      {"kizuna4p", 48, "Service 2", 1, NeoButton4 + 2, ""},
      {"kizuna4p", 33, "P4 Coin", 1, NeoButton4 + 1, "p4 coin"},
      {"kizuna4p", 43, "P4 Button D", 1, NeoJoy4 + 7, "p4 fire 4"},
      {"irrmaze", 3, "P1 Y Axis", 4, reinterpret_cast<uint8_t*>(NeoAxis + 1), "mouse y-axis"},
      {"irrmaze", 4, "P1 Button A", 1, NeoJoy2 + 4, "mouse button 1"},
      {"irrmaze", 11, "P2 Button B", 1, NeoJoy2 + 7, "p2 fire 2"},
      {"popbounc", 10, "P1 Button D", 1, NeoJoy1 + 7, "mouse button 1"},
      {"popbounc", 23, "P2 Paddle", 4, reinterpret_cast<uint8_t*>(NeoAxis + 1), "p2 x-axis"},
      {"mahretsu", 18, "P1 H", 1, NeoButton1 + 16, "mah h"},
      {"mahretsu", 29, "P1 Reach", 1, NeoButton1 + 28, "mah reach"},
      {"vliner", 22, "Hopper Out", 1, NeoButton2 + 7, "hopper"},
      {"vliner", 24, "Test", 1, NeoDiag + 0, "diag"},
      {"kof97plc", 0, "P1 Start", 1, NeoButton1 + 0, "p1 start"},
      {"kof97plc", 20, "Reset", 1, &NeoReset, "reset"},
      {"kof97plc", 25, "Fake Dip 1", 9, &NeoFakeDip1, "dip"},
  };
  for (const InputEntry& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " " << c.index);
    Select(c.row);
    CindInputDesc d = {};
    ASSERT_EQ(CindDrvGetInputInfo(&d, c.index), 0);
    EXPECT_STREQ(d.name, c.name);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.value, c.value);
    // Entries without a key, such as kizuna4p's "Test 2", carry an empty string, not null.
    ASSERT_NE(d.info, nullptr);
    EXPECT_STREQ(d.info, c.key);
  }
}

// ---- DIP lists ----

int CountDips() {
  // Probes with a null descriptor until the first refusal, so the result is also the first invalid
  // index.
  int n = 0;
  while (CindDrvGetDIPInfo(nullptr, uint32_t(n)) == 0) n++;
  return n;
}

// The last group of a list must end exactly at its count. In nam1975 the "Demo scene" head at 87
// announces 2 settings, which take 88 and 89, giving 90 records.
TEST_F(CartLists, DipRecordCounts) {
  const std::pair<const char*, int> cases[] = {
      {"nam1975", 90},  {"mahretsu", 87}, {"kizuna4p", 90}, {"lastblad", 90},  {"irrmaze", 53},   {"mslug2", 90},
      {"ms5pcb", 42},   {"kf2k3pcb", 37}, {"ironclad", 87}, {"popbounc", 84},  {"mslug5cqi", 90}, {"samsho2pe", 70},
      {"sengk3eb", 90}, {"kof96ae", 90},  {"kof97pm", 34},  {"kof98plc", 87},  {"kof97t", 90},    {"kof97ae", 90},
      {"kof98ae", 90},  {"kof99eur", 90}, {"kof98pfe", 90}, {"kf2k23rd", 90},  {"kof2kotc", 90},  {"teot", 87},
      {"kf10thuo", 90}, {"4play", 87},    {"neotris", 84},  {"mslug3x", 42},   {"bstars", 87},
  };
  for (auto [row, count] : cases) {
    Select(row);
    EXPECT_EQ(CountDips(), count) << row;
  }
}

struct DipCase {
  const char* row;
  uint32_t index;
  // Record 0 holds the position of "Dip 1" in the input list; the other records count from there.
  // For nam1975, record 0 gives 25, so input 2 of record 72 means input entry 27.
  int32_t input;
  // In a group head (flags 0xFE or 0xFD) setting is the number of choices that follow: nam1975's
  // "BIOS" head at 37 has 35, so its last choice is record 72. A choice may take more than one
  // record: in ms5pcb the "Region" head at 33 has 2 choices, yet the next head shown is at 38.
  uint8_t flags, mask, setting;
  const char* text;  // null for records without one
};

// Two texts are built from NEO_CART_ macros, so rewording those labels needs no change here.
// Inserting a record in a list shifts the index of every case after it.
TEST_F(CartLists, DipRecords) {
  const DipCase cases[] = {
      {"nam1975", 0, 25, 0xF0, 0xFF, 0xFF, nullptr},
      {"nam1975", 22, 0, 0xFE, 0x00, 5, "Commmunicaton"},
      {"nam1975", 37, 0, 0xFD, 0x00, 35, "BIOS"},
      {"nam1975", 72, 2, 0x01, 0x3F, 0x22, "NeoOpen BIOS v0.1 beta"},
      {"nam1975", 85, 8, 0x01, 0x03, 0x02, "Visible"},
      {"nam1975", 86, 6, 0xFF, 0xFF, 0x00, nullptr},
      {"nam1975", 87, 0, 0xFD, 0x00, 2, "Demo scene"},
      {"nam1975", 89, 6, 0x01, 0x01, 0x01, "On"},
      {"kof2kotc", 3, 2, 0xFF, 0xFF, 0x8F, nullptr},
      {"mslug3cqi", 86, 6, 0xFF, 0xFF, 0x01, nullptr},
      {"mahretsu", 0, 44, 0xF0, 0x00, 0x00, nullptr},
      {"mahretsu", 7, 0, 0xFE, 0x00, 2, "Mahjong control panel"},
      {"mahretsu", 10, 0, 0xFE, 0x00, 2, "Setting mode"},
      {"kizuna4p", 1, 0, 0xFF, 0xFF, 0x02, nullptr},
      {"kizuna4p", 9, 0, 0x01, 0x02, 0x02, "4"},
      {"irrmaze", 0, 15, 0xF0, 0xFF, 0xFF, nullptr},
      {"irrmaze", 11, 0, 0xFE, 0x00, 2, "Autofire"},
      {"irrmaze", 29, 0, 0xFD, 0x00, 10, "BIOS"},
      {"irrmaze", 31, 2, 0x01, 0x3F, 0x24, "Japan (hack?)"},
      {"irrmaze", 32, 2, 0x01, 0x3F, 0x13, "Universe BIOS (Hack, Ver. 4.0)"},
      {"irrmaze", 43, 0, 0xFD, 0x00, 2, "Default card type"},
      {"ms5pcb", 33, 0, 0xFD, 0x00, 2, "Region"},
      {"ms5pcb", 34, 2, 0x02, 0x03, 0x02, "Asia / Europe"},
      {"ms5pcb", 35, 2, 0x00, 0x30, 0x00, nullptr},
      {"ms5pcb", 38, 0, 0xFE, 0x00, 3, "Overscan"},
      {"kf2k3pcb", 18, 0, 0xFE, 0x00, 8, "Commmunicaton"},
      {"kf2k3pcb", 33, 0, 0xFE, 0x00, 3, "Overscan"},
      {"samsho2pe", 37, 0, 0xFD, 0x00, 19, "BIOS"},
      {"samsho2pe", 52, 2, 0x01, 0x3F, 0x0E, "MVS Japan (J3, alt)"},
      {"samsho2pe", 53, 2, 0x01, 0x3F, 0x11, "Development Kit"},
      {"samsho2pe", 55, 2, 0x01, 0x3F, 0x13, "Universe BIOS (Hack, Ver. 4.0)"},
      {"samsho2pe", 56, 2, 0x01, 0x3F, 0x22, "NeoOpen BIOS v0.1 beta"},
      {"samsho2pe", 57, 0, 0xFD, 0x00, 2, "Memory card"},
      {"kof97plc", 5, 5, 0xFF, 0xFF, 0x01, nullptr},
      {"kof97plc", 10, 0, 0xFD, 0x00, 2, "Free play"},
      {"kof97plc", 14, 2, 0x01, 0x3F, 0x0F, "AES Japan"},
      {"kof97plc", 17, 2, 0x01, 0x3F, 0x14, "Universe BIOS (Hack, Ver. 3.3)"},
      {"kof97plc", 33, 6, 0x01, 0x03, 0x02, "Visible"},
      {"mslug3x", 34, 4, 0xFF, 0xFF, 0x00, nullptr},
      {"mslug3x", 41, 4, 0x01, 0x1F, 0x10, "Development 3"},
      {"kof98cb", 89, 6, 0x01, 0x01, 0x01, NEO_CART_GROUP1},
      {"sengk3eb", 89, 6, 0x01, 0x01, 0x01, NEO_CART_SENGK3EB_LABEL " earlier"},
      {"bpanicdx", 1, 0, 0xFF, 0xFF, 0x04, nullptr},
  };
  for (const DipCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " " << c.index);
    Select(c.row);
    CindDIPDesc d = {};
    ASSERT_EQ(CindDrvGetDIPInfo(&d, c.index), 0);
    EXPECT_EQ(d.input, c.input);
    EXPECT_EQ(d.flags, c.flags);
    EXPECT_EQ(d.mask, c.mask);
    EXPECT_EQ(d.setting, c.setting);
    // Records without text must hold a null pointer; an empty string would fail.
    if (c.text)
      EXPECT_STREQ(d.text, c.text);
    else
      EXPECT_EQ(d.text, nullptr);
  }
}

// Every row's DIP list names DIP bytes of its own input list: its header points at "Dip 1", and
// every other record's input lies among the row's DIP inputs. A list given to the wrong row, or a
// list's header off by one, fails here.
TEST_F(CartLists, EveryDipRecordNamesADipInputOfItsRow) {
  for (uint32_t r = NEO_CART_FIRST_ROW; r < 705; r++) {
    nCindDrvActive = r;
    SCOPED_TRACE(CindDriverList[r]->shortName);
    CindDIPDesc header = {};
    ASSERT_EQ(CindDrvGetDIPInfo(&header, 0), 0);
    // The header's input is the base for all later checks of the row, so a wrong first record ends
    // the test at once.
    ASSERT_EQ(header.flags, 0xF0);
    CindInputDesc in = {};
    ASSERT_EQ(CindDrvGetInputInfo(&in, uint32_t(header.input)), 0);
    EXPECT_STREQ(in.name, "Dip 1");
    CindDIPDesc d = {};
    for (uint32_t i = 1; CindDrvGetDIPInfo(&d, i) == 0; i++) {
      if (d.flags == 0xFE || d.flags == 0xFD) continue;  // group heads name no input
      // For nam1975, record 85 has input 8: 25 + 8 = 33, the last of its 34 inputs, "Fake Dip 3".
      // A sum past the end is refused here, and so is a negative one, which the cast turns into a
      // huge index.
      ASSERT_EQ(CindDrvGetInputInfo(&in, uint32_t(header.input + d.input)), 0) << i;
      // Catches an offset that stays inside the input list but lands on a control.
      EXPECT_EQ(in.type, 9) << i;
    }
  }
}

}  // namespace
