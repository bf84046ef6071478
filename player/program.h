// The game program's whole life on its one thread: start-up, the main loop (or a self test),
// shutdown, and the one error path.
#pragma once

#include <string>
#include <vector>

#include "player/main_loop.h"

// Runs the program that lies at program_path with the arguments after its name; the exit code.
int QarnplayMain(const std::string& program_path, const std::vector<std::string>& args);
