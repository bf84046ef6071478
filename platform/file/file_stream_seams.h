// Seams through which the tests reach into a save of the file streams: a file system that refuses
// locks or files without a name, and a call between the steps of a replace. Nothing else sets them.
#pragma once

// The steps of a replace at which the seams' call comes.
enum : int {
  RFILE_STEP_CLAIMED = 1,  // the new file has its name and its lock; nothing has opened it to write
  RFILE_STEP_CLOSED,       // its stream is flushed and closed; nothing is checked yet
  RFILE_STEP_CHECKED,      // it holds what was written and is on the disk; the rename comes next
};

struct RfileSeams {
  int lock_error = 0;             // every lock fails with this errno; 0: the OS answers
  bool no_unnamed_files = false;  // as a file system that makes no file without a name
  void (*step)(int step, const char* temp) = nullptr;
};

// The seams for the calls that follow, copied; NULL takes them away.
void rfseams(const RfileSeams* seams);
