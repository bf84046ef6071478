// Until the input service is built, the bridge never starts and the program opens controllers itself.
#include "player/input_bridge.h"

bool InputBridgeStart(const std::string&) { return false; }
void InputBridgePoll() {}
void InputBridgeStop() {}
bool InputBridgeActive() { return false; }
bool InputBridgeLookupDevice(SDL3_JoystickID, std::string*, std::string*) { return false; }
int InputServiceMain(uint32_t) { return 1; }
bool InputBridgeHotplugTest() { return false; }
