/*
 * Exports driver tables as XML datafiles and compares the text with what each row should produce.
 * SetUp builds twelve rows and their ROM lists; Export installs a copy of the rows, writes one
 * list type to a temporary folder and returns the file's contents. The rows are chosen for their
 * relations: boards, clones, a clone of a clone, two rows that name each other as parent, and
 * names that need escaping. Tests may edit the rows before exporting, since a table is built anew
 * for each export.
 */
#include "cind/romset_list.h"

#include "periphery_fixture.h"
#include "platform/file/file_stream.h"

namespace {

using namespace periphery;

// Hardware codes that sort rows into families. List type 11 takes the MVS rows alone, while types
// 0 and 99 also take the CD and PCB rows.
constexpr uint32_t MVS = 0x85010000, MULTI = 0x05020000, CD = 0x05030000, PCB = 0x05040000;

class RomSetList : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<CindDriver> rows;

  void SetUp() override {
    std::snprintf(szAppCindVer, sizeof(szAppCindVer), "1.0.0.03");
    // The second slot is unnamed and must not appear in the output. The last ROM has a checksum
    // here, but as a no-dump entry it is written with a status in place of it.
    g_roms[0] = {{"sp-s2.sp1", 0x20000, 0x9036d879, CRF_BIOS},
                 {"", 0, 0, 0},
                 {"sm1.sm1", 0x20000, 0x94416d67, CRF_BIOS},
                 {"000-lo.lo", 0x20000, 0x5a86cff2, CRF_NODUMP}};
    g_roms[1] = {};
    g_roms[2] = {{"top-sp1.bin", 0x80000, 0xc36a47c0, 0}};
    // Two ROMs share the name sm1.sm1. The game's own one replaces the board's, so the BIOS one is
    // left out, while sp-s2.sp1 matches the board's ROM and is merged.
    g_roms[3] = {{"001-p1.p1", 0x100000, 0xaaaa0001, 0},
                 {"001-p2.p2", 0x100000, 0xaaaa0003, 0},
                 {"sm1.sm1", 0x20000, 0x33333333, 0},
                 {"sp-s2.sp1", 0x20000, 0x9036d879, CRF_BIOS},
                 {"sm1.sm1", 0x20000, 0x94416d67, CRF_BIOS}};
    // 001-p2.p2 has the name and checksum of mom's ROM, so it is written as merged; 002-p1.p1 is
    // not in the parent and stands alone.
    g_roms[4] = {{"002-p1.p1", 0x100000, 0xbbbb0001, 0}, {"001-p2.p2", 0x100000, 0xaaaa0003, 0}};
    g_roms[5] = {{"o.p1", 0x1000, 0x1, 0}};
    g_roms[6] = {{"a&b.bin", 0x10, 0x2, 0}, {"q\"x.bin", 0x10, 0x3, CRF_NODUMP}};
    g_roms[7] = {{"d.p1", 0x10, 0x4, 0}};
    // This ROM is in mom but not in kid, so merging it works only if the parent chain is followed
    // up to mom.
    g_roms[8] = {{"001-p1.p1", 0x100000, 0xaaaa0001, 0}};
    g_roms[9] = {};

    // Tests use these rows by position, such as 3 for mom and 6 for desc, so new rows belong at
    // the end. The number in angle brackets picks the ROM list. The second neogeo row repeats a
    // set name and gets no entry, and loopa and loopb form a cycle that must not hang the parent
    // search.
    rows = {
        Row<0>("neogeo", nullptr, nullptr, CDF_BOARDROM, MVS),
        Row<1>("neogeo", nullptr, nullptr, CDF_WORKING, MULTI),
        Row<2>("neocdz", nullptr, "neogeo", CDF_WORKING, CD),
        Row<3>("mom", nullptr, "neogeo", CDF_WORKING, MVS),
        Row<4>("kid", "mom", "neogeo", CDF_WORKING | CDF_CLONE, MVS),
        Row<5>("orphan", "nobody", nullptr, CDF_WORKING | CDF_CLONE, MVS),
        Row<6>("desc", nullptr, "ghostboard", CDF_WORKING | CDF_HACK | CDF_BOOTLEG, MVS),
        Row<7>("pcb", nullptr, nullptr, CDF_WORKING | CDF_DEMO, PCB),
        Row<8>("grandkid", "kid", "neogeo", CDF_WORKING | CDF_CLONE, MVS),
        Row<9>("loopa", "loopb", nullptr, CDF_CLONE, MVS),
        Row<9>("loopb", "loopa", nullptr, CDF_CLONE, MVS),
        Row<9>("vec", nullptr, "vec", CDF_ORIENTATION_VERTICAL, MVS),
    };
    rows[0].comment = const_cast<char*>("BIOS comment");
    // The text holds an explicit zero byte besides the literal's own, so it ends in two, like the
    // fixture's default title.
    rows[6].fullName = const_cast<char*>("A & B <C> \"D\"\0");
    rows[6].manufacturer = const_cast<char*>("M&M");
    rows[6].comment = const_cast<char*>("note");
    // This flag makes the video line say vector instead of raster.
    rows[11].genreFlags = 0x1000000;
    rows[11].width = 224;
    rows[11].height = 304;
  }

  std::string Export(int type) {
    DriverTable table(rows);
    // An arbitrary selection that the export has to restore after walking the table. It is also
    // used when the table is empty, where 3 is not a valid row.
    nCindDrvActive = 3;
    std::string path = (dir.path / "list.dat").string();
    EXPECT_EQ(create_datfile(path.data(), type), 0);
    EXPECT_EQ(nCindDrvActive, 3u);  // the selection found is put back
    return dir.Read("list.dat");
  }

  // With a null title the name and description lines are left out altogether, as list type 99
  // expects. The version comes from the string set in SetUp.
  static std::string Header(const char* title) {
    std::string h =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE datafile PUBLIC \"-//Zyvo//DTD ROM Management Datafile//EN\" "
        "\"http://www.logiqx.com/Dats/datafile.dtd\">\n\n"
        "<datafile>\n\t<header>\n";
    if (title)
      h += std::string("\t\t<name>Zyvo - ") + title + " Games</name>\n\t\t<description>Zyvo v1.0.0.03 " + title +
           " Games</description>\n";
    return h +
           "\t\t<category>Standard DatFile</category>\n\t\t<version>1.0.0.03</version>\n\t\t<author>Zyvo</author>\n"
           "\t\t<homepage>https://zyvo.example/</homepage>\n\t\t<url>https://zyvo.example/</url>\n"
           "\t\t<clrmamepro forcenodump=\"ignore\"/>\n\t</header>\n";
  }

  // The game names of the entries, in order, BIOS entries marked.
  static std::string Entries(const std::string& xml) {
    std::string names;
    for (size_t p = xml.find("\t<game "); p != std::string::npos; p = xml.find("\t<game ", p + 1)) {
      size_t n = xml.find("name=\"", p) + 6;
      // Compares the 19 characters from the tab to the closing quote of the isbios attribute,
      // which comes before the name.
      if (xml.compare(p, 19, "\t<game isbios=\"yes\"") == 0) names += "bios:";
      names += xml.substr(n, xml.find('"', n) - n) + " ";
    }
    return names;
  }

  void ExpectWellFormed(int type) {
    // The skip returns from this helper alone, so the caller's loop still runs on to the next
    // type.
    if (!fs::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint not installed";
    std::string path = (dir.path / ("wf" + std::to_string(type) + ".dat")).string();
    {
      DriverTable table(rows);
      ASSERT_EQ(create_datfile(path.data(), type), 0);
    }
    // Network access is turned off so that the document type address in the header is not fetched;
    // only well-formedness is checked, not the DTD.
    std::string cmd = "/usr/bin/xmllint --noout --nonet '" + path + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "type " << type;
  }
};

TEST_F(RomSetList, ListTypesSelectRowsByFamily) {
  struct {
    int type;
    const char* title;
    const char* entries;
  } cases[] = {
      {11, "Neo Geo", "mom kid orphan desc grandkid loopa loopb vec bios:neogeo "},
      {0, "Arcade", "neocdz mom kid orphan desc pcb grandkid loopa loopb vec bios:neogeo "},
      {99, nullptr, "neocdz mom kid orphan desc pcb grandkid loopa loopb vec bios:neogeo "},
      {1, "Megadrive", ""},
  };
  // BIOS entries come after all games, although neogeo is the first row. A type without matching
  // rows still gives a complete header and closing tag.
  for (const auto& c : cases) {
    std::string xml = Export(c.type);
    EXPECT_EQ(xml.substr(0, Header(c.title).size()), Header(c.title)) << c.type;
    EXPECT_EQ(Entries(xml), c.entries) << c.type;
    EXPECT_EQ(xml.substr(xml.size() - 12), "\n</datafile>");
  }
  rows.clear();
  EXPECT_EQ(Export(11), Header("Neo Geo") + "</datafile>");
}

TEST_F(RomSetList, EntriesCarryRelationsMergesAndEscapes) {
  // Type 0 is needed because the expected lines include the CD and PCB rows, which type 11 leaves
  // out.
  const std::string xml = Export(0);
  const char* lines[] = {
      // A parent with its board: BIOS ROMs merged, the one it replaces left out.
      "\t<game name=\"mom\" romof=\"neogeo\" sourcefile=\"\">\n"
      "\t\t<description>Title</description>\n\t\t<year>1994</year>\n\t\t<manufacturer>Maker</manufacturer>\n"
      "\t\t<rom name=\"001-p1.p1\" size=\"1048576\" crc=\"aaaa0001\"/>\n"
      "\t\t<rom name=\"001-p2.p2\" size=\"1048576\" crc=\"aaaa0003\"/>\n"
      "\t\t<rom name=\"sm1.sm1\" size=\"131072\" crc=\"33333333\"/>\n"
      "\t\t<rom name=\"sp-s2.sp1\" merge=\"sp-s2.sp1\" size=\"131072\" crc=\"9036d879\"/>\n"
      "\t\t<video type=\"raster\" orientation=\"horizontal\" width=\"320\" height=\"224\" aspectx=\"4\" aspecty=\"3\"/>\n"
      "\t\t<driver status=\"good\"/>\n\t</game>\n",
      // A clone: cloneof and romof the parent, shared ROMs merged by the parent's name.
      "\t<game name=\"kid\" cloneof=\"mom\" romof=\"mom\" sourcefile=\"\">\n",
      "\t\t<rom name=\"002-p1.p1\" size=\"1048576\" crc=\"bbbb0001\"/>\n"
      "\t\t<rom name=\"001-p2.p2\" merge=\"001-p2.p2\" size=\"1048576\" crc=\"aaaa0003\"/>\n",
      "\t<game name=\"grandkid\" cloneof=\"mom\" romof=\"mom\" sourcefile=\"\">\n",
      "\t\t<rom name=\"001-p1.p1\" merge=\"001-p1.p1\" size=\"1048576\" crc=\"aaaa0001\"/>\n",
      "# Missing parent nobody. It needs to be added to Zyvo!\n\n\t<game name=\"orphan\" sourcefile=\"\">\n",
      "# Missing boardROM ghostboard. It needs to be added to Zyvo!\n\n\t<game name=\"desc\" sourcefile=\"\">\n"
      "\t\t<comment>Hack, Bootleg, note</comment>\n"
      "\t\t<description>A &amp; B &lt;C&gt; \"D\"</description>\n",
      "\t\t<manufacturer>M&amp;M</manufacturer>\n"
      "\t\t<rom name=\"a&amp;b.bin\" size=\"16\" crc=\"00000002\"/>\n"
      "\t\t<rom name=\"q&quot;x.bin\" size=\"16\" status=\"nodump\"/>\n",
      "\t<game name=\"neocdz\" romof=\"neogeo\" sourcefile=\"neogeo/d_neogeo\">\n",
      "\t<game name=\"pcb\" sourcefile=\"\">\n\t\t<comment>Demo</comment>\n",
      "\t<game name=\"vec\" sourcefile=\"\">\n",
      "\t\t<video type=\"vector\" orientation=\"vertical\" width=\"224\" height=\"304\" aspectx=\"4\" aspecty=\"3\"/>\n"
      "\t\t<driver status=\"preliminary\"/>\n",
      // The BIOS entry: its comment, every ROM but the empty slot, no merges, no video line.
      "\t<game isbios=\"yes\" name=\"neogeo\" sourcefile=\"\">\n\t\t<comment>BIOS comment</comment>\n"
      "\t\t<description>Title</description>\n\t\t<year>1994</year>\n\t\t<manufacturer>Maker</manufacturer>\n"
      "\t\t<rom name=\"sp-s2.sp1\" size=\"131072\" crc=\"9036d879\"/>\n"
      "\t\t<rom name=\"sm1.sm1\" size=\"131072\" crc=\"94416d67\"/>\n"
      "\t\t<rom name=\"000-lo.lo\" size=\"131072\" status=\"nodump\"/>\n\t</game>\n</datafile>",
  };
  // Each piece may stand anywhere in the file, so this checks content, not order. Quotes are
  // escaped inside attributes but stay plain in element text, as the desc entry shows.
  for (const char* line : lines) EXPECT_NE(xml.find(line), std::string::npos) << line;
}

TEST_F(RomSetList, OutputIsWellFormedXml) {
  rows[6].shortName = const_cast<char*>("d<\"&>");  // a hostile set name cannot break an attribute
  for (int type : {0, 11, 99}) ExpectWellFormed(type);
}

TEST_F(RomSetList, DecorationAndOpenFailure) {
  DriverTable table(rows);
  nCindDrvActive = 2;
  struct {
    unsigned row;
    const char* want;
  } cases[] = {{6, "Hack, Bootleg, note"}, {7, "Demo"}, {3, ""}, {0, "BIOS comment"}};
  // Words derived from flags come first, then the row's own comment, joined by commas. A row with
  // neither gives an empty string, not null.
  for (const auto& c : cases) EXPECT_STREQ(GameDecoration(c.row), c.want);
  EXPECT_EQ(nCindDrvActive, 2u);
  std::string bad = (dir.path / "missing" / "list.dat").string();
  // The parent folder does not exist, so opening fails with -1, and the export must not create the
  // folder.
  EXPECT_EQ(create_datfile(bad.data(), 0), -1);
  EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

}  // namespace
