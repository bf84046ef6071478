// Runs the core library as a plain libretro host: loads content, runs a number of frames without
// input and writes the state image, or the last picture when OUT ends in ".ppm". The RetroArch test
// compares what RetroArch saved and showed with what this host makes at the same frames. A disc
// image (.cue, .ccd, .chd) is loaded through the "neocd" subsystem, anything else as plain content.
//
//   retro-state-ref CORE SYSTEM_DIR SAVE_DIR CONTENT FRAMES OUT
#include <libretro.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dynlib/dynlib.h"

namespace {

// Environment hands the core raw pointers into these two strings, so main fills them before the
// core's first call and nothing changes them afterwards.
std::string systemDir, saveDir;
// GET_VARIABLE lends out pointers into these values. Adding other keys leaves them valid, but
// assigning the same key again may not.
std::map<std::string, std::string> variables;

void Log(retro_log_level level, const char* format, ...) {
  if (level < RETRO_LOG_ERROR) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// Answers as RetroArch does where an answer reaches the emulation: option defaults, 32-bit pixels,
// pictures and sound on, input bit masks.
bool Environment(unsigned cmd, void* data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE: static_cast<retro_log_callback*>(data)->log = Log; return true;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY: *static_cast<const char**>(data) = systemDir.c_str(); return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY: *static_cast<const char**>(data) = saveDir.c_str(); return true;
    // Version 2 matches the one form of option list that is taken in below; without those
    // defaults, GET_VARIABLE would find nothing.
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION: *static_cast<unsigned*>(data) = 2; return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2:
      // The list has no count: an entry with a null key ends it.
      for (auto* d = static_cast<const retro_core_options_v2*>(data)->definitions; d->key; d++)
        if (d->default_value) variables[d->key] = d->default_value;
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* var = static_cast<retro_variable*>(data);
      auto it = variables.find(var->key);
      if (it == variables.end()) return false;
      var->value = it->second.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_SET_VARIABLE: {
      auto* var = static_cast<const retro_variable*>(data);
      if (var->key && var->value) variables[var->key] = var->value;
      return true;
    }
    // Bit 0 asks for video and bit 1 for audio, so 1 | 2 = 3.
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE: *static_cast<int*>(data) = 3; return true;
    case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS: return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: return true;
    case RETRO_ENVIRONMENT_GET_LANGUAGE: *static_cast<unsigned*>(data) = RETRO_LANGUAGE_ENGLISH; return true;
    // The core's question whether options have changed also ends here, so false keeps it on the
    // values it already read.
    default: return false;
  }
}

// The last picture shown, as 8-bit RGB; the core hands over 32-bit pixels (XRGB8888).
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
} picture;

void Video(const void* data, unsigned width, unsigned height, size_t pitch) {
  if (!data) return;  // the previous picture again
  // Sized anew for each picture, as the core may change its resolution: 320 x 224 takes 215,040
  // bytes. Widening to size_t first keeps the product out of 32-bit arithmetic.
  picture = {width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (unsigned y = 0; y < height; y++)
    for (unsigned x = 0; x < width; x++) {
      // Rows are pitch bytes apart, which can be more than width * 4, and memcpy needs no
      // alignment of the source.
      uint32_t p;
      std::memcpy(&p, static_cast<const uint8_t*>(data) + y * pitch + x * 4, 4);
      uint8_t* out = &picture.rgb[(size_t(y) * width + x) * 3];
      // The top byte is dropped: 0x00FF8040 becomes FF, 80, 40.
      out[0] = uint8_t(p >> 16);
      out[1] = uint8_t(p >> 8);
      out[2] = uint8_t(p);
    }
}

bool EndsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  // The length test must come first, or the subtraction would wrap for a text shorter than the
  // ending. Case counts, so "GAME.CUE" does not match ".cue".
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}
// Reports every frame as taken, so the core has no sound left to send again.
size_t Audio(const int16_t*, size_t frames) { return frames; }
void AudioSample(int16_t, int16_t) {}
void Poll() {}
int16_t Input(unsigned, unsigned, unsigned, unsigned) { return 0; }

// The cast is unchecked: T must match the core's exported signature exactly. A missing symbol ends
// the process, which is why callers use the result without a test.
template <typename T>
T Bind(PlatformLibrary* core, const char* name) {
  void* symbol = PlatformLibrarySymbol(core, name);
  if (!symbol) {
    std::fprintf(stderr, "the core has no %s\n", name);
    std::exit(1);
  }
  return reinterpret_cast<T>(symbol);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s CORE SYSTEM_DIR SAVE_DIR CONTENT FRAMES OUT\n", argv[0]);
    return 2;
  }
  const std::string content = argv[4], out = argv[6];
  systemDir = argv[2];
  saveDir = argv[3];
  // Text that is no number gives 0, and then the state is that of the freshly loaded game.
  const long frames = std::strtol(argv[5], nullptr, 10);
  PlatformLibrary* core = PlatformLoadLibrary(argv[1]);
  if (!core) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], PlatformLibraryError());
    return 1;
  }
  Bind<void (*)(retro_environment_t)>(core, "retro_set_environment")(Environment);
  Bind<void (*)(retro_video_refresh_t)>(core, "retro_set_video_refresh")(Video);
  Bind<void (*)(retro_audio_sample_t)>(core, "retro_set_audio_sample")(AudioSample);
  Bind<void (*)(retro_audio_sample_batch_t)>(core, "retro_set_audio_sample_batch")(Audio);
  Bind<void (*)(retro_input_poll_t)>(core, "retro_set_input_poll")(Poll);
  Bind<void (*)(retro_input_state_t)>(core, "retro_set_input_state")(Input);
  Bind<void (*)()>(core, "retro_init")();
  // Only the path is set; data and size stay empty, so the core has to open the content itself.
  retro_game_info info = {};
  info.path = content.c_str();
  const bool disc = EndsWith(content, ".cue") || EndsWith(content, ".ccd") || EndsWith(content, ".chd");
  const bool loaded = disc ? Bind<bool (*)(unsigned, const retro_game_info*, size_t)>(core, "retro_load_game_special")(13, &info, 1)
                           : Bind<bool (*)(const retro_game_info*)>(core, "retro_load_game")(&info);
  if (!loaded) {
    std::fprintf(stderr, "the core refused %s\n", content.c_str());
    return 1;
  }
  auto setDevice = Bind<void (*)(unsigned, unsigned)>(core, "retro_set_controller_port_device");
  setDevice(0, RETRO_DEVICE_JOYPAD);
  setDevice(1, RETRO_DEVICE_JOYPAD);
  retro_system_av_info av;
  Bind<void (*)(retro_system_av_info*)>(core, "retro_get_system_av_info")(&av);
  auto run = Bind<void (*)()>(core, "retro_run");
  for (long i = 0; i < frames; i++) run();
  // The state is taken while the game is still loaded, and its size is asked for only after the
  // last frame.
  std::vector<unsigned char> image(Bind<size_t (*)()>(core, "retro_serialize_size")());
  const bool saved = Bind<bool (*)(void*, size_t)>(core, "retro_serialize")(image.data(), image.size());
  Bind<void (*)()>(core, "retro_unload_game")();
  Bind<void (*)()>(core, "retro_deinit")();
  PlatformFreeLibrary(core);
  const bool ppm = EndsWith(out, ".ppm");
  // Each kind of output depends on its own result only. Leaving before fopen keeps an earlier OUT
  // file from being emptied by a failed run.
  if (ppm ? picture.rgb.empty() : !saved) return 1;
  FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) return 1;
  if (ppm) {
    std::fprintf(file, "P6\n%u %u\n255\n", picture.width, picture.height);
    image = picture.rgb;
  }
  const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  // fclose stands first so that it runs even after a short write, and its result catches errors
  // that show up only when buffered bytes are flushed.
  return std::fclose(file) == 0 && written ? 0 : 1;
}
