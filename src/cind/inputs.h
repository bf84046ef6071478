// Input helpers for machines: analog range and dead-zone arithmetic, joystick cleaning, packing of
// per-bit input bytes, and models of a light gun, a trackball, a paddle and a dial.
#pragma once

#include <cstdint>

#include "qarn/export.h"

// Analog arithmetic.
int AnalogDeadZone(int v, int zone);
int scalerangei(int x, int inMin, int inMax, int outMin, int outMax);
uint32_t scalerange(uint32_t x, uint32_t inMin, uint32_t inMax, uint32_t outMin, uint32_t outMax);

// ProcessJoystick flag bits.
enum : uint8_t {
  INPUT_4WAY = 0x02,              // one direction pair at a time
  INPUT_CLEAROPPOSITES = 0x04,    // left+right and up+down cancel
  INPUT_MAKEACTIVELOW = 0x08,     // invert the result
  INPUT_ISACTIVELOW = 0x10,       // the byte comes in active-low (and goes out so)
  INPUT_4WAY_ALT = 0x20,          // with INPUT_4WAY: keep the last non-diagonal directions
};

// ProcessAnalog flag bits.
enum : int {
  INPUT_DEADZONE = 0x01,
  INPUT_LINEAR = 0x02,            // unsigned mode: the magnitude of the value
  INPUT_MIGHTBEDIGITAL = 0x04,    // -1 from a digital source counts as full deflection
};

void ProcessJoystick(uint8_t* port, int8_t player, int8_t up, int8_t down, int8_t left, int8_t right,
                     uint8_t flags);
void CompileInput(uint8_t** bits, void* out, int count, int bitCount, uint32_t* initial);
uint8_t ProcessAnalog(int16_t v, int reverse, int flags, uint8_t lo, uint8_t hi);
uint8_t ProcessAnalog(int16_t v, int reverse, int flags, uint8_t lo, uint8_t hi, uint8_t centre);

// Light gun. Positions are in 1/256 pixel, offset so that 0 means pixel 8.
enum { CIND_GUN_MAX = 4 };
QARN_API int32_t nCindGunNumPlayers;
QARN_API int32_t CindGunX[CIND_GUN_MAX];
QARN_API int32_t CindGunY[CIND_GUN_MAX];
QARN_API bool bCindGunHide[CIND_GUN_MAX];
QARN_API bool bCindGunPositionalMode;
QARN_API bool bCindGunAutoHide;
QARN_API bool bCindGunDrawReticles;
QARN_API uint8_t CindGunTargetData[17][18];

int CindGunIsActive();
void CindGunSetCoords(int gun, int x, int y);
void CindGunInit(int guns, bool drawTargets);
void CindGunExit();
void CindGunResolutionChanged();
void CindGunSetBox(int gun, int x1, int x2, int y1, int y2);
void CindGunSetHideTime(int frames);
uint8_t CindGunReturnX(int gun);
uint8_t CindGunReturnY(int gun);
void CindGunMakeInputs(int gun, int16_t dx, int16_t dy);
void CindGunDrawTarget(int gun, int x, int y);
void CindGunDrawTargets();
void CindGunScan();

// Trackball, paddle and dial: four devices with an axis A and an axis B each.
enum { CIND_TRACKBALL_DEVICES = 4 };
QARN_API int32_t CindPaddleX[CIND_TRACKBALL_DEVICES];
QARN_API int32_t CindPaddleY[CIND_TRACKBALL_DEVICES];

// The paddle's exchange record.
struct CindDialINF {
  int32_t nVelocityMin;
  int32_t nVelocityMax;
  int32_t nUnused;
  int32_t nVelocity;
  int32_t bBackwards;
  int32_t bForwards;
};

void CindTrackballInit(int devices);
void CindTrackballInit(int devices, int resetDefault);
void CindTrackballConfig(int dev, int reverseA, int reverseB);
void CindTrackballConfigStartStopPoints(int dev, int minA, int maxA, int minB, int maxB);
void CindTrackballSetVelocityCurve(int on);
void CindTrackballSetResetDefault(int v);
void CindTrackballUDLR(int dev, int up, int down, int left, int right, int speed);
void CindTrackballFrame(int dev, int dx, int dy, int velStart, int velMax, int maxScanlines);
void CindTrackballUpdate(int dev);
void CindTrackballUpdatePortA(int dev);
void CindTrackballUpdatePortB(int dev);
void CindTrackballUpdateSlither(int dev);
uint8_t CindTrackballRead(int i);
uint16_t CindTrackballReadWord(int i);
int32_t CindTrackballReadSigned(int i);
uint8_t CindTrackballRead(int dev, int axis);
uint16_t CindTrackballReadWord(int dev, int axis);
int32_t CindTrackballReadSigned(int dev, int axis);
uint8_t CindTrackballReadInterpolated(int i, int scanline);
uint8_t CindTrackballReadInterpolated(int dev, int axis, int scanline);
void CindTrackballReadReset(int i);
void CindTrackballReadReset(int dev, int axis);
void CindTrackballReadReset();
int CindTrackballGetDirection(int i);
int CindTrackballGetDirection(int dev, int axis);
int CindTrackballGetVelocity(int i);
int CindTrackballGetVelocity(int dev, int axis);
void CindPaddleMakeInputs(int dev, CindDialINF& dial, int dx, int dy);
void CindPaddleReturn(CindDialINF& dial, int dev, int axis);
void CindPaddleGetDial(CindDialINF& dial, int dev, int axis);

// Internal: the gun module clears the trackball state on init and exit.
void CindTrackballClearState();
void CindTrackballSetActive(bool active);
bool CindTrackballIsActive();
void CindTrackballScan();
