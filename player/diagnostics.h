// F8 recording: a 64 KiB window of the game's work RAM at most ten times a second into a ".ram"
// file and events into a ".csv" file, both in "diagnosticos" of the runtime folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern bool diagnosticsToggleRequest;
extern bool diagnosticsRecording;
extern int winnerMark;  // 0 none, 1 or 2: the player marked as winner (F9, F10)
extern uint64_t diagBytesWritten;

void DiagnosticsTick(const std::string& runtime_folder, const uint8_t* ram, size_t ram_length, uint32_t frame,
                     uint64_t ms, bool online);
// Closes both files and stops recording; false when either file failed (a write or the close).
bool DiagnosticsClose();
