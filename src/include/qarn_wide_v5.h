// The names the core library qarn_wide_v5 exports. Hosts and tools include this header only;
// everything not declared through it is hidden inside the library.
#pragma once

#include "cind/cind.h"
