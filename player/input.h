// Keyboards and game controllers as the ten actions of each of the two players, the hotkeys of the
// game window, binding captures started from the menu, and the borderless-window switch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/sdl3_compat.h"
#include "platform/xinput/xinput.h"

enum InputMode : int32_t { Automatic = 0, KeyboardOnly = 1, SdlDevice = 2, XInputPad = 3, RawJoystick = 4 };

// One action's controller binding. kind: 0 gamepad button, 1 joystick button, 2 joystick hat,
// 3 joystick axis, 4 XInput button (index is then the button mask).
struct PadBinding {
  int32_t kind = 0;
  int32_t index = 0;
  int32_t value = 0;  // hat direction bit, axis sign (+1/-1), else 0
};

struct PlayerInputConfig {
  int32_t mode = Automatic;
  int32_t xinput = 0;
  bool keyboard = true;
  std::string device;
  int32_t keys[10] = {};
  PadBinding binds[10];
};

struct InputDevice {
  SDL3_JoystickID id = 0;
  SDL_Gamepad* gamepad = nullptr;
  SDL_Joystick* joystick = nullptr;  // owned only when gamepad is null
  std::string name;
  std::string key;
};

constexpr int kActionCount = 10;
extern const char* const kActionLabels[kActionCount];
// Default keys of players 1 and 2, default pad bindings, default XInput masks, by action.
extern const int32_t kDefaultKeys[2][kActionCount];
extern const PadBinding kDefaultPadBindings[kActionCount];
extern const PadBinding kJoystickPadBindings[kActionCount];
extern const uint16_t kDefaultXInputMasks[kActionCount];

constexpr int kScancodeEsc = 41, kScancodeF1 = 58, kScancodeF2 = 59, kScancodeF3 = 60, kScancodeF4 = 61,
              kScancodeF8 = 65, kScancodeF9 = 66, kScancodeF10 = 67, kScancodeF11 = 68;

extern PlayerInputConfig playerInput[2];
extern std::vector<InputDevice> inputDevices;
extern uint8_t keyState[512];
extern SDL_Window* inputWindow;
extern bool ignoreFocus;
extern uint64_t inputBlockedUntil;
extern int bindCapturePlayer;
extern int bindCaptureAction;
extern int bindCaptureKind;
extern bool xinputCaptureArmed;
extern uint64_t nextDevicePoll;
extern bool borderlessActive;
extern XInputGetStateFunction xinputGetState;

void PumpEvents();
// One event of the pump; while the Steam overlay holds the input, events are dropped.
void PumpEvent(const SDL_Event& event, bool overlay_held);
void HandleInputEvent(const SDL_Event& event);
void InputPollDevices();
void InputScanDevices();
// 0 or 1 for libretro joypad id of player (0 = player 1).
int InputQueryAction(unsigned player, unsigned id);
bool InputReadAction(unsigned player, int action);
void SetBorderlessWindow(bool on);
void InputShutdown();
void InputCloseDevices();

// The device key text: GUID, "/" and the serial when there is one, "#" and the count of earlier
// controllers with the same text in one scan (counts: text before '#' -> number seen).
std::string DeviceKeyText(SDL_Joystick* joystick, std::vector<std::pair<std::string, int>>& counts);
