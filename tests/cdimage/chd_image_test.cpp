// CHD images: metadata, disc layout, sector formats, the hunk cache, and refused files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "cdimage/cdimage.h"
#include "cdimage/chd.h"
#include "cdimage/chd_codec.h"
#include "chd_fixture.h"

using namespace chdtest;

namespace {

const std::string kCd = std::string(QARN_TESTDATA_DIR) + "/cd/";

// Logical positions are disc addresses and count gaps that are not stored. Physical positions are
// frames in the file and count padding instead, so the two drift apart from track to track.
struct Expect {
  int logicalStart, logicalIndex01, physicalStart, physicalIndex01, dataFrames, padFrames;
};

// Writes one image per row and compares every track's place on the disc and in the file with
// hand-worked numbers.
TEST(ChdImage, MetadataLayouts) {
  struct Case {
    const char* name;
    std::vector<ChdMeta> meta;
    int storedFrames;
    std::vector<Expect> tracks;
    int totalFrames;
  };
  // A pregap type starting with V means FRAMES already holds the pregap: 160 frames less 150 leave
  // 10 of data. Without the V the pregap takes disc addresses only, so index 01 is at logical 170
  // but physical 20. Tracks are padded to a multiple of four frames, so 4001 gets 3 and the next
  // track starts at physical 4004. A postgap moves only the logical side: 8 + 150 = 158. In the
  // last row PAD adds to the rounding: 6 + 2 + 2 = 10.
  const Case cases[] = {
      {"chtr", {{0x43485452u, "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:100"}}, 100, {{0, 0, 0, 0, 100, 0}}, 100},
      {"stored-pregap",
       {Cht2(1, "MODE1_RAW", 20), Cht2(2, "AUDIO", 160, 150, "VAUDIO")},
       180,
       {{0, 0, 0, 0, 20, 0}, {20, 170, 20, 170, 10, 0}},
       180},
      {"unstored-pregap",
       {Cht2(1, "MODE1_RAW", 20), Cht2(2, "AUDIO", 10, 150, "AUDIO")},
       30,
       {{0, 0, 0, 0, 20, 0}, {20, 170, 20, 20, 10, 2}},
       180},
      {"pad-4001",
       {Cht2(1, "MODE1_RAW", 4001), Cht2(2, "AUDIO", 8)},
       4012,
       {{0, 0, 0, 0, 4001, 3}, {4001, 4001, 4004, 4004, 8, 0}},
       4009},
      {"postgap",
       {Cht2(1, "MODE1", 8, 0, "MODE1", 150), Cht2(2, "AUDIO", 8)},
       16,
       {{0, 0, 0, 0, 8, 0}, {158, 158, 8, 8, 8, 0}},
       166},
      {"gdrom-pad",
       {{0x43484744u, "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:6 PAD:2 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
        {0x43484744u, "TRACK:2 TYPE:AUDIO SUBTYPE:RW FRAMES:4 PAD:0 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}},
       14,
       {{0, 0, 0, 0, 6, 2}, {6, 6, 10, 10, 4, 0}},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = MakeChd(c.name, c.meta, Frames(c.storedFrames));
    ChdImage* image = ChdOpenFile(path.c_str());
    // A fatal check, because the lines below use the image and read through its track pointers.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ChdGetContainerType(image), 1);
    ASSERT_EQ(ChdGetNumTracks(image), int(c.tracks.size()));
    EXPECT_EQ(ChdGetTotalFrames(image), c.totalFrames);
    for (size_t i = 0; i < c.tracks.size(); i++) {
      const ChdTrack* t = ChdGetTrack(image, int(i));
      const Expect& e = c.tracks[i];
      EXPECT_EQ(t->logicalStart, e.logicalStart) << i;
      EXPECT_EQ(t->logicalIndex01, e.logicalIndex01) << i;
      EXPECT_EQ(t->index01Lba, e.logicalIndex01) << i;
      EXPECT_EQ(t->physicalStart, e.physicalStart) << i;
      EXPECT_EQ(t->physicalIndex01, e.physicalIndex01) << i;
      EXPECT_EQ(t->dataFrames, e.dataFrames) << i;
      EXPECT_EQ(t->padFrames, e.padFrames) << i;
    }
    EXPECT_EQ(ChdGetTrack(image, int(c.tracks.size())), nullptr);
    // The slot after the last track holds the end of the disc as its logical start, although
    // ChdGetTrack answers null for that same index.
    EXPECT_EQ(image->tracks[c.tracks.size()].logicalStart, c.totalFrames);
    ChdClose(image);
  }
}

// Two discs with the same kind of pregap, one stored in the file and one not, show how a logical
// sector is turned into a stored frame or into zeros.
TEST(ChdImage, PregapPostgapAndRangeReads) {
  std::vector<uint8_t> frames = Frames(180);
  std::string stored = MakeChd("reads-v", {Cht2(1, "MODE1_RAW", 20, 0, "MODE1", 150), Cht2(2, "AUDIO", 160, 150, "VAUDIO")}, frames);
  // The data is 32 frames, not 30, because the 10 audio frames are padded to 12.
  std::string unstored = MakeChd("reads-u", {Cht2(1, "MODE1_RAW", 20), Cht2(2, "AUDIO", 10, 150, "AUDIO")}, Frames(32));
  ChdImage* v = ChdOpenFile(stored.c_str());
  ChdImage* u = ChdOpenFile(unstored.c_str());
  ASSERT_TRUE(v && u);
  uint8_t buf[2448];
  // The stored pregap of track 2 gives its frames from physicalStart (logical 170 = 20 + 150 postgap).
  ASSERT_EQ(ChdReadSector(v, 170, 8, buf), 0);
  // Only 2,352 bytes are compared: the last 96 of the 2,448 in a frame are subcode and not part of
  // an audio sector.
  EXPECT_EQ(0, std::memcmp(buf, &frames[size_t(20) * 2448], 2352));
  // The postgap after track 1's data belongs to no track.
  EXPECT_EQ(ChdReadSector(v, 20, 8, buf), 1);
  // Track 1 holds sectors 0 to 19 and its postgap 20 to 169, so these two reads test both ends of
  // the gap.
  EXPECT_EQ(ChdReadSector(v, 169, 8, buf), 1);
  // An unstored pregap reads as zeros of the format's size.
  std::memset(buf, 0xAA, sizeof(buf));
  // Sector 25 lies in the gap from 20 to 169. Format 0 is 2,048 bytes long, so the 0xAA left at
  // byte 2048 shows that nothing was written past it.
  ASSERT_EQ(ChdReadSector(u, 25, 0, buf), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[2047], 0);
  EXPECT_EQ(buf[2048], 0xAA);
  // An unknown format is refused even in a gap, where no stored data would be needed.
  EXPECT_EQ(ChdReadSector(u, 25, 9, buf), 1);
  ASSERT_EQ(ChdReadSector(u, 170, 7, buf), 0);
  // Sector 170 is index 01 and maps back to physical frame 20. The temporary vector lives until
  // the end of the statement, so the pointer into it holds for the compare.
  EXPECT_EQ(0, std::memcmp(buf, &Frames(32)[size_t(20) * 2448], 2352));
  // 180 is the total frame count, so it is the first sector past the end.
  for (int lba : {-1, 180, 1 << 30}) EXPECT_EQ(ChdReadSector(u, lba, 8, buf), 1) << lba;
  // Raw frame reads check their bounds.
  EXPECT_EQ(ChdReadRaw(v, 0, 2448, 0, buf), 0);
  EXPECT_EQ(ChdReadRaw(v, 0, 2449, 0, buf), 1);
  EXPECT_EQ(ChdReadRaw(v, 0, 100, 2349, buf), 1);
  EXPECT_EQ(ChdReadRaw(v, -1, 0, 1, buf), 1);
  // 180 frames fill 23 hunks of 8, which is 184 frames, so 184 is the first frame outside the last
  // hunk.
  EXPECT_EQ(ChdReadRaw(v, 184, 0, 1, buf), 1);
  EXPECT_EQ(ChdReadRaw(v, 0, 0, 1, nullptr), 1);
  ChdClose(v);
  ChdClose(u);
}

// Reads one sector of each track type in each format from 0 to 9 and checks that just the expected
// pairs succeed, with the right slice of the stored frame.
TEST(ChdImage, SectorFormatsByTrackType) {
  static const char* const kWords[8] = {"MODE1", "MODE1_RAW", "MODE2", "MODE2_FORM1",
                                        "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
  std::vector<ChdMeta> meta;
  // The track type's number is its place in kWords. Four frames a track need no padding, so track
  // t starts at frame 4t both on the disc and in the file.
  for (int t = 0; t < 8; t++) meta.push_back(Cht2(t + 1, kWords[t], 4));
  std::vector<uint8_t> frames = Frames(32);
  std::string path = MakeChd("formats", meta, frames);
  ChdImage* image = ChdOpenFile(path.c_str());
  ASSERT_NE(image, nullptr);
  static const int kDataBytes[8] = {2048, 2352, 2336, 2048, 2324, 2336, 2352, 2352};
  // Conversions other than "as stored": {type, format, offset, length}.
  struct Row {
    int type, format, offset, length;
  };
  // The offsets skip what comes before the wanted bytes: 16 for sync and header, 8 for a Mode 2
  // subheader, 24 for both. The 2,336-byte rows keep the subheader and drop only the first 16.
  const Row rows[] = {{1, 0, 16, 2048}, {3, 0, 0, 2048}, {6, 0, 24, 2048}, {5, 0, 8, 2048},
                      {1, 2, 16, 2336}, {6, 2, 16, 2336}};
  for (int type = 0; type < 8; type++) {
    int lba = type * 4 + 1;
    const uint8_t* frame = &frames[size_t(lba) * 2448];
    for (int format = 0; format <= 9; format++) {
      SCOPED_TRACE(testing::Message() << "type " << type << " format " << format);
      uint8_t buf[2448];
      int result = ChdReadSector(image, lba, format, buf);
      // An offset still at -1 after the rules below means that the read must be refused.
      int offset = -1, length = 0;
      // Format 8 asks for the sector as stored, and a format equal to the track's own type gives
      // the same bytes.
      if (format == 8 || format == type) offset = 0, length = kDataBytes[type];
      for (const Row& r : rows) {
        if (r.type == type && r.format == format) offset = r.offset, length = r.length;
      }
      if (type == 0 && format == 1) {
        // A raw Mode 1 sector built around the cooked data: sync, BCD address of lba + 150, mode 1.
        ASSERT_EQ(result, 0);
        // The sector is 1, so its address is 151 frames, or 00:02:01.
        static const uint8_t kHead[16] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x00, 0x02, 0x01, 1};
        EXPECT_EQ(0, std::memcmp(buf, kHead, 16));
        EXPECT_EQ(0, std::memcmp(buf + 16, frame, 2048));
        // Bytes 2064 (16 + 2048) to 2351 are where checksum and parity would go; the first and
        // last are checked to be zero.
        EXPECT_EQ(buf[2064], 0);
        EXPECT_EQ(buf[2351], 0);
      } else if (offset < 0) {
        EXPECT_EQ(result, 1);
      } else {
        ASSERT_EQ(result, 0);
        EXPECT_EQ(0, std::memcmp(buf, frame + offset, size_t(length)));
      }
    }
  }
  EXPECT_EQ(ChdBcdMsf(150), 0x000200u);
  // Minutes, seconds and frames each take one BCD byte: 54000 + 2550 + 56 = 56606 frames is
  // 12:34:56.
  EXPECT_EQ(ChdBcdMsf(4500 * 12 + 75 * 34 + 56), 0x123456u);
  ChdClose(image);
}

// Takes the same eight track types through the CDImage functions, whose raw, data and user reads
// each choose their own part of the stored frame.
TEST(ChdImage, LayerReadsOfEveryChdTrackType) {
  static const char* const kWords[8] = {"MODE1", "MODE1_RAW", "MODE2", "MODE2_FORM1",
                                        "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
  std::vector<ChdMeta> meta;
  for (int t = 0; t < 8; t++) meta.push_back(Cht2(t + 1, kWords[t], 4));
  std::vector<uint8_t> frames = Frames(32);
  // Frame 0 of each track: a Form 1 subheader and Mode 2 byte where the type has one; frame 1: Form 2.
  for (int t = 0; t < 8; t++) {
    for (int k = 0; k < 2; k++) {
      uint8_t* f = &frames[size_t(t * 4 + k) * 2448];
      uint8_t submode = k ? 0x20 : 0x08;
      // Types 2 and 5 are stored from the subheader on, so its submode is byte 2. Type 6 has 16
      // bytes of sync and header first, which puts the mode in byte 15 and the submode in byte 18.
      // Bit 0x20 marks Form 2.
      if (t == 2 || t == 5) f[2] = submode;
      if (t == 6) f[15] = 2, f[18] = submode;
    }
  }
  std::string path = MakeChd("layer-types.chd", meta, frames);
  CDImage* image = CDImageOpen(path.c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CDImageGetSourceFileCount(image), 1);
  static const int kMode[8] = {1, 2, 3, 4, 4, 4, 4, 0};
  static const int kUserSize[8] = {2048, 2048, 2336, 2048, 2324, 2336, 2352, 2352};
  // Where a raw read puts the stored bytes for the types stored without sync and header.
  static const int kRawAt[8] = {-1, 0, 16, 24, 24, 16, 0, 0};
  // Data read of frame 0 (Form 1): offset of the 2,048 bytes in the stored frame, -1 refused.
  static const int kDataAt[8] = {0, 16, 8, 0, -1, 8, 24, -1};
  for (int t = 0; t < 8; t++) {
    SCOPED_TRACE(kWords[t]);
    const CDImageTrack* track = CDImageGetTrack(image, t);
    EXPECT_EQ(track->mode, kMode[t]);
    EXPECT_EQ(track->userSize, kUserSize[t]);
    EXPECT_EQ(image->chdTrackType[t], t);
    const uint8_t* f0 = &frames[size_t(t * 4) * 2448];
    uint8_t raw[2352], data[2352];
    ASSERT_EQ(CDImageReadRawSector(image, t * 4, raw), 0);
    if (kRawAt[t] > 0) {
      EXPECT_EQ(raw[15], 2);
      // The compared length follows the type: 2,048 for Form 1, 2,336 when the copy starts at 16
      // and so reaches the end at 2352, and 2,324 for Form 2.
      EXPECT_EQ(0, std::memcmp(raw + kRawAt[t], f0, size_t(kUserSize[t] == 2048 ? 2048 : kRawAt[t] == 16 ? 2336 : 2324)));
    } else if (kRawAt[t] == 0) {
      EXPECT_EQ(0, std::memcmp(raw, f0, 2352));
    } else {
      EXPECT_EQ(raw[15], 1);
      EXPECT_EQ(0, std::memcmp(raw + 16, f0, 2048));
    }
    int result = CDImageReadDataSector(image, t * 4, data);
    if (kDataAt[t] < 0) {
      EXPECT_EQ(result, 1);
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(0, std::memcmp(data, f0 + kDataAt[t], 2048));
    }
    // Form 2 sectors have no 2,048-byte data.
    if (t == 2 || t == 5 || t == 6) {
      // Frame 1 carries the Form 2 bit set above, so the same track that gave data at frame 0 must
      // refuse here.
      EXPECT_EQ(CDImageReadDataSector(image, t * 4 + 1, data), 1);
    }
    int size = 0;
    result = CDImageReadUserSector(image, t * 4, data, &size);
    if (t == 7 || t == 5) {
      EXPECT_EQ(result, 1);  // audio; mixed form has no user format to read
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(size, kUserSize[t]);
      // Only raw Mode 1 skips 16 bytes to reach its user data; the other types return the frame
      // from its first byte.
      int at = t == 1 ? 16 : (t == 6 ? 0 : 0);
      EXPECT_EQ(0, std::memcmp(data, f0 + at, size_t(size)));
    }
  }
  CDImageClose(image);
}

// Writes the same 48 frames with each version and codec pair and reads them all back byte for
// byte.
TEST(ChdImage, VersionsAndCodecsRoundTrip) {
  struct Case {
    int version;
    uint32_t codec;
  };
  const Case cases[] = {{5, 0},
                        {5, CHD_CODEC_ZLIB},
                        {5, CHD_CODEC_LZMA},
                        {5, CHD_CODEC_ZSTD},
                        {5, CHD_CODEC_CD_ZLIB},
                        {5, CHD_CODEC_CD_LZMA},
                        {5, CHD_CODEC_CD_ZSTD},
                        {5, CHD_CODEC_FLAC},
                        {5, CHD_CODEC_HUFF},
                        {5, CHD_CODEC_CD_FLAC},
                        {4, 0},
                        {4, 1},
                        {3, 0},
                        {3, 1}};
  // Repeated and all-zero hunks make self references and unwritten hunks.
  std::vector<uint8_t> frames = Frames(48);
  // With 8 frames a hunk, hunk 2 becomes a copy of hunk 0, and the next line clears hunk 3.
  std::copy(frames.begin(), frames.begin() + 8 * 2448, frames.begin() + 16 * 2448);
  std::fill(frames.begin() + 24 * 2448, frames.begin() + 32 * 2448, 0);
  // Bytes 0 to 64 only, so that every hunk takes the writer's fixed Huffman tree.
  std::vector<uint8_t> small(frames.size());
  // The remainder by 65 keeps values within 0 to 64, and the second factor turns every third byte
  // to zero.
  for (size_t i = 0; i < small.size(); i++) small[i] = frames[i] % 65 * (i % 3 != 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " codec " << std::hex << c.codec);
    const std::vector<uint8_t>& data = c.codec == CHD_CODEC_HUFF ? small : frames;
    // Every case reuses one file name, so the image has to be closed at the end of the loop before
    // the next write.
    std::string path = MakeChd("rt", {Cht2(1, "MODE1_RAW", 48)}, data, c.codec, c.version);
    ChdImage* image = ChdOpenFile(path.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ChdGetVersion(image), c.version);
    EXPECT_EQ(ChdGetFramesPerHunk(image), 8);
    uint8_t frame[2448];
    // Backwards, so the cache changes hunk often.
    for (int f = 47; f >= 0; f--) {
      ASSERT_EQ(ChdReadRaw(image, f, 0, 2448, frame), 0) << f;
      ASSERT_EQ(0, std::memcmp(frame, &data[size_t(f) * 2448], 2448)) << f;
    }
    uint8_t sha[20];
    EXPECT_EQ(ChdGetSha1(image, sha), 0);
    ChdClose(image);
  }
}

// Recomputes the overall digest from the raw data digest and the track metadata, then compares it
// with the one stored in a ready-made file.
TEST(ChdImage, OverallDigestMatchesTheStandardTool) {
  std::ifstream in(kCd + "disc.chd", std::ios::binary);
  // A version 5 header is 124 bytes, with the digest of the raw data at byte 64 and the overall
  // digest at byte 84.
  std::vector<uint8_t> header(124);
  in.read(reinterpret_cast<char*>(header.data()), 124);
  ChdImage* image = ChdOpenFile((kCd + "disc.chd").c_str());
  ASSERT_NE(image, nullptr);
  std::vector<ChdMeta> meta;
  char text[256];
  // The index counts up until no further entry is found. The tag and the closing 1 match what Cht2
  // writes, since the digest is taken over these entries.
  for (int i = 0; ChdFindCDMetadata(image->chd, i, text); i++) meta.push_back({0x43485432u, text, 1});
  ASSERT_EQ(meta.size(), 3u);
  uint8_t overall[20], sha[20];
  ChdOverallSha1(&header[64], meta, overall);
  ASSERT_EQ(ChdGetSha1(image, sha), 0);
  EXPECT_EQ(0, std::memcmp(overall, sha, 20));
  EXPECT_EQ(0, std::memcmp(sha, &header[84], 20));
  ChdClose(image);
  ChdImage* none = ChdOpenFile((kCd + "disc-none.chd").c_str());
  ASSERT_NE(none, nullptr);
  // An all-zero digest counts as absent and is reported by the return value instead of being
  // handed out as a digest.
  EXPECT_EQ(ChdGetSha1(none, sha), 1);  // the tool left it zero
  EXPECT_EQ(ChdGetSha1(nullptr, sha), 1);
  ChdClose(none);
}

TEST(ChdImage, ContainersAndHunkSizes) {
  // A hard disk: no tracks.
  std::string hdd = MakeChd("hdd.chd", {{0x47444444u, "CYLS:10,HEADS:2,SECS:4,BPS:512"}}, std::vector<uint8_t>(4096, 1), 0, 5, 4096);
  ChdImage* image = ChdOpenFile(hdd.c_str());
  ASSERT_NE(image, nullptr);
  // A hard disk still opens as a CHD but has no tracks, so sector reads fail and CDImageOpen,
  // which needs a disc, refuses the file.
  EXPECT_EQ(ChdGetContainerType(image), 3);
  EXPECT_EQ(ChdGetNumTracks(image), 0);
  uint8_t buf[2448];
  EXPECT_EQ(ChdReadSector(image, 0, 8, buf), 1);
  ChdClose(image);
  EXPECT_EQ(CDImageOpen(hdd.c_str()), nullptr);
  // 4,896 bytes are two frames of 2,448, so a hunk size other than the usual eight frames is
  // accepted.
  std::string two = MakeChd("hunk2", {Cht2(1, "MODE1_RAW", 8)}, Frames(8), CHD_CODEC_CD_ZLIB, 5, 4896);
  image = ChdOpenFile(two.c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ChdGetFramesPerHunk(image), 2);
  EXPECT_EQ(ChdGetHunkBytes(image), 4896);
  ChdClose(image);
  // A CD needs whole frames in a hunk.
  std::string odd = MakeChd("hunk-odd", {Cht2(1, "MODE1_RAW", 8)}, Frames(8), 0, 5, 4897);
  EXPECT_EQ(ChdOpenFile(odd.c_str()), nullptr);
  EXPECT_STREQ(ChdContainerName(1), "CD");
  EXPECT_STREQ(ChdContainerName(3), "HDD");
  EXPECT_STREQ(ChdContainerName(9), "unknown");
  EXPECT_STREQ(ChdTrackTypeName(4), "MODE2_FORM2");
  // Type numbers run from 0 to 7, so 8 is the first one without a name.
  EXPECT_STREQ(ChdTrackTypeName(8), "?");
  EXPECT_EQ(ChdOpenFile(nullptr), nullptr);
  EXPECT_EQ(ChdOpenFile(""), nullptr);
  EXPECT_EQ(ChdCountAudioTracks("/nonexistent.chd"), 0);
}

}  // namespace
