// The self-test switches: one scripted flow per run instead of the main loop.
#pragma once

#include <cstdint>

// "--steam-check": its own flow right after the log is opened; the program's exit code.
int RunSteamCheck();
// The flow the switches choose, after start-up; raises an error at the first failed check.
void RunSelfTestFlow(uint64_t fingerprint);
// The input layer checked with virtual joysticks, a raw arcade stick and an XInput stand-in; prints
// its three lines and answers whether every check held. Leaves the input settings as it found them.
bool InputSelfTest();

// Points of the flows where a test program can plant a fault, to see the checks catch it; index is
// the pass, filter or page at hand. The program leaves the hook empty.
enum class SelfTestPoint { MenuTestPass, FilterChosen, MenuTabChosen };
extern void (*selfTestHook)(SelfTestPoint point, int index);
