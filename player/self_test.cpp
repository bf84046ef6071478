// The self-test flows of the command-line switches. Each check is a CheckSdl: the first that fails
// ends the run through the start-up error path with its label.
#include "player/self_test.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/dynlib/dynlib.h"
#include "player/core_host.h"
#include "player/frontend.h"
#include "player/input.h"
#include "player/input_bridge.h"
#include "player/main_loop.h"
#include "player/menu.h"
#include "player/netplay.h"
#include "player/present.h"
#include "player/sdl3_compat.h"
#include "player/self_test_pictures.h"
#include "player/settings.h"
#include "player/state_file.h"
#include "player/ui.h"

// Runs the scripted checks that the test switches ask for, against the live window, core and
// settings. RunSelfTestFlow picks one flow, while RunSteamCheck stands apart and answers with an
// exit code. A flow drives the game by core frames or main-loop passes, feeds it queued key events
// or scripted input words, then compares RAM checksums, state images, picture hashes or
// screenshots. The flows work on globals such as settings, menuOpen, scriptedInput and
// frameCounter, so the order of steps matters: a reference is taken before the change it is
// compared with, and a state is restored before the next run from it.
void (*selfTestHook)(SelfTestPoint point, int index) = nullptr;

namespace {

constexpr size_t kExFlagsOffset = 0x10E06A;
constexpr size_t kRegionOffset = 0x10FD82;
// A frameCounter value to reach, not a number of frames to run: a test entered at frame 1000 runs
// 3000 more.
constexpr uint32_t kSelfTestFrames = 4000;
// Recording and replay in StateReplay must share this length, as the replay looks up its hash by
// frame index.
constexpr int kReplayFrames = 60;

// A key event of the game window, as the window system would deliver it.
void PushKey(uint32_t type, int scancode) {
  SDL_Event event = SDL3_KeyEvent(type, scancode);
  event.key.windowID = SDL_GetWindowID(gameWindow);
  // This only queues the event; the key takes effect at the next PumpEvents.
  SDL_PushEvent(&event);
}

// Checks that no SDL call made fail carry a text of their own.
void Check(bool ok, const char* label, const char* why) {
  // The text is set first because CheckSdl does not return on a failure. The "%s" keeps a percent
  // sign in a computed reason from being read as a format.
  if (!ok) SDL_SetError("%s", why);
  CheckSdl(ok, label);
}

void RunFrames(int n) {
  for (int i = 0; i < n; ++i) RunCoreFrame();
}

// FNV-1a taken over whole 32-bit pixels instead of bytes, so the value differs from the usual
// byte-wise hash and serves only to compare pictures hashed here. Width and height are not mixed
// in.
uint64_t PictureHash() {
  uint64_t hash = kFnvOffsetBasis;
  for (uint32_t pixel : videoFrame.pixels) hash = (hash ^ pixel) * kFnvPrime;
  return hash;
}

// Each presenter gets file names of its own, so a run with one does not overwrite the screenshots
// of the other.
const char* ScreenshotSuffix() { return glPresenterActive ? "-gpu.bmp" : "-compatible.bmp"; }

void Plant(SelfTestPoint point, int index) {
  if (selfTestHook) selfTestHook(point, index);
}

// Main-loop passes as the menu test runs them: events, the frame step, the picture.
void MenuPasses(MainLoop& loop, int passes) {
  for (int i = 0; i < passes; ++i) {
    PumpEvents();
    MainLoopFrameStep(loop);
    // The fault goes in after the frame step and before the picture, so it shows in this pass.
    Plant(SelfTestPoint::MenuTestPass, i);
    // The pointer moves 10 units a pass: over 8 passes x goes from 640 to 710 while y stays at
    // 360.
    UiAddMousePosEvent(640.0f + 10.0f * static_cast<float>(i), 360.0f);
    PresentFrame();
  }
}

void MenuTest() {
  SetBorderlessWindow(true);
  const uint32_t flags = SDL_GetWindowFlags(gameWindow);
  Check((flags & SDL_WINDOW_BORDERLESS) && !(flags & SDL_WINDOW_FULLSCREEN), "Borderless regular window",
        "window flags");
  SetBorderlessWindow(false);
  std::printf("BORDERLESS_PASS regular window, no SDL fullscreen\n");

  if (testFlags.overlayTest) {
    for (int i = 0; i < 120; ++i) {
      SteamRunCallbacks();
      PresentFrame();
      PlatformSleepMilliseconds(16);
    }
    // Reported only: an overlay that is not ready does not fail the run.
    std::printf("OVERLAY_TEST ready=%d\n", SteamOverlayEnabled() ? 1 : 0);
  }

  // F1 toggles the menu, so the test needs a known closed state to start from.
  menuOpen = false;
  PushKey(SDL_EVENT_KEY_DOWN, kScancodeF1);
  PumpEvents();
  Check(menuOpen, "F1 opens menu", "menu closed");
  // Both references are taken with the menu already open. The counter catches a frame that ran,
  // the checksum a change of game RAM that the counter would not show.
  const uint32_t frames = frameCounter;
  const uint64_t ram = GameRamChecksum();
  MainLoop loop;
  MenuPasses(loop, 8);
  Check(frameCounter == frames && GameRamChecksum() == ram, "Menu pauses simulation", "frames ran");
  Check(ImGui::GetIO().MouseDrawCursor, "F1 software pointer visible", "no pointer drawn");
  Check((ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) && SDL3_CursorVisible(),
        "Native cursor preserved alongside F1", "cursor hidden or changed");
  Check(!SDL_GetWindowRelativeMouseMode(gameWindow) && !SDL_GetWindowGrab(gameWindow), "Mouse released",
        "mouse held");
  screenshotPath = "qarn-selftest/menu-f1-fix.bmp";
  PresentFrame();
  // The release comes before the second press, so that F1 goes down afresh as it would on a
  // keyboard.
  PushKey(SDL_EVENT_KEY_UP, kScancodeF1);
  PushKey(SDL_EVENT_KEY_DOWN, kScancodeF1);
  PumpEvents();
  Check(!menuOpen, "F1 closes menu", "menu open");
  MenuPasses(loop, 8);
  // The count still dates from before the pause, so a single frame run in these 8 passes is
  // enough.
  Check(frameCounter > frames, "Menu pauses simulation", "the game did not run on after the menu closed");
  std::printf("MENU_F1_PASS open, render loop, pointer, mouse release, close\n");
}

// Plays the same 120 frames from one start state in normal, wide and again normal mode. The
// checksum after the first run is the reference for the other two, so a video mode that leaks into
// the simulation shows as a difference.
void WidescreenTest() {
  const StateBuffer start = CaptureStateBuffer();
  // Zero words for both players keep live input from making the three runs differ.
  scriptedInput = true;
  scriptedInputWords[0] = scriptedInputWords[1] = 0;
  settings.Widescreen = false;
  // The width must agree in the received picture and in the core, and the pitch must be the row
  // length in bytes: with a *core.bpp of 2, a width of 426 needs 852.
  auto dimensions = [](int width) {
    return videoFrame.width == static_cast<uint32_t>(width) && *core.neo_screen_width == width &&
           *core.pitch == *core.bpp * width;
  };
  RunFrames(120);
  Check(dimensions(320), "Original 4:3 dimensions", "width or pitch");
  const uint64_t h1 = GameRamChecksum();

  // Without this the wide run would begin 120 frames later than the first, and the checksums could
  // not match.
  CheckSdl(RestoreStateBuffer(start), "Restore before wide comparison");
  settings.Widescreen = true;
  RunFrames(120);
  Check(dimensions(426), "Wide 16:9 dimensions", "width or pitch");
  Check(GameRamChecksum() == h1, "Video mode preserves game RAM and timing", "game RAM differs");

  CheckSdl(RestoreStateBuffer(start), "Restore before second normal mode");
  settings.Widescreen = false;
  RunFrames(120);
  Check(GameRamChecksum() == h1 && videoFrame.width == 320, "Wide to normal repeat", "game RAM or width differs");

  scriptedInput = false;
  CheckSdl(RestoreStateBuffer(start), "Restore after wide test");
  std::printf("WIDESCREEN_TOGGLE_PASS 320 -> 426 -> 320, game RAM identical\n");
}

// Gives the address of a variable the core exports. The cast is unchecked, so T must match the
// core's own type, and the caller tests for null before use.
template <typename T>
T* CoreData(const char* name) {
  return static_cast<T*>(PlatformLibrarySymbol(core.module, name));
}

void StartInputTest(uint64_t fingerprint) {
  // The export is itself a pointer, hence the double indirection: the symbol must exist, while the
  // pointer it holds must be null.
  uint8_t** diagInput = CoreData<uint8_t*>("diag_input");
  uint8_t* neoJoy1 = CoreData<uint8_t>("NeoJoy1");
  uint8_t* neoButton1 = CoreData<uint8_t>("NeoButton1");
  Check(diagInput && neoJoy1 && neoButton1, "Core input diagnostics exports", "export missing");
  Check(*diagInput == nullptr, "Hold Start diagnostic shortcut disabled", "diagnostic combination set");

  const StateBuffer saved = CaptureStateBuffer();
  scriptedInput = true;
  // The word is 0x0002 + 0x0008 + 0x0100, that is bits 1, 3 and 8.
  scriptedInputWords[0] = 0x010A;  // Y, Start and A: the console's Start, B and C
  scriptedInputWords[1] = 0;
  for (int i = 0; i < 150; ++i) {
    RunCoreFrame();
    // Tested after each frame, so a drop of a single frame fails too.
    Check(neoButton1[0] && neoJoy1[5] && neoJoy1[6], "Start+B+C remains active past diagnostic timeout",
          "an input byte dropped");
  }
  scriptedInputWords[0] = 0;
  // The core's input bytes follow the words only when a frame runs.
  RunCoreFrame();
  Check(!neoButton1[0] && !neoJoy1[5] && !neoJoy1[6], "Start+B+C released", "an input byte held");
  scriptedInput = false;
  CheckSdl(RestoreStateBuffer(saved), "Restore after Start test");

  const size_t size = CaptureStateBuffer().size();
  // Read before and after the manual save below; equal bytes show that the save left the protected
  // file alone.
  const StateBuffer protected1 = StateFileRead(fingerprint, size, kProtectedStateFile);
  const StateBuffer b = CaptureStateBuffer();
  StateFileWrite(fingerprint, b);
  const StateBuffer protected2 = StateFileRead(fingerprint, size, kProtectedStateFile);
  // Without the file there would be nothing to compare.
  Check(!protected1.empty() && protected1 == protected2, "F5 preserves protected initial state",
        protected1.empty() ? "no protected state file" : "protected file changed");
  const StateBuffer manual = StateFileRead(fingerprint, b.size(), kManualStateFile);
  Check(manual == b, "Manual state disk roundtrip", "bytes differ");

  const uint64_t h = GameRamChecksum();
  scriptedInput = true;
  scriptedInputWords[0] = scriptedInputWords[1] = 0;
  // Moves the game on by a frame, so that the restore has something to undo.
  RunCoreFrame();
  scriptedInput = false;
  Check(RestoreStateBuffer(manual) && GameRamChecksum() == h, "Manual state restore game RAM", "game RAM differs");

  bool rejected = false;
  try {
    // Flipping the lowest bit gives a fingerprint that surely differs, 6 becoming 7. The read has
    // to throw: an empty result would leave rejected false and fail the check.
    StateFileRead(fingerprint ^ 1, b.size(), kManualStateFile);
  } catch (const std::exception&) {
    rejected = true;
  }
  Check(rejected, "Reject incompatible state", "read under another fingerprint");
  std::printf("MANUAL_STATE_PASS atomic save and byte-identical readback\n");
  std::printf("START_INPUT_PASS 150 frames Start+B+C, release, state restored\n");
}

// Hashes 60 pictures from a saved state, goes back to it and expects the same hashes in the same
// order. The game is left 60 frames past the saved point.
void StateReplay() {
  std::vector<uint8_t> image(core.serialize_size());
  CheckSdl(core.serialize(image.data(), image.size()), "Save state");
  const uint32_t frame = frameCounter;
  std::vector<uint64_t> hashes;
  for (int i = 0; i < kReplayFrames; ++i) {
    RunCoreFrame();
    hashes.push_back(PictureHash());
  }
  CheckSdl(core.unserialize(image.data(), image.size()), "Restore state");
  // The counter lives outside the core's image, so it is put back by hand.
  frameCounter = frame;
  for (int i = 0; i < kReplayFrames; ++i) {
    RunCoreFrame();
    if (PictureHash() != hashes[static_cast<size_t>(i)]) throw std::runtime_error("State replay diverged");
  }
}

void SelfTest() {
  // The memory map may lack the program RAM: nothing is read before that is known.
  Check(gameRamView.data && gameRamView.length > kExFlagsOffset, "Apply EX flags", "no game RAM view");
  const uint8_t before = gameRamView.data[kExFlagsOffset];
  CheckSdl(UnlockExCharacters(), "Apply EX flags");
  // Sets the low five bits and keeps the upper three: 0xA0 becomes 0xBF. Comparing the whole byte
  // also catches a write that disturbs the other bits.
  const uint8_t after = static_cast<uint8_t>(before | 0x1F);
  Check(gameRamView.data[kExFlagsOffset] == after, "Verify EX flags", "flags not set");
  gameRamView.data[kExFlagsOffset] = before;
  std::printf("EX_FLAGS_WRITE_PASS before=%u after=%u\n", before, after);

  Check(InputSelfTest(), "Input self-test", "an input check failed");

  // Core frames, not pictures: a core that skips the video callback must not hold the test here.
  for (uint32_t frame = frameCounter; frame < kSelfTestFrames; ++frame) RunCoreFrame();

  const bool view = gameRamView.data && gameRamView.length > kRegionOffset;
  // 255 stands for an unreadable region, so the line is still printed before the check fails.
  const unsigned region = view ? gameRamView.data[kRegionOffset] : 255;
  std::printf("BIOS_REGION=%u (Japan=0)\n", region);
  Check(view && region == 0, "Japanese BIOS region", "region not Japan");

  std::vector<Picture> filters;
  for (int i = 0; i < 4; ++i) {
    // No core frame runs in this loop, so the pictures show one game frame and differ by filter.
    // Their order matters, as FilterPicturesFault takes the index as the filter number.
    settings.Filter = i;
    Plant(SelfTestPoint::FilterChosen, i);
    screenshotPath = "qarn-selftest/filter-" + std::to_string(i) + ScreenshotSuffix();
    // Copied before presenting, so the read does not depend on what PresentFrame leaves in
    // screenshotPath.
    const std::string path = screenshotPath;
    PresentFrame();
    filters.push_back(ReadPicture(path));
  }
  const std::string filterFault = FilterPicturesFault(filters, videoFrame.width);
  Check(filterFault.empty(), "4 filters", filterFault.c_str());
  std::vector<Picture> pages;
  menuOpen = true;
  for (int i = 0; i < 4; ++i) {
    SetMenuTab(i);
    Plant(SelfTestPoint::MenuTabChosen, i);
    // The new tab is drawn once before its path is set, so the file holds the second picture after
    // the change.
    PresentFrame();
    screenshotPath = "qarn-selftest/menu-" + std::to_string(i) + ScreenshotSuffix();
    const std::string path = screenshotPath;
    PresentFrame();
    pages.push_back(ReadPicture(path));
  }
  menuOpen = false;
  const std::string pageFault = PicturesAlikeFault(pages);
  Check(pageFault.empty(), "3 menu tabs", pageFault.c_str());

  StateReplay();

  core.reset();
  frameCounter = 0;
  CoreDirectBoot();
  Check(GameIsRunning(), "Direct boot after reset", "game not running");
  // Silence would satisfy the frame count alone, hence the separate count of samples that are not
  // zero.
  if (coreErrorCount != 0 || audioFramesReceived == 0 || audioNonZeroSamples == 0) {
    throw std::runtime_error("Audio/video validation failed");
  }
  std::printf("PASS: direct boot, keyboard/input isolation, 4 filters, 3 menu tabs, audio, state replay; GPU=%d\n",
              glPresenterActive ? 1 : 0);
}

}  // namespace

int RunSteamCheck() {
  Check(SteamLoad(), "Steam init", "Steam not ready");
  SteamCreateLobby();
  // The lobby arrives through callbacks, so they are pumped until an id appears, for about 10
  // seconds at most (1000 waits of 10 ms).
  for (int i = 0; i < 1000 && SteamLobbyId() == 0; ++i) {
    SteamRunCallbacks();
    PlatformSleepMilliseconds(10);
  }
  // Kept before the shutdown because the exit code still needs it.
  const uint64_t lobby = SteamLobbyId();
  std::printf("STEAM_CHECK account=%s room=%llu created=%d\n", SteamPersonaName().c_str(),
              static_cast<unsigned long long>(lobby), lobby != 0 ? 1 : 0);
  SteamShutdown();
  return lobby != 0 ? 0 : 1;
}

// The first switch set in this order wins, and with none of them the general SelfTest runs. The
// overlay switch has no branch here, as MenuTest reads it.
void RunSelfTestFlow(uint64_t fingerprint) {
  if (testFlags.menuTest) {
    MenuTest();
  } else if (testFlags.hotplugTest) {
    CheckSdl(InputBridgeHotplugTest(), "Hotplug under Steam");
  } else if (testFlags.widescreenTest) {
    WidescreenTest();
  } else if (testFlags.prepareTest) {
    CheckSdl(NetplayPrepareSelfTest(), "Preparation test");
  } else if (testFlags.startInputTest) {
    StartInputTest(fingerprint);
  } else if (testFlags.rollbackTest) {
    CheckSdl(RollbackSelfTest(1200), "RBK rollback test");
  } else {
    SelfTest();
  }
}
