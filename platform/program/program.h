// The running program's own file.
//
// Contract each OS port supplies: the full UTF-8 path of the executable file of this process, with
// links resolved; empty when the system cannot tell or the path would not fit whole.
#pragma once

#include <string>

std::string PlatformProgramPath();
