// rotate3d against the plain C stdio version of its loop, on point files of
// 100,000 and 1,000,000 records in a realistic mix of forms, in nine rounds
// (the two programs in turns): the best wall and CPU time of each, the median
// of the per-round ratios with their least and most, peak memory of each child
// (ru_maxrss) and that both write the same bytes; then rotate3d alone on
// 10,000,000 points, for its memory.
//
// bench_rotate3d <rotate3d> <rotate3d_stdio> <work folder>
// bench_rotate3d --points <count> <file>: only writes the input.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "measure.h"

namespace {

using bench::keep_best;
using bench::read_all;
using bench::Run;

// A realistic mix: mostly the written form with coordinates of every size;
// a few per cent each of exponent forms, explicit signs, short forms and long
// digits; records split over two lines and records joined on one; then a
// faces section.
void make_points(const std::string& path, long count) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    std::exit(2);
  }
  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> coord(-1000.0, 1000.0);
  for (long i = 1; i <= count; ++i) {
    double x = coord(rng), y = coord(rng) / 100, z = coord(rng) * 1000;
    switch (i % 100) {
      case 1:
      case 2:
      case 3:
        std::fprintf(f, "%ld %.6e %e %.3E\n", i, x, y, z);
        break;
      case 4:
      case 5:
        std::fprintf(f, "%+ld %+f %+f %+f\n", i, x, y, z);
        break;
      case 6:
      case 7:
        std::fprintf(f, "%ld %g %.1f %.0f\n", i, x, y, z);
        break;
      case 8:
        std::fprintf(f, "%ld %.17g %.20f %.15f\n", i, x, y, z);
        break;
      case 9:
        std::fprintf(f, "%ld %f\n  %f\t%f\n", i, x, y, z);
        break;
      case 10:
        std::fprintf(f, "%ld %f %f %f ", i, x, y, z);  // the next record on the same line
        break;
      default:
        std::fprintf(f, "%ld %f %f %f\n", i, x, y, z);
    }
  }
  std::fprintf(f, "\nFaces = \x83\xe0\xa0\xad\xa8:\n1 2 3.\n2 3 4.\n");
  if (std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

// One run of program in dir with the dialogue on standard input.
Run run_once(const std::string& program, const std::string& dir, const std::string& dialogue) {
  Run r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = open(dialogue.c_str(), O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  r = bench::wait_measured(pid, start);
  return r;
}

void write_dialogue(const std::string& path, const char* in, const char* out) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "%s\n%s\n1.5 -2 0.25\n1 2 -3\n37.5\n", in, out);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  // Only the input, for a profile: bench_rotate3d --points COUNT FILE.
  if (argc == 4 && std::strcmp(argv[1], "--points") == 0) {
    make_points(argv[3], std::atol(argv[2]));
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <rotate3d> <rotate3d_stdio> <work folder>\n", argv[0]);
    return 2;
  }
  // The children run in the work folder: programs by their full path.
  char* fast_path = realpath(argv[1], nullptr);
  char* plain_path = realpath(argv[2], nullptr);
  if (!fast_path || !plain_path) {
    std::fprintf(stderr, "%s: program not found\n", fast_path ? argv[2] : argv[1]);
    return 2;
  }
  const std::string fast = fast_path, plain = plain_path, dir = argv[3];
  std::free(fast_path);
  std::free(plain_path);
  mkdir(dir.c_str(), 0755);
  write_dialogue(dir + "/fast.keys", "points.dat", "fast.dat");
  write_dialogue(dir + "/plain.keys", "points.dat", "plain.dat");

  bool all_ok = true;
  long rss[2] = {0, 0};
  bench::Spread cpu_big;
  const long sizes[2] = {100000, 1000000};
  constexpr int rounds = 9;
  std::printf("%-8s %-22s %-22s %-30s %-9s %-9s %s\n", "points", "rotate3d wall / CPU",
              "stdio wall / CPU", "ratio, median [least-most]", "RSS fast", "RSS stdio", "output");
  for (int k = 0; k < 2; ++k) {
    make_points(dir + "/points.dat", sizes[k]);
    // The two programs take turns, so that other load on the machine falls on both alike.
    Run f, p;
    std::vector<double> wall_ratios, cpu_ratios;
    for (int i = 0; i < rounds; ++i) {
      const Run fr = run_once(fast, dir, dir + "/fast.keys");
      const Run pr = run_once(plain, dir, dir + "/plain.keys");
      keep_best(f, fr, i == 0);
      keep_best(p, pr, i == 0);
      wall_ratios.push_back(pr.seconds / fr.seconds);
      cpu_ratios.push_back(pr.cpu / fr.cpu);
    }
    if (!f.ok || !p.ok) {
      std::printf("%-10ld a run failed (rotate3d %s, stdio %s)\n", sizes[k], f.ok ? "ok" : "failed",
                  p.ok ? "ok" : "failed");
      return 1;
    }
    const std::string out = read_all(dir + "/fast.dat");
    const bool same = out == read_all(dir + "/plain.dat");
    // Every record rotated: one line each before the faces section.
    const std::size_t faces = out.find("Faces");
    const bool complete = faces != std::string::npos &&
                          std::count(out.begin(), out.begin() + long(faces), '\n') == sizes[k];
    if (!complete) std::printf("%-10ld not every point was rotated\n", sizes[k]);
    all_ok = all_ok && same && complete;
    rss[k] = f.max_rss_kb;
    const bench::Spread wall = bench::spread(wall_ratios), cpu = bench::spread(cpu_ratios);
    if (k == 1) cpu_big = cpu;
    std::printf(
        "%-8ld %7.3fs / %7.3fs   %7.3fs / %7.3fs   wall %4.1fx [%4.1f-%4.1f] CPU %4.1fx "
        "[%4.1f-%4.1f] %6ld KB %6ld KB %s\n",
        sizes[k], f.seconds, f.cpu, p.seconds, p.cpu, wall.median, wall.low, wall.high, cpu.median,
        cpu.low, cpu.high, f.max_rss_kb, p.max_rss_kb, same ? "identical" : "DIFFERENT");
  }
  // Memory at ten times more points again: rotate3d alone, once.
  make_points(dir + "/points.dat", 10000000);
  const Run big = run_once(fast, dir, dir + "/fast.keys");
  all_ok = all_ok && big.ok;
  std::printf("%-8ld %7.3fs / %7.3fs   (rotate3d alone)                       %6ld KB\n", 10000000L,
              big.seconds, big.cpu, big.max_rss_kb);
  for (const char* name : {"/points.dat", "/fast.dat", "/plain.dat", "/fast.keys", "/plain.keys"})
    std::remove((dir + name).c_str());
  rmdir(dir.c_str());

  // Memory that does not grow with the file: within 1 MB from 100x fewer points.
  const bool flat = rss[1] - rss[0] < 1024 && big.max_rss_kb - rss[0] < 1024;
  // CPU time is what decides: other work on the machine stretches wall time.
  std::printf(
      "\nspeed-up at 1,000,000 points, CPU, median of %d rounds: %.1fx [%.1f-%.1f] (target "
      "12x) %s\n",
      rounds, cpu_big.median, cpu_big.low, cpu_big.high, cpu_big.median >= 12 ? "met" : "NOT MET");
  std::printf(
      "peak memory of rotate3d: %ld KB at 100,000, %ld KB at 1,000,000, %ld KB at 10,000,000 "
      "points: %s\n",
      rss[0], rss[1], big.max_rss_kb, flat ? "flat" : "GROWS");
  std::printf("output bytes: %s\n", all_ok ? "identical" : "DIFFERENT");
  return all_ok && flat ? 0 : 1;
}
