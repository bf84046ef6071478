// The network side's millisecond clock and pause: the session's own hooks when it was given them,
// else the platform's.
#pragma once

#include <cstdint>

#include "rbk/platform.h"
#include "rbk/session.h"

class RbkClock {
 public:
  RbkClock() = default;
  explicit RbkClock(const RbkNetworkHooks& hooks) : _now(hooks.clock_ms), _sleep(hooks.sleep_ms), _user(hooks.user) {}

  uint32_t Now() const { return _now ? _now(_user) : RbkGetPlatform().milliseconds(); }
  void Sleep(uint32_t ms) const {
    if (_sleep) _sleep(_user, ms);
    else RbkGetPlatform().sleep_ms(ms);
  }

 private:
  uint32_t (*_now)(void*) = nullptr;
  void (*_sleep)(void*, uint32_t) = nullptr;
  void* _user = nullptr;
};
