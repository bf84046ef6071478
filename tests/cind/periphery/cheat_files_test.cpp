/*
 * Runs the cheat loader over small files written to a temporary folder and compares the resulting
 * list, turned into text, with the expected text. Four formats are covered: the colon-separated
 * database, the .ini grammar, the key=value .dat and the Game Genie .vct. The tests go through
 * ConfigCheatLoad, which picks files by the selected row, and a few go on to enable cheats and
 * look at the fake CPU's memory. The list outlives a load, so a test with several cases has to end
 * the engine and start it again between them.
 */
#include "cind/cheat_files.h"

#include "periphery_fixture.h"

namespace {

using namespace periphery;

// Rows: a game, its clone, and a Game Genie machine.
class CheatFiles : public ::testing::Test {
 protected:
  TempDir dir;
  DriverTable drivers{{Row("game", nullptr, nullptr, CDF_WORKING, 0x05010000),
                       Row("kid", "game", nullptr, CDF_WORKING | CDF_CLONE, 0x05010000),
                       Row("nes", nullptr, nullptr, CDF_WORKING, 0x1E000000)}};
  // Entry 0 claims a 68000's 16 MiB, entry 1 a Z80's 64 KiB.
  cpu_core_config big = MakeFakeConfig(0x1000000);

  void SetUp() override {
    drivers.Select("game");
    FakeCpu::Clear();
    CheatInit();
    // Both CPUs are registered after CheatInit. The loader checks CPU numbers and addresses
    // against them, so whoever restarts the engine in a test must repeat these two calls.
    CpuCheatRegister(0, &big);
    CpuCheatRegister(1, &g_fakeConfig);
    std::snprintf(szAppCheatsPath, sizeof(szAppCheatsPath), "%s", dir.Folder().c_str());
    bCheatsAllowed = false;
  }
  void TearDown() override {
    CheatExit();
    bCheatsAllowed = false;
  }

  // The pointers are the engine's own list nodes, in list order; nothing here frees them, and they
  // are not to be used after CheatExit.
  static std::vector<CheatInfo*> List() {
    std::vector<CheatInfo*> v;
    for (CheatInfo* c = pCheatInfo; c; c = c->pNext) v.push_back(c);
    return v;
  }

  // One line per cheat: name, file, the flags that are set, then each option with its actions.
  static std::string Dump() {
    std::string out;
    char buf[96];
    for (CheatInfo* c : List()) {
      out += std::string(c->szCheatName) + " [" + c->szCheatFilename + "]";
      const std::pair<const char*, int> flags[] = {{"t", c->nType},          {"d", c->nDefault},
                                                   {"mask", c->nMask},      {"o", c->bOneShot},
                                                   {"w", c->bWaitForModification}, {"r", c->bRestoreOnDisable},
                                                   {"p", c->nPrefillMode},  {"watch", c->bWatchMode}};
      // A flag that is 0 is left out and any other is printed with its value, so "w2" means
      // bWaitForModification is 2.
      for (const auto& f : flags)
        if (f.second) out += " " + std::string(f.first) + std::to_string(f.second);
      for (int i = 0; i < CHEAT_MAX_OPTIONS; i++) {
        CheatOption* o = c->pOption[i];
        // Empty slots are skipped but the slot number is printed, so a gap in the options shows in
        // the text.
        if (!o) continue;
        out += " {" + std::to_string(i) + " " + o->szOptionName;
        // A zero address ends the list of actions; the bound covers a list that is full.
        for (int k = 0; k < CHEAT_MAX_ADDRESS && o->AddressInfo[k].nAddress; k++) {
          const CheatAddressInfo& a = o->AddressInfo[k];
          if (a.szGenieCode[0]) {
            out += std::string(" ") + a.szGenieCode;
            continue;
          }
          std::snprintf(buf, sizeof(buf), " %d:%x=%02x", a.nCPU, a.nAddress, a.nValue);
          out += buf;
          // The mask appears in decimal and only for a cheat in mask mode: a mask field of
          // 00000010 reads "&16".
          if (c->nMask) out += "&" + std::to_string(a.nMask);
          if (a.bRelAddress) out += "*+" + std::to_string(a.nRelAddressOffset);
        }
        out += "}";
      }
      out += "\n";
    }
    return out;
  }

  std::string Load() {
    ConfigCheatLoad();
    return Dump();
  }
};

// After the game's name a line holds flags, address, value, mask and text. In the first case the
// flags 00100000 ask for two bytes, so 1234 at 10A0 becomes 12 at 10a0 and 34 at 10a1, high byte
// first. A mask other than FFFFFFFF turns on mask mode. In the "Stage" case a zero address opens a
// cheat with several options, 00010000 adds an option, and 00018000 links one more action to the
// option before it.
TEST_F(CheatFiles, DatabaseLines) {
  // The cases also fix what is dropped. Another game's line ends the section, so "C" is not read
  // although it names the game. "Cpu2" keeps its option but loses the action, since no CPU 2 is
  // registered. "Far" loses both bytes, because the second would land at 0x10000, past the 64 KiB
  // of CPU 1.
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {":game:00100000:10A0:00001234:FFFFFFFF:Lives:note\n",
       "Lives [cheat.dat] {0 Disabled} {1 Lives 0:10a0=12 0:10a1=34}\n"},
      {":game:00100000:10A0:00001234:00000000:Lives\n",
       "Lives [cheat.dat] mask1 {0 Disabled} {1 Lives 0:10a0=12&0 0:10a1=34&0}\n"},
      {":game:00000000:000000:00000000:FFFFFFFF:Stage:\n"
       ":game:00010000:1000:00000005:FFFFFFFF:Five:\n"
       ":game:00018000:1001:00000006:FFFFFFFF::\n"
       ":game:01010000:0020:00000007:FFFFFFFF:Seven:\n",
       "Stage [cheat.dat] {0 Disabled} {1 Five 0:1000=05 0:1001=06} {2 Seven 1:20=07}\n"},
      {":game:60000000:0:0:0:Heading:\n:game:00008000:1000:00000001:FFFFFFFF::\n", "Heading [cheat.dat]\n"},
      {":game:00008000:1000:00000001:FFFFFFFF:Orphan link:\n", ""},
      {":game:00000000:1000:01:FFFFFFFF:A:\n:other:00000000:1000:01:FFFFFFFF:B:\n:game:00000000:1000:01:FFFFFFFF:C:\n",
       "A [cheat.dat] {0 Disabled} {1 A 0:1000=01}\n"},
      {":game:00000000:1000:01:FFFFFFFF:A:\n;a comment\n:game:----:REASON:gone\n:game:00000000:1000:01:FFFFFFFF:C:\n",
       "A [cheat.dat] {0 Disabled} {1 A 0:1000=01}\n"},
      {"; header\n:other:0:1:1:FFFFFFFF:X:\n:game:00000800:1000:01:FFFFFFFF:Ignored:\n", ""},
      {":game:05000000:1000:01:FFFFFFFF:Cpu5:\n", "Cpu5 [cheat.dat] {0 Disabled} {1 Cpu5 0:1000=01}\n"},
      {":game:02000000:1000:01:FFFFFFFF:Cpu2:\n", "Cpu2 [cheat.dat] {0 Disabled} {1 Cpu2}\n"},
      {":game:01100000:FFFF:0102:FFFFFFFF:Far:\n", "Far [cheat.dat] {0 Disabled} {1 Far}\n"},
      {":game:00800003:1000:01:FFFFFFFF:F:\n", "F [cheat.dat] o1 w1 r1 {0 Disabled} {1 F 0:1000=01}\n"},
      {":game:00083006:1000:01:FFFFFFFF:G:\n", "G [cheat.dat] w2 p3 watch1 {0 Disabled} {1 G 0:1000=01}\n"},
      {":game:00000100:1000:00001000:FFFFFFFF:Big:\n", "Big [cheat.dat] {0 Disabled}\n"},
      {":game:80000000:1000:00000005:00000010:Ptr:\n", "Ptr [cheat.dat] mask1 {0 Disabled} {1 Ptr 0:1000=05&16*+16}\n"},
  };
  for (const auto& c : cases) {
    dir.Write("cheat.dat", c.text);
    EXPECT_EQ(Load(), c.want) << c.text;
    // A load keeps a list that already exists, so without this restart the next case would see
    // this one's cheats.
    CheatExit();
    CheatInit();
    CpuCheatRegister(0, &big);
    CpuCheatRegister(1, &g_fakeConfig);
  }
}

TEST_F(CheatFiles, DatabaseValueChoiceParentAndSecondFile) {
  // The flags 00000300 with value 9 make a choice of values: options 1 to 10 write 0 to 9, and
  // their names count from 1, so value 0 is called "# 1.".
  dir.Write("cheat.dat", ":game:00000300:1000:00000009:FFFFFFFF:Level:\n");
  // A later database finds cheats already listed and does not fall back to the parent.
  // A link line before the file's first cheat has no option to go to.
  dir.Write("vandel_cheat.dat",
            ":game:00000000:3000:01:FFFFFFFF:No:\n:kid:00008000:4000:01:FFFFFFFF::\n"
            ":kid:00000000:2000:01:FFFFFFFF:Second:\n");
  drivers.Select("kid");  // no section of its own: the parent's
  ConfigCheatLoad();
  std::vector<CheatInfo*> cheats = List();
  ASSERT_EQ(cheats.size(), 2u);
  for (int v = 0; v <= 9; v++) {
    CheatOption* o = cheats[0]->pOption[v + 1];
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(std::string(o->szOptionName), "# " + std::to_string(v + 1) + ".");
    EXPECT_EQ(o->AddressInfo[0].nValue, v);
  }
  EXPECT_EQ(cheats[0]->pOption[11], nullptr);
  // Option 0 is the disabled one and has no action; each of the others has exactly one, so its
  // second address is 0.
  EXPECT_EQ(cheats[0]->pOption[0]->AddressInfo[0].nAddress, 0);
  EXPECT_EQ(cheats[0]->pOption[10]->AddressInfo[1].nAddress, 0);
  EXPECT_STREQ(cheats[1]->szCheatFilename, "vandel_cheat.dat");
}

// Behind an option's name come triples of CPU, address and value. A triple with an unregistered
// CPU or an address out of range is dropped alone, as are options outside 0 to 511. Other errors
// end the reading of the file but keep what was read: a bad number, an option other than 0 without
// actions, a second cheat inside an open brace, or a line before the first cheat. That is why "B"
// is missing from several results.
TEST_F(CheatFiles, IniGrammar) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"// lives\ncheat \"Infinite Lives\"\ntype 2\ndefault 1\n0 \"Disabled\"\n1 \"On\", 0, 0x1000, 9, 1, 0x20, 0x7F\n",
       "Infinite Lives [game.ini] t2 d1 {0 Disabled} {1 On 0:1000=09 1:20=7f}\n"},
      {"cheat \"A\" {\n1 \"On\",0,0x10,1\ncheat \"B\"\n1 \"On\",0,0x20,2\n", "A [game.ini] {1 On 0:10=01}\n"},
      {"cheat \"A\" advanced {\n1 \"On\",0,0x10,1\n}\ncheat \"B\"\n1 \"On\",0,0x20,2\n",
       "A [game.ini] {1 On 0:10=01}\nB [game.ini] {1 On 0:20=02}\n"},
      {"cheat \"A\"\n1 \"On\", 0, zz\ncheat \"B\"\n", "A [game.ini] {1 On}\n"},
      {"cheat \"A\"\n0 \"Off\"\n1 \"On\"\ncheat \"B\"\n", "A [game.ini] {0 Off} {1 On}\n"},
      {"cheat \"A\"\n600 \"Big\", 0, 1, 1\n-1 \"Neg\", 0, 1, 1\n511 \"Last\", 0, 2, 2\n",
       "A [game.ini] {511 Last 0:2=02}\n"},
      {"cheat \"A\"\n1 \"On\", 7, 0x10, 1, 0, 0x10, 2, -1, 5, 5, 1, 0x20000, 9\n", "A [game.ini] {1 On 0:10=02}\n"},
      {"type 1\ncheat \"A\"\n", ""},
      {"}\ncheat \"A\"\n", ""},
  };
  for (const auto& c : cases) {
    dir.Write("game.ini", c.text);
    EXPECT_EQ(Load(), c.want) << c.text;
    CheatExit();
    CheatInit();
    CpuCheatRegister(0, &big);
    CpuCheatRegister(1, &g_fakeConfig);
  }
}

TEST_F(CheatFiles, IniIncludesStayInTheFolderAndTerminate) {
  fs::create_directories(dir.path / "cheats" / "sub");
  std::snprintf(szAppCheatsPath, sizeof(szAppCheatsPath), "%s/cheats/", dir.path.c_str());
  // This file really exists one level above the cheats folder, so "Evil" stays out of the list
  // because the path is refused and not because the file is missing. The same goes for sub/x.ini.
  dir.Write("evil.ini", "cheat \"Evil\"\n");
  dir.Write("cheats/sub/x.ini", "cheat \"Sub\"\n");
  dir.Write("cheats/extra.ini", "cheat \"E\"\n1 \"On\", 0, 0x10, 1\n");
  dir.Write("cheats/dat.dat", "cheat \"FromDat\"\n");
  dir.Write("cheats/a.ini", "cheat \"A\"\ninclude \"b\"\n");
  dir.Write("cheats/b.ini", "cheat \"B\"\ninclude \"a\"\ninclude \"b\"\n");
  for (int i = 1; i <= 12; i++)
    dir.Write("cheats/f" + std::to_string(i) + ".ini",
              "cheat \"F" + std::to_string(i) + "\"\ninclude \"f" + std::to_string(i + 1) + "\"\n");
  // Included cheats are listed where the include stands, which puts G2 last. The name "dat" has no
  // .ini file and is found as dat.dat.
  dir.Write("cheats/game.ini",
            "cheat \"G1\"\ninclude \"extra\"\ninclude \"dat\"\n"
            "include \"../evil\"\ninclude \"sub/x\"\ninclude \"sub\\x\"\ninclude \"c:evil\"\ninclude \"/etc/passwd\"\n"
            "include \"game\"\ninclude \"a\"\ninclude \"f1\"\ncheat \"G2\"\n");
  ConfigCheatLoad();
  std::string names;
  for (CheatInfo* c : List()) names += std::string(c->szCheatName) + " ";
  // Self and mutual includes are read once; the chain f1..f12 stops at the depth limit.
  EXPECT_EQ(names, "G1 E FromDat A B F1 F2 F3 F4 F5 F6 F7 F8 G2 ");
  // A cheat carries the name of the file it was read from, not of the one that included it.
  EXPECT_STREQ(List()[1]->szCheatFilename, "extra.ini");
}

// A cheats folder whose path did not fit is left empty: no file is taken from the working folder.
TEST_F(CheatFiles, NoFolderReadsNothing) {
  dir.Write("game.ini", "cheat \"P\"\n1 \"On\", 0, 0x10, 1\n");
  dir.Write("cheat.dat", ":game:00000000:1000:01:FFFFFFFF:A:\n");
  // Both files now lie in the working folder, where a bare file name with no folder in front would
  // find them.
  InFolder here(dir.path);
  szAppCheatsPath[0] = '\0';
  EXPECT_EQ(Load(), "");
}

TEST_F(CheatFiles, CloneReadsItsParentsIni) {
  // There is no kid.ini, so the clone falls back to the file named after its parent.
  dir.Write("game.ini", "cheat \"P\"\n1 \"On\", 0, 0x10, 1\n");
  drivers.Select("kid");
  EXPECT_EQ(Load(), "P [game.ini] {1 On 0:10=01}\n");
}

// In these cases an address comes out one lower than written: 1001 acts on 0x1000. Options are
// numbered by their position and not by the number in front of "=", so a first line "1=On" becomes
// option 0. An address without a value after it is dropped, and so is one beyond the CPU's range,
// while the pairs behind it still count.
TEST_F(CheatFiles, KeyValueDat) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"[Game]\nName=Lives\nDefault=1\n0=Off\n1=Lives,100001,09\n",
       "Lives [game.dat] d1 {0 Off} {1 Lives 0:100000=09}\n"},
      {"Name=Infinite Time", "Infinite Time []\n"},  // no final newline: nothing is cut
      {"Name=Lives\r\n1=On,1001,05\r\n", "Lives [game.dat] {0 On 0:1000=05}\n"},
      {"x\n\nName=A\n0=Off\nOn,1001,05,1003\n", "A [game.dat] {0 Off} {1 On 0:1000=05}\n"},
      {"Name=Far\n0=On,2000001,01,0011,02\n", "Far [game.dat] {0 On 0:10=02}\n"},
  };
  for (const auto& c : cases) {
    dir.Write("game.dat", c.text);
    EXPECT_EQ(Load(), c.want) << c.text;
    CheatExit();
    CheatInit();
    CpuCheatRegister(0, &big);
    CpuCheatRegister(1, &g_fakeConfig);
  }
  // Lines before the first Name= go to the cheat of an earlier file.
  dir.Write("game.ini", "cheat \"I\"\n");
  dir.Write("game.dat", "0=Off\n1=On,1001,01\nName=D\n");
  // The option lines also replace the file name of "I", which came from game.ini. "D" has no
  // option lines, so its file name stays empty.
  EXPECT_EQ(Load(), "I [game.dat] {0 Off} {1 On 0:1000=01}\nD []\n");
}

// A line holds an address, a two-digit field and the value. Two bytes of value give two codes in
// one option, the address 0123 gives its code in small letters, and a line without a value is
// skipped. The code's last character is the first digit of the middle field: 11 ends in 1, 02 and
// 01 in 0.
TEST_F(CheatFiles, GameGenieCodes) {
  drivers.Select("nes");
  dir.Write("nes.vct",
            "; codes\n"
            "x 8123-11-AB Infinite lives\n"
            "y\t8123-02-ABCD\tTwo bytes\n"
            "z 0123-01-AB low\n"
            "bad 8123-01 missing\n");
  EXPECT_EQ(Load(),
            "Infinite lives [nes.vct] {0 Disabled} {1 Enabled UZZALO1}\n"
            "Two bytes [nes.vct] {0 Disabled} {1 Enabled SGZALO0 UZZAGO0}\n"
            "low [nes.vct] {0 Disabled} {1 Enabled uzzalo0}\n");
  // The address only has to differ from 0: a zero would mark the end of the actions and hide the
  // code.
  EXPECT_EQ(List()[0]->pOption[1]->AddressInfo[0].nAddress, 0xFFFF);
}

TEST_F(CheatFiles, LoadingEnablesNothingUntilCheatsAreAllowed) {
  dir.Write("cheat.dat", ":game:00000000:1000:05:FFFFFFFF:Five:\n:game:00000000:1002:06:FFFFFFFF:Six:\n");
  {
    LogCapture log;
    ConfigCheatLoad();
    EXPECT_TRUE(LogCapture::Has("0:Cheat engine, game name: game\n"));
  }
  std::vector<CheatInfo*> first = List();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]->nStatus, -1);
  CheatApply();
  EXPECT_EQ(FakeCpu::writes, 0);

  // Called again while the list exists: the list keeps its contents.
  bCheatsAllowed = true;
  ConfigCheatLoad();
  // Compares the pointers, so a list rebuilt with equal contents would not pass.
  EXPECT_EQ(List(), first);
  EXPECT_EQ(CheatEnable(0, 1), 0);
  CheatApply();
  EXPECT_EQ(FakeCpu::mem[0][0x1000], 5);
}

// The database line's worked example through the engine: E = FFFFFFFF writes both bytes every
// frame; E = 0 puts the cheat in mask mode with masks 0, which changes nothing in memory.
TEST_F(CheatFiles, DatabaseExampleAppliedByTheEngine) {
  dir.Write("cheat.dat",
            ":game:00100000:10A0:00001234:FFFFFFFF:Plain:\n:game:00100000:20A0:00001234:00000000:Masked:\n");
  bCheatsAllowed = true;
  ConfigCheatLoad();
  // A value other than 0 shows that the mask works on the old byte: with mask 0 all of 0x77 is
  // kept and none of 0x12 gets in.
  FakeCpu::mem[0][0x20A0] = 0x77;
  ASSERT_EQ(CheatEnable(0, 1), 0);
  ASSERT_EQ(CheatEnable(1, 1), 0);
  EXPECT_EQ(FakeCpu::mem[0][0x10A0], 0);  // a continuous cheat writes in the frames, not when chosen
  CheatApply();
  EXPECT_EQ(FakeCpu::mem[0][0x10A0], 0x12);
  EXPECT_EQ(FakeCpu::mem[0][0x10A1], 0x34);
  EXPECT_EQ(FakeCpu::mem[0][0x20A0], 0x77);
  EXPECT_EQ(FakeCpu::mem[0][0x20A1], 0);
}

// Out-of-range numbers and oversized lists in every format: refused or capped, never written past
// the records.
TEST_F(CheatFiles, HostileFilesStayInsideTheRecords) {
  // The zero address opens a cheat with several options, so the lines below all add to cheat 0.
  // The first "Opt" becomes option 1 with four bytes, and the 200 links, four bytes each, go to it
  // before the next option line comes.
  std::string db = ":game:00000000:0:0:FFFFFFFF:Multi:\n";
  db += ":game:00310000:1000:01020304:FFFFFFFF:Opt:\n";
  for (int i = 0; i < 200; i++) db += ":game:00308000:1000:01020304:FFFFFFFF::\n";
  for (int i = 0; i < 600; i++) db += ":game:00310000:1000:01020304:FFFFFFFF:Opt:\n";
  db += ":game:00300000:FFFFFFFF:FFFFFFFF:FFFFFFFF:Top:\n";
  db += ":game:FFFFFFFF:FFFFFFFF:FFFFFFFF:FFFFFFFF:All:\n";
  db += ":game:1F300000:-5:99999999999999999999:z:Junk:\n";
  dir.Write("cheat.dat", db);

  std::string ini = "cheat \"Many\"\n1 \"On\"";
  // 700 triples, more than an option has room for; the lines after it try a CPU number too large
  // for an int, a 300-character option name and a 20000-character line.
  for (int i = 0; i < 700; i++) ini += ", 0, 0x" + std::to_string(100 + i) + ", 1";
  ini += "\n2 \"Huge\", 0x7FFFFFFFFFFFFFFF, 0x10, 1\n3 \"" + std::string(300, 'q') + "\", 0, 0x10, 1\n";
  ini += std::string(20000, 'x') + "\n";
  dir.Write("game.ini", ini);

  std::string dat = "Name=" + std::string(500, 'n') + "\n";
  for (int i = 0; i < 600; i++) dat += std::to_string(i) + "=O,1001,01\n";
  dat += "Name=Tokens\n0=T";
  for (int i = 0; i < 1000; i++) dat += ",1001,02";
  dir.Write("game.dat", dat + "\n");

  ConfigCheatLoad();
  std::vector<CheatInfo*> cheats = List();
  ASSERT_GE(cheats.size(), 4u);
  for (CheatInfo* c : cheats) {
    EXPECT_EQ(std::strlen(c->szCheatName) < 128, true);
    for (CheatOption* o : c->pOption)
      if (o) {
        // The slot behind the last usable action must stay 0, since it is what stops a reader that
        // looks only for a zero address.
        EXPECT_EQ(o->AddressInfo[CHEAT_MAX_ADDRESS].nAddress, 0);
      }
  }
  EXPECT_NE(cheats[0]->pOption[511], nullptr);  // option lines past 511 dropped
  auto actions = [](CheatOption* o) {
    int n = 0;
    while (n < CHEAT_MAX_ADDRESS && o->AddressInfo[n].nAddress) n++;
    return n;
  };
  // The last option that fits still gets its own four bytes; lines dropped after it have not added
  // to it.
  EXPECT_EQ(actions(cheats[0]->pOption[511]), 4);
  EXPECT_EQ(actions(cheats[0]->pOption[1]), CHEAT_MAX_ADDRESS);  // link lines past the room dropped
}

}  // namespace
