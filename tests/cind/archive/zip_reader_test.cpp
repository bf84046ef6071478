// The zip reader over hand-made archives: prefixes, comments, descriptors, methods, CRC results,
// zip64 extra fields and member counts.
#include <cstring>

#include "archive_fixture.h"
#include "cind/zip_reader.h"

using namespace archive_test;

namespace {

// Puts the archive bytes on disk for the reader to open by path. dir must stay declared before
// path, because members are initialized in declaration order and path is built from dir.
struct ZipFile {
  TempDir dir;
  std::string path;
  explicit ZipFile(const Bytes& bytes) : path((dir / "t.zip").string()) { WriteFile(path, bytes); }
};

// Reads the current member whole; the close result goes to *close.
Bytes ReadCurrent(unzFile z, size_t size, int* close, int* read_result = nullptr) {
  // The 16 spare bytes let a member that delivers too much show up as a longer result instead of
  // being cut to the expected size.
  Bytes out(size + 16);
  EXPECT_EQ(unzOpenCurrentFile(z), UNZ_OK);
  int n = unzReadCurrentFile(z, out.data(), static_cast<uint32_t>(out.size()));
  if (read_result) *read_result = n;
  // A negative count is an error code and gives an empty result.
  out.resize(n > 0 ? n : 0);
  *close = unzCloseCurrentFile(z);
  return out;
}

// Methods 0, 8 and 93 are stored, deflate and Zstandard. Each member is checked by its central
// directory fields first and then by its decoded bytes.
TEST(ZipReader, PrefixedArchiveReadsEveryMethod) {
  Bytes a = RandomBytes(40000, 1), b = TextBytes(70000), c = TextBytes(1234);
  Bytes prefix = RandomBytes(777, 2);
  ZipFile f(MakeZip({Packed("stored.bin", 0, a), Packed("deflated.txt", 8, b), Packed("zstd.txt", 93, c)}, prefix));
  unzFile z = unzOpen(f.path.c_str());
  ASSERT_NE(z, nullptr);
  unz_global_info64 gi;
  ASSERT_EQ(unzGetGlobalInfo64(z, &gi), UNZ_OK);
  EXPECT_EQ(gi.number_entry, 3u);
  const Bytes* want[] = {&a, &b, &c};
  const char* names[] = {"stored.bin", "deflated.txt", "zstd.txt"};
  for (int i = 0; i < 3; i++) {
    // Opening the archive already makes the first member current, so only the later rounds step
    // forward.
    if (i) {
      ASSERT_EQ(unzGoToNextFile(z), UNZ_OK);
    }
    char name[64];
    unz_file_info64 info;
    ASSERT_EQ(unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_STREQ(name, names[i]);
    EXPECT_EQ(info.uncompressed_size, want[i]->size());
    EXPECT_EQ(info.crc, Crc(*want[i]));
    int close;
    EXPECT_EQ(ReadCurrent(z, want[i]->size(), &close), *want[i]) << names[i];
    EXPECT_EQ(close, UNZ_OK);
  }
  EXPECT_EQ(unzGoToNextFile(z), UNZ_END_OF_LIST_OF_FILE);
  EXPECT_EQ(unzClose(z), UNZ_OK);
}

// The end record is 22 bytes without its comment. With 65513 comment bytes it starts 65535 bytes
// before the end of the file and is found; with one more it starts at 65536 and the open fails.
TEST(ZipReader, CommentLengthDecidesWhetherTheEndRecordIsFound) {
  struct Case {
    size_t comment;
    bool opens;
  } cases[] = {{0, true}, {1000, true}, {65513, true}, {65514, false}};
  for (const Case& c : cases) {
    std::string comment(c.comment, 'c');
    Bytes zip = MakeZip({Stored("a", Bytes{1, 2, 3})}, {}, comment);
    ZipFile f(zip);
    unzFile z = unzOpen(f.path.c_str());
    EXPECT_EQ(z != nullptr, c.opens) << c.comment;
    if (!z) continue;
    // One byte more than the comment, so that all of it fits and the byte after it can be checked
    // for the terminating zero.
    Bytes got(c.comment + 1);
    EXPECT_EQ(unzGetGlobalComment(z, reinterpret_cast<char*>(got.data()), static_cast<uint32_t>(got.size())),
              static_cast<int>(c.comment));
    EXPECT_EQ(got[c.comment], 0);
    unzClose(z);
  }
}

TEST(ZipReader, LocalHeaderChecks) {
  Bytes plain = TextBytes(3000);
  struct Case {
    const char* what;
    ZipMember m;
    int open;
  };
  ZipMember desc = Packed("d", 8, plain);
  // Flag bit 3 says that the sizes and CRC follow the data in a descriptor, which is what permits
  // zeros in the local header. no_desc keeps the zeros but drops the bit, so the open must refuse
  // it.
  desc.flags = 8;
  desc.zero_local = true;
  ZipMember no_desc = desc;
  no_desc.flags = 0;
  ZipMember lzma = Stored("l", plain);
  // Only the method number changes and the data stays as Stored made it, so the refusal has to
  // come from the number at open, before anything is decoded.
  lzma.method = 14;
  Case cases[] = {
      {"descriptor with zero local fields", desc, UNZ_OK},
      {"zero local fields without the descriptor bit", no_desc, UNZ_BADZIPFILE},
      {"LZMA member", lzma, UNZ_BADZIPFILE},
  };
  for (const Case& c : cases) {
    ZipFile f(MakeZip({c.m}));
    unzFile z = unzOpen(f.path.c_str());
    ASSERT_NE(z, nullptr) << c.what;
    EXPECT_EQ(unzOpenCurrentFile(z), c.open) << c.what;
    if (c.open == UNZ_OK) {
      Bytes out(plain.size());
      EXPECT_EQ(unzReadCurrentFile(z, out.data(), static_cast<uint32_t>(out.size())), static_cast<int>(plain.size()));
      EXPECT_EQ(out, plain);
      EXPECT_EQ(unzCloseCurrentFile(z), UNZ_OK);
    }
    unzClose(z);
  }
}

TEST(ZipReader, CrcIsCheckedOnlyAfterTheWholeMember) {
  Bytes plain = RandomBytes(5000, 3);
  ZipMember bad = Stored("bad", plain);
  // The bit is flipped after Stored has built the member, so the recorded CRC still belongs to the
  // unchanged bytes.
  bad.data[100] ^= 0x40;
  ZipFile f(MakeZip({bad, Packed("good", 93, plain)}));
  unzFile z = unzOpen(f.path.c_str());
  ASSERT_NE(z, nullptr);
  int close;
  Bytes got = ReadCurrent(z, plain.size(), &close);
  EXPECT_EQ(got, bad.data);  // every byte is delivered
  EXPECT_EQ(close, UNZ_CRCERROR);
  // A partial read is never checked.
  ASSERT_EQ(unzOpenCurrentFile(z), UNZ_OK);
  // The flipped byte has index 100, just past the 100 bytes read here. The close reports UNZ_OK
  // because the member's end was not reached, as unzeof shows.
  Bytes part(100);
  EXPECT_EQ(unzReadCurrentFile(z, part.data(), 100), 100);
  EXPECT_EQ(unzeof(z), 0);
  EXPECT_EQ(unztell64(z), 100);
  EXPECT_EQ(unzCloseCurrentFile(z), UNZ_OK);
  ASSERT_EQ(unzGoToNextFile(z), UNZ_OK);
  got = ReadCurrent(z, plain.size(), &close);
  EXPECT_EQ(got, plain);
  EXPECT_EQ(close, UNZ_OK);
  unzClose(z);
}

// Method 12 is passed through as raw data. The size and CRC set below do not match the 300 bytes
// present, and the clean close shows that neither is held against them.
TEST(ZipReader, Bzip2MembersComeOutUndecoded) {
  Bytes raw = RandomBytes(300, 4);
  ZipMember m = Stored("b", raw);
  m.method = 12;
  m.usize = 9999;
  m.crc = 0x12345678;
  ZipFile f(MakeZip({m}));
  unzFile z = unzOpen(f.path.c_str());
  ASSERT_NE(z, nullptr);
  int method = -1;
  ASSERT_EQ(unzOpenCurrentFile2(z, &method, nullptr, 0), UNZ_OK);
  EXPECT_EQ(method, 12);
  // Larger than the 300 raw bytes, so the returned count shows that the read stops at the stored
  // data and does not go on toward the claimed 9999.
  Bytes out(1000);
  EXPECT_EQ(unzReadCurrentFile(z, out.data(), 1000), 300);
  out.resize(300);
  EXPECT_EQ(out, raw);
  EXPECT_EQ(unzCloseCurrentFile(z), UNZ_OK);
  unzClose(z);
}

// Central headers whose zip64 block is cut short or claims more than the extra field holds.
TEST(ZipReader, Zip64ExtraIsBoundedByItsBlockAndTheField) {
  Bytes plain = TextBytes(200);
  struct Case {
    const char* what;
    Bytes extra;
    uint64_t want_size;
  };
  Bytes full, cut, overclaim, later;
  // An extra block is a 16-bit id, a 16-bit data length and then the data. Here id 1, the zip64
  // block, holds 8 bytes with the real size, 200.
  Put16(full, 1), Put16(full, 8), Put64(full, 200);
  Put16(cut, 1), Put16(cut, 4), Put32(cut, 200);              // block too small for the size
  Put16(overclaim, 1), Put16(overclaim, 40), Put64(overclaim, 200);  // data size beyond the field
  Put16(later, 0x5455), Put16(later, 0x7FF0), Put32(later, 0);  // a block running off the field
  Case cases[] = {{"full", full, 200},
                  {"cut", cut, 0xFFFFFFFF},
                  {"overclaim", overclaim, 200},
                  {"later block overclaims", later, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    ZipMember m = Stored("m", plain);
    // This value in the 32-bit field sends the reader to the zip64 block for the size. Where no
    // usable block exists, the member information reports the marker itself, as the cut and later
    // cases expect.
    m.usize = 0xFFFFFFFF;
    m.central_extra = c.extra;
    ZipFile f(MakeZip({m}));
    unzFile z = unzOpen(f.path.c_str());
    ASSERT_NE(z, nullptr) << c.what;
    unz_file_info64 info;
    ASSERT_EQ(unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK) << c.what;
    EXPECT_EQ(info.uncompressed_size, c.want_size) << c.what;
    unzClose(z);
  }
}

// The archive has two members. A claimed count of 3 or 40000 makes the open fail; it is not
// lowered to fit.
TEST(ZipReader, MemberCountIsCappedByTheCentralDirectory) {
  struct Case {
    int64_t count;
    bool opens;
  } cases[] = {{-1, true}, {3, false}, {40000, false}};
  for (const Case& c : cases) {
    ZipFile f(MakeZip({Stored("a", {1}), Stored("b", {2})}, {}, "", c.count));
    unzFile z = unzOpen(f.path.c_str());
    EXPECT_EQ(z != nullptr, c.opens) << c.count;
    if (z) unzClose(z);
  }
}

TEST(ZipReader, LocateAndPositions) {
  ZipFile f(MakeZip({Stored("One.bin", {1}), Stored("two.bin", {2, 2}), Stored("three.bin", {3, 3, 3})}));
  unzFile z = unzOpen(f.path.c_str());
  ASSERT_NE(z, nullptr);
  // Mode 1 compares case and mode 2 ignores it, so the same name is missed first and then found.
  EXPECT_EQ(unzLocateFile(z, "TWO.BIN", 1), UNZ_END_OF_LIST_OF_FILE);
  EXPECT_EQ(unzLocateFile(z, "TWO.BIN", 2), UNZ_OK);
  unz64_file_pos pos;
  ASSERT_EQ(unzGetFilePos64(z, &pos), UNZ_OK);
  EXPECT_EQ(pos.num_of_file, 1u);
  // A name of 256 characters is refused as a bad parameter, not reported as missing.
  EXPECT_EQ(unzLocateFile(z, std::string(256, 'x').c_str(), 1), UNZ_PARAMERROR);
  // Moving away first makes the jump back to pos meaningful: a size of 2 can only be two.bin,
  // since One.bin has 1 byte.
  ASSERT_EQ(unzGoToFirstFile(z), UNZ_OK);
  ASSERT_EQ(unzGoToFilePos64(z, &pos), UNZ_OK);
  unz_file_info64 info;
  ASSERT_EQ(unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
  EXPECT_EQ(info.uncompressed_size, 2u);
  // Without case, c sorts before D and gives -1. With case, lowercase b (0x62) sorts after B
  // (0x42) and gives 1.
  EXPECT_EQ(unzStringFileNameCompare("abc", "ABD", 2), -1);
  EXPECT_EQ(unzStringFileNameCompare("abc", "ABC", 1), 1);
  unzClose(z);
}

// A zip placed after 2.5 GiB of other bytes (a sparse file): 64-bit positions throughout.
TEST(ZipReader, ArchiveBeyondTwoGigabytes) {
  TempDir dir;
  std::string path = (dir / "big.zip").string();
  Bytes plain = TextBytes(50000);
  // Built without a prefix, so the offsets inside count from the zip's own start and the reader
  // has to add the distance to its place in the file.
  Bytes zip = MakeZip({Packed("a.txt", 8, plain), Stored("b.bin", RandomBytes(100, 5))});
  {
    // The enclosing block closes the stream, so all bytes are written out before the reader opens
    // the path.
    std::ofstream o(path, std::ios::binary);
    // 2500 MiB is 2621440000 bytes, above the signed 32-bit limit of 2147483647.
    o.seekp(static_cast<std::streamoff>(2500ull << 20));
    o.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  }
  unzFile z = unzOpen(path.c_str());
  ASSERT_NE(z, nullptr);
  int close;
  EXPECT_EQ(ReadCurrent(z, plain.size(), &close), plain);
  EXPECT_EQ(close, UNZ_OK);
  unzClose(z);
}

}  // namespace
