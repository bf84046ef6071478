// Analog arithmetic, joystick cleaning, input packing and the light gun.
#include "cind/inputs.h"

#include <cstdlib>

#include "cind/cind.h"

// ---- analog arithmetic ----

int AnalogDeadZone(int v, int zone) {
  // Values outside the zone move towards zero by its width, so there is no jump at the edge: with
  // zone 10, 11 gives 1 and -15 gives -5.
  if (std::abs(v) <= zone) return 0;
  return v < 0 ? v + zone : v - zone;
}

// 32-bit signed arithmetic that wraps as the hardware-sized ints of the callers do.
static int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Linear mapping with the ends held: 5 from 0..10 to 0..255 gives 1275 / 10 = 127. An output range
// that runs downwards works too, since the span is signed.
int scalerangei(int x, int inMin, int inMax, int outMin, int outMax) {
  if (x < inMin) return outMin;
  if (x > inMax) return outMax;
  int32_t num = Wrap(static_cast<int64_t>(Wrap(static_cast<int64_t>(outMax) - outMin)) *
                     Wrap(static_cast<int64_t>(x) - inMin));
  int32_t den = Wrap(static_cast<int64_t>(inMax) - inMin);
  // Reached when inMin equals inMax and x is that same value.
  if (den == 0) return outMin;
  return Wrap(static_cast<int64_t>(outMin) + static_cast<int64_t>(num) / den);
}

// The unsigned product wraps before the division, so outMax must not be below outMin and the two
// spans multiplied must stay under 2^32.
uint32_t scalerange(uint32_t x, uint32_t inMin, uint32_t inMax, uint32_t outMin, uint32_t outMax) {
  if (x < inMin) return outMin;
  if (x > inMax) return outMax;
  uint32_t den = inMax - inMin;
  if (den == 0) return outMin;
  return outMin + (outMax - outMin) * (x - inMin) / den;
}

// ---- joysticks and ports ----

static uint8_t BitOf(int8_t bit) { return bit >= 0 && bit < 8 ? static_cast<uint8_t>(1u << bit) : 0; }

// Per player: the last byte seen and the directions chosen for it.
static uint8_t s_joyPrevByte[4];
static uint8_t s_joyPrevResult[4];

// Works on an active-high copy of the port: four-way choice first, then cancelling of opposites,
// then the final inversion. A bit number outside 0..7 gives an empty mask, so that direction takes
// no part.
void ProcessJoystick(uint8_t* port, int8_t player, int8_t up, int8_t down, int8_t left, int8_t right,
                     uint8_t flags) {
  if (!port) return;
  const uint8_t u = BitOf(up), d = BitOf(down), l = BitOf(left), r = BitOf(right);
  const uint8_t vertical = u | d, horizontal = l | r, dirs = vertical | horizontal;
  uint8_t value = *port;
  if (flags & INPUT_ISACTIVELOW) value = ~value;

  if (flags & INPUT_4WAY) {
    const int p = player & 3;
    uint8_t result;
    // An unchanged byte must reuse the stored choice: computed again, a held diagonal would be
    // subtracted from itself and both directions would drop out.
    if (value == s_joyPrevByte[p]) {
      result = s_joyPrevResult[p];
    } else {
      result = value & dirs;
      bool keepPrevious = false;
      if ((result & vertical) && (result & horizontal)) {
        if (flags & INPUT_4WAY_ALT) {
          result = s_joyPrevByte[p] & dirs;
          keepPrevious = true;  // the last byte without a diagonal stays the remembered one
        } else {
          // Keeps what is newly pressed: right held, then right and up, leaves up. From neutral
          // both axes are new, and the next line lets vertical win.
          result &= ~(s_joyPrevByte[p] & dirs);
          if (result & vertical) result &= vertical;
        }
      }
      if (!keepPrevious) s_joyPrevByte[p] = value;
      s_joyPrevResult[p] = result;
    }
    // Only direction bits are replaced; buttons in the same byte pass through.
    value = (value & ~dirs) | result;
  }

  if (flags & INPUT_CLEAROPPOSITES) {
    if ((value & horizontal) == horizontal) value &= ~horizontal;
    if ((value & vertical) == vertical) value &= ~vertical;
  }

  // A single inversion serves both flags: an active-low byte is turned back, an active-high one is
  // turned over, and setting both flags still inverts once.
  if (flags & (INPUT_MAKEACTIVELOW | INPUT_ISACTIVELOW)) value = ~value;
  *port = value;
}

// Each input byte's low bit flips its bit of the idle value in initial, so an idle 1 makes that
// input active-low: 0xFF with input 0 pressed gives 0xFE. bitCount also picks the element width of
// out (8, 16 or 32 bits), and bits[i] must hold an entry for every bit used.
void CompileInput(uint8_t** bits, void* out, int count, int bitCount, uint32_t* initial) {
  if (!bits || !out || !initial) return;
  const int usable = bitCount > 32 ? 32 : bitCount;
  for (int i = 0; i < count; i++) {
    uint32_t value = initial[i];
    for (int j = 0; j < usable; j++) value ^= static_cast<uint32_t>(bits[i][j] & 1) << j;
    if (bitCount <= 8)
      static_cast<uint8_t*>(out)[i] = static_cast<uint8_t>(value);
    else if (bitCount <= 16)
      static_cast<uint16_t*>(out)[i] = static_cast<uint16_t>(value);
    else
      static_cast<uint32_t*>(out)[i] = value;
  }
}

uint8_t ProcessAnalog(int16_t v, int reverse, int flags, uint8_t lo, uint8_t hi) {
  return ProcessAnalog(v, reverse, flags, lo, hi, 128);
}

// Turns a deflection into an offset of 1/16 around centre, clamps it to a window of 64..191 and
// stretches that to lo..hi. With centre 128 and range 0..255, 1023 gives 191 and then 255, 0 gives
// 128, and -1024 gives 64 and then 0.
uint8_t ProcessAnalog(int16_t v, int reverse, int flags, uint8_t lo, uint8_t hi, uint8_t centre) {
  int value = v;
  if ((flags & INPUT_MIGHTBEDIGITAL) && value == -1) value = 1023;
  const bool linear = flags & INPUT_LINEAR;
  int first_lo = lo, first_hi = hi;
  if (linear) {
    value = std::abs(value);
    first_lo = 0;
    first_hi = 255;
  }

  // The added 1 lets a reversed 1023 reach exactly 64, the low end of the window.
  int p = reverse ? centre - (value + 1) / 16 : centre + value / 16;

  int dz = 0;
  if (flags & INPUT_DEADZONE) {
    if (linear) {
      if (p < 10) p = 0;
    } else {
      // Values beyond the zone move 10 towards the centre and the window below shrinks by 10 at
      // each end, so full range stays reachable: 191 becomes 181, and (181 - 74) * 255 / 107 is
      // 255.
      dz = 10;
      if (std::abs(p - centre) <= dz)
        p = centre;
      else
        p += p > centre ? -dz : dz;
    }
  }

  if (p < 64 + dz) p = 64 + dz;
  if (p > 191 - dz) p = 191 - dz;
  int result = first_lo + (p - 64 - dz) * (first_hi - first_lo) / (127 - 2 * dz);
  if (!linear) return static_cast<uint8_t>(result);

  // Linear mode uses one half of the 0..255 result. With centre 128, rest gives t = 0 and so lo;
  // reversed, rest gives t = 128 and so hi, falling to lo at full deflection.
  const int16_t t = static_cast<int16_t>(result - (reverse ? 0 : centre));
  if (t >= 0 && t <= centre)
    result = centre ? lo + t * (hi - lo) / centre : lo;
  else
    result = hi;
  // Full deflection only comes to 127 * 255 / 128 = 253 for a 0..255 range, so the last few steps
  // snap to hi.
  if (result > hi - 4) result = hi;
  return static_cast<uint8_t>(result);
}

// ---- light gun ----

// clang-format off
uint8_t CindGunTargetData[17][18] = {
  { 0,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0,0, 0 },
  { 0,0,0,0,0,0,1,1,1,1,1,0,0,0,0,0,0, 0 },
  { 0,0,0,0,1,1,0,0,1,0,0,1,1,0,0,0,0, 0 },
  { 0,0,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0, 0 },
  { 0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0,0, 0 },
  { 0,0,1,0,0,0,0,1,1,1,0,0,0,0,1,0,0, 0 },
  { 0,1,0,0,0,0,1,0,1,0,1,0,0,0,0,1,0, 0 },
  { 0,1,0,0,0,1,0,0,0,0,0,1,0,0,0,1,0, 0 },
  { 1,1,1,1,1,1,1,0,0,0,1,1,1,1,1,1,1, 0 },
  { 0,1,0,0,0,1,0,0,0,0,0,1,0,0,0,1,0, 0 },
  { 0,1,0,0,0,0,1,0,1,0,1,0,0,0,0,1,0, 0 },
  { 0,0,1,0,0,0,0,1,1,1,0,0,0,0,1,0,0, 0 },
  { 0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0,0, 0 },
  { 0,0,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0, 0 },
  { 0,0,0,0,1,1,0,0,1,0,0,1,1,0,0,0,0, 0 },
  { 0,0,0,0,0,0,1,1,1,1,1,0,0,0,0,0,0, 0 },
  { 0,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0,0, 0 },
};
// clang-format on

int32_t nCindGunNumPlayers = 0;
int32_t CindGunX[CIND_GUN_MAX];
int32_t CindGunY[CIND_GUN_MAX];
bool bCindGunHide[CIND_GUN_MAX];
bool bCindGunPositionalMode = false;
bool bCindGunAutoHide = true;
bool bCindGunDrawReticles = true;

enum { BOX_XMIN, BOX_XMAX, BOX_YMIN, BOX_YMAX };

static bool s_drawTargets = true;
// Limits for relative motion in CindGunMakeInputs; positional mode and CindGunSetCoords do not
// consult them.
static int32_t s_box[CIND_GUN_MAX][4];
static int32_t s_width, s_height;
static int32_t s_hideTime;
// Frame of each gun's last move and the byte positions of that move (auto-hide).
static int32_t s_lastMoveFrame[CIND_GUN_MAX];
static int32_t s_lastX[CIND_GUN_MAX];
static int32_t s_lastY[CIND_GUN_MAX];

static bool GunIndexOk(int gun) { return gun >= 0 && gun < CIND_GUN_MAX; }
// The position is that of the 17x17 reticle's top-left corner, 8 pixels before the aimed pixel:
// pixel 0 gives -2048, pixel 8 gives 0.
static int32_t PixelToPos(int pixel) { return pixel * 256 - 2048; }

static void ReadPictureSize() {
  int w = 0, h = 0;
  CindDrvGetVisibleSize(&w, &h);
  // Width and height change places for vertical games; the boxes, the byte conversion and the
  // drawing pitch all rest on this pair.
  if (CindDrvGetFlags() & CDF_ORIENTATION_VERTICAL) {
    s_width = h;
    s_height = w;
  } else {
    s_width = w;
    s_height = h;
  }
}

int CindGunIsActive() { return Debug_CindGunInitted; }

void CindGunSetCoords(int gun, int x, int y) {
  if (!Debug_CindGunInitted || !GunIndexOk(gun)) return;
  CindGunX[gun] = PixelToPos(x);
  CindGunY[gun] = PixelToPos(y);
}

// The picture size must be read before the loop, which derives the boxes and start positions from
// it. All gun slots are set up, however many guns are asked for.
void CindGunInit(int guns, bool drawTargets) {
  Debug_CindGunInitted = 1;
  nCindGunNumPlayers = guns < CIND_GUN_MAX ? guns : CIND_GUN_MAX;
  s_drawTargets = drawTargets;
  ReadPictureSize();
  for (int i = 0; i < CIND_GUN_MAX; i++) {
    s_box[i][BOX_XMIN] = -2048;
    s_box[i][BOX_XMAX] = PixelToPos(s_width);
    s_box[i][BOX_YMIN] = -2048;
    s_box[i][BOX_YMAX] = PixelToPos(s_height);
    // Half the picture in 1/256 pixel: a width of 320 gives 39168, which aims at pixel 161, and a
    // height of 240 gives 28672, pixel 120.
    CindGunX[i] = (s_width & ~1) * 128 - 1792;
    CindGunY[i] = (s_height & ~1) * 128 - 2048;
    s_lastMoveFrame[i] = 0;
    s_lastX[i] = s_lastY[i] = 0;
  }
  // The division comes first and drops the remainder: 6000 gives 240 frames, 5994 gives 236.
  s_hideTime = nCindFPS / 100 * 4;
  CindTrackballClearState();
}

// The zeroed picture size makes the position reads return 0. Boxes, hide time and move records
// keep their values until the next CindGunInit sets them again.
void CindGunExit() {
  nCindGunNumPlayers = 0;
  s_drawTargets = true;
  s_width = s_height = 0;
  for (int i = 0; i < CIND_GUN_MAX; i++) CindGunX[i] = CindGunY[i] = 0;
  CindTrackballSetActive(false);
  Debug_CindGunInitted = 0;
}

// Boxes and positions set earlier keep their pixel values; only later calculations use the new
// size.
void CindGunResolutionChanged() { ReadPictureSize(); }

// The limits are in 255ths of the picture: 128 on a width of 320 becomes pixel 160. Call it after
// CindGunInit, which supplies the size and overwrites the boxes.
void CindGunSetBox(int gun, int x1, int x2, int y1, int y2) {
  if (!GunIndexOk(gun)) return;
  s_box[gun][BOX_XMIN] = PixelToPos(x1 * s_width / 255);
  s_box[gun][BOX_XMAX] = PixelToPos(x2 * s_width / 255);
  s_box[gun][BOX_YMIN] = PixelToPos(y1 * s_height / 255);
  s_box[gun][BOX_YMAX] = PixelToPos(y2 * s_height / 255);
}

// CindGunInit overwrites this value, so a call has to come after it.
void CindGunSetHideTime(int frames) { s_hideTime = frames; }

// The position as a byte of the picture's extent; through int so that a position outside the
// picture wraps as a byte instead of being an out-of-range conversion.
static uint8_t ReturnByte(int32_t pos, int32_t extent) {
  if (extent <= 0) return 0;
  // Adding 8 undoes the offset of PixelToPos: pixel 160 of 320 gives 127.
  float f = static_cast<float>((pos >> 8) + 8) / static_cast<float>(extent) * 255.0f;
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return 0;
  return static_cast<uint8_t>(static_cast<int32_t>(f));
}

uint8_t CindGunReturnX(int gun) {
  if (!GunIndexOk(gun)) return 0xFF;
  return ReturnByte(CindGunX[gun], s_width);
}

uint8_t CindGunReturnY(int gun) {
  if (!GunIndexOk(gun)) return 0xFF;
  return ReturnByte(CindGunY[gun], s_height);
}

static int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Relative mode adds to the stored position, so run-ahead frames are skipped; otherwise the same
// motion could count more than once.
void CindGunMakeInputs(int gun, int16_t dx, int16_t dy) {
  if (!GunIndexOk(gun) || bCindRunAheadFrame) return;
  if (bCindGunPositionalMode) {
    // Here the deflection itself is the position, in whole pixels: at rest it is 128, and 320 *
    // 128 / 255 aims at pixel 160.
    CindGunX[gun] = s_width * ProcessAnalog(dx, 0, INPUT_DEADZONE, 0, 255) / 255 * 256 - 2048;
    CindGunY[gun] = s_height * ProcessAnalog(dy, 0, INPUT_DEADZONE, 0, 255) / 255 * 256 - 2048;
  } else {
    // A one-unit jitter of the device counts as rest.
    CindGunX[gun] += (dx == 1 || dx == -1) ? 0 : dx;
    CindGunY[gun] += (dy == 1 || dy == -1) ? 0 : dy;
    CindGunX[gun] = Clamp(CindGunX[gun], s_box[gun][BOX_XMIN], s_box[gun][BOX_XMAX]);
    CindGunY[gun] = Clamp(CindGunY[gun], s_box[gun][BOX_YMIN], s_box[gun][BOX_YMAX]);
  }
  // Movement is judged on the byte positions, so a shift too small to change the byte does not
  // restart the auto-hide time.
  for (int i = 0; i < nCindGunNumPlayers; i++) {
    int32_t x = CindGunReturnX(i), y = CindGunReturnY(i);
    if (x != s_lastX[i] || y != s_lastY[i]) {
      s_lastX[i] = x;
      s_lastY[i] = y;
      s_lastMoveFrame[i] = nCurrentFrame;
    }
  }
}

static const uint8_t kGunColours[CIND_GUN_MAX][3] = {
    {252, 18, 238}, {28, 252, 28}, {21, 147, 253}, {247, 250, 14}};

void CindGunDrawTarget(int gun, int x, int y) {
  if (!s_drawTargets || !GunIndexOk(gun) || !bCindGunDrawReticles || !pCindDraw || bCindGunHide[gun])
    return;
  // With a hide time of 240, a gun last moved at frame 1000 is drawn up to frame 1239.
  if (bCindGunAutoHide && nCurrentFrame >= s_lastMoveFrame[gun] + s_hideTime) return;
  const uint8_t* rgb = kGunColours[gun];
  const uint32_t colour = CindHighCol(rgb[0], rgb[1], rgb[2], 0);
  const int64_t pitch = static_cast<int64_t>(s_width) * nCindBpp;
  for (int i = 0; i < 17; i++) {
    const int row = y + i;
    // Rows and columns are clipped one by one, so a reticle that overlaps the edge is drawn in
    // part and nothing is written outside the picture.
    if (row < 0 || row >= s_height) continue;
    uint8_t* line = pCindDraw + row * pitch;
    // Stops at 17, so the 18th column of the table is not drawn.
    for (int j = 0; j < 17; j++) {
      const int col = x + j;
      if (col < 0 || col >= s_width || !CindGunTargetData[i][j]) continue;
      if (nCindBpp == 2)
        reinterpret_cast<uint16_t*>(line)[col] = static_cast<uint16_t>(colour);
      else
        reinterpret_cast<uint32_t*>(line)[col] = colour;
    }
  }
}

// The shift keeps the sign: a gun aimed at pixel 0 is drawn from -8, which puts the reticle's
// middle on the edge.
void CindGunDrawTargets() {
  for (int i = 0; i < nCindGunNumPlayers && i < CIND_GUN_MAX; i++)
    CindGunDrawTarget(i, CindGunX[i] >> 8, CindGunY[i] >> 8);
}

// An active trackball is scanned instead of the guns. The move records go with the positions, so
// auto-hide carries on from the same point; boxes and hide time are not included.
void CindGunScan() {
  if (CindTrackballIsActive()) {
    CindTrackballScan();
    return;
  }
  ScanVar(CindGunX, sizeof(CindGunX), "CindGunX");
  ScanVar(CindGunY, sizeof(CindGunY), "CindGunY");
  ScanVar(s_lastMoveFrame, sizeof(s_lastMoveFrame), "GunTargetTimer");
  ScanVar(s_lastX, sizeof(s_lastX), "GunTargetLastX");
  ScanVar(s_lastY, sizeof(s_lastY), "GunTargetLastY");
}
