#include "pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "run.h"

namespace testing_support {

PtyPair::PtyPair(winsize size) {
  char path[256];
  if (openpty(&master, &slave, path, nullptr, size.ws_row || size.ws_col ? &size : nullptr) != 0) {
    master = slave = -1;
    return;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  name = path;
}

PtyPair::~PtyPair() {
  close_slave();
  close_master();
}

void PtyPair::close_master() {
  if (master >= 0) close(master);
  master = -1;
}

void PtyPair::close_slave() {
  if (slave >= 0) close(slave);
  slave = -1;
}

void set_raw(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

bool set_size(int fd, winsize size) { return ioctl(fd, TIOCSWINSZ, &size) == 0; }

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void exec_on_terminal(int slave, const std::string& path, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& cwd) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
  if (slave > 2) close(slave);
  clear_machine_settings();
  for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  _exit(127);
}

PtyResult run_pty(const std::string& name, const std::vector<std::string>& args,
                  const std::vector<PtyStep>& steps, const std::map<std::string, std::string>& env,
                  double timeout, const std::string& cwd) {
  return run_pty(name, args, steps, {.env = env, .timeout = timeout, .cwd = cwd});
}

PtyResult run_pty(const std::string& name, const std::vector<std::string>& args,
                  const std::vector<PtyStep>& steps, const PtyOptions& o) {
  PtyResult r;
  std::string path = bin_path(name);
  PtyPair pty(o.size);
  if (!pty.ok()) return r;
  const int master = pty.master;
  // The settings before the run are read before the child starts, since the
  // program changes them as soon as it runs.
  termios before{};
  tcgetattr(pty.slave, &before);
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    close(master);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer reserves far more address space than the program uses.
    if (o.memory_kb > 0) {
      const rlimit l{rlim_t(o.memory_kb) * 1024, rlim_t(o.memory_kb) * 1024};
      setrlimit(RLIMIT_AS, &l);
    }
#endif
    exec_on_terminal(pty.slave, path, args, o.env, o.cwd);
  }
  pty.close_slave();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.timeout);
  std::size_t seen = 0;
  int st = 0;
  bool done = false;
  std::optional<std::chrono::steady_clock::time_point> signalled;
  bool held = false;  // the terminal is no longer read
  rusage usage{};
  auto ended = [&] {
    if (wait4(pid, &st, WNOHANG, &usage) != pid) return false;
    r.peak_kb = usage.ru_maxrss;
    return true;
  };
  auto drain = [&](int ms) {
    pollfd p{master, POLLIN, 0};
    if (held) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    while (poll(&p, 1, ms) > 0) {
      char buf[65536];
      ssize_t k = read(master, buf, sizeof buf);
      if (k <= 0) break;
      r.screen.append(buf, std::size_t(k));
      ms = 0;
    }
  };
  while (!done) {
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      wait4(pid, &st, 0, &usage);
      r.peak_kb = usage.ru_maxrss;
      break;
    }
    while (r.steps_done < steps.size()) {
      const PtyStep& s = steps[r.steps_done];
      if (!s.wait_for.empty()) {
        std::size_t at = r.screen.find(s.wait_for, seen);
        if (at == std::string::npos) break;
        seen = at + s.wait_for.size();
      }
      if (s.hold_ms) {
        // The program's output fills the terminal and it waits in a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(s.hold_ms));
        if (s.held_to_end) {
          const int fd = open(pty.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
          const std::string blanks(4096, ' ');
          // Again once the far side's line discipline has taken its share.
          for (int round = 0; round < 2; ++round) {
            while (fd >= 0 && write(fd, blanks.data(), blanks.size()) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          if (fd >= 0) close(fd);
        }
        if (s.signal) kill(pid, s.signal), signalled = std::chrono::steady_clock::now();
        held = s.held_to_end;
        ++r.steps_done;
        continue;
      }
      if (s.delay_ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(s.delay_ms));
        drain(0);
      }
      if (s.action) s.action();
      if (!s.send.empty()) {
        usleep(50000);  // let the program reach its read
        (void)!write(master, s.send.data(), s.send.size());
      }
      if (s.signal) kill(pid, s.signal), signalled = std::chrono::steady_clock::now();
      ++r.steps_done;
    }
    // Shortly after a signal the end is looked for often, so that it is timed well.
    drain(signalled ? 2 : 20);
    if (ended()) {
      done = true;
      if (signalled)
        r.signal_to_end =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *signalled).count();
    }
  }
  held = false;
  drain(20);
  termios after{};
  if (tcgetattr(master, &after) == 0) {
    r.canonical_after = (after.c_lflag & ICANON) && (after.c_lflag & ECHO);
    r.modes_back = same_modes(before, after);
  }
  pty.close_master();
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

}  // namespace testing_support
