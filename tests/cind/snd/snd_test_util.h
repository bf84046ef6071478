// Helpers of the sound-chip tests: a stand-in CPU for the timers and a state image in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cind/cind.h"

// Runs in instructions of `step` cycles; events fire at their cycle, like register writes made
// by a program. Run end stops after the instruction in progress.
struct FakeCpu {
  static inline int cycles = 0;
  static inline int step = 1;
  static inline bool endRequested = false;
  static inline int runs = 0;
  static inline std::vector<std::pair<int, std::function<void()>>> events;

  static int TotalCycles() { return cycles; }
  static void RunEnd() { endRequested = true; }
  static int Run(int n) {
    if (n <= 0) return 0;
    runs++;
    endRequested = false;
    const int start = cycles, target = cycles + n;
    while (cycles < target && !endRequested) {
      cycles += step;
      for (size_t i = 0; i < events.size();) {
        if (events[i].first <= cycles) {
          auto fn = events[i].second;
          events.erase(events.begin() + i);
          fn();
        } else {
          i++;
        }
      }
    }
    return cycles - start;
  }
  static void Reset() {
    cycles = 0;
    step = 1;
    endRequested = false;
    runs = 0;
    events.clear();
  }
  static cpu_core_config* Config() {
    static cpu_core_config c = [] {
      cpu_core_config k{};
      strcpy(k.cpu_name, "fake");
      k.totalcycles = TotalCycles;
      k.run = Run;
      k.runend = RunEnd;
      return k;
    }();
    return &c;
  }
};

// A state image keyed by area name; save copies out, load copies back in.
struct StateImage {
  std::map<std::string, std::vector<uint8_t>> areas;
  std::vector<std::string> order;

  static inline StateImage* current = nullptr;
  static inline bool loading = false;

  static int Acb(CindStateArea* a) {
    std::vector<uint8_t>& v = current->areas[a->name];
    if (loading) {
      if (v.size() == a->length) memcpy(a->data, v.data(), a->length);
    } else {
      v.assign((uint8_t*)a->data, (uint8_t*)a->data + a->length);
      current->order.push_back(a->name);
    }
    return 0;
  }
  // Scans with `scan` the way the framework does: registered areas first, then the rest.
  void Save(const std::function<void(int)>& scan) {
    current = this;
    loading = false;
    CindAcb = Acb;
    scan(ACB_READ | ACB_DRIVER_DATA);
  }
  void Load(const std::function<void(int)>& scan) {
    current = this;
    loading = true;
    CindAcb = Acb;
    scan(ACB_WRITE | ACB_DRIVER_DATA);
    loading = false;
  }
  uint64_t Hash() const {
    uint64_t h = 1469598103934665603ull;
    for (const auto& [name, bytes] : areas) {
      for (char c : name) h = (h ^ (uint8_t)c) * 1099511628211ull;
      for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    }
    return h;
  }
};
