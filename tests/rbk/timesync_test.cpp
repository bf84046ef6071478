// Time synchronisation: the wait advised from the two windows of frame advantages.
#include <gtest/gtest.h>

#include "rbk/timesync.h"
#include "rbk_support.h"

namespace {

void Fill(TimeSync& sync, int local, int remote, int first_frame = 0) {
  GameInput input;
  input.Assign(0, nullptr, 2);
  for (int f = first_frame; f < first_frame + TimeSync::kWindow; f++) {
    input.frame = f;
    sync.RecordFrame(input, local, remote);
  }
}

TEST(TimeSync, AdvisedWaits) {
  struct Case {
    int local, remote, wait;
  } cases[] = {{-2, 4, 3}, {-2, 20, 9}, {-1, 3, 0}, {4, -2, 0}, {5, 5, 0}, {0, 6, 3}, {-3, 14, 9}, {0, 0, 0}};
  for (const Case& c : cases) {
    TimeSync sync;
    Fill(sync, c.local, c.remote);
    EXPECT_EQ(sync.RecommendWait(), c.wait) << c.local << "," << c.remote;
  }
}

TEST(TimeSync, WindowSlotsAndTheCallCounter) {
  FakePlatform platform;
  ScopedWorkDir dir;
  FakePlatform::env["rbk.log"] = "1";
  TimeSync sync;
  EXPECT_EQ(sync.RecommendWait(), 0);  // fresh: both averages 0, nothing logged
  EXPECT_EQ(dir.LogText(), "");
  int counter = TimeSync::s_iteration;
  Fill(sync, 4, -2);
  EXPECT_EQ(sync.RecommendWait(), 0);
  EXPECT_EQ(sync.RecommendWait(), 0);
  Fill(sync, -2, 4, 40);  // frames 40-79 overwrite slots 0-39
  EXPECT_EQ(sync.RecommendWait(), 3);
  EXPECT_EQ(dir.LogText(), "iteration " + std::to_string(counter + 3) + ":  sleep frames is 3\n");

  // Recording frame 45 writes slot 5 alone: one entry of 40 moves the averages by a fortieth.
  GameInput input;
  input.Assign(45, nullptr, 2);
  sync.RecordFrame(input, -2, 4 + 40 * 2);  // remote average 4 -> 6, so (6 + 2) / 2 = 4
  EXPECT_EQ(sync.RecommendWait(), 4);
}

}  // namespace
