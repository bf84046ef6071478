// No XInput here: a stand-in library under the Windows names whose pads come from the program.
#include "platform/xinput/xinput.h"

#include <cstring>

struct PlatformXInput {};

namespace {

// Both library names share this object, so there is nothing to allocate or free.
PlatformXInput s_library;
XInputGetStateFunction s_source = nullptr;

// Callers hold this wrapper, never the source itself, so a source set later also serves function
// pointers already handed out.
uint32_t StandInGetState(uint32_t user_index, XInputState* state) {
  // Indexes from 4 up never reach the source.
  if (user_index >= 4 || !s_source) return kXInputDeviceNotConnected;
  return s_source(user_index, state);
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

void PlatformXInputSetPadSource(XInputGetStateFunction source) { s_source = source; }
