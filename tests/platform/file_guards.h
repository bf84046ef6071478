// Test guards around files: root held to the permissions it could pass, and a watch on a named pipe
// that tells whether anything opened it for reading (and frees a reader it would otherwise hold).
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

// While it lives, this thread runs without the two capabilities that let root pass permission
// checks, so a file or folder without the bits is closed to root too. Active() tells whether the
// checks now hold (always, for a process that is not root).
class PermissionsHold {
 public:
  PermissionsHold() {
    if (syscall(SYS_capget, &head_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
    lowered_ = syscall(SYS_capset, &head_, lowered) == 0;
  }
  ~PermissionsHold() {
    if (lowered_) syscall(SYS_capset, &head_, saved_);
  }
  PermissionsHold(const PermissionsHold&) = delete;
  PermissionsHold& operator=(const PermissionsHold&) = delete;
  bool Active() const { return lowered_ || geteuid() != 0; }

 private:
  __user_cap_header_struct head_ = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool lowered_ = false;
};

// A writer's open that does not wait succeeds only while a reader has the pipe open: the watch
// tries it every millisecond, and when it gets through, what read the pipe gets its end and the
// watch remembers it.
class PipeWatch {
 public:
  explicit PipeWatch(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}
  ~PipeWatch() {
    stop_ = true;
    thread_.join();
  }
  PipeWatch(const PipeWatch&) = delete;
  PipeWatch& operator=(const PipeWatch&) = delete;
  bool Opened() const { return opened_; }

 private:
  void Run() {
    while (!stop_) {
      const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        opened_ = true;
        close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::string path_;
  std::atomic<bool> stop_{false}, opened_{false};
  std::thread thread_;
};
