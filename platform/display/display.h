// The display the program's window is on, where SDL leaves the program to the window system: the
// display can go away under a running program (its server ends or the connection breaks), and the
// window system's library then ends the process on the spot, running its exit-time clean-up.
//
// Contract each OS port supplies: after PlatformWatchDisplay, the loss of any display connection
// of this process calls handler instead, on the thread that found it out, inside the window
// system's call, with a line that says what was lost. The handler must not return and must not
// touch the display. Returns false when the process uses no window system that can be watched.
#pragma once

using PlatformDisplayLostHandler = void (*)(const char* what);

bool PlatformWatchDisplay(PlatformDisplayLostHandler handler);
