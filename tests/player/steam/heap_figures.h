// What the process spends, as the steam tests that bound the lobby service's memory read it.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

// Whether glibc's heap is the one in use (not a sanitizer's, whose figures mean nothing here).
inline bool PlatformHeap() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#endif
#endif
  return true;
}

// What the process holds in memory, in bytes.
inline size_t Resident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) << 10;
  return 0;
}
