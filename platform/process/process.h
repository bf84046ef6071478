// Child processes and watching another process end.
//
// Contract each OS port supplies: a started child inherits the environment and the current folder
// but none of the caller's open files; its standard input, output and error are the null device.
// A handle on a process is released by PlatformProcessClose, which never kills it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlatformProcess;

uint32_t PlatformCurrentProcessId();
// Starts program with args (after its own name); nullptr on failure.
PlatformProcess* PlatformProcessStart(const std::string& program, const std::vector<std::string>& args);
// A handle on a running process by its id, to wait for it; nullptr when there is none.
PlatformProcess* PlatformProcessOpen(uint32_t id);
uint32_t PlatformProcessId(PlatformProcess* process);
// Waits up to timeout_ms (0: a look) for the process to end; true when it has ended.
bool PlatformProcessWait(PlatformProcess* process, uint32_t timeout_ms);
void PlatformProcessClose(PlatformProcess* process);
