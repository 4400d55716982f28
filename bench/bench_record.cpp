// What PC_RECORD costs: plotout's screen path on a plot file of 1,000,000
// records, as a person runs it (the answers typed at once, nothing while it
// draws, the key that ends the drawing once it waits for one), with no
// recording, a .gif on the real clock, a .gif on PC_RECORD_STEP's clock and a
// .cast. The runs take turns, round by round; each recording's CPU time over
// that of the run without one is taken per round, and the median with the
// least and the most is given, with the best times and the peak memory.
//
// bench_record <plotout> <plotgen> <work folder> [rounds]
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "measure.h"

extern char** environ;

namespace {

using bench::read_all;
using bench::Run;

// Whether the process sleeps in poll, ppoll or read: waiting for a key.
bool waits_for_input(pid_t pid) {
  const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'S')
    return false;
  const std::string call = read_all("/proc/" + std::to_string(pid) + "/syscall");
  const long number = std::strtol(call.c_str(), nullptr, 10);
  return call[0] != 'r' && (number == 7 || number == 271 || number == 0);
}

Run finished(pid_t pid, std::chrono::steady_clock::time_point start, const std::string& dir) {
  const Run r = bench::wait_measured(pid, start);
  if (!r.ok)
    std::fprintf(stderr, "plotout failed (status %d):\n%s\n", r.status,
                 read_all(dir + "/stderr.txt").c_str());
  return r;
}

// plotout in dir with the settings added to an environment without PC_*, typed
// as a person types, or with every key typed ahead in a file; standard error goes to
// dir/stderr.txt.
Run typed_run(const std::string& plotout, const std::vector<std::string>& settings,
              const std::string& dir, bool ahead) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PC_", 3) != 0) env_text.push_back(*e);
  env_text.insert(env_text.end(), settings.begin(), settings.end());
  std::vector<char*> env;
  for (const auto& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  Run r;
  int keys[2];
  if (pipe(keys) != 0) return r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    close(keys[1]);
    if (ahead) {
      close(keys[0]);
      keys[0] = open("screen.keys", O_RDONLY);
    }
    const int out = open("screen.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(126);
    dup2(keys[0], 0);
    dup2(out, 1);
    dup2(err, 2);
    environ = env.data();
    execl(plotout.c_str(), plotout.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(keys[0]);
  if (ahead) {
    close(keys[1]);
    return finished(pid, start, dir);
  }
  // Display yes, printer no, scale 1; the key after the drawing, plotter no.
  const std::string answers = "plot.plt\nyn1\n", last = " n";
  bool ok = write(keys[1], answers.data(), answers.size()) == ssize_t(answers.size());
  auto running = [pid] {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  };
  // Looked at every half millisecond, for at most a minute.
  for (int i = 0; ok && running() && !waits_for_input(pid); ++i) {
    if (i > 120000) {
      kill(pid, SIGKILL);
      ok = false;
    }
    usleep(500);
  }
  if (ok && running()) (void)!write(keys[1], last.data(), last.size());
  close(keys[1]);
  return finished(pid, start, dir);
}

struct Case {
  const char* name;
  std::vector<std::string> settings;
  const char* file;  // what it records, or null
  std::vector<Run> rounds;
  Run best;
  bool ahead = false;  // every key typed ahead
  int base = 0;        // the run without a recording it is held against
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s <plotout> <plotgen> <work folder> [rounds]\n", argv[0]);
    return 2;
  }
  std::string prog[2];
  if (!bench::full_paths(argv + 1, 2, prog)) return 2;
  const std::string dir = argv[3];
  const int rounds = argc == 5 ? std::atoi(argv[4]) : 21;
  if (rounds < 1) {
    std::fprintf(stderr, "%s: rounds must be a positive number\n", argv[4]);
    return 2;
  }
  mkdir(dir.c_str(), 0755);
  constexpr long records = 1000000;
  const std::string gen = prog[1] + " " + std::to_string(records) + " '" + dir + "/plot.plt'";
  if (std::system(gen.c_str()) != 0) return 2;
  {
    std::FILE* f = std::fopen((dir + "/screen.keys").c_str(), "w");
    if (!f || std::fputs("plot.plt\nyn1\n n", f) < 0 || std::fclose(f) != 0) {
      std::perror("screen.keys");
      return 2;
    }
  }

  const std::vector<std::string> screen = {"PC_ADAPTER=ega", "PC_SCREEN=screen.png"};
  auto with = [&](const char* s) {
    std::vector<std::string> v = screen;
    v.push_back(s);
    return v;
  };
  std::vector<Case> cases = {
      {"no recording", screen, nullptr, {}, {}},
      {".gif, the real clock", with("PC_RECORD=run.gif"), "run.gif", {}, {}},
      {".gif, PC_RECORD_STEP=100", with("PC_RECORD=step.gif"), "step.gif", {}, {}},
      {".cast", with("PC_RECORD=run.cast"), "run.cast", {}, {}},
      {"keys ahead, no recording", screen, nullptr, {}, {}, true, 4},
      {"keys ahead, .gif", with("PC_RECORD=ahead.gif"), "ahead.gif", {}, {}, true, 4},
  };
  cases[2].settings.push_back("PC_RECORD_STEP=100");
  bool ok = true;
  for (int i = 0; i < rounds; ++i)
    for (auto& c : cases) {
      if (c.file) std::remove((dir + "/" + c.file).c_str());
      c.rounds.push_back(typed_run(prog[0], c.settings, dir, c.ahead));
      bench::keep_best(c.best, c.rounds.back(), i == 0);
      ok = ok && c.rounds.back().ok;
      // The recording made, whole.
      if (c.file && read_all(dir + "/" + c.file).empty()) {
        std::fprintf(stderr, "%s: nothing recorded\n", c.name);
        ok = false;
      }
      if (c.file && c.file[std::strlen(c.file) - 1] == 'f' &&
          read_all(dir + "/" + c.file).back() != ';') {
        std::fprintf(stderr, "%s: the GIF has no trailer\n", c.name);
        ok = false;
      }
    }

  std::printf("input: %ld records; %d rounds, the runs in turns\n", records, rounds);
  std::printf("%-26s %10s %10s %10s %9s   %s\n", "run", "best wall", "best CPU", "median CPU",
              "peak RSS", "CPU over no recording, median [least-most]");
  for (const auto& c : cases) {
    const Case& base = cases[std::size_t(c.base)];
    std::vector<double> cpu, ratio;
    for (std::size_t i = 0; i < c.rounds.size(); ++i) {
      cpu.push_back(c.rounds[i].cpu);
      ratio.push_back(c.rounds[i].cpu / base.rounds[i].cpu);
    }
    const bench::Spread m = bench::spread(cpu), s = bench::spread(ratio);
    std::printf("%-26s %8.1fms %8.1fms %8.1fms %6ld KB", c.name, c.best.seconds * 1e3,
                c.best.cpu * 1e3, m.median * 1e3, c.best.max_rss_kb);
    if (&c == &base)
      std::printf("\n");
    else
      std::printf("   %+.1f%% [%+.1f%% to %+.1f%%]\n", (s.median - 1) * 100, (s.low - 1) * 100,
                  (s.high - 1) * 100);
  }
  std::vector<double> gif;
  for (std::size_t i = 0; i < cases[0].rounds.size(); ++i)
    gif.push_back(cases[1].rounds[i].cpu / cases[0].rounds[i].cpu);
  const double cost = (bench::spread(gif).median - 1) * 100;
  std::printf("\nthe .gif on the real clock: %+.1f%% CPU (target at most +10%%) %s\n", cost,
              cost <= 10 ? "met" : "NOT MET");
  for (const char* name : {"/plot.plt", "/screen.png", "/screen.out", "/stderr.txt", "/run.gif",
                           "/step.gif", "/run.cast", "/ahead.gif", "/screen.keys"})
    std::remove((dir + name).c_str());
  rmdir(dir.c_str());
  std::printf("checks: %s\n", ok ? "passed" : "FAILED");
  return ok ? 0 : 1;
}
