// The CHD container against images made by the standard tool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdimage/cd_ecc.h"
#include "cdimage/chd_file.h"
#include "cdimage/sha1.h"
#include "platform/file/file_stream.h"

namespace {

const std::string kCd = std::string(QARN_TESTDATA_DIR) + "/cd/";

// SHA-1 of all logical bytes, hunk by hunk.
std::string RawSha1(chd_file* chd) {
  // A failed read returns a message in place of a digest, so the caller's comparison fails and
  // names the hunk.
  const chd_header* h = chd_get_header(chd);
  std::vector<uint8_t> hunk(h->hunkbytes);
  Sha1Context ctx;
  Sha1Init(&ctx);
  uint64_t left = h->logicalbytes;
  for (uint32_t i = 0; i < h->totalhunks; i++) {
    if (chd_read(chd, i, hunk.data()) != CHDERR_NONE) return "read error at hunk " + std::to_string(i);
    // The last hunk may be padded, and the padding must stay out of the digest. With 20000 logical
    // bytes and 19584-byte hunks, the second pass hashes just 416.
    size_t n = left < h->hunkbytes ? size_t(left) : h->hunkbytes;
    Sha1Update(&ctx, hunk.data(), n);
    left -= n;
  }
  uint8_t d[20];
  Sha1Final(&ctx, d);
  char hex[41];
  Sha1ToHex(d, hex);
  return hex;
}

std::string Hex(const uint8_t* d) {
  // Room for 40 hex digits and the terminator.
  char hex[41];
  Sha1ToHex(d, hex);
  return hex;
}

TEST(ChdContainer, EveryCodecGivesTheRawDigestOfTheHeader) {
  std::string reference;
  for (const char* name : {"disc.chd", "disc-cdzl.chd", "disc-cdlz.chd", "disc-cdfl.chd", "disc-none.chd"}) {
    SCOPED_TRACE(name);
    RFILE* f = rfopen((kCd + name).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open_file(f, CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
    const chd_header* h = chd_get_header(chd);
    EXPECT_EQ(h->version, 5u);
    EXPECT_EQ(h->hunkbytes, 8u * 2448);
    std::string raw = RawSha1(chd);
    static const uint8_t zero[20] = {};
    // An all-zero digest field counts as not recorded; such a file is checked only against the
    // first image's digest below.
    if (std::memcmp(h->rawsha1, zero, 20) != 0) {
      EXPECT_EQ(raw, Hex(h->rawsha1));
    }
    if (reference.empty()) reference = raw;
    EXPECT_EQ(raw, reference);
    char text[256];
    uint32_t len = 0;
    ASSERT_EQ(chd_get_metadata(chd, 0x43485432, 0, text, 255, &len, nullptr, nullptr), CHDERR_NONE);
    // The disc has three tracks, at indexes 0 to 2, so index 3 is the first that must be missing.
    EXPECT_EQ(chd_get_metadata(chd, 0x43485432, 3, text, 255, &len, nullptr, nullptr), CHDERR_METADATA_NOT_FOUND);
    // The container reads through f, so it is closed before the stream.
    chd_close(chd);
    rfclose(f);
  }
}

// The test disc's data sectors carry real error codes: the ones the CD codecs regenerate.
TEST(CdEcc, DataSectorsOfTheTestDiscVerify) {
  RFILE* f = rfopen((kCd + "disc.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t sector[2352];
  for (int lba = 0; lba < 307; lba++) {
    ASSERT_EQ(rfread(sector, 1, sizeof(sector), f), int64_t(sizeof(sector)));
    ASSERT_TRUE(CdEccVerify(sector)) << lba;
    // The checksum is stored low byte first at 2064 and covers the 2064 bytes before it: 16 of
    // sync and header, then 2048 of data.
    uint32_t edc = uint32_t(sector[2064]) | uint32_t(sector[2065]) << 8 | uint32_t(sector[2066]) << 16 |
                   uint32_t(sector[2067]) << 24;
    ASSERT_EQ(CdEdc(sector, 2064), edc) << lba;
    // Parity rebuilt from nothing gives the stored bytes back.
    uint8_t copy[2352];
    std::memcpy(copy, sector, sizeof(copy));
    // Bytes 2076 to 2351 are the 172 P and 104 Q parity bytes of a Mode 1 sector.
    std::memset(copy + 2076, 0, 276);
    CdEccGenerate(copy);
    ASSERT_EQ(0, std::memcmp(copy, sector, sizeof(copy))) << lba;
  }
  // One flipped data bit no longer verifies.
  sector[100] ^= 1;
  // The buffer still holds the last sector of the loop, which verified before the flip.
  EXPECT_FALSE(CdEccVerify(sector));
  rfclose(f);
}

}  // namespace
