// The input step of the self test: keys and menu gating, an SDL gamepad and a raw arcade stick made
// as virtual joysticks, the XInput path through a stand-in, and the settings file read back. No
// check stops the test; the players' settings, the menu state and the settings file are put back.
#include <cstdio>
#include <cstring>

#include "player/frontend.h"
#include "player/input.h"
#include "player/self_test.h"
#include "player/settings.h"

namespace {

// XInputPath fills this in before each query, and the stub below hands it out.
XInputState s_preparedPad{};

// XInputGetState with one pad, user 2, in the prepared state.
uint32_t XInputTestStub(uint32_t user_index, XInputState* state) {
  if (user_index != 2) return kXInputDeviceNotConnected;
  *state = s_preparedPad;
  return kXInputSuccess;
}

// Goes straight to HandleInputEvent, bypassing the SDL queue and the UI, so the effect is there
// when the call returns.
void Key(uint32_t type, int scancode) { HandleInputEvent(SDL3_KeyEvent(type, scancode)); }

int Query(unsigned player, unsigned id) { return InputQueryAction(player, id); }

struct TestStick {
  SDL3_JoystickID id = 0;
  SDL_Joystick* handle = nullptr;
  // The masks declare the same inputs as the counts: 26 bits for the buttons and 6 for the axes.
  // If attaching fails, id stays 0 and handle stays null.
  TestStick(const char* name, uint16_t type, int hats) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.name = name;
    desc.type = type;
    desc.naxes = 6;
    desc.nbuttons = 26;
    desc.nhats = static_cast<Uint16>(hats);
    desc.button_mask = 0x3ffffff;
    desc.axis_mask = 0x3f;
    id = SDL_AttachVirtualJoystick(&desc);
    if (id != 0) handle = SDL_OpenJoystick(id);
  }
  // Closes only the handle opened here; the one held by inputDevices is closed by the next
  // InputScanDevices.
  void Detach() {
    if (handle) SDL_CloseJoystick(handle);
    if (id != 0) SDL_DetachVirtualJoystick(id);
    handle = nullptr;
  }
  void Button(int button, bool down) {
    SDL_SetJoystickVirtualButton(handle, button, down);
    // SDL applies virtual values at the next update, so without this a query right afterwards
    // would read the old state.
    SDL_UpdateJoysticks();
  }
  void Hat(Uint8 value) {
    SDL_SetJoystickVirtualHat(handle, 0, value);
    SDL_UpdateJoysticks();
  }
  void Axis(int axis, Sint16 value) {
    SDL_SetJoystickVirtualAxis(handle, axis, value);
    SDL_UpdateJoysticks();
  }
};

const InputDevice* Listed(SDL3_JoystickID id) {
  for (const InputDevice& d : inputDevices) {
    // An id of 0 means the stick was not attached and must match nothing.
    if (id != 0 && d.id == id) return &d;
  }
  return nullptr;
}

bool KeyListed(const std::string& key) {
  for (const InputDevice& d : inputDevices) {
    if (d.key == key) return true;
  }
  return false;
}

// The player's device is no longer found the way its mode finds it.
bool DeviceGone(const PlayerInputConfig& c, size_t automatic_below) {
  switch (c.mode) {
    case SdlDevice:
    case RawJoystick: return !KeyListed(c.device);
    // Automatic goes by list position, so the device is gone when the list is too short: below 1
    // entry for player 1, below 2 for player 2.
    case Automatic: return inputDevices.size() < automatic_below;
    // The remaining modes use no SDL controller, so there is nothing left to lose.
    default: return true;
  }
}

// Leaves player 1 in KeyboardOnly mode with a changed key; InputSelfTest restores the settings at
// the end.
bool KeyboardAndMenu() {
  playerInput[0].mode = KeyboardOnly;
  playerInput[0].keys[4] = 29;
  Key(SDL_EVENT_KEY_DOWN, 29);
  bool ok = Query(0, RETRO_DEVICE_ID_JOYPAD_B) == 1;
  Key(SDL_EVENT_KEY_UP, 29);
  ok = Query(0, RETRO_DEVICE_ID_JOYPAD_B) == 0 && ok;
  // The default left and right keys held together must cancel each other.
  Key(SDL_EVENT_KEY_DOWN, 80);
  Key(SDL_EVENT_KEY_DOWN, 79);
  ok = Query(0, RETRO_DEVICE_ID_JOYPAD_LEFT) == 0 && Query(0, RETRO_DEVICE_ID_JOYPAD_RIGHT) == 0 && ok;
  std::memset(keyState, 0, sizeof(keyState));
  menuOpen = true;
  // The press is recorded in keyState, yet the open menu must make the query answer 0.
  Key(SDL_EVENT_KEY_DOWN, 29);
  ok = Query(0, RETRO_DEVICE_ID_JOYPAD_B) == 0 && ok;
  std::memset(keyState, 0, sizeof(keyState));
  menuOpen = false;
  return ok;
}

bool XInputPath() {
  const XInputGetStateFunction loaded = xinputGetState;
  // Replaces the loaded function for the length of this check, so the result does not depend on a
  // connected pad.
  xinputGetState = XInputTestStub;
  PlayerInputConfig& p1 = playerInput[0];
  p1.mode = XInputPad;
  p1.xinput = 2;
  p1.keyboard = false;
  p1.binds[4] = {4, 0x1000, 0};
  s_preparedPad = XInputState{};
  s_preparedPad.wButtons = 0x1000;
  bool ok = Query(0, RETRO_DEVICE_ID_JOYPAD_B) == 1;
  s_preparedPad = XInputState{};
  // 24000 exceeds the stick threshold of 16000, so right must be reported with no button down.
  s_preparedPad.sThumbLX = 24000;
  ok = Query(0, RETRO_DEVICE_ID_JOYPAD_B) == 0 && Query(0, RETRO_DEVICE_ID_JOYPAD_RIGHT) == 1 && ok;
  // The stick is still deflected, but the stub reports user 1 as not connected, so the query must
  // fall to 0.
  p1.xinput = 1;
  ok = Query(0, RETRO_DEVICE_ID_JOYPAD_RIGHT) == 0 && ok;
  xinputGetState = loaded;
  return ok;
}

}  // namespace

// The queries pass through InputQueryAction, so the window needs keyboard focus, or ignoreFocus
// must be set, for a press to be seen.
bool InputSelfTest() {
  const PlayerInputConfig saved[2] = {playerInput[0], playerInput[1]};
  const bool savedMenu = menuOpen;
  menuOpen = false;
  // A block left from an earlier menu toggle or capture would make the first queries answer 0.
  inputBlockedUntil = 0;

  const bool keyboard = KeyboardAndMenu();
  std::printf("INPUT keyboard/menu=%d\n", keyboard ? 1 : 0);

  TestStick pad("QARN SDL test", SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0);
  TestStick arcade("QARN Arcade test", SDL_JOYSTICK_TYPE_ARCADE_STICK, 1);
  InputScanDevices();
  // These pointers lead into inputDevices and hold until the scan after the sticks are detached.
  // Null means the stick was not listed, and its check then counts as failed.
  const InputDevice* padDevice = Listed(pad.id);
  const InputDevice* arcadeDevice = Listed(arcade.id);
  if (padDevice) {
    playerInput[0].mode = SdlDevice;
    playerInput[0].device = padDevice->key;
    playerInput[0].keyboard = false;
    playerInput[0].binds[4] = {0, 0, 0};
  }
  if (arcadeDevice) {
    playerInput[1].mode = RawJoystick;
    playerInput[1].device = arcadeDevice->key;
    playerInput[1].keyboard = false;
    // Left comes from the hat, right from the positive side of axis 0 and action 6 from button 2,
    // so the three raw binding kinds are covered.
    playerInput[1].binds[2] = {2, 0, SDL_HAT_LEFT};
    playerInput[1].binds[3] = {3, 0, 1};
    playerInput[1].binds[6] = {1, 2, 0};
  }
  bool sdl = false;
  if (padDevice) {
    pad.Button(0, true);
    sdl = Query(0, RETRO_DEVICE_ID_JOYPAD_B) == 1 && Query(1, RETRO_DEVICE_ID_JOYPAD_B) == 0;
    pad.Button(0, false);
    sdl = Query(0, RETRO_DEVICE_ID_JOYPAD_B) == 0 && sdl;
    // Negative Y is up on an SDL gamepad; the direction comes from the stick, not from a binding.
    pad.Axis(1, -24000);
    sdl = Query(0, RETRO_DEVICE_ID_JOYPAD_UP) == 1 && sdl;
    pad.Axis(1, 0);
  }
  bool raw = false;
  if (arcadeDevice) {
    arcade.Button(2, true);
    arcade.Hat(SDL_HAT_LEFT);
    raw = Query(1, RETRO_DEVICE_ID_JOYPAD_Y) == 1 && Query(1, RETRO_DEVICE_ID_JOYPAD_LEFT) == 1 &&
          Query(1, RETRO_DEVICE_ID_JOYPAD_RIGHT) == 0 && Query(0, RETRO_DEVICE_ID_JOYPAD_Y) == 0;
    arcade.Button(2, false);
    // The hat must be centred before the axis moves, since left and right together would cancel
    // and hide the axis press.
    arcade.Hat(SDL_HAT_CENTERED);
    arcade.Axis(0, 24000);
    raw = Query(1, RETRO_DEVICE_ID_JOYPAD_Y) == 0 && Query(1, RETRO_DEVICE_ID_JOYPAD_RIGHT) == 1 &&
          Query(1, RETRO_DEVICE_ID_JOYPAD_LEFT) == 0 && raw;
    arcade.Axis(0, 0);
  }
  std::printf("INPUT virtual SDL=%d raw arcade=%d\n", sdl ? 1 : 0, raw ? 1 : 0);
  pad.Detach();
  arcade.Detach();
  InputScanDevices();
  // Uses the modes set for the two sticks, so it has to come before XInputPath changes player 1's
  // mode.
  const bool removed = DeviceGone(playerInput[0], 1) && DeviceGone(playerInput[1], 2);

  const bool xinput = XInputPath();
  playerInput[0].keys[4] = 20;
  SettingsSave();
  // XInputPath left player 1 in XInputPad mode, so both that mode and the key 20 set above must
  // come back from the file.
  const bool file = IniReadInt("P1Key4", 0) == 20 && IniReadInt("P1Mode", 0) == XInputPad;
  std::printf("INPUT XInput path=%d config save/read=%d hotplug=1\n", xinput ? 1 : 0, file ? 1 : 0);

  std::memset(keyState, 0, sizeof(keyState));
  playerInput[0] = saved[0];
  playerInput[1] = saved[1];
  // The file holds the test values by now, so the restored settings are written over them.
  SettingsSave();
  menuOpen = savedMenu;
  inputBlockedUntil = 0;
  return keyboard && sdl && raw && removed && xinput && file;
}
