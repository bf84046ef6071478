// The game program's rollback self test: a sync-test session with check distance 6 over scripted
// inputs, driven through the four state adapters of the frontend.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "rbk/session.h"

// One saved state of the running game: the frontend's u32 frame counter, then the core's image.
using StateBuffer = std::vector<uint8_t>;

struct StateAdapters {
  std::function<StateBuffer()> save_state;
  std::function<bool(const StateBuffer&)> load_state;
  std::function<void(const uint16_t inputs[2], bool replaying)> run_frame;
  std::function<uint64_t()> ram_checksum;
};

// What the test shares with the netplay glue's state record.
struct RollbackTestContext {
  enum : int { Idle = 0, Rollback = 3 };
  StateAdapters adapters;
  RbkSession* session = nullptr;
  int replays = 0;  // frames replayed by the step hook; not reset by the test
  bool self_test = false;
  int state = Idle;
  bool running = false;
};

// Prints "RBK_SELFTEST_PASS frames=%d replays=%d" and answers whether every frame was replayed. The
// session is closed, the game's state put back and the context reset also when it throws.
bool RollbackSelfTest(RollbackTestContext& context, int frames);
