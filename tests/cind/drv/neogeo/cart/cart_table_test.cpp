// The driver table's cartridge rows: counts over all 702 rows that catch a slip in the data file,
// and the rows that the catalogue tells apart.
#include <map>
#include <set>
#include <string>

#include "cart_fixture.h"

namespace {

using carttest::CartTest;

// Checks the static driver table without starting a machine. The fixture's two helpers walk
// NeoCartRows and tally a property, and the tests compare the tallies with fixed numbers, so
// moving, dropping or mistyping a row shows up as a changed count. Other tests pin single rows by
// name, check that the function slots agree with each row's set-up kind, and go through the
// CindDrv calls after Select to see the sizes and archive names a selected row reports. An
// intended change to the table means updating the related totals together, since many of them
// count the same 702 rows.
class CartTable : public CartTest {
 protected:
  // Key cannot be deduced from the arguments, so callers spell it out. A value that no row has
  // gets no entry in the map, so comparing whole maps also proves that no unexpected value occurs.
  template <typename Key, typename Fn>
  std::map<Key, int> CountBy(Fn key) {
    std::map<Key, int> counts;
    for (const NeoCartRow& row : NeoCartRows) counts[key(*row.driver)]++;
    return counts;
  }
  // Unlike CountBy, this hands over the whole row, so a predicate can also read fields outside the
  // driver, such as initKind or specificExit.
  template <typename Fn>
  int CountIf(Fn pred) {
    int n = 0;
    // Predicates may return a masked integer or a pointer; the conditional counts any non-zero
    // result as one, so a hit on bit 0x400 adds 1 and not 0x400.
    for (const NeoCartRow& row : NeoCartRows) n += pred(row) ? 1 : 0;
    return n;
  }
};

TEST_F(CartTable, RowsFollowTheSystemRowsInTableOrder) {
  EXPECT_EQ(nCindDrvCount, 705u);
  EXPECT_EQ(nCindDriverListRows, 705u);
  // Compares pointers, not contents: the main list must refer to the very driver objects of the
  // cartridge rows, in the same order.
  for (uint32_t k = 0; k < NEO_CART_ROWS; k++) EXPECT_EQ(CindDriverList[NEO_CART_FIRST_ROW + k], NeoCartRows[k].driver);
  // The entry after the last row is a null terminator, so the array holds one element more than
  // the 705 rows counted above.
  EXPECT_EQ(CindDriverList[705], nullptr);
  EXPECT_EQ(CindDrvGetIndex("neogeo"), 0);
  EXPECT_EQ(CindDrvGetIndex("neocdz"), 2);
  // Every short name finds its own row.
  for (uint32_t r = NEO_CART_FIRST_ROW; r < 705; r++) EXPECT_EQ(CindDrvGetIndex(CindDriverList[r]->shortName), int(r));
}

// Fixed positions catch what the lookup by short name cannot: if a row is inserted or two are
// swapped, names still find their own rows, but the numbers here shift. The first and last
// cartridge rows, 3 and 704, are both pinned.
TEST_F(CartTable, RowIndexes) {
  const std::pair<const char*, int> cases[] = {
      {"nam1975", 3},   {"kizuna4p", 87}, {"irrmaze", 101},  {"ms5pcb", 152},
      {"4play", 603},   {"smbneo", 635},  {"timesupd", 645}, {"wrldrc32", 704},
  };
  for (auto [name, row] : cases) EXPECT_EQ(CindDrvGetIndex(name), row) << name;
}

// The Part's counts; a row moved to the wrong group of the data file changes one of them.
TEST_F(CartTable, HardwareCodes) {
  // The counts add up to 702, so each row falls under one of these codes. The checks below slice
  // the same codes into bit fields, and their numbers can be derived from this map.
  const std::map<uint32_t, int> expected = {
      {0x85010000, 449}, {0x85010001, 69}, {0x05010000, 53}, {0x85010110, 28}, {0x85010004, 17}, {0x85010048, 14},
      {0x85010020, 10},  {0x85010400, 8},  {0x85010008, 7},  {0x85010130, 7},  {0x85010330, 7},  {0x05015000, 5},
      {0x85014000, 4},   {0x85010009, 4},  {0x85010010, 4},  {0x85010170, 2},  {0x05040330, 2},  {0x05015110, 2},
      {0x85016000, 2},   {0x85018001, 1},  {0x05012001, 1},  {0x85010100, 1},  {0x05040130, 1},  {0x050403B0, 1},
      {0x85011000, 1},   {0x05013000, 1},  {0x05016000, 1},
  };
  EXPECT_EQ(CountBy<uint32_t>([](const CindDriver& d) { return d.hardwareCode; }), expected);

  // Bit 31 is the only difference between codes such as 0x85010000 and 0x05010000; 635 rows have
  // it set and the other 67 do not.
  EXPECT_EQ(CountIf([](const NeoCartRow& r) { return r.driver->hardwareCode >> 31; }), 635);
  const std::map<uint32_t, int> kinds = {{0x0501, 698}, {0x0504, 4}};
  // The mask drops bit 31 after the shift, so 0x85010000 and 0x05010000 both give 0x0501.
  EXPECT_EQ(CountBy<uint32_t>([](const CindDriver& d) { return (d.hardwareCode >> 16) & 0x7FFF; }), kinds);
  const std::map<uint32_t, int> subtypes = {{0x0000, 684}, {0x1000, 1}, {0x2000, 1}, {0x3000, 1},
                                            {0x4000, 4},   {0x5000, 7}, {0x6000, 3}, {0x8000, 1}};
  EXPECT_EQ(CountBy<uint32_t>([](const CindDriver& d) { return d.hardwareCode & 0xF000; }), subtypes);
  // These counts overlap, because a code can carry several option bits: the four rows with
  // 0x85010009 count under both 0x1 and 0x8. Bit 0x8 reaches 25 as 7 + 4 + 14, from the codes
  // ending in 0008, 0009 and 0048.
  const std::pair<uint32_t, int> options[] = {{0x1, 75}, {0x10, 54}, {0x100, 51}, {0x20, 30}, {0x8, 25},
                                              {0x4, 17}, {0x40, 16}, {0x200, 10}, {0x400, 8}, {0x80, 1}};
  // The init capture makes a copy of bit, since a C++17 lambda cannot capture a structured binding
  // by its plain name.
  for (auto [bit, rows] : options)
    EXPECT_EQ(CountIf([bit = bit](const NeoCartRow& r) { return r.driver->hardwareCode & bit; }), rows) << bit;
}

TEST_F(CartTable, ParentsFlagsPlayersAndSizes) {
  EXPECT_EQ(CountIf([](const NeoCartRow& r) { return r.driver->parentName != nullptr; }), 445);
  EXPECT_EQ(CountIf([](const NeoCartRow& r) { return r.driver->boardName == nullptr; }), 4);
  EXPECT_EQ(CountIf([](const NeoCartRow& r) { return r.driver->flags & CDF_WORKING; }), 700);
  EXPECT_EQ(CountIf([](const NeoCartRow& r) { return r.driver->flags & CDF_ORIENTATION_VERTICAL; }), 6);
  EXPECT_EQ(CountIf([](const NeoCartRow& r) { return r.driver->flags & CDF_HISCORE_SUPPORTED; }), 48);
  EXPECT_EQ(CountIf([](const NeoCartRow& r) { return r.driver->flags & (0x2 | 0x8 | 0x400 | 0x2000); }), 0);

  const std::map<int, int> players = {{1, 49}, {2, 648}, {4, 5}};
  EXPECT_EQ(CountBy<int>([](const CindDriver& d) { return d.maxPlayers; }), players);
  const std::map<std::string, int> sizes = {{"224x304 3:4", 6}, {"304x224 4:3", 538}, {"320x224 4:3", 158}};
  EXPECT_EQ(CountBy<std::string>([](const CindDriver& d) {
              return std::to_string(d.width) + "x" + std::to_string(d.height) + " " + std::to_string(d.aspectX) + ":" +
                     std::to_string(d.aspectY);
            }),
            sizes);
  const std::map<uint32_t, int> families = {{0, 688}, {0x6, 9}, {0x80, 2}, {0x100, 3}};
  EXPECT_EQ(CountBy<uint32_t>([](const CindDriver& d) { return d.familyFlags; }), families);

  // The clone flag marks exactly the rows with a parent; parents are rows without one, and stand
  // before their clones but for timesupd.
  for (uint32_t r = NEO_CART_FIRST_ROW; r < 705; r++) {
    const CindDriver* d = CindDriverList[r];
    // The double negation reduces the masked flag to a bool, so the comparison fails both for a
    // flag without a parent and for a parent without the flag.
    EXPECT_EQ(!!(d->flags & CDF_CLONE), d->parentName != nullptr) << d->shortName;
    if (!d->parentName) continue;
    const int parent = CindDrvGetIndex(d->parentName);
    // An assertion rather than an expectation, because the result indexes the list on the next
    // line. It also rejects a parent among the three system rows.
    ASSERT_GE(parent, int(NEO_CART_FIRST_ROW)) << d->shortName;
    // Parent links are one level deep: a clone names the original itself, not another clone.
    EXPECT_EQ(CindDriverList[parent]->parentName, nullptr) << d->shortName;
    EXPECT_EQ(parent > int(r), std::string(d->shortName) == "timesupd") << d->shortName;
  }
}

// The three kinds add up to 702. The 74 rows with a game set-up share 50 different functions,
// which is why those are collected in a set.
TEST_F(CartTable, SlotsAndSetUpKinds) {
  std::map<int, int> kinds;
  for (const NeoCartRow& r : NeoCartRows) kinds[r.initKind]++;
  const std::map<int, int> expected = {{NEO_CART_INIT_NEO, 512}, {NEO_CART_INIT_GAME, 74}, {NEO_CART_INIT_SPECIFIC, 116}};
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(CountIf([](const NeoCartRow& r) { return r.specificExit; }), 35);
  EXPECT_EQ(CountIf([](const NeoCartRow& r) { return r.specificScan; }), 20);

  std::set<int (*)()> gameInits;
  for (const NeoCartRow& r : NeoCartRows) {
    // The expected Init slot depends on two things. A specific set-up gets NeoCartSpecificInit
    // whether or not it has a ROM list; the other kinds get their own init if romEntries is
    // non-zero and NeoCartUnlistedInit if it is zero.
    if (r.initKind == NEO_CART_INIT_GAME) gameInits.insert(r.init);
    // The Init slot runs the set-up itself only where the catalogue gives the ROM list.
    if (r.initKind == NEO_CART_INIT_SPECIFIC)
      EXPECT_EQ(r.driver->Init, NeoCartSpecificInit) << r.driver->shortName;
    else
      EXPECT_EQ(r.driver->Init, r.romEntries ? r.init : NeoCartUnlistedInit) << r.driver->shortName;
    // The common slots hold for all rows, including the 35 with specificExit and the 20 with
    // specificScan: those fields do not replace NeoExit or NeoScan in the driver.
    EXPECT_EQ(r.driver->Exit, NeoExit);
    EXPECT_EQ(r.driver->Frame, NeoFrame);
    EXPECT_EQ(r.driver->Redraw, NeoRender);
    EXPECT_EQ(r.driver->AreaScan, NeoScan);
    EXPECT_EQ(r.driver->recalcPalette, &NeoRecalcPalette);
    EXPECT_EQ(r.driver->paletteEntries, 4096u);
    EXPECT_EQ(r.driver->GetZipName, nullptr);
  }
  EXPECT_EQ(gameInits.size(), 50u);

  EXPECT_EQ(CountIf([](const NeoCartRow& r) { return r.driver->GetInputInfo == neogeoInputInfo; }), 682);
  EXPECT_EQ(CountIf([](const NeoCartRow& r) { return r.driver->GetDIPInfo == neogeoDIPInfo; }), 641);
  std::set<int (*)(CindDIPDesc*, uint32_t)> dips;
  std::set<int (*)(CindRomDesc*, uint32_t)> roms;
  for (const NeoCartRow& r : NeoCartRows) {
    dips.insert(r.driver->GetDIPInfo);
    roms.insert(r.driver->GetRomInfo);
  }
  EXPECT_EQ(dips.size(), 29u);  // the default and the 28 of this list
  // With 702 rows and 701 different functions, exactly one pair of rows shares a ROM list
  // function.
  EXPECT_EQ(roms.size(), 701u);
}

// The rows of the test fill this by position, so the order of the fields must match the order of
// the values there.
struct Telling {
  const char* name;
  int flags, players;
  uint32_t hardware;
  int width, height;
  int (*input)(CindInputDesc*, uint32_t);
  int (*dip)(CindDIPDesc*, uint32_t);
};

TEST_F(CartTable, TellingRows) {
  const Telling rows[] = {
      {"nam1975", 0x1001, 2, 0x85010000, 320, 224, neogeoInputInfo, nam1975DIPInfo},
      {"mahretsu", 0x1, 2, 0x85014000, 304, 224, mahretsuInputInfo, mahretsuDIPInfo},
      {"kizuna4p", 0x11, 4, 0x85018001, 304, 224, kizuna4pInputInfo, kizuna4pDIPInfo},
      {"irrmaze", 0x1, 1, 0x05012001, 304, 224, irrmazeInputInfo, irrmazeDIPInfo},
      {"ms5pcb", 0x1, 2, 0x05040330, 304, 224, neogeoInputInfo, ms5pcbDIPInfo},
      {"kf2k3pcb", 0x1, 2, 0x050403B0, 304, 224, neogeoInputInfo, kf2k3pcbDIPInfo},
      {"popbounc", 0x1001, 2, 0x85011000, 304, 224, popbouncInputInfo, popbouncDIPInfo},
      {"vliner53", 0x11, 2, 0x05015000, 304, 224, vlinerInputInfo, neogeoDIPInfo},
      {"jockeygpa", 0x11, 2, 0x05015110, 304, 224, neogeoInputInfo, neogeoDIPInfo},
      {"4play", 0x201, 4, 0x05013000, 304, 224, kizuna4pInputInfo, fourplayDIPInfo},
      {"smbneo", 0x100, 2, 0x85010000, 304, 224, neogeoInputInfo, neogeoDIPInfo},
      {"vssmbneo", 0x110, 2, 0x85010000, 304, 224, neogeoInputInfo, neogeoDIPInfo},
      {"zetsuxeving", 0x115, 2, 0x85010000, 224, 304, neogeoInputInfo, neogeoDIPInfo},
      {"mslug3x", 0x1, 1, 0x85010000, 304, 224, kof97plcInputInfo, mslug3xDIPInfo},
      {"wrldrc32", 0x1, 4, 0x05016000, 320, 224, kizuna4pInputInfo, bpanicdxDIPInfo},
  };
  for (const Telling& t : rows) {
    SCOPED_TRACE(t.name);
    // The lookup result is used as an index without a check, so a name added to the list above
    // must exist in the table.
    const CindDriver* d = CindDriverList[CindDrvGetIndex(t.name)];
    EXPECT_EQ(d->flags, t.flags);
    EXPECT_EQ(d->maxPlayers, t.players);
    EXPECT_EQ(d->hardwareCode, t.hardware);
    EXPECT_EQ(d->width, t.width);
    EXPECT_EQ(d->height, t.height);
    EXPECT_EQ(d->GetInputInfo, t.input);
    EXPECT_EQ(d->GetDIPInfo, t.dip);
    // Texts the catalogue does not give: the short name stands for the title, the date is unknown.
    EXPECT_STREQ(d->fullName, t.name);
    EXPECT_STREQ(d->date, "????");
    const bool board = std::string(t.name).find("pcb") == std::string::npos;  // the dedicated boards have none
    // EXPECT_STREQ treats a null pointer and an empty string as different, so a null board name is
    // turned into an empty one before the comparison.
    EXPECT_STREQ(d->boardName ? d->boardName : "", board ? "neogeo" : "");
  }
}

// These six rows are the ones with a 224x304 picture. The visible size keeps the stored width and
// height, while the full size reports them exchanged.
TEST_F(CartTable, VerticalRowsSwapTheirFullSize) {
  for (const char* name : {"proneon", "galaxianng", "horekidb3", "xeviousng", "zetsuxeving", "amazoneo"}) {
    Select(name);
    int w = 0, h = 0, ax = 0, ay = 0;
    CindDrvGetVisibleSize(&w, &h);
    // Packs both numbers into one, so a single comparison also checks their order: 224 * 1000 +
    // 304 = 224304, and the swapped size gives 304224. The aspect works alike, with 3 * 10 + 4 =
    // 34.
    EXPECT_EQ(w * 1000 + h, 224304) << name;
    CindDrvGetFullSize(&w, &h);
    EXPECT_EQ(w * 1000 + h, 304224) << name;
    CindDrvGetAspect(&ax, &ay);
    EXPECT_EQ(ax * 10 + ay, 34) << name;
  }
}

TEST_F(CartTable, ArchiveChains) {
  // The order matters: the row's own archive, then the board's, then the parent's. A row without a
  // board, such as svcpcba, goes straight to its parent, and nam1975, without a parent, ends at
  // the board.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"bstarsh", {"bstarsh", "neogeo", "bstars"}},
      {"nam1975", {"nam1975", "neogeo"}},
      {"svcpcba", {"svcpcba", "svcpcb"}},
      {"timesupd", {"timesupd", "neogeo", "timesup"}},
  };
  for (const auto& [row, chain] : cases) {
    Select(row);
    std::vector<std::string> names;
    char* name = nullptr;
    // The first non-zero result ends the list, so comparing the whole vector checks the length of
    // the chain as well as its names.
    for (uint32_t i = 0; CindDrvGetZipName(&name, i) == 0; i++) names.push_back(name);
    EXPECT_EQ(names, chain) << row;
  }
}

}  // namespace
