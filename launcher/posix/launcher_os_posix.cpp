// The launcher's operating-system services on POSIX systems.
#include "launcher/launcher_os.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

// posix_spawn's two attribute records, destroyed on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int error = 0;

  explicit SpawnSetup(const std::string& folder) {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The game starts in its own folder, with its standard streams on /dev/null and nothing else
    // of the launcher's open: no X connection, no file being copied.
    if ((error = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str())) != 0) return;
    if ((error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)) != 0) return;
    if ((error = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0)) != 0) return;
    if ((error = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0)) != 0) return;
    if ((error = posix_spawn_file_actions_addclosefrom_np(&actions, 3)) != 0) return;
    // Signals the launcher ignores or blocks (it ignores none itself, but its host may) would
    // otherwise stay so across exec.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

int LauncherSpawn(const std::string& program, const std::string& folder, long* pid) {
  SpawnSetup setup(folder);
  if (setup.error != 0) return setup.error;
  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};
  pid_t child = 0;
  // glibc reports a failed chdir or exec in the child as the result here.
  int error = posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv, environ);
  if (error != 0) return error;
  *pid = child;
  return 0;
}
