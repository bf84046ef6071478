// A program that reports how it was started (argument vector, working folder, the descriptors it
// holds once its own code runs) into the file named by QARN_SELF_REPORT; the tests of child
// processes and the launcher's tests (in place of the game program) start it.
//
// The report appears whole (written beside it, then renamed). With QARN_SELF_REPORT_HOLD set the
// program then runs on until the report is removed (at most a minute), so that a test can watch a
// child that is still running.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const char* report = std::getenv("QARN_SELF_REPORT");
  if (!report) return 2;
  // The descriptors are listed before the report file adds one.
  std::vector<std::string> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    int own = dirfd(dir);
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      char target[4096] = {};
      std::string link = std::string("/proc/self/fd/") + e->d_name;
      ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      fds.push_back(std::string(e->d_name) + " " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?"));
    }
    closedir(dir);
  }
  char cwd[4096] = {};
  if (!getcwd(cwd, sizeof cwd)) return 3;
  const std::string partial = std::string(report) + ".part";
  FILE* f = std::fopen(partial.c_str(), "w");
  if (!f) return 4;
  std::fprintf(f, "argc %d\n", argc);
  for (int i = 0; i < argc; ++i) std::fprintf(f, "argv %s\n", argv[i]);
  std::fprintf(f, "cwd %s\n", cwd);
  for (const std::string& fd : fds) std::fprintf(f, "fd %s\n", fd.c_str());
  if (std::fclose(f) != 0 || std::rename(partial.c_str(), report) != 0) return 5;
  if (std::getenv("QARN_SELF_REPORT_HOLD")) {
    for (int i = 0; i < 6000 && access(report, F_OK) == 0; ++i) usleep(10000);
  }
  return 0;
}
