// The emulation framework: what machines, CPU interfaces and sound chips include.
#pragma once

#include "cind/cheat.h"
#include "cind/cind_debug_tracker.h"
#include "cind/cind_driver.h"
#include "cind/cind_log.h"
#include "cind/cind_memory.h"
#include "cind/cind_services.h"
#include "cind/cind_state.h"
