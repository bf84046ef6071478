// qarnlaunch: installs the user's disc image and BIOS archives and starts the game program.
#include "launcher/launcher_window.h"

int main(int argc, char** argv) { return LauncherMain(argc, argv); }
