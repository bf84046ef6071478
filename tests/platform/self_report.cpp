// Stands in for the game program in the launcher's tests: reports how it was started (argument
// vector, working folder, open descriptors) into the file named by QARN_STAND_IN_REPORT.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const char* report = std::getenv("QARN_STAND_IN_REPORT");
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
  FILE* f = std::fopen(report, "w");
  if (!f) return 4;
  std::fprintf(f, "argc %d\n", argc);
  for (int i = 0; i < argc; ++i) std::fprintf(f, "argv %s\n", argv[i]);
  std::fprintf(f, "cwd %s\n", cwd);
  for (const std::string& fd : fds) std::fprintf(f, "fd %s\n", fd.c_str());
  return std::fclose(f) == 0 ? 0 : 5;
}
