/*
 * Hosts a libretro core: it answers the core's callbacks for video, sound, input, settings and
 * logging, and drives it frame by frame. RunCoreFrame sets the picture width and calls core.run,
 * during which the core calls back into the functions here. The globals carry state between the
 * two sides: the flags for scripted input, direct boot and replay decide where buttons come from
 * and whether sound is queued. The checks on the game and its RAM depend on the memory map the
 * core hands to CoreEnvironment, and report no game until then. State capture, restore and
 * checksum are bundled as adapters for callers that replay frames.
 */
#include "player/core_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "player/input.h"
#include "player/netplay.h"
#include "player/present.h"
#include "player/sdl3_compat.h"
#include "player/settings.h"
#include "player/state_file.h"

VideoFrame videoFrame;
// 0 is libretro's default format, 15-bit color, which holds until the core sets another.
int corePixelFormat = 0;
// Raised by CoreVideoRefresh, not by RunCoreFrame, and saved and restored with the state. Timed
// input is measured against it.
uint32_t frameCounter = 0;
bool scriptedInput = false;
uint16_t scriptedInputWords[2] = {};
bool directBootActive = false;
uint32_t directBootStartFrame = 0;
bool replayMute = false;
int coreErrorCount = 0;
std::map<std::string, std::string> coreVariables;
uint64_t audioFramesReceived = 0;
uint64_t audioNonZeroSamples = 0;
// A view into the core's own memory, not owned here. Its data is null until a memory map with a
// fitting block arrives.
GameRamView gameRamView;

namespace {

// A message the core showed, written to the log already: the core logs every text it shows, and the
// log line that follows with the same text is not written a second time.
std::string shownMessage;

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The game's boot signature in program RAM, and the EX flags it keeps there.
constexpr size_t kGameRamMinimum = 0x110000;
// Both offsets lie below kGameRamMinimum, so the length test in GameSignaturePresent also covers
// the writes in UnlockExCharacters.
constexpr size_t kExFlagsOffset = 0x10E06A;
constexpr size_t kExModeOffset = 0x10E068;
constexpr unsigned kStartId = RETRO_DEVICE_ID_JOYPAD_START;

// Reads in the machine's own byte order and checks no bounds; the caller must have tested data and
// length. The copy avoids alignment trouble.
uint16_t RamWord(size_t offset) {
  uint16_t word;
  std::memcpy(&word, gameRamView.data + offset, sizeof(word));
  return word;
}

bool GameSignaturePresent() {
  // The pointer and length tests must stay in front: they keep RamWord from reading missing or
  // short memory.
  return gameRamView.data && gameRamView.length >= kGameRamMinimum && RamWord(0x108) == 0x0223 &&
         RamWord(0x50B4) == 0x3D41 && RamWord(0x50B6) == 0x0002;
}

// The list ends at an entry with a null key. The first choice is the default, so it becomes the
// stored value.
void SetVariables(const retro_variable* vars) {
  for (; vars && vars->key; ++vars) {
    const char* value = vars->value;
    const char* semicolon = value ? std::strchr(value, ';') : nullptr;
    // "Description; first|second": a value with nothing after its ';' has no values to offer.
    if (!semicolon || semicolon[1] == '\0') continue;
    // Skips the semicolon and the space after it: "Region; Japan|USA" gives "Japan".
    std::string first(semicolon + 2);
    size_t bar = first.find('|');
    if (bar != std::string::npos) first.resize(bar);
    coreVariables[vars->key] = first;
  }
}

bool GetVariable(retro_variable* var) {
  // These two keys have fixed answers, whatever the core declared for them.
  if (std::strcmp(var->key, "zyvo-diagnostic-input") == 0) {
    var->value = "None";
    return true;
  }
  if (std::strcmp(var->key, "zyvo-dipswitch-neocdz-Region") == 0) {
    var->value = "Japan";
    return true;
  }
  auto it = coreVariables.find(var->key);
  // The core receives a pointer into the map's string, valid until that key is stored again. An
  // unknown key gives null and false.
  var->value = it == coreVariables.end() ? nullptr : it->second.c_str();
  return it != coreVariables.end();
}

void SetMemoryMaps(const retro_memory_map* map) {
  for (unsigned i = 0; i < map->num_descriptors; ++i) {
    const retro_memory_descriptor& d = map->descriptors[i];
    // Only a block at address 0 of at least 2 MB counts as program RAM. If several fit, the last
    // one wins.
    if (d.start == 0 && d.len >= 0x200000 && d.ptr) {
      gameRamView.data = static_cast<uint8_t*>(d.ptr) + d.offset;
      gameRamView.length = d.len;
    }
  }
}

}  // namespace

bool CoreEnvironment(unsigned cmd, void* data) {
  switch (cmd) {
    // Lets the core pass null data for a repeated frame; CoreVideoRefresh then keeps the last
    // picture.
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
      *static_cast<bool*>(data) = true;
      return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE: {
      const auto* message = static_cast<const retro_message*>(data);
      if (message && message->msg) {
        shownMessage = WithoutLineEnd(message->msg);
        std::printf("%s\n", shownMessage.c_str());
      }
      return true;
    }
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      *static_cast<const char**>(data) = systemFolderUtf8;
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      corePixelFormat = *static_cast<const int*>(data);
      return corePixelFormat >= 0 && corePixelFormat <= 2;
    case RETRO_ENVIRONMENT_GET_VARIABLE:
      return GetVariable(static_cast<retro_variable*>(data));
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      SetVariables(static_cast<const retro_variable*>(data));
      return true;
    // The host does not change a variable behind the core's back, so the core need not read them
    // again.
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = false;
      return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<retro_log_callback*>(data)->log = CoreLog;
      return true;
    case RETRO_ENVIRONMENT_GET_LANGUAGE:
      *static_cast<unsigned*>(data) = RETRO_LANGUAGE_ENGLISH;
      return true;
    // Version 0 makes the core declare its options through SET_VARIABLES, the form SetVariables
    // parses.
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *static_cast<unsigned*>(data) = 0;
      return true;
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS:
      SetMemoryMaps(static_cast<const retro_memory_map*>(data));
      return true;
    // Accepted without being used. The geometry is not needed because each video refresh brings
    // its own size.
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_SUBSYSTEM_INFO:
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
      return true;
    default:
      return false;
  }
}

// Widens each channel to 0-255 and makes the pixel opaque. In RGB565, 0xF800 has red 31, and 31 *
// 255 / 31 = 255 gives 0xFFFF0000. In the 15-bit format, 0x4210 has 16 in each channel, which
// becomes 131 and gives 0xFF838383.
uint32_t ConvertCorePixel(uint32_t v, int format) {
  uint32_t r, g, b;
  if (format == RETRO_PIXEL_FORMAT_XRGB8888) return v | 0xFF000000u;
  if (format == RETRO_PIXEL_FORMAT_RGB565) {
    r = (v >> 11) * 255 / 31;
    g = ((v >> 5) & 0x3F) * 255 / 63;
    b = (v & 0x1F) * 255 / 31;
  } else {
    r = ((v >> 10) & 0x1F) * 255 / 31;
    g = ((v >> 5) & 0x1F) * 255 / 31;
    b = (v & 0x1F) * 255 / 31;
  }
  return 0xFF000000u | r << 16 | g << 8 | b;
}

void CoreVideoRefresh(const void* data, unsigned width, unsigned height, size_t pitch) {
  // Counts before the null test, so repeated frames count too.
  ++frameCounter;
  if (!data) return;
  // In the 4:3 mode the core still reports its wide geometry; never read beyond what it passed.
  unsigned used = width;
  if (core.neo_screen_width && *core.neo_screen_width == 320 && width > 320) used = 320;
  videoFrame.width = used;
  videoFrame.height = height;
  videoFrame.pixels.resize(static_cast<size_t>(used) * height);
  const auto* src = static_cast<const uint8_t*>(data);
  const int format = corePixelFormat;
  uint32_t* out = videoFrame.pixels.data();
  // Rows are pitch bytes apart, which can be more than the pixels used, so src steps by pitch and
  // not by width.
  for (unsigned y = 0; y < height; ++y, src += pitch) {
    if (format == RETRO_PIXEL_FORMAT_XRGB8888) {
      for (unsigned x = 0; x < used; ++x) {
        uint32_t v;
        std::memcpy(&v, src + 4 * x, 4);
        *out++ = v | 0xFF000000u;
      }
    } else {
      for (unsigned x = 0; x < used; ++x) {
        uint16_t v;
        std::memcpy(&v, src + 2 * x, 2);
        *out++ = ConvertCorePixel(v, format);
      }
    }
  }
  if (selfTestMode && !scriptedInput && !directBootActive && frameCounter % 120 == 0) PresentFrame();
}

size_t CoreAudioSampleBatch(const int16_t* data, size_t frames) {
  // Counted before the mute test, so the totals include sound that is never played.
  audioFramesReceived += frames;
  for (size_t i = 0; i < 2 * frames; ++i) audioNonZeroSamples += data[i] != 0;
  // Returning the full count tells the core that its sound was taken, even though it is dropped.
  if (!audioStream || selfTestMode || directBootActive || replayMute) return frames;
  // Sound is never waited for: more than about 250 ms queued is thrown away.
  if (SDL_GetAudioStreamQueued(audioStream) > 44100) SDL_ClearAudioStream(audioStream);
  static std::vector<int16_t> scaled;
  scaled.resize(2 * frames);
  const float volume = settings.Volume;
  // The cast back to 16 bits relies on a volume from 0 to 1.
  for (size_t i = 0; i < 2 * frames; ++i) scaled[i] = static_cast<int16_t>(static_cast<float>(data[i]) * volume);
  // The length is in bytes: two channels of two bytes make 4 per frame.
  SDL_PutAudioStreamData(audioStream, scaled.data(), static_cast<int>(frames * 4));
  return frames;
}

void CoreAudioSample(int16_t left, int16_t right) {
  const int16_t frame[2] = {left, right};
  CoreAudioSampleBatch(frame, 1);
}

// Nothing to do, since CoreInputState looks up each button when asked, but a core expects the
// callback to be set.
void CoreInputPoll() {}

// The sources have a fixed order: scripted words, then direct boot, then the self test, then the
// player's devices. The first two answer for all buttons, so real input cannot disturb them.
int16_t CoreInputState(unsigned port, unsigned device, unsigned, unsigned id) {
  if (port > 1 || device != RETRO_DEVICE_JOYPAD || id >= 16) return 0;
  if (scriptedInput) return (scriptedInputWords[port] >> id) & 1;
  if (directBootActive) {
    if (port != 0 || id != kStartId || GameIsRunning()) return 0;
    const uint32_t d = frameCounter - directBootStartFrame;
    // Start is held for 3 frames out of 30. Frames 41 to 59 leave remainders 11 to 29, so the
    // first press falls on frames 60 to 62 and the next on 90 to 92.
    return d >= 41 && d % 30 < 3;
  }
  if (selfTestMode && port == 0) {
    if (id == kStartId) {
      return (frameCounter >= 900 && frameCounter <= 904) || (frameCounter >= 1900 && frameCounter <= 1904);
    }
    if (id == RETRO_DEVICE_ID_JOYPAD_B) {
      return (frameCounter >= 2100 && frameCounter <= 2104) || (frameCounter >= 2300 && frameCounter <= 2304) ||
             (frameCounter >= 2500 && frameCounter <= 2504);
    }
  }
  return static_cast<int16_t>(InputQueryAction(port, id));
}

void CoreLog(enum retro_log_level level, const char* format, ...) {
  if (level >= RETRO_LOG_ERROR) ++coreErrorCount;
  va_list args;
  va_start(args, format);
  // Formatting uses up an argument list, so the measuring pass works on a copy and the writing
  // pass on the original.
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text(length > 0 ? size_t(length) : 0, '\0');
  // The extra byte is the terminator, which lands on the string's own closing zero.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  const bool shown = !shownMessage.empty() && WithoutLineEnd(text) == shownMessage;
  // Cleared whether it matched or not, so only the very next log line can be held back as a
  // repeat.
  shownMessage.clear();
  if (!shown) std::fputs(text.c_str(), stdout);
}

bool GameIsRunning() {
  // The signature can be in RAM while other code still runs, so the program counter must also be
  // within the first 2 MB. A core without get_pc is judged by the signature alone.
  return GameSignaturePresent() && (!core.get_pc || core.get_pc(0) < 0x200000);
}

void RunCoreFrame() {
  const int width = settings.Widescreen ? 426 : 320;
  *core.neo_screen_width = width;
  *core.pitch = width * *core.bpp;
  core.run();
}

// Runs frames without sound, pressing Start, until the game has run for 100 frames in a row. A
// single frame outside the game sets that count back to 0. 2400 frames or a quit request end it as
// well.
void CoreDirectBoot() {
  if (!settings.DirectBoot) return;
  directBootActive = true;
  directBootStartFrame = frameCounter;
  int running_in_a_row = 0;
  for (int frames = 0; !quitRequested && frames < 2400 && running_in_a_row < 100; ++frames) {
    RunCoreFrame();
    running_in_a_row = GameIsRunning() ? running_in_a_row + 1 : 0;
  }
  directBootActive = false;
  std::printf("DIRECT_BOOT frames=%d game=%d pc=%06x\n", static_cast<int>(frameCounter - directBootStartFrame),
              GameIsRunning() ? 1 : 0, core.get_pc ? core.get_pc(0) : 0u);
  SDL_ClearAudioStream(audioStream);
}

// The layout is four bytes of frame counter, lowest first, then the core's state: counter
// 0x12345678 is stored as 78 56 34 12. RestoreStateBuffer depends on this order.
StateBuffer CaptureStateBuffer() {
  const size_t n = core.serialize_size();
  StateBuffer state(n + 4, 0);
  for (int i = 0; i < 4; ++i) state[i] = static_cast<uint8_t>(frameCounter >> (8 * i));
  if (!core.serialize(state.data() + 4, n)) CheckSdl(false, "Netplay save");
  return state;
}

bool RestoreStateBuffer(const StateBuffer& state) {
  // A buffer of the wrong size is refused before anything has changed.
  if (state.size() != core.serialize_size() + 4) return false;
  frameCounter = static_cast<uint32_t>(state[0]) | static_cast<uint32_t>(state[1]) << 8 |
                 static_cast<uint32_t>(state[2]) << 16 | static_cast<uint32_t>(state[3]) << 24;
  // The sound still queued belongs to the frames being left behind.
  SDL_ClearAudioStream(audioStream);
  return core.unserialize(state.data() + 4, state.size() - 4);
}

uint64_t GameRamChecksum() {
  // The offset basis is the hash of zero bytes, so missing RAM counts as empty.
  if (!gameRamView.data) return kFnvOffsetBasis;
  return Fnv1a64(gameRamView.data, gameRamView.length);
}

bool UnlockExCharacters() {
  // Refused in netplay or in a lobby, where changing the RAM on one side only would make the two
  // games differ.
  if (!GameSignaturePresent() || NetplayIsActive() || SteamLobbyId() != 0) return false;
  // Sets the low five bits and keeps the others: 0x40 becomes 0x5F.
  gameRamView.data[kExFlagsOffset] |= 0x1F;
  gameRamView.data[kExModeOffset] = 4;
  return true;
}

StateAdapters MakeStateAdapters() {
  StateAdapters adapters;
  adapters.save_state = [] { return CaptureStateBuffer(); };
  adapters.load_state = [](const StateBuffer& state) { return RestoreStateBuffer(state); };
  // inputs must hold two words, one for each port, with bit n standing for button id n. The flags
  // are up only for this one frame, so frames run elsewhere read the usual input and play their
  // sound.
  adapters.run_frame = [](const uint16_t* inputs, bool replaying) {
    scriptedInputWords[0] = inputs[0];
    scriptedInputWords[1] = inputs[1];
    scriptedInput = true;
    replayMute = replaying;
    RunCoreFrame();
    scriptedInput = false;
    replayMute = false;
  };
  adapters.ram_checksum = [] { return GameRamChecksum(); };
  return adapters;
}
