// neocd-bench: frames per second of the Neo Geo CD machine on the demo disc, headless, without
// drawing and drawing 320- and 426-pixel frames (sound is rendered as in play). The disc boots
// first; the timed frames run in the game.
//
// usage: neocd-bench [--system DIR] [--boot N] [--frames N] [--runs N] [IMAGE]
// Prints CSV: picture,run,frames,seconds,fps (CPU time of this thread; picture "none", "320" or
// "426"), then per picture the best and the median.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "neocd_session.h"

#ifndef QARN_DEMO_DIR
#define QARN_DEMO_DIR "build/demo"
#endif

static double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int main(int argc, char** argv) {
  std::string system = QARN_DEMO_DIR "/system", image = QARN_DEMO_DIR "/dnmrdemo.chd";
  int boot = 600, frames = 3000, runs = 5;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--system" && i + 1 < argc) {
      system = argv[++i];
    } else if (arg == "--boot" && i + 1 < argc) {
      boot = std::atoi(argv[++i]);
    } else if (arg == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg[0] != '-') {
      image = arg;
    } else {
      std::fprintf(stderr, "usage: neocd-bench [--system DIR] [--boot N] [--frames N] [--runs N] [IMAGE]\n");
      return 1;
    }
  }
  if (frames <= 0 || runs <= 0) return 1;

  neocd::Session session;
  std::string error;
  if (session.Start(system, image, error) != neocd::StartError::None) {
    std::fprintf(stderr, "neocd-bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<int16_t> sound(size_t(session.SoundFrames()) * 2);
  std::vector<uint8_t> pixels(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  for (int f = 0; f < boot; f++) session.Frame(426, nullptr, sound.data());

  // The machine runs 426 pixels wide without a picture, as the frontend's widescreen setting does.
  struct Picture {
    const char* name;
    int width;
    uint8_t* pixels;
  } const pictures[] = {{"none", 426, nullptr}, {"320", 320, pixels.data()}, {"426", 426, pixels.data()}};
  std::printf("picture,run,frames,seconds,fps\n");
  std::vector<std::vector<double>> fps(std::size(pictures));
  for (size_t p = 0; p < std::size(pictures); p++) {
    for (int r = 0; r < runs; r++) {
      const double start = CpuSeconds();
      for (int f = 0; f < frames; f++) session.Frame(pictures[p].width, pictures[p].pixels, sound.data());
      const double seconds = CpuSeconds() - start;
      fps[p].push_back(frames / seconds);
      std::printf("%s,%d,%d,%.3f,%.0f\n", pictures[p].name, r, frames, seconds, fps[p].back());
    }
  }
  session.Stop();
  for (size_t p = 0; p < std::size(pictures); p++) {
    std::sort(fps[p].begin(), fps[p].end());
    std::printf("%s,best,,,%.0f\n%s,median,,,%.0f\n", pictures[p].name, fps[p].back(), pictures[p].name,
                fps[p][fps[p].size() / 2]);
  }
  return 0;
}
