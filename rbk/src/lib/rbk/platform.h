// What the rollback library needs of the operating system, as one replaceable table.
//
// Contract each OS port supplies:
// - milliseconds: a millisecond counter that wraps at 2^32 (the multimedia timer's kind of clock).
// - sleep_ms: pauses the calling thread for about that many milliseconds.
// - get_env: copies a variable's value with its NUL into buffer; false when the variable is unset
//   or its value does not fit capacity - 1 characters.
// - process_id: the running process's id.
// - debug_output: hands a text to the debugger's output channel (or its nearest equivalent).
// Tests install their own table to run on virtual time or with a scripted environment.
#pragma once

#include <cstdint>

struct RbkPlatform {
  uint32_t (*milliseconds)();
  void (*sleep_ms)(uint32_t ms);
  bool (*get_env)(const char* name, char* buffer, int capacity);
  int (*process_id)();
  void (*debug_output)(const char* text);
};

// The table in use; the native one until RbkSetPlatform installs another.
const RbkPlatform& RbkGetPlatform();
// Installs a table (copied); null puts the native one back.
void RbkSetPlatform(const RbkPlatform* platform);
const RbkPlatform& RbkNativePlatform();
