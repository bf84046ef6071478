/*
 * Files both sides' frame advantages in rings indexed by frame number and turns the gap between
 * their averages into a wait.
 */
#include "rbk/timesync.h"

#include <algorithm>

#include "rbk/log.h"

int TimeSync::s_iteration = 0;

void TimeSync::RecordFrame(const GameInput& input, int local_advantage, int remote_advantage) {
  if (input.frame < 0) return;
  _local[input.frame % kWindow] = local_advantage;
  _remote[input.frame % kWindow] = remote_advantage;
}

int TimeSync::RecommendWait() {
  // Summed wide: the entries are small, but a sum of 40 must not be able to overflow.
  int64_t local_sum = 0;
  int64_t remote_sum = 0;
  for (int i = 0; i < kWindow; i++) {
    local_sum += _local[i];
    remote_sum += _remote[i];
  }
  // Slots not yet written count as zero, which pulls early averages towards no wait.
  float a = static_cast<float>(local_sum) / static_cast<float>(kWindow);
  float r = static_cast<float>(remote_sum) / static_cast<float>(kWindow);
  s_iteration++;
  if (a >= r) return 0;
  float half = (r - a) * 0.5f;
  // Averages of -4 local and 4 remote give half = 4, so 4 frames.
  int sleep = static_cast<int>(static_cast<double>(half) + 0.5);
  RbkLog("iteration %d:  sleep frames is %d\n", s_iteration, sleep);
  if (sleep < 3) return 0;
  return std::min(sleep, 9);
}
