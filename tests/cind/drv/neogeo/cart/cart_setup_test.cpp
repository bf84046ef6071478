// Starting cartridge rows: rows that cannot start say so in one line, a romdata set starts a row
// without a list, and the per-game loaders, windows, flags and hooks do their work around NeoInit.
#include <string>

#include "cart_fixture.h"
#include "cpu/m68000/sek.h"

namespace {

using carttest::AreaRig;
using carttest::CartTest;
using carttest::Files;
using carttest::ImageWord;
using carttest::Log;
using carttest::Pattern;
using carttest::RomData;
using namespace carttest;

class CartSetup : public CartTest {};

TEST_F(CartSetup, RowsThatCannotStartRefuseWithOneLine) {
  struct Case {
    const char* row;
    bool romdata;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"bstars", false, DRV_INIT_NEEDS_ROMDATA, "holds no ROM list for it"},
      {"kizuna4p", false, DRV_INIT_NEEDS_ROMDATA, "holds no ROM list for it"},
      {"mslug3x", false, DRV_INIT_NEEDS_ROMDATA, "holds no ROM list for it"},
      {"kof98", false, DRV_INIT_UNSUPPORTED, "a set-up of its own"},
      {"kof98", true, DRV_INIT_UNSUPPORTED, "a set-up of its own"},  // a romdata set does not help a row-specific set-up
      {"mslugxcqi", true, DRV_INIT_UNSUPPORTED, "a set-up of its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    RomData set;
    AddSmallCart(set);
    if (c.romdata) set.Install();
    Log::lines.clear();
    EXPECT_EQ(Start(c.row), c.code);
    ASSERT_EQ(Log::Count(3), 1);
    EXPECT_TRUE(Log::Has(std::string("\"") + c.row + "\"")) << Log::lines.back();
    EXPECT_TRUE(Log::Has(c.says)) << Log::lines.back();
    Stop();  // NeoExit after a refused init
    EXPECT_EQ(Neo68KROMActive, nullptr);
  }
}

TEST_F(CartSetup, RomDataStartsARowWithoutAList) {
  RomData set;
  AddSmallCart(set, 0x80000);
  set.Install();
  ASSERT_EQ(Start("bstars"), 0);
  EXPECT_EQ(Log::Count(3), 0);
  EXPECT_EQ(nNeo68KROMSize[0], 0x100000);
  EXPECT_EQ(std::memcmp(Neo68KROMActive, Files::roms[0].data(), 0x80000), 0);
  EXPECT_EQ(std::memcmp(NeoZ80ROMActive, Files::roms[4].data(), 0x20000), 0);
  EXPECT_EQ(nNeo68KRAMSize, 0x100000);  // a romdata set gets the large work RAM
}

// nam1975 runs from its own list; its demo-scene byte follows the switch at every reset.
TEST_F(CartSetup, Nam1975FromItsOwnListWithTheDemoSceneSwitch) {
  Select("nam1975");
  for (uint32_t i = 0; i < 13; i++) {
    CindRomDesc ri = {};
    CindDrvGetRomInfo(&ri, i);
    Files::roms[int(i)] = Pattern(ri.length, uint8_t(i));
  }
  ASSERT_EQ(Start("nam1975"), 0);
  EXPECT_EQ(NeoCallbackActive->OnReset, nam1975Reset);
  EXPECT_EQ(Neo68KROMActive[0x2BA3], 0x67);
  NeoFakeDip1 = 1;
  NeoResetSystem();
  EXPECT_EQ(Neo68KROMActive[0x2BA3], 0x60);
  NeoFakeDip1 = 0;
  NeoResetSystem();
  EXPECT_EQ(Neo68KROMActive[0x2BA3], 0x67);
}

// ---- Loader layouts, on areas of the tests' own ----

class CartLoaders : public CartTest {};

TEST_F(CartLoaders, ProgramLayouts) {
  {  // alpham2p: two 8-bit program ROMs byte-interleaved
    Select("alpham2p");
    RomData set;
    set.Add(T_PROGRAM, Pattern(0x40000, 0x10));
    set.Add(T_PROGRAM, Pattern(0x40000, 0x20));
    set.Install();
    AreaRig rig(0x100000);
    alpham2pRomsLoaded();
    for (uint32_t k : {0u, 1u, 0x3FFFFu}) {
      EXPECT_EQ(rig.program[2 * k], Files::roms[0][k]);
      EXPECT_EQ(rig.program[2 * k + 1], Files::roms[1][k]);
    }
  }
  {  // pulstara: ep1, ep2, p2, p1
    Select("pulstara");
    RomData set;
    set.Add(T_PROGRAM, Pattern(0x100000, 1));  // p1
    set.Add(T_PROGRAM, Pattern(0x100000, 2));  // p2
    set.Add(T_PROGRAM, Pattern(0x80000, 3));   // ep1
    set.Add(T_PROGRAM, Pattern(0x80000, 4));   // ep2
    set.Install();
    AreaRig rig(0x300000);
    pulstaraRomsLoaded();
    EXPECT_EQ(std::memcmp(&rig.program[0], Files::roms[2].data(), 0x80000), 0);
    EXPECT_EQ(std::memcmp(&rig.program[0x80000], Files::roms[3].data(), 0x80000), 0);
    EXPECT_EQ(std::memcmp(&rig.program[0x100000], Files::roms[1].data(), 0x100000), 0);
    EXPECT_EQ(std::memcmp(&rig.program[0x200000], Files::roms[0].data(), 0x100000), 0);
  }
  {  // kof2k2omg: ROM 1 over all of ROM 0 past its first 1 MB
    Select("kof2k2omg");
    RomData set;
    set.Add(T_PROGRAM, Pattern(0x3BD4C1, 5));
    set.Add(T_PROGRAM, Pattern(0x400000, 6));
    set.Install();
    AreaRig rig(0x500000);
    kof2k2omgRomsLoaded();
    EXPECT_EQ(std::memcmp(&rig.program[0], Files::roms[0].data(), 0x100000), 0);
    EXPECT_EQ(std::memcmp(&rig.program[0x100000], Files::roms[1].data(), 0x400000), 0);
  }
}

struct PatchRomCase {
  const char* row;
  void (*hook)();
  std::vector<std::pair<int, uint32_t>> roms;  // index and offset, 0x80000 bytes each
};

TEST_F(CartLoaders, PatchRomsOverTheProgram) {
  const PatchRomCase cases[] = {
      {"aof2a", aof2aRomsLoaded, {{14, 0}}},
      {"grimhlspa", grimhlspaRomsLoaded, {{13, 0}}},
      {"samsho2k", samsho2kRomsLoaded, {{15, 0}, {16, 0x80000}}},
      {"dnmr1a", dnmr1aRomsLoaded, {{15, 0}}},
      {"dnmr1ka", dnmr1aRomsLoaded, {{15, 0}}},
      {"fightfeva", fightfevaRomsLoaded, {{9, 0}}},
  };
  for (const PatchRomCase& c : cases) {
    SCOPED_TRACE(c.row);
    Select(c.row);
    RomData set;
    for (auto [index, offset] : c.roms) {
      set.PadTo(index);
      set.Add(T_KIND0, Pattern(0x80000, uint8_t(index)));
    }
    set.Install();
    AreaRig rig(0x200000);
    c.hook();
    for (auto [index, offset] : c.roms)
      EXPECT_EQ(std::memcmp(&rig.program[offset], Files::roms[index].data(), 0x80000), 0) << index;
    EXPECT_EQ(Log::Count(3), 0);
  }
}

TEST_F(CartLoaders, SpriteLayouts) {
  {  // syscheck: every byte of its one sprite file twice in a row
    Select("syscheck");
    RomData set;
    set.Add(T_PROGRAM, Pattern(0x100, 1));
    set.Add(T_TEXT, Pattern(0x100, 2));
    set.Add(T_SPRITE, Pattern(0x80000, 3));
    set.Install();
    AreaRig rig(0x100000, 0x20000, 0x100000);
    syscheckRomsLoaded();
    for (uint32_t k : {0u, 1u, 0x7FFFFu}) {
      EXPECT_EQ(rig.sprites[2 * k], Files::roms[2][k]);
      EXPECT_EQ(rig.sprites[2 * k + 1], Files::roms[2][k]);
    }
  }
  {  // neo2048: two small kind-0 files interleaved behind the sprite ROMs
    Select("neo2048");
    RomData set;
    set.PadTo(4);
    set.Add(T_GRAPHICS0, Pattern(0xC00, 7));
    set.Add(T_GRAPHICS0, Pattern(0xC00, 8));
    set.Install();
    AreaRig rig(0x100000, 0x20000, 0x200000);
    neo2048RomsLoaded();
    EXPECT_EQ(rig.sprites[0x100000], Files::roms[4][0]);
    EXPECT_EQ(rig.sprites[0x100001], Files::roms[5][0]);
    EXPECT_EQ(rig.sprites[0x100000 + 2 * 0xBFF], Files::roms[4][0xBFF]);
    EXPECT_EQ(rig.sprites[0x100001 + 2 * 0xBFF], Files::roms[5][0xBFF]);
  }
}

// A loader that cannot do its work fails the init with a line, and the machine stops cleanly.
TEST_F(CartLoaders, AFailedLoadFailsTheInit) {
  enum Rom14 { NONE, NO_FILE, TOO_LONG };
  const std::pair<Rom14, const char*> cases[] = {
      {NONE, "is missing from the set"},               // the set ends before entry 14
      {NO_FILE, "could not be loaded"},                // the set names it, the archive lacks it
      {TOO_LONG, "does not fit where it loads"},       // longer than the 1 MB program
  };
  for (auto [rom14, why] : cases) {
    SCOPED_TRACE(why);
    RomData set;
    AddSmallCart(set);
    set.PadTo(14);
    if (rom14 == NO_FILE) set.AddMissing(T_KIND0, 0x80000);
    if (rom14 == TOO_LONG) set.Add(T_KIND0, Pattern(0x200000, 9));
    set.Install();
    Log::lines.clear();
    EXPECT_EQ(Start("aof2a"), 1);
    ASSERT_EQ(Log::Count(3), 1);
    EXPECT_TRUE(Log::Has("\"aof2a\": ROM 14 (\"" + std::string(rom14 == NONE ? "" : "f14") + "\") " + why))
        << testing::PrintToString(Log::lines);
    Stop();
  }
}

// ---- Windows, flags and the link port, on a running machine ----

TEST_F(CartSetup, WindowAt0x900000) {
  RomData set;
  set.Add(T_PROGRAM, Pattern(0x100000, 1));
  set.Add(T_PROGRAM, Pattern(0x600000, 2));
  set.Add(T_PROGRAM, Pattern(0x20000, 3));  // p3, behind the others at 0x700000
  set.Add(T_TEXT, Pattern(0x20000, 4));
  set.Add(T_SPRITE, Pattern(0x400, 5));
  set.Add(T_SPRITE, Pattern(0x400, 6));
  set.Add(T_Z80, Pattern(0x20000, 7));
  set.Install();
  ASSERT_EQ(Start("lastblsp"), 0);
  SekOpen(0);
  EXPECT_EQ(SekReadWord(0x900000), ImageWord(0x700000));
  EXPECT_EQ(SekReadWord(0x91FFFE), ImageWord(0x71FFFE));
  SekClose();
}

TEST_F(CartSetup, AWindowOutsideTheProgramStaysUnmapped) {
  RomData set;
  AddSmallCart(set, 0x200000);  // ssho2emb's case: one 2 MB program ROM
  set.Install();
  ASSERT_EQ(Start("ssho2emb"), 0);
  EXPECT_EQ(Log::Count(3), 0);
  EXPECT_TRUE(Log::Has("stays unmapped"));
}

TEST_F(CartSetup, SystemFlagsAndSizeAdders) {
  struct Case {
    const char* row;
    uint8_t ramHack;
    int vliner;
    bool noWatchdog;
    int sprites;  // the sprite region: the pair's 0x80000 plus the row's adder
  };
  const Case cases[] = {
      {"mslug3cqt", 1, 0, false, 0x80000}, {"mslug4cqi", 1, 0, false, 0x80000}, {"vliner54", 0, 1, false, 0x80000},
      {"neoponga", 0, 0, true, 0x80000},   {"4play", 0, 0, false, 0xA0000},    {"syscheck", 0, 0, false, 0x100000},
      {"s1945p", 0, 0, false, 0x80000},  // the adder before is used up, not carried over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    RomData set;
    AddSmallCart(set);
    set.Install();
    ASSERT_EQ(Start(c.row), 0);
    EXPECT_EQ(nNeo68KRAMHack, c.ramHack);
    EXPECT_EQ(vlinermode, c.vliner);
    EXPECT_EQ(bDisableNeoWatchdog, c.noWatchdog);
    EXPECT_EQ(nNeoSpriteROMSize[0], c.sprites);
    EXPECT_EQ(pNRI->nSprites, 0);
    Stop();
    // NeoExit clears them for the next game.
    EXPECT_EQ(nNeo68KRAMHack, 0);
    EXPECT_EQ(vlinermode, 0);
    EXPECT_FALSE(bDisableNeoWatchdog);
  }
  EXPECT_EQ(nCqiPatchRow, 4);  // kept after the exit
  nCqiPatchRow = 2;
}

// doubldsp's fixes give way to an IPS patch set; its program's last ROM at 0x900000 stays.
TEST_F(CartSetup, IpsPatchingReplacesTheFixesButNotTheWindow) {
  for (bool ips : {false, true}) {
    SCOPED_TRACE(ips);
    RomData set;
    AddSmallCart(set, 0x300000);
    set.Install();
    bDoIpsPatch = ips;
    ASSERT_EQ(Start("doubldsp"), 0);
    uint16_t romWord;
    std::memcpy(&romWord, &Files::roms[0][0x17FE4], 2);
    EXPECT_EQ(ImageWord(0x17FE4), ips ? romWord : 0x2B7C);
    SekOpen(0);
    EXPECT_EQ(SekReadWord(0x900000), ImageWord(0x200000));
    EXPECT_EQ(SekReadWord(0x91FFFE), ImageWord(0x21FFFE));
    EXPECT_NE(SekReadWord(0x920000), ImageWord(0x220000));  // the window is 128 KB
    SekClose();
    Stop();
  }
  bDoIpsPatch = false;
}

TEST_F(CartSetup, RidheroLinkPortOnTheBus) {
  RomData set;
  AddSmallCart(set);
  set.Install();
  ridheroLinkStatus = 0;
  ASSERT_EQ(Start("ridhero"), 0);
  EXPECT_EQ(NeoCallbackActive->OnMapHandlers, ridheroMapHandlers);
  SekOpen(0);
  EXPECT_EQ(SekReadByte(0x200000) & 0x08, 0x08u);
  EXPECT_EQ(SekReadByte(0x200000) & 0x08, 0x00u);
  EXPECT_EQ(SekReadByte(0x200001), 0u);
  EXPECT_EQ(SekReadWord(0x200000), 0x0800u);  // two byte reads, high first
  SekWriteByte(0x200000, 0xFF);                 // dropped
  EXPECT_EQ(ridheroLinkStatus, 0x08);
  SekClose();
  ridheroLinkStatus = 0;
}

}  // namespace
