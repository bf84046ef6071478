// CD identification: discs of our own making, the shared test disc, the revision rules and the
// texts and file-name stem of the running game.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cd_disc_builder.h"
#include "cdimage/cd_drive.h"
#include "cdimage/cd_info.h"
#include "cind/cind.h"

namespace {

using cdtest::IsoFile;
using cdtest::NeoGeoProgram;
using cdtest::TestDir;
using cdtest::WriteIsoDisc;

// The trailing slash lets a test append a bare image name. Expected track paths are built from the
// same string, so they must match what the identifier reports character for character.
const std::string kDisc = std::string(QARN_TESTDATA_DIR) + "/cd/";

// The year counts from 1900, as in an ISO 9660 directory record: 94, 8, 5 is 5 August 1994. The
// revision rules read this date, so a row that leaves it at 1 January 1996 relies on no rule
// matching that day.
IsoFile File(const std::string& name, std::vector<uint8_t> data, uint8_t year = 96, uint8_t month = 1,
             uint8_t day = 1) {
  IsoFile f;
  f.name = name;
  f.data = std::move(data);
  f.date[0] = year;
  f.date[1] = month;
  f.date[2] = day;
  return f;
}

// The layout the demo disc and this system's game share: the list of files to load, a program
// with the game's header, and data files beside it.
std::string GameDisc() {
  // The load list uses CR LF line ends and closes with 0x1A, the DOS end-of-text character.
  std::string ipl = "PROG.PRG,0,0\r\nFIX.FIX,0,0\r\n\x1A";
  return WriteIsoDisc("game", cdtest::BuildIso("DNMRDEMO", {
                                                    File("IPL.TXT;1", std::vector<uint8_t>(ipl.begin(), ipl.end())),
                                                    File("FIX.FIX;1", std::vector<uint8_t>(4096, 0x11)),
                                                    File("PROG.PRG;1", NeoGeoProgram(0x0223)),
                                                }));
}

// The result is filled with 0x5A first, so a field the identifier forgets to set shows up as
// garbage instead of passing as a lucky zero or empty string. The return code is dropped here;
// tests that care about it call CDListIdentify again.
CDListResult Identify(const std::string& path) {
  CDListResult r;
  std::memset(&r, 0x5A, sizeof(r));
  CDListIdentify(path.c_str(), &r);
  return r;
}

// Pins every field for a disc that has both a program header and a row in the game list. Match
// kind 2 goes with the Neo Geo CD header, while the signature matches further down give kind 1.
TEST(CdIdentify, SyntheticGameDiscIsThisSystemsGame) {
  std::string cue = GameDisc();
  CDListResult r = Identify(cue);
  EXPECT_EQ(CDListIdentify(cue.c_str(), &r), 1);
  EXPECT_EQ(r.system, CDLIST_NEOGEO_CD);
  EXPECT_EQ(r.matchKind, 2);
  EXPECT_EQ(r.grade, 3);
  EXPECT_EQ(r.id, 0x0223);
  EXPECT_STREQ(r.shortName, "dnmrspec");
  EXPECT_STREQ(r.title, "Dunmere Grimhold Special");
  EXPECT_STREQ(r.year, "1996");
  EXPECT_STREQ(r.company, "SNK");
  EXPECT_STREQ(r.evidence, "Neo Geo CD program header");
  EXPECT_STREQ(r.dataTrackFile, (TestDir() + "game.iso").c_str());
  EXPECT_EQ(r.audioTrackCount, 0);
  // A SHA-1 is 20 bytes, hence 40 hex digits; the digest must be there even though this disc has a
  // data track only.
  EXPECT_EQ(std::strlen(r.tocSha1), 40u);
  EXPECT_STREQ(r.systemCard, "");
}

// The same disc in three containers must give one table-of-contents digest, so the digest may
// depend on the track layout but not on how the image is stored. A return of 0 still leaves the
// track count and digest filled in, while the identity fields are cleared.
TEST(CdIdentify, SharedTestDiscIsNotANeoGeoCd) {
  // An ISO 9660 data track whose files carry no program header, and two audio tracks.
  for (const char* image : {"disc.cue", "disc-split.cue", "disc.chd"}) {
    CDListResult r = Identify(kDisc + image);
    EXPECT_EQ(CDListIdentify((kDisc + image).c_str(), &r), 0) << image;
    EXPECT_EQ(r.system, CDLIST_NONE) << image;
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.audioTrackCount, 2);
    EXPECT_STREQ(r.tocSha1, "1fc7194f803b94e59cc6fe763ce14dc25b01f94a");
    EXPECT_STREQ(r.shortName, "");
    EXPECT_STREQ(r.evidence, "");
  }
  CDListResult r;
  EXPECT_EQ(CDListIdentify((kDisc + "disc-split.cue").c_str(), &r), 0);
  EXPECT_STREQ(r.dataTrackFile, (kDisc + "disc (Track 1).bin").c_str());
}

// Each row becomes a one-directory disc, and the expected id is the outcome of the walk followed
// by the revision rules. With 0x0058 dated 94-08-05 the walk stops at A.PRG and 0x0096 is not
// reached; one day later the same program is passed over and 0x0096 wins.
TEST(CdIdentify, RootWalk) {
  struct Row {
    const char* what;
    // The rows "Steps" and "h" hold the same program, 0x0082, and differ only in this name, yet
    // give 0x2082 and 0x0082. Renaming an image can therefore change a result.
    std::string image;  // image file name: some rules read the path
    std::vector<IsoFile> files;
    int id;
  } rows[] = {
      {"first program with a header wins", "a", {File("A.TXT;1", {1, 2}), File("B.PRG;1", NeoGeoProgram(0x0096)),
                                                 File("C.PRG;1", NeoGeoProgram(0x0097))}, 0x0096},
      {"the walk goes past 0x0214", "b", {File("A.PRG;1", NeoGeoProgram(0x0214)), File("B.PRG;1", NeoGeoProgram(0x0229))}, 0x0229},
      {"0x0214 alone stands", "c", {File("A.PRG;1", NeoGeoProgram(0x0214)), File("B.BIN;1", {0})}, 0x0214},
      {"0x0058 of 1994-08-05 ends the walk", "d",
       {File("A.PRG;1", NeoGeoProgram(0x0058), 94, 8, 5), File("B.PRG;1", NeoGeoProgram(0x0096))}, 0x0058},
      {"0x0058 of another date is passed", "e",
       {File("A.PRG;1", NeoGeoProgram(0x0058), 94, 8, 6), File("B.PRG;1", NeoGeoProgram(0x0096))}, 0x0096},
      {"0x0058 of 1994-10-14 is the revision", "f",
       {File("A.PRG;1", NeoGeoProgram(0x0058), 94, 10, 14), File("B.PRG;1", NeoGeoProgram(0x0096))}, 0x1058},
      {"DDPRG.ACM seen before the program", "g", {File("DDPRG.ACM;1", {0}), File("E.PRG;1", NeoGeoProgram(0x0082))}, 0x1082},
      {"Steps holds the letters p, s", "Steps", {File("E.PRG;1", NeoGeoProgram(0x0082))}, 0x2082},
      {"no revision mark", "h", {File("E.PRG;1", NeoGeoProgram(0x0082))}, 0x0082},
  };
  // A directory named like a program is skipped without being read.
  IsoFile dir = File("D.PRG", NeoGeoProgram(0x0001));
  dir.directory = true;
  // The directory's data holds a proper header for 0x0001, so reading it would turn the first
  // row's 0x0096 into 0x0001.
  rows[0].files.insert(rows[0].files.begin(), dir);
  for (const Row& r : rows) {
    CDListResult result = Identify(WriteIsoDisc(r.image, cdtest::BuildIso("VOL", r.files)));
    EXPECT_EQ(result.system, CDLIST_NEOGEO_CD) << r.what;
    EXPECT_EQ(result.id, r.id) << r.what;
  }
}

// A program number missing from the game list still names the system and the id; only the texts
// and the evidence stay empty. Callers must not take an empty short name to mean that no system
// was found.
TEST(CdIdentify, NumberWithoutRowAndDiscsOfNoSystem) {
  CDListResult r = Identify(WriteIsoDisc("norow", cdtest::BuildIso("X", {File("P.PRG;1", NeoGeoProgram(0x4321))})));
  EXPECT_EQ(r.system, CDLIST_NEOGEO_CD);
  EXPECT_EQ(r.matchKind, 2);
  EXPECT_EQ(r.id, 0x4321);
  EXPECT_STREQ(r.shortName, "");
  EXPECT_STREQ(r.title, "");
  EXPECT_STREQ(r.evidence, "");

  std::vector<uint8_t> noPvd(30 * 2048, 0);
  // The text lands at byte 18 * 2048 + 256 = 37120, while sector 16, where ISO 9660 keeps its
  // primary volume descriptor, stays zero. The words NEO-GEO alone must not make a match.
  std::memcpy(&noPvd[18 * 2048 + 256], "NEO-GEO", 7);
  std::vector<uint8_t> noPrograms = cdtest::BuildIso("Y", {File("A.TXT;1", {1})});
  for (const auto& [name, iso] : {std::pair{"nopvd", noPvd}, std::pair{"noprog", noPrograms}}) {
    CDListResult none = Identify(WriteIsoDisc(name, iso));
    EXPECT_EQ(none.system, CDLIST_NONE) << name;
  }
  // A missing file, a null path and a null result all end in 0, the same code as an unknown disc,
  // so the return value cannot tell them apart.
  EXPECT_EQ(CDListIdentify((TestDir() + "absent.cue").c_str(), &r), 0);
  EXPECT_EQ(CDListIdentify(nullptr, &r), 0);
  EXPECT_EQ(CDListIdentify(GameDisc().c_str(), nullptr), 0);
}

TEST(CdIdentify, OtherSystemsBySignature) {
  struct Row {
    const char* name;
    int sector;
    int offset;
    std::string text;
    int system, grade;
    const char* card;
    const char* evidence;
  } rows[] = {
      {"pcfx", 0, 0, "PC-FX:Hu_CD-ROM ", CDLIST_PCFX, 3, "", "PC-FX boot signature"},
      {"pcecopy", 0, 0, "\x82\xB1\x82\xCC\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x82\xCC\x92\x98\x8D\xEC\x8C\xA0"
                         "\x82\xCD\x8A\x94\x8E\xAE\x89\xEF\x8E\xD0",
       CDLIST_PCE_CD, 2, "PC Engine CD System Card", "PC Engine program copyright header"},
      {"pcesys", 1, 32, "PC Engine CD-ROM SYSTEM", CDLIST_PCE_CD, 3, "PC Engine CD System Card",
       "PC Engine CD-ROM SYSTEM header"},
      {"gamesx", 16, 8, "HACKER CD ROM SYSTEM", CDLIST_PCE_CD, 3, "Games Express CD Card", "Games Express disc signature"},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> iso(24 * 2048, 0);
    // Only the characters are copied, without a terminating zero. The highest sector used is 16,
    // well inside the 24 allocated.
    std::memcpy(&iso[size_t(r.sector) * 2048 + r.offset], r.text.data(), r.text.size());
    CDListResult result = Identify(WriteIsoDisc(r.name, iso));
    EXPECT_EQ(result.system, r.system) << r.name;
    EXPECT_EQ(result.matchKind, 1) << r.name;
    EXPECT_EQ(result.grade, r.grade) << r.name;
    EXPECT_STREQ(result.systemCard, r.card) << r.name;
    EXPECT_STREQ(result.evidence, r.evidence) << r.name;
  }
}

TEST(CdIdentify, CallbacksSeeEverySourceFileAndMayCancel) {
  struct Seen {
    std::vector<std::string> files;
    int asked = 0, cancelAt = 0;
  } seen;
  auto onFile = [](const char* file, void* user) { static_cast<Seen*>(user)->files.push_back(file); };
  // The count goes up before the comparison, so the first question is number 1 and a cancelAt of 0
  // never cancels.
  auto cancel = [](void* user) {
    auto* s = static_cast<Seen*>(user);
    return int(++s->asked == s->cancelAt);
  };
  CDListResult r;
  std::string cue = kDisc + "disc-split.cue";
  // Without a cancel the sheet is reported first and then its track files in order. The 0 here
  // comes from the disc belonging to no system, not from a cancel.
  EXPECT_EQ(CDListIdentifyEx(cue.c_str(), &r, 0, cancel, onFile, &seen), 0);
  EXPECT_EQ(seen.asked, 2);
  EXPECT_EQ(seen.files, (std::vector<std::string>{cue, kDisc + "disc (Track 1).bin", kDisc + "disc (Track 2).bin",
                                                  kDisc + "disc (Track 3).bin"}));
  // This disc returns 1 when left alone, so the 0 proves the cancel took effect. Question 1 comes
  // before any file is reported, question 2 after two have been.
  for (int at : {1, 2}) {
    Seen s;
    s.cancelAt = at;
    EXPECT_EQ(CDListIdentifyEx(GameDisc().c_str(), &r, 0, cancel, onFile, &s), 0) << at;
    EXPECT_EQ(s.files.size(), at == 1 ? 0u : 2u);
  }
}

// Each rule is keyed to one program number and looks at one further mark: a file date, a header
// byte, the volume name or the path. 0x0076 becomes 0x1076 on 94-12-20 but stays put a day later,
// and COLUMNS must match whole, since COLUMNS2 changes nothing. The last row sets every mark at
// once on a number without a rule, which must come back unchanged.
TEST(CdTitleMatch, RevisionRules) {
  struct Row {
    int id;
    uint8_t date[3];
    uint8_t byte67, byte6C;
    bool ddprg;
    const char* volume;
    const char* path;
    int result;
  } rows[] = {
      {0x0016, {94, 12, 20}, 0, 0, false, "", "", 0x1016},
      {0x0076, {94, 12, 20}, 0, 0, false, "", "", 0x1076},
      {0x0076, {94, 12, 21}, 0, 0, false, "", "", 0x0076},
      {0x0048, {0, 0, 0}, 8, 0, false, "", "", 0x1048},
      {0x0052, {123, 6, 20}, 0, 0, false, "", "", 0x1053},
      {0x0052, {123, 7, 1}, 0, 0, false, "", "", 0x1052},
      {0x0055, {0, 0, 0}, 0xE6, 0, false, "", "", 0x1055},
      {0x0066, {125, 4, 10}, 0, 0, false, "", "", 0x1266},
      {0x0082, {0, 0, 0}, 0, 0, false, "", "/games/dd OST.cue", 0x2082},
      {0x0082, {0, 0, 0}, 0, 0, false, "", "/x/playstation.chd", 0x2082},
      {0x0084, {0, 0, 0}, 0, 0xFF, false, "", "", 0x1084},
      {0x0085, {124, 1, 26}, 0, 0, false, "", "", 0x3085},
      {0x0085, {0, 0, 0}, 0, 0, false, "", "/discs/French.chd", 0x2085},
      {0x069C, {95, 6, 1}, 0, 0, false, "", "", 0x269C},
      {0x1234, {112, 3, 4}, 0, 0, false, "", "", 0x2236},
      {0x2000, {0, 0, 0}, 0, 0, false, "COLUMNS", "", 0x3000},
      {0x2000, {0, 0, 0}, 0, 0, false, "COLUMNS2", "", 0x2000},
      {0x5345, {0, 0, 0}, 0, 0, false, "", "/roms/game (ntsc).cue", 0x5346},
      {0x7777, {114, 8, 14}, 0, 0, false, "", "", 0x7778},
      {0xFFFF, {0, 0, 0}, 0, 0, false, "CODENAME BLUT ENGEL", "", 0xFFFE},
      {0x0223, {94, 12, 20}, 8, 0xFF, true, "COLUMNS", "OST PS FR NTSC", 0x0223},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CDTitleMatch(r.id, r.date, r.byte67, r.byte6C, r.ddprg, r.volume, r.path), r.result)
        << std::hex << r.id;
  }
}

TEST(CdGameList, RowsAndCopies) {
  // Id 0 has a placeholder row, so a non-null answer does not by itself mean a real game.
  ASSERT_NE(GetNeoGeoCDInfo(0), nullptr);
  EXPECT_STREQ(GetNeoGeoCDInfo(0)->shortName, "placeholder");
  const NGCDGAME* game = GetNeoGeoCDInfo(0x0223);
  ASSERT_NE(game, nullptr);
  EXPECT_STREQ(game->shortName, "dnmrspec");
  EXPECT_STREQ(GetNeoGeoCDInfo(0x1058)->title, "Grimhold Special / Grimhold Special (Rev 1)");
  EXPECT_STREQ(GetNeoGeoCDInfo(0x1062)->shortName, "spinmast");
  EXPECT_EQ(GetNeoGeoCDInfo(0x4321), nullptr);
  // Reading the last row through the count ties each constant to its table; a row appended to
  // either means updating the name expected here.
  EXPECT_STREQ(games[CD_GAME_COUNT - 1].shortName, "ltorb");
  EXPECT_STREQ(CDTocGameList[CD_TOC_GAME_COUNT - 1].shortName, "zerowing");

  // Starting from a junk address shows that a failed lookup really writes null to the caller's
  // pointer.
  NGCDGAME* copy = reinterpret_cast<NGCDGAME*>(1);
  EXPECT_EQ(GetNGCDGameTitle(0x4321, &copy, false), 0);
  EXPECT_EQ(copy, nullptr);
  ASSERT_EQ(GetNGCDGameTitle(0x0223, &copy, false), 1);
  // This compares addresses, not text: the copy has strings of its own. FreeNGCDGame then clears
  // the caller's pointer, which makes a second call harmless, and it accepts null as well.
  EXPECT_NE(copy->shortName, game->shortName);
  EXPECT_STREQ(copy->shortName, "dnmrspec");
  EXPECT_EQ(copy->id, 0x0223u);
  FreeNGCDGame(&copy);
  EXPECT_EQ(copy, nullptr);
  FreeNGCDGame(&copy);
  FreeNGCDGame(nullptr);
  EXPECT_EQ(GetNGCDGameTitle(0x0223, nullptr, false), 0);
}

// The running row decides the family that the texts and the stem depend on.
class RunningRowTest : public ::testing::Test {
 protected:
  CindDriver rows[3] = {};
  // The library gets this table of pointers into the fixture, so TearDown has to take it back
  // before the fixture is destroyed.
  CindDriver* table[3] = {&rows[0], &rows[1], &rows[2]};
  void SetUp() override {
    // In the tests below row 0 yields the stem prefix "ngcd", row 1 "none" and row 2 "pcecd";
    // nCindDrvActive picks the row.
    const uint32_t codes[3] = {0x05030000, 0x05010000, 0x17040000};
    const char* names[3] = {"neocdz", "cart", "pcecd"};
    for (int i = 0; i < 3; i++) {
      rows[i].shortName = const_cast<char*>(names[i]);
      rows[i].hardwareCode = codes[i];
    }
    CindDrvUseTable(table, 3);
    CindLibInit();
    nCindDrvActive = 0;
  }
  // Game info and the mounted image are released before the library, and the table goes last. ~0u
  // leaves no row selected for the next test.
  void TearDown() override {
    NeoCDInfo_Exit();
    CDEmuExit();
    CindLibExit();
    nCindDrvActive = ~0u;
    CindDrvUseTable(nullptr, 0);
  }
  // The image path is passed through the global CDEmuImage, so it must be set before CDEmuInit,
  // whose success value is 0.
  static int Mount(const std::string& path) {
    std::snprintf(CDEmuImage, sizeof(CDEmuImage), "%s", path.c_str());
    return CDEmuInit();
  }
};

TEST_F(RunningRowTest, RunningGameTextsAndStem) {
  ASSERT_EQ(Mount(GameDisc()), 0);
  EXPECT_EQ(NeoCDInfo_Init(), 1);
  ASSERT_NE(pNeoCDGameInfo, nullptr);
  EXPECT_STREQ(CDInfo_GamePrefix(), "ngcd_dnmrspec");
  EXPECT_EQ(NeoCDInfo_ID(), 0x0223);
  struct Row {
    // Kinds 3 and 4 have no text for this game and must give null, not an empty string.
    int kind;
    const char* text;
  } rows[] = {{0, "dnmrspec"}, {1, "1996"}, {2, "Dunmere Grimhold Special"}, {3, nullptr}, {4, nullptr}, {5, "SNK"}};
  for (const Row& r : rows) {
    const char* text = NeoCDInfo_Text(r.kind);
    if (r.text) {
      EXPECT_STREQ(text, r.text);
      EXPECT_STREQ(CDInfo_Text(r.kind), r.text);
    } else {
      EXPECT_EQ(text, nullptr) << r.kind;
    }
  }
  NeoCDInfo_Exit();
  EXPECT_EQ(pNeoCDGameInfo, nullptr);
  EXPECT_EQ(NeoCDInfo_Text(0), nullptr);
  EXPECT_EQ(NeoCDInfo_ID(), 0);
}

TEST_F(RunningRowTest, GameWithoutRowAndOtherFamilies) {
  ASSERT_EQ(Mount(WriteIsoDisc("norow2", cdtest::BuildIso("X", {File("P.PRG;1", NeoGeoProgram(0x4321))}))), 0);
  // Init reports success because the disc is a Neo Geo CD, but without a list row the info pointer
  // is null and the stem carries the literal text "(null)". Check the pointer, not just the return
  // value.
  EXPECT_EQ(NeoCDInfo_Init(), 1);
  EXPECT_EQ(pNeoCDGameInfo, nullptr);
  EXPECT_STREQ(CDInfo_GamePrefix(), "ngcd_(null)");

  ASSERT_EQ(Mount(kDisc + "disc.cue"), 0);
  EXPECT_EQ(NeoCDInfo_Init(), 0);
  // A row can also be loaded by number, whatever disc is mounted.
  EXPECT_EQ(GetNeoCDTitle(0x0095), 1);
  EXPECT_STREQ(CDInfo_GamePrefix(), "ngcd_dnmr1");

  // Only the active row changes here. The title loaded above stays, yet the texts and stem must
  // follow the new family.
  nCindDrvActive = 1;
  EXPECT_EQ(NeoCDInfo_Text(0), nullptr);
  EXPECT_STREQ(CDInfo_Text(0), "NOGAME");
  EXPECT_STREQ(CDInfo_GamePrefix(), "none_NOGAME");
  EXPECT_EQ(GetNeoGeoCD_Identifier(), 0);
  nCindDrvActive = 2;
  EXPECT_EQ(CDInfo_Text(0), nullptr);
  EXPECT_STREQ(CDInfo_GamePrefix(), "pcecd_(null)");
}

TEST(CdIdentify, CheckIsoReportsNeoGeoDiscs) {
  // A lambda without captures converts to a plain function pointer, so the result has to travel
  // through a static, which is reset in case the test runs more than once.
  static int foundId;
  foundId = 0;
  std::string cue = GameDisc();
  EXPECT_EQ(NeoCDList_CheckISO(cue.data(), [](int id, char*) { foundId = id; }), 1);
  EXPECT_EQ(foundId, 0x0223);
  std::string shared = kDisc + "disc.cue";
  EXPECT_EQ(NeoCDList_CheckISO(shared.data(), nullptr), 0);
}

}  // namespace
