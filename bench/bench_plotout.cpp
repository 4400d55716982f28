// plotout against its peers on plot files of 100,000 and 1,000,000 records:
//
// - the screen path (EGA, screenshot as PNG) against GNU plotutils' graph -T png
//   drawing the same polylines at 640 x 350, and against hp2xx -m png drawing the
//   HP-GL that plotout sends for the file;
// - the plotter path (HP-GL into a raw capture) against the same loop written
//   plainly with C stdio (hpgl_stdio), which must write the same bytes;
// - the emulated plotter (its SVG drawing) against hp2xx -m svg on the same HP-GL.
//
// Seven rounds, the programs taking turns in each so that other load falls on
// all alike: the best wall and CPU time (user + system of the child) of each,
// the median of the per-round ratios with their least and most, and the peak
// resident memory of each child (ru_maxrss). Ratios are peer / plotout: above 1
// plotout is ahead. A peer that is not installed is reported and left out.
//
// bench_plotout <plotout> <plotgen> <hpgl_stdio> <work folder>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "measure.h"

extern char** environ;

namespace {

using bench::keep_best;
using bench::read_all;
using bench::Run;

struct Job {
  std::vector<std::string> argv;  // argv[0] found in PATH when it has no slash
  std::vector<std::string> env;   // NAME=value added to an environment without PC_*
  std::string in = "/dev/null";   // standard input, relative to the work folder
  std::string out = "/dev/null";  // standard output
  // Typed as a person types: `answers` at once, then nothing while the program
  // works (standard input a pipe held open and empty), and `last` only once
  // it waits for a key (or never, when it ends first). Empty: standard input
  // is the file `in`, all typed ahead.
  std::string answers = {}, last = {};
};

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

void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

bool is_png(const std::string& path) { return read_all(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

bool in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0;;) {
    std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end - start);
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// One run of the job in dir; its standard error goes to dir/stderr.txt.
Run run_once(const Job& job, const std::string& dir) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PC_", 3) != 0) env_text.push_back(*e);
  env_text.insert(env_text.end(), job.env.begin(), job.env.end());
  std::vector<char*> args, env;
  for (const auto& a : job.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  Run r;
  const bool typed = !job.answers.empty();
  int keys[2] = {-1, -1};
  if (typed && pipe(keys) != 0) return r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = typed ? keys[0] : open(job.in.c_str(), O_RDONLY);
    if (typed) close(keys[1]);
    int out = open(job.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    environ = env.data();
    execvp(args[0], args.data());
    _exit(127);
  }
  if (typed) {
    close(keys[0]);
    bool ok = write(keys[1], job.answers.data(), job.answers.size()) == ssize_t(job.answers.size());
    // Looked at every half millisecond: the key comes a moment after the wait
    // begins, as from a person, and costs the program nothing meanwhile.
    auto running = [pid] {
      siginfo_t info{};
      return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    while (ok && running() && !waits_for_input(pid)) usleep(500);
    if (ok && running()) (void)!write(keys[1], job.last.data(), job.last.size());
    close(keys[1]);
  }
  r = bench::wait_measured(pid, start);
  if (!r.ok) {
    std::fprintf(stderr, "%s failed (status %d):\n%s\n", job.argv[0].c_str(), r.status,
                 read_all(dir + "/stderr.txt").c_str());
  }
  return r;
}

std::string with_commas(long n) {
  const std::string digits = std::to_string(n);
  std::string s;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

struct Entry {
  Entry(const char* n, Job j, int o = -1) : name(n), job(std::move(j)), ours(o) {}
  const char* name;
  Job job;
  int ours;  // the plotout entry this peer is held against, or -1
  bool present = true;
  Run best;
  std::vector<Run> rounds;
};

// The peer's time over ours, round by round.
bench::Spread ratios(const Entry& peer, const Entry& ours, bool cpu) {
  std::vector<double> v;
  for (std::size_t i = 0; i < peer.rounds.size() && i < ours.rounds.size(); ++i)
    v.push_back(cpu ? peer.rounds[i].cpu / ours.rounds[i].cpu
                    : peer.rounds[i].seconds / ours.rounds[i].seconds);
  return bench::spread(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <plotout> <plotgen> <hpgl_stdio> <work folder>\n", argv[0]);
    return 2;
  }
  std::string prog[3];
  if (!bench::full_paths(argv + 1, 3, prog)) return 2;
  const std::string& plotout = prog[0];
  const std::string dir = argv[4];
  mkdir(dir.c_str(), 0755);

  // Display yes, printer no, scale 1, a key after the drawing, plotter no.
  write_file(dir + "/screen.keys", "plot.plt\nyn1\n n");
  // Display no, plotter yes, stored line parameters accepted, scale 800, default speed.
  write_file(dir + "/plotter.keys", "plot.plt\nnyy800\ny");
  write_file(dir + "/plconfig.txt", "1 9600 0 1 8\n");

  std::vector<Entry> e;
  e.push_back(
      Entry("plotout screen, EGA to PNG, all keys typed ahead",
            {{plotout}, {"PC_ADAPTER=ega", "PC_SCREEN=screen.png"}, "screen.keys", "screen.out"}));
  // As a person runs it: the figure the peers are held against.
  constexpr int screen = 1, raw = 4, svg = 6;
  e.push_back(Entry("plotout screen, EGA to PNG, answers typed, nothing typed while it draws",
                    {{plotout},
                     {"PC_ADAPTER=ega", "PC_SCREEN=screen.png"},
                     "/dev/null",
                     "screen.out",
                     "plot.plt\nyn1\n",
                     " n"}));
  // All polylines solid in one line mode, one pixel wide, no axes, the plot
  // filling the bitmap.
  e.push_back(Entry("graph -T png, 640x350",
                    {{"graph",   "-T", "png",      "--bitmap-size",
                      "640x350", "-B", "-m",       "1",
                      "-g",      "0",  "-W",       "0",
                      "-x",      "0",  "10",       "-y",
                      "0",       "7",  "-w",       "1",
                      "-h",      "1",  "-r",       "0",
                      "-u",      "0",  "graph.txt"},
                     {},
                     "/dev/null",
                     "graph.png"},
                    screen));
  e.push_back(Entry(
      "hp2xx -m png (plotout's HP-GL)",
      {{"hp2xx", "-m", "png", "-f", "hp2xx.png", "capture.hpgl"}, {}, "/dev/null", "hp2xx.out"},
      screen));
  e.push_back(Entry("plotout plotter, HP-GL to raw file",
                    {{plotout}, {"PC_COM1=capture.hpgl"}, "plotter.keys", "plotter.out"}));
  e.push_back(Entry("C stdio loop, HP-GL to file",
                    {{prog[2], "plot.plt", "stdio.hpgl", "800"}, {}, "/dev/null", "stdio.out"},
                    raw));
  e.push_back(
      Entry("plotout to the emulated plotter (SVG), answers typed",
            {{plotout}, {"PC_COM1=plot.svg"}, "/dev/null", "plotter.out", "plot.plt\nnyy800\ny"}));
  e.push_back(Entry(
      "hp2xx -m svg (plotout's HP-GL)",
      {{"hp2xx", "-m", "svg", "-f", "hp2xx.svg", "capture.hpgl"}, {}, "/dev/null", "hp2xx.out"},
      svg));
  for (auto& x : e)
    if (x.job.argv[0].find('/') == std::string::npos && !in_path(x.job.argv[0])) {
      x.present = false;
      std::printf("%s: %s is not installed, left out\n", x.name, x.job.argv[0].c_str());
    }

  const long sizes[2] = {100000, 1000000};
  constexpr int rounds = 7;
  bool all_ok = true;
  long rss[2][2] = {};  // [size][screen, plotter]
  std::vector<std::string> targets;
  std::printf(
      "| records | program | best wall | best CPU | peak RSS | peer / plotout, wall, median "
      "[least-most] | CPU |\n");
  std::printf("|---:|---|---:|---:|---:|---:|---:|\n");
  for (int k = 0; k < 2; ++k) {
    const long n = sizes[k];
    Job gen{{prog[1], std::to_string(n), "plot.plt", "graph.txt"}, {}};
    if (!run_once(gen, dir).ok) return 2;
    // hp2xx draws what plotout sends: captured once before the timed runs.
    if (!run_once(e[raw].job, dir).ok) return 1;
    for (int i = 0; i < rounds; ++i)
      for (auto& x : e)
        if (x.present) {
          x.rounds.push_back(run_once(x.job, dir));
          keep_best(x.best, x.rounds.back(), i == 0);
        }

    // What each one made: a screenshot with every record drawn (no
    // out-of-bounds message), pictures from the peers, the same HP-GL bytes
    // from plotout and the stdio loop with one absolute plot per record, and
    // a drawing from the emulated plotter.
    std::vector<std::string> faults;
    if (!is_png(dir + "/screen.png")) faults.push_back("plotout wrote no screenshot");
    if (read_all(dir + "/screen.out").find("  x = ") != std::string::npos)
      faults.push_back("plotout stopped at a point out of bounds");
    if (e[2].present && !is_png(dir + "/graph.png")) faults.push_back("graph wrote no PNG");
    if (e[3].present && !is_png(dir + "/hp2xx.png")) faults.push_back("hp2xx wrote no PNG");
    const std::string capture = read_all(dir + "/capture.hpgl");
    if (count_of(capture, "PA") != std::size_t(n))
      faults.push_back("the capture does not hold one PA per record");
    if (capture != read_all(dir + "/stdio.hpgl"))
      faults.push_back("plotout and the stdio loop sent different HP-GL");
    if (read_all(dir + "/plot.svg").find("</svg>") == std::string::npos)
      faults.push_back("the emulated plotter made no drawing");
    if (e[7].present && read_all(dir + "/hp2xx.svg").find("</svg>") == std::string::npos)
      faults.push_back("hp2xx wrote no SVG");
    for (auto& x : e)
      if (x.present && !x.best.ok) faults.push_back(std::string(x.name) + " failed");

    for (auto& x : e) {
      if (!x.present) continue;
      std::printf("| %s | %s | %.3f s | %.3f s | %ld KB |", with_commas(n).c_str(), x.name,
                  x.best.seconds, x.best.cpu, x.best.max_rss_kb);
      if (x.ours >= 0) {
        const bench::Spread w = ratios(x, e[std::size_t(x.ours)], false),
                            c = ratios(x, e[std::size_t(x.ours)], true);
        std::printf(" %.2fx [%.2f-%.2f] | %.2fx [%.2f-%.2f] |\n", w.median, w.low, w.high, c.median,
                    c.low, c.high);
      } else {
        std::printf(" | |\n");
      }
    }
    if (k == 1) {
      auto held = [&](int peer, double target, const char* what) {
        if (!e[std::size_t(peer)].present) return;
        const bench::Spread c =
            ratios(e[std::size_t(peer)], e[std::size_t(e[std::size_t(peer)].ours)], true);
        char line[200];
        std::snprintf(line, sizeof line, "%s: %.2fx CPU, median of %d rounds (target %.0fx) %s",
                      what, c.median, rounds, target, c.median >= target ? "met" : "NOT MET");
        targets.push_back(line);
      };
      held(2, 10, "plotout screen as a person runs it vs graph -T png");
      held(3, 5, "plotout screen as a person runs it vs hp2xx -m png");
      held(7, 3, "plotout to the emulated plotter vs hp2xx -m svg");
      std::vector<double> waits;
      for (const Run& r : e[svg].rounds) waits.push_back(r.seconds / r.cpu);
      const bench::Spread w = bench::spread(waits);
      char line[200];
      std::snprintf(line, sizeof line,
                    "plotout to the emulated plotter, wall / CPU: %.2f [%.2f-%.2f] (target at "
                    "most 1.2) %s",
                    w.median, w.low, w.high, w.median <= 1.2 ? "met" : "NOT MET");
      targets.push_back(line);
    }
    rss[k][0] = e[screen].best.max_rss_kb;
    rss[k][1] = e[raw].best.max_rss_kb;
    for (const auto& f : faults) std::printf("FAULT at %ld records: %s\n", n, f.c_str());
    all_ok = all_ok && faults.empty();
    for (auto& x : e) x.best = Run{}, x.rounds.clear();
  }
  for (const char* name :
       {"/plot.plt", "/graph.txt", "/capture.hpgl", "/stdio.hpgl", "/screen.png", "/graph.png",
        "/hp2xx.png", "/plot.svg", "/hp2xx.svg", "/screen.out", "/plotter.out", "/stdio.out",
        "/hp2xx.out", "/stderr.txt", "/screen.keys", "/plotter.keys", "/plconfig.txt"})
    std::remove((dir + name).c_str());
  rmdir(dir.c_str());

  // Memory that does not grow with the file: within 1 MB from 10x fewer records.
  for (int p = 0; p < 2; ++p)
    std::printf("\npeak memory of plotout's %s path: %ld KB at 100,000, %ld KB at 1,000,000: %s",
                p == 0 ? "screen" : "plotter", rss[0][p], rss[1][p],
                rss[1][p] - rss[0][p] < 1024 ? "flat" : "GROWS");
  std::printf("\n\nat 1,000,000 records:\n");
  for (const auto& t : targets) std::printf("%s\n", t.c_str());
  std::printf("\nchecks: %s\n", all_ok ? "passed" : "FAILED");
  return all_ok ? 0 : 1;
}
