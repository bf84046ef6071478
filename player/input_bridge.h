// The parent side of the input bridge: controllers published by the input-service child process,
// mirrored here as SDL virtual joysticks.
#pragma once

#include <cstdint>
#include <string>

#include "player/sdl3_compat.h"

bool InputBridgeStart(const std::string& executable_path);
void InputBridgePoll();
void InputBridgeStop();
bool InputBridgeActive();
// The key text and name of the mirror of a virtual joystick; false (outputs unchanged) for others.
bool InputBridgeLookupDevice(SDL3_JoystickID id, std::string* key, std::string* name);
// The input-service child: runs until the parent ends or asks it to quit; its exit code.
int InputServiceMain(uint32_t parent_pid);
bool InputBridgeHotplugTest();
