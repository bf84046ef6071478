// Until the self-test flows are built, a switch that asks for one ends the run as a failed test.
#include <stdexcept>

#include "player/self_test.h"

int RunSteamCheck() { throw std::runtime_error("Self test not available"); }

void RunSelfTestFlow(uint64_t) { throw std::runtime_error("Self test not available"); }
