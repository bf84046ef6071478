// POSIX shared memory objects; the lock is a process-shared robust mutex in an object of its own.
#include "platform/shm/shm.h"

#include <cerrno>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

struct PlatformSharedMemory {
  void* data = nullptr;
  size_t size = 0;
  std::string name;  // POSIX name; removed at close by the creator
  bool creator = false;
};

struct PlatformNamedLock {
  PlatformSharedMemory* memory = nullptr;
  pthread_mutex_t* mutex = nullptr;
};

namespace {

// "Local\NAME" -> "/NAME"; empty for a name that POSIX cannot hold.
std::string PosixName(const std::string& name) {
  static const std::string kLocal = "Local\\";
  std::string rest = name.compare(0, kLocal.size(), kLocal) == 0 ? name.substr(kLocal.size()) : name;
  if (rest.empty() || rest.size() > 250 || rest.find_first_of("/\\") != std::string::npos) return {};
  return "/" + rest;
}

PlatformSharedMemory* Map(int fd, size_t size, const std::string& name, bool creator) {
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (data == MAP_FAILED) {
    if (creator) shm_unlink(name.c_str());
    return nullptr;
  }
  auto* memory = new (std::nothrow) PlatformSharedMemory;
  if (!memory) {
    munmap(data, size);
    if (creator) shm_unlink(name.c_str());
    return nullptr;
  }
  memory->data = data;
  memory->size = size;
  memory->name = name;
  memory->creator = creator;
  return memory;
}

}  // namespace

PlatformSharedMemory* PlatformSharedMemoryCreate(const std::string& name, size_t size) {
  const std::string posix = PosixName(name);
  if (posix.empty() || size == 0) return nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno != EEXIST) return nullptr;
      // Left by a dead process of the same id: its size, contents and owner mean nothing to us.
      shm_unlink(posix.c_str());
      continue;
    }
    // The caller's umask may have narrowed the mode; it is set exactly. A new object reads as zeros.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
      close(fd);
      shm_unlink(posix.c_str());
      return nullptr;
    }
    return Map(fd, size, posix, true);
  }
  return nullptr;
}

PlatformSharedMemory* PlatformSharedMemoryOpen(const std::string& name, size_t size) {
  const std::string posix = PosixName(name);
  if (posix.empty() || size == 0) return nullptr;
  const int fd = shm_open(posix.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // Mapping more than the object holds would fault on the first access beyond its end.
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<unsigned long long>(info.st_size) < size) {
    close(fd);
    return nullptr;
  }
  return Map(fd, size, posix, false);
}

void* PlatformSharedMemoryData(PlatformSharedMemory* memory) { return memory ? memory->data : nullptr; }

void PlatformSharedMemoryClose(PlatformSharedMemory* memory) {
  if (!memory) return;
  munmap(memory->data, memory->size);
  if (memory->creator) shm_unlink(memory->name.c_str());
  delete memory;
}

PlatformNamedLock* PlatformNamedLockCreate(const std::string& name) {
  PlatformSharedMemory* memory = PlatformSharedMemoryCreate(name, sizeof(pthread_mutex_t));
  if (!memory) return nullptr;
  auto* mutex = static_cast<pthread_mutex_t*>(memory->data);
  pthread_mutexattr_t attributes;
  bool ok = pthread_mutexattr_init(&attributes) == 0;
  ok = ok && pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
       pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 && pthread_mutex_init(mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  auto* lock = ok ? new (std::nothrow) PlatformNamedLock : nullptr;
  if (!lock) {
    PlatformSharedMemoryClose(memory);
    return nullptr;
  }
  lock->memory = memory;
  lock->mutex = mutex;
  return lock;
}

PlatformNamedLock* PlatformNamedLockOpen(const std::string& name) {
  PlatformSharedMemory* memory = PlatformSharedMemoryOpen(name, sizeof(pthread_mutex_t));
  if (!memory) return nullptr;
  auto* lock = new (std::nothrow) PlatformNamedLock;
  if (!lock) {
    PlatformSharedMemoryClose(memory);
    return nullptr;
  }
  lock->memory = memory;
  lock->mutex = static_cast<pthread_mutex_t*>(memory->data);
  return lock;
}

bool PlatformNamedLockTake(PlatformNamedLock* lock, uint32_t timeout_ms) {
  if (!lock) return false;
  int result;
  if (timeout_ms == 0) {
    result = pthread_mutex_trylock(lock->mutex);
  } else {
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(timeout_ms / 1000);
    until.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    result = pthread_mutex_clocklock(lock->mutex, CLOCK_MONOTONIC, &until);
  }
  // The holder died with the lock: it is ours now, and usable again once marked consistent.
  if (result == EOWNERDEAD) result = pthread_mutex_consistent(lock->mutex);
  return result == 0;
}

void PlatformNamedLockRelease(PlatformNamedLock* lock) {
  if (lock) pthread_mutex_unlock(lock->mutex);
}

void PlatformNamedLockClose(PlatformNamedLock* lock) {
  if (!lock) return;
  PlatformSharedMemoryClose(lock->memory);
  delete lock;
}
