// Sub-versions chosen by "Fake Dip 1" at load: the difference files and where each goes, the
// version names, and mslug3x's whole-ROM versions.
#include <string>

#include "cart_fixture.h"

namespace {

using namespace carttest;

// These tests write the chosen version number straight into a global, or have a start set it, so
// the fixture puts it back to -1 before the shared teardown runs. Without that, a later test could
// begin with an earlier one's version still selected.
class CartVersions : public CartTest {
 protected:
  void TearDown() override {
    nCindDrvSubActive = -1;
    CartTest::TearDown();
  }
};

// ---- NeoApplyDif ----

TEST_F(CartVersions, DifferenceFilesXorTheirStretch) {
  Select("sengk3eb");
  RomData set;
  const int single = set.Add(T_KIND0, Pattern(0x1000, 0x31));
  // A pair is named by its first index alone, so its second file must be the very next entry. Two
  // files of 0x800 bytes together cover a stretch of 0x1000.
  const int pairA = set.Add(T_KIND0, Pattern(0x800, 0x41));
  set.Add(T_KIND0, Pattern(0x800, 0x51));
  const int zeros = set.Add(T_KIND0, std::vector<uint8_t>(0x1000));
  set.Install();
  AreaRig rig(0x100000);
  // A varied background tells an XOR from a plain copy. The byte at 0x101 starts as 0x303 cut to 8
  // bits, 0x03, so copying the file there would give a different result from XORing it.
  for (size_t k = 0; k < rig.program.size(); k++) rig.program[k] = uint8_t(k * 3);
  const std::vector<uint8_t> before = rig.program;

  ASSERT_TRUE(NeoApplyDif(NEO_AREA_PROGRAM, 0x100, 0x1000, single, false));
  for (uint32_t j : {0u, 1u, 0xFFFu}) EXPECT_EQ(rig.program[0x100 + j], before[0x100 + j] ^ Files::roms[single][j]);
  EXPECT_EQ(rig.program[0x1100], before[0x1100]);  // the stretch ends where the step says

  // The length counts bytes of the area, not of one file. The first file lands on even offsets and
  // the second on odd ones, so the last byte of each, 0x7FF, meets 0x20FFE and 0x20FFF.
  ASSERT_TRUE(NeoApplyDif(NEO_AREA_PROGRAM, 0x20000, 0x1000, pairA, true));
  for (uint32_t j : {0u, 0x7FFu}) {
    EXPECT_EQ(rig.program[0x20000 + 2 * j], before[0x20000 + 2 * j] ^ Files::roms[pairA][j]);
    EXPECT_EQ(rig.program[0x20001 + 2 * j], before[0x20001 + 2 * j] ^ Files::roms[pairA + 1][j]);
  }

  ASSERT_TRUE(NeoApplyDif(NEO_AREA_PROGRAM, 0x40000, 0x1000, zeros, false));
  EXPECT_EQ(std::memcmp(&rig.program[0x40000], &before[0x40000], 0x1000), 0);
  EXPECT_EQ(Log::Count(3), 0);
}

// Each way a step can fail must return false, log exactly one message that says why, and leave the
// program area untouched.
TEST_F(CartVersions, DifferenceFilesThatCannotBeAppliedFail) {
  Select("sengk3eb");
  RomData set;
  const int missing = set.AddMissing(T_KIND0, 0x1000);
  const int huge = set.AddMissing(T_KIND0, 0x1000001);  // longer than the scratch block
  const int halfHuge = set.AddMissing(T_KIND0, 0x800001);  // a pair's file takes every second byte
  // This entry gives the oversized pair a second file. Without it that case would be a pair with
  // its second file past the set, which is a different failure.
  set.AddMissing(T_KIND0, 0x10);
  // It has to stay the last entry: the case that asks for it as a pair relies on the following
  // index lying past the set.
  const int fine = set.Add(T_KIND0, Pattern(0x10, 1));
  set.Install();
  struct Case {
    NeoCartArea area;
    uint32_t start, length;
    int index;
    bool pair;
    const char* says;
  };
  // The oversized pair fails by its spread: 0x800001 bytes on every second byte need about
  // 0x1000002. The last case fails by its position: 0xFFF00 + 0x200 is 0x100100, beyond the
  // 0x100000 bytes of the program area.
  const Case cases[] = {
      {NEO_AREA_PROGRAM, 0, 0x1000, missing, false, "could not be loaded"},
      {NEO_AREA_PROGRAM, 0, 0x100000, huge, false, "is longer than"},
      {NEO_AREA_SPRITES, 0, 0x100000, halfHuge, true, "is longer than"},
      {NEO_AREA_PROGRAM, 0, 0x100, fine, true, "is missing"},  // a pair whose second file is past the set
      {NEO_AREA_PROGRAM, 0xFFF00, 0x200, fine, false, "outside its area"},
  };
  AreaRig rig(0x100000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // Emptied for each case, so that the count of one and the text searched for belong to this
    // call.
    Log::lines.clear();
    Files::loads = 0;
    EXPECT_FALSE(NeoApplyDif(c.area, c.start, c.length, c.index, c.pair));
    EXPECT_EQ(Log::Count(3), 1);
    EXPECT_TRUE(Log::Has(c.says)) << (Log::lines.empty() ? "" : Log::lines.back());
  }
  // The rig's areas start zeroed, so a program area that is still all zeros shows that none of the
  // failed steps wrote part of its data there.
  EXPECT_EQ(std::count(rig.program.begin(), rig.program.end(), 0), 0x100000);

  // No scratch block: every slot of the memory manager is taken.
  std::vector<uint8_t*> taken;
  while (uint8_t* block = CindMalloc(1)) taken.push_back(block);
  Log::lines.clear();
  // The same file would fit and load at this place, so the lack of a block is the only reason left
  // for the call to fail.
  EXPECT_FALSE(NeoApplyDif(NEO_AREA_PROGRAM, 0, 0x10, fine, false));
  EXPECT_TRUE(Log::Has("found no memory"));
}

// ---- Where each row's difference files go ----

struct DifStepCase {
  NeoCartArea area;
  uint32_t first;
  int index;
  // When set, the step uses two files, index and index + 1, on alternating bytes from the first
  // offset.
  bool pair;
};

struct DifRow {
  const char* row;
  // The row's own load hook, called directly so that the step table is tested without starting a
  // machine.
  void (*hook)();
  // Rows without a sprite step get a token sprite area of 0x100 bytes; the others need tens of
  // megabytes.
  uint32_t programSize, textSize, spriteSize;
  std::vector<DifStepCase> steps;
};

// Each file is filled with its own index, and XOR into a zeroed area leaves that index readable.
// For kof96ae's sprite pair 22 at 0x1000000, the byte there must become 22 and the next one 23. A
// wrong file, area or offset therefore shows up as a wrong number.
TEST_F(CartVersions, DifferenceTables) {
  const auto P = NEO_AREA_PROGRAM, T = NEO_AREA_TEXT, S = NEO_AREA_SPRITES, Z = NEO_AREA_Z80;
  const DifRow rows[] = {
      {"sengk3eb", sengk3ebRomsLoaded, 0x100000, 0x20000, 0x100, {{P, 0, 12, false}}},
      {"kof96ae", kof96aeRomsLoaded, 0x500000, 0x20000, 0x3000000,
       {{P, 0, 19, false}, {P, 0x100000, 20, false}, {T, 0, 21, false}, {S, 0x1000000, 22, true},
        {S, 0x2000000, 24, true}, {S, 0x2800000, 26, true}, {Z, 0, 28, false}}},
      {"kof97t", kof97tPostLoad2, 0x500000, 0x20000, 0x3000000,
       {{P, 0, 13, false}, {P, 0x100000, 14, false}, {T, 0, 15, false}, {S, 0, 16, true}, {S, 0x2000000, 18, true}}},
      {"kof97ae", kof97aeRomsLoaded, 0x500000, 0x20000, 0x100, {{P, 0, 15, false}, {P, 0x100000, 16, false}}},
      {"kof98ae", kof98aeRomsLoaded, 0x700000, 0x40000, 0x6000000,
       {{P, 0, 21, false}, {P, 0x100000, 22, false}, {T, 0, 23, false}, {S, 0, 24, true}, {S, 0x5000000, 26, true}}},
      {"kof98cb", kof98cbRomsLoaded, 0x100000, 0x20000, 0x100, {{P, 0, 16, false}, {T, 0, 17, false}}},
      {"kof98mix", kof98mixRomsLoaded, 0x500000, 0x20000, 0x5000000,
       {{P, 0, 18, false}, {P, 0x100000, 19, false}, {T, 0, 20, false}, {S, 0x4000000, 21, true}}},
      {"kof98pfe", kof98pfeRomsLoaded, 0x520000, 0x20000, 0x100, {{P, 0x100000, 17, false}}},
      {"kof99t", kof99tRomsLoaded, 0x500000, 0x20000, 0x100, {{P, 0, 16, false}, {P, 0x100000, 17, false}}},
      {"kof99eur", kof99eurRomsLoaded, 0x500000, 0x20000, 0x3000000,
       {{P, 0, 16, false}, {P, 0x100000, 17, false}, {T, 0, 18, false}, {S, 0x1000000, 19, true},
        {S, 0x2000000, 21, true}}},
      {"kof2kotc", kof2kotcRomsLoaded, 0x500000, 0x20000, 0x4000000,
       {{P, 0, 16, false}, {P, 0x100000, 17, false}, {S, 0, 18, true}, {S, 0x1000000, 20, true},
        {S, 0x3000000, 22, true}}},
      {"kf2k23rd", kf2k23rdRomsLoaded, 0x500000, 0x20000, 0x1000000,
       {{P, 0, 14, false}, {P, 0x100000, 15, false}, {S, 0, 16, true}}},
  };
  for (const DifRow& r : rows) {
    SCOPED_TRACE(r.row);
    Select(r.row);
    // Short files of one value each: a step's first bytes show which file went where; the areas are
    // no larger than the last stretch, so a stretch past its end fails the step.
    RomData set;
    for (const DifStepCase& s : r.steps) {
      for (int k = 0; k < (s.pair ? 2 : 1); k++) {
        // Pads the set so that the next file added gets exactly the index the step names. This
        // needs the steps of a row listed in rising index order, since files are added only at the
        // end.
        set.PadTo(s.index + k);
        set.Add(T_KIND0, std::vector<uint8_t>(0x10, uint8_t(s.index + k)));
      }
    }
    set.Install();
    AreaRig rig(r.programSize, r.textSize, r.spriteSize);
    // Marks the second half of a 0x40000 text area with a nonzero value, so that zeros found there
    // later must come from the hook. The min makes the fill empty for rows whose text area is just
    // 0x20000 bytes.
    std::fill(rig.text.begin() + std::min<size_t>(rig.text.size(), 0x20000), rig.text.end(), 0xAA);
    // The hook is called without a start, so nothing has chosen a version from the switch; it is
    // set by hand.
    nCindDrvSubActive = 1;
    Log::lines.clear();
    r.hook();
    EXPECT_EQ(Log::Count(3), 0) << (Log::lines.empty() ? "" : Log::lines.back());
    for (const DifStepCase& s : r.steps) {
      const uint8_t* area = NeoCartAreaBase(s.area);
      if (s.pair) {
        EXPECT_EQ(area[s.first], s.index) << s.index;
        EXPECT_EQ(area[s.first + 1], s.index + 1) << s.index;
      } else {
        EXPECT_EQ(area[s.first], s.index) << s.index;
      }
      // The byte just before the stretch must not hold the file's value, which would mean that the
      // file began too early. A stretch at offset 0 has no such byte.
      if (s.first > 0) {
        EXPECT_NE(area[s.first - 1], s.index) << s.index;
      }
    }
    // kof98ae's version 1 has no second half of the text ROM.
    if (rig.text.size() > 0x20000) {
      EXPECT_EQ(std::count(rig.text.begin() + 0x20000, rig.text.end(), 0), 0x20000);
    }
  }
}

TEST_F(CartVersions, WordAndBytePatchesOfTheVersions) {
  {  // kof97ae: the word at 0x9B12A becomes 0x6038 only when the files made it 0x48E7
    Select("kof97ae");
    // The two values differ in one bit, so the patch must compare the whole word. The program area
    // is zero beforehand, so after the XOR it holds exactly the word placed in file 15.
    for (uint16_t made : {0x48E7, 0x48E6}) {
      RomData set;
      set.PadTo(15);
      std::vector<uint8_t> p1(0x100000);
      std::memcpy(&p1[0x9B12A], &made, 2);
      set.Add(T_KIND0, p1);
      set.Add(T_KIND0, std::vector<uint8_t>(0x10));
      set.Install();
      AreaRig rig(0x500000);
      kof97aeRomsLoaded();
      EXPECT_EQ(rig.Word(0x9B12A), made == 0x48E7 ? 0x6038 : 0x48E6);
    }
  }
  {  // kof99eur: the fix at 0x2ABE9 in both versions, unless an IPS patch set is active
    Select("kof99eur");
    RomData set;
    set.PadTo(23);
    set.Install();
    AreaRig rig(0x500000, 0x20000, 0x3000000);
    for (int version : {0, 1}) {
      for (bool ips : {false, true}) {
        // One rig serves all four combinations. Unless the byte is cleared, the 0x65 from the run
        // without IPS would still be there when the run with IPS expects 0.
        rig.program[0x2ABE9] = 0;
        nCindDrvSubActive = version;
        bDoIpsPatch = ips;
        kof99eurRomsLoaded();
        EXPECT_EQ(rig.program[0x2ABE9], ips ? 0x00 : 0x65) << version << ips;
      }
    }
    // The flag is global; left set, it would carry over into the blocks and tests that follow.
    bDoIpsPatch = false;
  }
  {  // kof98pfe: opcode rewrites and three patches in both versions
    Select("kof98pfe");
    for (int version : {0, 1}) {
      RomData set;
      set.PadTo(18);
      set.Install();
      AreaRig rig(0x520000);
      rig.SetWord(0x1000, 0x4E7C);
      // This is the last word of the 0x520000-byte program, so the rewrite has to reach the very
      // end of the area.
      rig.SetWord(0x51FFFE, 0x4E7D);
      nCindDrvSubActive = version;
      kof98pfeRomsLoaded();
      EXPECT_EQ(rig.Word(0x1000), 0x4E75);
      EXPECT_EQ(rig.Word(0x51FFFE), 0x4E71);
      EXPECT_EQ(rig.Word(0x501AF4), 0x4E71);
      EXPECT_EQ(rig.program[0x501B19], 0x60);
      EXPECT_EQ(rig.program[0x501CA3], 0x60);
    }
  }
  {  // kf10thuo: three program words
    AreaRig rig(0x100000);
    kf10thuoRomsLoaded();
    EXPECT_EQ(rig.Word(0xE002C), 0x6263);
    EXPECT_EQ(rig.Word(0xE003A), 0x3736);
    EXPECT_EQ(rig.Word(0xE0048), 0x4E75);
  }
}

// ---- Inits: version choice, names, and failures ----

TEST_F(CartVersions, TheSwitchChoosesVersionAndNameAtLoad) {
  struct Case {
    const char* row;
    uint8_t dip;
    int sub;
    const char* name;
  };
  // mslug3x's other versions are single bits, from 0x01 to 0x10. The values 3 and 0x1F combine
  // several bits, match none of them and fall back to version 0.
  const Case cases[] = {
      {"kof96ae", 0, 0, "The King of Fighters '96 (Anniversary, Build 2.3.0320, Hack)"},
      {"kof97ae", 0, 0, "The King of Fighters '97 (Anniversary, Build 2.1.0212, Hack))"},
      {"kof98cb", 0, 0,
       "The King of Fighters '98 - The Slugfest / King of Fighters '98 - Dream Match Never Ends (Original Combo, Hack)"},
      {"kf10thuo", 1, 1, "The King of Fighters 10th Anniversary (Optimized 2020 by " NEO_CART_HACKER ", Hack)"},
      {"mslug3x", 0, 0, "Metal Slug 3X (Release)"},
      {"mslug3x", 3, 0, "Metal Slug 3X (Release)"},  // a value the switch does not offer runs the release
      {"mslug3x", 0x1F, 0, "Metal Slug 3X (Release)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " " << int(c.dip));
    RomData set;
    AddSmallCart(set);
    set.Install();
    // The switch has to be set before the start, because the version is fixed while the ROMs load.
    NeoFakeDip1 = c.dip;
    Files::loads = 0;
    ASSERT_EQ(Start(c.row), 0);
    EXPECT_EQ(nCindDrvSubActive, c.sub);
    EXPECT_STREQ(CindDrvGetTextA(DRV_FULLNAME), c.name);
    // Version 0 runs the ROMs as they were loaded, so no hook may stay installed for it.
    if (c.sub == 0) {
      EXPECT_EQ(NeoCallbackActive->OnRomsLoaded, nullptr);
    }
    // A change of the switch and a reset change neither the ROMs nor the name.
    const std::vector<uint8_t> image(Neo68KROMActive, Neo68KROMActive + nNeo68KROMSize[0]);
    // Flipping the lowest bit turns 0 into 1 and 1 into 0, which would select another version if
    // the reset read the switch again.
    NeoFakeDip1 ^= 1;
    NeoResetSystem();
    EXPECT_EQ(std::memcmp(image.data(), Neo68KROMActive, image.size()), 0);
    EXPECT_STREQ(CindDrvGetTextA(DRV_FULLNAME), c.name);
    Stop();
    EXPECT_STREQ(CindDriverList[CindDrvGetIndex(c.row)]->fullName, c.row);  // the row's own name is back
  }
}

TEST_F(CartVersions, Version1OfSengk3eb) {
  for (bool withFile : {true, false}) {
    SCOPED_TRACE(withFile);
    RomData set;
    AddSmallCart(set, 0x100000);
    // The difference file must sit at index 12, the one sengk3eb's step names.
    set.PadTo(12);
    if (withFile)
      set.Add(T_KIND0, Pattern(0x100000, 0x77));
    else
      set.AddMissing(T_KIND0, 0x100000);
    set.Install();
    NeoFakeDip1 = 1;
    Log::lines.clear();
    if (!withFile) {
      // A version that cannot be made whole does not start as a mixture.
      EXPECT_EQ(Start("sengk3eb"), 1);
      EXPECT_TRUE(Log::Has("\"sengk3eb\": difference file 12 (\"f12\") could not be loaded"));
      Stop();
      continue;
    }
    ASSERT_EQ(Start("sengk3eb"), 0);
    EXPECT_STREQ(CindDrvGetTextA(DRV_FULLNAME),
                 "Sengoku 3 / Sengoku Densho 2001 (" NEO_CART_SENGK3EB_LABEL " earlier, Hack)");
    // Entry 0 is the program ROM of the small cart, so a full start must leave it XORed with file
    // 12. The samples include the first and the last byte of the 0x100000.
    for (uint32_t j : {0u, 0x5555u, 0xFFFFFu}) EXPECT_EQ(Neo68KROMActive[j], Files::roms[0][j] ^ Files::roms[12][j]);
    Stop();
  }
}

// mslug3x's "Development 2": program, sprites, Z80 and ADPCM-A from its own ROMs, text from the release.
TEST_F(CartVersions, Mslug3xDevelopmentBuild) {
  RomData set;
  set.Add(T_PROGRAM, Pattern(0x100000, 1));
  set.Add(T_TEXT, Pattern(0x20000, 2));
  set.Add(T_SPRITE, Pattern(0x80000, 3));
  set.Add(T_SPRITE, Pattern(0x80000, 4));
  set.Add(T_Z80, Pattern(0x20000, 5));
  set.Add(T_ADPCMA, Pattern(0x100000, 6));
  // The release takes entries 0 to 5, and this version's own ROMs begin at 20. The gap is padded
  // so that the indices match.
  set.PadTo(20);
  set.Add(T_KIND0, Pattern(0x100000, 20));  // program
  set.Add(T_KIND0, Pattern(0x80000, 21));   // sprites
  set.Add(T_KIND0, Pattern(0x80000, 22));
  set.Add(T_KIND0, Pattern(0x20000, 23));   // Z80
  set.Add(T_KIND0, Pattern(0x80000, 24));   // ADPCM-A, the first half of the area
  set.Install();
  NeoFakeDip1 = 0x08;
  ASSERT_EQ(Start("mslug3x"), 0);
  EXPECT_EQ(nCindDrvSubActive, 8);
  EXPECT_STREQ(CindDrvGetTextA(DRV_FULLNAME), "Metal Slug 3X (Development 2)");
  // The comparison is with the file alone: these versions replace the release's data instead of
  // XORing into it.
  EXPECT_EQ(std::memcmp(Neo68KROMActive, Files::roms[20].data(), 0x100000), 0);
  EXPECT_EQ(std::memcmp(NeoZ80ROMActive, Files::roms[23].data(), 0x20000), 0);
  EXPECT_EQ(std::memcmp(YM2610ADPCMAROM[0], Files::roms[24].data(), 0x80000), 0);
  // File 24 fills only 0x80000 of the 0x100000-byte area, so the upper half must still hold the
  // release's samples from entry 5.
  EXPECT_EQ(std::memcmp(YM2610ADPCMAROM[0] + 0x80000, Files::roms[5].data() + 0x80000, 0x80000), 0);
}

TEST_F(CartVersions, Mslug3xVersionRoms) {
  Select("mslug3x");
  struct Case {
    int value;
    // Index of the program file and of the first sprite file. The second sprite file follows it,
    // and the Z80 file, where the version has one, comes after that: for 0x08 the sprites are 21
    // and 22 and the Z80 is 23.
    int program, sprite;
    bool text, z80;
  };
  const Case cases[] = {
      {0x01, 6, 7, false, false}, {0x02, 9, 11, true, true}, {0x04, 15, 16, true, true},
      {0x08, 20, 21, false, true}, {0x10, 25, 26, false, true},
  };
  RomData set;
  // Each file is filled with 0x80 plus its index, so entry 20 reads as 0x94. No file holds zero,
  // which leaves 0 to mean that nothing was loaded.
  for (int i = 0; i < 30; i++) set.Add(T_KIND0, std::vector<uint8_t>(0x10, uint8_t(0x80 + i)));
  set.Install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A new rig for each version gives zeroed areas again; otherwise text or Z80 data from the
    // version before could pass for this one's.
    AreaRig rig(0x100000);
    nCindDrvSubActive = c.value;
    mslug3xRomsLoaded();
    EXPECT_EQ(rig.program[0], 0x80 + c.program);
    EXPECT_EQ(rig.sprites[0], 0x80 + c.sprite);
    EXPECT_EQ(rig.sprites[1], 0x80 + c.sprite + 1);
    // Versions 0x02 and 0x04 share one text file, entry 10, although their other ROMs differ. The
    // remaining versions must leave the text area alone.
    EXPECT_EQ(rig.text[0], c.text ? 0x80 + 10 : 0);
    EXPECT_EQ(rig.z80[0], c.z80 ? 0x80 + c.sprite + 2 : 0);
  }
}

}  // namespace
