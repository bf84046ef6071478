// Two peer-to-peer sessions with the toy game wired back to back on a virtual clock. The test
// decides when each side pumps and plays, and may hold or drop the datagrams in either direction.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "rbk/backends/p2p.h"
#include "rbk/session.h"
#include "toy_game.h"

using Bytes = std::vector<uint8_t>;

struct PairSide {
  int index = 0;
  RbkSession* session = nullptr;
  ToyGame game;
  int local_handle = 0;
  std::deque<Bytes> inbox;  // what the receive hook hands out
  std::deque<Bytes> held;   // sent to this side while its direction is held
  bool hold = false;        // keep what is sent to this side in `held`
  bool drop = false;        // lose what is sent to this side
  std::vector<SessionEvent> events;
  std::vector<int> log;  // hook calls in order: 'L' load, 'S' step, 'D' disconnected event
  int sleeps = 0;
  bool submit_in_step = false;
  int submit_in_step_result = -1;

  Peer2PeerBackend& backend() { return *static_cast<Peer2PeerBackend*>(session); }
  int Count(SessionEventCode code) const;
};

class Pair {
 public:
  // With register_remote false neither side registers the other: local players only.
  explicit Pair(int delay = 0, bool register_remote = true);
  ~Pair();
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;

  int Pump(int i, int timeout_ms = 0);
  // One frame as the glue plays it; the result of SubmitInput (the frame runs only on 0).
  int Frame(int i, uint16_t word);
  // Pumps both sides, 1 ms apart, until both run (or the time runs out); true when they do.
  bool Connect();
  void Release(int i);  // held datagrams of side i go to its inbox
  int FrameOf(int i) const { return static_cast<int>(sides[i].game.State().frame); }

  uint32_t now = 1000;
  PairSide sides[2];
};

extern Pair* g_pair;
extern PairSide* g_side;  // the side whose session is being called

// Names the side whose session the test calls directly, for the hooks it may run.
class SideScope {
 public:
  explicit SideScope(PairSide& side) : _outer(g_side) { g_side = &side; }
  ~SideScope() { g_side = _outer; }
  SideScope(const SideScope&) = delete;
  SideScope& operator=(const SideScope&) = delete;

 private:
  PairSide* _outer;
};
