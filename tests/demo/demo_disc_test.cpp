// What the demo build produces, read back through the core's own readers: the BIOS files with the
// CRCs the driver lists, stored as the machine loads them; the archives; the disc from its .cue
// and its .chd, sector by sector; its ISO root with IPL.TXT and the files it lists; the game's
// header, fixed routine words and identification.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cdimage/cd_ecc.h"
#include "cdimage/cd_info.h"
#include "cdimage/cdimage.h"
#include "cind/archive.h"

namespace {

const std::string kDemo = QARN_DEMO_DIR;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint32_t Crc(const std::vector<uint8_t>& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

TEST(DemoBuild, RomFilesHaveTheListedSizesAndCrcs) {
  struct Case {
    const char* file;
    size_t size;
    uint32_t crc;
  } cases[] = {{"neocd.bin", 0x80000, 0xdf9de490}, {"000-lo.lo", 0x20000, 0x5a86cff2}};
  for (const Case& c : cases) {
    std::vector<uint8_t> data = ReadFile(kDemo + "/" + c.file);
    EXPECT_EQ(data.size(), c.size) << c.file;
    EXPECT_EQ(Crc(data), c.crc) << c.file;
  }
}

TEST(DemoBuild, ArchivesHoldTheRomsUnderTheirListedNames) {
  struct Case {
    const char* archive;
    std::map<std::string, uint32_t> members;
  } cases[] = {{"neocdz", {{"neocd.bin", 0xdf9de490}, {"000-lo.lo", 0x5a86cff2}}},
               // neogeo.zip also holds the cartridge system ROMs (demo/cart).
               {"neogeo",
                {{"000-lo.lo", 0x5a86cff2}, {"sp-s3.sp1", 0x91b64be3}, {"sm1.sm1", 0x94416d67}, {"sfix.sfix", 0xc2ea0cfd}}}};
  for (const Case& c : cases) {
    std::string path = kDemo + "/system/zyvo/" + c.archive;
    ASSERT_EQ(ZipOpen(path.data()), 0) << path;
    ZipEntry* list = nullptr;
    int count = 0;
    ASSERT_EQ(ZipGetList(&list, &count), 0);
    std::map<std::string, uint32_t> found;
    for (int i = 0; i < count; i++) {
      found[list[i].name] = list[i].crc;
      std::vector<uint8_t> data(list[i].length);
      int written = 0;
      EXPECT_EQ(ZipLoadFile(data.data(), int(data.size()), &written, i), 0) << list[i].name;
      std::free(list[i].name);
    }
    std::free(list);
    ZipClose();
    EXPECT_EQ(found, c.members) << c.archive;
  }
}

// The machine keeps 68000 memory as host-order words and loads the file as it is: the reset
// vectors must read back through that order, and point into the ROM at 0xC00000.
TEST(DemoBuild, BiosIsStoredInTheMachinesWordOrder) {
  std::vector<uint8_t> rom = ReadFile(kDemo + "/neocd.bin");
  ASSERT_EQ(rom.size(), 0x80000u);
  auto word = [&](size_t a) { return uint32_t(rom[a] | rom[a + 1] << 8); };
  uint32_t ssp = word(0) << 16 | word(2), pc = word(4) << 16 | word(6);
  EXPECT_EQ(ssp, 0x110000u);
  EXPECT_GE(pc, 0xC00000u);
  EXPECT_LT(pc, 0xC80000u);
  EXPECT_EQ(word(0x400), 0x60FEu);  // the halt loop the error tests look for: bra.s to itself
}

TEST(DemoBuild, ZoomTableRowsWalkDownTheStrip) {
  std::vector<uint8_t> zoom = ReadFile(kDemo + "/000-lo.lo");
  ASSERT_EQ(zoom.size(), 0x20000u);
  for (int i = 0; i < 256; i++) ASSERT_EQ(zoom[255 * 256 + i], i) << "full size shows every line";
  for (int z = 0; z < 255; z++) {
    for (int i = 1; i <= z; i++) ASSERT_GT(zoom[z * 256 + i], zoom[z * 256 + i - 1]) << z << " " << i;
  }
}

class DemoDisc : public ::testing::Test {
 protected:
  void SetUp() override {
    cue = CDImageOpen((kDemo + "/dnmrdemo.cue").c_str());
    chd = CDImageOpen((kDemo + "/dnmrdemo.chd").c_str());
    ASSERT_NE(cue, nullptr);
    ASSERT_NE(chd, nullptr);
  }
  void TearDown() override {
    if (cue) CDImageClose(cue);
    if (chd) CDImageClose(chd);
  }
  std::vector<uint8_t> User(int lba) {
    std::vector<uint8_t> s(2048);
    EXPECT_EQ(CDImageReadDataSector(cue, lba, s.data()), 0) << lba;
    return s;
  }
  // The files of the ISO root: name (without ";1") to its bytes.
  std::map<std::string, std::vector<uint8_t>> RootFiles() {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<uint8_t> pvd = User(16);
    uint32_t extent = Be32(&pvd[156 + 6]), size = Be32(&pvd[156 + 14]);
    for (uint32_t off = 0; off < size; off += 2048) {
      std::vector<uint8_t> dir = User(int(extent + off / 2048));
      for (size_t p = 0; p < 2048 && dir[p] >= 34; p += dir[p]) {
        if (dir[p + 25] & 2) continue;
        std::string name(reinterpret_cast<char*>(&dir[p + 33]), dir[p + 32]);
        name = name.substr(0, name.find(';'));
        uint32_t fe = Be32(&dir[p + 6]), fs = Be32(&dir[p + 14]);
        std::vector<uint8_t> data;
        for (uint32_t o = 0; o < fs; o += 2048) {
          std::vector<uint8_t> s = User(int(fe + o / 2048));
          data.insert(data.end(), s.begin(), s.begin() + std::min<uint32_t>(2048, fs - o));
        }
        files[name] = data;
      }
    }
    return files;
  }
  CDImage* cue = nullptr;
  CDImage* chd = nullptr;
};

TEST_F(DemoDisc, CueAndChdHoldTheSameTracksAndSectors) {
  ASSERT_EQ(CDImageGetTrackCount(cue), 2);
  ASSERT_EQ(CDImageGetTrackCount(chd), 2);
  EXPECT_NE(CDImageGetTrack(cue, 0)->mode, 0);
  EXPECT_EQ(CDImageGetTrack(cue, 1)->mode, 0) << "track 2 is CD audio";
  ASSERT_EQ(CDImageGetSectorCount(cue), CDImageGetSectorCount(chd));
  const int audio = CDImageGetTrack(cue, 1)->index01Lba;
  EXPECT_EQ(CDImageGetTrack(chd, 1)->index01Lba, audio);
  std::vector<uint8_t> a(2352), b(2352);
  bool audible = false;
  for (int lba = 0; lba < CDImageGetSectorCount(cue); lba++) {
    ASSERT_EQ(CDImageReadRawSector(cue, lba, a.data()), 0) << lba;
    ASSERT_EQ(CDImageReadRawSector(chd, lba, b.data()), 0) << lba;
    if (lba < audio) {
      ASSERT_TRUE(CdEccVerify(a.data())) << "sector " << lba << " has wrong error codes";
      ASSERT_EQ(std::memcmp(a.data() + 16, b.data() + 16, 2048), 0) << lba;
      int msf = lba + 150;
      ASSERT_EQ(a[12], (msf / 4500 / 10) << 4 | (msf / 4500 % 10)) << lba;
    } else {
      // A CHD keeps CD audio byte-swapped; the layer gives it back as the sheet's file has it,
      // or swapped: either way the same samples.
      bool same = std::memcmp(a.data(), b.data(), 2352) == 0, swapped = true;
      for (int i = 0; i < 2352; i += 2) swapped = swapped && a[i] == b[i + 1] && a[i + 1] == b[i];
      ASSERT_TRUE(same || swapped) << lba;
      for (uint8_t v : a) audible = audible || v != 0;
    }
  }
  EXPECT_TRUE(audible);
}

TEST_F(DemoDisc, RootHoldsIplTxtAndEveryFileItLists) {
  std::map<std::string, std::vector<uint8_t>> files = RootFiles();
  ASSERT_TRUE(files.count("IPL.TXT"));
  std::string ipl(files["IPL.TXT"].begin(), files["IPL.TXT"].end());
  std::map<std::string, std::string> types;
  size_t pos = 0;
  while (pos < ipl.size()) {
    size_t end = ipl.find('\n', pos);
    std::string line = ipl.substr(pos, end - pos);
    pos = end == std::string::npos ? ipl.size() : end + 1;
    if (line.empty()) continue;
    std::string name = line.substr(0, line.find(','));
    EXPECT_TRUE(files.count(name)) << name;
    EXPECT_FALSE(files[name].empty()) << name;
    types[name.substr(name.rfind('.') + 1)] = name;
  }
  for (const char* t : {"PRG", "SPR", "FIX", "PCM", "Z80"}) EXPECT_TRUE(types.count(t)) << t;
}

// The places other parts of the system read in the running game's program.
TEST_F(DemoDisc, ProgramCarriesTheHeaderAndTheFixedRoutineWords) {
  std::vector<uint8_t> prg = RootFiles()["DEMO.PRG"];
  ASSERT_GT(prg.size(), 0x50B8u);
  auto word = [&](size_t a) { return uint32_t(prg[a] << 8 | prg[a + 1]); };
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&prg[0x100]), 7), "NEO-GEO");
  struct {
    size_t address;
    uint32_t value;
  } words[] = {{0x108, 0x0223}, {0x4FB2, 0x206C}, {0x4FBC, 0x3E2C}, {0x4FDC, 0x3E3C}, {0x4FDE, 0x0014},
               {0x50B4, 0x3D41}, {0x50B6, 0x0002}, {0x400, 0x4E72}, {0x402, 0x2000}};
  for (const auto& w : words) EXPECT_EQ(word(w.address), w.value) << std::hex << w.address;
  // The object routine's X write ends at 0x36A2: move.w dN,(2,a6).
  EXPECT_EQ(word(0x369E) & 0xFFF8, 0x3D40u);
  EXPECT_EQ(word(0x36A0), 0x0002u);
}

TEST(DemoIdentification, BothImagesIdentifyAsTheGame) {
  for (const char* image : {"dnmrdemo.cue", "dnmrdemo.chd"}) {
    CDListResult r;
    std::string path = kDemo + "/" + image;
    ASSERT_EQ(CDListIdentify(path.c_str(), &r), 1) << image;
    EXPECT_EQ(r.system, CDLIST_NEOGEO_CD) << image;
    EXPECT_EQ(r.id, 0x0223) << image;
    EXPECT_STREQ(r.shortName, "dnmrspec") << image;
  }
}

}  // namespace
