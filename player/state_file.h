// State files in the runtime folder and the compatibility fingerprint that guards them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "player/fnv1a.h"
#include "player/frontend.h"

extern const char* const kManualStateFile;     // "estado-manual.qarnstate"
extern const char* const kProtectedStateFile;  // "estado-inicial-protegido.qarnstate"
constexpr uint64_t kStateFileMaxPayload = 0x2000000;
constexpr uint64_t kWholeFile = ~0ull;

// Continues the hash over at most limit bytes of the file from its start.
void FingerprintAddFile(uint64_t& hash, const std::string& path, uint64_t limit);

// The file start-up reads: the manual state when anything stands at its name, else the protected one.
std::string StateFileChoose();
// The payload of a state file of the runtime folder; empty when nothing is there. Raises a runtime
// error for what is no file this process may read, or a file that does not fit (fingerprint, size)
// or is damaged; its text names the file and the cause after the program's own words.
StateBuffer StateFileRead(uint64_t fingerprint, uint64_t expected_size, const std::string& name);
// Writes the manual state file through a temporary file, on the disk before it replaces the old one.
// A file there that this process may not read is never saved over. A failure raises a runtime error
// that names the file and the cause.
void StateFileWrite(uint64_t fingerprint, const StateBuffer& state);
