// The peer-to-peer session's event pump and the interface through which it calls its clients.
#pragma once

#include <cstdint>

#include "rbk/clock.h"
#include "rbk/static_buffer.h"

class IPollSink {
 public:
  virtual ~IPollSink() = default;
  // false asks the loop to count the pass as finished.
  virtual bool ServiceHandle(void*) { return true; }
  virtual bool ServiceMessages(void*) { return true; }
  virtual bool ServicePeriodic(void*, int32_t) { return true; }
  virtual bool ServiceLoop(void*) { return true; }
};

// There are no wait handles here: nothing would signal them, so a pass with a time-out only pauses.
class PollLoop {
 public:
  explicit PollLoop(const RbkClock* clock) : _clock(clock) {}

  void RegisterMessages(IPollSink* sink, void* cookie);
  void RegisterPeriodic(IPollSink* sink, void* cookie, int32_t interval_ms);
  void RegisterLoop(IPollSink* sink, void* cookie);
  // One pass; true when any sink returned false. A time-out of 0 never blocks.
  bool RunOnce(int32_t timeout_ms);

 private:
  struct Entry {
    IPollSink* sink = nullptr;
    void* cookie = nullptr;
  };
  struct PeriodicEntry {
    IPollSink* sink = nullptr;
    void* cookie = nullptr;
    int32_t interval = 0;
    int32_t last_fired = 0;
  };

  const RbkClock* _clock;
  uint32_t _start_time = 0;
  FixedList<Entry, 16> _message_sinks;
  // The transport, four players' and 32 spectators' endpoints: the session takes 32 spectators.
  FixedList<Entry, 40> _loop_sinks;
  FixedList<PeriodicEntry, 16> _periodic_sinks;
};
