// The main loop of a normal run: one pass per presented frame, paced by a deadline.
#pragma once

#include <cstdint>

struct MainLoop {
  int64_t framePeriod = 0;    // nanoseconds
  int64_t frameDeadline = 0;  // monotonic nanoseconds
  bool menuBefore = false;    // the menu was open in the previous pass
};

// The pass's work between the online pump and the presentation: the Online page once per new
// lobby, the sound cut as the menu opens, a reset when no match runs, and one online frame, one
// offline frame, or none while the menu pauses the game.
void MainLoopFrameStep(MainLoop& loop);
// Waits for the next frame deadline; a pass more than 100 ms late starts again from now.
void MainLoopPace(MainLoop& loop);
// Passes until a quit is asked for.
void RunMainLoop(double fps);

// Called at the start of every main-loop pass when set; tests script a run through it.
extern void (*mainLoopPassHook)();
