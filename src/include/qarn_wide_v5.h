// The names the core library qarn_wide_v5 exports. Hosts and tools include this header only;
// everything not declared through it is hidden inside the library.
#pragma once

#include <libretro.h>

#include <cstddef>
#include <cstdint>

#include "cind/cind.h"
#include "qarn/export.h"

// The libretro entry points the game program binds by name.
QARN_API void retro_set_environment(retro_environment_t cb);
QARN_API void retro_set_video_refresh(retro_video_refresh_t cb);
QARN_API void retro_set_audio_sample(retro_audio_sample_t cb);
QARN_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb);
QARN_API void retro_set_input_poll(retro_input_poll_t cb);
QARN_API void retro_set_input_state(retro_input_state_t cb);
QARN_API void retro_set_controller_port_device(unsigned port, unsigned device);
QARN_API void retro_init(void);
QARN_API bool retro_load_game_special(unsigned type, const struct retro_game_info* info, size_t num);
QARN_API void retro_get_system_av_info(struct retro_system_av_info* info);
QARN_API void retro_run(void);
QARN_API void retro_reset(void);
QARN_API size_t retro_serialize_size(void);
QARN_API bool retro_serialize(void* data, size_t size);
QARN_API bool retro_unserialize(const void* data, size_t size);
QARN_API void retro_unload_game(void);
QARN_API void retro_deinit(void);

// The rest of the libretro API, for hosts.
QARN_API unsigned retro_api_version(void);
QARN_API void retro_get_system_info(struct retro_system_info* info);
QARN_API bool retro_load_game(const struct retro_game_info* info);
QARN_API void retro_cheat_reset(void);
QARN_API void retro_cheat_set(unsigned index, bool enabled, const char* code);
QARN_API unsigned retro_get_region(void);
QARN_API void* retro_get_memory_data(unsigned id);
QARN_API size_t retro_get_memory_size(unsigned id);

// Data and functions the game program binds by name: the picture width it writes before every
// frame (320 or 426), the line pitch and bytes per pixel, the 68000's program counter, and for its
// input self test the diagnostic combo and player 1's input bytes.
QARN_API int32_t nNeoScreenWidth;
QARN_API int32_t nCindPitch;
QARN_API int32_t nCindBpp;
QARN_API uint32_t SekGetPC(int n);
QARN_API uint8_t* diag_input;
QARN_API uint8_t NeoJoy1[8];
QARN_API uint8_t NeoButton1[32];
