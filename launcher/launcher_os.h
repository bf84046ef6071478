// What the launcher needs of the operating system beyond the platform layer's file streams.
#pragma once

#include <string>

// Full path of the launcher's own program file; empty when it cannot be read.
std::string LauncherModulePath();

// Starts program as a process of its own with no arguments (its argument vector is its path alone)
// and folder as its working folder, inheriting no descriptors. Returns 0 and sets *pid, or the
// system's error code.
int LauncherSpawn(const std::string& program, const std::string& folder, long* pid);
