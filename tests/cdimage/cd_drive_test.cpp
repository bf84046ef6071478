// The CD drive over the shared test disc and small discs of our own: TOC, drive answers, audio
// play and mix, sector loads, mounting and the drive's state areas.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cd_disc_builder.h"
#include "cdimage/cd_drive.h"
#include "cdimage/cdimage.h"
#include "cind/cind_log.h"
#include "cind/cind_state.h"

namespace {

using cdtest::TestDir;
using cdtest::WriteText;

const std::string kDisc = std::string(QARN_TESTDATA_DIR) + "/cd/";

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

int Mount(const std::string& path) {
  std::snprintf(CDEmuImage, sizeof(CDEmuImage), "%s", path.c_str());
  dprintf_buf[0] = 0;
  return CDEmuInit();
}

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// Samples of disc.bin from a raw sector on, as the drive should hand them out.
std::vector<int16_t> DiscSamples(int lba, size_t frames) {
  static const std::vector<uint8_t> bin = ReadFile(kDisc + "disc.bin");
  std::vector<int16_t> out(2 * frames);
  for (size_t i = 0; i < out.size(); i++) {
    size_t at = size_t(lba) * 2352 + 2 * i;
    out[i] = int16_t(uint16_t(bin[at] | bin[at + 1] << 8));
  }
  return out;
}

class DriveTest : public ::testing::Test {
 protected:
  CindLogFn savedLog = cprintf;
  static int Quiet(int, const char*, ...) { return 0; }
  // Each test is a new machine: the log's budget of repeatable lines starts over.
  void SetUp() override {
    cprintf = Quiet;
    CindLogForgetBudget();
  }
  void TearDown() override {
    CDEmuExit();
    CDEmuStatus = idle;
    cprintf = savedLog;
  }
};

// The test disc in each container: data track 1, audio tracks 2 and 3 with 150-sector pregaps.
class SharedDiscTest : public DriveTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    ASSERT_EQ(Mount(kDisc + GetParam()), 0) << dprintf_buf;
  }
};

TEST_P(SharedDiscTest, TocEntriesAndDigest) {
  struct Row {
    int entry;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {1, {0x41, 0x01, 0, 0x00, 0x02, 0x00, 0, 0x00, 0x06, 0x07}},  // data, ends where track 2's pregap begins
      {2, {0x01, 0x02, 0, 0x00, 0x08, 0x07, 0, 0x00, 0x11, 0x07}},
      {3, {0x01, 0x03, 0, 0x00, 0x13, 0x07, 0, 0x00, 0x15, 0x32}},
      {4, {0x01, 0xAA, 0, 0x00, 0x15, 0x32, 0, 0, 0, 0}},  // lead-out at 1,007 + 150
  };
  EXPECT_EQ(Bytes(cdimgTOC, 2), (std::vector<uint8_t>{1, 3}));
  EXPECT_EQ(cdimgTOC[2], std::string(GetParam()).ends_with(".chd") ? 8 : 2);
  for (const Row& r : rows) {
    EXPECT_EQ(Bytes(cdimgTOC + 253 + 10 * r.entry, 10), r.bytes) << "entry " << r.entry;
  }
  EXPECT_EQ(cdimgTOC[253 + 50], 0);
  // The digest runs over bytes 2-5 of every entry, as the disc-image layer's own does.
  EXPECT_STREQ(CDEmuImageTOCSHA1, "1fc7194f803b94e59cc6fe763ce14dc25b01f94a");
}

TEST_P(SharedDiscTest, ReadTocAnswers) {
  struct Row {
    int32_t what;
    int32_t lba;
    std::vector<uint8_t> answer;
  } rows[] = {
      {0x1000, 0, {0x01, 0x03, 0, 0}},
      {0x1001, 0, {0x00, 0x15, 0x32, 0}},
      {0x01, 0, {0x00, 0x02, 0x00, 4}},  // data track
      {0x02, 0, {0x00, 0x08, 0x07, 0}},
      {0x03, 0, {0x00, 0x13, 0x07, 0}},
      {0x04, 0, {0, 0, 0, 0}},  // past the last track
      {0x1002, 300, {0x02, 0, 0, 0}},  // 00:04:00: 0 × 15 + 4 / 4 + 1
      {0x1002, 607, {0x01, 0, 0, 0}},  // at track 2's start
      {0x1003, 1156, {0, 0, 0, 0}},
      {0x1003, 1157, {0x01, 0, 0, 0}},  // the lead-out
  };
  for (const Row& r : rows) {
    cdimgLBA = r.lba;
    EXPECT_EQ(Bytes(CDEmuReadTOC(r.what), 4), r.answer) << std::hex << r.what << " at " << std::dec << r.lba;
  }
}

TEST_P(SharedDiscTest, PlayAnswersQAndMixesTheImageSamples) {
  ASSERT_EQ(CDEmuPlay(0x00, 0x08, 0x07), 0);
  EXPECT_EQ(CDEmuStatus, playing);
  EXPECT_EQ(cdimgLBA, 607);
  EXPECT_EQ(cdimgTrack, 1);
  EXPECT_STREQ(dprintf_buf, "    play 00:08:07\n");
  EXPECT_EQ(Bytes(CDEmuReadQChannel(), 8), (std::vector<uint8_t>{0x02, 0x00, 0x08, 0x07, 0x00, 0x00, 0x00, 0x01}));

  // More than the four buffered sectors, so the mix refills on the way.
  const size_t frames = 3000;
  std::vector<int16_t> out(2 * frames, 0);
  ASSERT_EQ(CDEmuGetSoundBuffer(out.data(), int32_t(frames)), 0);
  EXPECT_EQ(out, DiscSamples(457, frames));
  EXPECT_EQ(cdimgLBA, 607 + 3000 / 588);
  EXPECT_EQ(cdimgSamples, 3000 % 588);
  EXPECT_EQ(Bytes(CDEmuReadQChannel(), 8), (std::vector<uint8_t>{0x02, 0x00, 0x08, 0x12, 0x00, 0x00, 0x05, 0x01}));
}

INSTANTIATE_TEST_SUITE_P(Containers, SharedDiscTest,
                         ::testing::Values("disc.cue", "disc-split.cue", "disc.chd", "disc-cdfl.chd", "disc-none.chd"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '.' || c == '-') c = '_';
                           }
                           return name;
                         });

class SharedCueTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    ASSERT_EQ(Mount(kDisc + "disc.cue"), 0);
  }
};

TEST_F(SharedCueTest, PlayStopsExactlyAtTheNextTrack) {
  ASSERT_EQ(CDEmuPlay(0x00, 0x08, 0x07), 0);
  // Play runs to the next track's index 1: track 2 and then track 3's pregap.
  const size_t track = (982 - 607) * 588;
  std::vector<int16_t> out(2 * (track + 100), 7);
  ASSERT_EQ(CDEmuGetSoundBuffer(out.data(), int32_t(track + 100)), 0);
  EXPECT_EQ(CDEmuStatus, idle);
  EXPECT_EQ(cdimgLBA, 982);
  std::vector<int16_t> expect = DiscSamples(457, track);
  for (int16_t& s : expect) s = int16_t(std::clamp(s + 7, -32768, 32767));
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 2 * track, out.end(), [](int16_t s) { return s == 7; }));
}

TEST_F(SharedCueTest, PositionAdvancesAlikeInAnyFrameSizeAndWithoutOutput) {
  // One mix of 5,000 frames against odd pieces, and against pieces mixed into no buffer.
  ASSERT_EQ(CDEmuPlay(0x00, 0x08, 0x07), 0);
  std::vector<int16_t> whole(2 * 5000, 0);
  CDEmuGetSoundBuffer(whole.data(), 5000);
  const int32_t lba = cdimgLBA, samples = cdimgSamples, filePos = cdimgAudioFilePos, outPos = cdimgOutputPosition;

  for (bool withOutput : {true, false}) {
    ASSERT_EQ(CDEmuPlay(0x00, 0x08, 0x07), 0);
    std::vector<int16_t> pieces(2 * 5000, 0);
    int done = 0;
    for (int n : {735, 1, 587, 588, 1200, 1889}) {
      CDEmuGetSoundBuffer(withOutput ? pieces.data() + 2 * done : nullptr, n);
      done += n;
    }
    ASSERT_EQ(done, 5000);
    EXPECT_EQ(cdimgLBA, lba);
    EXPECT_EQ(cdimgSamples, samples);
    EXPECT_EQ(cdimgAudioFilePos, filePos);
    EXPECT_EQ(cdimgOutputPosition, outPos);
    if (withOutput) {
      EXPECT_EQ(pieces, whole);
    }
  }
}

TEST_F(SharedCueTest, MixVolumeAndSaturation) {
  struct Row {
    double volume;
    int16_t before;
    int16_t (*expect)(int16_t cd, int16_t before);
  } rows[] = {
      {100.0, 0, [](int16_t cd, int16_t) { return cd; }},
      {0.0, 1234, [](int16_t, int16_t b) { return b; }},
      {100.0, 32000, [](int16_t cd, int16_t b) { return int16_t(std::min(32767, cd + b)); }},
      {100.0, -32000, [](int16_t cd, int16_t b) { return int16_t(std::max(-32768, cd + b)); }},
      {50.0, 0, [](int16_t cd, int16_t) { return int16_t(cd * 0.5); }},
  };
  const std::vector<int16_t> cd = DiscSamples(457, 1000);
  ASSERT_TRUE(std::any_of(cd.begin(), cd.end(), [](int16_t s) { return s > 800 || s < -800; }));
  for (const Row& r : rows) {
    CDEmuSetVolume(r.volume);
    ASSERT_EQ(CDEmuPlay(0x00, 0x08, 0x07), 0);
    std::vector<int16_t> out(2000, r.before);
    CDEmuGetSoundBuffer(out.data(), 1000);
    for (size_t i = 0; i < out.size(); i++) {
      ASSERT_EQ(out[i], r.expect(cd[i], r.before)) << "volume " << r.volume << " sample " << i;
    }
  }
}

TEST_F(SharedCueTest, PlayRequestsThatFail) {
  struct Row {
    uint8_t m, s, f;
    int32_t track;  // cdimgTrack afterwards
  } rows[] = {
      {0x00, 0x02, 0x00, 0},  // data track 1: nothing changes
      {0x00, 0x05, 0x00, 0},  // still track 1 (its end runs into track 2's pregap)
      {0x00, 0x15, 0x32, 3},  // the lead-out after an audio track
  };
  for (const Row& r : rows) {
    cdimgTrack = 0;
    cdimgLBA = 42;
    CDEmuStatus = playing;
    EXPECT_EQ(CDEmuPlay(r.m, r.s, r.f), 1);
    EXPECT_EQ(CDEmuStatus, idle);
    EXPECT_EQ(cdimgTrack, r.track);
    EXPECT_EQ(cdimgLBA, r.track ? 1157 : 42);
  }
  EXPECT_STREQ(dprintf_buf, "    play 00:15:32\n");
}

TEST_F(SharedCueTest, SectorLoads) {
  const std::vector<uint8_t> bin = ReadFile(kDisc + "disc.bin");
  char buffer[2352];

  CDEmuStatus = seeking;  // after a play command: the position is MSF
  EXPECT_EQ(CDEmuLoadSector(150 + 16, buffer), 17);
  EXPECT_EQ(CDEmuStatus, reading);
  EXPECT_EQ(std::memcmp(buffer, &bin[16 * 2352], 2352), 0);
  EXPECT_EQ(cdimgLBA, 17);
  EXPECT_EQ(cdimgTrack, 0);
  // The LBA in cdimgLBA is read as MSF: the relative time runs negative, coded as the drive does.
  EXPECT_EQ(Bytes(CDEmuReadQChannel(), 8), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x17, 0x00, 0xFF, 0xA8, 0x41}));

  EXPECT_EQ(CDEmuLoadSector(17, buffer), 18);  // reading: the position is an LBA
  EXPECT_EQ(std::memcmp(buffer, &bin[17 * 2352], 2352), 0);
  EXPECT_EQ(CDEmuLoadSector(700, buffer), 701);  // a pregap sector of track 3
  EXPECT_EQ(cdimgTrack, 1);

  std::memset(buffer, 0x5A, sizeof(buffer));
  EXPECT_EQ(CDEmuLoadSector(1007, buffer), 0);  // past the disc
  EXPECT_STREQ(dprintf_buf, "*** couldn't read sector (LBA 00001007)\n");
  EXPECT_EQ(CDEmuStatus, reading);

  ASSERT_EQ(CDEmuPlay(0x00, 0x08, 0x07), 0);
  EXPECT_EQ(CDEmuLoadSector(20, buffer), 0);  // playing: the buffer stays as it was
  EXPECT_EQ(buffer[0], 0x5A);
}

TEST_F(SharedCueTest, QChannelWhileIdleAndPaused) {
  ASSERT_EQ(CDEmuPlay(0x00, 0x13, 0x07), 0);
  const std::vector<uint8_t> playing = Bytes(CDEmuReadQChannel(), 8);
  EXPECT_EQ(playing, (std::vector<uint8_t>{0x03, 0x00, 0x13, 0x07, 0, 0, 0, 0x01}));
  CDEmuStatus = paused;
  cdimgLBA = 900;
  EXPECT_EQ(Bytes(CDEmuReadQChannel(), 8), playing);
  CDEmuStop();
  EXPECT_EQ(Bytes(CDEmuReadQChannel(), 8), std::vector<uint8_t>(8, 0));
}

// A disc mounted again starts as the first mount did: no position of the last one's play stays.
TEST_F(SharedCueTest, MountingAgainForgetsThePlay) {
  ASSERT_EQ(CDEmuPlay(0x00, 0x13, 0x07), 0);
  std::vector<int16_t> out(2 * 1000);
  CDEmuGetSoundBuffer(out.data(), 1000);
  CDEmuStatus = paused;
  CDEmuReadQChannel();
  ASSERT_EQ(Mount(kDisc + "disc.cue"), 0);
  EXPECT_EQ(CDEmuStatus, idle);
  for (int32_t v : {cdimgTrack, cdimgLBA, cdimgAudioFilePos, cdimgOutputbufferSize, cdimgOutputPosition, cdimgSamples})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(Bytes(cdimgQChannel, 8), std::vector<uint8_t>(8, 0));
}

TEST_F(SharedCueTest, TrackPastTheLastIsTheEndOfTheDisc) {
  // A restored state can carry any track index: the lead-out bounds the mix, and nothing is read
  // outside the TOC block.
  // The Q answer of such a track, asked while it still plays, is the lead-out's (at 00:15:32) or,
  // before the first track, track 1's (data, at 00:13:07, 00:11:07 into it).
  const std::vector<uint8_t> leadOut = {0xAA, 0x00, 0x15, 0x32, 0x00, 0x00, 0x00, 0x01};
  const std::vector<uint8_t> first = {0x01, 0x00, 0x13, 0x07, 0x00, 0x11, 0x07, 0x41};
  for (int32_t track : {3, 99, 100000, -5}) {
    ASSERT_EQ(CDEmuPlay(0x00, 0x13, 0x07), 0);
    cdimgTrack = track;
    std::vector<int16_t> out(2 * 200 * 588, 0);
    CDEmuGetSoundBuffer(out.data(), 200 * 588);
    EXPECT_EQ(CDEmuStatus, idle) << track;
    EXPECT_EQ(cdimgLBA, track < 0 ? 982 : 1157) << track;
    EXPECT_EQ(Bytes(CDEmuReadQChannel(), 8), std::vector<uint8_t>(8, 0)) << track;
    CDEmuStatus = playing;
    EXPECT_EQ(Bytes(CDEmuReadQChannel(), 8), track < 0 ? first : leadOut) << track;
    CDEmuStatus = idle;
  }
}

// Captures the areas a scan reports; on a load writes the values given by name first.
struct AreaLog {
  static inline std::vector<std::pair<std::string, std::vector<uint8_t>>> areas;
  static inline std::vector<std::pair<std::string, int32_t>> writes;
  static int Acb(CindStateArea* a) {
    for (auto& [name, v] : writes) {
      if (name == a->name) std::memcpy(a->data, &v, 4);
    }
    auto* p = static_cast<uint8_t*>(a->data);
    areas.emplace_back(a->name, std::vector<uint8_t>(p, p + a->length));
    return 0;
  }
};

TEST_F(SharedCueTest, StateAreasAndHostileLoads) {
  CindAcbFn saved = CindAcb;
  CindAcb = AreaLog::Acb;
  AreaLog::areas.clear();
  AreaLog::writes.clear();
  EXPECT_EQ(CDEmuScan(ACB_DRIVER_DATA | ACB_READ, nullptr), 0);
  std::vector<std::string> names;
  for (auto& a : AreaLog::areas) names.push_back(a.first);
  EXPECT_EQ(names, (std::vector<std::string>{"CDEmuStatus", "cdimgTrack", "cdimgLBA", "cdimgAudioFilePos",
                                             "cdimgOutputPosition", "cdimgSamples", "cdimgOutputbufferSize",
                                             "CDDA buffer", "cdimgQChannel"}));
  // Nothing has played yet: the saved buffer is silence, not leftover memory.
  EXPECT_EQ(AreaLog::areas[7].second, std::vector<uint8_t>(9408, 0));

  // A state from elsewhere that points the mix outside its buffer is brought back into range.
  AreaLog::writes = {{"CDEmuStatus", playing}, {"cdimgOutputPosition", -100000}, {"cdimgOutputbufferSize", 99999},
                     {"cdimgSamples", 0x7FFFFFF0}, {"cdimgLBA", 700}, {"cdimgTrack", 1}};
  CDEmuScan(ACB_DRIVER_DATA | ACB_WRITE, nullptr);
  EXPECT_EQ(cdimgOutputbufferSize, 2352);
  EXPECT_EQ(cdimgOutputPosition, 0);
  EXPECT_EQ(cdimgSamples, 587);
  // Track index 1 plays on to track 3's start: the mix takes the saved buffer's 2,352 frames
  // (silence), refills from the loaded file position (raw sector 0 on) and moves on 4,000 frames.
  std::vector<int16_t> out(2 * 4000);
  EXPECT_EQ(CDEmuGetSoundBuffer(out.data(), 4000), 0);
  std::vector<int16_t> expect(2 * 2352, 0);
  const std::vector<int16_t> refill = DiscSamples(0, 4000 - 2352);
  expect.insert(expect.end(), refill.begin(), refill.end());
  EXPECT_EQ(out, expect);
  EXPECT_EQ(CDEmuStatus, playing);
  EXPECT_EQ(cdimgLBA, 700 + (587 + 4000) / 588);
  EXPECT_EQ(cdimgSamples, (587 + 4000) % 588);
  EXPECT_EQ(cdimgOutputPosition, 4000 - 2352);
  EXPECT_EQ(cdimgAudioFilePos, 4);

  AreaLog::writes = {{"CDEmuStatus", 77}};
  CDEmuScan(ACB_MEMORY_RAM | ACB_WRITE, nullptr);
  EXPECT_EQ(CDEmuStatus, idle);

  // A track past the last one is the last one's index, one before the first is track 1's.
  for (auto [loaded, kept] : {std::pair{1000, int(cdimgTOC[1])}, {-5, 0}, {1, 1}}) {
    AreaLog::writes = {{"cdimgTrack", loaded}};
    CDEmuScan(ACB_DRIVER_DATA | ACB_WRITE, nullptr);
    EXPECT_EQ(cdimgTrack, kept) << loaded;
  }

  // A paused drive answers with the Q answer of the state, not with one of its own past.
  AreaLog::writes = {{"CDEmuStatus", paused}, {"cdimgQChannel", 0x04030201}};
  CDEmuScan(ACB_DRIVER_DATA | ACB_WRITE, nullptr);
  const uint8_t* q = CDEmuReadQChannel();
  EXPECT_EQ(std::vector<uint8_t>(q, q + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  CindAcb = saved;
}

// Lines the drive hands to the framework's log.
struct FrameworkLog {
  static inline std::vector<std::pair<int, std::string>> lines;
  static int Log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char text[512];
    int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    lines.emplace_back(level, text);
    return n;
  }
};

TEST_F(DriveTest, MountFailures) {
  cprintf = FrameworkLog::Log;
  FrameworkLog::lines.clear();
  WriteText(TestDir() + "missing.cue", "FILE \"nothere.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  WriteText(TestDir() + "disc.ccd", "[CloneCD]\n");
  struct Row {
    std::string path;
    const char* line;
  } rows[] = {
      {TestDir() + "missing.cue", "*** Couldn't parse CD image\n"},
      {TestDir() + "disc.ccd", "*** Couldn't parse CD image\n"},
      {kDisc + "disc.bin", "*** Couldn't find .img / .bin file\n"},
      {"/ab", ""},  // a file name of three characters, separator included
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Mount(r.path), 1) << r.path;
    EXPECT_STREQ(dprintf_buf, r.line) << r.path;
    EXPECT_FALSE(bCDEmuOkay);
    EXPECT_EQ(cdimgTOC, nullptr);
    EXPECT_EQ(CDEmuReadTOC(0x1000), nullptr);
    EXPECT_EQ(CDEmuExit(), 1);
  }
  // Info level, the text as it was formatted.
  ASSERT_EQ(FrameworkLog::lines.size(), 3u);
  EXPECT_EQ(FrameworkLog::lines[2], std::make_pair(1, std::string("*** Couldn't find .img / .bin file\n")));
}

TEST_F(DriveTest, TrackCountLimits) {
  // One audio sector per track: 99 tracks mount with the lead-out in the block's last entry, 100 do not.
  std::vector<uint8_t> bin(100 * 2352, 0);
  cdtest::WriteBytes(TestDir() + "many.bin", bin);
  for (int count : {99, 100}) {
    std::string cue = "FILE \"many.bin\" BINARY\n";
    for (int t = 1; t <= count; t++) {
      char line[96];
      std::snprintf(line, sizeof(line), "  TRACK %02d AUDIO\n    INDEX 01 00:00:%02d\n", t % 100, t - 1);
      if (t > 75) std::snprintf(line, sizeof(line), "  TRACK %02d AUDIO\n    INDEX 01 00:01:%02d\n", t % 100, t - 76);
      cue += line;
    }
    std::string path = TestDir() + "many" + std::to_string(count) + ".cue";
    WriteText(path, cue);
    int result = Mount(path);
    if (count == 99) {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(cdimgTOC[1], 99);
      EXPECT_EQ(Bytes(cdimgTOC + 1253, 6), (std::vector<uint8_t>{0x01, 0xAA, 0, 0x00, 0x03, 0x25}));
      EXPECT_STREQ(dprintf_buf, "*** CD image has no data track; skipping PVD check\n");
      CDEmuExit();
    } else {
      EXPECT_EQ(result, 1);
    }
  }
}

TEST_F(DriveTest, SecondMountReplacesTheFirst) {
  ASSERT_EQ(Mount(kDisc + "disc.cue"), 0);
  ASSERT_EQ(CDEmuPlay(0x00, 0x08, 0x07), 0);
  ASSERT_EQ(Mount(kDisc + "disc.chd"), 0);  // the sanitizer build sees a leak if the first stays open
  EXPECT_EQ(CDEmuStatus, idle);
  EXPECT_EQ(cdimgTOC[2], 8);
  EXPECT_STREQ(GetIsoPath(), (kDisc + "disc.chd").c_str());
  EXPECT_EQ(Mount(TestDir() + "none.cue"), 1);
  EXPECT_FALSE(bCDEmuOkay);
  EXPECT_EQ(CDEmuReadQChannel(), nullptr);
  EXPECT_EQ(CDEmuGetSoundBuffer(nullptr, 100), 1);
}

TEST_F(DriveTest, IsoCheckOnlyLogs) {
  // A data track without a volume descriptor still mounts.
  std::string cue = cdtest::WriteIsoDisc("blank", std::vector<uint8_t>(40 * 2048, 0));
  EXPECT_EQ(Mount(cue), 0);
  EXPECT_STREQ(dprintf_buf, "*** Not NeoGeoCD image\n");
  EXPECT_EQ(CDEmuExit(), 0);
  EXPECT_EQ(cdimgVolume, 100.0);
}

std::vector<std::string> errorLines;

int KeepErrors(int level, const char* format, ...) {
  if (level != 3) return 0;
  char text[512];
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(text, sizeof(text), format, args);
#pragma GCC diagnostic pop
  va_end(args);
  errorLines.push_back(text);
  return 0;
}

// A CHD whose compressed data is damaged inside track 2: play stops there, and each damaged hunk
// gets one error line with its track and sector, however often it is read again.
TEST_F(DriveTest, DamagedChdHunksAreLoggedOnce) {
  std::vector<std::string>& errors = errorLines;
  errors.clear();
  cprintf = KeepErrors;
  std::vector<uint8_t> chd = ReadFile(kDisc + "disc.chd");
  // 256 bytes at this place of the shared disc lie in the hunk of sectors 599 to 606, in track 2.
  const size_t at = chd.size() * 9 / 16;
  for (size_t i = at; i < at + 256; i++) chd[i] ^= 0xFF;
  const std::string path = TestDir() + "damaged.chd";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(chd.data()), std::streamsize(chd.size()));
  }
  ASSERT_EQ(Mount(path), 0);
  const std::string line = "[Zyvo] Disc image damaged: cannot read hunk ";
  const std::string where = " (track 2, sector 599)\n";
  for (int play = 0; play < 2; play++) {
    ASSERT_EQ(CDEmuPlay(0x00, 0x08, 0x07), 0);
    std::vector<int16_t> out(2 * 200 * 588);
    CDEmuGetSoundBuffer(out.data(), 200 * 588);
    EXPECT_EQ(CDEmuStatus, idle);
    EXPECT_EQ(cdimgLBA, 599 + 150);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(line, 0), 0u) << errors[0];
    EXPECT_TRUE(errors[0].ends_with(where)) << errors[0];
  }
  // Every sector of the disc, twice: the first pass may find more damaged hunks, the second none,
  // and no hunk is named twice.
  uint8_t sector[2352];
  size_t afterFirstPass = 0;
  for (int pass = 0; pass < 2; pass++) {
    int failed = 0;
    for (int lba = 0; lba < cdimgImage->sectorCount; lba++) failed += CDImageReadRawSector(cdimgImage, lba, sector) != 0;
    EXPECT_GE(failed, 8);
    if (pass == 0) afterFirstPass = errors.size();
  }
  EXPECT_EQ(errors.size(), afterFirstPass);
  std::set<std::string> hunks;
  for (const std::string& e : errors) hunks.insert(e.substr(0, e.find(" (")));
  EXPECT_EQ(hunks.size(), errors.size());
}

}  // namespace
