// The shared library is the core's static library whole; this unit keeps the public header compiling
// on its own.
#include "qarn_wide_v5.h"
