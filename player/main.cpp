// qarnplay: the game program.
#include <string>
#include <vector>

#include "platform/program/program.h"
#include "player/program.h"

int main(int argc, char** argv) {
  // Skips the program's own name; with argc 0 both ends are argv, giving an empty list.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return QarnplayMain(PlatformProgramPath(), args);
}
