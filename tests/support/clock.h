// The PC's clock as the timer and serial-wait tests see it: the BIOS timer's
// rate, a local time of day chosen for a run, and a run's wall and CPU time.
#pragma once
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "run.h"

namespace testing_support {

inline constexpr double ticks_per_second = 1193182.0 / 65536.0;

// A TZ under which the local time of day is `local` seconds now. Waits for the
// next whole second of the host's clock first, so that the run starts at the
// beginning of that second.
inline std::string tz_at(long local) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::this_thread::sleep_for(std::chrono::nanoseconds(1000000000 - now.tv_nsec));
  clock_gettime(CLOCK_REALTIME, &now);  // not time(), which may lag by a few milliseconds
  long utc = long(now.tv_sec % 86400);
  long offset = ((utc - local) % 86400 + 86400) % 86400;  // west of Greenwich
  char tz[32];
  std::snprintf(tz, sizeof tz, "PCT+%02ld:%02ld:%02ld", offset / 3600, offset / 60 % 60,
                offset % 60);
  return tz;
}

// The run, with its wall time and the CPU time (user and system) of the child.
struct Timed {
  RunResult r;
  double wall = 0, cpu = 0;
};

inline double cpu_of_children() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline Timed timed_run(const std::string& name, const RunOptions& options) {
  Timed t;
  double cpu = cpu_of_children();
  auto start = std::chrono::steady_clock::now();
  t.r = run(name, options);
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpu = cpu_of_children() - cpu;
  return t;
}

}  // namespace testing_support
