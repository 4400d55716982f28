// The time a sender waits for the plotter: the BIOS timer's tick count (INT 1Ah
// and the BIOS data area), the ports' time-outs in the data area, and plotout's
// wait for DSR and CTS counted in those ticks. The local time of day is set
// for a run through TZ, so that a run can start just before midnight.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "run.h"
#include "texts.h"

using namespace testing_support;
using namespace testing_support::plotout_texts;

namespace {

constexpr double ticks_per_second = 1193182.0 / 65536.0;
constexpr long ticks_per_day = 0x1800B0;

// A TZ under which the local time of day is `local` seconds now. Waits for the
// next whole second of the host's clock first, so that the run starts at the
// beginning of that second.
std::string tz_at(long local) {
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

double cpu_of_children() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Timed timed_run(const std::string& name, const RunOptions& options) {
  Timed t;
  double cpu = cpu_of_children();
  auto start = std::chrono::steady_clock::now();
  t.r = run(name, options);
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpu = cpu_of_children() - cpu;
  return t;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  for (std::size_t from = 0; from < s.size();) {
    std::size_t end = s.find('\n', from);
    if (end == std::string::npos) end = s.size();
    v.push_back(s.substr(from, end - from));
    from = end + 1;
  }
  return v;
}

long hex(const std::string& s) { return std::strtol(s.c_str(), nullptr, 16); }

}  // namespace

// The count is the time of day in ticks; the data area holds the same count
// after each read, and the midnight flag is clear when no midnight passed.
TEST(BiosTimer, CountIsTheTimeOfDayAndTheDataAreaAgrees) {
  const long local = 10 * 3600;
  RunResult r = run("serial_script", {.env = {{"TZ", tz_at(local)}}, .args = {"ticks", "ticks"}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> l = lines(r.out);
  ASSERT_EQ(l.size(), 4u) << r.out;
  for (int read = 0; read < 2; ++read) {
    std::string count = l[2 * read].substr(0, 8);
    EXPECT_EQ(l[2 * read], count + " 00") << "INT 1Ah: count and AL";
    EXPECT_EQ(l[2 * read + 1], count + " 00") << "data area: count and flag";
  }
  // Started at the beginning of the second; the first read comes within two seconds.
  long first = hex(l[0]);
  EXPECT_GE(first, long(local * ticks_per_second));
  EXPECT_LE(first, long((local + 2) * ticks_per_second));
  EXPECT_GE(hex(l[2]), first);
}

// A wait by polling the count takes as long as its ticks at 18.2 a second,
// and the machine naps between reads instead of spinning a host core.
TEST(BiosTimer, TicksComeAtTheTimersRateAndAPollingWaitNaps) {
  const int n = 18;  // about one second
  Timed t = timed_run("serial_script", {.args = {"wait", std::to_string(n)}});
  ASSERT_EQ(t.r.status, 0) << t.r.err;
  EXPECT_EQ(t.r.out, "18 ticks, 0 midnights\n");
  EXPECT_GE(t.wall, n / ticks_per_second);
  EXPECT_LE(t.wall, n / ticks_per_second + 0.8);  // the wait for the first change, start-up, load
  EXPECT_LT(t.cpu, t.wall / 4) << "wall " << t.wall << " s";
}

// At 1800B0h ticks the count starts again from 0, and the first read after
// it has the midnight flag, once.
TEST(BiosTimer, MidnightStartsTheCountAgainAndIsFlaggedOnce) {
  const long local = 86400 - 3;
  RunResult r = run("serial_script",
                    {.env = {{"TZ", tz_at(local)}}, .args = {"ticks", "wait", "73", "ticks"}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> l = lines(r.out);
  ASSERT_EQ(l.size(), 5u) << r.out;
  long before = hex(l[0]);
  EXPECT_GE(before, long(local * ticks_per_second));
  ASSERT_LT(before, ticks_per_day - 20) << "started too late to see midnight";
  EXPECT_EQ(l[2], "73 ticks, 1 midnights");
  // Up to two ticks to the change the wait starts from, 73 more, and at most
  // one while the driver goes on.
  long after = hex(l[3]);
  long expected = before + 1 + 73 - ticks_per_day;
  EXPECT_GE(after, expected);
  EXPECT_LE(after, expected + 2);
  EXPECT_EQ(l[3].substr(8), " 00");
  EXPECT_EQ(l[4], l[3]);
}

// The time-out bytes of COM1 to COM4 hold PC_COM_WAIT in whole seconds,
// rounded up, from 1 to 255; a bad setting leaves the default of 10.
TEST(SerialTimeOut, DataAreaHoldsTheWaitInWholeSeconds) {
  struct Case {
    const char* wait;  // null: not set
    const char* bytes;
  };
  const Case cases[] = {{nullptr, "0A 0A 0A 0A"}, {"0.2", "01 01 01 01"}, {"1", "01 01 01 01"},
                        {"2.2", "03 03 03 03"},   {"255", "FF FF FF FF"}, {"255.1", "FF FF FF FF"},
                        {"99999", "FF FF FF FF"}, {"-3", "0A 0A 0A 0A"},  {"soon", "0A 0A 0A 0A"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait ? c.wait : "unset");
    std::map<std::string, std::string> env;
    if (c.wait) env["PC_COM_WAIT"] = c.wait;
    RunResult r = run("serial_script", {.env = env, .args = {"timeouts"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(c.bytes) + "\n");
  }
}

// plotout waits for DSR and CTS the whole seconds of the port's time-out, also
// when midnight comes during the wait, napping meanwhile; then it gives up
// with its message.
TEST(PlotoutSerialWait, WaitsTheTimeOutInWholeSecondsAcrossMidnightToo) {
  struct Case {
    const char* wait;
    double seconds;
    long local;  // time of day at the start, -1: the host's
  };
  const Case cases[] = {{"0.2", 1, -1}, {"2", 2, -1}, {"2", 2, 86400 - 1}};
  const std::string stored_9600 =
      "\n\nПараметры последовательного порта по умолчанию:\n\n"
      "Номер последовательного порта:    1\n"
      "Скорость в бодах:              9600\n"
      "Проверка на четность:           нет\n"
      "Количество стоповых бит:          1\n"
      "Длина кода символов:          8 bits\n"
      "Все правильно? (Y/N) : ";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wait) + (c.local < 0 ? "" : " before midnight"));
    std::string dir = temp_dir("serial-wait");
    write_file(dir + "/f.plt", "1 1 1\n");
    write_file(dir + "/plconfig.txt", "1 9600 0 1 8\n");
    // /dev/full: the first byte fails, and the port then answers time-out, DSR and CTS down.
    std::map<std::string, std::string> env = {{"PC_COM1", "/dev/full"}, {"PC_COM_WAIT", c.wait}};
    if (c.local >= 0) env["TZ"] = tz_at(c.local);
    Timed t = timed_run("plotout", {.input = "f.plt\nnyy1\ny", .env = env, .cwd = dir});
    EXPECT_EQ(t.r.status, 1);
    EXPECT_EQ(t.r.out, q_name + q_display + "n" + q_plotter + "y" + stored_9600 + "y\n" +
                           "\nПлоттер не готов: нет сигналов DSR и CTS\n");
    // The count starts within a tick, so the wait may be one tick short.
    EXPECT_GE(t.wall, c.seconds - 1 / ticks_per_second);
    EXPECT_LE(t.wall, c.seconds + 0.8);
    EXPECT_LT(t.cpu, t.wall / 4) << "wall " << t.wall << " s";
  }
}
