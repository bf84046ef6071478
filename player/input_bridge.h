// The parent side of the input bridge: controllers published by the input-service child process,
// mirrored here as SDL virtual joysticks; and the child itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/input_bridge_block.h"
#include "player/sdl3_compat.h"

// Creates the shared block and its lock, starts the child (executable_path --input-service PID)
// and waits for its first publication; true when the bridge is active.
bool InputBridgeStart(const std::string& executable_path);
void InputBridgePoll();
// Asks the child to quit, waits for it briefly, removes the mirrors, the shared objects and their
// names; safe in any state and twice.
void InputBridgeStop();
bool InputBridgeActive();
// The key text and name of the mirror of a virtual joystick; false (outputs unchanged) for others.
// Either output may be null.
bool InputBridgeLookupDevice(SDL3_JoystickID id, std::string* key, std::string* name);
// "Local\QARN-Input-" and the process id in decimal; the lock's name adds "-lock".
std::string InputBridgeMappingName(uint32_t process_id);
// The input-service child: runs until the parent ends or asks it to quit; its exit code.
int InputServiceMain(uint32_t parent_pid);
bool InputBridgeHotplugTest();

// One mirrored controller, in the order mirrors were attached.
struct InputBridgeMirror {
  int32_t remote_id = 0;
  SDL3_JoystickID virtual_id = 0;
  SDL_Joystick* joystick = nullptr;  // owned
  std::string name;
  std::string key;
};
const std::vector<InputBridgeMirror>& InputBridgeMirrors();
// The poll's work on one read block: stale mirrors removed, new ones attached, every state set.
void InputBridgeMirrorDevices(const std::vector<InputBridgePublished>& devices);
