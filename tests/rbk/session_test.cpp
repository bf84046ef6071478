// Entry functions, the library log and its configuration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "rbk/log.h"
#include "rbk/session.h"
#include "rbk_support.h"

namespace {

TEST(Session, NullSessionGivesNoSession) {
  LinkStats stats{};
  int handle = 0;
  uint8_t bytes[4] = {};
  SessionPlayer player{};
  // Each lambda turns its call into an int, so one loop can hold them all to the same code, 1.
  // SessionConfirmedFrame returns a frame number rather than a result code, so its -1 is mapped to
  // 1 to fit.
  std::vector<std::function<int()>> calls = {
      [&] { return SessionRegisterPlayer(nullptr, &player, &handle); },
      [&] { return SessionSetInputDelay(nullptr, 1, 2); },
      [&] { return SessionPump(nullptr, 0); },
      [&] { return SessionSubmitInput(nullptr, 1, bytes, 2); },
      [&] { return SessionGatherInputs(nullptr, bytes, 4, nullptr); },
      [&] { return SessionEndFrame(nullptr); },
      [&] { return SessionQueryStats(nullptr, 1, &stats); },
      [&] { return SessionSetPeerTimeout(nullptr, 10); },
      [&] { return SessionSetStallNotice(nullptr, 10); },
      [&] { return SessionClose(nullptr); },
      [&] { return SessionConfirmedFrame(nullptr) == -1 ? 1 : 0; },
  };
  for (auto& call : calls) EXPECT_EQ(call(), 1);
}

TEST(Config, IntegersAndFlags) {
  FakePlatform platform;
  // The number at the front is taken and the rest ignored, so " 12x" gives 12; text with no number
  // gives 0, the same as unset. Values past the int range stop at its ends instead of wrapping.
  struct IntCase {
    const char* value;  // null: unset
    int expected;
  } ints[] = {{nullptr, 0}, {"abc", 0}, {" 12x", 12}, {"-7", -7}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
  for (const IntCase& c : ints) {
    FakePlatform::env.clear();
    if (c.value) FakePlatform::env["rbk.network.delay"] = c.value;
    EXPECT_EQ(RbkConfigInt("rbk.network.delay"), c.expected) << (c.value ? c.value : "(unset)");
  }
  // True is the word "true" in any mix of case, or a leading number other than 0: "2x" counts
  // through its 2, while "yes" and "on" hold no number and stay false.
  struct BoolCase {
    const char* value;
    bool expected;
  } bools[] = {{nullptr, false}, {"0", false}, {"1", true}, {"TRUE", true}, {"tRuE", true}, {"yes", false}, {"on", false}, {"2x", true}};
  for (const BoolCase& c : bools) {
    FakePlatform::env.clear();
    if (c.value) FakePlatform::env["rbk.log"] = c.value;
    EXPECT_EQ(RbkConfigBool("rbk.log"), c.expected) << (c.value ? c.value : "(unset)");
  }
  // A value longer than the 1024-byte buffer counts as unset.
  FakePlatform::env["rbk.log"] = std::string(1100, '1');
  EXPECT_FALSE(RbkConfigBool("rbk.log"));
}

TEST(Log, GateOpensOnlyWhenAskedAndNotIgnored) {
  struct Case {
    const char* log;
    const char* ignore;
    bool written;
  } cases[] = {{nullptr, nullptr, false}, {"0", nullptr, false}, {"yes", nullptr, false}, {"TRUE", nullptr, true},
               {"1", nullptr, true},      {"1", "1", false}};
  for (const Case& c : cases) {
    // The log's name depends on the process id alone, so every case gets a folder of its own; a
    // file left by one case would otherwise pass for the next one's.
    FakePlatform platform;
    ScopedWorkDir dir;
    // Set in every case to show that asking for time stamps does not open the log by itself: the
    // first case still expects no file.
    FakePlatform::env["rbk.log.timestamps"] = "1";
    if (c.log) FakePlatform::env["rbk.log"] = c.log;
    if (c.ignore) FakePlatform::env["rbk.log.ignore"] = c.ignore;
    RbkLog("line %d\n", 1);
    bool exists = std::filesystem::exists(dir.Path() / ("log-" + std::to_string(getpid()) + ".log"));
    EXPECT_EQ(exists, c.written) << (c.log ? c.log : "(unset)");
  }
}

TEST(Log, TimeStampsCountFromTheFirstLine) {
  FakePlatform platform;
  ScopedWorkDir dir;
  FakePlatform::env["rbk.log"] = "1";
  RbkLog("plain\n");
  FakePlatform::env["rbk.log.timestamps"] = "true";
  // Time zero is taken at the first stamped line, not at the plain one before it: 50000 ms prints
  // as 0.000, and 51234 ms as 1.234.
  FakePlatform::now_ms = 50000;
  RbkLog("first\n");
  FakePlatform::now_ms += 1234;
  RbkLog("later\n");
  EXPECT_EQ(dir.LogText(), "plain\n0.000 : first\n1.234 : later\n");
}

TEST(Log, FailedCheckLeavesItsLineAndThreeEmptyOnes) {
  FakePlatform platform;
  ScopedWorkDir dir;
  FakePlatform::env["rbk.log"] = "1";
  std::string thrown;
  try {
    RBK_ASSERT(1 + 1 == 3);
  } catch (const std::runtime_error& e) {
    thrown = e.what();
  }
  // The text ends before the line number, which moves whenever this file is edited; rfind with
  // position 0 matches only at the start.
  std::string expected_start = "Assertion: 1 + 1 == 3 @ session_test.cpp:";
  EXPECT_EQ(thrown.rfind(expected_start, 0), 0u) << thrown;
  EXPECT_NE(thrown.find("(pid:" + std::to_string(getpid()) + ")"), std::string::npos);
  EXPECT_EQ(dir.LogText(), thrown + "\n\n\n\n");
}

TEST(Log, StaysSilentWhenItsFileCannotBeMade) {
  FakePlatform platform;
  ScopedWorkDir dir;
  FakePlatform::env["rbk.log"] = "1";
  // A folder where the file should be: opening it for writing fails, whoever runs the test.
  std::filesystem::create_directory(dir.Path() / ("log-" + std::to_string(getpid()) + ".log"));
  RbkLog("nothing %d\n", 1);
  RbkLog("still nothing\n");
  EXPECT_THROW(RBK_ASSERT(false), std::runtime_error);  // checks still raise
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / ("log-" + std::to_string(getpid()) + ".log")));
}

}  // namespace
