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
