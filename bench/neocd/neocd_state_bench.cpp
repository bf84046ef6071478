// neocd-state-bench: the cost of the Neo Geo CD machine's state images on the demo disc, as rollback
// play spends it: a state save, a state load, and a rollback pass (a load, then 8 frames of which
// only the last is drawn, 426 pixels wide), each in milliseconds of this thread's CPU time, and the
// pass as a share of a 60 Hz frame (16.67 ms).
//
// usage: neocd-state-bench [--system DIR] [--boot N] [--runs N] [IMAGE]
// Prints CSV: measure,runs,best_ms,median_ms,median_share_of_60hz_frame.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "neocd_session.h"

#ifndef QARN_DEMO_DIR
#define QARN_DEMO_DIR "build/demo"
#endif

static double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

int main(int argc, char** argv) {
  std::string system = QARN_DEMO_DIR "/system", image = QARN_DEMO_DIR "/dnmrdemo.chd";
  int boot = 300, runs = 200;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--system" && i + 1 < argc) {
      system = argv[++i];
    } else if (arg == "--boot" && i + 1 < argc) {
      boot = std::atoi(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg[0] != '-') {
      image = arg;
    } else {
      std::fprintf(stderr, "usage: neocd-state-bench [--system DIR] [--boot N] [--runs N] [IMAGE]\n");
      return 1;
    }
  }
  if (runs <= 0) return 1;

  neocd::Session session;
  std::string error;
  if (session.Start(system, image, error) != neocd::StartError::None) {
    std::fprintf(stderr, "neocd-state-bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<int16_t> sound(size_t(session.SoundFrames()) * 2);
  std::vector<uint8_t> pixels(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  // The players walk, so that the frames replayed are the game's own.
  for (int f = 0; f < boot; f++) {
    session.SetInputs(f % 200 < 100 ? 8 : 4, f % 160 < 80 ? 4 : 8);
    session.Frame(426, f + 1 == boot ? pixels.data() : nullptr, sound.data());
  }
  std::vector<uint8_t> saved, scratch;
  session.SaveState(saved);
  scratch.resize(saved.size());

  auto measure = [&](const char* name, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int r = 0; r < runs; r++) {
      const double start = CpuMs();
      work();
      ms.push_back(CpuMs() - start);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("%s,%d,%.3f,%.3f,%.3f\n", name, runs, ms.front(), median, median / (1000.0 / 60.0));
  };
  std::printf("measure,runs,best_ms,median_ms,median_share_of_60hz_frame\n");
  measure("state save", [&] { session.SaveState(scratch); });
  measure("state load", [&] { session.LoadState(saved); });
  measure("rollback pass", [&] {
    session.LoadState(saved);
    for (int f = 0; f < 8; f++) session.Frame(426, f == 7 ? pixels.data() : nullptr, sound.data());
  });
  session.Stop();
  return 0;
}
