// The library's own services: its diagnostic log, configuration from the environment, the process
// id, and failed internal checks (logged, then raised as std::runtime_error).
#pragma once

#include <cstdarg>
#include <cstdio>

#define RBK_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Leading decimal integer of the variable (strtol, clamped to int); 0 when unset or without digits.
int RbkConfigInt(const char* name);
// False when unset; true for a non-zero leading integer or the word "true" in any case.
bool RbkConfigBool(const char* name);
int RbkProcessId();

// True while "rbk.log" is on and "rbk.log.ignore" is not; read again at every call.
bool RbkLogEnabled();
void RbkLog(const char* format, ...) RBK_PRINTF(1, 2);
void RbkLogArgs(const char* format, va_list args);
void RbkLogToFile(FILE* file, const char* format, va_list args);
// Closes the log file, forgets a failed open and the time-stamp origin: the next line starts afresh.
// For tests; the library itself never closes its log.
void RbkLogReset();

[[noreturn]] void RbkRaiseAssertion(const char* text);

// Where a failed check's line goes: the library log, or a class's own prefixed trace.
using RbkAssertSink = void (*)(const void* context, const char* line);
[[noreturn]] void RbkAssertionFailed(const char* condition, const char* file, int line, RbkAssertSink sink,
                                     const void* context);

#define RBK_ASSERT(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) RbkAssertionFailed(#cond, __FILE_NAME__, __LINE__, nullptr, nullptr);    \
  } while (0)
// A check whose text goes through the class's own trace (Trace or Log of `this`).
#define RBK_ASSERT_VIA(cond, sink)                                                        \
  do {                                                                                    \
    if (!(cond)) RbkAssertionFailed(#cond, __FILE_NAME__, __LINE__, sink, this);          \
  } while (0)
