// Child processes by posix_spawn; ends are watched through process file descriptors, which also
// work for a process that is not our child.
#include "platform/process/process.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

struct PlatformProcess {
  pid_t pid = 0;
  int pidfd = -1;  // -1 where the kernel has none: then polled
  bool child = false;
  bool ended = false;
};

namespace {

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

PlatformProcess* Handle(pid_t pid, bool child) {
  auto* process = new (std::nothrow) PlatformProcess;
  if (!process) return nullptr;
  process->pid = pid;
  process->child = child;
  process->pidfd = OpenPidfd(pid);
  return process;
}

// One look: has it ended? A child is reaped here.
bool EndedNow(PlatformProcess* p) {
  if (p->child) {
    int status = 0;
    const pid_t r = waitpid(p->pid, &status, WNOHANG);
    return r == p->pid || (r < 0 && errno == ECHILD);
  }
  if (p->pidfd >= 0) {
    pollfd fd{p->pidfd, POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
  }
  return kill(p->pid, 0) != 0 && errno == ESRCH;
}

int64_t NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

uint32_t PlatformCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

PlatformProcess* PlatformProcessStart(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return nullptr;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return nullptr;
  bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0 &&
            posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  pid_t pid = 0;
  ok = ok && posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) return nullptr;
  PlatformProcess* process = Handle(pid, true);
  if (!process) waitpid(pid, nullptr, WNOHANG);
  return process;
}

PlatformProcess* PlatformProcessOpen(uint32_t id) {
  const pid_t pid = static_cast<pid_t>(id);
  if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) return nullptr;
  return Handle(pid, false);
}

uint32_t PlatformProcessId(PlatformProcess* process) { return process ? static_cast<uint32_t>(process->pid) : 0; }

bool PlatformProcessWait(PlatformProcess* process, uint32_t timeout_ms) {
  if (!process) return true;
  if (process->ended) return true;
  const int64_t until = NowMs() + timeout_ms;
  for (;;) {
    if (EndedNow(process)) return process->ended = true;
    const int64_t left = until - NowMs();
    if (left <= 0) return false;
    if (process->pidfd >= 0) {
      pollfd fd{process->pidfd, POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left));
    } else {
      usleep(1000);
    }
  }
}

void PlatformProcessClose(PlatformProcess* process) {
  if (!process) return;
  if (process->child && !process->ended) EndedNow(process);
  if (process->pidfd >= 0) close(process->pidfd);
  delete process;
}
