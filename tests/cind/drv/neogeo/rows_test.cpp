// The system rows and their lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cind/cind.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cind/host_settings.h"

namespace {

// Pins down the three system rows through the accessors the rest of the program uses: GetRomInfo,
// GetRomName, GetInputInfo and GetDIPInfo. Each takes an index and returns 0 when it has filled in
// the answer, or 1 when there is none, so callers can walk a list until it ends. The tests rely on
// that to measure lists and to tie DIP entries to inputs. ROM queries also depend on the global
// pRDI, which can put another set in place of a row's own list.
TEST(Rows, TableHoldsTheSystemRowsFirst) {
  ASSERT_GE(nCindDriverListRows, 3u);
  EXPECT_EQ(CindDriverList[0], &CindDrvNeoGeo);
  EXPECT_EQ(CindDriverList[1], &CindDrvNeoGeoMVS);
  EXPECT_EQ(CindDriverList[2], &CindDrvNeocdz);
  EXPECT_STREQ(CindDrvNeocdz.shortName, "neocdz");
  EXPECT_EQ(CindDrvNeocdz.width, 426);
  EXPECT_EQ(CindDrvNeocdz.hardwareCode, 0x05030000u);
  EXPECT_EQ(CindDrvNeoGeo.flags, 0x8);
}

TEST(Rows, CDZRomList) {
  // The nonzero fields show that entry 4, a valid but blank slot, is really written with zeros,
  // while index 6 is past the end and returns 1.
  CindRomDesc d = {(char*)"x", 1, 2, 3};
  EXPECT_EQ(CindDrvNeocdz.GetRomInfo(&d, 6), 1);
  EXPECT_EQ(CindDrvNeocdz.GetRomInfo(&d, 4), 0);
  EXPECT_EQ(d.length, 0u);
  EXPECT_EQ(d.crc, 0u);
  EXPECT_EQ(d.type, 0u);
  EXPECT_STREQ(d.name, "x");  // the info accessor never touches the name
  EXPECT_EQ(CindDrvNeocdz.GetRomInfo(&d, 0), 0);
  EXPECT_EQ(d.crc, 0xdf9de490u);
  EXPECT_EQ(CindDrvNeocdz.GetRomInfo(&d, 5), 0);
  EXPECT_EQ(d.crc, 0x5a86cff2u);
  char* name = nullptr;
  // With 1 as the last argument no entry has a name to give, so the call returns 1 even for
  // indexes that exist.
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(CindDrvNeocdz.GetRomName(&name, i, 1), 1);
  EXPECT_EQ(CindDrvNeocdz.GetRomName(&name, 0, 0), 0);
  EXPECT_STREQ(name, "neocd.bin");
}

TEST(Rows, MultiSlotBiosListNamesItsOwnUsaBios) {
  char* name = nullptr;
  EXPECT_EQ(CindDrvNeoGeoMVS.GetRomName(&name, 3, 0), 0);
  EXPECT_STREQ(name, "usa_2slt.bin");
  EXPECT_EQ(CindDrvNeoGeo.GetRomName(&name, 3, 0), 0);
  EXPECT_STREQ(name, "sp-u2.sp1");
  EXPECT_EQ(CindDrvNeoGeo.GetRomName(&name, 40, 0), 1);
}

TEST(Rows, RomDataSetAnswersInPlaceOfTheList) {
  CindRomDesc set[3] = {{(char*)"a", 10, 11, 1}, {(char*)"b", 20, 21, 1}, {(char*)"c", 30, 31, 2}};
  RomDataHeader header = {};
  // nDescCount is the last valid index, not the number of entries: with 2, index 2 still answers
  // from the three-entry set and index 3 is refused.
  header.nDescCount = 2;
  pDataRomDesc = set;
  RomDataHeader* saved = pRDI;
  pRDI = &header;
  CindRomDesc d = {};
  EXPECT_EQ(CindDrvNeoGeo.GetRomInfo(&d, 2), 0);
  EXPECT_EQ(d.crc, 31u);
  EXPECT_EQ(CindDrvNeoGeo.GetRomInfo(&d, 3), 1);
  char* name = nullptr;
  EXPECT_EQ(CindDrvNeocdz.GetRomName(&name, 1, 0), 0);
  EXPECT_STREQ(name, "b");
  // Both globals are put back, since a set left in pRDI would answer for the rows in later tests
  // too.
  pDataRomDesc = nullptr;
  pRDI = saved;
}

TEST(Rows, ListLengths) {
  struct Case {
    CindDriver* row;
    uint32_t inputs, dips;
  };
  for (const Case& c : {Case{&CindDrvNeoGeo, 34, 87}, Case{&CindDrvNeoGeoMVS, 31, 82}, Case{&CindDrvNeocdz, 25, 21}}) {
    CindInputDesc in = {};
    CindDIPDesc dip = {};
    // The last index must succeed and the next one fail, which fixes the exact length: with 34
    // inputs, 33 returns 0 and 34 returns 1.
    EXPECT_EQ(c.row->GetInputInfo(&in, c.inputs - 1), 0);
    EXPECT_EQ(c.row->GetInputInfo(&in, c.inputs), 1);
    EXPECT_EQ(c.row->GetDIPInfo(&dip, c.dips - 1), 0);
    EXPECT_EQ(c.row->GetDIPInfo(&dip, c.dips), 1);
  }
}

// Every DIP entry names an input inside its row's list, and a DIP byte at that.
TEST(Rows, DipEntriesStayInsideTheInputList) {
  for (CindDriver* row : {&CindDrvNeoGeo, &CindDrvNeoGeoMVS, &CindDrvNeocdz}) {
    CindDIPDesc dip = {};
    ASSERT_EQ(row->GetDIPInfo(&dip, 0), 0);
    ASSERT_EQ(dip.flags, 0xF0);
    // Entry 0, flagged 0xF0, carries the input index of the first DIP byte; the input fields of
    // later entries are offsets from it.
    const int first = dip.input;
    for (uint32_t i = 1; row->GetDIPInfo(&dip, i) == 0; i++) {
      CindInputDesc in = {};
      ASSERT_EQ(row->GetInputInfo(&in, uint32_t(first + dip.input)), 0) << row->fullName << " entry " << i;
      EXPECT_EQ(in.type, CIT_DIPSWITCH) << row->fullName << " entry " << i;
    }
  }
  // Row 1's overscan group drives its overscan byte.
  CindDIPDesc dip = {};
  CindInputDesc in = {};
  ASSERT_EQ(CindDrvNeoGeoMVS.GetDIPInfo(&dip, 81), 0);
  EXPECT_STREQ(dip.text, "Visible");
  CindDrvNeoGeoMVS.GetInputInfo(&in, uint32_t(25 + dip.input));
  // Comparing addresses proves that the input is bound to the global itself, not merely to an
  // equal value.
  EXPECT_EQ(in.value, &NeoOverscan);
}

TEST(Rows, DefaultListLandmarks) {
  CindDIPDesc dip = {};
  ASSERT_EQ(CindDrvNeoGeo.GetDIPInfo(&dip, 10), 0);
  EXPECT_STREQ(dip.text, "Setting mode");
  ASSERT_EQ(CindDrvNeoGeo.GetDIPInfo(&dip, 86), 0);
  EXPECT_STREQ(dip.text, "Visible");
  // The CDZ defaults: region USA, the CDZ BIOS with Super Speed loading, overscan "Auto".
  uint8_t bytes[3] = {0xAA, 0xAA, 0xAA};
  for (uint32_t i = 1; i <= 3; i++) {
    ASSERT_EQ(CindDrvNeocdz.GetDIPInfo(&dip, i), 0);
    ASSERT_EQ(dip.flags, 0xFF);
    // Only the bits under the mask are replaced, so the 0xAA filling exposes gaps: if no default
    // covered bit 7, 0x80 would remain in the byte. Here dip.input indexes the bytes directly,
    // without the base from entry 0.
    bytes[dip.input] = uint8_t((bytes[dip.input] & ~dip.mask) | (dip.setting & dip.mask));
  }
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[1], 0x00);
  EXPECT_EQ(bytes[2], 0x00);
}

}  // namespace
