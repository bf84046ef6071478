// One endpoint's windows of the last 40 frame advantages on each side, and the wait they advise.
#pragma once

#include <cstdint>

#include "rbk/game_input.h"

class TimeSync {
 public:
  static constexpr int kWindow = 40;

  TimeSync() = default;
  virtual ~TimeSync() = default;

  void RecordFrame(const GameInput& input, int local_advantage, int remote_advantage);
  // Frames to wait: 0, or 3 to 9.
  int RecommendWait();

  // Numbers the calls of RecommendWait of every instance, for their log lines.
  static int s_iteration;

 private:
  int32_t _local[kWindow] = {};
  int32_t _remote[kWindow] = {};
};
