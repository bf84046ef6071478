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
#include <fstream>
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

// The child is looked at once its own program runs: it reports its descriptors itself, so the
// ones a starting program opens and closes on its way (the dynamic loader's) never show, and it
// runs on until the report is taken, so that its end is the test's to decide.
TEST(Process, ChildWritesNowhereInheritsNoFilesAndIsWaitedFor) {
  const std::filesystem::path report =
      std::filesystem::temp_directory_path() / ("qarn-self-report-" + std::to_string(getpid()));
  std::filesystem::remove(report);
  setenv("QARN_SELF_REPORT", report.c_str(), 1);
  setenv("QARN_SELF_REPORT_HOLD", "1", 1);
  const int inherited = open("/dev/zero", O_RDONLY);  // not close-on-exec
  ASSERT_GE(inherited, 3);
  PlatformProcess* child = PlatformProcessStart(QARN_SELF_REPORT_PROGRAM, {});
  close(inherited);
  unsetenv("QARN_SELF_REPORT");
  unsetenv("QARN_SELF_REPORT_HOLD");
  ASSERT_NE(child, nullptr);
  for (int i = 0; i < 6000 && !std::filesystem::exists(report); ++i) {
    if (PlatformProcessWait(child, 10)) break;
  }
  std::map<std::string, std::string> open_files;
  std::ifstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("fd ", 0) != 0) continue;
    const size_t space = line.find(' ', 3);
    open_files[line.substr(3, space - 3)] = line.substr(space + 1);
  }
  const std::map<std::string, std::string> nowhere = {{"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "/dev/null"}};
  EXPECT_EQ(open_files, nowhere);
  EXPECT_FALSE(PlatformProcessWait(child, 0)) << "it holds until the report is taken";
  std::filesystem::remove(report);
  EXPECT_TRUE(PlatformProcessWait(child, 60000));
  EXPECT_TRUE(PlatformProcessWait(child, 0));
  PlatformProcessClose(child);

  EXPECT_EQ(PlatformProcessStart("/nonexistent/program", {}), nullptr);
}

// The other process ends when the test closes its pipe, not after a time of its own.
TEST(Process, AnotherProcessIsWatchedByItsId) {
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  const pid_t other = fork();
  if (other == 0) {
    close(hold[1]);
    char byte;
    (void)!read(hold[0], &byte, 1);
    _exit(0);
  }
  close(hold[0]);
  PlatformProcess* watched = PlatformProcessOpen(static_cast<uint32_t>(other));
  ASSERT_NE(watched, nullptr);
  EXPECT_FALSE(PlatformProcessWait(watched, 0));
  EXPECT_FALSE(PlatformProcessWait(watched, 20));
  close(hold[1]);
  waitpid(other, nullptr, 0);
  EXPECT_TRUE(PlatformProcessWait(watched, 60000));
  PlatformProcessClose(watched);
  EXPECT_EQ(PlatformProcessOpen(static_cast<uint32_t>(other)), nullptr);
  EXPECT_EQ(PlatformCurrentProcessId(), static_cast<uint32_t>(getpid()));
}

}  // namespace
