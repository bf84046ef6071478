// neocd-bench: frames per second of the Neo Geo CD machine on the demo disc, headless, without
// drawing and drawing 320- and 426-pixel frames (sound is rendered as in play). The disc boots
// first; the timed frames run in the game.
//
// usage: neocd-bench [--system DIR] [--boot N] [--frames N] [--runs N] [IMAGE]
// Prints CSV: picture,run,frames,seconds,fps (CPU time of this thread; picture "none", "320" or
// "426"), then per picture the best and the median.
#include <iterator>

#include "demo_bench.h"
#include "neocd_session.h"

int main(int argc, char** argv) {
  DemoBenchOptions options;
  options.boot = 600;
  options.frames = 3000;
  options.runs = 5;
  if (!ReadDemoBenchOptions(argc, argv, "neocd-bench [--system DIR] [--boot N] [--frames N] [--runs N] [IMAGE]", true,
                            options))
    return 1;
  const int frames = options.frames, runs = options.runs;

  neocd::Session session;
  std::string error;
  if (session.Start(options.system, options.image, error) != neocd::StartError::None) {
    std::fprintf(stderr, "neocd-bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<int16_t> sound(size_t(session.SoundFrames()) * 2);
  std::vector<uint8_t> pixels(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  for (int f = 0; f < options.boot; f++) session.Frame(426, nullptr, sound.data());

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
      const double start = ThreadCpuSeconds();
      for (int f = 0; f < frames; f++) session.Frame(pictures[p].width, pictures[p].pixels, sound.data());
      const double seconds = ThreadCpuSeconds() - start;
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
