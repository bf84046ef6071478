// Keyboards, controllers (SDL virtual joysticks), XInput (the stand-in's test pad), hotkeys and
// binding captures.
#include <memory>

#include "platform/ini/ini.h"
#include "platform/xinput/xinput.h"
#include "player/input_bridge.h"
#include "player/sdl3_compat.h"
#include "player/self_test.h"
#include "player_fixture.h"

namespace {

using Input = PlayerTest;

void Key(int scancode, bool down, bool repeat = false) {
  SDL_Event e = SDL3_KeyEvent(down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP, scancode);
  e.key.repeat = repeat ? 1 : 0;
  HandleInputEvent(e);
}

int Query(unsigned player, unsigned id) { return InputQueryAction(player, id); }

// SDL with joysticks only, once for the process.
class SdlJoysticks : public ::testing::Environment {
 public:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }
};
const auto* const kSdl = ::testing::AddGlobalTestEnvironment(new SdlJoysticks);

// A virtual joystick for one test.
struct VirtualStick {
  SDL3_JoystickID id = 0;
  SDL_Joystick* handle = nullptr;
  VirtualStick(Uint16 type, int axes, int buttons, int hats, const char* name, Uint16 vendor = 0, Uint16 product = 0) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = type;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.name = name;
    id = SDL_AttachVirtualJoystick(&desc);
    handle = SDL_OpenJoystick(id);
  }
  ~VirtualStick() {
    InputCloseDevices();
    SDL_CloseJoystick(handle);
    SDL_DetachVirtualJoystick(id);
  }
  void Axis(int axis, Sint16 v) {
    SDL_SetJoystickVirtualAxis(handle, axis, v);
    SDL_UpdateJoysticks();
  }
  void Button(int button, bool down) {
    SDL_SetJoystickVirtualButton(handle, button, down);
    SDL_UpdateJoysticks();
  }
  void Hat(int hat, Uint8 v) {
    SDL_SetJoystickVirtualHat(handle, hat, v);
    SDL_UpdateJoysticks();
  }
  const InputDevice* Listed() const {
    for (const InputDevice& d : inputDevices) {
      if (d.id == id) return &d;
    }
    return nullptr;
  }
};

TEST_F(Input, KeysGiveActionsAndOppositeDirectionsCancel) {
  Key(80, true);  // Left arrow
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_LEFT), 1);
  Key(79, true);  // Right arrow as well
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_LEFT), 0);
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_RIGHT), 0);
  Key(80, false);
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_RIGHT), 1);
  Key(9, true);  // F: player 2's "Botão A"
  EXPECT_EQ(Query(1, RETRO_DEVICE_ID_JOYPAD_B), 1);
  EXPECT_EQ(Query(2, RETRO_DEVICE_ID_JOYPAD_B), 0);
  playerInput[0].keys[4] = 0;  // no key
  keyState[0] = 1;
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 0);
  Key(0, true);
  Key(600, true);  // outside 1..511: no key state changes
}

TEST_F(Input, QueriesAnswerNothingWhileGated) {
  Key(29, true);
  ASSERT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 1);
  menuOpen = true;
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 0);
  menuOpen = false;
  inputBlockedUntil = SDL_GetTicks() + 600000;  // blocked however slow the query
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 0);
  inputBlockedUntil = 0;
  int window_stand_in = 0;
  inputWindow = reinterpret_cast<SDL_Window*>(&window_stand_in);
  ignoreFocus = false;  // the game window does not have the keyboard focus
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 0);
  ignoreFocus = true;
  inputWindow = nullptr;
  SDL_WindowEvent focus{};
  SDL_Event lost;
  lost.type = SDL_WINDOWEVENT;
  lost.window = focus;
  lost.window.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  HandleInputEvent(lost);
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 0);
}

TEST_F(Input, EventsDroppedBehindTheOverlayReleaseHeldKeys) {
  Key(29, true);
  PumpEvent(SDL3_KeyEvent(SDL_EVENT_KEY_UP, 40), true);  // some release dropped
  EXPECT_EQ(keyState[29], 0);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  PumpEvent(quit, true);
  EXPECT_TRUE(quitRequested);
}

TEST_F(Input, Hotkeys) {
  Key(kScancodeF4, true);
  EXPECT_TRUE(settings.Widescreen);
  EXPECT_EQ(notificationText, "Widescreen 16:9 ligado");
  menuOpen = true;
  Key(kScancodeF4, true);  // works with the menu open
  EXPECT_FALSE(settings.Widescreen);
  EXPECT_EQ(notificationText, "Modo original 4:3");
  Key(kScancodeF3, true);  // not while the menu is open
  EXPECT_EQ(exMacroStep, -1);
  const uint64_t before = SDL_GetTicks();
  Key(kScancodeEsc, true);
  EXPECT_FALSE(menuOpen);
  EXPECT_GE(inputBlockedUntil, before + 160);  // 160 ms from the key
  EXPECT_LE(inputBlockedUntil, SDL_GetTicks() + 160);
  Key(kScancodeF1, true, /*repeat=*/true);  // repeats never act
  EXPECT_FALSE(menuOpen);
  Key(kScancodeF3, true);
  EXPECT_EQ(exMacroStep, 0);
  EXPECT_EQ(exMacroSequence, 1);
  Key(kScancodeF9, true);  // not recording: nothing
  EXPECT_EQ(winnerMark, 0);
  diagnosticsRecording = true;
  Key(kScancodeF10, true);
  EXPECT_EQ(winnerMark, 2);
  EXPECT_EQ(notificationText, "Marcada vitória do jogador 2");
  Key(kScancodeF8, true);
  EXPECT_TRUE(diagnosticsToggleRequest);
  diagnosticsRecording = false;
}

TEST_F(Input, KeyboardCaptureRules) {
  struct Case {
    int key;
    bool stored;
    bool menu_after;
  } cases[] = {
      {kScancodeF2, true, false},   // hotkeys F2 to F10 can be bound
      {kScancodeF10, true, false},
      {kScancodeEsc, false, false},  // cancels, menu untouched
      {kScancodeF1, false, true},    // never bound: toggles the menu and ends the capture
      {kScancodeF11, false, false},  // never bound
      {4, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    menuOpen = false;
    playerInput[1].keys[6] = 77;
    bindCapturePlayer = 1;
    bindCaptureAction = 6;
    bindCaptureKind = 1;
    settingsDirty = false;
    Key(c.key, true);
    EXPECT_EQ(playerInput[1].keys[6], c.stored ? c.key : 77);
    EXPECT_EQ(settingsDirty, c.stored || c.key == kScancodeF11);
    EXPECT_EQ(bindCapturePlayer, c.key == kScancodeF11 ? 1 : -1);
    EXPECT_EQ(menuOpen, c.menu_after);
  }
}

TEST_F(Input, ControllerCaptureTakesStrongMovesAndTheFirstHatDirection) {
  VirtualStick stick(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 8, 1, "QARN capture stick");
  ASSERT_NE(stick.id, 0u) << SDL_GetError();
  InputScanDevices();
  const InputDevice* d = stick.Listed();
  ASSERT_NE(d, nullptr);
  playerInput[0].mode = RawJoystick;
  playerInput[0].device = d->key;
  const SDL_JoystickID instance = static_cast<SDL_JoystickID>(d->id - 1);
  auto capture = [&](const SDL_Event& e) {
    playerInput[0].binds[3] = PadBinding{9, 9, 9};
    bindCapturePlayer = 0;
    bindCaptureAction = 3;
    bindCaptureKind = 2;
    HandleInputEvent(e);
    const PadBinding& b = playerInput[0].binds[3];
    return std::vector<int>{b.kind, b.index, b.value};
  };
  SDL_Event e{};
  e.type = SDL_JOYAXISMOTION;
  e.jaxis.which = instance;
  e.jaxis.axis = 1;
  e.jaxis.value = 24000;
  EXPECT_EQ(capture(e), (std::vector<int>{9, 9, 9}));  // not beyond 24000
  e.jaxis.value = -24001;
  EXPECT_EQ(capture(e), (std::vector<int>{3, 1, -1}));
  e = SDL_Event{};
  e.type = SDL_JOYHATMOTION;
  e.jhat.which = instance;
  struct Hat {
    Uint8 value;
    int bound;
  } hats[] = {{SDL_HAT_LEFTUP, SDL_HAT_UP}, {SDL_HAT_LEFTDOWN, SDL_HAT_DOWN}, {SDL_HAT_LEFT, SDL_HAT_LEFT},
              {SDL_HAT_RIGHTUP, SDL_HAT_UP}, {SDL_HAT_RIGHT, SDL_HAT_RIGHT}};
  for (const Hat& h : hats) {
    e.jhat.value = h.value;
    EXPECT_EQ(capture(e), (std::vector<int>{2, 0, h.bound})) << int(h.value);
  }
  e = SDL_Event{};
  e.type = SDL_JOYBUTTONDOWN;
  e.jbutton.which = instance + 1;  // another controller
  e.jbutton.button = 5;
  EXPECT_EQ(capture(e), (std::vector<int>{9, 9, 9}));
  e.jbutton.which = instance;
  EXPECT_EQ(capture(e), (std::vector<int>{1, 5, 0}));
}

TEST_F(Input, RawBindingsReadButtonsHatsAndTheSignOfAnAxis) {
  VirtualStick stick(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 8, 1, "QARN raw stick");
  ASSERT_NE(stick.id, 0u) << SDL_GetError();
  InputScanDevices();
  ASSERT_NE(stick.Listed(), nullptr);
  PlayerInputConfig& p = playerInput[1];
  p.mode = RawJoystick;
  p.device = stick.Listed()->key;
  p.keyboard = false;
  p.binds[3] = {3, 0, 1000};   // a hand-edited value: only its sign counts
  p.binds[2] = {3, 0, -5};
  p.binds[0] = {3, 1, 0};      // no sign: never pressed
  p.binds[6] = {1, 2, 0};
  p.binds[7] = {1, 40, 0};     // beyond the joystick's buttons
  p.binds[1] = {2, 0, SDL_HAT_DOWN};
  stick.Axis(0, 20000);
  stick.Axis(1, 32767);
  EXPECT_TRUE(InputReadAction(1, 3));
  EXPECT_FALSE(InputReadAction(1, 2));
  EXPECT_FALSE(InputReadAction(1, 0));
  stick.Axis(0, -16001);
  EXPECT_FALSE(InputReadAction(1, 3));
  EXPECT_TRUE(InputReadAction(1, 2));
  stick.Button(2, true);
  EXPECT_TRUE(InputReadAction(1, 6));
  EXPECT_FALSE(InputReadAction(1, 7));
  stick.Hat(0, SDL_HAT_LEFTDOWN);
  EXPECT_TRUE(InputReadAction(1, 1));
  Key(22, true);  // player 2's S key: keyboard off in this mode
  stick.Hat(0, SDL_HAT_CENTERED);
  EXPECT_FALSE(InputReadAction(1, 1));
}

// A plain joystick in Automatic mode reads the fixed layout while the binding is a gamepad one:
// buttons 0-3, 7 and 6, and hat 0 for the directions; what the joystick lacks reads as released.
TEST_F(Input, AutomaticModeReadsAPlainJoystickInTheFixedLayout) {
  VirtualStick stick(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 8, 1, "QARN plain stick");
  ASSERT_NE(stick.id, 0u) << SDL_GetError();
  InputScanDevices();
  ASSERT_NE(stick.Listed(), nullptr);
  ASSERT_EQ(stick.Listed()->gamepad, nullptr);
  playerInput[0].mode = Automatic;
  struct Case {
    int button;  // -1: the hat
    Uint8 hat;
    unsigned id;
  } cases[] = {
      {0, 0, RETRO_DEVICE_ID_JOYPAD_B},     {1, 0, RETRO_DEVICE_ID_JOYPAD_A},
      {2, 0, RETRO_DEVICE_ID_JOYPAD_Y},     {3, 0, RETRO_DEVICE_ID_JOYPAD_X},
      {7, 0, RETRO_DEVICE_ID_JOYPAD_START}, {6, 0, RETRO_DEVICE_ID_JOYPAD_SELECT},
      {-1, SDL_HAT_UP, RETRO_DEVICE_ID_JOYPAD_UP},     {-1, SDL_HAT_DOWN, RETRO_DEVICE_ID_JOYPAD_DOWN},
      {-1, SDL_HAT_LEFT, RETRO_DEVICE_ID_JOYPAD_LEFT}, {-1, SDL_HAT_RIGHT, RETRO_DEVICE_ID_JOYPAD_RIGHT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.button >= 0) stick.Button(c.button, true);
    if (c.button < 0) stick.Hat(0, c.hat);
    for (unsigned id = 0; id < 16; ++id) EXPECT_EQ(Query(0, id), id == c.id ? 1 : 0) << id;
    if (c.button >= 0) stick.Button(c.button, false);
    if (c.button < 0) stick.Hat(0, SDL_HAT_CENTERED);
  }
  // A binding of its own (not a gamepad one) is read as bound.
  playerInput[0].binds[4] = {1, 5, 0};
  stick.Button(5, true);
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 1);
  stick.Button(5, false);
  stick.Button(0, true);
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 0);
}

// A stick with four buttons and no hat: Start, Select and the directions have nothing to read.
TEST_F(Input, AutomaticModeReadsNothingBeyondAPlainJoysticksControls) {
  VirtualStick stick(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 4, 0, "QARN small stick");
  ASSERT_NE(stick.id, 0u) << SDL_GetError();
  InputScanDevices();
  ASSERT_NE(stick.Listed(), nullptr);
  for (int b = 0; b < 4; ++b) stick.Button(b, true);
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_X), 1);
  for (unsigned id : {RETRO_DEVICE_ID_JOYPAD_START, RETRO_DEVICE_ID_JOYPAD_SELECT, RETRO_DEVICE_ID_JOYPAD_UP,
                      RETRO_DEVICE_ID_JOYPAD_LEFT}) {
    EXPECT_EQ(Query(0, id), 0) << id;
  }
}

// Changes are written once 700 ms have passed since the last save, not before.
TEST_F(Input, SettingsAreSavedAutomaticallyAfter700Ms) {
  SettingsLoad(nullptr, (dir / "settings.ini").string(), true);
  nextDevicePoll = ~0ull;
  const std::string path = (dir / "settings.ini").string();
  settings.Filter = 1;
  settingsDirty = true;
  lastSettingsSave = SDL_GetTicks() - 600;
  InputPollDevices();
  EXPECT_TRUE(settingsDirty);
  EXPECT_EQ(PlatformIniReadInt(path, "Dunmere", "Filter", 9), 9);
  lastSettingsSave = SDL_GetTicks() - 701;
  InputPollDevices();
  EXPECT_FALSE(settingsDirty);
  EXPECT_EQ(PlatformIniReadInt(path, "Dunmere", "Filter", 9), 1);
  InputShutdown();
}

TEST_F(Input, GamepadsReadButtonsAndTheLeftStickAndAutomaticModeCountsControllers) {
  VirtualStick pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0, "QARN test pad");
  ASSERT_NE(pad.id, 0u) << SDL_GetError();
  InputScanDevices();
  const InputDevice* d = pad.Listed();
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->gamepad, nullptr) << "a virtual gamepad opens as a gamepad";
  EXPECT_EQ(d->key.size(), 34u);  // 32 hex digits, "#0"
  pad.Button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 1);  // Automatic: player 1 reads the first controller
  EXPECT_EQ(Query(1, RETRO_DEVICE_ID_JOYPAD_B), 0);  // player 2 has none: keyboard only
  pad.Button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  pad.Axis(SDL_GAMEPAD_AXIS_LEFTY, -24000);
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_UP), 1);
  pad.Axis(SDL_GAMEPAD_AXIS_LEFTY, 0);
  playerInput[0].binds[4] = {0, 30, 0};  // beyond the gamepad's buttons
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 0);
  // A capture on a gamepad takes only its buttons.
  bindCapturePlayer = 0;
  bindCaptureAction = 4;
  bindCaptureKind = 2;
  SDL_Event e{};
  e.type = SDL_JOYAXISMOTION;
  e.jaxis.which = static_cast<SDL_JoystickID>(d->id - 1);
  e.jaxis.value = 32000;
  HandleInputEvent(e);
  EXPECT_EQ(bindCapturePlayer, 0);
  e = SDL_Event{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = static_cast<SDL_JoystickID>(d->id - 1);
  e.cbutton.button = SDL_GAMEPAD_BUTTON_NORTH;
  HandleInputEvent(e);
  EXPECT_EQ(bindCapturePlayer, -1);
  EXPECT_EQ(playerInput[0].binds[4].kind, 0);
  EXPECT_EQ(playerInput[0].binds[4].index, SDL_GAMEPAD_BUTTON_NORTH);
}

// XInput pads 1-4 are the Xbox-family gamepads that SDL lists, read in XInput's layout.
TEST_F(Input, XInputPadsAreTheXboxFamilyGamepads) {
  SettingsLoad(nullptr, (dir / "settings.ini").string(), true);  // loads XInput
  ASSERT_NE(xinputGetState, nullptr);
  const auto pad = [](const char* name, Uint16 vendor, Uint16 product) {
    return std::make_unique<VirtualStick>(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, name, vendor, product);
  };
  // Not of the family: a DualShock 4, a gamepad without ids, an arcade stick with an Xbox 360's ids.
  auto ds4 = pad("QARN DS4", 0x054c, 0x09cc);
  auto plain = pad("QARN plain pad", 0, 0);
  VirtualStick stick(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 8, 1, "QARN 360 stick", 0x045e, 0x028e);
  std::vector<std::unique_ptr<VirtualStick>> xbox;
  xbox.push_back(pad("QARN Xbox 360", 0x045e, 0x028e));
  xbox.push_back(pad("QARN Xbox One", 0x045e, 0x02ea));
  xbox.push_back(pad("QARN F310", 0x046d, 0xc21d));  // a third-party pad in XInput mode
  xbox.push_back(pad("QARN Xbox 360 b", 0x045e, 0x028e));
  xbox.push_back(pad("QARN Xbox 360 c", 0x045e, 0x028e));  // a fifth: no index free
  for (const auto& p : xbox) ASSERT_NE(p->id, 0u) << SDL_GetError();
  XInputState state{};
  for (uint32_t user = 0; user < 4; ++user) EXPECT_EQ(xinputGetState(user, &state), kXInputSuccess) << user;
  EXPECT_EQ(xinputGetState(4, &state), kXInputDeviceNotConnected);

  // Buttons, triggers and sticks of pad 3 (user index 2) in XInput's bits and ranges.
  VirtualStick& third = *xbox[2];
  ASSERT_EQ(xinputGetState(2, &state), kXInputSuccess);
  EXPECT_EQ(state.wButtons, 0);
  const uint32_t packet = state.dwPacketNumber;
  ASSERT_EQ(xinputGetState(2, &state), kXInputSuccess);
  EXPECT_EQ(state.dwPacketNumber, packet) << "no change, no new packet";
  for (int b : {SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_NORTH, SDL_GAMEPAD_BUTTON_BACK,
                SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, SDL_GAMEPAD_BUTTON_DPAD_LEFT}) {
    third.Button(b, true);
  }
  third.Axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
  third.Axis(SDL_GAMEPAD_AXIS_LEFTY, -32768);  // up
  third.Axis(SDL_GAMEPAD_AXIS_RIGHTY, 20000);  // down
  third.Axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
  third.Axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);  // released
  ASSERT_EQ(xinputGetState(2, &state), kXInputSuccess);
  EXPECT_EQ(state.wButtons, 0x1000 | 0x8000 | 0x0020 | 0x0200 | 0x0004);
  EXPECT_EQ(state.sThumbLX, 32767);
  EXPECT_EQ(state.sThumbLY, 32767);
  EXPECT_LT(state.sThumbRY, -16000);
  EXPECT_EQ(state.bLeftTrigger, 255);
  EXPECT_EQ(state.bRightTrigger, 0);
  EXPECT_NE(state.dwPacketNumber, packet);
  XInputState other{};
  ASSERT_EQ(xinputGetState(1, &other), kXInputSuccess);
  EXPECT_EQ(other.wButtons, 0) << "each pad reads its own controller";

  // The XInput mode of a player reads it: mask bindings, default masks and the left stick.
  playerInput[0].mode = XInputPad;
  playerInput[0].xinput = 2;
  playerInput[0].keyboard = false;
  playerInput[0].binds[4] = {4, 0x8000, 0};  // "Botão A" on Y
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 1);
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_SELECT), 1);  // default mask: Back
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_UP), 1);      // the stick
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_LEFT), 0);    // d-pad left and stick right cancel
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_RIGHT), 0);
  third.Button(SDL_GAMEPAD_BUTTON_NORTH, false);
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 0);

  // Pad 2 leaves: its index is free and goes to the pad that waited; the others keep theirs.
  xbox[1].reset();
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_SELECT), 1) << "pad 3 is still pad 3";
  xbox[4]->Button(SDL_GAMEPAD_BUTTON_EAST, true);
  ASSERT_EQ(xinputGetState(1, &state), kXInputSuccess);
  EXPECT_EQ(state.wButtons, 0x2000);
  xbox[2].reset();
  playerInput[0].binds[4] = {4, 0x1000, 0};
  EXPECT_EQ(Query(0, RETRO_DEVICE_ID_JOYPAD_B), 0) << "a pad that left reads as released";
  EXPECT_EQ(xinputGetState(2, &state), kXInputDeviceNotConnected);

  // A capture takes the lowest pressed button, and only after every button was released once.
  playerInput[0].xinput = 1;
  bindCapturePlayer = 0;
  bindCaptureAction = 5;
  bindCaptureKind = 2;
  xinputCaptureArmed = false;
  nextDevicePoll = ~0ull;
  xbox[4]->Button(SDL_GAMEPAD_BUTTON_WEST, true);
  InputPollDevices();
  EXPECT_EQ(bindCapturePlayer, 0) << "held from before: not taken";
  xbox[4]->Button(SDL_GAMEPAD_BUTTON_EAST, false);
  xbox[4]->Button(SDL_GAMEPAD_BUTTON_WEST, false);
  InputPollDevices();
  xbox[4]->Button(SDL_GAMEPAD_BUTTON_NORTH, true);
  xbox[4]->Button(SDL_GAMEPAD_BUTTON_WEST, true);
  InputPollDevices();
  EXPECT_EQ(bindCapturePlayer, -1);
  EXPECT_EQ(playerInput[0].binds[5].kind, 4);
  EXPECT_EQ(playerInput[0].binds[5].index, 0x4000);
  InputShutdown();
}

// Every control of an Xbox pad alone, against the whole XInput state: one wrong mapping of any
// button or axis shows in its own row, as a wrong bit or value, or as something else that moved.
TEST_F(Input, XInputPadsMapEveryControlAloneToItsOwnBitOrValue) {
  SettingsLoad(nullptr, (dir / "settings.ini").string(), true);
  // Named so that SDL maps every control of the virtual pad (a name with "Xbox 360" in it takes
  // SDL's layout for the Linux driver, whose d-pad is a hat this pad lacks).
  VirtualStick pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0, "QARN wired pad", 0x045e,
                   0x028e);
  ASSERT_NE(pad.id, 0u) << SDL_GetError();
  // At rest: sticks centred, triggers released (a virtual trigger's released end is -32768).
  constexpr Sint16 kRest[6] = {0, 0, 0, 0, -32768, -32768};
  const auto rest = [&] {
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) pad.Button(b, false);
    for (int a = 0; a < 6; ++a) pad.Axis(a, kRest[a]);
  };
  struct Row {
    const char* control;
    int button;  // -1: an axis row
    int axis;
    Sint16 value;
    XInputState want;  // dwPacketNumber is not compared
  };
  const auto buttons = [](uint16_t mask) {
    XInputState s{};
    s.wButtons = mask;
    return s;
  };
  const auto thumbs = [](int16_t lx, int16_t ly, int16_t rx, int16_t ry) {
    XInputState s{};
    s.sThumbLX = lx;
    s.sThumbLY = ly;
    s.sThumbRX = rx;
    s.sThumbRY = ry;
    return s;
  };
  const auto triggers = [](uint8_t left, uint8_t right) {
    XInputState s{};
    s.bLeftTrigger = left;
    s.bRightTrigger = right;
    return s;
  };
  const Row rows[] = {
      {"A", SDL_GAMEPAD_BUTTON_SOUTH, 0, 0, buttons(0x1000)},
      {"B", SDL_GAMEPAD_BUTTON_EAST, 0, 0, buttons(0x2000)},
      {"X", SDL_GAMEPAD_BUTTON_WEST, 0, 0, buttons(0x4000)},
      {"Y", SDL_GAMEPAD_BUTTON_NORTH, 0, 0, buttons(0x8000)},
      {"Back", SDL_GAMEPAD_BUTTON_BACK, 0, 0, buttons(0x0020)},
      {"Guide (not in XInputGetState)", SDL_CONTROLLER_BUTTON_GUIDE, 0, 0, buttons(0)},
      {"Start", SDL_GAMEPAD_BUTTON_START, 0, 0, buttons(0x0010)},
      {"L3", SDL_GAMEPAD_BUTTON_LEFT_STICK, 0, 0, buttons(0x0040)},
      {"R3", SDL_GAMEPAD_BUTTON_RIGHT_STICK, 0, 0, buttons(0x0080)},
      {"LB", SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0, 0, buttons(0x0100)},
      {"RB", SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0, 0, buttons(0x0200)},
      {"d-pad up", SDL_GAMEPAD_BUTTON_DPAD_UP, 0, 0, buttons(0x0001)},
      {"d-pad down", SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0, 0, buttons(0x0002)},
      {"d-pad left", SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0, 0, buttons(0x0004)},
      {"d-pad right", SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0, 0, buttons(0x0008)},
      {"misc", SDL_CONTROLLER_BUTTON_MISC1, 0, 0, buttons(0)},
      {"paddle 1", SDL_CONTROLLER_BUTTON_PADDLE1, 0, 0, buttons(0)},
      {"paddle 2", SDL_CONTROLLER_BUTTON_PADDLE2, 0, 0, buttons(0)},
      {"paddle 3", SDL_CONTROLLER_BUTTON_PADDLE3, 0, 0, buttons(0)},
      {"paddle 4", SDL_CONTROLLER_BUTTON_PADDLE4, 0, 0, buttons(0)},
      {"touchpad", SDL_CONTROLLER_BUTTON_TOUCHPAD, 0, 0, buttons(0)},
      // Each axis gets a value of its own, so reading another axis cannot pass; Y turns upwards.
      {"left stick X", -1, SDL_GAMEPAD_AXIS_LEFTX, 12000, thumbs(12000, 0, 0, 0)},
      {"left stick Y", -1, SDL_GAMEPAD_AXIS_LEFTY, 13000, thumbs(0, -13000, 0, 0)},
      {"right stick X", -1, SDL_GAMEPAD_AXIS_RIGHTX, -14000, thumbs(0, 0, -14000, 0)},
      {"right stick Y", -1, SDL_GAMEPAD_AXIS_RIGHTY, -15000, thumbs(0, 0, 0, 15000)},
      {"left trigger", -1, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767, triggers(255, 0)},
      {"right trigger", -1, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767, triggers(0, 255)},
  };
  const auto describe = [](const XInputState& got, const XInputState& want) {
    return ::testing::Message() << "buttons " << std::hex << got.wButtons << " (want " << want.wButtons << ")"
                                << std::dec << ", triggers " << int{got.bLeftTrigger} << "/" << int{got.bRightTrigger}
                                << " (want " << int{want.bLeftTrigger} << "/" << int{want.bRightTrigger} << ")"
                                << ", thumbs " << got.sThumbLX << "," << got.sThumbLY << "," << got.sThumbRX << ","
                                << got.sThumbRY << " (want " << want.sThumbLX << "," << want.sThumbLY << ","
                                << want.sThumbRX << "," << want.sThumbRY << ")";
  };
  const auto equal = [](const XInputState& a, const XInputState& b) {
    return a.wButtons == b.wButtons && a.bLeftTrigger == b.bLeftTrigger && a.bRightTrigger == b.bRightTrigger &&
           a.sThumbLX == b.sThumbLX && a.sThumbLY == b.sThumbLY && a.sThumbRX == b.sThumbRX &&
           a.sThumbRY == b.sThumbRY;
  };
  XInputState state{};
  rest();
  ASSERT_EQ(xinputGetState(0, &state), kXInputSuccess);
  ASSERT_TRUE(equal(state, XInputState{})) << "at rest: " << describe(state, XInputState{});
  for (const Row& row : rows) {
    if (row.button >= 0) {
      pad.Button(row.button, true);
    } else {
      pad.Axis(row.axis, row.value);
    }
    ASSERT_EQ(xinputGetState(0, &state), kXInputSuccess) << row.control;
    EXPECT_TRUE(equal(state, row.want)) << row.control << ": " << describe(state, row.want);
    rest();
  }
  InputShutdown();
}

// Where the input service reads the controllers, the program sees an Xbox pad twice: as itself
// and as the service's mirror. It is one XInput pad; the mirror is what the SDL device list shows.
TEST_F(Input, ABridgeMirrorIsNotASecondXInputPad) {
  SettingsLoad(nullptr, (dir / "settings.ini").string(), true);
  VirtualStick pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, "QARN Xbox 360", 0x045e, 0x028e);
  ASSERT_NE(pad.id, 0u) << SDL_GetError();
  InputBridgePublished published;
  published.id = 7;
  published.is_gamepad = true;
  published.axis_count = 6;
  published.button_count = 15;
  published.name = "QARN Xbox 360";
  published.key = "mirror#0";
  SDL_Gamepad* gamepad = SDL_OpenGamepad(pad.id);
  ASSERT_NE(gamepad, nullptr);
  char* mapping = SDL_GetGamepadMapping(gamepad);
  published.mapping = mapping ? mapping : "";
  SDL_free(mapping);
  SDL_CloseGamepad(gamepad);
  InputBridgeMirrorDevices({published});
  ASSERT_EQ(InputBridgeMirrors().size(), 1u);
  ASSERT_TRUE(SDL_IsGamepad(InputBridgeMirrors()[0].virtual_id)) << "mirrored as a gamepad";
  XInputState state{};
  EXPECT_EQ(xinputGetState(0, &state), kXInputSuccess);
  EXPECT_EQ(xinputGetState(1, &state), kXInputDeviceNotConnected);
  InputBridgeMirrorDevices({});
  InputShutdown();
}

TEST_F(Input, DeviceKeysCountIdenticalControllers) {
  VirtualStick a(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 8, 1, "QARN twin");
  VirtualStick b(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 8, 1, "QARN twin");
  InputScanDevices();
  ASSERT_NE(a.Listed(), nullptr);
  ASSERT_NE(b.Listed(), nullptr);
  const std::string ka = a.Listed()->key;
  const std::string kb = b.Listed()->key;
  EXPECT_EQ(ka.substr(0, 32), kb.substr(0, 32));
  EXPECT_EQ(ka.substr(32), "#0");
  EXPECT_EQ(kb.substr(32), "#1");
}

// The input step of the self test passes on SDL's virtual joysticks and the XInput stand-in, and
// leaves the players' settings, the menu and the settings file as they were.
TEST_F(Input, TheInputSelfTestPassesAndPutsEverythingBack) {
  SettingsLoad(nullptr, (dir / "settings.ini").string(), true);
  playerInput[0].mode = RawJoystick;
  playerInput[0].device = "some pad#0";
  playerInput[0].keys[4] = 44;
  playerInput[1].binds[6] = {1, 5, 0};
  SettingsSave();
  const std::string file = Contents(dir / "settings.ini");
  const PlayerInputConfig before[2] = {playerInput[0], playerInput[1]};
  menuOpen = true;

  testing::internal::CaptureStdout();
  const bool passed = InputSelfTest();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(passed) << out;
  for (const char* line : {"INPUT keyboard/menu=1\n", "INPUT virtual SDL=1 raw arcade=1\n",
                           "INPUT XInput path=1 config save/read=1 hotplug=1\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  EXPECT_TRUE(menuOpen);
  EXPECT_EQ(Contents(dir / "settings.ini"), file);
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(playerInput[p].mode, before[p].mode);
    EXPECT_EQ(playerInput[p].device, before[p].device);
    EXPECT_EQ(playerInput[p].keyboard, before[p].keyboard);
    for (int a = 0; a < kActionCount; ++a) {
      EXPECT_EQ(playerInput[p].keys[a], before[p].keys[a]);
      EXPECT_EQ(playerInput[p].binds[a].kind, before[p].binds[a].kind);
      EXPECT_EQ(playerInput[p].binds[a].index, before[p].binds[a].index);
    }
  }
  int attached = 0;
  SDL_free(SDL_GetJoysticks(&attached));
  EXPECT_EQ(attached, 0) << "its virtual joysticks are gone";
}

}  // namespace
