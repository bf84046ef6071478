// State the game program's parts share. One process, one thread: everything here lives on the main
// thread, the core included (it runs inside the libretro calls).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <libretro.h>

struct SDL_Window;
struct SDL_Renderer;
struct SDL3_AudioStream;
struct PlatformLibrary;

// StateBuffer (one saved state: u32 frame counter, little-endian, then retro_serialize_size bytes
// of core state) and StateAdapters (the four callables the online play drives the core through).
#include "rbk/state_adapters.h"

// The last picture of the core as 0xAARRGGBB words, row after row; empty before the first frame.
struct VideoFrame {
  std::vector<uint32_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The core's 68000 program RAM as its memory map gives it: host-order 16-bit words, so the byte at
// offset n is the 68000 byte at address n XOR 1. Owned by the core; valid while the game is loaded.
struct GameRamView {
  uint8_t* data = nullptr;
  size_t length = 0;
};

// The core library and what the program binds in it by name.
struct CoreBinding {
  PlatformLibrary* module = nullptr;
  void (*set_environment)(retro_environment_t) = nullptr;
  void (*set_video_refresh)(retro_video_refresh_t) = nullptr;
  void (*set_audio_sample)(retro_audio_sample_t) = nullptr;
  void (*set_audio_sample_batch)(retro_audio_sample_batch_t) = nullptr;
  void (*set_input_poll)(retro_input_poll_t) = nullptr;
  void (*set_input_state)(retro_input_state_t) = nullptr;
  void (*set_controller_port_device)(unsigned, unsigned) = nullptr;
  void (*init)() = nullptr;
  bool (*load_game_special)(unsigned, const retro_game_info*, size_t) = nullptr;
  void (*get_system_av_info)(retro_system_av_info*) = nullptr;
  void (*run)() = nullptr;
  void (*reset)() = nullptr;
  size_t (*serialize_size)() = nullptr;
  bool (*serialize)(void*, size_t) = nullptr;
  bool (*unserialize)(const void*, size_t) = nullptr;
  void (*unload_game)() = nullptr;
  void (*deinit)() = nullptr;
  unsigned (*get_pc)(int) = nullptr;  // SekGetPC, optional
  int* neo_screen_width = nullptr;    // nNeoScreenWidth
  int* pitch = nullptr;               // nCindPitch
  int* bpp = nullptr;                 // nCindBpp
};

// Command-line switches of the self tests.
struct TestFlags {
  bool selfTestMode = false;
  bool gpuTest = false;
  bool hotplugTest = false;
  bool widescreenTest = false;
  bool prepareTest = false;
  bool startInputTest = false;
  bool d3d11Test = false;
  bool overlayTest = false;
  bool menuTest = false;
  bool steamCheck = false;
  bool rollbackTest = false;
};

extern TestFlags testFlags;
extern bool& selfTestMode;  // testFlags.selfTestMode

extern std::string programFolder;  // UTF-8, without a trailing separator
extern std::string runtimeFolder;  // programFolder + "/qarn-runtime" (or "/qarn-selftest")
extern char systemFolderUtf8[1024];

extern SDL_Window* gameWindow;
extern SDL_Renderer* gameRenderer;
extern bool glPresenterActive;
extern SDL3_AudioStream* audioStream;
extern CoreBinding core;

extern bool quitRequested;
extern bool menuOpen;
extern bool menuQuitRequested;
extern bool resetRequested;
extern uint64_t lastLobbyId;
extern std::string screenshotPath;

// A path in the runtime folder.
std::string RuntimePath(const std::string& name);

// Raises a runtime error "what: <SDL's error text>" unless ok.
void CheckSdl(bool ok, const char* what);

// The one way a core frame runs: picture width and pitch for this frame, then retro_run.
void RunCoreFrame();
