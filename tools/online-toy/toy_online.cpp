#include "toy_online.h"

#include <sys/resource.h>

#include <cstdio>
#include <thread>

using Clock = std::chrono::steady_clock;

void ToyMeeting::Step() {
  if (_steam.PendingCall() != SteamPendingCall::None || _steam.SteamLobbyId() != 0 || Clock::now() < _next_request) return;
  // A refused request (the service out of reach) is tried again a little later.
  _next_request = Clock::now() + std::chrono::milliseconds(200);
  if (_host) {
    _steam.SteamCreateLobby();
  } else if (_search_next || _steam.SteamRoomList().empty()) {
    _steam.SteamSearchLobbies();
    _search_next = false;
  } else {
    _steam.SteamJoinLobby(_steam.SteamRoomList().front().id);
    _search_next = true;
  }
}

void ToyPacer::Wait() {
  if (_fps <= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  const auto now = Clock::now();
  if (_deadline == Clock::time_point{}) _deadline = now;
  _deadline += std::chrono::nanoseconds(1000000000 / _fps);
  // Far behind, it starts again from now rather than racing to catch up.
  if (now - _deadline > std::chrono::milliseconds(100)) _deadline = now;
  std::this_thread::sleep_until(_deadline);
}

std::string ToyUsage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  char text[64];
  std::snprintf(text, sizeof(text), "peak_kb=%ld cpu_ms=%ld", usage.ru_maxrss, cpu_ms);
  return text;
}
