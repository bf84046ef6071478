/*
 * Checks that three ways of hashing agree: a whole buffer at once, the same bytes fed in pieces
 * through a context, and a file on disk. Published digests anchor the buffer form, and the other
 * two are compared with it. A context has to be initialised, updated and finalised in that order
 * before its 20 bytes are turned into hex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdimage/sha1.h"
#include "test_dir.h"

namespace {

TEST(Sha1, KnownAnswers) {
  struct Case {
    std::string data;
    const char* digest;
  };
  // 55 bytes plus the end mark and the 8-byte length fill one 64-byte block exactly, while 56 need
  // a second. Rows without a digest only compare the two ways of hashing.
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // Lengths around the padding boundary.
      {std::string(55, 'x'), nullptr},
      {std::string(56, 'x'), nullptr},
      {std::string(64, 'x'), nullptr},
  };
  for (const Case& c : cases) {
    char out[64];
    // The filler has no zero byte, so a length of 40 proves that the terminator was written.
    std::memset(out, '#', sizeof(out));
    ASSERT_EQ(CindComputeSHA1(c.data.data(), int(c.data.size()), out), 0);
    EXPECT_EQ(std::strlen(out), 40u);
    if (c.digest) {
      EXPECT_STREQ(out, c.digest) << c.data.size();
    }
    // Hashing in pieces gives the same digest.
    Sha1Context ctx;
    Sha1Init(&ctx);
    // Pieces of 7 never line up with 64-byte blocks, so the context must carry part blocks over
    // between calls.
    for (size_t i = 0; i < c.data.size(); i += 7) Sha1Update(&ctx, c.data.data() + i, std::min<size_t>(7, c.data.size() - i));
    uint8_t d[20];
    Sha1Final(&ctx, d);
    char hex[41];
    Sha1ToHex(d, hex);
    EXPECT_STREQ(hex, out);
  }
  char out[41];
  CindComputeSHA1("abc", -5, out);
  // A negative length is hashed as no data at all.
  EXPECT_STREQ(out, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, FileFormMatchesBufferForm) {
  std::string dir = cdtest::TestDir();
  struct Case {
    size_t size;
  };
  // Empty, one byte past the read block, and a few blocks.
  for (size_t size : {size_t(0), size_t(1048577), size_t(3 * 1048576 + 5)}) {
    std::vector<char> data(size);
    for (size_t i = 0; i < size; i++) data[i] = char(i * 131 + (i >> 9));
    std::string path = dir + "sha1-file.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, size, f);
    std::fclose(f);
    char a[41], b[41];
    ASSERT_EQ(CindComputeSHA1(path.c_str(), a), 0);
    CindComputeSHA1(data.data(), int(size), b);
    EXPECT_STREQ(a, b) << size;
    std::remove(path.c_str());
  }
}

TEST(Sha1, FileFormErrors) {
  char out[41] = "unchanged";
  EXPECT_EQ(CindComputeSHA1("/nonexistent/qarn/file", out), 1);
  // This file opens but its first read fails: an error, not the digest of nothing.
  EXPECT_EQ(CindComputeSHA1("/proc/self/mem", out), 3);
  // Neither failure may touch the caller's text.
  EXPECT_STREQ(out, "unchanged");
}

}  // namespace
