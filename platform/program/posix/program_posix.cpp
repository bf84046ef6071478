#include "platform/program/program.h"

#include <climits>

#include <unistd.h>

std::string PlatformProgramPath() {
  char buffer[PATH_MAX + 1];
  // A link that fills the buffer may have been cut: no path rather than a wrong one.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}
