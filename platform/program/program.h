// The running program's own file.
//
// Contract each OS port supplies: the full UTF-8 path of the executable file of this process, with
// links resolved; empty when the system cannot tell or the path would not fit whole.
#pragma once

#include <string>

std::string PlatformProgramPath();

// A hang-up (the terminal closed, the session ended) asks this program to end as a request to end
// from the system does (SIGTERM on POSIX systems), so that the program's own handling of that request
// (a quit, with what it saves) serves both. A hang-up the program was started to ignore stays
// ignored. Where the system has no hang-up, nothing changes.
void PlatformEndOnHangUpAsOnTermination();
