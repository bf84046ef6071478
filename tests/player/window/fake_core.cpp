// A core library for start-up tests: the entry points and data exports the game program binds,
// loading any game. QARN_FAKE_CORE_FPS sets the frame rate it reports; built without
// retro_serialize when QARN_FAKE_CORE_NO_SERIALIZE is defined; with QARN_FAKE_CORE_GAME_RAM it maps a
// program RAM that carries the game's boot signature (and it still draws no picture).
#include <libretro.h>

#include <cstdlib>

#define EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) int nNeoScreenWidth = 320;
__attribute__((visibility("default"))) int nCindPitch = 640;
__attribute__((visibility("default"))) int nCindBpp = 2;
}

#ifdef QARN_FAKE_CORE_GAME_RAM
static retro_environment_t s_environment;
static uint16_t s_ram[0x200000 / 2];
EXPORT void retro_set_environment(retro_environment_t environment) { s_environment = environment; }
#else
EXPORT void retro_set_environment(retro_environment_t) {}
#endif
EXPORT void retro_set_video_refresh(retro_video_refresh_t) {}
EXPORT void retro_set_audio_sample(retro_audio_sample_t) {}
EXPORT void retro_set_audio_sample_batch(retro_audio_sample_batch_t) {}
EXPORT void retro_set_input_poll(retro_input_poll_t) {}
EXPORT void retro_set_input_state(retro_input_state_t) {}
EXPORT void retro_set_controller_port_device(unsigned, unsigned) {}
EXPORT void retro_init() {}
EXPORT bool retro_load_game_special(unsigned, const retro_game_info*, size_t) {
#ifdef QARN_FAKE_CORE_GAME_RAM
  s_ram[0x108 / 2] = 0x0223;
  s_ram[0x50B4 / 2] = 0x3D41;
  s_ram[0x50B6 / 2] = 0x0002;
  retro_memory_descriptor ram{};
  ram.ptr = s_ram;
  ram.len = sizeof(s_ram);
  retro_memory_map map{&ram, 1};
  s_environment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
#endif
  return true;
}
EXPORT void retro_get_system_av_info(retro_system_av_info* info) {
  const char* fps = std::getenv("QARN_FAKE_CORE_FPS");
  info->timing.fps = fps ? std::atof(fps) : 60.0;
  info->timing.sample_rate = 44100;
}
EXPORT void retro_run() {}
EXPORT void retro_reset() {}
EXPORT size_t retro_serialize_size() { return 16; }
#ifndef QARN_FAKE_CORE_NO_SERIALIZE
EXPORT bool retro_serialize(void*, size_t) { return true; }
#endif
EXPORT bool retro_unserialize(const void*, size_t) { return true; }
EXPORT void retro_unload_game() {}
EXPORT void retro_deinit() {}
