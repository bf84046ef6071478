// qarnplay on the demo disc in a program folder laid out as the launcher installs it, on an X
// server of its own (xvfb-run): the SDL software renderer and the OpenGL presenter (Mesa) play a
// few hundred frames with scripted key presses and take a screenshot; the input latency is measured
// against a run without the press; the start-up errors end the program without a window waiting.
//
// Each run is a child process, so that it starts with the program's globals as they start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../lobby_process.h"
#include "player/core_host.h"
#include "player/frontend.h"
#include "player/input.h"
#include "player/menu.h"
#include "player/netplay.h"
#include "player/program.h"
#include "player/sdl3_compat.h"
#include "player/self_test_pictures.h"
#include "player/state_file.h"
#include "player/ui.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSupport = QARN_PLAY_SUPPORT;
constexpr int kRight = 79;  // player 1's right arrow
constexpr int kZ = 29;      // player 1's "Botão A"

// Main-loop passes of a run (a pass runs one frame). The demo game runs from its third frame on.
#ifdef QARN_SHORT_RUNS
constexpr int kPasses = 120;
#else
constexpr int kPasses = 300;
#endif

// A program folder of the test's own, copied from build/play/Support.
class Folder {
 public:
  fs::path path;
  explicit Folder(const std::string& name) {
    path = fs::temp_directory_path() / ("qarn-window-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(path);
    fs::create_directories(path / "qarn-runtime" / "system" / "zyvo");
    for (const char* file : {"Dunmere Grimhold Special.chd", "qarnplay", "qarn-runtime/qarn_wide_v5.so",
                             "qarn-runtime/system/zyvo/neocdz.zip", "qarn-runtime/system/zyvo/neogeo.zip"}) {
      fs::copy_file(kSupport / file, path / file);
    }
  }
  ~Folder() { fs::remove_all(path); }
  void Settings(const std::string& lines) const {
    std::ofstream(path / "qarn-runtime" / "settings.ini") << "[Dunmere]\n" << lines;
  }
  std::string Log() const {
    std::ifstream in(path / "qarn-runtime" / "modern.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// What the child records at the start of every main-loop pass.
struct Pass {
  uint32_t frame;
  uint64_t picture;
};

// The script of a run: key presses by pass, a screenshot, a manual state file, and the last pass.
struct Script {
  std::map<int, std::pair<int, bool>> keys;  // pass -> (scancode, down)
  int screenshot_pass = -1;
  std::string screenshot;
  int save_state_pass = -1;
  int last_pass = 300;
};

Script s_script;
std::vector<Pass> s_passes;
int s_pass = 0;

uint64_t PictureHash() {
  return Fnv1a64(videoFrame.pixels.data(), videoFrame.pixels.size() * sizeof(uint32_t));
}

void ScriptedPass() {
  // Keys are read whatever window has the focus: no window manager hands it out here.
  ignoreFocus = true;
  s_passes.push_back({frameCounter, PictureHash()});
  auto key = s_script.keys.find(s_pass);
  if (key != s_script.keys.end()) {
    SDL_Event event = SDL3_KeyEvent(key->second.second ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP, key->second.first);
    event.key.windowID = SDL_GetWindowID(gameWindow);
    SDL_PushEvent(&event);
  }
  if (s_pass == s_script.screenshot_pass) screenshotPath = s_script.screenshot;
  if (s_pass == s_script.save_state_pass) {
    // The fingerprint as start-up forms it from the folder's files.
    uint64_t fingerprint = kFnvOffsetBasis;
    FingerprintAddFile(fingerprint, programFolder + "/Dunmere Grimhold Special.chd", 124);
    FingerprintAddFile(fingerprint, RuntimePath("qarn_wide_v5.so"), kWholeFile);
    FingerprintAddFile(fingerprint, RuntimePath("system/zyvo/neocdz.zip"), kWholeFile);
    StateFileWrite(fingerprint, CaptureStateBuffer());
  }
  if (s_pass == s_script.last_pass) quitRequested = true;
  ++s_pass;
}

struct RunResult {
  int exit_code = -1;
  std::vector<Pass> passes;
};

// Runs the program in a child process with the script; the child writes its passes to a file.
RunResult RunScripted(const Folder& folder, const Script& script) {
  const fs::path record = folder.path / "passes.txt";
  const pid_t child = fork();
  if (child == 0) {
    s_script = script;
    mainLoopPassHook = ScriptedPass;
    const int code = QarnplayMain((folder.path / "qarnplay").string(), {});
    std::ofstream out(record);
    for (const Pass& p : s_passes) out << p.frame << ' ' << p.picture << '\n';
    out.close();
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(record);
  Pass p;
  while (in >> p.frame >> p.picture) result.passes.push_back(p);
  return result;
}

// A BMP screenshot as 0xRRGGBB pixels, read as the self test reads its own.
struct Screenshot {
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  explicit Screenshot(const fs::path& path) {
    Picture picture = ReadPicture(path.string());
    w = picture.width;
    h = picture.height;
    pixels = std::move(picture.pixels);
  }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
  size_t ColoursIn(int x0, int y0, int x1, int y1) const {
    std::set<uint32_t> colours;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) colours.insert(At(x, y));
    }
    return colours.size();
  }
};

// Key presses that move player 1 right and press A, then a screenshot.
Script PlayScript(const fs::path& screenshot) {
  Script s;
  const int tenth = kPasses / 10;
  s.keys = {{4 * tenth, {kRight, true}}, {6 * tenth, {kRight, false}}, {7 * tenth, {kZ, true}}, {7 * tenth + 4, {kZ, false}}};
  s.screenshot_pass = kPasses - 10;
  s.screenshot = screenshot.string();
  s.last_pass = kPasses;
  return s;
}

void ExpectGamePicture(const Folder& folder, const RunResult& run, uint32_t bars) {
  ASSERT_EQ(run.exit_code, 0) << folder.Log();
  ASSERT_EQ(run.passes.size(), static_cast<size_t>(kPasses) + 1);
  EXPECT_GE(run.passes.back().frame, static_cast<uint32_t>(kPasses));  // one frame a pass
  Screenshot shot(folder.path / "shot.bmp");
  ASSERT_EQ(shot.w, 1280) << SDL_GetError();
  ASSERT_EQ(shot.h, 720);
  // The 4:3 picture sits at 160..1120, with the program's dark bars beside it.
  EXPECT_EQ(shot.At(40, 360), bars);
  EXPECT_EQ(shot.At(1240, 360), bars);
  EXPECT_GE(shot.ColoursIn(160, 0, 1120, 720), 6u) << "the demo's sky, hills, figures and text";
  EXPECT_LE(shot.ColoursIn(0, 0, 150, 720), 1u);
}

TEST(Window, SoftwareRendererPlaysTheDemoDisc) {
  Folder folder("software");
  folder.Settings("DirectBoot=0\nBorderlessWindow=0\n");
  setenv("SDL_RENDER_DRIVER", "software", 1);
  RunResult run = RunScripted(folder, PlayScript(folder.path / "shot.bmp"));
  unsetenv("SDL_RENDER_DRIVER");
  EXPECT_NE(folder.Log().find("VIDEO_BACKEND=software"), std::string::npos) << folder.Log();
  ExpectGamePicture(folder, run, 0x040508);
  // Settings are saved at the end.
  EXPECT_TRUE(fs::exists(folder.path / "qarn-runtime" / "settings.ini"));
}

TEST(Window, OpenGlPresenterPlaysTheDemoDisc) {
  Folder folder("opengl");
  folder.Settings("DirectBoot=0\nBorderlessWindow=0\nDirect3D11=0\nFilter=3\n");
  RunResult run = RunScripted(folder, PlayScript(folder.path / "shot.bmp"));
  EXPECT_NE(folder.Log().find("VIDEO_BACKEND=OpenGL"), std::string::npos) << folder.Log();
  ExpectGamePicture(folder, run, 0x040507);
}

// Frames from the pass whose events carry a key press to the first picture that differs from a
// run without it. The key is pressed before the frame of that pass runs.
TEST(Window, InputLatency) {
  Folder folder("latency");
  folder.Settings("DirectBoot=0\nBorderlessWindow=0\n");
  setenv("SDL_RENDER_DRIVER", "software", 1);
  Script quiet;
  quiet.last_pass = kPasses / 2 + 20;
  Script pressed = quiet;
  const int kPressPass = kPasses / 2;
  pressed.keys = {{kPressPass, {kRight, true}}};
  const RunResult a = RunScripted(folder, quiet);
  const RunResult b = RunScripted(folder, pressed);
  unsetenv("SDL_RENDER_DRIVER");
  ASSERT_EQ(a.exit_code, 0);
  ASSERT_EQ(b.exit_code, 0);
  ASSERT_EQ(a.passes.size(), b.passes.size());
  int first_difference = -1;
  for (size_t i = 0; i < a.passes.size(); ++i) {
    ASSERT_EQ(a.passes[i].frame, b.passes[i].frame);
    if (a.passes[i].picture != b.passes[i].picture) {
      first_difference = static_cast<int>(i);
      break;
    }
  }
  ASSERT_GT(first_difference, kPressPass) << "runs differ before the press: the emulation is not repeatable";
  // Pass p records the picture of the frame run in pass p - 1; the press is read by the frame of
  // kPressPass, so the picture of that very frame is seen at kPressPass + 1.
  const int latency = first_difference - (kPressPass + 1);
  std::printf("INPUT_LATENCY frames=%d (0 = the frame that reads the key shows its effect)\n", latency);
  RecordProperty("input_latency_frames", latency);
  EXPECT_LE(latency, 1);
}

// Start-up takes the manual state file when it fits the disc, core and BIOS, and keeps the booted
// game with a message when it is damaged.
TEST(Window, StartsFromTheManualStateFile) {
  Folder folder("state");
  folder.Settings("DirectBoot=0\nBorderlessWindow=0\n");
  setenv("SDL_RENDER_DRIVER", "software", 1);
  Script save;
  save.save_state_pass = 40;
  save.last_pass = 41;
  ASSERT_EQ(RunScripted(folder, save).exit_code, 0) << folder.Log();
  const fs::path manual = folder.path / "qarn-runtime" / kManualStateFile;
  ASSERT_TRUE(fs::exists(manual));
  Script look;
  look.last_pass = 5;
  const RunResult loaded = RunScripted(folder, look);
  EXPECT_EQ(loaded.exit_code, 0);
  EXPECT_NE(folder.Log().find("MANUAL_STATE_AUTOLOAD_PASS\n"), std::string::npos) << folder.Log();
  ASSERT_FALSE(loaded.passes.empty());
  EXPECT_EQ(loaded.passes[0].frame, 40u) << "the frame counter of the saved state";

  std::string bytes;
  {
    std::ifstream in(manual, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes[bytes.size() / 2] ^= 0x55;
  std::ofstream(manual, std::ios::binary | std::ios::trunc) << bytes;
  const RunResult damaged = RunScripted(folder, look);
  unsetenv("SDL_RENDER_DRIVER");
  EXPECT_EQ(damaged.exit_code, 0);
  EXPECT_NE(folder.Log().find("MANUAL_STATE_AUTOLOAD: Estado manual danificado; iniciando normalmente. (" + manual.string() +
                              ": its state does not match its digest)\n"),
            std::string::npos)
      << folder.Log();
  EXPECT_LT(damaged.passes[0].frame, 40u) << "the booted game";
}

// The real program, started as the launcher starts it, with no display: start-up errors print the
// Part's line and end with 1 at once (no message box can wait for a click). A program folder it may
// not list is told in the program's words, not a library's.
TEST(Window, StartUpErrorsEndWithoutAWindowWaiting) {
  struct Case {
    const char* name;
    std::function<void(const Folder&)> break_folder;
    std::string line;
    bool held = false;  // root is held to the permissions
  } cases[] = {
      {"a program folder it may not list", [](const Folder& f) { fs::permissions(f.path, fs::perms(0311)); }, "", true},
      {"two discs", [](const Folder& f) { fs::copy_file(f.path / "Dunmere Grimhold Special.chd", f.path / "b.chd"); },
       "ERROR: Mais de um CHD na pasta.\n"},
      {"no disc", [](const Folder& f) { fs::rename(f.path / "Dunmere Grimhold Special.chd", f.path / "jogo.CHD"); },
       "ERROR: Coloque o aplicativo na mesma pasta do CHD do jogo.\n"},
      {"no core", [](const Folder& f) { fs::remove(f.path / "qarn-runtime" / "qarn_wide_v5.so"); },
       "ERROR: Não foi possível carregar qarn-runtime/qarn_wide_v5.so.\n"},
      {"no BIOS", [](const Folder& f) { fs::remove(f.path / "qarn-runtime" / "system" / "zyvo" / "neocdz.zip"); },
       "ERROR: Falha ao iniciar. Veja qarn-runtime/modern.log.\n"},
      {"a core without a frame rate",
       [](const Folder& f) {
         fs::copy_file(QARN_FAKE_CORE, f.path / "qarn-runtime" / "qarn_wide_v5.so", fs::copy_options::overwrite_existing);
       },
       "ERROR: Core frame rate: "},
      {"a core without an entry point",
       [](const Folder& f) {
         fs::copy_file(QARN_FAKE_CORE_NO_SERIALIZE, f.path / "qarn-runtime" / "qarn_wide_v5.so",
                       fs::copy_options::overwrite_existing);
       },
       "ERROR: Core sem API serialize\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder(std::string("error-") + std::to_string(&c - cases));
    if (c.line.empty()) c.line = "ERROR: Não foi possível ler a pasta do programa. (" + folder.path.string() + ": this process may not read it)\n";
    const bool root = geteuid() == 0;
    if (c.held && root && std::system("command -v setpriv >/dev/null") != 0) continue;  // nothing to hold root with
    c.break_folder(folder);
    const std::string command = "cd '" + folder.path.string() +
                                "' && env -u DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                                "QARN_FAKE_CORE_FPS=0 ASAN_OPTIONS=detect_leaks=0 timeout 60 " +
                                (c.held && root ? "setpriv --bounding-set -dac_override,-dac_read_search " : "") + "./qarnplay";
    const int status = std::system(command.c_str());
    fs::permissions(folder.path, fs::perms(0755));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string log = folder.Log();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(log.find("filesystem error"), std::string::npos) << log;
  }
}

// How a child process ended.
std::string Ending(int status) {
  return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                           : "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// What a command prints on its standard output.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// The game window, found by its title, carries the program's icon as the window system reads it:
// _NET_WM_ICON holds a 256 x 256 picture, clear in its rounded corner and opaque inside its edge.
void ExpectProgramIcon() {
  std::istringstream tree(Output("xwininfo -root -tree"));
  std::string line, window;
  while (std::getline(tree, line)) {
    if (line.find("\"Dunmere Special") != std::string::npos) std::istringstream(line) >> window;
  }
  ASSERT_FALSE(window.empty()) << "no game window on the display";
  std::string icon = Output("xprop -len 16384 -id " + window + " -notype -f _NET_WM_ICON 32c _NET_WM_ICON");
  const size_t equals = icon.find('=');
  ASSERT_NE(equals, std::string::npos) << icon;
  std::replace(icon.begin(), icon.end(), ',', ' ');
  std::istringstream numbers(icon.substr(equals + 1));
  std::vector<uint32_t> values;
  for (unsigned long v; numbers >> v;) values.push_back(static_cast<uint32_t>(v));
  ASSERT_GE(values.size(), 2u) << icon.substr(0, 200);
  EXPECT_EQ(values[0], 256u);
  EXPECT_EQ(values[1], 256u);
  ASSERT_GE(values.size(), 2u + 7 * 256 + 129) << "the first rows, as asked";
  EXPECT_EQ(values[2] >> 24, 0u) << "corner";
  EXPECT_EQ(values[2 + 7 * 256 + 128] >> 24, 0xFFu) << "top edge";
}

// The real program on the X server: it starts, plays, shows its icon, and every polite request to
// end (SIGTERM, as a desktop sends on logout; SIGINT, Ctrl+C; SIGHUP, its terminal closed or its
// session ended) ends it through the normal shutdown, with the console's memory card and the
// settings saved.
TEST(Window, ProgramStartsAndQuits) {
  const struct {
    const char* name;
    int signal;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder(std::string("program-") + c.name);
    folder.Settings("DirectBoot=0\nBorderlessWindow=0\n");
    const pid_t child = fork();
    if (child == 0) {
      chdir(folder.path.c_str());
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      execl("./qarnplay", "qarnplay", static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (folder.Log().find("VIDEO_BACKEND=") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (c.signal == SIGTERM) ExpectProgramIcon();
    kill(child, c.signal);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << Ending(status) << "\n" << folder.Log();
    EXPECT_EQ(WEXITSTATUS(status), 0) << folder.Log();
    std::ifstream settings(folder.path / "qarn-runtime" / "settings.ini");
    std::string text((std::istreambuf_iterator<char>(settings)), {});
    EXPECT_NE(text.find("P2Bind9=0,4,0"), std::string::npos) << "settings saved at shutdown";
    EXPECT_TRUE(fs::exists(folder.path / "qarn-runtime" / "system" / "zyvo" / "ngcd_dnmrspec.fs")) << "the memory card saved";
  }
}

// An X server of the test's own, which the test can end under the program.
struct OwnDisplay {
  pid_t pid = -1;
  std::string name;  // ":N", empty when the server did not start
  OwnDisplay() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      const std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (!number.empty()) name = ":" + number;
  }
  void End() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~OwnDisplay() { End(); }
};

// Opens the menu's online page once the game shows a picture (the menu draws over it), keeps it
// open, and creates a room there.
UiTrace s_online;
int s_onlinePass = 0;
void OnlinePagePass() {
  ignoreFocus = true;
  if (++s_onlinePass < 10) return;
  menuOpen = true;
  SetMenuTab(3);
  uiTrace = &s_online;
  const bool create = SteamLobbyId() == 0 && s_online.Has("button:Criar sala");
  s_online.items.clear();
  s_online.press = create ? "Criar sala" : "";
}

// The X server ends under the program while its online page is open, with a room made: the program
// ends as at a quit, with exit code 0, and what a quit saves (the console's memory card, the
// settings) is on disk. Both presenters: the display's loss comes through SDL or the OpenGL driver.
TEST(Window, EndsAsAtAQuitWhenTheDisplayGoesAway) {
  LobbyProcess lobby(QARN_LOBBY_BIN);
  ASSERT_FALSE(lobby.address.empty()) << "lobby service did not start";
  const struct {
    const char* name;
    const char* settings;
    const char* render_driver;
  } cases[] = {
      {"SDL renderer", "DirectBoot=0\nBorderlessWindow=0\n", "software"},
      {"OpenGL presenter", "DirectBoot=0\nBorderlessWindow=0\nDirect3D11=0\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder(std::string("display-") + std::to_string(&c - cases));
    folder.Settings(c.settings);
    OwnDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    const pid_t child = fork();
    if (child == 0) {
      setenv("DISPLAY", display.name.c_str(), 1);
      setenv("QARN_LOBBY", lobby.address.c_str(), 1);
      setenv("QARN_ACCOUNT", "76561190000000101", 1);
      setenv("QARN_PERSONA", "Ana", 1);
      if (c.render_driver) setenv("SDL_RENDER_DRIVER", c.render_driver, 1);
      mainLoopPassHook = OnlinePagePass;
      _exit(QarnplayMain((folder.path / "qarnplay").string(), {}));
    }
    int status = 0;
    bool ended = false;
    auto reaped = [&] { return ended || (ended = waitpid(child, &status, WNOHANG) == child); };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reaped() && folder.Log().find("[Steam] Sala criada.") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    display.End();
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!reaped() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the program went on without its display";
    }
    const std::string log = folder.Log();
    EXPECT_NE(log.find("[Steam] Sala criada."), std::string::npos) << log;
    EXPECT_EQ(Ending(status), "exit 0") << log;
    EXPECT_TRUE(fs::exists(folder.path / "qarn-runtime" / "system" / "zyvo" / "ngcd_dnmrspec.fs")) << log;
    std::ifstream settings(folder.path / "qarn-runtime" / "settings.ini");
    const std::string text((std::istreambuf_iterator<char>(settings)), {});
    EXPECT_NE(text.find("P2Bind9=0,4,0"), std::string::npos) << "settings saved at the end";
  }
}

}  // namespace
