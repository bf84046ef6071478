// Game inputs: records, switch codes, descriptors, the mapping rules and the per-frame pass.
#include "cind/drv/neogeo/neogeo.h"
#include "fake_driver.h"

namespace host {
namespace {

constexpr unsigned kJoypad = RETRO_DEVICE_JOYPAD, kAnalog = RETRO_DEVICE_ANALOG;

class NeocdzInputs : public CoreTest {
 protected:
  // Looked up by the callback at query time, so a test changes the held buttons between frames by
  // assigning this set.
  std::set<std::pair<unsigned, unsigned>> held;  // (port, joypad id)
  void Prepare() {
    Init();
    const int row = CindDrvGetIndex("neocdz");
    ASSERT_GE(row, 0);
    nCindDrvActive = uint32_t(row);
    nMaxPlayers = 2;
    SetDefaultDeviceTypes();
    InputInit();
    SetControllerInfo();
    h.input = [this](unsigned port, unsigned device, unsigned, unsigned id) -> int16_t {
      return device == RETRO_DEVICE_JOYPAD && held.count({port, id}) ? 1 : 0;
    };
  }
  void TearDown() override {
    InputExit();
    // The hold combo may still point at a test's own array; dropping it lets the next test start
    // without one.
    diag_input = nullptr;
    CoreTest::TearDown();
  }
};

// Builds the ten rows expected for one port: Start, Select and four directions on fixed ids, then
// Buttons A to D on the ids in buttons, which must hold at least four. Two ports fill rows 0 to
// 19.
std::vector<Descriptor> NeoGeoPort(unsigned port, const std::vector<unsigned>& buttons) {
  const char* names[] = {"Button A", "Button B", "Button C", "Button D"};
  std::vector<Descriptor> d = {{port, kJoypad, 0, 3, "Start"}, {port, kJoypad, 0, 14, "Select"}, {port, kJoypad, 0, 4, "Up"},
                               {port, kJoypad, 0, 5, "Down"},  {port, kJoypad, 0, 6, "Left"},    {port, kJoypad, 0, 7, "Right"}};
  for (int i = 0; i < 4; i++) d.push_back({port, kJoypad, 0, buttons[size_t(i)], names[i]});
  return d;
}

std::vector<Descriptor> Macros(unsigned port, const std::vector<unsigned>& ids) {
  const char* names[] = {"Buttons AB", "Buttons CD", "Buttons ABC", "Buttons BCD"};
  std::vector<Descriptor> d;
  for (int i = 0; i < 4; i++) d.push_back({port, kJoypad, 0, ids[size_t(i)], names[i]});
  return d;
}

template <typename T>
void Append(std::vector<T>& a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
}

// Two ports with ten inputs, four macros and two stick rows each give the 32 descriptors: 2 * (10
// + 4 + 2).
TEST_F(NeocdzInputs, ThirtyTwoDescriptorsAndTheirSwitchCodes) {
  Prepare();
  ASSERT_EQ(nGameInpCount, 25u);
  ASSERT_EQ(nMacroCount, 8u);
  for (uint32_t i = 0; i < 20; i++) {
    EXPECT_EQ(GameInp[i].nKind, GIT_SWITCH);
    EXPECT_EQ(GameInp[i].Input.nCode, i);
  }
  EXPECT_EQ(GameInp[20].nKind, GIT_RELEASED);
  EXPECT_EQ(GameInp[20].Input.nCode, RESET_CODE);
  EXPECT_EQ(pgi_reset, &GameInp[20]);
  EXPECT_EQ(GameInp[21].Input.nCode, DIAG_CODE);
  EXPECT_EQ(pgi_diag, &GameInp[21]);
  for (uint32_t i = 22; i < 25; i++) EXPECT_EQ(GameInp[i].nKind, GIT_CONSTANT);
  // Macros sit in GameInp behind the 25 inputs, and their codes carry on after the 20 switches:
  // entry 25 has code 20, entry 32 has code 27.
  for (uint32_t m = 0; m < 8; m++) EXPECT_EQ(GameInp[25 + m].Macro.nMacroCode, 20 + m);
  EXPECT_STREQ(GameInp[25].Macro.szMacroName, "P1 Buttons AB");
  EXPECT_STREQ(GameInp[32].Macro.szMacroName, "P2 Buttons BCD");
  EXPECT_EQ(h.controllerTypes, (std::vector<std::vector<unsigned>>{{5, 517, 261, 773, 514, 6, 262, 4, 1029},
                                                                   {5, 517, 261, 773, 514, 6, 262, 4, 1029}}));

  InputMake();
  std::vector<Descriptor> expected;
  const std::vector<unsigned> classic = {0, 8, 1, 9};
  Append(expected, NeoGeoPort(0, classic));
  Append(expected, NeoGeoPort(1, classic));
  Append(expected, Macros(0, {11, 10, 13, 12}));
  Append(expected, Macros(1, {11, 10, 13, 12}));
  for (unsigned port = 0; port < 2; port++) {
    expected.push_back({port, kAnalog, 0, 0, "Left/Right (Fake Left Stick)"});
    expected.push_back({port, kAnalog, 0, 1, "Up/Down (Fake Left Stick)"});
  }
  EXPECT_EQ(h.descriptors.size(), 32u);
  EXPECT_EQ(h.descriptors, expected);
  InputMake();
  EXPECT_EQ(h.descriptorSends, 1);

  // The game program asks for the plain joypad: the port stays "Classic".
  retro_set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "[Zyvo] Unknown device type for port 0, forcing \"Classic\" instead\n"));
  EXPECT_EQ(h.descriptorSends, 1);

  // Other port types keep every code and rewrite the rows of their port.
  const struct {
    unsigned type;
    std::vector<unsigned> buttons, macros;
  } types[] = {{DEVICE_MODERN, {1, 0, 9, 8}, {13, 11, 12, 10}}, {DEVICE_6BUTTON, {1, 9, 10, 0}, {8, 11, 13, 12}}};
  // The list is compared without an InputMake in between, because a change of type sends the new
  // rows itself. Port 0 owns rows 0 to 9 and macro rows 20 to 23; port 1's buttons lie between
  // them.
  for (const auto& t : types) {
    retro_set_controller_port_device(0, t.type);
    std::vector<Descriptor> port0 = NeoGeoPort(0, t.buttons);
    EXPECT_TRUE(std::equal(port0.begin(), port0.end(), h.descriptors.begin())) << t.type;
    std::vector<Descriptor> macros = Macros(0, t.macros);
    EXPECT_TRUE(std::equal(macros.begin(), macros.end(), h.descriptors.begin() + 20)) << t.type;
    for (uint32_t i = 0; i < 20; i++) EXPECT_EQ(GameInp[i].Input.nCode, i);
    // Code 6 is Button A of port 0, behind Start, Select and four directions. Its code stays while
    // the joypad id bound to it moves from 0 to 1.
    EXPECT_EQ(SwitchBinds[6].id, int(t.buttons[0]));
  }
}

TEST_F(NeocdzInputs, FramePassWritesTheInputBytes) {
  Prepare();
  held = {{0, RETRO_DEVICE_ID_JOYPAD_START}, {0, RETRO_DEVICE_ID_JOYPAD_L3}, {0, RETRO_DEVICE_ID_JOYPAD_R},
          {1, RETRO_DEVICE_ID_JOYPAD_X}, {1, RETRO_DEVICE_ID_JOYPAD_LEFT}};
  // Preset to 1 so that the 0 checked below proves the pass writes the released state instead of
  // skipping the byte.
  NeoReset = 1;
  InputMake();
  EXPECT_EQ(NeoButton1[0], 1);  // P1 Start
  EXPECT_EQ(NeoButton1[1], 1);  // P1 Select on L3
  EXPECT_EQ(NeoJoy1[4], 1);     // Buttons AB on R
  EXPECT_EQ(NeoJoy1[5], 1);
  EXPECT_EQ(NeoJoy1[6], 0);
  EXPECT_EQ(NeoJoy2[7], 1);  // P2 Button D on X
  EXPECT_EQ(NeoJoy2[2], 1);
  EXPECT_EQ(NeoReset, 0);
  EXPECT_EQ(NeoSystem, GameInp[22].Input.nConst);

  // The left stick stands in for the d-pad beyond ±10000.
  held.clear();
  // Positive on the vertical axis means down, and 12000 is past the threshold, so byte 1 is set
  // while byte 0 for up stays clear.
  h.input = [](unsigned port, unsigned device, unsigned, unsigned id) -> int16_t {
    return port == 0 && device == RETRO_DEVICE_ANALOG && id == 1 ? 12000 : 0;
  };
  InputMake();
  EXPECT_EQ(NeoJoy1[1], 1);
  EXPECT_EQ(NeoJoy1[0], 0);
  EXPECT_EQ(NeoJoy1[4], 0);
}

TEST_F(NeocdzInputs, HoldStartOpensTheTestMode) {
  Prepare();
  // A list of joypad ids closed by 0xFF. It is static because diag_input still points at it when
  // TearDown runs, after this body has returned.
  static uint8_t holdStart[] = {RETRO_DEVICE_ID_JOYPAD_START, 0xFF};
  diag_input = holdStart;
  SetDiagInpHoldFrameDelay(60);
  nDiagInputHoldCounter = 0;
  bDiagComboHeld = false;
  held = {{0, RETRO_DEVICE_ID_JOYPAD_START}};
  // For the first 60 passes the combo only counts: the game still sees Start and the diag switch
  // stays off.
  for (int frame = 1; frame <= 60; frame++) {
    InputMake();
    ASSERT_EQ(NeoDiag[0], 0) << frame;
    ASSERT_EQ(NeoButton1[0], 1) << frame;
  }
  // From pass 61 on the switch is held and Start is kept from the game.
  for (int frame = 61; frame <= 63; frame++) {
    InputMake();
    EXPECT_EQ(NeoDiag[0], 1) << frame;
    EXPECT_EQ(NeoButton1[0], 0) << frame;
  }
  held.clear();
  InputMake();
  EXPECT_EQ(NeoDiag[0], 0);
  EXPECT_EQ(nDiagInputHoldCounter, 0u);
}

TEST_F(NeocdzInputs, BitmasksCostOneQueryPerPort) {
  // Returning true is the whole answer here. It is in place before Prepare so that the core finds
  // it when it asks during set-up.
  h.answers[RETRO_ENVIRONMENT_GET_INPUT_BITMASKS] = [](void*) { return true; };
  Prepare();
  int masks = 0, sticks = 0;
  h.input = [&](unsigned, unsigned device, unsigned, unsigned id) -> int16_t {
    if (device == RETRO_DEVICE_ANALOG) {
      sticks++;  // the stick standing in for each released direction
      return 0;
    }
    masks++;
    EXPECT_EQ(device, RETRO_DEVICE_JOYPAD);
    EXPECT_EQ(id, unsigned(RETRO_DEVICE_ID_JOYPAD_MASK));
    return 1 << RETRO_DEVICE_ID_JOYPAD_B;
  };
  InputMake();
  EXPECT_EQ(masks, 2);
  // Two ports with four directions each; the mask holds only bit 0, Button A, so every direction
  // is released.
  EXPECT_EQ(sticks, 8);
  EXPECT_EQ(NeoJoy1[4], 1);
  EXPECT_EQ(NeoJoy2[4], 1);
}

// A fake driver's input list and its first mapping pass.
class FakeInputs : public CoreTest {
 protected:
  std::unique_ptr<FakeTable> table;
  void Map(const char* name, uint32_t hardware, std::vector<CindInputDesc> inputs, int players = 2) {
    table = std::make_unique<FakeTable>(std::vector<CindDriver>{MakeRow(name, hardware, CDF_WORKING, 320, 224)});
    FakeMachine::inputs = std::move(inputs);
    Init();
    table->Select(0);
    nMaxPlayers = players;
    SetDefaultDeviceTypes();
    InputInit();
    SetControllerInfo();
  }
  void TearDown() override {
    InputExit();
    CoreTest::TearDown();
    // The rows go last, so they outlive both InputExit and the base teardown.
    table.reset();
  }
};

TEST_F(FakeInputs, TablesNeverOverflow) {
  std::vector<CindInputDesc> inputs;
  // The 300 switches take entries 0 to 299, the 40 axes 300 to 339 and the ten named buttons 340
  // to 349, so both kinds run past their limits.
  for (int i = 0; i < 300; i++) inputs.push_back(Digital("P1 Start", i % 8, "p1 start"));
  for (int i = 0; i < 40; i++) inputs.push_back(Analog("P1 X Axis", i % 8, "p1 x-axis"));
  const char* fighter[] = {"P1 Weak Punch", "P1 Medium Punch", "P1 Strong Punch", "P1 Weak Kick", "P1 Medium Kick",
                           "P1 Strong Kick", "P1 Button A", "P1 Button B", "P1 Button C", "P1 Button D"};
  for (const char* n : fighter) inputs.push_back(Digital(n, 9, "p1 fire 1"));
  Map("fighter", HARDWARE_SNK_NEOGEO, inputs, 1);
  // Switch codes stop at 254 and axis numbers at 35; the rest stay unmapped.
  EXPECT_EQ(GameInp[254].nKind, GIT_SWITCH);
  EXPECT_EQ(GameInp[254].Input.nCode, 254);
  EXPECT_EQ(GameInp[255].nKind, GIT_NONE);
  EXPECT_EQ(GameInp[300 + 34].nKind, GIT_STICK_AXIS);
  // Axis numbers count from 1: entry 300 has axis 1 and entry 334 has axis 35.
  EXPECT_EQ(GameInp[300 + 34].Input.nAxis, 35);
  EXPECT_EQ(GameInp[300 + 35].nKind, GIT_NONE);
  // Six macros wanted, room for four.
  EXPECT_TRUE(bStreetFighterLayout);
  EXPECT_EQ(nMaxMacro, 4u);
  ASSERT_EQ(nMacroCount, 4u);
  // The fourth macro kept is the CD chord; ABC and BCD come after it in the list and are the two
  // cut.
  EXPECT_STREQ(GameInp[nGameInpCount + 3].Macro.szMacroName, "P1 Buttons CD");
  InputMake();
  // The calls around this line have no check of their own: they run the frame pass and a remap
  // while the tables are full.
  retro_set_controller_port_device(0, DEVICE_MODERN);
  InputMake();
}

TEST_F(FakeInputs, FireNumbersAndMahjongKeys) {
  Map("mahjong", 0x01000000,
      {Digital("P1 Shot", 0, "p1 fire 0x3"), Digital("P1 Odd", 1, "p1 fire 11"), Digital("P1 A", 2, "mah a"),
       Digital("P1 Reach", 3, "mah reach"), Digital("P2 A", 4, "mah a"), Digital("P1 Turn", 5, "p1 rotate left")});
  EXPECT_EQ(nPortCount, 4);
  EXPECT_EQ(h.controllerTypes.size(), 4u);
  EXPECT_EQ(h.controllerTypes[2], std::vector<unsigned>{RETRO_DEVICE_KEYBOARD});
  InputMake();
  // Six inputs give four rows. Fire number 0x3 is read as hexadecimal, 11 is out of range, and the
  // second player's mahjong key is left out. Joypad labels lose their "P1 " prefix, while those on
  // the shared keyboard port keep it.
  const std::vector<Descriptor> expected = {{0, kJoypad, 0, 1, "Shot"},
                                            {2, RETRO_DEVICE_KEYBOARD, 0, RETROK_a, "P1 A"},
                                            {2, RETRO_DEVICE_KEYBOARD, 0, RETROK_LSHIFT, "P1 Reach"},
                                            {0, kJoypad, 0, 10, "Turn"}};
  EXPECT_EQ(h.descriptors, expected);
  EXPECT_TRUE(h.Logged(RETRO_LOG_ERROR, "Odd of player 1"));
  EXPECT_EQ(GameInp[1].nKind, GIT_NONE);
  EXPECT_EQ(GameInp[4].nKind, GIT_NONE);
}

TEST_F(FakeInputs, StickOnlyGamesGetFakeDirections) {
  Map("stick", 0x01000000, {Analog("P1 X Axis", 0, "p1 x-axis"), Analog("P1 Y Axis", 1, "p1 y-axis"), Digital("P1 Up 2", 0, "p1 up 2"),
                            Digital("P1 Down 2", 1, "p1 down 2")});
  h.input = [](unsigned port, unsigned device, unsigned, unsigned id) -> int16_t {
    return port == 0 && device == RETRO_DEVICE_JOYPAD && id == RETRO_DEVICE_ID_JOYPAD_LEFT ? 1 : 0;
  };
  InputMake();
  const std::vector<Descriptor> expected = {{0, kAnalog, 0, 0, "X Axis"},
                                            {0, kAnalog, 0, 1, "Y Axis"},
                                            {0, kAnalog, 1, 1, "Up/Down (Right Stick)"},
                                            {0, kJoypad, 0, 6, "X Axis (Fake Digital Left)"},
                                            {0, kJoypad, 0, 7, "X Axis (Fake Digital Right)"},
                                            {0, kJoypad, 0, 4, "Y Axis (Fake Digital Up)"},
                                            {0, kJoypad, 0, 5, "Y Axis (Fake Digital Down)"}};
  EXPECT_EQ(h.descriptors, expected);
  // As a 16-bit word -1024 is 65536 - 1024 = 0xFC00.
  EXPECT_EQ(gWords[0], 0xFC00);  // -1024: full left at the default analog speed
  EXPECT_EQ(gWords[1], 0);
  // Axes take no switch codes, so the Up 2 and Down 2 inputs get codes 0 and 1. Both bind to one
  // right stick axis and differ only in position, one for each end.
  EXPECT_EQ(SwitchBinds[0].device, int(kAnalog));
  EXPECT_EQ(SwitchBinds[0].position, 0);
  EXPECT_EQ(SwitchBinds[1].position, 1);
}

TEST_F(FakeInputs, TrackballAndPaddleGames) {
  const std::vector<CindInputDesc> irrmaze = {Analog("P1 X Axis", 0, "mouse x-axis"), Analog("P1 Y Axis", 1, "mouse y-axis"),
                                              Digital("P1 Button A", 0, "mouse button 1"), Digital("P1 Button B", 1, "mouse button 2"),
                                              Digital("P1 Button C", 2, "p1 fire 3"), Digital("P1 Button D", 3, "p1 fire 4")};
  struct Case {
    unsigned type;
    std::vector<Descriptor> expected;
  } cases[] = {
      {DEVICE_CLASSIC,
       {{0, kAnalog, 0, 0, "X Axis"}, {0, kAnalog, 0, 1, "Y Axis"}, {0, kJoypad, 0, 0, "Button A"}, {0, kJoypad, 0, 8, "Button B"},
        {0, kJoypad, 0, 1, "Button C"}, {0, kJoypad, 0, 9, "Button D"}}},
      {DEVICE_MOUSE_FULL,
       {{0, RETRO_DEVICE_MOUSE, 0, 0, "X Axis"}, {0, RETRO_DEVICE_MOUSE, 0, 1, "Y Axis"}, {0, RETRO_DEVICE_MOUSE, 0, 2, "Button A"},
        {0, RETRO_DEVICE_MOUSE, 0, 3, "Button B"}, {0, RETRO_DEVICE_MOUSE, 0, 6, "Button C"}, {0, RETRO_DEVICE_MOUSE, 0, 9, "Button D"}}},
  };
  Map("irrmaze", HARDWARE_SNK_NEOGEO, irrmaze, 1);
  for (const Case& c : cases) {
    retro_set_controller_port_device(0, c.type);
    // Clearing the flag makes InputMake send the list again even if the port already had this
    // type. Only the first six rows are compared, one for each input of the game.
    bDescriptorsSent = false;
    InputMake();
    std::vector<Descriptor> got(h.descriptors.begin(), h.descriptors.begin() + 6);
    EXPECT_EQ(got, c.expected) << c.type;
  }
  // Still the numbers given at InputInit: moving the port from stick to mouse changes the
  // bindings, not the axis numbers.
  EXPECT_EQ(GameInp[0].Input.nAxis, 1);
  EXPECT_EQ(GameInp[1].Input.nAxis, 2);
}

}  // namespace
}  // namespace host
