// Every container of the shared test disc against its manifest and against each other.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cdimage/cdimage.h"
#include "cdimage/sha1.h"

namespace {

// Opens the listed images one after another, checks each one's track layout and SHA-1 digests
// against manifest.json, then compares its sectors and TOC digest with those of the first image.
// The first entry of the list therefore sets the reference for the rest. Sectors to be hashed or
// compared come through ReadAsDrive, which brings CUE and CHD images to one byte order.
const std::string kCd = std::string(QARN_TESTDATA_DIR) + "/cd/";
const char* const kImages[] = {"disc.cue",      "disc-split.cue", "disc.chd",     "disc-cdzl.chd",
                               "disc-cdlz.chd", "disc-cdfl.chd",  "disc-none.chd"};

// Raw sector as the CD drive hands it on: CHD audio is stored byte-swapped and the drive swaps it back.
bool ReadAsDrive(CDImage* image, int lba, uint8_t* out) {
  // The reader returns nonzero on failure; this helper turns that into false, so callers can wrap
  // it in ASSERT_TRUE.
  if (CDImageReadRawSector(image, lba, out)) return false;
  int t = -1;
  // The last track that starts at or before lba wins, so the scan relies on start positions in
  // ascending order.
  for (int i = 0; i < image->trackCount; i++) {
    if (image->tracks[i].startLba <= lba) t = i;
  }
  // Swapping a data sector would break it, so mode 0 (audio) is the condition as well as the
  // container kind.
  if (image->kind == CDIMAGE_KIND_CHD && image->tracks[t].mode == 0) {
    for (int i = 0; i < 2352; i += 2) std::swap(out[i], out[i + 1]);
  }
  return true;
}

std::string Sha1Of(const Sha1Context& c) {
  // Finishing a digest changes its context, so the copy leaves the caller's running one as it was.
  Sha1Context copy = c;
  uint8_t d[20];
  Sha1Final(&copy, d);
  char hex[41];
  Sha1ToHex(d, hex);
  return hex;
}

TEST(CdTestData, LayoutDigestsAndSectorsAgreeAcrossContainers) {
  std::ifstream in(kCd + "manifest.json");
  ASSERT_TRUE(in) << "missing " << kCd;
  nlohmann::json manifest = nlohmann::json::parse(in);
  const auto& tracks = manifest["tracks"];
  std::vector<std::vector<uint8_t>> reference;
  std::string referenceToc;
  for (const char* name : kImages) {
    SCOPED_TRACE(name);
    CDImage* image = CDImageOpen((kCd + name).c_str());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(CDImageGetTrackCount(image), int(tracks.size()));
    EXPECT_EQ(CDImageGetAudioTrackCount(image), 2);
    for (int i = 0; i < int(tracks.size()); i++) {
      const auto& m = tracks[i];
      const CDImageTrack* t = CDImageGetTrack(image, i);
      EXPECT_EQ(t->number, m["number"].get<int>());
      EXPECT_EQ(t->mode, m["type"] == "AUDIO" ? 0 : 2);
      EXPECT_EQ(t->control, m["type"] == "AUDIO" ? 0x01 : 0x41);
      EXPECT_EQ(t->index01Lba, m["start_lba"].get<int>());
      EXPECT_EQ(t->pregapLength, m["pregap_frames"].get<int>());
      EXPECT_EQ(t->length, m["frames"].get<int>());
      Sha1Context all, first;
      Sha1Init(&all);
      Sha1Init(&first);
      uint8_t sector[2352];
      // The digests start at index 1 and leave the pregap out; only the whole-disc comparison
      // further down reaches pregap sectors.
      for (int k = 0; k < t->length; k++) {
        ASSERT_TRUE(ReadAsDrive(image, t->index01Lba + k, sector)) << "lba " << t->index01Lba + k;
        Sha1Update(&all, sector, sizeof(sector));
        if (k == 0) Sha1Update(&first, sector, sizeof(sector));
      }
      EXPECT_EQ(Sha1Of(all), m["sha1_raw"].get<std::string>()) << "track " << i + 1;
      EXPECT_EQ(Sha1Of(first), m["sha1_first_frame"].get<std::string>()) << "track " << i + 1;
    }
    // Every sector, pregaps included, is the same in every container.
    int count = CDImageGetSectorCount(image);
    std::vector<std::vector<uint8_t>> sectors(size_t(count), std::vector<uint8_t>(2352));
    for (int lba = 0; lba < count; lba++) ASSERT_TRUE(ReadAsDrive(image, lba, sectors[lba].data())) << lba;
    if (reference.empty()) reference = sectors;
    ASSERT_EQ(sectors.size(), reference.size());
    for (int lba = 0; lba < count; lba++) ASSERT_EQ(sectors[lba], reference[lba]) << "lba " << lba;
    // Data and user reads of the data track are the raw sector's user data.
    uint8_t data[2352];
    int size = 0;
    // In a raw Mode 1 sector 12 sync bytes and 4 header bytes come first, hence the offset of 16
    // before the 2048 user bytes.
    for (int lba : {0, 16, 306}) {
      ASSERT_EQ(CDImageReadDataSector(image, lba, data), 0);
      EXPECT_EQ(0, std::memcmp(data, sectors[lba].data() + 16, 2048));
      ASSERT_EQ(CDImageReadUserSector(image, lba, data, &size), 0);
      EXPECT_EQ(size, 2048);
      EXPECT_EQ(0, std::memcmp(data, sectors[lba].data() + 16, 2048));
    }
    EXPECT_EQ(CDImageReadDataSector(image, 500, data), 1);  // audio
    // Valid addresses run from 0 to count - 1, so these two reads probe one step past either end.
    EXPECT_EQ(CDImageReadRawSector(image, count, data), 1);
    EXPECT_EQ(CDImageReadRawSector(image, -1, data), 1);
    char toc[41];
    ASSERT_EQ(CDImageGetTOCSha1(image, toc), 0);
    if (referenceToc.empty()) referenceToc = toc;
    EXPECT_EQ(toc, referenceToc);
    uint8_t sha[20];
    bool chd = image->kind == CDIMAGE_KIND_CHD;
    // The expected result is 0 only for a CHD other than disc-none.chd; CUE images and that one
    // CHD give 1.
    EXPECT_EQ(CDImageGetChdSha1(image, sha), chd && std::string(name) != "disc-none.chd" ? 0 : 1);
    if (chd) {
      EXPECT_EQ(cdimgCountChdAudioTracks(const_cast<char*>((kCd + name).c_str())), 2);
    }
    CDImageClose(image);
  }
}

}  // namespace
