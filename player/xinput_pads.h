// The pads that XInput serves on Windows, read here through SDL: game controllers of the Xbox
// family, as XInputGetState reports them. Each takes the lowest free user index 0-3 in the order
// SDL lists them and keeps it while it stays connected; a fifth waits for a free index. The input
// bridge's mirrors carry no maker's ids, so they are never of the family: the controller they
// mirror answers already.
#pragma once

#include <cstdint>

#include "platform/xinput/xinput.h"

// XInputGetState over those pads: kXInputSuccess and the pad's state, or kXInputDeviceNotConnected.
uint32_t XInputPadsGetState(uint32_t user_index, XInputState* state);
// Closes the pads (before SDL is shut down); they open again at the next read.
void XInputPadsClose();
