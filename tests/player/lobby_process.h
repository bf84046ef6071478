// The lobby service as a process of the test's own, on a free port, for game programs that the
// test runs in child processes; ended with the test.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>

struct LobbyProcess {
  pid_t pid = -1;
  std::string address;  // HOST:PORT, empty when the service did not start
  explicit LobbyProcess(const char* binary) {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execl(binary, binary, "--port", "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    std::smatch m;
    if (std::regex_match(line, m, std::regex("listening on ([0-9]+)"))) address = "127.0.0.1:" + m[1].str();
  }
  ~LobbyProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  LobbyProcess(const LobbyProcess&) = delete;
  LobbyProcess& operator=(const LobbyProcess&) = delete;
};
