// rbk-bench [--frames N] [--runs R]: the rollback library's own cost per frame of a match, both
// sessions together, with the toy game over the simulated link on virtual time. Time inside the
// hooks (the game's steps, saves and loads) is left out. Prints CSV, fastest of R runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "match.h"

int main(int argc, char** argv) {
  int frames = 10000;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  }
  struct Scenario {
    const char* name;
    LinkParams link;
    double fps_b;
  } scenarios[] = {
      {"clean", {}, 60},
      {"rtt100", {100, 0, 0, 0, 0, -1, 0}, 60},
      {"loss5_40ms", {40, 20, 0.05, 0, 0, -1, 0}, 60},
      {"reorder_dup", {40, 0, 0, 0.1, 0.1, -1, 0}, 60},
      {"fps59", {}, 59},
  };
  std::printf("scenario,frames,library_us_per_frame,game_us_per_frame,rollbacks,replayed,datagrams\n");
  for (const Scenario& s : scenarios) {
    MatchResult best;
    double best_us = -1;
    for (int r = 0; r < runs; r++) {
      MatchParams params;
      params.frames = frames;
      params.link = s.link;
      params.fps_b = s.fps_b;
      params.measure = true;
      MatchResult result = RunMatch(params);
      double us = result.library_ns / 1000.0 / result.frames;
      if (best_us < 0 || us < best_us) {
        best_us = us;
        best = result;
      }
    }
    std::printf("%s,%d,%.2f,%.3f,%d,%d,%d\n", s.name, best.frames, best_us, best.game_ns / 1000.0 / best.frames,
                best.rollbacks, best.replayed, best.datagrams);
  }
  return 0;
}
