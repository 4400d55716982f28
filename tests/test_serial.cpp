// COM1 and COM2 as a program sees them through INT 14h: each case runs the
// serial_script driver with its own PC_COM1/PC_COM2, since the machine's
// settings are read once per process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run.h"

using namespace testing_support;

namespace {

RunResult serial(const std::vector<std::string>& calls, std::map<std::string, std::string> env) {
  return run("serial_script", {.env = std::move(env), .args = calls, .timeout = 10});
}

}  // namespace

TEST(SerialNoPort, EveryFunctionReportsTimeOut) {
  // Unset, empty, and a port index beyond COM2 (with both set).
  for (const auto& env : std::vector<std::map<std::string, std::string>>{
           {}, {{"PC_COM1", ""}}, {{"PC_COM2", temp_dir("serial") + "/c2"}}}) {
    RunResult r = serial({"init", "0", "E3", "status", "0", "send", "0", "41"}, env);
    EXPECT_EQ(r.out, "8000\n8000\n8000\n");
    EXPECT_EQ(r.status, 0);
  }
  std::string dir = temp_dir("serial");
  RunResult r = serial({"init", "2", "E3", "status", "0xFFFF"},
                       {{"PC_COM1", dir + "/c1"}, {"PC_COM2", dir + "/c2"}});
  EXPECT_EQ(r.out, "8000\n8000\n");
}

TEST(SerialRaw, BytesArriveUnchangedAndThePortIsAlwaysReady) {
  std::string dir = temp_dir("serial");
  std::string all;
  std::string hex;
  for (int b = 0; b < 256; ++b) {
    all += char(b);
    char h[3];
    std::snprintf(h, sizeof h, "%02X", b);
    hex += h;
  }
  RunResult r = serial({"status", "1", "init", "1", "9E", "send", "1", hex, "text", "1", "IN;PU;",
                        "status", "1", "init", "0", "E3"},
                       {{"PC_COM2", dir + "/cap.hpgl"}});
  EXPECT_EQ(r.out, "6130\n6130\n6130\n6130\n6130\n8000\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir + "/cap.hpgl"), all + "IN;PU;");
}

TEST(SerialRaw, NothingIsTouchedUntilThePortIsUsed) {
  std::string dir = temp_dir("serial");
  write_file(dir + "/keep", "old");
  RunResult r = serial({"status", "1"}, {{"PC_COM1", dir + "/keep"}});
  EXPECT_EQ(r.out, "8000\n");
  EXPECT_EQ(read_file(dir + "/keep"), "old");
}

TEST(SerialRaw, FailuresAreReportedOnceThenTimeOut) {
  // A write that fails: the byte and every later call answer time-out.
  RunResult r = serial({"init", "0", "E3", "text", "0", "abc", "status", "0", "text", "0", "d"},
                       {{"PC_COM1", "/dev/full"}});
  EXPECT_EQ(r.out, "6130\n8000\n8000\n8000\n");
  EXPECT_EQ(r.err,
            "pc: /dev/full: write error: No space left on device; the serial port now reports "
            "time-out\n");
  // A path that cannot be opened: reported once, then no port.
  std::string dir = temp_dir("serial");
  r = serial({"init", "0", "E3", "status", "0"}, {{"PC_COM1", dir + "/no/such/dir/cap"}});
  EXPECT_EQ(r.out, "8000\n8000\n");
  EXPECT_EQ(r.err,
            "pc: " + dir + "/no/such/dir/cap: No such file or directory; no serial port there\n");
}
