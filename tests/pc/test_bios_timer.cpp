// The BIOS timer, INT 1Ah: the tick count of the time of day in the driver
// serial_script, against the BIOS data area and the host's clock. The local
// time of day is set for a run through TZ, so that a run can start just
// before midnight.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "clock.h"
#include "run.h"

using namespace testing_support;

namespace {

constexpr long ticks_per_day = 0x1800B0;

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
