// A small deterministic two-player game for driving rollback sessions: every input bit of every
// frame reaches its state, so any replay that differs from the first play shows in the bytes.
#pragma once

#include <cstdint>

#include "rbk/state_adapters.h"

struct ToyState {
  uint32_t frame;
  int32_t x[2], y[2];
  int32_t vx[2], vy[2];
  int32_t health[2];
  uint32_t rng;
  uint32_t history;  // folds in every input word of every frame
};
static_assert(sizeof(ToyState) == 52);

class ToyGame {
 public:
  ToyGame();
  void Step(const uint16_t inputs[2]);
  StateBuffer Save() const;
  bool Load(const uint8_t* bytes, int length);
  bool Load(const StateBuffer& buffer) { return Load(buffer.data(), static_cast<int>(buffer.size())); }
  // FNV-1a 64 over the state.
  uint64_t Checksum() const;
  const ToyState& State() const { return _state; }

 private:
  ToyState _state;
};

uint64_t Fnv1a64(const void* bytes, size_t length);

// One player's input word for a frame: held for a few frames, as people do, so every change is a
// likely misprediction.
uint16_t ToyInput(uint64_t seed, int side, int frame);
