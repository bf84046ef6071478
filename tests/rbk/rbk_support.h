// Shared fixtures of the rollback library's tests: a platform table on virtual time with a scripted
// environment, a private working folder, and the library log read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rbk/platform.h"

// Installs a platform with a virtual clock and an environment of the test's own for its lifetime.
class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  static uint32_t now_ms;
  static std::map<std::string, std::string> env;
  static std::vector<std::string> debug_lines;
  static int sleeps;
};

// Runs the test inside a fresh folder (log files and sync logs land there) and goes back after.
class ScopedWorkDir {
 public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  const std::filesystem::path& Path() const { return _dir; }
  // The library log of this process, as written so far.
  std::string LogText() const;

 private:
  std::filesystem::path _old;
  std::filesystem::path _dir;
};

std::string ReadFile(const std::filesystem::path& path);
