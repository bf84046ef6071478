// Two sessions over the simulated link beyond the named scenarios (those run as rbk-sim tests):
// repeatability, other seeds and input delay, and what the outages report.
#include <gtest/gtest.h>

#include "match.h"

namespace {

MatchParams Params(int frames, uint64_t seed) {
  MatchParams p;
  p.frames = frames;
  p.seed = seed;
  return p;
}

TEST(Scenario, SameSeedSameMatch) {
  MatchParams p = Params(3000, 11);
  p.link = {40, 20, 0.05, 0.05, 0.05, -1, 0};
  MatchResult a = RunMatch(p), b = RunMatch(p);
  EXPECT_EQ(a.Line(), b.Line());
  EXPECT_EQ(a.datagrams, b.datagrams);
}

TEST(Scenario, SeedsDelaysAndHarshLinks) {
  struct Case {
    LinkParams link;
    int delay;
    double fps_b;
  } cases[] = {
      {{40, 20, 0.05, 0.1, 0.1, -1, 0}, 0, 60},
      {{100, 30, 0.1, 0.05, 0.0, -1, 0}, 2, 60},
      {{200, 50, 0.1, 0.0, 0.0, -1, 0}, 0, 60},
      {{16, 8, 0.02, 0.02, 0.02, -1, 0}, 1, 58},
  };
  for (const Case& c : cases) {
    for (uint64_t seed = 1; seed <= 3; seed++) {
      MatchParams p = Params(3000, seed);
      p.link = c.link;
      p.delay = c.delay;
      p.fps_b = c.fps_b;
      MatchResult r = RunMatch(p);
      SCOPED_TRACE(r.Line());
      EXPECT_EQ(r.frames, 3000);
      EXPECT_EQ(r.desyncs, 0);
      EXPECT_GE(r.checked, 2990);  // nearly every frame was compared, not skipped
      EXPECT_LE(r.deepest, 8);
      EXPECT_FALSE(r.disconnected);
    }
  }
}

TEST(Scenario, OutagesInterruptThenResumeOrDisconnect) {
  MatchParams p = Params(4000, 5);
  p.link.outage_at_ms = 30000;
  p.link.outage_len_ms = 3000;
  MatchResult short_outage = RunMatch(p);
  EXPECT_TRUE(short_outage.interrupted);
  EXPECT_TRUE(short_outage.resumed);
  EXPECT_FALSE(short_outage.disconnected);
  EXPECT_EQ(short_outage.frames, 4000);
  EXPECT_GT(short_outage.stalls, 0);

  p.link.outage_len_ms = 13000;
  MatchResult long_outage = RunMatch(p);
  EXPECT_TRUE(long_outage.interrupted);
  EXPECT_FALSE(long_outage.resumed);
  EXPECT_TRUE(long_outage.disconnected);
  // Stopped at the barrier 8 frames past what was confirmed when the link went, then cut off after
  // the default 5,000 ms of silence.
  EXPECT_NEAR(long_outage.frames, 30 * 60, 20);
  EXPECT_NEAR(static_cast<double>(long_outage.virtual_ms), 35000, 200);
  EXPECT_EQ(long_outage.desyncs, 0);
  EXPECT_LE(long_outage.deepest, 8);
}

}  // namespace
