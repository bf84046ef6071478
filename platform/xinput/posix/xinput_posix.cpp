// No XInput here: a stand-in library under the Windows names whose pads are plugged in by tests.
#include "platform/xinput/xinput.h"

#include <cstring>

struct PlatformXInput {};

namespace {

PlatformXInput s_library;
bool s_connected[4];
XInputState s_pads[4];

uint32_t StandInGetState(uint32_t user_index, XInputState* state) {
  if (user_index >= 4 || !s_connected[user_index]) return kXInputDeviceNotConnected;
  if (state) *state = s_pads[user_index];
  return kXInputSuccess;
}

}  // namespace

PlatformXInput* PlatformXInputLoad(const char* library_name) {
  if (!library_name) return nullptr;
  if (std::strcmp(library_name, "xinput1_4.dll") == 0 || std::strcmp(library_name, "xinput9_1_0.dll") == 0) {
    return &s_library;
  }
  return nullptr;
}

XInputGetStateFunction PlatformXInputGetStateFunction(PlatformXInput* library) {
  return library ? StandInGetState : nullptr;
}

void PlatformXInputFree(PlatformXInput*) {}

void PlatformXInputSetTestPad(uint32_t user_index, const XInputState* state) {
  if (user_index >= 4) return;
  s_connected[user_index] = state != nullptr;
  if (state) s_pads[user_index] = *state;
}
