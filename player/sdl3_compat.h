// The SDL 3 calls the game program makes, on SDL 2.26.
//
// SDL 2 has most of them under other names; where it lacks a concept the mapping says how it is
// made here:
// - Joysticks are named by instance id, never by device index. SDL 2's instance ids start at 0,
//   which SDL 3 keeps for "no joystick", so an SDL3_JoystickID is SDL 2's id + 1. Every call and
//   every event accessor below converts; the program never sees a device index.
// - The audio stream is a playback device with a queue: data put in is queued, the queue can be
//   measured and cleared, and SDL converts the format to the device's.
// - Virtual joysticks, gamepad mappings, renderers by driver name and surfaces read back from a
//   renderer follow SDL 3's results: true/non-null for success, 0 for a failed attach.
// SDL 2 functions whose name and meaning SDL 3 kept are called directly, with SDL 2's results.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

// SDL 3 counts milliseconds in 64 bits.
#define SDL_GetTicks SDL_GetTicks64

#define SDL_INIT_GAMEPAD SDL_INIT_GAMECONTROLLER
#define SDL_AddGamepadMappingsFromFile SDL_GameControllerAddMappingsFromFile

using SDL_Gamepad = SDL_GameController;
using SDL3_JoystickID = Uint32;
using SDL3_DisplayID = Uint32;

// ---- Hints: two of SDL 3's names differ from SDL 2's ----

inline bool SDL3_SetHint(const char* name, const char* value) {
  if (std::strcmp(name, "SDL_VIDEO_DRIVER") == 0) name = SDL_HINT_VIDEODRIVER;
  if (std::strcmp(name, "SDL_AUDIO_DRIVER") == 0) name = SDL_HINT_AUDIODRIVER;
  return SDL_SetHint(name, value) == SDL_TRUE;
}

// ---- Joysticks and gamepads by id ----

inline SDL3_JoystickID SDL3_IdFromInstance(SDL_JoystickID instance) {
  return instance < 0 ? 0 : static_cast<SDL3_JoystickID>(instance) + 1;
}

// The current device index of a joystick id, -1 when it is not attached.
inline int SDL3_DeviceIndex(SDL3_JoystickID id) {
  if (id == 0) return -1;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == static_cast<SDL_JoystickID>(id - 1)) return i;
  }
  return -1;
}

// The attached joysticks in SDL's order; free the array with SDL_free.
inline SDL3_JoystickID* SDL_GetJoysticks(int* count) {
  const int n = std::max(SDL_NumJoysticks(), 0);
  auto* ids = static_cast<SDL3_JoystickID*>(SDL_malloc(sizeof(SDL3_JoystickID) * (static_cast<size_t>(n) + 1)));
  if (!ids) {
    if (count) *count = 0;
    return nullptr;
  }
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    SDL3_JoystickID id = SDL3_IdFromInstance(SDL_JoystickGetDeviceInstanceID(i));
    if (id != 0) ids[kept++] = id;
  }
  ids[kept] = 0;
  if (count) *count = kept;
  return ids;
}

inline bool SDL_IsGamepad(SDL3_JoystickID id) {
  int index = SDL3_DeviceIndex(id);
  return index >= 0 && SDL_IsGameController(index) == SDL_TRUE;
}

inline SDL_Gamepad* SDL_OpenGamepad(SDL3_JoystickID id) {
  int index = SDL3_DeviceIndex(id);
  if (index < 0) {
    SDL_SetError("Joystick %u is not attached", id);
    return nullptr;
  }
  return SDL_GameControllerOpen(index);
}

inline SDL_Joystick* SDL_OpenJoystick(SDL3_JoystickID id) {
  int index = SDL3_DeviceIndex(id);
  if (index < 0) {
    SDL_SetError("Joystick %u is not attached", id);
    return nullptr;
  }
  return SDL_JoystickOpen(index);
}

inline SDL3_JoystickID SDL_GetJoystickID(SDL_Joystick* joystick) {
  return SDL3_IdFromInstance(SDL_JoystickInstanceID(joystick));
}

inline SDL_Joystick* SDL_GetGamepadJoystick(SDL_Gamepad* gamepad) { return SDL_GameControllerGetJoystick(gamepad); }
inline void SDL_CloseGamepad(SDL_Gamepad* gamepad) { SDL_GameControllerClose(gamepad); }
inline void SDL_CloseJoystick(SDL_Joystick* joystick) { SDL_JoystickClose(joystick); }
inline const char* SDL_GetJoystickName(SDL_Joystick* joystick) { return SDL_JoystickName(joystick); }
inline SDL_GUID SDL_GetJoystickGUID(SDL_Joystick* joystick) { return SDL_JoystickGetGUID(joystick); }
inline const char* SDL_GetJoystickSerial(SDL_Joystick* joystick) { return SDL_JoystickGetSerial(joystick); }
inline int SDL_GetNumJoystickAxes(SDL_Joystick* joystick) { return SDL_JoystickNumAxes(joystick); }
inline int SDL_GetNumJoystickButtons(SDL_Joystick* joystick) { return SDL_JoystickNumButtons(joystick); }
inline int SDL_GetNumJoystickHats(SDL_Joystick* joystick) { return SDL_JoystickNumHats(joystick); }
inline Sint16 SDL_GetJoystickAxis(SDL_Joystick* joystick, int axis) { return SDL_JoystickGetAxis(joystick, axis); }
inline bool SDL_GetJoystickButton(SDL_Joystick* joystick, int button) {
  return SDL_JoystickGetButton(joystick, button) != 0;
}
inline Uint8 SDL_GetJoystickHat(SDL_Joystick* joystick, int hat) { return SDL_JoystickGetHat(joystick, hat); }
inline void SDL_UpdateJoysticks() { SDL_JoystickUpdate(); }

inline SDL_GUID SDL_GetJoystickGUIDForID(SDL3_JoystickID id) {
  int index = SDL3_DeviceIndex(id);
  if (index < 0) return SDL_GUID{};
  return SDL_JoystickGetDeviceGUID(index);
}

// SDL 3's gamepad buttons 0-20 are SDL 2's controller buttons; 21-25 (extra misc buttons) do not
// exist in SDL 2 and read as released.
enum : int {
  SDL_GAMEPAD_BUTTON_SOUTH = 0,
  SDL_GAMEPAD_BUTTON_EAST = 1,
  SDL_GAMEPAD_BUTTON_WEST = 2,
  SDL_GAMEPAD_BUTTON_NORTH = 3,
  SDL_GAMEPAD_BUTTON_BACK = 4,
  SDL_GAMEPAD_BUTTON_START = 6,
  SDL_GAMEPAD_BUTTON_LEFT_STICK = 7,
  SDL_GAMEPAD_BUTTON_RIGHT_STICK = 8,
  SDL_GAMEPAD_BUTTON_LEFT_SHOULDER = 9,
  SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER = 10,
  SDL_GAMEPAD_BUTTON_DPAD_UP = 11,
  SDL_GAMEPAD_BUTTON_DPAD_DOWN = 12,
  SDL_GAMEPAD_BUTTON_DPAD_LEFT = 13,
  SDL_GAMEPAD_BUTTON_DPAD_RIGHT = 14,
  SDL_GAMEPAD_BUTTON_COUNT = 26,
};
enum : int {
  SDL_GAMEPAD_AXIS_LEFTX = 0,
  SDL_GAMEPAD_AXIS_LEFTY = 1,
  SDL_GAMEPAD_AXIS_RIGHTX = 2,
  SDL_GAMEPAD_AXIS_RIGHTY = 3,
  SDL_GAMEPAD_AXIS_LEFT_TRIGGER = 4,  // 0..32767
  SDL_GAMEPAD_AXIS_RIGHT_TRIGGER = 5,
};

// The kinds of gamepad the program tells apart (SDL 2's values; compared by name only).
enum : int {
  SDL_GAMEPAD_TYPE_UNKNOWN = SDL_CONTROLLER_TYPE_UNKNOWN,
  SDL_GAMEPAD_TYPE_XBOX360 = SDL_CONTROLLER_TYPE_XBOX360,
  SDL_GAMEPAD_TYPE_XBOXONE = SDL_CONTROLLER_TYPE_XBOXONE,
};

inline int SDL_GetGamepadTypeForID(SDL3_JoystickID id) {
  int index = SDL3_DeviceIndex(id);
  if (index < 0) return SDL_GAMEPAD_TYPE_UNKNOWN;
  return static_cast<int>(SDL_GameControllerTypeForIndex(index));
}

inline bool SDL_GetGamepadButton(SDL_Gamepad* gamepad, int button) {
  if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return false;
  return SDL_GameControllerGetButton(gamepad, static_cast<SDL_GameControllerButton>(button)) != 0;
}

inline Sint16 SDL_GetGamepadAxis(SDL_Gamepad* gamepad, int axis) {
  return SDL_GameControllerGetAxis(gamepad, static_cast<SDL_GameControllerAxis>(axis));
}

inline const char* SDL_GetGamepadStringForButton(int button) {
  if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return nullptr;
  return SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
}

// The mapping line of a gamepad; free it with SDL_free.
inline char* SDL_GetGamepadMapping(SDL_Gamepad* gamepad) { return SDL_GameControllerMapping(gamepad); }

// SDL 2 keys mappings by the line's GUID. Its GUIDs carry a name checksum that the line's GUID
// does not count: a mapping meant for one joystick names that checksum in a "crc:" field (any other
// checksum field is dropped), or SDL's own mapping of the device keeps priority.
inline bool SDL_SetGamepadMapping(SDL3_JoystickID id, const char* mapping) {
  if (!mapping) return false;
  std::string line = mapping;
  for (size_t at; (at = line.find(",crc:")) != std::string::npos;) {
    const size_t end = line.find(',', at + 1);
    line.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  const SDL_GUID guid = SDL_GetJoystickGUIDForID(id);
  const unsigned crc = guid.data[2] | guid.data[3] << 8;
  if (crc != 0) {
    char field[16];
    SDL_snprintf(field, sizeof(field), ",crc:%04x", crc);
    if (!line.empty() && line.back() == ',') line.pop_back();
    line += field;
  }
  return SDL_GameControllerAddMapping(line.c_str()) >= 0;
}

// ---- Virtual joysticks ----

inline void SDL_INIT_INTERFACE(SDL_VirtualJoystickDesc* desc) {
  std::memset(desc, 0, sizeof(*desc));
  desc->version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
}

inline SDL3_JoystickID SDL_AttachVirtualJoystick(const SDL_VirtualJoystickDesc* desc) {
  int index = SDL_JoystickAttachVirtualEx(desc);
  return index < 0 ? 0 : SDL3_IdFromInstance(SDL_JoystickGetDeviceInstanceID(index));
}

inline bool SDL_DetachVirtualJoystick(SDL3_JoystickID id) {
  int index = SDL3_DeviceIndex(id);
  return index >= 0 && SDL_JoystickDetachVirtual(index) == 0;
}

inline bool SDL_SetJoystickVirtualAxis(SDL_Joystick* joystick, int axis, Sint16 value) {
  return SDL_JoystickSetVirtualAxis(joystick, axis, value) == 0;
}
inline bool SDL_SetJoystickVirtualButton(SDL_Joystick* joystick, int button, bool down) {
  return SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0) == 0;
}
inline bool SDL_SetJoystickVirtualHat(SDL_Joystick* joystick, int hat, Uint8 value) {
  return SDL_JoystickSetVirtualHat(joystick, hat, value) == 0;
}

// ---- Events ----

enum : Uint32 {
  SDL_EVENT_QUIT = SDL_QUIT,
  SDL_EVENT_KEY_DOWN = SDL_KEYDOWN,
  SDL_EVENT_KEY_UP = SDL_KEYUP,
  SDL_EVENT_GAMEPAD_ADDED = SDL_CONTROLLERDEVICEADDED,
  SDL_EVENT_GAMEPAD_REMOVED = SDL_CONTROLLERDEVICEREMOVED,
  SDL_EVENT_GAMEPAD_REMAPPED = SDL_CONTROLLERDEVICEREMAPPED,
  SDL_EVENT_GAMEPAD_BUTTON_DOWN = SDL_CONTROLLERBUTTONDOWN,
  SDL_EVENT_JOYSTICK_ADDED = SDL_JOYDEVICEADDED,
  SDL_EVENT_JOYSTICK_REMOVED = SDL_JOYDEVICEREMOVED,
  SDL_EVENT_JOYSTICK_AXIS_MOTION = SDL_JOYAXISMOTION,
  SDL_EVENT_JOYSTICK_HAT_MOTION = SDL_JOYHATMOTION,
  SDL_EVENT_JOYSTICK_BUTTON_DOWN = SDL_JOYBUTTONDOWN,
  // SDL 2 reports focus as a kind of window event; it gets a type of its own here.
  SDL_EVENT_WINDOW_FOCUS_LOST = SDL_LASTEVENT + 1,
};

inline Uint32 SDL3_EventType(const SDL_Event& event) {
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
    return SDL_EVENT_WINDOW_FOCUS_LOST;
  }
  return event.type;
}

inline int SDL3_EventScancode(const SDL_Event& event) { return event.key.keysym.scancode; }
inline bool SDL3_EventRepeat(const SDL_Event& event) { return event.key.repeat != 0; }

// The joystick id of a gamepad-button or joystick axis, hat or button event.
inline SDL3_JoystickID SDL3_EventWhich(const SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      return SDL3_IdFromInstance(event.cbutton.which);
    case SDL_JOYAXISMOTION:
      return SDL3_IdFromInstance(event.jaxis.which);
    case SDL_JOYHATMOTION:
      return SDL3_IdFromInstance(event.jhat.which);
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      return SDL3_IdFromInstance(event.jbutton.which);
    default:
      return 0;
  }
}

// A key event as the program makes them for itself: type, scancode, nothing else.
inline SDL_Event SDL3_KeyEvent(Uint32 type, int scancode) {
  SDL_Event event;
  std::memset(&event, 0, sizeof(event));
  event.type = type;
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  event.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
  return event;
}

// ---- Audio stream: a queued playback device ----

#define SDL_AUDIO_S16LE AUDIO_S16LSB
#define SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK 0u

struct SDL3_AudioSpec {
  SDL_AudioFormat format;
  int channels;
  int freq;
};

struct SDL3_AudioStream {
  SDL_AudioDeviceID device;
};

inline SDL3_AudioStream* SDL_OpenAudioDeviceStream(Uint32, const SDL3_AudioSpec* spec, void*, void*) {
  SDL_AudioSpec want;
  std::memset(&want, 0, sizeof(want));
  want.freq = spec->freq;
  want.format = spec->format;
  want.channels = static_cast<Uint8>(spec->channels);
  want.samples = 1024;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device == 0) return nullptr;
  return new SDL3_AudioStream{device};
}

inline bool SDL_ResumeAudioStreamDevice(SDL3_AudioStream* stream) {
  if (!stream) return SDL_SetError("No audio stream") == 0;
  SDL_PauseAudioDevice(stream->device, 0);
  return true;
}

inline int SDL_GetAudioStreamQueued(SDL3_AudioStream* stream) {
  return stream ? static_cast<int>(SDL_GetQueuedAudioSize(stream->device)) : -1;
}

inline bool SDL_ClearAudioStream(SDL3_AudioStream* stream) {
  if (!stream) return false;
  SDL_ClearQueuedAudio(stream->device);
  return true;
}

inline bool SDL_PutAudioStreamData(SDL3_AudioStream* stream, const void* data, int bytes) {
  return stream && SDL_QueueAudio(stream->device, data, static_cast<Uint32>(bytes)) == 0;
}

inline void SDL_DestroyAudioStream(SDL3_AudioStream* stream) {
  if (!stream) return;
  SDL_CloseAudioDevice(stream->device);
  delete stream;
}

// ---- Renderer, textures and surfaces ----

// A renderer by driver name; nullptr lets SDL choose, preferring accelerated drivers.
inline SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, const char* name) {
  int index = -1;
  if (name) {
    const int count = SDL_GetNumRenderDrivers();
    for (int i = 0; i < count && index < 0; ++i) {
      SDL_RendererInfo info;
      if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, name) == 0) index = i;
    }
    if (index < 0) {
      SDL_SetError("Couldn't find matching render driver");
      return nullptr;
    }
  }
  return SDL_CreateRenderer(window, index, 0);
}

inline const char* SDL_GetRendererName(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  return SDL_GetRendererInfo(renderer, &info) == 0 ? info.name : nullptr;
}

inline bool SDL_SetRenderVSync(SDL_Renderer* renderer, int vsync) { return SDL_RenderSetVSync(renderer, vsync) == 0; }

inline bool SDL_GetCurrentRenderOutputSize(SDL_Renderer* renderer, int* w, int* h) {
  return SDL_GetRendererOutputSize(renderer, w, h) == 0;
}

#define SDL_SCALEMODE_NEAREST SDL_ScaleModeNearest
#define SDL_SCALEMODE_LINEAR SDL_ScaleModeLinear

// SDL 2 modulates with bytes: factors above 1 are cut to 1 (the caller brightens those itself).
inline bool SDL_SetTextureColorModFloat(SDL_Texture* texture, float r, float g, float b) {
  auto byte = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return SDL_SetTextureColorMod(texture, byte(r), byte(g), byte(b)) == 0;
}

inline bool SDL_RenderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* source,
                              const SDL_FRect* target) {
  SDL_Rect src;
  if (source) {
    src = SDL_Rect{static_cast<int>(source->x), static_cast<int>(source->y), static_cast<int>(source->w),
                   static_cast<int>(source->h)};
  }
  return SDL_RenderCopyF(renderer, texture, source ? &src : nullptr, target) == 0;
}

inline bool SDL_RenderFillRect(SDL_Renderer* renderer, const SDL_FRect* rect) {
  return SDL_RenderFillRectF(renderer, rect) == 0;
}

// The renderer's whole output as a new ARGB8888 surface; nullptr on failure.
inline SDL_Surface* SDL_RenderReadPixels(SDL_Renderer* renderer, const SDL_Rect*) {
  int w = 0;
  int h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return nullptr;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) != 0) {
    SDL_FreeSurface(surface);
    return nullptr;
  }
  return surface;
}

inline SDL_Surface* SDL_CreateSurfaceFrom(int w, int h, Uint32 format, void* pixels, int pitch) {
  return SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, pitch, format);
}
inline void SDL_DestroySurface(SDL_Surface* surface) { SDL_FreeSurface(surface); }

// ---- Windows, displays, mouse ----

inline SDL_Window* SDL_CreateWindow(const char* title, int w, int h, Uint32 flags) {
  return SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, flags);
}

// Display ids are SDL 2's display indexes + 1; 0 is no display.
inline SDL3_DisplayID SDL_GetDisplayForWindow(SDL_Window* window) {
  int index = SDL_GetWindowDisplayIndex(window);
  return index < 0 ? 0 : static_cast<SDL3_DisplayID>(index) + 1;
}
inline SDL3_DisplayID SDL_GetPrimaryDisplay() { return SDL_GetNumVideoDisplays() > 0 ? 1 : 0; }
inline bool SDL3_GetDisplayBounds(SDL3_DisplayID display, SDL_Rect* rect) {
  return display != 0 && SDL_GetDisplayBounds(static_cast<int>(display) - 1, rect) == 0;
}

inline bool SDL_SetWindowBordered(SDL_Window* window, bool bordered) {
  SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
  return true;
}
// SDL 2 carries window changes out as they are asked for.
inline bool SDL_SyncWindow(SDL_Window*) { return true; }

inline bool SDL_SetWindowRelativeMouseMode(SDL_Window*, bool on) {
  return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}
inline bool SDL_GetWindowRelativeMouseMode(SDL_Window*) { return SDL_GetRelativeMouseMode() == SDL_TRUE; }
inline bool SDL_SetWindowMouseGrab(SDL_Window* window, bool on) {
  SDL_SetWindowMouseGrab(window, on ? SDL_TRUE : SDL_FALSE);
  return true;
}
inline bool SDL_CaptureMouse(bool on) { return SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE) == 0; }
inline bool SDL_ShowCursor() { return SDL_ShowCursor(SDL_ENABLE) >= 0; }
inline bool SDL3_CursorVisible() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

inline void SDL_GL_DestroyContext(SDL_GLContext context) { SDL_GL_DeleteContext(context); }
