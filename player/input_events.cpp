// The window's events once per main-loop pass: keys, hotkeys, binding captures, controller changes.
#include <cstring>

#include "player/core_host.h"
#include "player/diagnostics.h"
#include "player/ex_macro.h"
#include "player/frontend.h"
#include "player/input.h"
#include "player/input_bridge.h"
#include "player/menu.h"
#include "player/netplay.h"
#include "player/settings.h"
#include "player/ui.h"
#include "player/xinput_pads.h"

// A capture runs while bindCapturePlayer is 0 or above, and the value then indexes playerInput.
// bindCaptureKind 1 waits for a key, 2 for a controller input.
int bindCapturePlayer = -1;
int bindCaptureAction = -1;
int bindCaptureKind = 0;
// An XInput button is stored only once this is true, which takes a successful read with no button
// down. A button held from before is then not taken by mistake.
bool xinputCaptureArmed = false;
uint64_t nextDevicePoll = 0;
bool borderlessActive = false;

namespace {

constexpr int kCaptureAxisThreshold = 24000;
// Milliseconds during which InputQueryAction answers 0 after a capture ends or the menu is
// toggled.
constexpr uint64_t kInputBlockMs = 160;
int savedWindowX = 0, savedWindowY = 0, savedWindowW = 0, savedWindowH = 0;

// Ends the capture with the settings marked for saving; the block keeps the key or button just
// captured from also acting in the game.
void EndCapture() {
  bindCaptureAction = -1;
  bindCapturePlayer = -1;
  bindCaptureKind = 0;
  settingsDirty = true;
  inputBlockedUntil = SDL_GetTicks() + kInputBlockMs;
}

// Needs a running capture, since bindCapturePlayer is used as an index. An action out of range
// stores nothing but still ends the capture.
void StoreCapturedBinding(const PadBinding& binding) {
  if (bindCaptureAction >= 0 && bindCaptureAction < kActionCount) {
    playerInput[bindCapturePlayer].binds[bindCaptureAction] = binding;
  }
  EndCapture();
}

// The hotkeys and the keyboard capture; false when the key goes on to the controller capture.
bool HandleHotkey(int scancode) {
  const bool capture = bindCapturePlayer >= 0;
  // Esc cancels and leaves the old binding in place. Returning here also keeps it from reaching
  // the switch below, where it would toggle the menu.
  if (capture && scancode == kScancodeEsc) {
    bindCapturePlayer = -1;
    bindCaptureKind = 0;
    return true;
  }
  // F1 and F11 open the menu and switch the window; they can never become game keys.
  if (capture && bindCaptureKind == 1 && scancode != kScancodeF1 && scancode != kScancodeF11) {
    if (bindCaptureAction >= 0 && bindCaptureAction < kActionCount) {
      playerInput[bindCapturePlayer].keys[bindCaptureAction] = scancode;
    }
    EndCapture();
    return true;
  }
  switch (scancode) {
    case kScancodeF8:
      diagnosticsToggleRequest = true;
      return true;
    case kScancodeF9:
    case kScancodeF10:
      // With no recording running the key is still consumed, but no winner is marked.
      if (!diagnosticsRecording) return true;
      winnerMark = scancode == kScancodeF9 ? 1 : 2;
      ShowNotification(winnerMark == 1 ? "Marcada vitória do jogador 1" : "Marcada vitória do jogador 2");
      return true;
    case kScancodeF4:
      settings.Widescreen = !settings.Widescreen;
      settingsDirty = true;
      ShowNotification(settings.Widescreen ? "Widescreen 16:9 ligado" : "Modo original 4:3");
      return true;
    case kScancodeF2:
    case kScancodeF3:
      // F2 passes 0 and F3 passes 1. With the menu open the key is swallowed without starting a
      // macro.
      if (!menuOpen) ExMacroStart(scancode == kScancodeF3 ? 1 : 0, SDL_GetTicks());
      return true;
    case kScancodeEsc:
    case kScancodeF1:
      // During a capture F1 arrives here as well: it toggles the menu and drops the capture
      // without storing anything.
      menuOpen = !menuOpen;
      bindCapturePlayer = -1;
      inputBlockedUntil = SDL_GetTicks() + kInputBlockMs;
      if (!menuOpen) SettingsSave();
      return true;
    case kScancodeF11:
      settings.BorderlessWindow = !settings.BorderlessWindow;
      SetBorderlessWindow(settings.BorderlessWindow);
      settingsDirty = true;
      return false;
    default:
      return false;
  }
}

// Accepts input only from the controller that InputReadAction would use for this player: by list
// position in Automatic mode, by key otherwise. XInput pads are polled in InputPollDevices
// instead.
void HandleControllerCapture(const SDL_Event& event) {
  if (bindCapturePlayer < 0 || bindCaptureKind != 2) return;
  const PlayerInputConfig& c = playerInput[bindCapturePlayer];
  if (c.mode == KeyboardOnly || c.mode == XInputPad) return;
  const InputDevice* device = nullptr;
  if (c.mode == Automatic) {
    if (static_cast<size_t>(bindCapturePlayer) < inputDevices.size()) device = &inputDevices[bindCapturePlayer];
  } else {
    for (const InputDevice& d : inputDevices) {
      if (d.key == c.device) {
        device = &d;
        break;
      }
    }
  }
  if (!device || SDL3_EventWhich(event) != device->id) return;
  const Uint32 type = SDL3_EventType(event);
  // SDL also sends plain joystick events for an opened gamepad. Returning here keeps them from
  // being stored as raw bindings when gamepad buttons are wanted.
  if (device->gamepad && c.mode != RawJoystick) {
    if (type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) StoreCapturedBinding({0, event.cbutton.button, 0});
    return;
  }
  if (type == SDL_EVENT_JOYSTICK_AXIS_MOTION) {
    const int value = event.jaxis.value;
    // Stricter than the 16000 used in play, so a slight push does not bind. A value of -30000 on
    // axis 0 is stored as {3, 0, -1}.
    if (value > kCaptureAxisThreshold || value < -kCaptureAxisThreshold) {
      StoreCapturedBinding({3, event.jaxis.axis, value > 0 ? 1 : -1});
    }
  } else if (type == SDL_EVENT_JOYSTICK_HAT_MOTION) {
    const uint8_t hat = event.jhat.value;
    if (hat != SDL_HAT_CENTERED) {
      // A diagonal is reduced to one direction, vertical first: up with right, 1 | 2 = 3, is
      // stored as up, 1.
      const int direction = (hat & SDL_HAT_UP) ? SDL_HAT_UP : (hat & SDL_HAT_DOWN) ? SDL_HAT_DOWN
                                                          : (hat & SDL_HAT_LEFT) ? SDL_HAT_LEFT : SDL_HAT_RIGHT;
      StoreCapturedBinding({2, event.jhat.hat, direction});
    }
  } else if (type == SDL_EVENT_JOYSTICK_BUTTON_DOWN) {
    StoreCapturedBinding({1, event.jbutton.button, 0});
  }
}

}  // namespace

void HandleInputEvent(const SDL_Event& event) {
  if (SteamOverlayActive()) {
    std::memset(keyState, 0, sizeof(keyState));
    return;
  }
  const Uint32 type = SDL3_EventType(event);
  switch (type) {
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
    case SDL_EVENT_GAMEPAD_REMAPPED:
    case SDL_EVENT_JOYSTICK_ADDED:
    case SDL_EVENT_JOYSTICK_REMOVED:
      InputScanDevices();
      break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
      // The release of a held key may go to another window, so without this the key would stay
      // pressed here.
      std::memset(keyState, 0, sizeof(keyState));
      break;
    default:
      break;
  }
  if (type == SDL_EVENT_KEY_DOWN || type == SDL_EVENT_KEY_UP) {
    const int scancode = SDL3_EventScancode(event);
    // Recorded before the hotkeys are handled, so keys they consume are tracked too. The range
    // check keeps the index inside the 512 entries.
    if (scancode >= 1 && scancode < 512) keyState[scancode] = type == SDL_EVENT_KEY_DOWN;
    // Auto-repeat is left out, so holding F1 toggles the menu once instead of flickering.
    if (type == SDL_EVENT_KEY_DOWN && !SDL3_EventRepeat(event) && HandleHotkey(scancode)) return;
  }
  HandleControllerCapture(event);
}

void PumpEvents() {
  if (scriptedInput) return;
  // Runs before the event loop so that joystick changes made by the bridge can be picked up in the
  // same pass.
  InputBridgePoll();
  SDL_Event event;
  while (SDL_PollEvent(&event)) PumpEvent(event, SteamOverlayActive() || SteamOverlayBusy());
  InputPollDevices();
}

void PumpEvent(const SDL_Event& event, bool overlay_held) {
  // Checked before the overlay test, so a request to quit is honoured even while the overlay holds
  // the input.
  if (event.type == SDL_QUIT) quitRequested = true;
  if (overlay_held) {
    // The releases are dropped with the presses: nothing may stay held behind the overlay.
    std::memset(keyState, 0, sizeof(keyState));
    return;
  }
  UiProcessEvent(event);
  HandleInputEvent(event);
}

void InputPollDevices() {
  const uint64_t now = SDL_GetTicks();
  // Once a second the ids are compared in order with the open list, besides the added and removed
  // events. A controller that failed to open is absent from inputDevices, so the sizes differ and
  // the scan tries it again.
  if (now >= nextDevicePoll) {
    nextDevicePoll = now + 1000;
    int count = 0;
    SDL3_JoystickID* ids = SDL_GetJoysticks(&count);
    std::vector<SDL3_JoystickID> kept;
    for (int i = 0; i < count; ++i) {
      // This must match the filter in InputScanDevices; otherwise the lists would keep differing
      // and all controllers would be reopened each second.
      if (!InputBridgeActive() || InputBridgeLookupDevice(ids[i], nullptr, nullptr)) kept.push_back(ids[i]);
    }
    SDL_free(ids);
    bool same = kept.size() == inputDevices.size();
    for (size_t i = 0; same && i < kept.size(); ++i) same = kept[i] == inputDevices[i].id;
    if (!same) InputScanDevices();
  }
  if (SteamOverlayActive()) std::memset(keyState, 0, sizeof(keyState));
  if (bindCapturePlayer >= 0 && bindCaptureKind == 2 && playerInput[bindCapturePlayer].mode == XInputPad &&
      xinputGetState) {
    XInputState state{};
    if (xinputGetState(static_cast<uint32_t>(playerInput[bindCapturePlayer].xinput), &state) == kXInputSuccess) {
      if (state.wButtons == 0) {
        xinputCaptureArmed = true;
      } else if (xinputCaptureArmed) {
        // Keeps the lowest set bit, so two buttons pressed together give one binding: 0x3000 &
        // 0xD000 = 0x1000.
        const uint16_t lowest = state.wButtons & static_cast<uint16_t>(-state.wButtons);
        StoreCapturedBinding({4, lowest, 0});
      }
    }
  }
  // Groups quick changes: dirty settings wait until lastSettingsSave is more than 700 ms old.
  if (settingsDirty && SDL_GetTicks() - lastSettingsSave > 700) SettingsSave();
}

void SetBorderlessWindow(bool on) {
  if (!inputWindow) return;
  if (on) {
    SDL3_DisplayID display = SDL_GetDisplayForWindow(inputWindow);
    if (display == 0) display = SDL_GetPrimaryDisplay();
    SDL_Rect bounds;
    if (!SDL3_GetDisplayBounds(display, &bounds)) return;
    // The rectangle is saved only on the way in. A repeated call would otherwise record the
    // borderless bounds as the size to return to.
    if (!borderlessActive) {
      SDL_GetWindowPosition(inputWindow, &savedWindowX, &savedWindowY);
      SDL_GetWindowSize(inputWindow, &savedWindowW, &savedWindowH);
    }
    SDL_SetWindowFullscreen(inputWindow, 0);
    SDL_SetWindowBordered(inputWindow, false);
    SDL_SetWindowPosition(inputWindow, bounds.x, bounds.y);
    SDL_SetWindowSize(inputWindow, bounds.w, bounds.h);
    borderlessActive = true;
  } else if (borderlessActive) {
    SDL_SetWindowFullscreen(inputWindow, 0);
    SDL_SetWindowBordered(inputWindow, true);
    SDL_SetWindowSize(inputWindow, savedWindowW, savedWindowH);
    SDL_SetWindowPosition(inputWindow, savedWindowX, savedWindowY);
    borderlessActive = false;
  }
  // SDL may apply window changes asynchronously; this waits for the pending ones.
  SDL_SyncWindow(inputWindow);
}

void InputShutdown() {
  SettingsSave();
  InputCloseDevices();
  XInputPadsClose();
  if (xinputModule) PlatformXInputFree(xinputModule);
  xinputModule = nullptr;
  // Cleared together with the module it was loaded from, because the readers test this pointer
  // before calling it.
  xinputGetState = nullptr;
}
