// retro-state-bench: the cost of the core interface's state calls on the demo disc, as the game
// program makes them in a rollback match. Its host answers neither savestate-context query, so
// every call runs in the rollback context: retro_serialize_size, retro_serialize and
// retro_unserialize, each in microseconds of this thread's CPU time.
//
// usage: retro-state-bench [--system DIR] [--boot N] [--runs N] [IMAGE]
// Prints CSV: measure,runs,best_us,median_us.
#include <libretro.h>

#include "demo_bench.h"
#include "qarn_wide_v5.h"

namespace {

std::string systemDir;

// The least a host must answer for the disc to start: its folders and a pixel format.
bool Environment(unsigned cmd, void* data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY: *static_cast<const char**>(data) = systemDir.c_str(); return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: return true;
    default: return false;
  }
}

void Video(const void*, unsigned, unsigned, size_t) {}
size_t Audio(const int16_t*, size_t frames) { return frames; }
void Poll() {}
int16_t Input(unsigned, unsigned, unsigned, unsigned) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  DemoBenchOptions options;
  options.runs = 500;
  if (!ReadDemoBenchOptions(argc, argv, "retro-state-bench [--system DIR] [--boot N] [--runs N] [IMAGE]", false,
                            options))
    return 1;
  systemDir = options.system;
  const std::string& image = options.image;

  retro_set_environment(Environment);
  retro_set_video_refresh(Video);
  retro_set_audio_sample_batch(Audio);
  retro_set_input_poll(Poll);
  retro_set_input_state(Input);
  retro_init();
  retro_game_info info = {};
  info.path = image.c_str();
  if (!retro_load_game_special(13, &info, 1) || retro_serialize_size() == 0) {
    std::fprintf(stderr, "retro-state-bench: %s did not start\n", image.c_str());
    return 1;
  }
  for (int f = 0; f < options.boot; f++) retro_run();
  std::vector<uint8_t> saved(retro_serialize_size()), scratch(saved.size());
  if (!retro_serialize(saved.data(), saved.size())) return 1;

  auto measure = [&](const char* name, const std::function<void()>& work) {
    const std::vector<double> s = TimeRuns(options.runs, work);
    std::printf("%s,%d,%.1f,%.1f\n", name, options.runs, s.front() * 1e6, s[s.size() / 2] * 1e6);
  };
  std::printf("measure,runs,best_us,median_us\n");
  bool ok = true;
  measure("serialize_size", [&] { ok = retro_serialize_size() == saved.size() && ok; });
  measure("serialize", [&] { ok = retro_serialize(scratch.data(), scratch.size()) && ok; });
  measure("unserialize", [&] { ok = retro_unserialize(saved.data(), saved.size()) && ok; });
  retro_unload_game();
  retro_deinit();
  return ok ? 0 : 1;
}
