// The two EX command sequences and how they take player 1's input.
#include "player_fixture.h"

namespace {

using ExMacro = PlayerTest;

// Masks: B 0x001, Y 0x002, START 0x008, UP 0x010, DOWN 0x020, LEFT 0x040, RIGHT 0x080, A 0x100.
TEST(ExMacroSequences, StepsAsTheTimelinesGiveThem) {
  struct Case {
    int sequence, first, last;
    uint16_t mask;
  } cases[] = {
      {1, 0, 5, 0x000},    {1, 6, 9, 0x080},    {1, 10, 13, 0x090},  {1, 14, 17, 0x010},  {1, 18, 21, 0x050},
      {1, 22, 25, 0x040},  {1, 26, 29, 0x060},  {1, 30, 33, 0x020},  {1, 34, 37, 0x0A0},  {1, 38, 41, 0x080},
      {1, 42, 45, 0x0A0},  {1, 46, 51, 0x0A1},  {1, 52, 57, 0x1A1},  {1, 58, 89, 0x1A3},  {1, 90, 95, 0x000},
      {0, 0, 11, 0x008},   {0, 12, 17, 0x108},  {0, 18, 23, 0x008},  {0, 24, 29, 0x108},  {0, 30, 35, 0x008},
      {0, 36, 41, 0x00A},  {0, 42, 47, 0x008},  {0, 48, 53, 0x00A},  {0, 54, 59, 0x008},  {0, 60, 125, 0x108},
      {0, 126, 137, 0x10A}, {0, 138, 143, 0x10B}, {0, 144, 149, 0x10A},
  };
  int covered[2] = {0, 0};
  for (const Case& c : cases) {
    for (int step = c.first; step <= c.last; ++step) {
      EXPECT_EQ(ExMacroMask(c.sequence, step), c.mask) << "sequence " << c.sequence << " step " << step;
      ++covered[c.sequence];
    }
  }
  EXPECT_EQ(covered[0], ExMacroLength(0));
  EXPECT_EQ(covered[1], ExMacroLength(1));
  EXPECT_EQ(ExMacroMask(1, 96), 0);
}

TEST_F(ExMacro, RunsOneStepPerFrameAndThenGivesTheKeysBack) {
  keyState[29] = 1;  // player 1 holds "Botão A"
  ExMacroStart(0, 0);
  EXPECT_EQ(InputQueryAction(0, RETRO_DEVICE_ID_JOYPAD_B), 0);  // step 0: Start only
  EXPECT_EQ(InputQueryAction(0, RETRO_DEVICE_ID_JOYPAD_START), 1);
  keyState[9] = 1;
  EXPECT_EQ(InputQueryAction(1, RETRO_DEVICE_ID_JOYPAD_B), 1);  // player 2 is not affected
  for (int i = 0; i < 20; ++i) ExMacroStep();
  ExMacroStart(1, 0);  // the other sequence restarts at step 0
  EXPECT_EQ(exMacroStep, 0);
  EXPECT_EQ(InputQueryAction(0, RETRO_DEVICE_ID_JOYPAD_START), 0);
  menuOpen = true;  // gated first
  ExMacroStep();
  EXPECT_EQ(InputQueryAction(0, RETRO_DEVICE_ID_JOYPAD_RIGHT), 0);
  menuOpen = false;
  for (int i = 1; i < 95; ++i) ExMacroStep();
  EXPECT_EQ(exMacroStep, 95);
  ExMacroStep();
  EXPECT_EQ(exMacroStep, -1);
  EXPECT_EQ(InputQueryAction(0, RETRO_DEVICE_ID_JOYPAD_B), 1);
}

}  // namespace
