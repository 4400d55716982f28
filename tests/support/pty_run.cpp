#include "pty_run.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "run.h"

namespace testing_support {

PtyResult run_pty(const std::string& name, const std::vector<std::string>& args,
                  const std::vector<PtyStep>& steps, const std::map<std::string, std::string>& env,
                  double timeout) {
  PtyResult r;
  std::string path = bin_path(name);
  winsize ws{};
  ws.ws_row = 40;
  ws.ws_col = 120;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return r;
  if (pid == 0) {
    for (const char* v : {"PC_ADAPTER", "PC_SCREEN", "PC_LPT1", "PC_COM1", "PC_COM2"}) unsetenv(v);
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  std::size_t step = 0, seen = 0;
  bool done = false;
  int st = 0;
  while (!done) {
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      break;
    }
    while (step < steps.size() &&
           (steps[step].wait_for.empty() ||
            r.screen.find(steps[step].wait_for, seen) != std::string::npos)) {
      if (!steps[step].wait_for.empty())
        seen = r.screen.find(steps[step].wait_for, seen) + steps[step].wait_for.size();
      if (!steps[step].send.empty()) {
        usleep(50000);  // let the program reach its read
        (void)!write(master, steps[step].send.data(), steps[step].send.size());
      }
      if (steps[step].signal) kill(pid, steps[step].signal);
      ++step;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[65536];
      ssize_t k = read(master, buf, sizeof buf);
      if (k > 0) r.screen.append(buf, std::size_t(k));
    }
    if (waitpid(pid, &st, WNOHANG) == pid) done = true;
  }
  // Drain what is left.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) break;
    char buf[65536];
    ssize_t k = read(master, buf, sizeof buf);
    if (k <= 0) break;
    r.screen.append(buf, std::size_t(k));
  }
  termios t{};
  if (tcgetattr(master, &t) == 0) r.canonical_after = (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  close(master);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

}  // namespace testing_support
