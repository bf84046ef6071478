// What a toy player of an online match does besides the match: meeting the other player through
// the Steam client layer, pacing its main loop like the game program, and saying what it cost.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "steam/steam_layer.h"

// The toy's "machine memory" (a played one on the host, so the guest needs the transfer) and the
// compatibility fingerprint its players offer with.
constexpr size_t kToyMemoryBytes = 65536;
constexpr uint64_t kToyFingerprint = 0x51A4F00Dull;

// Meeting, one step a main-loop pass: the host keeps a lobby (creating it again whenever it has
// none), the joiner searches with the game's filters and joins the first room it finds (searching
// again before each try, since another joiner may have filled that room).
class ToyMeeting {
 public:
  ToyMeeting(SteamLayer& steam, bool host) : _steam(steam), _host(host) {}
  void Step();

 private:
  SteamLayer& _steam;
  bool _host;
  bool _search_next = true;
  std::chrono::steady_clock::time_point _next_request{};
};

// Paces passes at fps a second as the game's main loop does (0: no pacing, a 1 ms nap a pass).
class ToyPacer {
 public:
  explicit ToyPacer(int fps) : _fps(fps) {}
  void Wait();

 private:
  int _fps;
  std::chrono::steady_clock::time_point _deadline{};
};

// "peak_kb=N cpu_ms=N": this process's peak resident memory and CPU time so far.
std::string ToyUsage();

// A clock of the calling thread's own time: the time that passes, less the time the thread was
// ready to run but waited for a processor that others held. Work and every wait of the thread's
// own (a blocking call, a sleep) count; a busy machine does not. It reads the kernel's per-thread
// run-queue accounting; where the kernel keeps none, Available() is false.
class ToyOwnClock {
 public:
  ToyOwnClock();
  ~ToyOwnClock();
  ToyOwnClock(const ToyOwnClock&) = delete;
  ToyOwnClock& operator=(const ToyOwnClock&) = delete;
  bool Available() const { return _fd >= 0; }
  // Nanoseconds from an arbitrary start; -1 when not Available() or the accounting is unreadable.
  int64_t NowNs() const;

 private:
  // The thread's time on a processor and waiting for one, in nanoseconds.
  bool Read(int64_t* running, int64_t* waiting) const;
  int _fd = -1;
};
