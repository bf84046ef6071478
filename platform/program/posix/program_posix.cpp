#include "platform/program/program.h"

#include <climits>

#include <signal.h>
#include <unistd.h>

namespace {

// raise() is safe in a handler, and the request then takes the way its own handler gives it.
void HangUp(int) { raise(SIGTERM); }

}  // namespace

std::string PlatformProgramPath() {
  char buffer[PATH_MAX + 1];
  // A link that fills the buffer may have been cut: no path rather than a wrong one.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

void PlatformEndOnHangUpAsOnTermination() {
  struct sigaction now = {};
  if (sigaction(SIGHUP, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;  // as under nohup
  struct sigaction hangUp = {};
  hangUp.sa_handler = HangUp;
  sigemptyset(&hangUp.sa_mask);
  hangUp.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &hangUp, nullptr);
}
