// Two peer-to-peer sessions with the toy game in one process, on virtual time, over a simulated
// link. Each side is driven the way the game program's netplay glue drives its session.
#pragma once

#include <cstdint>
#include <string>

struct LinkParams {
  double rtt_ms = 0;     // round trip: half of it each way
  double jitter_ms = 0;  // each one-way delay moves by up to this much either way
  double loss = 0;       // probabilities per datagram and direction
  double reorder = 0;    // a reordered datagram is held back so that later ones overtake it
  double dup = 0;
  int64_t outage_at_ms = -1;  // both directions cut for outage_len_ms
  int64_t outage_len_ms = 0;
};

struct MatchParams {
  int frames = 10000;
  uint64_t seed = 1;
  LinkParams link;
  double fps_a = 60.0;
  double fps_b = 60.0;
  int delay = 0;          // input delay of both local players, in frames
  bool measure = false;   // time the library's own work
  bool verbose = false;   // print session events
};

struct MatchResult {
  int frames = 0;  // frames both sides have played
  int desyncs = 0;
  int checked = 0;  // confirmed frames whose states were compared
  int first_desync_frame = -1;
  int rollbacks = 0;
  int replayed = 0;
  int deepest = 0;
  int stalls = 0;     // frames refused at the prediction barrier
  int idle = 0;       // frames skipped on time-sync advice
  bool interrupted = false;
  bool resumed = false;
  bool disconnected = false;
  bool stuck = false;  // virtual time ran out before the frames were played
  int64_t virtual_ms = 0;
  int datagrams = 0;
  double library_ns = 0;  // inside the session calls, less the game's own work in the hooks
  double game_ns = 0;

  std::string Line() const;
};

MatchResult RunMatch(const MatchParams& params);
