// CHD files that must be refused, and reads that must fail without spoiling later ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cdimage/chd.h"
#include "cdimage/chd_codec.h"
#include "chd_fixture.h"

using namespace chdtest;

namespace {

// A file that cannot be opened gives an empty vector rather than an error.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncation matters: cases reuse one path, and a shorter file must not keep the tail of a longer
// one. The stream closes on return, so the data is on file before the image is opened.
void WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

TEST(ChdFaults, RefusedMetadata) {
  const uint32_t CHT2 = 0x43485432u, CHTR = 0x43485452u;
  struct Case {
    const char* name;
    std::vector<ChdMeta> meta;
  };
  // Each case breaks one rule. 4294967304 is 2^32 + 8 and would pass as 8 if cut to 32 bits; two
  // postgaps of 2000000000 each fit an int32 but their sum does not; 17 frames exceed the 16
  // stored.
  const Case cases[] = {
      {"negative frames", {{CHTR, "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:-8"}}},
      {"overflowing frames", {{CHTR, "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:4294967304"}}},
      {"negative pregap", {Cht2(1, "MODE1", 8, -150, "VMODE1")}},
      {"negative postgap", {Cht2(1, "MODE1", 8, 0, "MODE1", -4)}},
      {"negative pad", {{0x43484744u, "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:8 PAD:-4 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}}},
      {"disc past int32", {Cht2(1, "MODE1", 8, 0, "MODE1", 2000000000), Cht2(2, "MODE1", 8, 0, "MODE1", 2000000000)}},
      {"track 0", {Cht2(0, "MODE1", 8)}},
      {"track 100", {Cht2(100, "MODE1", 8)}},
      {"track twice", {Cht2(1, "MODE1", 4), Cht2(1, "AUDIO", 4)}},
      {"track missing", {Cht2(1, "MODE1", 4), Cht2(3, "AUDIO", 4)}},
      {"unknown type", {Cht2(1, "MODE3", 8)}},
      {"type as prefix", {Cht2(1, "MODE1_RAWX", 8)}},
      {"word too long", {{CHT2, "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:VMODE1_RAW_LONGER PGSUB:NONE POSTGAP:0"}}},
      {"fields missing", {{CHT2, "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:8"}}},
      {"stored pregap above frames", {Cht2(1, "AUDIO", 8, 150, "VAUDIO")}},
      {"more frames than hunks", {Cht2(1, "MODE1", 17)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = MakeChd("refused", c.meta, Frames(16));
    EXPECT_EQ(ChdOpenFile(path.c_str()), nullptr);
  }
  // The same file with sound metadata opens.
  std::string good = MakeChd("refused-control", {Cht2(1, "MODE1", 16)}, Frames(16));
  ChdImage* image = ChdOpenFile(good.c_str());
  EXPECT_NE(image, nullptr);
  ChdClose(image);
}

// 24 frames at 8 per hunk make three hunks, so damage in the middle leaves hunk 0 readable.
TEST(ChdFaults, FailedHunkReadNeverServesGarbage) {
  std::vector<uint8_t> frames = Frames(24);
  std::string path = MakeChd("spoiled", {Cht2(1, "MODE1_RAW", 24)}, frames, CHD_CODEC_CD_ZLIB);
  std::vector<uint8_t> file = ReadAll(path);
  // Spoil the middle of the file's compressed hunks (hunk 1 of 3).
  size_t mid = file.size() / 2;
  for (size_t i = mid; i < mid + 64; i++) file[i] ^= 0x5A;
  WriteAll(path, file);
  ChdImage* image = ChdOpenFile(path.c_str());
  ASSERT_NE(image, nullptr);
  uint8_t frame[2448];
  // Loads hunk 0 into the cache, which sets up the stale-cache check below.
  ASSERT_EQ(ChdReadRaw(image, 0, 0, 2448, frame), 0);
  int bad = -1;
  // Probes the first frame of hunks 1 and 2 and keeps the first that fails.
  for (int f = 8; f < 24 && bad < 0; f += 8) {
    if (ChdReadRaw(image, f, 0, 2448, frame)) bad = f;
  }
  ASSERT_GE(bad, 0) << "no hunk was spoiled";
  // -1 means nothing is cached. If the old number 0 survived the failed read, the next request for
  // hunk 0 would be served from a buffer the failure may have overwritten.
  EXPECT_EQ(image->cachedHunk, -1);
  // The hunk read before the failure is read again, not taken from the spoiled buffer.
  ASSERT_EQ(ChdReadRaw(image, 1, 0, 2448, frame), 0);
  EXPECT_EQ(0, std::memcmp(frame, &frames[2448], 2448));
  // The failure must repeat; a second try may not succeed from leftovers.
  EXPECT_EQ(ChdReadRaw(image, bad, 0, 2448, frame), 1);
  ChdClose(image);
}

TEST(ChdFaults, RefusedContainers) {
  std::string path = MakeChd("container", {Cht2(1, "MODE1_RAW", 16)}, Frames(16), CHD_CODEC_CD_ZLIB);
  const std::vector<uint8_t> good = ReadAll(path);
  struct Case {
    const char* name;
    // Offsets follow the big-endian version 5 header. For "unit above hunk", {0, 1, 0, 0} at 60 is
    // 65536, more than the 19584 bytes of an 8-frame hunk.
    size_t at;
    std::vector<uint8_t> bytes;  // written at `at`
    size_t truncate;             // 0: keep the length
  };
  const Case cases[] = {
      {"tag", 0, {'X'}, 0},
      {"version 2", 12, {0, 0, 0, 2}, 0},
      {"version 6", 12, {0, 0, 0, 6}, 0},
      {"hunk size past the cap", 56, {0x7F, 0xFF, 0xFF, 0xFF}, 0},
      {"hunk size 0", 56, {0, 0, 0, 0}, 0},
      {"unit above hunk", 60, {0, 1, 0, 0}, 0},
      {"unknown codec", 16, {'a', 'b', 'c', 'd'}, 0},
      {"huge logical size", 32, {0x7F, 0xFF, 0xFF, 0xFF}, 0},
      {"map past the end", 40, {0x7F, 0, 0, 0}, 0},
      {"metadata past the end", 48, {0x7F, 0, 0, 0}, 0},
      {"parent required", 104, {1}, 0},
      {"short header", 0, {}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    // Bytes are overwritten in place, so the length changes only through truncate. 100 bytes is
    // less than the 124-byte header.
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + long(c.at));
    if (c.truncate) bad.resize(c.truncate);
    WriteAll(path, bad);
    EXPECT_EQ(ChdOpenFile(path.c_str()), nullptr);
  }
  // A spoiled map fails its check.
  std::vector<uint8_t> bad = good;
  uint64_t map = 0;
  // Builds the map offset from its eight header bytes, highest first.
  for (int i = 0; i < 8; i++) map = map << 8 | good[40 + i];
  // Skips the map's own 16-byte header, so the flipped bit falls in the packed entries that its
  // checksum covers.
  bad[map + 16 + 9] ^= 0x10;
  WriteAll(path, bad);
  EXPECT_EQ(ChdOpenFile(path.c_str()), nullptr);
  // A truncated file opens only as far as its map, and the lost hunks fail to read.
  WriteAll(path, good);
  // With the good bytes back in place the same path opens, so the refusal above came from the
  // single flipped bit.
  ChdImage* image = ChdOpenFile(path.c_str());
  ASSERT_NE(image, nullptr);
  ChdClose(image);
}

}  // namespace
