/*
 * Replaces the platform table with functions over static state, since they take no user pointer,
 * and gives a test its own working folder. The FakePlatform constructor resets that state before
 * installing the table, so no test inherits time, variables or output from the one before.
 */
#include "rbk_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "rbk/log.h"

uint32_t FakePlatform::now_ms = 0;
std::map<std::string, std::string> FakePlatform::env;
std::vector<std::string> FakePlatform::debug_lines;
int FakePlatform::sleeps = 0;

namespace {

uint32_t Now() { return FakePlatform::now_ms; }
// Moves the clock instead of waiting: Sleep(5) at 1000 leaves now_ms at 1005 at once.
void Sleep(uint32_t ms) {
  FakePlatform::sleeps++;
  FakePlatform::now_ms += ms;
}
bool GetEnv(const char* name, char* buffer, int capacity) {
  auto it = FakePlatform::env.find(name);
  // The terminator needs room too: a four-character value fits a capacity of 5, not 4.
  if (it == FakePlatform::env.end() || static_cast<int>(it->second.size()) >= capacity) return false;
  std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
  return true;
}
int ProcessId() { return RbkNativePlatform().process_id(); }
void DebugOutput(const char* text) { FakePlatform::debug_lines.emplace_back(text); }

}  // namespace

FakePlatform::FakePlatform() {
  now_ms = 1000;
  env.clear();
  debug_lines.clear();
  sleeps = 0;
  RbkPlatform table{Now, Sleep, GetEnv, ProcessId, DebugOutput};
  RbkSetPlatform(&table);
  RbkLogReset();
}

FakePlatform::~FakePlatform() {
  RbkLogReset();
  RbkSetPlatform(nullptr);
}

ScopedWorkDir::ScopedWorkDir() {
  _old = std::filesystem::current_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("qarn-rbk-") + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
                     info->name();
  // Parameterised test names contain '/', which would otherwise nest folders.
  for (char& c : name)
    if (c == '/') c = '_';
  _dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(_dir);
  std::filesystem::create_directories(_dir);
  std::filesystem::current_path(_dir);
}

ScopedWorkDir::~ScopedWorkDir() {
  RbkLogReset();
  std::filesystem::current_path(_old);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(_dir, ignored);
}

std::string ScopedWorkDir::LogText() const {
  return ReadFile(_dir / ("log-" + std::to_string(::getpid()) + ".log"));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
