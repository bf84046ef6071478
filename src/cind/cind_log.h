// The framework's log entry point. Levels: 0 debug, 1 info, 2 warning, 3 error.
#pragma once

#include "qarn/export.h"

typedef int (*CindLogFn)(int level, const char* format, ...);

// Formats into at most 512 bytes and hands the line to the host's message handler.
QARN_API CindLogFn cprintf;
