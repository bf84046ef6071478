// Trackball, paddle and dial models on top of the light gun's device slots.
#include <cmath>
#include <cstdlib>

#include "cind/cind.h"
#include "cind/inputs.h"

// Turns relative mouse or stick movement into per-device, two-axis counters that emulated hardware
// can read. CindTrackballFrame runs once per frame: it adds the movement to the paddle
// accumulators and derives direction flags, a step size and a velocity from the change. The update
// calls then apply those to the counters as often as the caller wants, and the read calls return
// them whole, truncated or interpolated by scanline. Frame clears the direction flags, so
// CindTrackballUDLR has to come after it and before the updates. The paddle functions at the end
// fill a CindDialINF from the same accumulators.
enum { AXIS_A, AXIS_B };
// Direction flags per device: A decreasing, A increasing, B decreasing, B increasing.
enum { DIR_A_DEC, DIR_A_INC, DIR_B_DEC, DIR_B_INC };

// Running sums of movement in 1/128 steps. The remainder stays here, so two movements of 100 give
// 0 and then 200 / 128 = 1.
int32_t CindPaddleX[CIND_TRACKBALL_DEVICES];
int32_t CindPaddleY[CIND_TRACKBALL_DEVICES];

static int32_t s_paddleLast[CIND_TRACKBALL_DEVICES][2];
static int32_t s_dialInc[CIND_TRACKBALL_DEVICES][2];
static int32_t s_dialVel[CIND_TRACKBALL_DEVICES][2];
// Level of s_dialVel below which, with the curve on, a port update steps only on odd velocities.
static int32_t s_dialVelHalf[CIND_TRACKBALL_DEVICES][2];
static uint8_t s_dirFlags[CIND_TRACKBALL_DEVICES][4];
static int32_t s_trackA[CIND_TRACKBALL_DEVICES];
static int32_t s_trackB[CIND_TRACKBALL_DEVICES];
static int32_t s_trackAPrev[CIND_TRACKBALL_DEVICES];
static int32_t s_trackBPrev[CIND_TRACKBALL_DEVICES];
static int32_t s_reverse[CIND_TRACKBALL_DEVICES][2];
static int32_t s_min[CIND_TRACKBALL_DEVICES][2];
static int32_t s_max[CIND_TRACKBALL_DEVICES][2];
static int32_t s_digitalSpeed[CIND_TRACKBALL_DEVICES];
// Toggles of the directions that act on every second call of the slither update.
static uint8_t s_slitherToggle[CIND_TRACKBALL_DEVICES][2];

static uint8_t s_curve[256];
static bool s_curveOn;
static int32_t s_resetDefault;
static int32_t s_maxScanlines = -1;
static bool s_active;

static bool DevOk(int dev) { return dev >= 0 && dev < CIND_TRACKBALL_DEVICES; }
// Does no range check, so callers must pass DevOk first and reduce axis to 0 or 1.
static int32_t* Counter(int dev, int axis) { return axis ? &s_trackB[dev] : &s_trackA[dev]; }
static int32_t* PrevCounter(int dev, int axis) { return axis ? &s_trackBPrev[dev] : &s_trackAPrev[dev]; }

void CindTrackballClearState() {
  for (int d = 0; d < CIND_TRACKBALL_DEVICES; d++) {
    CindPaddleX[d] = CindPaddleY[d] = 0;
    s_trackA[d] = s_trackB[d] = s_trackAPrev[d] = s_trackBPrev[d] = 0;
    s_digitalSpeed[d] = 0;
    for (int f = 0; f < 4; f++) s_dirFlags[d][f] = 0;
    for (int a = 0; a < 2; a++) {
      s_paddleLast[d][a] = s_dialInc[d][a] = s_dialVel[d][a] = s_dialVelHalf[d][a] = 0;
      s_reverse[d][a] = 0;
      // -1 means no bound. The zeros these statics start with would count as real bounds and pin
      // each counter to 0.
      s_min[d][a] = s_max[d][a] = -1;
      s_slitherToggle[d][a] = 0;
    }
  }
  s_resetDefault = 0;
}

void CindTrackballSetActive(bool active) { s_active = active; }
bool CindTrackballIsActive() { return s_active; }

// Covers the moving state only; reversal, bounds and reset default come from the configuration
// calls and are not in this list.
void CindTrackballScan() {
  ScanVar(CindPaddleX, sizeof(CindPaddleX), "CindPaddleX");
  ScanVar(CindPaddleY, sizeof(CindPaddleY), "CindPaddleY");
  ScanVar(s_paddleLast, sizeof(s_paddleLast), "PaddleLast");
  ScanVar(s_dialInc, sizeof(s_dialInc), "DIAL_INC");
  ScanVar(s_dialVel, sizeof(s_dialVel), "DIAL_VEL");
  ScanVar(s_dialVelHalf, sizeof(s_dialVelHalf), "DIAL_VELx");
  ScanVar(s_dirFlags, sizeof(s_dirFlags), "DrvJoyT");
  ScanVar(s_trackA, sizeof(s_trackA), "TrackA");
  ScanVar(s_trackB, sizeof(s_trackB), "TrackB");
  ScanVar(s_trackAPrev, sizeof(s_trackAPrev), "TrackA_Prev");
  ScanVar(s_trackBPrev, sizeof(s_trackBPrev), "TrackB_Prev");
}

void CindTrackballSetVelocityCurve(int on) {
  s_curveOn = on != 0;
  s_curve[0] = 0;
  // With the curve on, 1..255 is squeezed into 1..7: 4 gives ln(4) * 1.2 + 1 = 2.66, stored as 2.
  // With it off, the table maps each value to itself.
  for (int i = 1; i < 256; i++)
    s_curve[i] = s_curveOn ? static_cast<uint8_t>(std::log(static_cast<double>(i)) * 1.2 + 1) : i;
}

void CindTrackballInit(int devices) {
  s_active = true;
  CindTrackballSetVelocityCurve(0);
  CindGunInit(devices, false);
  s_active = true;
  CindSetMouseDivider(10);
}

void CindTrackballInit(int devices, int resetDefault) {
  CindTrackballInit(devices);
  // Assigned last, because CindTrackballClearState zeroes the default.
  s_resetDefault = resetDefault;
}

void CindTrackballConfig(int dev, int reverseA, int reverseB) {
  if (!DevOk(dev)) return;
  s_reverse[dev][AXIS_A] = reverseA;
  s_reverse[dev][AXIS_B] = reverseB;
}

void CindTrackballConfigStartStopPoints(int dev, int minA, int maxA, int minB, int maxB) {
  if (!DevOk(dev)) return;
  s_min[dev][AXIS_A] = minA;
  s_max[dev][AXIS_A] = maxA;
  s_min[dev][AXIS_B] = minB;
  s_max[dev][AXIS_B] = maxB;
}

void CindTrackballSetResetDefault(int v) { s_resetDefault = v; }

// Merges digital directions into the flags Frame derived from analog movement. The speed is read
// by the next Frame call, not by this frame's updates; 0 selects the average of velStart and
// velMax there.
void CindTrackballUDLR(int dev, int up, int down, int left, int right, int speed) {
  if (!DevOk(dev)) return;
  s_dirFlags[dev][DIR_A_DEC] |= left;
  s_dirFlags[dev][DIR_A_INC] |= right;
  s_dirFlags[dev][DIR_B_DEC] |= up;
  s_dirFlags[dev][DIR_B_INC] |= down;
  s_digitalSpeed[dev] = speed;
}

static int32_t NoJitter(int v) { return (v == 1 || v == -1) ? 0 : v; }

// Step 3 of a trackball frame for one axis: direction, speed and increment from the movement.
static void FrameAxis(int dev, int axis, int32_t accumulated, int velStart, int velMax) {
  const int32_t p = accumulated / 128;
  const int32_t l = s_paddleLast[dev][axis];
  if (p != l) {
    s_dirFlags[dev][axis * 2 + (p < l ? 0 : 1)] = 1;
    // With velStart 4 and velMax 20, a sum moving from 0 to 300 gives p = 2, raised to m = 4. The
    // increment is then s_curve[4], the velocity 20 and its half 10.
    int32_t m = std::abs(p - l);
    if (m < velStart) m = velStart;
    if (m > velMax) m = velMax;
    const int32_t index = m < 0 ? 0 : m > 255 ? 255 : m;  // the curve has 256 entries
    s_dialInc[dev][axis] = s_curve[index];
    s_dialVel[dev][axis] = m * 5;
    s_dialVelHalf[dev][axis] = m * 5 / 2;
  }
  s_paddleLast[dev][axis] = p;
}

void CindTrackballFrame(int dev, int dx, int dy, int velStart, int velMax, int maxScanlines) {
  if (!DevOk(dev)) return;
  // Default step for an axis without analog movement, so that digital directions still move the
  // counter. FrameAxis overwrites it when the axis moved.
  const int32_t inc = s_digitalSpeed[dev] ? s_digitalSpeed[dev] : (velStart + velMax) / 2;
  for (int a = 0; a < 2; a++) {
    s_dialInc[dev][a] = inc;
    s_dialVel[dev][a] = s_dialVelHalf[dev][a] = 0;
  }
  s_maxScanlines = maxScanlines;
  for (int f = 0; f < 4; f++) s_dirFlags[dev][f] = 0;

  CindPaddleX[dev] += NoJitter(AnalogDeadZone(dx, 4));
  CindPaddleY[dev] += NoJitter(AnalogDeadZone(dy, 4));

  FrameAxis(dev, AXIS_A, CindPaddleX[dev], velStart, velMax);
  FrameAxis(dev, AXIS_B, CindPaddleY[dev], velStart, velMax);

  // Saves the counters before this frame's updates change them; interpolated reads start from
  // these values.
  if (s_maxScanlines > 0) {
    s_trackAPrev[dev] = s_trackA[dev];
    s_trackBPrev[dev] = s_trackB[dev];
  }
}

static void UpdatePort(int dev, int axis) {
  if (!DevOk(dev)) return;
  int32_t* counter = Counter(dev, axis);
  const int32_t sign = s_reverse[dev][axis] ? -1 : 1;
  const int32_t vel = s_dialVel[dev][axis];
  // Without the curve each call moves a full step. With it, velocity 20 and half 10 step on calls
  // 20 down to 10, then on 9, 7, 5, 3 and 1: 16 steps, if no new frame cuts the run short.
  const bool step_now = !s_curveOn || vel >= s_dialVelHalf[dev][axis] || (vel & 1);
  const int32_t step = step_now ? s_dialInc[dev][axis] : 0;
  if (s_dirFlags[dev][axis * 2 + 0]) *counter -= step * sign;
  if (s_dirFlags[dev][axis * 2 + 1]) *counter += step * sign;
  if (s_min[dev][axis] != -1 && *counter < s_min[dev][axis]) *counter = s_min[dev][axis];
  if (s_max[dev][axis] != -1 && *counter > s_max[dev][axis]) *counter = s_max[dev][axis];
  // The velocity drops by one per call, and once it is spent the increment becomes 0, which stops
  // the counter until the next Frame call.
  if (s_curveOn) {
    if (s_dialVel[dev][axis] > 0)
      s_dialVel[dev][axis]--;
    else
      s_dialInc[dev][axis] = 0;
  }
}

void CindTrackballUpdatePortA(int dev) { UpdatePort(dev, AXIS_A); }
void CindTrackballUpdatePortB(int dev) { UpdatePort(dev, AXIS_B); }

void CindTrackballUpdate(int dev) {
  CindTrackballUpdatePortA(dev);
  CindTrackballUpdatePortB(dev);
}

// Variant in which decreasing A and increasing B act on alternate calls, starting with the first
// after a clear. It applies neither the start and stop points nor the velocity countdown.
void CindTrackballUpdateSlither(int dev) {
  if (!DevOk(dev)) return;
  const int32_t signA = s_reverse[dev][AXIS_A] ? -1 : 1;
  const int32_t signB = s_reverse[dev][AXIS_B] ? -1 : 1;
  if (s_dirFlags[dev][DIR_A_DEC]) {
    s_slitherToggle[dev][0] ^= 1;
    if (!s_slitherToggle[dev][0]) return;
    s_trackA[dev] -= s_dialInc[dev][AXIS_A] * signA;
  }
  if (s_dirFlags[dev][DIR_A_INC]) s_trackA[dev] += s_dialInc[dev][AXIS_A] * signA;
  if (s_dirFlags[dev][DIR_B_DEC]) s_trackB[dev] -= s_dialInc[dev][AXIS_B] * signB;
  if (s_dirFlags[dev][DIR_B_INC]) {
    s_slitherToggle[dev][1] ^= 1;
    if (s_slitherToggle[dev][1]) s_trackB[dev] += s_dialInc[dev][AXIS_B] * signB;
  }
}

int32_t CindTrackballReadSigned(int dev, int axis) { return DevOk(dev) ? *Counter(dev, axis ? 1 : 0) : 0; }
// Keeps the low 16 bits, so a counter of -1 reads as 0xFFFF.
uint16_t CindTrackballReadWord(int dev, int axis) { return static_cast<uint16_t>(CindTrackballReadSigned(dev, axis)); }
uint8_t CindTrackballRead(int dev, int axis) { return static_cast<uint8_t>(CindTrackballReadSigned(dev, axis)); }
// The single index packs device and axis as device * 2 + axis: 5 is device 2, axis B.
int32_t CindTrackballReadSigned(int i) { return CindTrackballReadSigned(i >> 1, i & 1); }
uint16_t CindTrackballReadWord(int i) { return CindTrackballReadWord(i >> 1, i & 1); }
uint8_t CindTrackballRead(int i) { return CindTrackballRead(i >> 1, i & 1); }

uint8_t CindTrackballReadInterpolated(int dev, int axis, int scanline) {
  if (!DevOk(dev)) return 0;
  if (s_maxScanlines == -1) cprintf(0, "CindTrackballReadInterpolated(): Max_Scanlines not set!\n");
  const int32_t cur = *Counter(dev, axis ? 1 : 0);
  // One scanline or fewer leaves nothing to interpolate over.
  if (s_maxScanlines - 1 == 0) return static_cast<uint8_t>(cur);
  const int32_t prev = *PrevCounter(dev, axis ? 1 : 0);
  // Scanline 0 yields the previous counter and the last scanline the current one. With 101
  // scanlines, moving from 100 to 120 reads 110 at scanline 50. The product is widened to 64 bits
  // before the division.
  const int64_t v = prev + static_cast<int64_t>(cur - prev) * scanline / (s_maxScanlines - 1);
  return static_cast<uint8_t>(v);
}
uint8_t CindTrackballReadInterpolated(int i, int scanline) {
  return CindTrackballReadInterpolated(i >> 1, i & 1, scanline);
}

// Replaces the counter only; the previous value used for interpolation and the paddle sums stay.
void CindTrackballReadReset(int dev, int axis) {
  if (DevOk(dev)) *Counter(dev, axis ? 1 : 0) = s_resetDefault;
}
void CindTrackballReadReset(int i) { CindTrackballReadReset(i >> 1, i & 1); }
void CindTrackballReadReset() {
  for (int d = 0; d < CIND_TRACKBALL_DEVICES; d++) {
    s_trackA[d] = s_resetDefault;
    s_trackB[d] = s_resetDefault;
  }
}

int CindTrackballGetDirection(int dev, int axis) {
  if (!DevOk(dev)) return 0;
  const int a = axis ? 1 : 0;
  uint8_t dec = s_dirFlags[dev][a * 2], inc = s_dirFlags[dev][a * 2 + 1];
  // Reversal swaps the flags here just as it flips the sign in UpdatePort, so the reported
  // direction matches the counter's. If both are set, the result is -1.
  if (s_reverse[dev][a]) {
    uint8_t t = dec;
    dec = inc;
    inc = t;
  }
  return dec ? -1 : inc ? 1 : 0;
}
int CindTrackballGetDirection(int i) { return i < 0 || i > 7 ? 0 : CindTrackballGetDirection(i >> 1, i & 1); }

// Reports the step size, not s_dialVel, so with the curve on it falls to 0 once the velocity is
// spent.
int CindTrackballGetVelocity(int dev, int axis) { return DevOk(dev) ? s_dialInc[dev][axis ? 1 : 0] : 0; }
int CindTrackballGetVelocity(int i) { return i < 0 || i > 7 ? 0 : CindTrackballGetVelocity(i >> 1, i & 1); }

void CindPaddleMakeInputs(int dev, CindDialINF& /*dial*/, int dx, int dy) {
  if (!DevOk(dev)) return;
  // Adds raw movement without the dead zone Frame applies; only changes of 1 or -1 are dropped.
  CindPaddleX[dev] += NoJitter(dx);
  CindPaddleY[dev] += NoJitter(dy);
}

void CindPaddleReturn(CindDialINF& dial, int dev, int axis) {
  dial.nVelocity = 0;
  dial.bBackwards = dial.bForwards = 0;
  if (!DevOk(dev)) return;
  const int a = axis ? 1 : 0;
  const int32_t p = (a ? CindPaddleY[dev] : CindPaddleX[dev]) / 128;
  const int32_t l = s_paddleLast[dev][a];
  if (p < l) dial.bBackwards = 1;
  if (p > l) dial.bForwards = 1;
  int32_t v = std::abs(p - l);
  if (v < dial.nVelocityMin) v = dial.nVelocityMin;
  if (v > dial.nVelocityMax) v = dial.nVelocityMax;
  dial.nVelocity = v;
  // Consumes the movement: a second call without new input sets no direction, though nVelocity is
  // still raised to nVelocityMin. FrameAxis shares this position, so whichever runs first takes
  // the change.
  s_paddleLast[dev][a] = p;
}

// Reports what the last Frame call derived and consumes nothing. A bad device leaves the dial
// untouched, whereas CindPaddleReturn clears it.
void CindPaddleGetDial(CindDialINF& dial, int dev, int axis) {
  if (!DevOk(dev)) return;
  const int a = axis ? 1 : 0;
  dial.nVelocity = s_dialVel[dev][a];
  uint8_t dec = s_dirFlags[dev][a * 2], inc = s_dirFlags[dev][a * 2 + 1];
  if (s_reverse[dev][a]) {
    uint8_t t = dec;
    dec = inc;
    inc = t;
  }
  dial.bBackwards = dec;
  dial.bForwards = inc;
}
