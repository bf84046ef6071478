// Cue sheets, .ccd images and single .bin/.img files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdimage/cdimage.h"
#include "cdimage/sha1.h"
#include "test_dir.h"

namespace {

std::string Dir() { return cdtest::TestDir(); }

// A raw file of n sectors of the given size; every byte of sector s holds s + its place.
void WriteSectors(const std::string& name, int n, int size = 2352, int extra = 0) {
  // The extra bytes make a file whose size is not a whole number of sectors.
  std::vector<uint8_t> v(size_t(n) * size + size_t(extra));
  // Since 2048 is a multiple of 256, the place alone would repeat in each cooked sector; adding
  // three times the sector number tells them apart.
  for (size_t i = 0; i < v.size(); i++) v[i] = uint8_t(i / size_t(size) * 3 + i);
  FILE* f = std::fopen((Dir() + name).c_str(), "wb");
  std::fwrite(v.data(), 1, v.size(), f);
  std::fclose(f);
}

// Binary mode keeps the line ends as given, so sheets with CR LF reach the parser unchanged.
void WriteText(const std::string& name, const std::string& text) {
  FILE* f = std::fopen((Dir() + name).c_str(), "wb");
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// The byte WriteSectors puts at this place, so the two formulas must change together. Sector 1,
// place 7 gives 3 + 2352 + 7 = 2362, which is 58 in a byte.
uint8_t SectorByte(int sector, int place, int size = 2352) { return uint8_t(sector * 3 + sector * size + place); }

TEST(CueSheet, ParseMsf) {
  struct Case {
    const char* text;
    int expect;  // -1: refused
  };
  // A minute is 4,500 frames and a second 75, so 01:02:03 is 4500 + 150 + 3 = 4653. Blanks around
  // the numbers are accepted and minutes may pass 99, but 477219 minutes make 2,147,485,500
  // frames, more than an int holds.
  const Case cases[] = {{"00:00:00", 0},        {" 01:02:03", 4653},     {"100:00:00", 450000},
                        {"00:02:00 \t", 150},  {"00: 02:01", 151},   {"00:59:74", 4499},      {"00:60:00", -1},
                        {"00:00:75", -1},       {"00:00:00x", -1},       {"00:00:", -1},
                        {"00::00", -1},         {":00:00", -1},          {"-1:00:00", -1},
                        {"", -1},               {"477219:00:00", -1},    {"99999999999:00:00", -1}};
  for (const Case& c : cases) {
    // No case expects -7, so a call that reports success without storing a result fails the check
    // below.
    int v = -7;
    EXPECT_EQ(ParseMsf(c.text, &v), c.expect < 0 ? 1 : 0) << '"' << c.text << '"';
    if (c.expect >= 0) {
      EXPECT_EQ(v, c.expect) << c.text;
    }
  }
}

// Opens small sheets and compares each track's place and length with numbers worked out by hand.
TEST(CueSheet, Layouts) {
  struct Track {
    // The length counts from index 01 to the track's end, so the pregap is not part of it.
    int startLba, index01Lba, pregapLength, length;
  };
  struct Case {
    const char* name;
    std::string sheet;
    std::vector<Track> tracks;
    int sectorCount;
  };
  WriteSectors("f1000.bin", 1000);
  WriteSectors("f500.bin", 500);
  WriteSectors("f40.bin", 40);
  WriteSectors("f40-2048.iso", 40, 2048);
  // In the first sheet track 2 starts at 1000, its index 01 is 150 sectors later, and 350 of the
  // 500 sectors remain. A PREGAP line adds sectors that no file holds, so 40 stored sectors become
  // 190. When INDEX 00 comes twice the later one counts: track 1 ends at 10, not 5. In the fourth
  // sheet the gap falls between the files: 40 + 30 = 70.
  const Case cases[] = {
      {"two files",
       "FILE \"f1000.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
       "FILE \"f500.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n",
       {{0, 0, 0, 1000}, {1000, 1150, 150, 350}},
       1500},
      {"pregap line",
       "REM made by hand\nFILE f40.bin BINARY\n  TRACK 01 MODE1/2352\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n",
       {{0, 150, 150, 40}},
       190},
      {"one file, index 00 twice",
       "FILE \"f40.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  FLAGS DCP\n"
       "  INDEX 00 00:00:05\n  INDEX 00 00:00:10\n  INDEX 01 00:00:20\n",
       {{0, 0, 0, 10}, {10, 20, 10, 20}},
       40},
      {"pregap in a later file",
       "FILE \"f40.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\nFILE \"f40.bin\" BINARY\n TRACK 02 AUDIO\n"
       "  PREGAP 00:00:30\n  INDEX 01 00:00:00\n",
       {{0, 0, 0, 40}, {40, 70, 30, 40}},
       110},
      {"cooked sectors", "FILE \"f40-2048.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n", {{0, 0, 0, 40}}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText("layout.cue", c.sheet);
    CDImage* image = CDImageOpen((Dir() + "layout.cue").c_str());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(CDImageGetTrackCount(image), int(c.tracks.size()));
    EXPECT_EQ(CDImageGetSectorCount(image), c.sectorCount);
    for (size_t i = 0; i < c.tracks.size(); i++) {
      const CDImageTrack* t = CDImageGetTrack(image, int(i));
      EXPECT_EQ(t->number, int(i) + 1);
      EXPECT_EQ(t->startLba, c.tracks[i].startLba) << i;
      EXPECT_EQ(t->index01Lba, c.tracks[i].index01Lba) << i;
      // Data starts at index 01 in each of these layouts, whether the pregap is stored or not.
      EXPECT_EQ(t->dataLba, c.tracks[i].index01Lba) << i;
      EXPECT_EQ(t->pregapLength, c.tracks[i].pregapLength) << i;
      EXPECT_EQ(t->length, c.tracks[i].length) << i;
    }
    CDImageClose(image);
  }
}

// Follows sector numbers through to the right byte of the right file, then covers gaps and sectors
// stored without their header.
TEST(CueSheet, SectorReads) {
  WriteSectors("r1000.bin", 1000);
  WriteSectors("r500.bin", 500);
  WriteText("two.cue",
            "FILE \"r1000.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\nFILE \"r500.bin\" BINARY\n"
            " TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n");
  CDImage* image = CDImageOpen((Dir() + "two.cue").c_str());
  ASSERT_NE(image, nullptr);
  uint8_t raw[2352];
  // {lba, sector of its file}
  const int reads[][2] = {{0, 0}, {999, 999}, {1000, 0}, {1150, 150}, {1499, 499}};
  for (const auto& r : reads) {
    ASSERT_EQ(CDImageReadRawSector(image, r[0], raw), 0) << r[0];
    // The byte grows by 51 from one sector to the next (3 + 2352, modulo 256), so a read from a
    // neighbouring sector shows.
    EXPECT_EQ(raw[7], SectorByte(r[1], 7)) << r[0];
  }
  EXPECT_EQ(CDImageReadRawSector(image, 1500, raw), 1);
  EXPECT_EQ(CDImageReadRawSector(image, -1, raw), 1);
  EXPECT_EQ(CDImageReadRawSector(image, 0, nullptr), 1);
  EXPECT_EQ(CDImageReadRawSector(nullptr, 0, raw), 1);
  // The sheet itself is counted as entry 0, before its two track files.
  EXPECT_EQ(CDImageGetSourceFileCount(image), 3);
  EXPECT_EQ(std::string(CDImageGetSourceFile(image, 1)), Dir() + "r1000.bin");
  EXPECT_EQ(CDImageGetSourceFile(image, 3), nullptr);
  CDImageClose(image);

  WriteSectors("pg.bin", 40);
  WriteText("pg.cue", "FILE \"pg.bin\" BINARY\n TRACK 01 MODE1/2352\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n");
  image = CDImageOpen((Dir() + "pg.cue").c_str());
  ASSERT_NE(image, nullptr);
  // The first and last sector of the 150 that the PREGAP line adds.
  for (int lba : {0, 149}) {
    // Filling the buffer first proves that the read writes zeros rather than leaving the buffer as
    // it was.
    std::memset(raw, 0xEE, sizeof(raw));
    ASSERT_EQ(CDImageReadRawSector(image, lba, raw), 0);
    EXPECT_EQ(raw[0] | raw[100] | raw[2351], 0) << lba;
  }
  ASSERT_EQ(CDImageReadRawSector(image, 150, raw), 0);
  // Sector 150 is the first one stored, so it maps to sector 0 of the file.
  EXPECT_EQ(raw[9], SectorByte(0, 9));
  CDImageClose(image);

  // Cooked sectors read raw: zero sync and address, the mode byte, the data at 16, zero parity.
  struct Cooked {
    const char* type;
    int size;
    int modeByte;
  };
  for (const Cooked& c : {Cooked{"MODE1/2048", 2048, 1}, Cooked{"MODE2/2336", 2336, 2}}) {
    SCOPED_TRACE(c.type);
    WriteSectors("cooked.iso", 4, c.size);
    WriteText("cooked.cue", std::string("FILE cooked.iso BINARY\n TRACK 01 ") + c.type + "\n  INDEX 01 00:00:00\n");
    image = CDImageOpen((Dir() + "cooked.cue").c_str());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(CDImageReadRawSector(image, 2, raw), 0);
    // Unlike a cooked CHD sector read raw, which gets a real sync pattern and address, these first
    // 15 bytes stay zero.
    for (int i = 0; i < 15; i++) EXPECT_EQ(raw[i], 0) << i;
    EXPECT_EQ(raw[15], c.modeByte);
    EXPECT_EQ(raw[16], SectorByte(2, 0, c.size));
    EXPECT_EQ(raw[16 + c.size - 1], SectorByte(2, c.size - 1, c.size));
    // A 2,336-byte sector placed at 16 reaches the end at 2352, so only the 2,048-byte one leaves
    // bytes to check after its data.
    if (c.size == 2048) {
      EXPECT_EQ(raw[2064] | raw[2351], 0);
    }
    uint8_t data[2352];
    int size = 0;
    ASSERT_EQ(CDImageReadUserSector(image, 2, data, &size), 0);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(0, std::memcmp(data, raw + 16, size_t(size)));
    // Mode 2 data reads look at the Form bit of the subheader copy in byte 18.
    EXPECT_EQ(CDImageReadDataSector(image, 2, data), (c.modeByte == 2 && (raw[18] & 0x20)) ? 1 : 0);
    CDImageClose(image);
  }
}

// Each sheet breaks one rule of the parser or the layout, and the open has to return null for it.
TEST(CueSheet, RefusedSheets) {
  WriteSectors("x10.bin", 10);
  // One byte more than ten whole sectors.
  WriteSectors("x10odd.bin", 10, 2352, 1);
  const std::string file = "FILE \"x10.bin\" BINARY\n";
  struct Case {
    const char* name;
    std::string sheet;
  };
  // Limits are tested just beyond the edge, such as index 01 at sector 11 of a ten-sector file. In
  // the last sheet each pregap fits an int, being 1,350,000,000 sectors, but their sum of
  // 2,700,000,000 does not, so the check has to cover the running total.
  const Case cases[] = {
      {"blank after type", file + "TRACK 01 MODE1/2352 \nINDEX 01 00:00:00\n"},
      {"unknown type", file + "TRACK 01 MODE3/2352\nINDEX 01 00:00:00\n"},
      {"tracks 1 and 3", file + "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:00:05\n"},
      {"first track 2", file + "TRACK 02 MODE1/2352\nINDEX 01 00:00:00\n"},
      {"two index 01", file + "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nINDEX 01 00:00:00\n"},
      {"60 seconds", file + "TRACK 01 MODE1/2352\nINDEX 01 00:60:00\n"},
      {"75 frames", file + "TRACK 01 MODE1/2352\nINDEX 01 00:00:75\n"},
      {"wave file", "FILE \"x10.bin\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
      {"text after binary", "FILE \"x10.bin\" BINARY x\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
      {"unclosed quote", "FILE \"x10.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
      {"missing file", "FILE \"nothere.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
      {"size not whole sectors", "FILE \"x10odd.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
      {"mixed sector sizes", file + "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\nINDEX 01 00:00:05\n"},
      {"index 00 after index 01", file + "TRACK 01 AUDIO\nINDEX 00 00:00:05\nINDEX 01 00:00:02\n"},
      {"no index 01", file + "TRACK 01 AUDIO\nINDEX 00 00:00:00\n"},
      {"no tracks", file},
      {"track before file", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n" + file},
      {"file without tracks", file + "TRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"x10.bin\" BINARY\n"},
      {"index before track", file + "INDEX 01 00:00:00\nTRACK 01 AUDIO\n"},
      {"positions fall", file + "TRACK 01 AUDIO\nINDEX 01 00:00:05\nTRACK 02 AUDIO\nINDEX 01 00:00:02\n"},
      {"positions repeat", file + "TRACK 01 AUDIO\nINDEX 01 00:00:05\nTRACK 02 AUDIO\nINDEX 01 00:00:05\n"},
      {"index 01 past the file", file + "TRACK 01 AUDIO\nINDEX 01 00:00:11\n"},
      {"index past int32", file + "TRACK 01 AUDIO\nINDEX 01 477219:00:00\n"},
      {"pregaps past int32",
       file + "TRACK 01 AUDIO\nPREGAP 300000:00:00\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nPREGAP 300000:00:00\nINDEX 01 00:00:05\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText("bad.cue", c.sheet);
    EXPECT_EQ(CDImageOpen((Dir() + "bad.cue").c_str()), nullptr);
  }
}

TEST(CueSheet, SourceFilesAndOpenArguments) {
  WriteSectors("s10.bin", 10);
  WriteText("same.cue",
            "FILE \"s10.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n"
            "FILE \"S10.BIN\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
  // The second name opens only where names ignore case; the list compares without case anyway.
  WriteSectors("S10.BIN", 10);
  CDImage* image = CDImageOpen((Dir() + "same.cue").c_str());
  ASSERT_NE(image, nullptr);
  // Each FILE line keeps its own track file, even when the names are alike.
  EXPECT_EQ(image->trackFileCount, 2);
  // The list of sources merges the two names, which leaves the sheet and one .bin.
  EXPECT_EQ(CDImageGetSourceFileCount(image), 2);
  CDImageClose(image);
  EXPECT_EQ(CDImageOpen(nullptr), nullptr);
  EXPECT_EQ(CDImageOpen(""), nullptr);
  // Only s10.bin was written, so there is no file under this name.
  EXPECT_EQ(CDImageOpen((Dir() + "s10.iso").c_str()), nullptr);
  EXPECT_EQ(CDImageOpen((Dir() + std::string(260, 'a') + ".bin").c_str()), nullptr);
  EXPECT_EQ(CDImageGetTrackCount(nullptr), 0);
  EXPECT_EQ(CDImageGetTrack(nullptr, 0), nullptr);
  char toc[41];
  EXPECT_EQ(CDImageGetTOCSha1(nullptr, toc), 1);
  // Counting audio tracks needs a path longer than four characters; without one, the loaded disc's.
  char shortPath[] = "a.cd";
  // The path has exactly four characters, which is too short to be used, and with no disc loaded
  // the count is 0.
  EXPECT_EQ(cdimgCountChdAudioTracks(shortPath), 0);
  EXPECT_EQ(cdimgCountChdAudioTracks(nullptr), 0);
}

TEST(RawImage, BinAndImg) {
  WriteSectors("plain.bin", 10);
  // The capital extension checks that the kind of file is chosen without regard to case.
  WriteSectors("plain.IMG", 3);
  WriteSectors("ragged.bin", 10, 2352, 7);
  CDImage* image = CDImageOpen((Dir() + "plain.bin").c_str());
  ASSERT_NE(image, nullptr);
  const CDImageTrack* t = CDImageGetTrack(image, 0);
  EXPECT_EQ(CDImageGetTrackCount(image), 1);
  // A lone file has no sheet to describe it, so it becomes one raw data track whose user data
  // starts at byte 16.
  EXPECT_EQ(t->mode, 2);
  EXPECT_EQ(t->control, 0x41);
  EXPECT_EQ(t->length, 10);
  EXPECT_EQ(t->userOffset, 16);
  EXPECT_EQ(CDImageGetSectorCount(image), 10);
  // The TOC of one track at 00:02:00 and the lead-out at 00:02:10: eight bytes hashed.
  const char entries[8] = {0, 0, 2, 0, 0, 0, 2, 0x10};
  char expect[41], toc[41];
  CindComputeSHA1(entries, 8, expect);
  ASSERT_EQ(CDImageGetTOCSha1(image, toc), 0);
  EXPECT_STREQ(toc, expect);
  uint8_t data[2352];
  ASSERT_EQ(CDImageReadDataSector(image, 4, data), 0);
  // A data read drops the 16 bytes of sync and header, so its first byte is place 16 of the
  // sector.
  EXPECT_EQ(data[0], SectorByte(4, 16));
  // There is no CHD behind this image, so there is no stored digest to give.
  EXPECT_EQ(CDImageGetChdSha1(image, data), 1);
  CDImageClose(image);
  image = CDImageOpen((Dir() + "plain.IMG").c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CDImageGetSectorCount(image), 3);
  CDImageClose(image);
  EXPECT_EQ(CDImageOpen((Dir() + "ragged.bin").c_str()), nullptr);
}

// A .ccd image: the .img data and a .sub file whose Q channel marks where tracks start.
void WriteCcd(const std::string& base, int sectors, const std::vector<std::pair<int, bool>>& starts, int subExtra = 0) {
  WriteSectors(base + ".img", sectors);
  // Each sector has 96 bytes of subchannel data, eight channels of 12 bytes one after the other.
  std::vector<uint8_t> sub(size_t(sectors) * 96 + size_t(subExtra));
  auto bcd = [](int v) { return uint8_t(v / 10 * 16 + v % 10); };
  int track = 0;
  for (int s = 0; s < sectors; s++) {
    // Only the next start is compared, so the list has to be in rising order.
    bool starting = track < int(starts.size()) && starts[track].first == s;
    if (starting) track++;
    // The P channel takes the first 12 bytes, so Q starts at byte 12.
    uint8_t* q = &sub[size_t(s) * 96 + 12];
    // The high four bits are the control field, 4 for data and 0 for audio. Testing track first
    // keeps the index from going below zero before the first start.
    q[0] = track && starts[track - 1].second ? 0x41 : 0x01;
    q[1] = bcd(track);
    q[2] = 1;
    // Absolute time runs 150 frames ahead of the sector number. Sector 100 is frame 250, which is
    // stored as 00, 03, 25.
    int a = s + 150;
    q[7] = bcd(a / 4500);
    q[8] = bcd(a / 75 % 60);
    q[9] = bcd(a % 75);
  }
  FILE* f = std::fopen((Dir() + base + ".sub").c_str(), "wb");
  std::fwrite(sub.data(), 1, sub.size(), f);
  std::fclose(f);
}

TEST(CcdImage, TracksFromTheSubchannel) {
  WriteCcd("three", 200, {{0, true}, {100, false}, {150, false}});
  // The .ccd file itself is never read: it need not exist.
  CDImage* image = CDImageOpen((Dir() + "three.ccd").c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind, CDIMAGE_KIND_CCD);
  ASSERT_EQ(CDImageGetTrackCount(image), 3);
  EXPECT_EQ(CDImageGetAudioTrackCount(image), 2);
  // Each length is the distance to the next start, and the last track ends with the image at
  // sector 200.
  const int lba[3] = {0, 100, 150}, length[3] = {100, 50, 50}, mode[3] = {2, 0, 0}, control[3] = {0x41, 1, 1};
  for (int i = 0; i < 3; i++) {
    const CDImageTrack* t = CDImageGetTrack(image, i);
    EXPECT_EQ(t->index01Lba, lba[i]);
    EXPECT_EQ(t->startLba, lba[i]);
    EXPECT_EQ(t->length, length[i]);
    EXPECT_EQ(t->mode, mode[i]);
    EXPECT_EQ(t->control, control[i]);
  }
  ASSERT_EQ(CDImageGetSourceFileCount(image), 3);
  EXPECT_EQ(std::string(CDImageGetSourceFile(image, 0)), Dir() + "three.ccd");
  EXPECT_EQ(std::string(CDImageGetSourceFile(image, 1)), Dir() + "three.img");
  EXPECT_EQ(std::string(CDImageGetSourceFile(image, 2)), Dir() + "three.sub");
  uint8_t raw[2352];
  ASSERT_EQ(CDImageReadRawSector(image, 120, raw), 0);
  EXPECT_EQ(raw[5], SectorByte(120, 5));
  CDImageClose(image);
}

TEST(CcdImage, RefusedImages) {
  // Five extra bytes make the .sub 1,925 bytes long, which is not a multiple of 96.
  WriteCcd("ragged", 20, {{0, true}}, 5);
  WriteCcd("notracks", 20, {{0, true}});
  {
    // Every record in the pregap index 0: no track starts.
    std::vector<uint8_t> sub(20 * 96, 0);
    FILE* f = std::fopen((Dir() + "notracks.sub").c_str(), "wb");
    std::fwrite(sub.data(), 1, sub.size(), f);
    std::fclose(f);
  }
  WriteCcd("falling", 20, {{0, true}, {10, false}});
  // A .sub of one record with no .img beside it.
  WriteSectors("noimg.sub", 1, 96);
  // Track 2's absolute time before track 1's.
  {
    // Opened for update, because writing mode would empty the file and lose the other records.
    FILE* f = std::fopen((Dir() + "falling.sub").c_str(), "r+b");
    uint8_t q[3] = {0x00, 0x00, 0x01};
    // Record 10, then 12 bytes to reach Q, then 7 to its absolute time. The new time 00:00:01 is
    // frame 1, below the 150 where track 1 starts.
    std::fseek(f, 10 * 96 + 12 + 7, SEEK_SET);
    std::fwrite(q, 1, 3, f);
    std::fclose(f);
  }
  for (const char* name : {"ragged.ccd", "notracks.ccd", "falling.ccd", "noimg.ccd", "nosub.ccd"}) {
    EXPECT_EQ(CDImageOpen((Dir() + name).c_str()), nullptr) << name;
  }
}

}  // namespace
