// hpgl_view against hp2xx -m svg on one HP-GL file of a million instructions
// of every kind (hpglgen): vectors, arcs, circles, rectangles, wedges with
// hatching, labels, line types, pens and scaling.
//
// Seven rounds, the two taking turns in each so that other load falls on both
// alike: the best wall and CPU time (user + system of the child) of each, the
// median of the per-round ratios (hp2xx / hpgl_view: above 1 hpgl_view is
// ahead) with their least and most, and the peak resident memory. Each run's
// drawing is checked (an SVG that ends) and removed before the next.
//
// bench_hpgl_view <hpgl_view> <hpglgen> <work folder> [instructions]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "measure.h"

namespace {

using bench::Run;

// One run of argv in dir, standard output and error to dir/<name>.out.
Run run_once(const std::vector<std::string>& argv, const std::string& dir,
             const std::string& name) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open((name + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  return bench::wait_measured(pid, start);
}

// The end of a file: whether its drawing was written whole.
bool ends_svg(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char tail[64] = {};
  std::fseek(f, -long(sizeof tail - 1), SEEK_END);
  const std::size_t n = std::fread(tail, 1, sizeof tail - 1, f);
  std::fclose(f);
  return std::string(tail, n).find("</svg>") != std::string::npos;
}

long size_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_hpgl_view <hpgl_view> <hpglgen> <work folder> [n]\n");
    return 2;
  }
  // The programs as found from here: the runs start in the work folder.
  auto absolute = [](const char* path) {
    char* real = realpath(path, nullptr);
    std::string p = real ? real : path;
    std::free(real);
    return p;
  };
  const std::string view = absolute(argv[1]), gen = absolute(argv[2]), dir = argv[3];
  const std::string count = argc > 4 ? argv[4] : "1000000";
  mkdir(dir.c_str(), 0755);
  if (!run_once({gen, count, "mix.hpgl"}, dir, "hpglgen").ok) {
    std::fprintf(stderr, "hpglgen failed\n");
    return 1;
  }
  std::printf("input: %s instructions, %ld bytes of HP-GL\n", count.c_str(),
              size_of(dir + "/mix.hpgl"));
  const std::vector<std::string> jobs[2] = {
      {view, "mix.hpgl", "view.svg"}, {"hp2xx", "-q", "-m", "svg", "-f", "hp2xx.svg", "mix.hpgl"}};
  const char* names[2] = {"hpgl_view", "hp2xx -m svg"};
  const std::string outs[2] = {dir + "/view.svg", dir + "/hp2xx.svg"};
  constexpr int rounds = 7;
  Run best[2];
  long sizes[2] = {0, 0};
  std::vector<double> wall, cpu;
  std::vector<std::string> faults;
  for (int round = 0; round < rounds; ++round) {
    Run r[2];
    for (int j = 0; j < 2; ++j) {
      r[j] = run_once(jobs[j], dir, j ? "hp2xx" : "view");
      if (!r[j].ok) faults.push_back(std::string(names[j]) + " failed");
      if (!ends_svg(outs[j])) faults.push_back(std::string(names[j]) + " wrote no whole SVG");
      sizes[j] = size_of(outs[j]);
      std::remove(outs[j].c_str());
      bench::keep_best(best[j], r[j], round == 0);
    }
    wall.push_back(r[1].seconds / r[0].seconds);
    cpu.push_back(r[1].cpu / r[0].cpu);
  }
  std::printf("%-14s %9s %9s %10s %12s\n", "program", "best wall", "best CPU", "peak RSS",
              "SVG bytes");
  for (int j = 0; j < 2; ++j)
    std::printf("%-14s %8.3fs %8.3fs %7ld KB %12ld\n", names[j], best[j].seconds, best[j].cpu,
                best[j].max_rss_kb, sizes[j]);
  const bench::Spread w = bench::spread(wall), c = bench::spread(cpu);
  std::printf(
      "hp2xx / hpgl_view, median of %d rounds [least-most]: wall %.2fx [%.2f-%.2f], CPU "
      "%.2fx [%.2f-%.2f]\n",
      rounds, w.median, w.low, w.high, c.median, c.low, c.high);
  std::printf("hpgl_view vs hp2xx -m svg: %.2fx CPU (target 2x) %s\n", c.median,
              c.median >= 2 ? "met" : "NOT MET");
  std::remove((dir + "/mix.hpgl").c_str());
  for (const std::string& f : faults) std::printf("fault: %s\n", f.c_str());
  return faults.empty() ? 0 : 1;
}
