// The game program's side of the libretro API: the callbacks the core calls, what they make of the
// picture, sound, log and variables, the answers to its input queries, and state capture and
// restore as StateBuffers.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "player/frontend.h"

extern VideoFrame videoFrame;
extern int corePixelFormat;  // 0 0RGB1555 (before the core sets one), 1 XRGB8888, 2 RGB565
extern uint32_t frameCounter;
extern bool scriptedInput;
extern uint16_t scriptedInputWords[2];
extern bool directBootActive;
extern uint32_t directBootStartFrame;
extern bool replayMute;
extern int coreErrorCount;
extern std::map<std::string, std::string> coreVariables;
extern uint64_t audioFramesReceived;
extern uint64_t audioNonZeroSamples;
extern GameRamView gameRamView;

// The callbacks handed to the core.
bool CoreEnvironment(unsigned cmd, void* data);
void CoreVideoRefresh(const void* data, unsigned width, unsigned height, size_t pitch);
void CoreAudioSample(int16_t left, int16_t right);
size_t CoreAudioSampleBatch(const int16_t* data, size_t frames);
void CoreInputPoll();
int16_t CoreInputState(unsigned port, unsigned device, unsigned index, unsigned id);
void CoreLog(enum retro_log_level level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One pixel of the core's format as 0xFFRRGGBB.
uint32_t ConvertCorePixel(uint32_t value, int format);

StateBuffer CaptureStateBuffer();
bool RestoreStateBuffer(const StateBuffer& state);

// The game itself runs (not the console's BIOS screens).
bool GameIsRunning();
// Presses Start until the game runs, when the DirectBoot setting is on.
void CoreDirectBoot();
// Sets the EX characters' flags in game memory; false (nothing written) when the game does not run
// or online play is under way.
bool UnlockExCharacters();

// FNV-1a 64 over the game RAM in memory order; the offset basis without a memory map.
uint64_t GameRamChecksum();

StateAdapters MakeStateAdapters();
