// online-toy (--host | --join) [--frames N] [--seed S] [--fps F] [--start-after-ms MS]
// [--setup-seconds S]: two of these, started on one machine against the lobby service, find each
// other through the stand-in client library and play a rollback match of the toy game through the
// game program's netplay glue. The host keeps a lobby (created again if it is lost) and, once a
// peer has been there for MS, offers its state; the joiner searches with the game's filters and
// joins; the meeting gives up after S seconds (30). With --fps the main loop is paced as the
// game's is. Prints "frames=N desyncs=D rollbacks=R deepest=K transfer=BYTES fps=F match_ms=T
// longest_pass_ms=L longest_pass_wall_ms=W meeting_longest_us=M meeting_own_us=T peak_kb=K cpu_ms=C
// ended="TEXT"", L being the longest the program's own work held its loop (loading included) on the
// thread's own clock, which a busy machine does not stretch ("unmeasured" where the kernel keeps no
// account of it), W the same on the wall clock, M and T the longest pass of the meeting and the sum
// of its passes on the own clock, TEXT what ended the match (empty when nothing did); exit status 1
// on a desync or a failed match.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netplay/netplay.h"
#include "steam/steam_layer.h"
#include "toy_host.h"
#include "toy_online.h"

namespace {

using Clock = std::chrono::steady_clock;

int g_setup_seconds = 30;
constexpr int kMatchSecondsPerThousand = 60;
constexpr int kLingerMs = 2000;

bool g_host = false;

void Log(const std::string& line) {
  std::fputs(g_host ? "host: " : "join: ", stderr);
  std::fputs(line.c_str(), stderr);
}

bool Expired(Clock::time_point deadline) { return Clock::now() > deadline; }

// The longest stretch of the program's own work between two waits of its pacer: on the thread's
// own clock (what the work took, whatever else ran on the machine) and on the wall clock. For the
// meeting it also keeps the longest pass and the sum of its passes on the own clock, whose ratio
// says whether one pass held the meeting's work, however fast the machine.
class PassWatch {
 public:
  void Start() {
    _since = Clock::now();
    _own_since = _own.NowNs();
  }
  void Stop() {
    _longest = std::max(_longest, Clock::now() - _since);
    const int64_t own = _own.NowNs();
    if (own < 0 || _own_since < 0) {
      _own_failed = true;
      return;
    }
    _own_longest = std::max(_own_longest, own - _own_since);
    _phase_longest = std::max(_phase_longest, own - _own_since);
    _phase_total += own - _own_since;
  }
  // The meeting's passes end here: its figures are kept, and the match's are counted apart.
  void EndMeeting() {
    _meeting_longest = _phase_longest;
    _meeting_total = _phase_total;
    _phase_longest = _phase_total = 0;
  }
  // "longest_pass_ms=L longest_pass_wall_ms=W meeting_longest_us=M meeting_own_us=T".
  std::string Figures() const {
    auto own = [&](int64_t ns, int64_t unit) { return _own_failed ? std::string("unmeasured") : std::to_string(ns / unit); };
    return "longest_pass_ms=" + own(_own_longest, 1000000) + " longest_pass_wall_ms=" +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(_longest).count()) +
           " meeting_longest_us=" + own(_meeting_longest, 1000) + " meeting_own_us=" + own(_meeting_total, 1000);
  }

 private:
  ToyOwnClock _own;
  Clock::time_point _since = Clock::now();
  int64_t _own_since = _own.NowNs();
  Clock::duration _longest{};
  int64_t _own_longest = 0;
  int64_t _phase_longest = 0, _phase_total = 0;
  int64_t _meeting_longest = 0, _meeting_total = 0;
  bool _own_failed = !_own.Available();
};

int Usage() {
  std::fprintf(stderr,
               "usage: online-toy (--host | --join) [--frames N] [--seed S] [--fps F] [--start-after-ms MS]\n"
               "                  [--setup-seconds S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 3000;
  uint64_t seed = 1;
  int fps = 0;
  int start_after_ms = 0;
  bool chosen = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--host" || arg == "--join") {
      g_host = arg == "--host";
      chosen = true;
    } else if (arg == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--fps" && i + 1 < argc) {
      fps = std::atoi(argv[++i]);
    } else if (arg == "--start-after-ms" && i + 1 < argc) {
      start_after_ms = std::atoi(argv[++i]);
    } else if (arg == "--setup-seconds" && i + 1 < argc) {
      g_setup_seconds = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (!chosen || frames < 1) return Usage();

  PassWatch watch;
  SteamLayer steam(SteamLayerSetup{nullptr, nullptr, Log});
  Netplay netplay(steam, NetplaySetup{nullptr, Log});
  ToyHost toy(kToyMemoryBytes);
  if (g_host) {
    ToyFillMemory(toy.memory, seed);
    uint16_t idle[2] = {0, 0};
    for (uint64_t f = 0; f < 30 + seed % 30; f++) toy.game.Step(idle);
  }
  netplay.NetplayConfigure(toy.Adapters(), toy.Save(), kToyFingerprint);
  NetplayContext& c = netplay.Context();
  toy.count_while = &c.running;

  auto fail = [&](const char* what) {
    std::fprintf(stderr, "online-toy: %s (%s) %s\n", what, steam.SteamStatusText().c_str(), watch.Figures().c_str());
    netplay.NetplayShutdown();
    return 1;
  };
  if (!steam.SteamLoad()) return fail("no Steam client");

  // Meeting: the host's lobby, the joiner's search and join, until each has the other as peer (the
  // host: for start_after_ms on end).
  auto deadline = Clock::now() + std::chrono::seconds(g_setup_seconds) + std::chrono::milliseconds(start_after_ms);
  ToyMeeting meeting(steam, g_host);
  ToyPacer pacer(fps);
  Clock::time_point peer_since{};
  while (true) {
    if (Expired(deadline)) return fail("nobody to play with");
    netplay.NetplayPump();
    meeting.Step();
    if (steam.SteamPeerId() == 0) peer_since = Clock::time_point{};
    else if (peer_since == Clock::time_point{}) peer_since = Clock::now();
    if (peer_since != Clock::time_point{} &&
        (!g_host || Clock::now() - peer_since >= std::chrono::milliseconds(start_after_ms)))
      break;
    watch.Stop();
    pacer.Wait();
    watch.Start();
  }
  watch.Stop();
  watch.EndMeeting();
  watch.Start();
  if (g_host) netplay.NetplayStartVersus();

  // The match: one pump and, while it plays, one frame per pass; then a linger so that the other
  // side can finish on this side's inputs.
  deadline = Clock::now() + std::chrono::seconds(g_setup_seconds + kMatchSecondsPerThousand * (frames / 1000 + 1));
  int played = 0;
  bool started = false;
  uint32_t transfer = 0;
  Clock::time_point done_at{}, first_frame{}, last_frame{}, match_start = Clock::now();
  while (true) {
    netplay.NetplayPump();
    if (c.state != NetplayContext::Idle) {
      if (!started && c.state == NetplayContext::Rollback) {
        started = true;
        transfer = g_host ? c.sent_bytes : c.received_bytes;
      }
      if (played < frames && netplay.NetplayRunFrame(ToyInput(seed, c.local_index, played))) {
        last_frame = Clock::now();
        if (played++ == 0) first_frame = last_frame;
      }
    } else if (started || (!g_host && !c.last_failure.empty())) {
      break;  // ended: by us after the linger, by the other side, or by a failure
    }
    if (played >= frames) {
      if (done_at == Clock::time_point{}) done_at = Clock::now();
      if (Clock::now() - done_at > std::chrono::milliseconds(kLingerMs)) break;
    }
    if (Expired(deadline)) break;
    watch.Stop();
    pacer.Wait();
    watch.Start();
  }
  const auto match_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - match_start).count();
  const double seconds = std::chrono::duration<double>(last_frame - first_frame).count();
  const std::string ended = c.last_failure;
  bool desync = ended.rfind("Dessincronização", 0) == 0;
  // The other side leaving after this side has played every frame is the normal end.
  bool failed = played < frames || desync;
  netplay.NetplayShutdown();
  watch.Stop();
  std::printf("frames=%d desyncs=%d rollbacks=%d deepest=%d transfer=%u fps=%.1f match_ms=%lld %s %s ended=\"%s\"\n",
              played, desync ? 1 : 0, toy.rollbacks, toy.deepest, transfer,
              played > 1 && seconds > 0 ? (played - 1) / seconds : 0.0, static_cast<long long>(match_ms),
              watch.Figures().c_str(), ToyUsage().c_str(), ended.c_str());
  return failed ? 1 : 0;
}
