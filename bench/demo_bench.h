// What the benchmarks that play the demo disc share: their options and the clock they read.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#ifndef QARN_DEMO_DIR
#define QARN_DEMO_DIR "build/demo"
#endif

struct DemoBenchOptions {
  std::string system = QARN_DEMO_DIR "/system";
  std::string image = QARN_DEMO_DIR "/dnmrdemo.chd";
  int boot = 300;
  int frames = 0;  // read only by benchmarks that take --frames
  int runs = 1;
};

// Reads [--system DIR] [--boot N] [--frames N] [--runs N] [IMAGE] over the defaults in options
// (--frames only when takes_frames); prints usage and answers false on anything else.
inline bool ReadDemoBenchOptions(int argc, char** argv, const char* usage, bool takes_frames,
                                 DemoBenchOptions& options) {
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const bool valued = i + 1 < argc;
    if (arg == "--system" && valued) {
      options.system = argv[++i];
    } else if (arg == "--boot" && valued) {
      options.boot = std::atoi(argv[++i]);
    } else if (arg == "--frames" && valued && takes_frames) {
      options.frames = std::atoi(argv[++i]);
    } else if (arg == "--runs" && valued) {
      options.runs = std::atoi(argv[++i]);
    } else if (arg[0] != '-') {
      options.image = arg;
    } else {
      std::fprintf(stderr, "usage: %s\n", usage);
      return false;
    }
  }
  return options.runs > 0 && (!takes_frames || options.frames > 0);
}

// CPU time of this thread, in seconds: the benchmarks measure the machine, not the scheduler.
inline double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs work `runs` times; the durations in seconds, shortest first.
inline std::vector<double> TimeRuns(int runs, const std::function<void()>& work) {
  std::vector<double> seconds;
  for (int r = 0; r < runs; r++) {
    const double start = ThreadCpuSeconds();
    work();
    seconds.push_back(ThreadCpuSeconds() - start);
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds;
}
