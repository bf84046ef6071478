/*
 * Drives registered sinks on the caller's thread, one pass per RunOnce. A pass sleeps no longer
 * than the nearest periodic deadline, then serves message sinks, due periodic sinks and loop
 * sinks, in that order. A false answer is remembered but does not cut the pass short.
 */
#include "rbk/poll.h"

void PollLoop::RegisterMessages(IPollSink* sink, void* cookie) { _message_sinks.push_back({sink, cookie}); }

void PollLoop::RegisterPeriodic(IPollSink* sink, void* cookie, int32_t interval_ms) {
  // An interval below 1 becomes 1, since RunOnce takes a remainder by it.
  _periodic_sinks.push_back({sink, cookie, interval_ms > 0 ? interval_ms : 1, 0});
}

void PollLoop::RegisterLoop(IPollSink* sink, void* cookie) { _loop_sinks.push_back({sink, cookie}); }

bool PollLoop::RunOnce(int32_t timeout_ms) {
  if (_start_time == 0) _start_time = _clock->Now();
  int32_t elapsed = static_cast<int32_t>(_clock->Now() - _start_time);

  for (int i = 0; i < _periodic_sinks.size(); i++) {
    PeriodicEntry& p = _periodic_sinks.at(i);
    int32_t remaining = p.interval + p.last_fired - elapsed;
    if (remaining < 0) remaining = 0;
    if (remaining < timeout_ms) timeout_ms = remaining;
  }
  if (timeout_ms > 0) _clock->Sleep(static_cast<uint32_t>(timeout_ms));

  bool finished = false;
  for (int i = 0; i < _message_sinks.size(); i++) {
    Entry& e = _message_sinks.at(i);
    if (!e.sink->ServiceMessages(e.cookie)) finished = true;
  }
  for (int i = 0; i < _periodic_sinks.size(); i++) {
    PeriodicEntry& p = _periodic_sinks.at(i);
    if (p.interval + p.last_fired <= elapsed) {
      // Rounds down to a multiple of the interval so lateness does not accumulate: interval 100 at
      // elapsed 250 gives 200, next due at 300.
      p.last_fired = elapsed - (elapsed % p.interval);
      if (!p.sink->ServicePeriodic(p.cookie, p.last_fired)) finished = true;
    }
  }
  for (int i = 0; i < _loop_sinks.size(); i++) {
    Entry& e = _loop_sinks.at(i);
    if (!e.sink->ServiceLoop(e.cookie)) finished = true;
  }
  return finished;
}
