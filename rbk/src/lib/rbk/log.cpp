/*
 * Reads settings through the platform's environment call, writes the diagnostic log, and turns
 * failed checks into exceptions. Settings are looked up again at each use, so logging can be
 * switched while the program runs. A logged line passes from RbkLog to RbkLogArgs, which opens the
 * file when needed, and on to RbkLogToFile, which stamps and flushes it.
 */
#include "rbk/log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <strings.h>

#include "rbk/platform.h"

namespace {

constexpr int kEnvBuffer = 1024;

// Process-wide, as the game program has one thread: the log file (opened by the first logged line,
// never closed) and the origin of the time stamps.
FILE* s_log_file = nullptr;
bool s_log_failed = false;
// 0 means no origin yet; the first stamped line sets it and prints 0.000.
int s_stamp_origin = 0;

// A value too long for the buffer counts as unset.
bool ReadEnv(const char* name, char* buffer) {
  return RbkGetPlatform().get_env(name, buffer, kEnvBuffer);
}

// "7abc" gives 7, text without digits gives 0, and larger values saturate at the int limits, so
// the callers' casts to int lose nothing.
long LeadingInteger(const char* text) {
  errno = 0;
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return value;
}

}  // namespace

int RbkConfigInt(const char* name) {
  char buffer[kEnvBuffer];
  if (!ReadEnv(name, buffer)) return 0;
  return static_cast<int>(LeadingInteger(buffer));
}

bool RbkConfigBool(const char* name) {
  char buffer[kEnvBuffer];
  if (!ReadEnv(name, buffer)) return false;
  if (LeadingInteger(buffer) != 0) return true;
  return strcasecmp(buffer, "true") == 0;
}

int RbkProcessId() { return RbkGetPlatform().process_id(); }

bool RbkLogEnabled() { return RbkConfigBool("rbk.log") && !RbkConfigBool("rbk.log.ignore"); }

void RbkLogArgs(const char* format, va_list args) {
  if (!RbkLogEnabled()) return;
  if (!s_log_file) {
    // A log that cannot be created stays silent for the rest of the run.
    if (s_log_failed) return;
    char name[64];
    std::snprintf(name, sizeof(name), "log-%d.log", RbkProcessId());
    // The name is relative to the working directory, and "w" empties an existing file of that
    // name.
    s_log_file = std::fopen(name, "w");
    if (!s_log_file) {
      s_log_failed = true;
      return;
    }
  }
  RbkLogToFile(s_log_file, format, args);
}

void RbkLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  RbkLogArgs(format, args);
  va_end(args);
}

void RbkLogToFile(FILE* file, const char* format, va_list args) {
  if (RbkConfigBool("rbk.log.timestamps")) {
    int now = static_cast<int>(RbkGetPlatform().milliseconds());
    int t = 0;
    // Subtracting as unsigned keeps the difference right when the millisecond counter wraps; 1500
    // ms after the origin prints as "1.500 : ".
    if (s_stamp_origin == 0) s_stamp_origin = now;
    else t = static_cast<int>(static_cast<uint32_t>(now) - static_cast<uint32_t>(s_stamp_origin));
    std::fprintf(file, "%d.%03d : ", t / 1000, t % 1000);
  }
  std::vfprintf(file, format, args);
  std::fflush(file);
}

void RbkLogReset() {
  if (s_log_file) std::fclose(s_log_file);
  s_log_file = nullptr;
  s_log_failed = false;
  s_stamp_origin = 0;
}

// std::runtime_error keeps its own copy of the text, so a caller may pass a local buffer.
void RbkRaiseAssertion(const char* text) { throw std::runtime_error(text); }

void RbkAssertionFailed(const char* condition, const char* file, int line, RbkAssertSink sink,
                        const void* context) {
  char text[1024];
  std::snprintf(text, 1023, "Assertion: %s @ %s:%d (pid:%d)", condition, file, line, RbkProcessId());
  if (sink) {
    char with_end[1026];
    std::snprintf(with_end, sizeof(with_end), "%s\n", text);
    sink(context, with_end);
  } else {
    RbkLog("%s\n", text);
  }
  RbkLog("\n");
  RbkLog("\n");
  RbkLog("\n");
  RbkRaiseAssertion(text);
}
