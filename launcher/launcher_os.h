// What the launcher needs of the operating system beyond the platform layer's file streams.
#pragma once

#include <string>

// Starts program as a process of its own with no arguments (its argument vector is its path alone)
// and folder as its working folder, inheriting no descriptors. Returns 0 and sets *pid, or the
// system's error code.
int LauncherSpawn(const std::string& program, const std::string& folder, long* pid);
