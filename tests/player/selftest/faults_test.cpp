// The self-test checks catch the faults they name: each run plants one through the self test's
// hook, in a child process that runs the program in a copy of build/play/Support, and must end with
// exit status 1 and the check's error line. (The real program passes the same checks in the
// qarnplay_* switch tests.)
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "player/core_host.h"
#include "player/menu.h"
#include "player/program.h"
#include "player/self_test.h"
#include "player/settings.h"

namespace {

namespace fs = std::filesystem;

struct Fault {
  const char* name;
  const char* program_switch;
  void (*plant)(SelfTestPoint point, int index);
  const char* error_line;
};

// Runs the switch with the fault planted; the exit status and the run's log.
std::pair<int, std::string> RunWithFault(const Fault& fault) {
  const fs::path folder = fs::temp_directory_path() / ("qarn-fault-" + std::to_string(getpid()) + "-" + fault.name);
  fs::remove_all(folder);
  fs::copy(QARN_PLAY_SUPPORT, folder, fs::copy_options::recursive);
  const pid_t child = fork();
  if (child == 0) {
    selfTestHook = fault.plant;
    _exit(QarnplayMain((folder / "qarnplay").string(), {fault.program_switch}));
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::string log;
  for (const char* name : {"modern.log", "modern-gpu-test.log"}) {
    std::ifstream in(folder / "qarn-selftest" / name);
    log.append(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove_all(folder);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), log};
}

void ExpectCaught(const Fault& fault) {
  SCOPED_TRACE(fault.name);
  const auto [status, log] = RunWithFault(fault);
  EXPECT_EQ(status, 1) << log;
  EXPECT_NE(log.find(std::string(fault.error_line) + "\n"), std::string::npos) << log;
}

TEST(SelfTestFaults, AMenuThatDoesNotPause) {
  ExpectCaught({"menu", "--menu-test",
                [](SelfTestPoint point, int) {
                  if (point == SelfTestPoint::MenuTestPass) RunCoreFrame();
                },
                "ERROR: Menu pauses simulation: frames ran"});
}

// Each fault ends a whole self-test run of 4,000 frames.
TEST(SelfTestFaults, PicturesOfAFilterOrPageThatDrawsNothingOfItsOwn) {
  const Fault faults[] = {
      {"filter", "--self-test",
       [](SelfTestPoint point, int index) {
         if (point == SelfTestPoint::FilterChosen && index == 2) settings.Filter = 0;
       },
       "ERROR: 4 filters: filter 2 draws the plain picture"},
      {"crt", "--self-test",
       [](SelfTestPoint point, int index) {
         if (point == SelfTestPoint::FilterChosen && index == 3) settings.Filter = 2;
       },
       "ERROR: 4 filters: filter 3 draws no darker lines"},
      {"tabs", "--self-test",
       [](SelfTestPoint point, int) {
         if (point == SelfTestPoint::MenuTabChosen) SetMenuTab(0);
       },
       "ERROR: 3 menu tabs: pictures 0 and 1 are alike"},
  };
  for (const Fault& fault : faults) ExpectCaught(fault);
}

}  // namespace
