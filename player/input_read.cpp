// Answers to the core's input queries, and the list of open controllers.
#include <algorithm>
#include <cstdio>

#include "player/ex_macro.h"
#include "player/frontend.h"
#include "player/input.h"
#include "player/input_bridge.h"
#include "player/netplay.h"

// The index is the action number used throughout: 0-3 are up, down, left and right, 4-7 buttons A
// to D, 8 Start and 9 Select. The tables below keep the same order.
const char* const kActionLabels[kActionCount] = {"Cima",    "Baixo",   "Esquerda", "Direita", "Botão A",
                                                 "Botão B", "Botão C", "Botão D",  "Start",   "Select"};
const int32_t kDefaultKeys[2][kActionCount] = {{82, 81, 80, 79, 29, 27, 6, 25, 40, 229},
                                               {26, 22, 4, 7, 9, 10, 21, 23, 43, 225}};
// The fields are kind, index and value. Kind 0 is a gamepad button, 1 a raw button, 2 a hat with a
// direction bit, 3 an axis with a sign, and 4 an XInput button mask held in index.
const PadBinding kDefaultPadBindings[kActionCount] = {{0, 11, 0}, {0, 12, 0}, {0, 13, 0}, {0, 14, 0}, {0, 0, 0},
                                                      {0, 1, 0},  {0, 2, 0},  {0, 3, 0},  {0, 6, 0},  {0, 4, 0}};
// The hat values are SDL's direction bits: up 1, down 4, left 8, right 2.
const PadBinding kJoystickPadBindings[kActionCount] = {{2, 0, 1}, {2, 0, 4}, {2, 0, 8}, {2, 0, 2}, {1, 0, 0},
                                                       {1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 7, 0}, {1, 6, 0}};
// XInputAction falls back to these when the action's binding is not of kind 4.
const uint16_t kDefaultXInputMasks[kActionCount] = {0x0001, 0x0002, 0x0004, 0x0008, 0x1000,
                                                    0x2000, 0x4000, 0x8000, 0x0010, 0x0020};

PlayerInputConfig playerInput[2];
// In Automatic mode player n uses entry n, so the order of SDL's list decides who gets which
// controller.
std::vector<InputDevice> inputDevices;
// Indexed by SDL scancode, nonzero while the key is down; HandleInputEvent writes it.
uint8_t keyState[512];
SDL_Window* inputWindow = nullptr;
bool ignoreFocus = false;
// An SDL_GetTicks deadline: until then InputQueryAction reports everything as released.
uint64_t inputBlockedUntil = 0;
XInputGetStateFunction xinputGetState = nullptr;

namespace {

enum Action { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };
// A little under half of the full deflection of 32767; a value must exceed it to count.
constexpr int kStickThreshold = 16000;

// A plain joystick in Automatic mode: buttons of actions 4-9, and hat 0 bits of the directions.
constexpr int kFixedButtons[kActionCount] = {-1, -1, -1, -1, 0, 1, 2, 3, 7, 6};
constexpr uint8_t kFixedHatBits[4] = {SDL_HAT_UP, SDL_HAT_DOWN, SDL_HAT_LEFT, SDL_HAT_RIGHT};

// The pointer is valid until the next InputScanDevices or InputCloseDevices, which empty the list.
const InputDevice* DeviceByKey(const std::string& key) {
  for (const InputDevice& d : inputDevices) {
    if (d.key == key) return &d;
  }
  return nullptr;
}

// A failed read, such as an unplugged pad, counts as released. The left stick works for the
// directions alongside whichever button is bound.
bool XInputAction(const PlayerInputConfig& c, int action) {
  if (!xinputGetState) return false;
  XInputState state{};
  if (xinputGetState(static_cast<uint32_t>(c.xinput), &state) != kXInputSuccess) return false;
  const PadBinding& b = c.binds[action];
  const uint16_t mask = b.kind == 4 ? static_cast<uint16_t>(b.index) : kDefaultXInputMasks[action];
  if (state.wButtons & mask) return true;
  switch (action) {
    // XInput's Y axis grows upwards while SDL's grows downwards, hence the opposite signs in
    // GamepadAction.
    case kUp: return state.sThumbLY > kStickThreshold;
    case kDown: return state.sThumbLY < -kStickThreshold;
    case kLeft: return state.sThumbLX < -kStickThreshold;
    case kRight: return state.sThumbLX > kStickThreshold;
    default: return false;
  }
}

bool GamepadAction(SDL_Gamepad* gamepad, const PadBinding& b, int action) {
  // A binding of another kind, left from a raw or XInput setup, presses no button here; the
  // directions then still work through the left stick.
  const bool button = b.kind == 0 && b.index <= 25 && SDL_GetGamepadButton(gamepad, b.index);
  switch (action) {
    case kUp: return button || SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTY) < -kStickThreshold;
    case kDown: return button || SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTY) > kStickThreshold;
    case kLeft: return button || SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTX) < -kStickThreshold;
    case kRight: return button || SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTX) > kStickThreshold;
    default: return button;
  }
}

bool FixedJoystickAction(SDL_Joystick* joystick, int action) {
  if (action >= 4) {
    const int button = kFixedButtons[action];
    // Start needs button 7, so a stick with fewer than eight buttons reports it as released.
    return button < SDL_GetNumJoystickButtons(joystick) && SDL_GetJoystickButton(joystick, button);
  }
  return SDL_GetNumJoystickHats(joystick) > 0 && (SDL_GetJoystickHat(joystick, 0) & kFixedHatBits[action]) != 0;
}

bool RawAction(SDL_Joystick* joystick, const PadBinding& b) {
  if (!joystick || b.index < 0) return false;
  switch (b.kind) {
    case 1:
      return b.index < SDL_GetNumJoystickButtons(joystick) && SDL_GetJoystickButton(joystick, b.index);
    case 2:
      // A diagonal satisfies both of its directions: hat value 3 matches a stored 1 (up) and a
      // stored 2 (right).
      return b.index < SDL_GetNumJoystickHats(joystick) && (SDL_GetJoystickHat(joystick, b.index) & b.value) != 0;
    case 3: {
      // Only the sign of the stored value counts: a hand-edited 1000 is the positive direction.
      if (b.index >= SDL_GetNumJoystickAxes(joystick) || b.value == 0) return false;
      // Held as int so that negating the lowest value, -32768, gives 32768 instead of overflowing
      // 16 bits.
      const int axis = SDL_GetJoystickAxis(joystick, b.index);
      return (b.value > 0 ? axis : -axis) > kStickThreshold;
    }
    default:
      return false;
  }
}

}  // namespace

// Reads the keyboard first, then the XInput pad or SDL controller that the mode selects. The menu,
// focus and blocking checks are made in InputQueryAction, so a direct call bypasses them.
bool InputReadAction(unsigned player, int action) {
  if (player > 1 || action < 0 || action >= kActionCount) return false;
  const PlayerInputConfig& c = playerInput[player];
  const int key = c.keys[action];
  // Automatic and KeyboardOnly use the keys whatever the keyboard flag says; the other modes need
  // the flag. Key 0 means no key.
  if ((c.mode == Automatic || c.mode == KeyboardOnly || c.keyboard) && key > 0 && key < 512 && keyState[key]) {
    return true;
  }
  if (c.mode == KeyboardOnly) return false;
  if (c.mode == XInputPad) return XInputAction(c, action);
  const InputDevice* device = nullptr;
  if (c.mode == Automatic) {
    if (player < inputDevices.size()) device = &inputDevices[player];
  } else {
    device = DeviceByKey(c.device);
  }
  if (!device) return false;
  const PadBinding& b = c.binds[action];
  if (device->gamepad && (c.mode == Automatic || c.mode == SdlDevice)) return GamepadAction(device->gamepad, b, action);
  // Gamepad button numbers mean nothing on a stick without a gamepad mapping, so kind 0 bindings
  // select the fixed layout. Raw bindings go on to RawAction.
  if (c.mode == Automatic && !device->gamepad && b.kind == 0) return FixedJoystickAction(device->joystick, action);
  return RawAction(device->joystick, b);
}

int InputQueryAction(unsigned player, unsigned id) {
  if (player > 1 || menuOpen || SteamOverlayActive() || SDL_GetTicks() < inputBlockedUntil) return 0;
  if (!ignoreFocus && SDL_GetKeyboardFocus() != inputWindow) return 0;
  // A running macro replaces player 1's own input completely. The answer is bit id of the step's
  // mask: with 0x10 only id 4 returns 1.
  if (player == 0 && exMacroStep >= 0) return (ExMacroMask(exMacroSequence, exMacroStep) >> id) & 1;
  switch (id) {
    // The libretro names differ from the labels shown to the player: button A, action 4, answers
    // the B query, and button B, action 5, answers A.
    case RETRO_DEVICE_ID_JOYPAD_B: return InputReadAction(player, 4);
    case RETRO_DEVICE_ID_JOYPAD_Y: return InputReadAction(player, 6);
    case RETRO_DEVICE_ID_JOYPAD_SELECT: return InputReadAction(player, 9);
    case RETRO_DEVICE_ID_JOYPAD_START: return InputReadAction(player, 8);
    case RETRO_DEVICE_ID_JOYPAD_A: return InputReadAction(player, 5);
    case RETRO_DEVICE_ID_JOYPAD_X: return InputReadAction(player, 7);
    // Opposite directions held together cancel, so the core sees neither of them.
    case RETRO_DEVICE_ID_JOYPAD_UP: return InputReadAction(player, kUp) && !InputReadAction(player, kDown);
    case RETRO_DEVICE_ID_JOYPAD_DOWN: return InputReadAction(player, kDown) && !InputReadAction(player, kUp);
    case RETRO_DEVICE_ID_JOYPAD_LEFT: return InputReadAction(player, kLeft) && !InputReadAction(player, kRight);
    case RETRO_DEVICE_ID_JOYPAD_RIGHT: return InputReadAction(player, kRight) && !InputReadAction(player, kLeft);
    default: return 0;
  }
}

// Builds GUID, optional "/serial" and "#n". The caller passes one counts list for the whole scan,
// so two identical pads without serials get "#0" and "#1" in list order.
std::string DeviceKeyText(SDL_Joystick* joystick, std::vector<std::pair<std::string, int>>& counts) {
  char guid[33];
  SDL_GUIDToString(SDL_GetJoystickGUID(joystick), guid, sizeof(guid));
  std::string text = guid;
  const char* serial = SDL_GetJoystickSerial(joystick);
  if (serial && *serial) text += std::string("/") + serial;
  auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == text; });
  if (it == counts.end()) it = counts.insert(counts.end(), {text, 0});
  return text + "#" + std::to_string(it->second++);
}

void InputCloseDevices() {
  for (InputDevice& d : inputDevices) {
    // A gamepad's joystick pointer comes from SDL_GetGamepadJoystick and belongs to the gamepad,
    // so it must not be closed separately.
    if (d.gamepad) {
      SDL_CloseGamepad(d.gamepad);
    } else if (d.joystick) {
      SDL_CloseJoystick(d.joystick);
    }
  }
  inputDevices.clear();
}

// Rebuilds the list from nothing, closing and reopening the controllers. Pointers into
// inputDevices and SDL handles taken from it before the call must not be used afterwards.
void InputScanDevices() {
  InputCloseDevices();
  int count = 0;
  SDL3_JoystickID* ids = SDL_GetJoysticks(&count);
  std::vector<std::pair<std::string, int>> counts;
  for (int i = 0; i < count; ++i) {
    const SDL3_JoystickID id = ids[i];
    std::string bridge_key;
    std::string bridge_name;
    if (InputBridgeActive() && !InputBridgeLookupDevice(id, &bridge_key, &bridge_name)) continue;
    InputDevice d;
    d.id = id;
    if (SDL_IsGamepad(id)) {
      d.gamepad = SDL_OpenGamepad(id);
      if (d.gamepad) d.joystick = SDL_GetGamepadJoystick(d.gamepad);
    } else {
      d.joystick = SDL_OpenJoystick(id);
    }
    // A controller that SDL lists as a gamepad but cannot open as one still gets a chance as a
    // plain joystick.
    if (!d.gamepad && !d.joystick) d.joystick = SDL_OpenJoystick(id);
    if (!d.joystick) {
      if (d.gamepad) SDL_CloseGamepad(d.gamepad);
      std::printf("INPUT open failed id=%u: %s\n", id, SDL_GetError());
      continue;
    }
    const char* name = SDL_GetJoystickName(d.joystick);
    d.name = name ? name : "Controle sem nome";
    d.key = DeviceKeyText(d.joystick, counts);
    // An empty bridge key leaves the key and name read from SDL in place.
    if (!bridge_key.empty()) {
      d.key = bridge_key;
      d.name = bridge_name;
    }
    std::printf("INPUT detected: %s gamepad=%d id=%u\n", d.name.c_str(), d.gamepad ? 1 : 0, id);
    inputDevices.push_back(std::move(d));
  }
  SDL_free(ids);
}
