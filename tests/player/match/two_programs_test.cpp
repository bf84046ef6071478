// Two qarnplay programs play an online match against each other through the stand-in Steam client
// library and the lobby service, as two people would: the host opens the online page and presses
// "Criar sala", the other presses "Procurar salas" and "Entrar", the host "Iniciar versus"; the
// host's state crosses to the other; both close the menu and play with key presses of their own
// until each has played the match's frames, then quit. Both must end cleanly with no desync.
//
// Each program is a child process running the game program's main with a hook at the start of every
// main-loop pass (the same code as qarnplay). Around the core's run and state load the child counts
// the frames it played online, the rollbacks and the deepest one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../lobby_process.h"
#include "player/core_host.h"
#include "player/frontend.h"
#include "player/input.h"
#include "player/menu.h"
#include "player/netplay.h"
#include "player/program.h"
#include "player/sdl3_compat.h"
#include "player/ui.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#ifdef QARN_SHORT_RUNS
constexpr int kMatchFrames = 600;
#else
constexpr int kMatchFrames = 2000;
#endif
constexpr int kLingerPasses = 120;
constexpr int kSearchEveryPasses = 30;
// Player 1's default keys: the stick and the four buttons.
constexpr int kKeys[8] = {82, 81, 80, 79, 29, 27, 6, 25};

struct Side {
  bool host = false;
  uint64_t seed = 0;
  fs::path results;
};

// ---- The child ----

Side s_side;
UiTrace s_trace;
int s_pass = 0;
int s_linger = -1;
bool s_created = false, s_versus = false, s_joined = false;
int s_nextSearch = 0;
uint8_t s_held = 0;
Clock::time_point s_deadline;

int s_onlineFrames = 0;
int s_rollbacks = 0;
int s_deepest = 0;
uint32_t s_lastRunFrame = 0;
void (*s_run)() = nullptr;
bool (*s_unserialize)(const void*, size_t) = nullptr;

void CountedRun() {
  s_run();
  // Online frames run through the state adapter, with scripted words; replays are muted.
  if (NetplayIsActive() && scriptedInput && !replayMute) ++s_onlineFrames;
  s_lastRunFrame = frameCounter;
}

// The load sets the frame counter first: the distance back is the rollback's depth.
bool CountedUnserialize(const void* data, size_t size) {
  if (s_onlineFrames > 0 && NetplayIsActive() && s_lastRunFrame > frameCounter) {
    ++s_rollbacks;
    s_deepest = std::max(s_deepest, static_cast<int>(s_lastRunFrame - frameCounter));
  }
  return s_unserialize(data, size);
}

void PushKey(bool down, int scancode) {
  SDL_Event event = SDL3_KeyEvent(down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP, scancode);
  event.key.windowID = SDL_GetWindowID(gameWindow);
  SDL_PushEvent(&event);
}

// A new set of held keys every 8 passes, from the side's seed.
void PlayKeys() {
  if (s_pass % 8 != 0) return;
  uint64_t h = (s_side.seed + static_cast<uint64_t>(s_pass / 8)) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  uint8_t want = static_cast<uint8_t>(h & 0xF0);  // buttons
  const int direction = static_cast<int>((h >> 8) % 5);  // none, or one of four
  if (direction < 4) want |= static_cast<uint8_t>(1u << direction);
  for (int k = 0; k < 8; ++k) {
    const bool now = (want >> k) & 1;
    if (now != (((s_held >> k) & 1) != 0)) PushKey(now, kKeys[k]);
  }
  s_held = want;
}

void MatchPass() {
  ignoreFocus = true;  // no window manager hands out the focus here
  if (s_pass == 0) {
    s_run = core.run;
    core.run = CountedRun;
    s_unserialize = core.unserialize;
    core.unserialize = CountedUnserialize;
    uiTrace = &s_trace;
    s_deadline = Clock::now() + std::chrono::seconds(120 + kMatchFrames / 10);
  }
  // What the last pass drew, and the button to press in this one.
  const std::vector<std::string> drawn = std::move(s_trace.items);
  s_trace.items.clear();
  s_trace.press.clear();
  auto has = [&](const char* item) { return std::find(drawn.begin(), drawn.end(), item) != drawn.end(); };
  if (s_onlineFrames == 0 && s_pass >= 10) {
    // The game shows a picture before the menu opens over it.
    menuOpen = true;
    SetMenuTab(3);
    if (s_side.host) {
      if (!s_created && has("button:Criar sala")) {
        s_trace.press = "Criar sala";
        s_created = true;
      } else if (!s_versus && has("button:Iniciar versus")) {
        s_trace.press = "Iniciar versus";
        s_versus = true;
      }
    } else if (!s_joined && has("button:Entrar")) {
      s_trace.press = "Entrar";
      s_joined = true;
    } else if (!s_joined && has("button:Procurar salas") && s_pass >= s_nextSearch) {
      s_trace.press = "Procurar salas";
      s_nextSearch = s_pass + kSearchEveryPasses;
    }
  } else if (s_onlineFrames > 0) {
    if (menuOpen && s_pass % 30 == 0) PushKey(true, kScancodeF1);  // F1 closes the menu
    if (!menuOpen) PlayKeys();
  }
  if (s_onlineFrames >= kMatchFrames) {
    // Played out: stay a moment so that the other side finishes on these inputs.
    if (s_linger < 0) s_linger = s_pass + kLingerPasses;
    if (s_pass >= s_linger || !NetplayIsActive()) quitRequested = true;
  } else if (s_onlineFrames > 0 && !NetplayIsActive()) {
    quitRequested = true;  // the match ended early
  }
  if (Clock::now() > s_deadline) quitRequested = true;
  ++s_pass;
}

// ---- The test ----

class Folder {
 public:
  fs::path path;
  explicit Folder(const std::string& name, bool direct_boot) {
    path = fs::temp_directory_path() / ("qarn-match-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(path);
    fs::copy(QARN_PLAY_SUPPORT, path, fs::copy_options::recursive);
    std::ofstream(path / "qarn-runtime" / "settings.ini")
        << "[Dunmere]\nBorderlessWindow=0\nDirectBoot=" << (direct_boot ? 1 : 0) << "\n";
  }
  ~Folder() { fs::remove_all(path); }
  std::string Log() const {
    std::ifstream in(path / "qarn-runtime" / "modern.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

pid_t StartSide(const Folder& folder, const Side& side, const std::string& lobby, const char* account,
                const char* persona, const char* friend_account) {
  const pid_t child = fork();
  if (child != 0) return child;
  setenv("QARN_LOBBY", lobby.c_str(), 1);
  setenv("QARN_ACCOUNT", account, 1);
  setenv("QARN_PERSONA", persona, 1);
  setenv("QARN_FRIENDS", friend_account, 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  s_side = side;
  mainLoopPassHook = MatchPass;
  const int code = QarnplayMain((folder.path / "qarnplay").string(), {});
  std::ofstream(side.results) << s_onlineFrames << ' ' << s_rollbacks << ' ' << s_deepest << '\n';
  _exit(code);
}

struct Outcome {
  int exit_code = -1;
  int frames = 0, rollbacks = 0, deepest = 0;
  int desyncs = 0;
  std::string log;
};

Outcome Wait(pid_t child, const Folder& folder, const Side& side) {
  int status = 0;
  waitpid(child, &status, 0);
  Outcome o;
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream(side.results) >> o.frames >> o.rollbacks >> o.deepest;
  o.log = folder.Log();
  for (size_t at = 0; (at = o.log.find("Dessincronização", at)) != std::string::npos; ++at) ++o.desyncs;
  return o;
}

TEST(OnlineMatch, TwoProgramsPlayAMatchThroughTheLobbyService) {
  LobbyProcess lobby(QARN_LOBBY_BIN);
  ASSERT_FALSE(lobby.address.empty()) << "lobby service did not start";
  // The host boots into the game before it offers its state; the other stays at the console's start,
  // so the state has to cross.
  Folder hostFolder("host", true), joinFolder("join", false);
  const Side host{true, 11, hostFolder.path / "results.txt"};
  const Side join{false, 22, joinFolder.path / "results.txt"};
  const pid_t hostPid = StartSide(hostFolder, host, lobby.address, "76561190000000101", "Ana", "76561190000000202");
  const pid_t joinPid = StartSide(joinFolder, join, lobby.address, "76561190000000202", "Bia", "76561190000000101");
  const Outcome h = Wait(hostPid, hostFolder, host);
  const Outcome j = Wait(joinPid, joinFolder, join);

  std::smatch transfer;
  const bool offered = std::regex_search(h.log, transfer, std::regex("\\[Netplay\\] Estado inicial: ([0-9]+) -> ([0-9]+) bytes, codec=([01])"));
  for (const auto& [name, o] : {std::pair<const char*, const Outcome&>{"host", h}, {"join", j}}) {
    std::printf("qarnplay online %s: frames=%d rollbacks=%d deepest=%d desyncs=%d exit=%d%s\n", name, o.frames,
                o.rollbacks, o.deepest, o.desyncs, o.exit_code,
                offered && &o == &h ? (" transfer=" + transfer[2].str() + " of " + transfer[1].str() + " bytes").c_str()
                                    : "");
  }
  ASSERT_TRUE(offered) << h.log << "\n--- join ---\n" << j.log;
  EXPECT_EQ(j.log.find("Estado local idêntico"), std::string::npos) << "the state crossed";
  EXPECT_NE(j.log.find("[Netplay] Versus conectado • RBK ativo"), std::string::npos) << j.log;
  for (const Outcome* o : {&h, &j}) {
    EXPECT_EQ(o->exit_code, 0) << o->log;
    EXPECT_GE(o->frames, kMatchFrames) << o->log;
    EXPECT_EQ(o->desyncs, 0) << o->log;
    EXPECT_EQ(o->log.find("ERROR"), std::string::npos) << o->log;
  }
}

}  // namespace
