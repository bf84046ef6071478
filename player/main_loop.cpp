/*
 * Runs the program pass by pass: events, diagnostics, online pump, one step of the game,
 * presentation, then a wait. RunMainLoop owns the MainLoop that carries the deadline and the
 * menu's last state between passes. MainLoopFrameStep may move that deadline after a reset, and
 * MainLoopPace then advances it by one period and sleeps until it.
 */
#include "player/main_loop.h"

#include <algorithm>

#include "platform/clock/clock.h"
#include "player/core_host.h"
#include "player/diagnostics.h"
#include "player/ex_macro.h"
#include "player/frontend.h"
#include "player/input.h"
#include "player/menu.h"
#include "player/netplay.h"
#include "player/present.h"
#include "player/sdl3_compat.h"

void (*mainLoopPassHook)() = nullptr;

namespace {

constexpr int64_t kStallNs = 100000000;
constexpr int64_t kLongestSleepMs = 86400000;

}  // namespace

void MainLoopFrameStep(MainLoop& loop) {
  const uint64_t lobby = SteamLobbyId();
  if (lobby != 0 && lobby != lastLobbyId) {
    menuOpen = true;
    SetMenuTab(3);
  }
  // Stored even when 0, so leaving a lobby and joining it again opens the page again.
  lastLobbyId = lobby;
  const bool online = NetplayIsActive();
  const bool menuNow = menuOpen;
  if (menuNow && !loop.menuBefore) SDL_ClearAudioStream(audioStream);
  if (resetRequested && !online) {
    resetRequested = false;
    core.reset();
    frameCounter = 0;
    CoreDirectBoot();
    // The time spent on the reset does not count as lateness.
    loop.frameDeadline = PlatformMonotonicNanoseconds();
  }
  if (online) {
    uint16_t word = 0;
    for (unsigned id = 0; id < 16; ++id) {
      // Action n becomes bit n: actions 0 and 3 held give 0x0009.
      if (InputQueryAction(0, id)) word |= static_cast<uint16_t>(1u << id);
    }
    if (NetplayRunFrame(word)) ExMacroStep();
  } else if (!menuNow) {
    RunCoreFrame();
    ExMacroStep();
  }
  loop.menuBefore = menuNow;
}

void MainLoopPace(MainLoop& loop) {
  // Advances from the previous deadline, not from now, so that small delays do not add up.
  loop.frameDeadline += loop.framePeriod;
  int64_t now = PlatformMonotonicNanoseconds();
  // A stall is not made up for with a burst of frames.
  if (now - loop.frameDeadline > kStallNs) loop.frameDeadline = now;
  while (now < loop.frameDeadline) {
    // Rounds up so as not to wake early: 2,300,000 ns left gives 3 ms.
    const int64_t ms = (loop.frameDeadline - now + 999999) / 1000000;
    PlatformSleepMilliseconds(static_cast<uint32_t>(std::min(ms, kLongestSleepMs)));
    now = PlatformMonotonicNanoseconds();
  }
}

void RunMainLoop(double fps) {
  MainLoop loop;
  loop.frameDeadline = PlatformMonotonicNanoseconds();
  loop.framePeriod = static_cast<int64_t>((1.0 / fps) * 1000000000.0);
  for (;;) {
    if (mainLoopPassHook) mainLoopPassHook();
    if (quitRequested || menuQuitRequested) break;
    PumpEvents();
    DiagnosticsTick(runtimeFolder, gameRamView.data, gameRamView.length, frameCounter, SDL_GetTicks(),
                    NetplayIsActive());
    NetplayPump();
    MainLoopFrameStep(loop);
    PresentFrame();
    MainLoopPace(loop);
  }
}
