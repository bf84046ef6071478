// What the game program hands the rollback glue: one saved state of the running game and the four
// callables that save, load, run and check it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// One saved state of the running game: the frontend's u32 frame counter, then the core's image.
using StateBuffer = std::vector<uint8_t>;

struct StateAdapters {
  std::function<StateBuffer()> save_state;
  std::function<bool(const StateBuffer&)> load_state;
  std::function<void(const uint16_t inputs[2], bool replaying)> run_frame;
  std::function<uint64_t()> ram_checksum;
};
