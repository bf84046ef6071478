// Shared memory, its lock and child processes: modes, stale names, names removed, a lock whose
// holder died, and children whose output goes nowhere.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/process/process.h"
#include "platform/shm/shm.h"

namespace {

std::string Name(const char* what) { return "Local\\qarn-test-" + std::to_string(getpid()) + "-" + what; }
std::string PosixName(const char* what) { return "/qarn-test-" + std::to_string(getpid()) + "-" + what; }

bool Exists(const std::string& posix) {
  const int fd = shm_open(posix.c_str(), O_RDONLY, 0);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

mode_t Mode(const std::string& posix) {
  const int fd = shm_open(posix.c_str(), O_RDONLY, 0);
  struct stat info{};
  fstat(fd, &info);
  close(fd);
  return info.st_mode & 0777;
}

TEST(SharedMemory, OwnerOnlyStaleNamesReplacedNamesRemovedAtClose) {
  const mode_t umask_before = umask(0);
  // A stale object of the name: another size, other contents, open to everyone.
  int fd = shm_open(PosixName("block").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 10), 0);
  ASSERT_EQ(write(fd, "stalestale", 10), 10);
  close(fd);

  PlatformSharedMemory* block = PlatformSharedMemoryCreate(Name("block"), 75664);
  umask(umask_before);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Mode(PosixName("block")), 0600u);
  const auto* bytes = static_cast<const uint8_t*>(PlatformSharedMemoryData(block));
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[75663], 0);

  // An opener sees the same bytes; a size beyond the object is refused; its close keeps the name.
  EXPECT_EQ(PlatformSharedMemoryOpen(Name("block"), 75665), nullptr);
  PlatformSharedMemory* opened = PlatformSharedMemoryOpen(Name("block"), 75664);
  ASSERT_NE(opened, nullptr);
  static_cast<uint8_t*>(PlatformSharedMemoryData(block))[75663] = 0xA5;
  EXPECT_EQ(static_cast<const uint8_t*>(PlatformSharedMemoryData(opened))[75663], 0xA5);
  PlatformSharedMemoryClose(opened);
  EXPECT_TRUE(Exists(PosixName("block")));
  PlatformSharedMemoryClose(block);
  EXPECT_FALSE(Exists(PosixName("block")));
  EXPECT_EQ(PlatformSharedMemoryOpen(Name("block"), 1), nullptr);

  for (const char* bad : {"Local\\", "Local\\a/b", "Local\\a\\b"}) EXPECT_EQ(PlatformSharedMemoryCreate(bad, 16), nullptr) << bad;
}

TEST(NamedLock, HolderThatDiedIsTakenOverAndTheLockWorksOn) {
  const std::string name = Name("lock");  // the child's own id would name another object
  PlatformNamedLock* lock = PlatformNamedLockCreate(name);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(Mode(PosixName("lock")), 0600u);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    PlatformNamedLock* mine = PlatformNamedLockOpen(name);
    const bool taken = PlatformNamedLockTake(mine, 1000);
    (void)!write(ready[1], taken ? "1" : "0", 1);
    pause();  // killed while it holds the lock
    _exit(0);
  }
  char taken = 0;
  EXPECT_EQ(read(ready[0], &taken, 1), 1);
  if (taken != '1') kill(holder, SIGKILL);
  ASSERT_EQ(taken, '1');
  EXPECT_FALSE(PlatformNamedLockTake(lock, 0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PlatformNamedLockTake(lock, 30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(PlatformNamedLockTake(lock, 20));
  PlatformNamedLockRelease(lock);
  EXPECT_TRUE(PlatformNamedLockTake(lock, 0)) << "made consistent: usable again";
  PlatformNamedLockRelease(lock);
  PlatformNamedLockClose(lock);
  EXPECT_FALSE(Exists(PosixName("lock")));
  close(ready[0]);
  close(ready[1]);
}

TEST(Process, ChildWritesNowhereInheritsNoFilesAndIsWaitedFor) {
  const int inherited = open("/dev/zero", O_RDONLY);  // not close-on-exec
  ASSERT_GE(inherited, 3);
  PlatformProcess* child = PlatformProcessStart("/bin/sleep", {"0.3"});
  close(inherited);
  ASSERT_NE(child, nullptr);
  const std::filesystem::path fds = "/proc/" + std::to_string(PlatformProcessId(child)) + "/fd";
  std::map<std::string, std::string> open_files;
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    open_files[entry.path().filename().string()] = std::filesystem::read_symlink(entry.path()).string();
  }
  const std::map<std::string, std::string> nowhere = {{"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "/dev/null"}};
  EXPECT_EQ(open_files, nowhere);
  EXPECT_FALSE(PlatformProcessWait(child, 0));
  EXPECT_TRUE(PlatformProcessWait(child, 5000));
  EXPECT_TRUE(PlatformProcessWait(child, 0));
  PlatformProcessClose(child);

  EXPECT_EQ(PlatformProcessStart("/nonexistent/program", {}), nullptr);
}

TEST(Process, AnotherProcessIsWatchedByItsId) {
  const pid_t other = fork();
  if (other == 0) {
    usleep(200000);
    _exit(0);
  }
  PlatformProcess* watched = PlatformProcessOpen(static_cast<uint32_t>(other));
  ASSERT_NE(watched, nullptr);
  EXPECT_FALSE(PlatformProcessWait(watched, 0));
  waitpid(other, nullptr, 0);
  EXPECT_TRUE(PlatformProcessWait(watched, 1000));
  PlatformProcessClose(watched);
  EXPECT_EQ(PlatformProcessOpen(static_cast<uint32_t>(other)), nullptr);
  EXPECT_EQ(PlatformCurrentProcessId(), static_cast<uint32_t>(getpid()));
}

}  // namespace
