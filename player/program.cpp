/*
 * Takes a run from the command line to its exit code. QarnplayMain reads the switches, settles the
 * folders and the log, then calls Run, which brings up input, video, the core and netplay in a
 * fixed order, hands control to the main loop or a self test, and ends with Shutdown. Failures
 * along the way are thrown as exceptions and end in QarnplayMain's one handler. The window,
 * renderer, audio stream and core binding are globals, so the display-loss handler and the
 * shutdown steps can reach them from outside Run; the stage variable tells that handler whether
 * there is anything to save.
 */
#include "player/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/display/display.h"
#include "platform/dynlib/dynlib.h"
#include "platform/file/file_stream.h"
#include "platform/ini/ini.h"
#include "platform/msgbox/msgbox.h"
#include "platform/program/program.h"
#include "player/core_host.h"
#include "player/diagnostics.h"
#include "player/gl_presenter.h"
#include "player/input.h"
#include "player/input_bridge.h"
#include "player/main_loop.h"
#include "player/menu.h"
#include "player/netplay.h"
#include "player/present.h"
#include "player/sdl3_compat.h"
#include "player/self_test.h"
#include "player/settings.h"
#include "player/state_file.h"
#include "player/ui.h"

namespace fs = std::filesystem;

extern const uint32_t kProgramIcon[256 * 256];  // made from the launcher's artwork at build time

TestFlags testFlags;
// An alias, not a copy: a write through either name is seen through the other.
bool& selfTestMode = testFlags.selfTestMode;
std::string programFolder;
std::string runtimeFolder;
char systemFolderUtf8[1024];
SDL_Window* gameWindow = nullptr;
SDL_Renderer* gameRenderer = nullptr;
bool glPresenterActive = false;
SDL3_AudioStream* audioStream = nullptr;
CoreBinding core;
bool quitRequested = false;
bool menuOpen = false;
bool menuQuitRequested = false;
bool resetRequested = false;
uint64_t lastLobbyId = 0;
std::string screenshotPath;

namespace {

const char kWindowTitle[] = "Dunmere Special • Online v5 | F1: menu";
const char kCoreLibrary[] = "qarn_wide_v5.so";
// The Steam overlay's library as the client injects it on this system.
const char kOverlayModule[] = "gameoverlayrenderer.so";

// A command-line switch and the flags it raises. Unfilled places in the array are null member
// pointers, which ApplySwitch skips.
struct Switch {
  const char* name;
  bool TestFlags::*flags[5];
};

// A switch lists every flag it implies, since nothing is derived later: --overlay-test has to name
// menuTest and gpuTest itself. An empty list, as for --self-test, still turns self-test mode on.
const Switch kSwitches[] = {
    {"--self-test", {}},
    {"--self-test-gpu", {&TestFlags::gpuTest}},
    {"--hotplug-test", {&TestFlags::hotplugTest}},
    {"--widescreen-test", {&TestFlags::widescreenTest}},
    {"--prepare-test", {&TestFlags::prepareTest}},
    {"--start-input-test", {&TestFlags::startInputTest}},
    {"--d3d11-test", {&TestFlags::d3d11Test, &TestFlags::overlayTest, &TestFlags::menuTest, &TestFlags::gpuTest}},
    {"--overlay-test", {&TestFlags::overlayTest, &TestFlags::menuTest, &TestFlags::gpuTest}},
    {"--menu-test", {&TestFlags::menuTest, &TestFlags::gpuTest}},
    {"--steam-check", {&TestFlags::steamCheck}},
    {"--rollback-test", {&TestFlags::rollbackTest}},
};

// Matches whole names only and ignores an argument it does not know. Flags are only ever raised,
// so several switches add up: --menu-test with --rollback-test sets menuTest, gpuTest,
// rollbackTest and selfTestMode.
void ApplySwitch(const std::string& arg) {
  for (const Switch& s : kSwitches) {
    if (arg != s.name) continue;
    testFlags.selfTestMode = true;
    for (bool TestFlags::*flag : s.flags) {
      if (flag) testFlags.*flag = true;
    }
  }
}

// "direct3d11" is SDL's own choice here, which prefers an accelerated driver.
const char* RendererDriver(const char* name) { return std::strcmp(name, "direct3d11") == 0 ? nullptr : name; }

// Makes the window and renderer for the non-OpenGL case. A null driver leaves the choice to SDL; a
// name such as "software" must match one of SDL's drivers or this throws. The window stays hidden
// until Run shows it.
void CreateRendererWindow(const char* driver) {
  gameWindow = SDL_CreateWindow(kWindowTitle, 1280, 720, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  CheckSdl(gameWindow != nullptr, "Create window");
  gameRenderer = SDL_CreateRenderer(gameWindow, driver ? RendererDriver(driver) : nullptr);
  CheckSdl(gameRenderer != nullptr, "Create renderer");
  // Presenting must not wait for the display's refresh: the main loop is given the core's own
  // frame rate to pace by.
  SDL_SetRenderVSync(gameRenderer, 0);
}

// The program's icon on its window. SDL takes one picture: the large one, which the window system
// scales where it shows a small one.
void SetProgramIcon() {
  // The surface borrows the constant array instead of copying it, hence the cast; a row is 256 * 4
  // = 1024 bytes. SDL keeps its own copy of the icon, so the surface can go right after it is set.
  SDL_Surface* icon = SDL_CreateSurfaceFrom(256, 256, SDL_PIXELFORMAT_ARGB8888, const_cast<uint32_t*>(kProgramIcon),
                                            256 * 4);
  // A missing icon is no reason to stop the start-up.
  if (!icon) return;
  SDL_SetWindowIcon(gameWindow, icon);
  SDL_DestroySurface(icon);
}

// Start-up step 15: the OpenGL presenter when asked for and possible, else the SDL renderer.
void ChoosePresenter() {
  const char* driver = "direct3d11";
  bool try_opengl = false;
  // The order of these cases matters: --d3d11-test also raises gpuTest, so it has to be caught
  // before the last case, which would try OpenGL.
  if (testFlags.d3d11Test) {
    driver = "direct3d11";
  } else if (selfTestMode && !testFlags.gpuTest) {
    driver = "software";
  } else if (!selfTestMode) {
    // Only an explicit 0 asks for OpenGL; a missing entry reads as 1 and keeps the SDL renderer.
    try_opengl = PlatformIniReadInt(RuntimePath("settings.ini"), "Dunmere", "Direct3D11", 1) == 0;
  } else {
    try_opengl = true;
  }
  if (try_opengl) {
    // SDL reads these attributes when it creates the window and the context, so they are set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    gameWindow = SDL_CreateWindow(kWindowTitle, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (gameWindow) {
      try {
        glPresenterActive = GlPresenterInit(gameWindow);
      } catch (const std::exception& error) {
        std::printf("GPU fallback: %s\n", error.what());
        // The initialisation may have thrown halfway, so what it had already made is released
        // before the fallback.
        GlPresenterDestroy();
      }
      // The fallback makes its own window without the OpenGL flag, so this one is destroyed first;
      // otherwise the global would be overwritten and the window left behind.
      if (!glPresenterActive) {
        SDL_DestroyWindow(gameWindow);
        gameWindow = nullptr;
      }
    }
    if (!glPresenterActive) driver = selfTestMode ? "software" : nullptr;
  }
  if (!glPresenterActive) CreateRendererWindow(driver);
  // A GPU test that fell back to the software renderer would prove nothing, so it fails here. The
  // Direct3D test is exempt because it never tries OpenGL.
  if (testFlags.gpuTest && !glPresenterActive && !testFlags.d3d11Test) {
    throw std::runtime_error("Teste GPU requer OpenGL 3.3.");
  }
}

// Returns the single .chd file beside the program; none or a second one is an error. The extension
// is compared exactly, so GAME.CHD is passed over. The error_code forms keep the library from
// throwing, and a read error partway is reported even if a file was already found.
std::string FindChd() {
  std::string found;
  std::error_code ec;
  fs::directory_iterator entry(programFolder, ec);
  for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
    if (entry->path().extension() != ".chd") continue;
    if (!found.empty()) throw std::runtime_error("Mais de um CHD na pasta.");
    found = entry->path().string();
  }
  // In the program's words and the cause's, never the library's own text.
  if (ec) {
    throw std::runtime_error("Não foi possível ler a pasta do programa. (" + programFolder + ": " + rfread_cause(ec.value()) + ")");
  }
  if (found.empty()) throw std::runtime_error("Coloque o aplicativo na mesma pasta do CHD do jogo.");
  return found;
}

// Fills one slot of the binding or throws. The name must begin with "retro_", because the message
// skips that many characters: a missing retro_run is reported as "run".
template <typename T>
void Bind(T& slot, const char* name) {
  slot = reinterpret_cast<T>(PlatformLibrarySymbol(core.module, name));
  if (!slot) throw std::runtime_error(std::string("Core sem API ") + (name + std::strlen("retro_")));
}

// Loads the core library and resolves its entry points. Nothing in the core is called yet; Run
// does that once the binding is complete.
void LoadCore() {
  core.module = PlatformLoadLibrary(RuntimePath(kCoreLibrary).c_str());
  if (!core.module) {
    std::printf("%s\n", PlatformLibraryError());
    throw std::runtime_error(std::string("Não foi possível carregar qarn-runtime/") + kCoreLibrary + ".");
  }
  Bind(core.set_environment, "retro_set_environment");
  Bind(core.set_video_refresh, "retro_set_video_refresh");
  Bind(core.set_audio_sample, "retro_set_audio_sample");
  Bind(core.set_audio_sample_batch, "retro_set_audio_sample_batch");
  Bind(core.set_input_poll, "retro_set_input_poll");
  Bind(core.set_input_state, "retro_set_input_state");
  Bind(core.set_controller_port_device, "retro_set_controller_port_device");
  Bind(core.init, "retro_init");
  Bind(core.load_game_special, "retro_load_game_special");
  Bind(core.get_system_av_info, "retro_get_system_av_info");
  Bind(core.run, "retro_run");
  Bind(core.reset, "retro_reset");
  Bind(core.serialize_size, "retro_serialize_size");
  Bind(core.serialize, "retro_serialize");
  Bind(core.unserialize, "retro_unserialize");
  Bind(core.unload_game, "retro_unload_game");
  Bind(core.deinit, "retro_deinit");
  // Looked up without Bind because it is optional: the pointer stays null in a core that does not
  // export it.
  core.get_pc = reinterpret_cast<unsigned (*)(int)>(PlatformLibrarySymbol(core.module, "SekGetPC"));
}

// Step 32: the manual state file, else the protected one; any failure keeps the booted game.
StateBuffer LoadStartupState(uint64_t fingerprint) {
  // Taken before anything is restored, so a state the core rejects can be undone. Its size is also
  // handed to the reader along with the fingerprint.
  StateBuffer bootSnapshot = CaptureStateBuffer();
  try {
    StateBuffer state = StateFileRead(fingerprint, bootSnapshot.size(), StateFileChoose());
    // An empty buffer means no saved state was used; Run then captures the booted game instead.
    if (state.empty()) return {};
    if (!RestoreStateBuffer(state)) {
      CheckSdl(RestoreStateBuffer(bootSnapshot), "Restore normal startup");
      throw std::runtime_error("Não foi possível carregar o estado; início normal preservado.");
    }
    std::error_code ec;
    ShowNotification(fs::exists(RuntimePath(kManualStateFile), ec) ? "Estado inicial carregado"
                                                                  : "Backup do estado inicial carregado");
    std::printf("MANUAL_STATE_AUTOLOAD_PASS\n");
    return state;
  } catch (const std::exception& error) {
    ShowNotification(error.what());
    std::printf("MANUAL_STATE_AUTOLOAD: %s\n", error.what());
    return {};
  }
}

// How far the program has come, for an end that reaches it from outside its own flow.
enum class Stage { Other, Playing, Saved };
// Run moves it to Playing just before the window is shown, and ShutdownSaves moves it to Saved. A
// self test stays at Other throughout, and the error handler returns to Other.
Stage stage = Stage::Other;

// Shutdown steps 1 to 4: what a quit saves. None of them touches the display.
void ShutdownSaves() {
  DiagnosticsClose();
  NetplayShutdown();
  // The game is unloaded before the core is deinitialised, the order the libretro interface asks
  // for.
  core.unload_game();
  core.deinit();
  InputShutdown();
  // Set last: a display lost during the rest of the shutdown then exits with code 0 without
  // running these steps twice.
  stage = Stage::Saved;
}

// The display went away. While the game plays, the program ends as at a quit: what a quit saves is
// saved, and exit code 0. Before that (start-up, a self test, the error path) it ends as on an
// error. Nothing else runs: the shutdown's other steps would touch the display, and the display
// libraries' exit-time clean-up would run under their own threads and a dead connection.
[[noreturn]] void DisplayLost(const char* what) {
  static bool ending = false;  // a step below touched the display after all
  int code = 1;
  // A second entry finds the flag already set, skips the saving and goes straight to the flush and
  // exit with code 1, so the handler cannot recurse.
  if (!std::exchange(ending, true)) {
    if (stage == Stage::Other) {
      std::printf("ERROR: %s\n", what);
    } else {
      std::printf("Display lost: %s\n", what);
      if (stage == Stage::Playing) ShutdownSaves();
      code = 0;
    }
    InputBridgeStop();
  }
  // _Exit does not flush the C streams, so it is done by hand.
  std::fflush(nullptr);
  std::_Exit(code);
}

// Users go before what they use: the UI and the frame texture before the renderer, the renderer
// before its window, and all of them before SDL_Quit. The core library is unloaded last and its
// binding cleared, since every pointer in it would dangle.
void Shutdown() {
  ShutdownSaves();
  UiShutdown();
  SDL_DestroyAudioStream(audioStream);
  audioStream = nullptr;
  PresentDestroy();
  if (gameRenderer) SDL_DestroyRenderer(gameRenderer);
  gameRenderer = nullptr;
  GlPresenterDestroy();
  SDL_DestroyWindow(gameWindow);
  gameWindow = nullptr;
  InputBridgeStop();
  SDL_Quit();
  PlatformFreeLibrary(core.module);
  core = CoreBinding{};
}

// Everything between the switches and the exit code. Any step may throw; QarnplayMain then ends
// the program without running Shutdown.
int Run(const std::string& program_path) {
  if (testFlags.steamCheck) return RunSteamCheck();
  const std::string chdPath = FindChd();
  const std::string system = RuntimePath("system");
  // The limit includes the terminating zero: 1023 bytes fit, 1024 are refused. The copy below
  // relies on this check.
  if (system.size() >= sizeof(systemFolderUtf8)) throw std::runtime_error("Caminho da pasta do programa longo demais.");
  std::memcpy(systemFolderUtf8, system.c_str(), system.size() + 1);

  // The hints must be in place before SDL_Init starts the joystick subsystem. When the bridge
  // comes up, the loop further down overrides two of them, SDL_JOYSTICK_HIDAPI and
  // SDL_XINPUT_ENABLED, from 1 to 0.
  for (const char* hint : {"SDL_JOYSTICK_HIDAPI", "SDL_JOYSTICK_HIDAPI_PS4", "SDL_JOYSTICK_HIDAPI_PS5",
                           "SDL_JOYSTICK_HIDAPI_PS3", "SDL_JOYSTICK_HIDAPI_PS3_SIXAXIS_DRIVER",
                           "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "SDL_XINPUT_ENABLED"}) {
    SDL3_SetHint(hint, "1");
  }
  if (!selfTestMode || testFlags.hotplugTest) {
    const bool ready = InputBridgeStart(program_path);
    std::printf("INPUT bridge ready=%d\n", ready ? 1 : 0);
    if (ready) {
      // Controllers then reach this process only as the bridge's virtual joysticks.
      for (const char* hint : {"SDL_JOYSTICK_HIDAPI", "SDL_JOYSTICK_DIRECTINPUT", "SDL_JOYSTICK_RAWINPUT",
                               "SDL_JOYSTICK_WGI", "SDL_XINPUT_ENABLED"}) {
        SDL3_SetHint(hint, "0");
      }
    }
  }
  SDL3_SetHint("SDL_AUTO_UPDATE_JOYSTICKS", "1");
  // A self test without the GPU needs neither a display nor a sound device, so SDL's dummy drivers
  // stand in.
  if (selfTestMode && !testFlags.gpuTest) {
    SDL3_SetHint("SDL_VIDEO_DRIVER", "dummy");
    SDL3_SetHint("SDL_AUDIO_DRIVER", "dummy");
  }
  SDL_SetMainReady();
  CheckSdl(SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD) == 0, "Initialize SDL");
  // From here on DisplayLost may end the program at any step, so stage has to be right at all
  // times.
  PlatformWatchDisplay(DisplayLost);
  // A closed terminal or an ended session ends the program as a quit request does, with its saves.
  PlatformEndOnHangUpAsOnTermination();
  SDL_AddGamepadMappingsFromFile((programFolder + "/qarn-runtime/gamecontrollerdb.txt").c_str());
  if (!selfTestMode || testFlags.overlayTest || testFlags.hotplugTest) {
    SteamLoad();
    if (SteamIsReady()) {
      bool overlay = false;
      // Waits at most 200 * 10 ms = 2 seconds for the overlay library to appear, before any window
      // or renderer is made. Start-up goes on either way; the result is only logged.
      for (int i = 0; i < 200 && !(overlay = PlatformLibraryIsLoaded(kOverlayModule)); ++i) PlatformSleepMilliseconds(10);
      std::printf("[Steam] Overlay module before SDL: %d\n", overlay ? 1 : 0);
    }
  }

  ChoosePresenter();
  SetProgramIcon();
  std::printf("VIDEO_BACKEND=%s\n", glPresenterActive ? "OpenGL" : SDL_GetRendererName(gameRenderer));
  UiCreateContext();
  if (glPresenterActive) {
    UiInitOpenGL(gameWindow, SDL_GL_GetCurrentContext());
  } else {
    UiInitSdlRenderer(gameWindow, gameRenderer);
  }
  InputBridgePoll();
  SettingsLoad(gameWindow, RuntimePath("settings.ini"), selfTestMode);
  SDL_SetCursor(SDL_GetDefaultCursor());
  CheckSdl(SDL_ShowCursor(SDL_ENABLE) >= 0, "Show system cursor");
  if (settings.BorderlessWindow && !selfTestMode) SetBorderlessWindow(true);

  LoadCore();
  // The callbacks are installed before init, because libretro lets a core use the environment
  // callback from there on.
  core.set_environment(CoreEnvironment);
  core.set_video_refresh(CoreVideoRefresh);
  core.set_audio_sample(CoreAudioSample);
  core.set_audio_sample_batch(CoreAudioSampleBatch);
  core.set_input_poll(CoreInputPoll);
  core.set_input_state(CoreInputState);
  core.init();
  // The core gets only the path, with no data and size 0, so it opens the disc image itself.
  retro_game_info game{chdPath.c_str(), nullptr, 0, nullptr};
  // A load that returns true still counts as failed if the core has reported errors.
  if (!core.load_game_special(13, &game, 1) || coreErrorCount != 0) {
    throw std::runtime_error("Falha ao iniciar. Veja qarn-runtime/modern.log.");
  }
  core.set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
  core.set_controller_port_device(1, RETRO_DEVICE_JOYPAD);
  retro_system_av_info av{};
  // Valid only after the game is loaded; the timing sets both the audio rate and the main loop's
  // pace.
  core.get_system_av_info(&av);
  // Pacing divides by the frame rate: a core without one cannot be run.
  CheckSdl(av.timing.fps > 0, "Core frame rate");

  // Signed 16-bit stereo. The core gives its rate as a floating-point number, and the cast drops
  // any fraction.
  const SDL3_AudioSpec spec{SDL_AUDIO_S16LE, 2, static_cast<int>(av.timing.sample_rate)};
  audioStream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
  CheckSdl(audioStream != nullptr, "Open audio");
  CheckSdl(SDL_ResumeAudioStreamDevice(audioStream), "Start audio");
  // These are variables inside the core library, not functions, so the pointers hold only while it
  // stays loaded.
  core.neo_screen_width = static_cast<int*>(PlatformLibrarySymbol(core.module, "nNeoScreenWidth"));
  core.pitch = static_cast<int*>(PlatformLibrarySymbol(core.module, "nCindPitch"));
  core.bpp = static_cast<int*>(PlatformLibrarySymbol(core.module, "nCindBpp"));
  CheckSdl(core.neo_screen_width && core.pitch && core.bpp, "Native video dimensions");

  // Must come before the state handling below, whose snapshots are meant to show the game already
  // booted.
  CoreDirectBoot();
  // One running value mixed from the disc image, the core and the system archive in this order.
  // The state reader, netplay and the self test all receive the same result.
  uint64_t fingerprint = kFnvOffsetBasis;
  FingerprintAddFile(fingerprint, chdPath, 124);
  FingerprintAddFile(fingerprint, RuntimePath(kCoreLibrary), kWholeFile);
  FingerprintAddFile(fingerprint, RuntimePath("system/zyvo/neocdz.zip"), kWholeFile);

  StateBuffer initialState;
  if (!selfTestMode || testFlags.prepareTest || testFlags.widescreenTest) initialState = LoadStartupState(fingerprint);
  // Covers both a self test that skipped the saved state and a start without a usable one, so
  // netplay is always given a real state to begin from.
  if (initialState.empty()) initialState = CaptureStateBuffer();
  NetplayConfigure(MakeStateAdapters(), std::move(initialState), fingerprint);
  if (!selfTestMode) {
    stage = Stage::Playing;
    SDL_ShowWindow(gameWindow);
  }

  if (selfTestMode) {
    RunSelfTestFlow(fingerprint);
  } else {
    RunMainLoop(av.timing.fps);
  }
  Shutdown();
  return 0;
}

}  // namespace

// Usable only after QarnplayMain has set runtimeFolder.
std::string RuntimePath(const std::string& name) { return runtimeFolder + "/" + name; }

// Turns a failed condition into an exception. SDL_GetError holds the latest message, so call this
// right after the SDL call it judges.
void CheckSdl(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

int QarnplayMain(const std::string& program_path, const std::vector<std::string>& args) {
  programFolder = fs::path(program_path).parent_path().string();
  for (size_t i = 0; i < args.size(); ++i) {
    // Hands this process over to the input service, with the next argument as its number, before
    // any folder or log is touched. Without a following argument the switch is ignored.
    if (args[i] == "--input-service" && i + 1 < args.size()) {
      return InputServiceMain(static_cast<uint32_t>(std::strtoul(args[i + 1].c_str(), nullptr, 10)));
    }
    ApplySwitch(args[i]);
  }
  // Depends on the switches, so it follows the loop: self tests work in a folder of their own,
  // away from the player's settings and states.
  runtimeFolder = programFolder + (selfTestMode ? "/qarn-selftest" : "/qarn-runtime");
  std::error_code ec;
  // Creating the subfolder creates the runtime folder too, which the log file below needs.
  fs::create_directories(RuntimePath("system"), ec);
  fs::current_path(programFolder, ec);
  std::freopen(RuntimePath(testFlags.gpuTest ? "modern-gpu-test.log" : "modern.log").c_str(), "w", stdout);
  // Unbuffered, so the log is complete up to the last line even if the process ends abruptly.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  try {
    return Run(program_path);
  } catch (const std::exception& error) {
    stage = Stage::Other;  // the error path saves nothing
    std::printf("ERROR: %s\n", error.what());
    if (!selfTestMode) PlatformShowErrorBox("Dunmere Special", error.what());
    InputBridgeStop();
    SDL_Quit();
    return 1;
  }
}
