/*
 * Answers XInput-style polls from SDL gamepads. Each valid XInputPadsGetState call first matches
 * the four slots in s_pads to SDL's current joystick list, then reads the slot asked for, converts
 * its controls and compares them with the last reading to number the packet. s_listed remembers
 * the list so that the matching is skipped while nothing was plugged in or out.
 */
#include "player/xinput_pads.h"

#include <algorithm>
#include <vector>

#include "player/sdl3_compat.h"

namespace {

// id and gamepad are set and cleared together: a slot with a nonzero id has an open gamepad.
struct Pad {
  SDL3_JoystickID id = 0;  // 0: the user index is free
  SDL_Gamepad* gamepad = nullptr;
  uint32_t packet = 0;
  // The last state handed out, against which the next reading is compared.
  XInputState last{};
};

Pad s_pads[4];
std::vector<SDL3_JoystickID> s_listed;  // SDL's joysticks when the pads were last assigned

// XInput's wButtons bits by SDL gamepad button (the guide button is not part of XInputGetState).
constexpr struct {
  int button;
  uint16_t mask;
} kButtons[] = {
    {SDL_GAMEPAD_BUTTON_DPAD_UP, 0x0001},       {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0x0002},
    {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0x0004},     {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0x0008},
    {SDL_GAMEPAD_BUTTON_START, 0x0010},         {SDL_GAMEPAD_BUTTON_BACK, 0x0020},
    {SDL_GAMEPAD_BUTTON_LEFT_STICK, 0x0040},    {SDL_GAMEPAD_BUTTON_RIGHT_STICK, 0x0080},
    {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0x0100}, {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0x0200},
    {SDL_GAMEPAD_BUTTON_SOUTH, 0x1000},         {SDL_GAMEPAD_BUTTON_EAST, 0x2000},
    {SDL_GAMEPAD_BUTTON_WEST, 0x4000},          {SDL_GAMEPAD_BUTTON_NORTH, 0x8000},
};

void Free(Pad& pad) {
  if (pad.gamepad) SDL_CloseGamepad(pad.gamepad);
  // The reset also takes the packet number back to 0 for the next pad in this slot.
  pad = Pad{};
}

bool XboxFamily(SDL3_JoystickID id) {
  if (!SDL_IsGamepad(id)) return false;
  const int type = SDL_GetGamepadTypeForID(id);
  return type == SDL_GAMEPAD_TYPE_XBOX360 || type == SDL_GAMEPAD_TYPE_XBOXONE;
}

// Frees the indexes of pads that left and gives free ones to new pads, when SDL's list changed.
void AssignPads() {
  int count = 0;
  SDL3_JoystickID* ids = SDL_GetJoysticks(&count);
  // A failed call returns null; the count is then taken as 0 and the list is empty.
  std::vector<SDL3_JoystickID> listed(ids, ids + (ids ? count : 0));
  SDL_free(ids);
  if (listed == s_listed) return;
  s_listed = listed;
  auto attached = [&](SDL3_JoystickID id) { return std::find(listed.begin(), listed.end(), id) != listed.end(); };
  // Leavers go first so that a newcomer in the same change can have their index. With ids 3 and 5
  // at 0 and 1 and a new list of 5 and 8, 3 is freed, 5 stays at 1 and 8 gets 0.
  for (Pad& pad : s_pads) {
    if (pad.id != 0 && !attached(pad.id)) Free(pad);
  }
  for (SDL3_JoystickID id : listed) {
    auto held = [&](const Pad& pad) { return pad.id == id; };
    if (std::any_of(std::begin(s_pads), std::end(s_pads), held) || !XboxFamily(id)) continue;
    Pad* free = std::find_if(std::begin(s_pads), std::end(s_pads), [](const Pad& pad) { return pad.id == 0; });
    if (free == std::end(s_pads)) break;
    free->gamepad = SDL_OpenGamepad(id);
    // If opening failed the slot stays free, and the pad is tried again when the list next
    // changes.
    if (free->gamepad) free->id = id;
  }
}

// SDL's stick Y grows downwards, XInput's upwards.
int16_t Upwards(Sint16 value) { return static_cast<int16_t>(value == -32768 ? 32767 : -value); }

// SDL's triggers run 0..32767, XInput's 0..255.
uint8_t TriggerByte(Sint16 value) { return static_cast<uint8_t>((std::max<int>(value, 0) * 255 + 16383) / 32767); }

XInputState Read(SDL_Gamepad* gamepad) {
  XInputState state{};
  for (const auto& b : kButtons) {
    if (SDL_GetGamepadButton(gamepad, b.button)) state.wButtons |= b.mask;
  }
  state.bLeftTrigger = TriggerByte(SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
  state.bRightTrigger = TriggerByte(SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER));
  state.sThumbLX = SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTX);
  state.sThumbLY = Upwards(SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTY));
  state.sThumbRX = SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_RIGHTX);
  state.sThumbRY = Upwards(SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_RIGHTY));
  return state;
}

// Leaves dwPacketNumber out: Read does not fill it, so comparing it would report changes that are
// none.
bool SameControls(const XInputState& a, const XInputState& b) {
  return a.wButtons == b.wButtons && a.bLeftTrigger == b.bLeftTrigger && a.bRightTrigger == b.bRightTrigger &&
         a.sThumbLX == b.sThumbLX && a.sThumbLY == b.sThumbLY && a.sThumbRX == b.sThumbRX && a.sThumbRY == b.sThumbRY;
}

}  // namespace

uint32_t XInputPadsGetState(uint32_t user_index, XInputState* state) {
  if (user_index >= 4 || !state) return kXInputDeviceNotConnected;
  AssignPads();
  Pad& pad = s_pads[user_index];
  if (pad.id == 0) return kXInputDeviceNotConnected;
  XInputState now = Read(pad.gamepad);
  // As XInput does, the packet number moves on only when the controls changed.
  if (!SameControls(now, pad.last)) ++pad.packet;
  now.dwPacketNumber = pad.packet;
  pad.last = now;
  *state = now;
  return kXInputSuccess;
}

void XInputPadsClose() {
  for (Pad& pad : s_pads) Free(pad);
  // With the list forgotten, the next read sees a change and assigns the pads anew.
  s_listed.clear();
}
