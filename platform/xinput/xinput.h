// XInput pads. Windows loads the XInput library at run time and reads a pad's state with
// XInputGetState; the other systems have no XInput, and their port is a stand-in that knows the
// Windows library names and answers for its pads through a source that the program hands it (the
// program reads those controllers with its own input library).
#pragma once

#include <cstdint>

// The state record of XInputGetState, laid out as Windows lays it out.
struct XInputState {
  uint32_t dwPacketNumber;
  uint16_t wButtons;
  uint8_t bLeftTrigger;
  uint8_t bRightTrigger;
  int16_t sThumbLX;
  int16_t sThumbLY;
  int16_t sThumbRX;
  int16_t sThumbRY;
};
static_assert(sizeof(XInputState) == 16);

constexpr uint32_t kXInputSuccess = 0;
constexpr uint32_t kXInputDeviceNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED

// XInputGetState: kXInputSuccess and the pad's state, or an error code and nothing written.
using XInputGetStateFunction = uint32_t (*)(uint32_t user_index, XInputState* state);

struct PlatformXInput;

// Loads an XInput library by its Windows file name ("xinput1_4.dll", "xinput9_1_0.dll");
// nullptr when there is none of that name.
PlatformXInput* PlatformXInputLoad(const char* library_name);
// The library's XInputGetState, nullptr when it has none.
XInputGetStateFunction PlatformXInputGetStateFunction(PlatformXInput* library);
void PlatformXInputFree(PlatformXInput* library);

// Stand-in only: the stand-in's XInputGetState answers for user indexes 0-3 through source from now
// on; nullptr (the start) leaves every pad not connected.
void PlatformXInputSetPadSource(XInputGetStateFunction source);
