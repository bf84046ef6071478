// neocd-state-bench: the cost of the Neo Geo CD machine's state images on the demo disc, as rollback
// play spends it: a state save, a state load, and a rollback pass (a load, then 8 frames of which
// only the last is drawn, 426 pixels wide), each in milliseconds of this thread's CPU time, and the
// pass as a share of a 60 Hz frame (16.67 ms).
//
// usage: neocd-state-bench [--system DIR] [--boot N] [--runs N] [IMAGE]
// Prints CSV: measure,runs,best_ms,median_ms,median_share_of_60hz_frame.
#include "demo_bench.h"
#include "neocd_session.h"

int main(int argc, char** argv) {
  DemoBenchOptions options;
  options.runs = 200;
  if (!ReadDemoBenchOptions(argc, argv, "neocd-state-bench [--system DIR] [--boot N] [--runs N] [IMAGE]", false,
                            options))
    return 1;

  neocd::Session session;
  std::string error;
  if (session.Start(options.system, options.image, error) != neocd::StartError::None) {
    std::fprintf(stderr, "neocd-state-bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<int16_t> sound(size_t(session.SoundFrames()) * 2);
  std::vector<uint8_t> pixels(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  // The players walk, so that the frames replayed are the game's own.
  for (int f = 0; f < options.boot; f++) {
    session.SetInputs(f % 200 < 100 ? 8 : 4, f % 160 < 80 ? 4 : 8);
    session.Frame(426, f + 1 == options.boot ? pixels.data() : nullptr, sound.data());
  }
  std::vector<uint8_t> saved, scratch;
  session.SaveState(saved);
  scratch.resize(saved.size());

  auto measure = [&](const char* name, const std::function<void()>& work) {
    const std::vector<double> s = TimeRuns(options.runs, work);
    const double median = s[s.size() / 2] * 1e3;
    std::printf("%s,%d,%.3f,%.3f,%.3f\n", name, options.runs, s.front() * 1e3, median, median / (1000.0 / 60.0));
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
