/*
 * Checks input conversion from raw axis values up to light guns, trackballs and paddles. The first
 * four tests call the arithmetic and joystick helpers directly and compare results with tables of
 * cases. The rest share a fixture that installs two drivers, one horizontal and one vertical,
 * because gun setup takes its picture size from the selected driver. Gun, trackball and frame
 * state sits in library globals, so each fixture test calls an init function first, and TearDown
 * ends the session before the next test. Within a test, most steps continue from the position or
 * counter the step before left behind.
 */
#include "cind/inputs.h"

#include "periphery_fixture.h"

namespace {

using namespace periphery;

TEST(AnalogArithmetic, DeadZoneAndRangeScaling) {
  struct {
    int v, zone, want;
  } zones[] = {{-300, 100, -200}, {50, 100, 0}, {100, 100, 0}, {101, 100, 1}, {300, 100, 200}, {-100, 100, 0}};
  // The zone is subtracted from the magnitude rather than just masked, so the output starts from 0
  // at the edge: 101 with a zone of 100 gives 1, and -300 gives -200.
  for (const auto& c : zones) EXPECT_EQ(AnalogDeadZone(c.v, c.zone), c.want) << c.v << " " << c.zone;

  struct {
    int x, inMin, inMax, outMin, outMax, want;
  } signedCases[] = {
      {5, 0, 10, 0, 100, 50},   {-1, 0, 10, 0, 100, 0},     {11, 0, 10, 0, 100, 100},
      {5, 0, 10, 100, 0, 50},   {3, 0, 10, -100, 100, -40}, {0, -32768, 32767, 0, 255, 127},
      {32767, -32768, 32767, 0, 255, 255},
  };
  // Input outside the range is clamped first, and the division truncates: 0 in -32768..32767 is
  // 32768 * 255 / 65535 = 127.5, which gives 127. A falling output range works here because the
  // arithmetic is signed.
  for (const auto& c : signedCases)
    EXPECT_EQ(scalerangei(c.x, c.inMin, c.inMax, c.outMin, c.outMax), c.want) << c.x;

  struct {
    uint32_t x, inMin, inMax, outMin, outMax, want;
  } unsignedCases[] = {
      {5, 0, 10, 0, 100, 50},
      {5, 0, 10, 100, 0, 429496779u},  // the output range's difference wraps
      {11, 0, 10, 0, 100, 100},
  };
  // In the wrapping case both the difference and the product are cut to 32 bits: 5 * (0 - 100)
  // becomes 4294966796, a tenth of it is 429496679, and adding outMin 100 gives 429496779.
  for (const auto& c : unsignedCases)
    EXPECT_EQ(scalerange(c.x, c.inMin, c.inMax, c.outMin, c.outMax), c.want) << c.x;
}

TEST(AnalogArithmetic, ProcessAnalogPositions) {
  struct {
    int16_t v;
    int reverse, flags;
    uint8_t want;
  } cases[] = {
      {0, 0, INPUT_DEADZONE, 128},
      {2047, 0, INPUT_DEADZONE, 255},
      {-2048, 0, INPUT_DEADZONE, 0},
      {2047, 1, INPUT_DEADZONE, 0},                 // reversed
      {100, 0, INPUT_DEADZONE, 128},                // inside the dead zone
      {-1, 0, INPUT_MIGHTBEDIGITAL, 255},           // a digital press is full deflection
      {-1, 0, 0, 128},
      {0, 0, INPUT_LINEAR, 0},                      // unsigned mode: magnitude from rest
      {512, 0, INPUT_LINEAR, 127},
      {2047, 0, INPUT_LINEAR | INPUT_DEADZONE, 255},
      {-2047, 0, INPUT_LINEAR, 255},
  };
  // Without INPUT_LINEAR, rest is 128 and the sign picks the side. With it, rest is 0 and the sign
  // is dropped, so 2047 and -2047 both reach 255.
  for (const auto& c : cases)
    EXPECT_EQ(ProcessAnalog(c.v, c.reverse, c.flags, 0, 255), c.want) << c.v << " flags " << c.flags;
  EXPECT_EQ(ProcessAnalog(0, 0, INPUT_LINEAR, 0, 255, 0), 0);  // a centre of 0 does not divide by it
}

TEST(JoystickHelpers, CompileInputWidths) {
  uint8_t a[3] = {1, 0, 1};
  uint8_t* bits3[1] = {a};
  uint32_t initial = 0xFF;
  uint8_t out8 = 0;
  // Pressed bits are flipped in the initial value, not set, so one routine serves both polarities:
  // 0xFF with bits 0 and 2 pressed is 0xFF ^ 0x05 = 0xFA.
  CompileInput(bits3, &out8, 1, 3, &initial);
  EXPECT_EQ(out8, 0xFA);

  uint8_t ones[20];
  std::memset(ones, 1, sizeof(ones));
  uint8_t* bits[2] = {ones, ones};
  uint32_t zero[2] = {0, 0x10000};
  uint16_t out16[2] = {};
  CompileInput(bits, out16, 2, 12, zero);
  EXPECT_EQ(out16[0], 0x0FFF);
  EXPECT_EQ(out16[1], 0x0FFF);  // the initial's upper half does not fit the element
  uint32_t out32[2] = {};
  // Twenty pressed bits flip 0x10000 as well: 0xFFFFF ^ 0x10000 = 0xEFFFF. The 16-bit case above
  // loses that bit instead.
  CompileInput(bits, out32, 2, 20, zero);
  EXPECT_EQ(out32[1], 0xEFFFFu);
  uint8_t outNone = 0;
  uint32_t init = 0x1A5;
  CompileInput(bits, &outNone, 1, 0, &init);
  EXPECT_EQ(outNone, 0xA5);
}

// Bits: 0 up, 1 down, 2 left, 3 right.
TEST(JoystickHelpers, ProcessJoystickCleaning) {
  enum : uint8_t { U = 1, D = 2, L = 4, R = 8 };
  struct {
    uint8_t in, flags, want;
  } single[] = {
      {L | R, INPUT_CLEAROPPOSITES, 0},
      {U | D | L, INPUT_CLEAROPPOSITES, L},
      {uint8_t(~(L | R)), INPUT_ISACTIVELOW | INPUT_CLEAROPPOSITES, 0xFF},
      {U, INPUT_MAKEACTIVELOW, uint8_t(~U)},
      {0x30 | U | R, 0, 0x30 | U | R},
  };
  // Player 3 is used here and players 0, 1 and 2 below, so direction memory kept per player cannot
  // leak from one group of cases into another.
  for (const auto& c : single) {
    uint8_t port = c.in;
    ProcessJoystick(&port, 3, 0, 1, 2, 3, c.flags);
    EXPECT_EQ(port, c.want) << int(c.in) << " flags " << int(c.flags);
  }

  // One direction pair at a time: a sequence of bytes for one player each.
  struct Step {
    uint8_t in, want;
  };
  // The newer direction wins and stays while both are held. Releasing everything forgets it, so U
  // and R arriving together afterwards resolve to U, not R.
  const Step fourWay[] = {{U, U}, {U | R, R}, {U | R, R}, {0, 0}, {U | R, U}};
  // The alternative mode keeps the direction held first: R is ignored while U stays down, and D is
  // ignored once R has taken over.
  const Step fourWayAlt[] = {{U, U}, {U | R, U}, {R, R}, {R | D, R}};
  for (const Step& s : fourWay) {
    // The port byte is reloaded for each step, so what carries over between steps is the state
    // ProcessJoystick keeps for that player number.
    uint8_t port = s.in;
    ProcessJoystick(&port, 0, 0, 1, 2, 3, INPUT_4WAY);
    EXPECT_EQ(port, s.want) << "4-way in " << int(s.in);
  }
  for (const Step& s : fourWayAlt) {
    uint8_t port = s.in;
    ProcessJoystick(&port, 1, 0, 1, 2, 3, INPUT_4WAY | INPUT_4WAY_ALT);
    EXPECT_EQ(port, s.want) << "4-way alt in " << int(s.in);
  }
  uint8_t port = U;
  ProcessJoystick(&port, 2, 0, 1, 9, -3, INPUT_CLEAROPPOSITES);  // bit numbers outside the byte
  EXPECT_EQ(port, U);
}

class LightGun : public ::testing::Test {
 protected:
  DriverTable drivers{{Row("gun", nullptr, nullptr, CDF_WORKING, 0x05010000),
                       Row("vgun", nullptr, nullptr, CDF_WORKING | CDF_ORIENTATION_VERTICAL, 0x05010000)}};
  // Holds 320 x 224 pixels of four bytes. The two-byte test reuses the same memory and fills only
  // the first half.
  uint32_t frame[224][320];
  static uint32_t Colour(int r, int g, int b, int) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
  void SetUp() override {
    drivers.Select("gun");
    // Frame rate in hundredths, so 6000 is 60 frames a second. The reticle's hiding time is
    // counted against it.
    nCindFPS = 6000;
    nCurrentFrame = 0;
    CindHighCol = Colour;
    std::memset(frame, 0, sizeof(frame));
  }
  void TearDown() override {
    // Runs while the driver table is still installed, since members are destroyed after TearDown.
    // Without it, the check that no gun is active at the start of a test could fail.
    CindGunExit();
    // The drawing pointer may refer to this fixture's frame, which is about to go away.
    pCindDraw = nullptr;
  }
};

TEST_F(LightGun, CoordinatesNeedAnInitialisedGunInRange) {
  ASSERT_EQ(CindGunIsActive(), 0);
  CindGunX[0] = 77;
  CindGunSetCoords(0, 100, 100);
  EXPECT_EQ(CindGunX[0], 77);

  CindGunInit(2, true);
  EXPECT_EQ(CindGunIsActive(), 1);
  EXPECT_EQ(nCindGunNumPlayers, 2);
  EXPECT_EQ(CindGunX[0], 320 * 128 - 1792);
  EXPECT_EQ(CindGunY[0], 224 * 128 - 2048);
  // Positions are in 1/256 pixel, shifted by 8 pixels (2048): 100 * 256 - 2048 = 23552.
  CindGunSetCoords(0, 100, 100);
  EXPECT_EQ(CindGunX[0], 23552);
  EXPECT_EQ(CindGunY[0], 23552);
  // Valid players are 0 to 3, so 4 is the first index past the end. The setters must ignore such
  // an index, and the read answers 255.
  for (int bad : {-1, 4, 1000}) {
    CindGunSetCoords(bad, 1, 1);
    CindGunMakeInputs(bad, 5, 5);
    CindGunDrawTarget(bad, 0, 0);
    CindGunSetBox(bad, 0, 255, 0, 255);
    EXPECT_EQ(CindGunReturnX(bad), 255);
  }
  CindGunInit(9, true);
  EXPECT_EQ(nCindGunNumPlayers, 4);
}

TEST_F(LightGun, RelativeMovesClampToTheBoxAndReturnBytes) {
  CindGunInit(1, true);
  CindGunSetCoords(0, 0, 0);  // pixel 0: position -2048 + 0
  struct {
    int16_t dx, dy;
    int32_t x, y;
  } moves[] = {
      {1, -1, -2048, -2048},         // one-unit jitter counts as rest
      {-500, -500, -2048, -2048},    // clamped to the box's minimum
      {2560, 512, 512, -1536},
      {30000, 30000, 30512, 28464},
      {30000, 30000, 60512, 224 * 256 - 2048},   // clamped to the box's maximum
      {30000, 30000, 320 * 256 - 2048, 224 * 256 - 2048},
  };
  // Moves add up from row to row, so the order of the table matters: 512 + 30000 = 30512, then
  // 60512, then 90512 is cut to 79872.
  for (const auto& m : moves) {
    CindGunMakeInputs(0, m.dx, m.dy);
    EXPECT_EQ(CindGunX[0], m.x);
    EXPECT_EQ(CindGunY[0], m.y);
  }
  EXPECT_EQ(CindGunReturnX(0), 255);
  EXPECT_EQ(CindGunReturnY(0), 255);
  CindGunSetCoords(0, 160, 112);
  // Pixel 160 is half of the width of 320, and half of 255 is 127.5, truncated to 127.
  EXPECT_EQ(CindGunReturnX(0), 127);
  CindGunSetCoords(0, 5000, 5000);  // far outside: a byte, not an out-of-range conversion
  (void)CindGunReturnX(0);

  // In this mode the inputs are absolute positions: 0 is the middle and 2047 the far edge. The
  // flag is global, so it is put back at once.
  bCindGunPositionalMode = true;
  CindGunMakeInputs(0, 0, 2047);
  bCindGunPositionalMode = false;
  // The division by 255 comes before the scaling to 1/256 pixel and drops the fraction: 40960 /
  // 255 = 160, so the result is 160 * 256 - 2048 = 38912.
  EXPECT_EQ(CindGunX[0], 320 * 128 / 255 * 256 - 2048);
  EXPECT_EQ(CindGunY[0], 224 * 256 - 2048);
}

TEST_F(LightGun, ReticleDrawsClippedAndHidesAfterFourSeconds) {
  CindGunInit(1, true);
  pCindDraw = reinterpret_cast<uint8_t*>(frame);
  nCindBpp = 4;
  CindGunSetCoords(0, 0, 0);  // centre on pixel (0,0): the reticle's top left is off the picture
  CindGunMakeInputs(0, 0, 0);
  CindGunDrawTargets();
  const uint32_t magenta = Colour(252, 18, 238, 0);
  EXPECT_EQ(frame[0][8], magenta);   // reticle row 8, column 16
  EXPECT_EQ(frame[8][0], magenta);   // reticle row 16, column 8
  EXPECT_EQ(frame[0][0], 0u);        // the reticle's hollow centre
  EXPECT_EQ(frame[0][9], 0u);

  std::memset(frame, 0, sizeof(frame));
  nCurrentFrame = 240;  // four seconds at 60 fps without a move
  CindGunDrawTargets();
  EXPECT_EQ(frame[0][8], 0u);

  nCindBpp = 2;
  // The frame counter still stands at 240, so auto-hide is turned off to keep idle time from
  // deciding whether anything is drawn.
  bCindGunAutoHide = false;
  CindGunSetCoords(0, 319, 223);  // bottom-right corner: clipped on the other side
  CindGunDrawTargets();
  bCindGunAutoHide = true;
  const uint16_t* rows16 = reinterpret_cast<uint16_t*>(frame);
  // The reticle's left edge is 8 pixels before its centre, 319 - 8 = 311. A 16-bit picture
  // receives just the low half of the colour.
  EXPECT_EQ(rows16[223 * 320 + 311], uint16_t(magenta));  // reticle row 8, column 0
}

TEST_F(LightGun, VerticalPictureAndScanAreas) {
  drivers.Select("vgun");
  CindGunInit(1, false);
  EXPECT_EQ(CindGunX[0], 224 * 128 - 1792);  // width and height exchanged
  EXPECT_EQ(CindGunY[0], 320 * 128 - 2048);
  AreaCapture capture;
  CindGunScan();
  ASSERT_EQ(AreaCapture::areas.size(), 5u);
  const char* names[] = {"CindGunX", "CindGunY", "GunTargetTimer", "GunTargetLastX", "GunTargetLastY"};
  for (size_t i = 0; i < 5; i++) {
    EXPECT_EQ(AreaCapture::areas[i].name, names[i]);
    // The areas keep their full 16 bytes although one player is set up, so a saved state has the
    // same layout for any player count.
    EXPECT_EQ(AreaCapture::areas[i].length, 16u);
  }
}

TEST_F(LightGun, TrackballCountsMovesWithLimitsAndReverse) {
  CindTrackballInit(2, 7);
  EXPECT_EQ(nInputIntfMouseDivider, 10);
  CindTrackballReadReset();
  EXPECT_EQ(CindTrackballRead(0), 7);

  // Resets to the default 7 given at init, not to 0. The counter then runs 7 + 7 = 14, and 21 is
  // cut to the stop point 20.
  CindTrackballReadReset(0, 0);
  CindTrackballConfigStartStopPoints(0, 0, 20, -1, -1);
  // 1000 units right: 996 after the dead zone, 7 in the 1/128 unit; speed clamped to [1, 10].
  CindTrackballFrame(0, 1000, 0, 1, 10, 0);
  EXPECT_EQ(CindTrackballGetDirection(0), 1);
  EXPECT_EQ(CindTrackballGetVelocity(0, 0), 7);
  CindTrackballUpdate(0);
  EXPECT_EQ(CindTrackballReadSigned(0), 14);
  CindTrackballUpdate(0);
  EXPECT_EQ(CindTrackballReadSigned(0), 20);  // stopped at the maximum

  CindTrackballConfig(0, 1, 0);
  EXPECT_EQ(CindTrackballGetDirection(0, 0), -1);
  CindTrackballUpdate(0);
  // Reversing changes the direction but not the speed still in effect: 20 - 7 = 13.
  EXPECT_EQ(CindTrackballReadSigned(0), 13);

  // Digital control: the device's speed is the increment when nothing moved.
  CindTrackballConfig(1, 0, 0);
  CindTrackballUDLR(1, 1, 0, 0, 0, 3);
  CindTrackballFrame(1, 0, 0, 1, 10, 0);
  CindTrackballUDLR(1, 1, 0, 0, 0, 3);
  CindTrackballUpdate(1);
  EXPECT_EQ(CindTrackballReadSigned(1, 1), -3 + 7);  // from the reset default 7, B decreasing

  for (int bad : {-1, 4, 99}) {
    CindTrackballFrame(bad, 100, 100, 1, 10, 0);
    CindTrackballUpdate(bad);
    EXPECT_EQ(CindTrackballRead(bad, 0), 0);
    // A device has two axes, so the one-argument calls are given twice the device number; 8 is the
    // first axis past four devices.
    EXPECT_EQ(CindTrackballGetDirection(bad * 2), 0);
  }
  EXPECT_EQ(CindTrackballGetVelocity(8), 0);
}

TEST_F(LightGun, TrackballCurveInterpolationAndScan) {
  CindTrackballInit(1);
  CindTrackballSetVelocityCurve(1);
  // Four units go to the dead zone and the rest is divided by 128: (1284 - 4) / 128 = 10, which
  // the curve turns into 3.
  CindTrackballFrame(0, 128 * 10 + 4, 0, 0, 255, 0);  // speed 10: curve value 3
  EXPECT_EQ(CindTrackballGetVelocity(0), 3);
  CindTrackballSetVelocityCurve(0);

  {
    LogCapture log;
    CindTrackballFrame(0, 0, 0, 0, 255, -1);
    CindTrackballReadInterpolated(0, 10);
    EXPECT_TRUE(LogCapture::Has("Max_Scanlines not set!"));
  }
  CindTrackballFrame(0, 0, 0, 0, 255, 1);  // a single scanline leaves nothing to divide by
  EXPECT_EQ(CindTrackballReadInterpolated(0, 0, 5), CindTrackballRead(0));

  CindTrackballReadReset(0, 0);
  CindTrackballFrame(0, 0, 0, 0, 255, 11);
  // Minimum and maximum speed are both 20, which pins the step whatever the curve or rounding
  // does.
  CindTrackballFrame(0, 128 * 20 + 4, 0, 20, 20, 11);  // copies 0 as the previous counter
  CindTrackballUpdate(0);
  EXPECT_EQ(CindTrackballReadInterpolated(0, 0, 5), 10);  // halfway between 0 and 20

  AreaCapture capture;
  CindGunScan();
  ASSERT_EQ(AreaCapture::areas.size(), 11u);
  EXPECT_EQ(AreaCapture::areas[2].name, "PaddleLast");
  EXPECT_EQ(AreaCapture::areas[2].length, 32u);
  EXPECT_EQ(AreaCapture::areas[6].name, "DrvJoyT");
  EXPECT_EQ(AreaCapture::areas[6].length, 16u);
}

TEST_F(LightGun, PaddleReportsDirectionAndClampedVelocity) {
  CindTrackballInit(1);
  // The first two values are the velocity limits, 2 and 5. A large move is cut to 5, and a slow
  // one of -128 is raised to 2.
  CindDialINF dial{2, 5, 0, 0, 0, 0};
  CindPaddleMakeInputs(0, dial, 1, 0);  // jitter
  CindPaddleReturn(dial, 0, 0);
  EXPECT_EQ(dial.bForwards + dial.bBackwards, 0);
  CindPaddleMakeInputs(0, dial, 128 * 9, 0);
  CindPaddleReturn(dial, 0, 0);
  EXPECT_EQ(dial.bForwards, 1);
  EXPECT_EQ(dial.nVelocity, 5);
  CindPaddleMakeInputs(0, dial, -128, 0);
  CindPaddleReturn(dial, 0, 0);
  EXPECT_EQ(dial.bBackwards, 1);
  EXPECT_EQ(dial.nVelocity, 2);
}

}  // namespace
