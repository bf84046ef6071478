#include "toy_online.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

ToyOwnClock::ToyOwnClock() {
  // The thread that made the clock is the one it measures.
  _fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  int64_t running = 0, waiting = 0;
  // A kernel without the accounting shows zeros, though this thread has surely run.
  if (_fd >= 0 && (!Read(&running, &waiting) || running == 0)) {
    close(_fd);
    _fd = -1;
  }
}

ToyOwnClock::~ToyOwnClock() {
  if (_fd >= 0) close(_fd);
}

bool ToyOwnClock::Read(int64_t* running, int64_t* waiting) const {
  char text[96];
  const ssize_t got = pread(_fd, text, sizeof(text) - 1, 0);
  if (got <= 0) return false;
  text[got] = '\0';
  char* end = nullptr;
  *running = std::strtoll(text, &end, 10);
  if (end == text) return false;
  char* after = nullptr;
  *waiting = std::strtoll(end, &after, 10);
  return after != end;
}

int64_t ToyOwnClock::NowNs() const {
  if (_fd < 0) return -1;
  // The waiting time grows only when the thread gets a processor back: read it on both sides of
  // the clock, and again when the thread lost the processor in between.
  int64_t running = 0, waiting = 0, again = 0, now = 0;
  for (int tries = 0; tries < 8; tries++) {
    if (!Read(&running, &waiting)) return -1;
    now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    if (!Read(&running, &again)) return -1;
    if (again == waiting) break;
  }
  return now - waiting;
}
