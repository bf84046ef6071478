// The toy game from the rollback library's tests, hosted the way the game program hosts the core:
// four state adapters over it, a state of the frontend's form (u32 frame counter, the game, then a
// block of machine memory that frames do not change), seeded inputs, and a count of rollbacks.
#pragma once

#include <cstdint>
#include <vector>

#include "rbk/state_adapters.h"
#include "toy_game.h"

class ToyHost {
 public:
  explicit ToyHost(size_t memory_bytes = 0) : memory(memory_bytes, 0) {}

  StateAdapters Adapters();
  uint32_t Frame() const { return game.State().frame; }
  StateBuffer Save() const;
  bool Load(const StateBuffer& state);

  ToyGame game;
  std::vector<uint8_t> memory;
  // Loads that move the game back while *count_while holds (the match runs) are rollbacks;
  // deepest in frames.
  const bool* count_while = nullptr;
  int rollbacks = 0;
  int deepest = 0;
  int frames_run = 0;
  int replayed = 0;
  // From this frame on the game steps differently: a side made to desync.
  int diverge_from = -1;
};

// Memory that compresses well and differs by seed.
void ToyFillMemory(std::vector<uint8_t>& memory, uint64_t seed);
