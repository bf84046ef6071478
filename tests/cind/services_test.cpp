/*
 * Checks services that must repeat exactly in networked or recorded games, namely random numbers
 * and local time, then buffer helpers, speed scaling and the exit tracker. The tests set library
 * globals directly and put them back for later tests.
 */
#include <cstring>

#include "framework_fixture.h"

namespace {

TEST(Services, RandomSequenceFromTheNetplaySeed) {
  CindRandomSetSeed(0x303808909313ull);
  EXPECT_EQ(CindRandom(), 17936);
  EXPECT_EQ(CindRandom(), 51111);
  EXPECT_EQ(CindRandom(), 12677);
  kNetGame = 1;
  CindRandomInit();
  EXPECT_EQ(CindRandom(), 17936);
  kNetGame = 0;
}

TEST(Services, LocalTimeOfNetworkedAndRecordedGames) {
  tm t;
  kNetGame = 1;
  CindGetLocalTime(&t);
  // Fixed date, 1 June 2018: years count from 1900, months from 0, and 31 + 28 + 31 + 30 + 31 =
  // 151 days precede it.
  EXPECT_EQ(t.tm_year, 118);
  EXPECT_EQ(t.tm_mon, 5);
  EXPECT_EQ(t.tm_mday, 1);
  EXPECT_EQ(t.tm_hour, 0);
  EXPECT_EQ(t.tm_wday, 5);
  EXPECT_EQ(t.tm_yday, 151);
  EXPECT_EQ(t.tm_isdst, -1);

  kNetGame = 2;
  MovieInfo = {100, 2, 1, 3, 12, 30, 45};  // 1 March 2000, a leap year
  CindGetLocalTime(&t);
  EXPECT_EQ(t.tm_yday, 60);
  EXPECT_EQ(t.tm_hour, 12);
  MovieInfo = {};
  kNetGame = 0;
  CindGetLocalTime(nullptr);
}

TEST(Services, BufferUtilities) {
  uint8_t bytes[] = {1, 2, 3, 4, 5};
  // The odd fifth byte has no partner and stays put.
  CindByteswap(bytes, 5);
  EXPECT_EQ(std::memcmp(bytes, "\x02\x01\x04\x03\x05", 5), 0);

  struct Case {
    int swap;
    uint8_t out[4];
  };
  const Case cases[] = {{0, {1, 2, 3, 4}}, {1, {2, 1, 4, 3}}, {2, {3, 4, 1, 2}}};
  for (const Case& c : cases) {
    uint8_t buf[4] = {0x12, 0x34};
    // Expands in place, so the buffer needs twice the source length.
    CindNibbleExpand(buf, nullptr, 2, c.swap, 0);
    EXPECT_EQ(std::memcmp(buf, c.out, 4), 0) << c.swap;
  }

  nCindCPUSpeedAdjust = 384;
  // 256 means unchanged speed; 384 / 256 is 1.5.
  EXPECT_EQ(CindSpeedAdjust(-100), -150);
  nCindCPUSpeedAdjust = 256;
  EXPECT_EQ(CindSpeedAdjust(3), 3);
}

TEST(Services, TrackerReportsModulesLeftRunning) {
  test::LogCapture log;
  DebugCPU_SekInitted = 1;
  DebugSnd_YM2610Initted = 1;
  DebugTrackerExit();
  DebugCPU_SekInitted = 0;
  DebugSnd_YM2610Initted = 0;
  EXPECT_EQ(log.lines, (std::vector<std::string>{"3:Sound Module YM2610 Not Exited\n", "3:CPU Sek Not Exited\n"}));
}

}  // namespace
