// Input packing and opposite-direction cleaning.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cind/drv/neogeo/neo_input.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cind/host_settings.h"

namespace {

// Checks two stages of input handling through their visible results. ClearOpposite is driven
// directly, one direction byte a frame, with its state carried from frame to frame. PackingTest
// instead fills the driver's global switch and axis arrays, calls NeoUpdateInputs once for each
// frame and reads the packed NeoInput bytes, where a pressed switch is a 1 bit. Those globals
// outlive a test, so the fixture zeroes them on both sides of each one.
enum : uint8_t { U = 1, D = 2, L = 4, R = 8 };

// One run of a mode from a reset cleaner; held and cleaned must have the same length, since the
// whole output vector is compared.
struct SocdCase {
  int mode;
  std::vector<uint8_t> held;     // one byte a frame
  std::vector<uint8_t> cleaned;  // what the player gets
};

TEST(ClearOpposite, EveryMode) {
  const SocdCase cases[] = {
      {0, {U | D, L | R}, {U | D, L | R}},
      {1, {U | D}, {0}},
      {1, {L | R}, {0}},
      {1, {U, D, D}, {U, 0, D}},  // a reversal is neutral for one frame
      {1, {U | D | 0xF0}, {0xF0}},  // buttons pass through
      {2, {U, U | D, U | D}, {U, 0, D}},
      {2, {L | R}, {0}},  // nothing held before: neutral
      {2, {R, L | R, L | R, L}, {R, 0, L, L}},
      {3, {U, U | D, U | D}, {U, 0, D}},
      {4, {U, U | D, U | D}, {U, U, U}},
      {4, {L | R}, {0}},
      {5, {U | D}, {U}},
      {5, {U | D | L}, {U | L}},
      {5, {L | R}, {0}},
      {6, {U | D}, {D}},
      {6, {L, L | R, L | R}, {L, 0, R}},
      {7, {U | D}, {U | D}},
      {-1, {U | D}, {U | D}},
  };
  for (const SocdCase& c : cases) {
    ClearOpposite<4, uint8_t> co;
    co.reset();
    std::vector<uint8_t> got;
    for (uint8_t b : c.held) {
      // check rewrites b in place; b is a copy, so the case table keeps its input.
      co.check(1, b, U, D, L, R, c.mode);
      got.push_back(b);
    }
    EXPECT_EQ(got, c.cleaned) << "mode " << c.mode;
  }
}

TEST(ClearOpposite, EightWayLastInputIsFourWayLastInput) {
  // Every three-frame sequence of direction bytes: same bytes and same state.
  for (int seq = 0; seq < 16 * 16 * 16; seq++) {
    ClearOpposite<4, uint8_t> a, b;
    a.reset();
    b.reset();
    for (int f = 0; f < 3; f++) {
      // Each hex digit of seq is one frame, lowest first: seq 0x021 plays U, then D, then nothing.
      uint8_t x = uint8_t((seq >> (4 * f)) & 15), y = x;
      a.check(0, x, U, D, L, R, 2);
      b.check(0, y, U, D, L, R, 3);
      ASSERT_EQ(x, y) << seq;
    }
    // Matching output over three frames could still hide state that would part the two modes on a
    // fourth, so the stored state is compared too.
    EXPECT_EQ(a.prev[0], b.prev[0]);
    EXPECT_EQ(a.prev_ud[0], b.prev_ud[0]);
    EXPECT_EQ(a.prev_lr[0], b.prev_lr[0]);
  }
}

class PackingTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    std::memset(NeoJoy1, 0, 8);
    std::memset(NeoJoy2, 0, 8);
    std::memset(NeoButton1, 0, 32);
    std::memset(NeoButton2, 0, 8);
    std::memset(NeoInput, 0, 32);
    NeoDiag[0] = NeoDiag[1] = 0;
    // The axes must be zeroed as well, or a trackball or paddle value would carry into the next
    // test.
    NeoAxis[0] = NeoAxis[1] = 0;
    for (int& m : nSocd) m = 0;
    NeoClearInputState();
    nNeoControlKind = 0;
    nNeoSystemKind = 0;
    NeoSystem = 0;
    nNeoNumSlots = 1;
    bNeoMemoryCardInserted = 0;
  }
};

TEST_F(PackingTest, CDSystemBytes) {
  nNeoSystemKind = NEO_SYS_CD;
  NeoJoy1[0] = NeoJoy1[3] = NeoJoy1[7] = 1;  // up, right, D
  NeoJoy2[4] = 1;                             // A
  NeoButton1[0] = NeoButton1[3] = 1;          // P1 start, P2 select
  // Starts with every bit set to show which ones an update clears: 0xFF becomes 0x1F, the low five
  // bits surviving.
  NeoInput[5] = 0xFF;
  NeoUpdateInputs();
  // Switch n lands in bit n: 0x01 for up, 0x08 for right and 0x80 for D make 0x89.
  EXPECT_EQ(NeoInput[0], 0x89);
  EXPECT_EQ(NeoInput[1], 0x10);
  EXPECT_EQ(NeoInput[2], 0x79);  // bits 4-6 always set: the ports read them as 0
  EXPECT_EQ(NeoInput[5], 0x1F);  // bits 5-7 cleared each frame
  EXPECT_EQ(NeoInput[16], 0);
  NeoDiag[0] = 1;
  NeoUpdateInputs();
  // NeoDiag[0] sets bit 7 over the surviving low bits: 0x1F | 0x80 = 0x9F.
  EXPECT_EQ(NeoInput[5], 0x9F);
  EXPECT_EQ(NeoInput[16], 0x25);
  EXPECT_EQ(NeoInput[17], 0);
}

TEST_F(PackingTest, CleaningAppliesPerPlayer) {
  nNeoSystemKind = NEO_SYS_CD;
  nSocd[0] = 1;
  nSocd[1] = 0;
  NeoJoy1[0] = NeoJoy1[1] = 1;
  NeoJoy2[0] = NeoJoy2[1] = 1;
  NeoUpdateInputs();
  // Both players hold up and down; mode 1 empties player 1's byte while mode 0 leaves player 2's
  // at 3.
  EXPECT_EQ(NeoInput[0], 0);
  EXPECT_EQ(NeoInput[1], U | D);
}

TEST_F(PackingTest, CartridgeSystemBits) {
  struct Case {
    int kind;
    uint8_t system;
    uint8_t slots;
    uint8_t byte2, byte3, byte5;
  };
  const Case cases[] = {
      {NEO_SYS_CART | NEO_SYS_MVS, 0x80, 1, 0x70, 0x20, 0x40},  // card writable, one slot
      {NEO_SYS_CART | NEO_SYS_MVS, 0x00, 4, 0x30, 0x20, 0x00},
      {NEO_SYS_CART | NEO_SYS_MVS, 0x00, 6, 0x30, 0x00, 0x00},
      {NEO_SYS_CART | NEO_SYS_AES, 0x80, 1, 0xF0, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    nNeoSystemKind = c.kind;
    NeoSystem = c.system;
    nNeoNumSlots = c.slots;
    bNeoMemoryCardInserted = 1;
    // Cleared so that the 0x20 expected with four slots can't linger into the six-slot case, which
    // expects 0.
    NeoInput[3] = 0;
    NeoUpdateInputs();
    EXPECT_EQ(NeoInput[2], c.byte2) << c.kind << " " << int(c.slots);
    EXPECT_EQ(NeoInput[3], c.byte3) << c.kind << " " << int(c.slots);
    // Only bit 6 is compared; on the MVS rows it is set with one slot and clear with four or six.
    EXPECT_EQ(NeoInput[5] & 0x40, c.byte5) << c.kind << " " << int(c.slots);
    EXPECT_EQ(bNeoMemoryCardWritable, c.system >> 7);
  }
}

TEST_F(PackingTest, TrackballAndPaddle) {
  nNeoSystemKind = NEO_SYS_CD;  // no cartridge bits in the way
  nNeoControlKind = NEO_CTRL_TRACKBALL;
  NeoAxis[0] = 41;
  // Stored as 0xFFD8, which has to come back as the signed value -40 below.
  NeoAxis[1] = uint16_t(-40);
  NeoUpdateInputs();
  EXPECT_EQ(NeoInput[0] & 0x0F, R);  // X above 40; Y of -40 is no direction
  EXPECT_EQ(nAnalogAxis[0], 41);
  EXPECT_EQ(nAnalogAxis[1], -40);
  NeoAxis[0] = 0x1000;
  NeoUpdateInputs();
  // The byte holds the high half of the position: 0x1000 gives 0x10.
  EXPECT_EQ(NeoInput[6], 0x10);
  nNeoControlKind = NEO_CTRL_PADDLE;
  // Drops the state left by the trackball frames before the paddle is read.
  NeoClearInputState();
  NeoAxis[0] = 0x200;
  NeoUpdateInputs();
  // The paddle's sign is reversed: 0x200 becomes -0x200, or 0xFE00 in 16 bits, whose high byte is
  // the 0xFE expected next.
  EXPECT_EQ(nAnalogAxis[0], -0x200);
  EXPECT_EQ(NeoInput[6], 0xFE);
}

}  // namespace
