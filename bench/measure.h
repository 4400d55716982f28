// What the benchmark drivers share: one timed run of a child process and the
// best of several.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct Run {
  double seconds = 0;  // wall clock
  double cpu = 0;      // user and system time of the child
  long max_rss_kb = 0;
  bool ok = false;  // exit status 0
  int status = 0;   // as wait gives it
};

// Waits for the child started at start and measures it.
inline Run wait_measured(pid_t pid, std::chrono::steady_clock::time_point start) {
  Run r;
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.max_rss_kb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.status = status;
  return r;
}

// Keeps the best times and the highest peak memory.
inline void keep_best(Run& best, const Run& r, bool first) {
  if (first || r.seconds < best.seconds) best.seconds = r.seconds;
  if (first || r.cpu < best.cpu) best.cpu = r.cpu;
  if (r.max_rss_kb > best.max_rss_kb) best.max_rss_kb = r.max_rss_kb;
  best.ok = r.ok && (first || best.ok);
}

// Ratios taken round by round (the programs run in turns, so that a change of
// the machine's speed falls on both of a round alike): their median, which one
// slow or lucky round does not move, and the least and the most.
struct Spread {
  double median = 0, low = 0, high = 0;
};
inline Spread spread(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.low = v.front();
  s.high = v.back();
  return s;
}

// The programs named, by their full paths: the runs start in a work folder.
// False, after saying which, when one is not found.
inline bool full_paths(char** names, int count, std::string* paths) {
  for (int i = 0; i < count; ++i) {
    char* p = realpath(names[i], nullptr);
    if (!p) {
      std::fprintf(stderr, "%s: program not found\n", names[i]);
      return false;
    }
    paths[i] = p;
    std::free(p);
  }
  return true;
}

inline std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace bench
