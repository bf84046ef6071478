// The toy players' clock of a thread's own time, which the hostile scenarios bound a loop's pass
// by: a wait of the thread's own counts, the time others held its processor does not.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "toy_online.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A fixed amount of work, tens of milliseconds of a processor.
uint64_t Work() {
  volatile uint64_t sum = 0;
  for (uint64_t i = 0; i < 40'000'000; i++) sum = sum + (i ^ (sum >> 3));
  return sum;
}

TEST(ToyOwnClockTest, CountsTheThreadsOwnWaitsButNotTheProcessorOthersHeld) {
  ToyOwnClock own;
  if (!own.Available()) GTEST_SKIP() << "this kernel keeps no per-thread account of the time spent waiting for a processor";
  const int64_t before = own.NowNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(own.NowNs() - before, 45'000'000) << "a sleep of the thread's own is its own time";

  // The same work alone, then with four threads busy on the same processor.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  if (sched_setaffinity(0, sizeof(one), &one) != 0) GTEST_SKIP() << "this thread cannot be held to one processor";
  const int64_t alone_at = own.NowNs();
  Work();
  const int64_t alone = own.NowNs() - alone_at;
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < 4; i++) {
    busy.emplace_back([&] {
      sched_setaffinity(0, sizeof(one), &one);
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int64_t wall_at = WallNs(), shared_at = own.NowNs();
  Work();
  const int64_t shared = own.NowNs() - shared_at, wall = WallNs() - wall_at;
  stop = true;
  for (std::thread& t : busy) t.join();
  // Sharing the processor five ways stretches the wall clock; the own clock stays near the work's.
  ASSERT_GT(wall, 2 * alone) << "the busy threads never took the processor";
  EXPECT_LT(shared, alone + (wall - alone) / 2) << "own " << shared / 1000000 << " ms, alone " << alone / 1000000
                                                << " ms, wall " << wall / 1000000 << " ms";
}

}  // namespace
