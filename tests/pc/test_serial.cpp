// COM1 and COM2 as a program sees them through INT 14h: each case runs the
// serial_script driver with its own PC_COM1/PC_COM2, since the machine's
// settings are read once per process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "com/svg_drawing.h"
#include "hpgl/plotter.h"
#include "plotter_line.h"
#include "pty_run.h"
#include "run.h"
#include "texts.h"

using namespace testing_support;
using testing_support::plotout_texts::plotter_not_ready;
using testing_support::serial_texts::no_modem_lines;
namespace fs = std::filesystem;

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
  // COM1 is not set: one line says which setting connects it.
  EXPECT_EQ(r.err,
            "pc: PC_COM1 is not set: no serial port (PC_COM1=plot.svg connects a plotter that "
            "draws)\n");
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
  // A setting with control bytes in it is reported with them escaped.
  r = serial({"init", "0", "E3"}, {{"PC_COM1", dir + "/no/\x1b[2J\x07"}});
  EXPECT_EQ(r.err,
            "pc: " + dir + "/no/\\x1B[2J\\x07: No such file or directory; no serial port there\n");
}

namespace {

// A pseudo-terminal: the program opens the slave as its serial device, the
// test holds the master as the far end.
struct Pty : PtyPair {
  Pty() {
    EXPECT_TRUE(ok());
    close_slave();
  }
  termios settings() const {
    termios t{};
    EXPECT_EQ(tcgetattr(master, &t), 0);
    return t;
  }
  std::string received() const {
    std::string bytes;
    pollfd p{master, POLLIN, 0};
    char buf[4096];
    while (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      bytes.append(buf, std::size_t(n));
    }
    return bytes;
  }
};

}  // namespace

// Runs the driver with its COM1 on the pty; once the far end has received
// expect (the program then sleeps), calls during(), then lets the program end.
RunResult with_far_end(Pty& pty, const std::vector<std::string>& calls, const std::string& expect,
                       const std::function<void()>& during,
                       std::map<std::string, std::string> env = {}) {
  env["PC_COM1"] = pty.name;
  RunResult r;
  std::thread program([&] { r = serial(calls, env); });
  std::string got;
  // Until the program has opened its end, the master reads as hung up.
  for (int i = 0; i < 250 && got.size() < expect.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got += pty.received();
  }
  EXPECT_EQ(got, expect);
  during();
  program.join();
  return r;
}

TEST(SerialDevice, InitByteSetsTheLineAndBytesArrive) {
  struct Case {
    std::string init;
    speed_t speed;
    tcflag_t frame;  // size, parity and stop bits asked for
  };
  const std::vector<Case> cases = {
      {"CA", B4800, CS7 | PARENB | PARODD},  // 4800 baud, odd, 1 stop bit, 7 bits
      {"E3", B9600, CS8},                    // 9600 8N1
      {"9E", B1200, CS7 | PARENB | CSTOPB},  // 1200 baud, even, 2 stop bits, 7 bits
      {"12", B110, CS7},                     // parity 10: none
      {"7D", B600, CS6 | PARENB | CSTOPB},   // 600 baud, even, 2 stop bits, 6 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.init);
    Pty pty;
    std::string log = temp_dir("serial") + "/termios";
    // No modem lines on a pseudo-terminal: DSR and CTS count as raised, said
    // once; nothing waiting to go out; nothing come in.
    RunResult r = with_far_end(
        pty,
        {"init", "0", c.init, "text", "0", "IN;PU;\n\r", "send", "0", "00FF", "status", "0",
         "sleep", "300"},
        std::string("IN;PU;\n\r\0\xFF", 10),
        [&] {
          termios t = pty.settings();
          EXPECT_EQ(cfgetospeed(&t), c.speed);
          EXPECT_EQ(cfgetispeed(&t), c.speed);
          EXPECT_EQ(t.c_cflag & CSTOPB, c.frame & CSTOPB);
          std::string asked = read_file(log);
          ASSERT_FALSE(asked.empty());
          asked.pop_back();
          EXPECT_EQ(std::strtoul(asked.substr(asked.rfind('\n') + 1).c_str(), nullptr, 8), c.frame)
              << asked;
          // Raw: bytes unchanged, no flow control of any kind, no echo.
          EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
          EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
          EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        },
        {{"SERIAL_SCRIPT_TERMIOS", log}});
    EXPECT_EQ(r.out, "6030\n6030\n6030\n6030\n");
    EXPECT_EQ(r.err, no_modem_lines(pty.name));
  }
}

TEST(SerialDevice, DataReadyWhenTheFarEndHasSentSomething) {
  Pty pty;
  ASSERT_EQ(write(pty.master, "?", 1), 1);
  RunResult r = serial({"init", "1", "E3", "status", "1"}, {{"PC_COM2", pty.name}});
  EXPECT_EQ(r.out, "6130\n6130\n");
}

TEST(SerialDevice, AVanishedDeviceIsReportedOnceThenTimesOut) {
  Pty pty;
  // The far end goes away while the program runs: it has sent A, then waits.
  RunResult r = with_far_end(pty,
                             {"init", "0", "E3", "text", "0", "A", "sleep", "700", "text", "0",
                              "BC", "status", "0", "init", "0", "E3"},
                             "A", [&] { pty.close_master(); });
  EXPECT_EQ(r.out, "6030\n6030\n8000\n8000\n8000\n");
  // One message, naming the device, after the one on its modem lines.
  ASSERT_EQ(r.err.rfind(no_modem_lines(pty.name), 0), 0u) << r.err;
  const std::string failed = r.err.substr(no_modem_lines(pty.name).size());
  EXPECT_EQ(std::count(failed.begin(), failed.end(), '\n'), 1) << r.err;
  EXPECT_EQ(failed.rfind("pc: " + pty.name + ": ", 0), 0u) << r.err;
  EXPECT_NE(failed.find("the serial port now reports time-out"), std::string::npos) << r.err;
}

// The port's flow setting on the line: the driver pauses on the plotter's XOFF
// only under xon-xoff (which takes XOFF and XON off the data), and obeys CTS
// only under rts-cts; the default leaves the handshake to the program, and
// says once that a pty's missing modem lines leave nothing to hold it back.
TEST(SerialDevice, FlowSettingSetsTheLineAndXoffPausesIt) {
  struct Case {
    const char* flow;  // null: not set
    bool ixon, crtscts;
  };
  const Case cases[] = {{nullptr, false, false},
                        {"dsr-cts", false, false},
                        {"xon-xoff", true, false},
                        {"rts-cts", false, true},
                        {"none", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flow ? c.flow : "unset");
    Pty pty;
    std::map<std::string, std::string> env = {{"PC_COM1", pty.name}};
    if (c.flow) env["PC_COM1_FLOW"] = c.flow;
    RunResult r;
    std::thread program([&] {
      r = serial(
          {"init", "0", "E3", "text", "0", "S", "sleep", "400", "text", "0", "AB", "status", "0"},
          env);
    });
    std::string got;
    for (int i = 0; i < 250 && got.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      got += pty.received();
    }
    EXPECT_EQ(got, "S");
    termios t = pty.settings();
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.ixon);
    EXPECT_EQ(t.c_iflag & (IXOFF | IXANY), 0u);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.crtscts);
    // XOFF while the program sleeps: then its bytes wait, or go as usual.
    ASSERT_EQ(write(pty.master, "\x13", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::string while_off = pty.received();
    ASSERT_EQ(write(pty.master, "\x11", 1), 1);
    std::string after_on;
    for (int i = 0; i < 100 && while_off.size() + after_on.size() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      after_on += pty.received();
    }
    program.join();
    if (c.ixon) {
      EXPECT_EQ(while_off, "");
      EXPECT_EQ(after_on, "AB");
      EXPECT_EQ(r.out, "6030\n6030\n6030\n6030\n");  // XOFF and XON are not data
    } else {
      EXPECT_EQ(while_off + after_on, "AB");
      EXPECT_EQ(while_off, "AB");
      EXPECT_EQ(r.out, "6030\n6030\n6130\n6130\n");  // the XOFF byte came as data
    }
    const bool dsr_cts = !c.flow || std::string(c.flow) == "dsr-cts";
    EXPECT_EQ(r.err, dsr_cts ? no_modem_lines(pty.name) : "");
  }
  RunResult r =
      serial({"status", "0"}, {{"PC_COM1", temp_dir("serial") + "/cap"}, {"PC_COM1_FLOW", "rts"}});
  EXPECT_NE(r.err.find("PC_COM1_FLOW=rts: unknown flow (" + setting_words("PC_COM1_FLOW") +
                       "); "
                       "using dsr-cts"),
            std::string::npos)
      << r.err;
}

namespace {

// An HP-GL plotter on the far side of a pty: it answers the queries the probe
// makes, late_ms after each, and keeps every byte it is sent.
class SimulatedPlotter {
 public:
  explicit SimulatedPlotter(int master, int late_ms = 0)
      : master_(master), late_ms_(late_ms), thread_([this] { serve(); }) {}
  ~SimulatedPlotter() {
    stop_ = true;
    thread_.join();
  }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  int identities() const { return identities_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
      char c;
      if (read(master_, &c, 1) != 1) continue;
      std::string s;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_ += c;
        s = seen_;
      }
      const std::string esc = "\x1B.";
      std::string reply;
      if (s.ends_with("OI;")) {
        reply = "7475A\r";
        ++identities_;
      } else if (s.ends_with("OS;")) {
        reply = "24\r";
      } else if (s.ends_with("OH;")) {
        reply = "0,0,11040,7721\r";
      } else if (s.ends_with(esc + "L") || s.ends_with(esc + "B")) {
        reply = "1024\r";
      }
      if (!reply.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(late_ms_));
        EXPECT_EQ(write(master_, reply.data(), reply.size()), ssize_t(reply.size()));
      }
    }
  }
  int master_;
  int late_ms_;
  std::atomic<bool> stop_{false};
  std::atomic<int> identities_{0};
  std::mutex mutex_;
  std::string seen_;
  std::thread thread_;
};

}  // namespace

// The README's steps for a plotter on a USB adapter, against a plotter
// simulated on the far side of a pty: without an answer waiting, plotout stops
// at initialisation as on the PC; with the port held open, the probe's
// --wake leaves the identity waiting, and the plot goes out byte for byte.
// The plotter answers 300 ms late and the steps follow each other at once, as
// a script runs them: --wake returns only once the answer is there.
TEST(SerialDevice, ReadmeStepsForARealPlotter) {
  std::string dir = temp_dir("serial");
  write_file(dir + "/f.plt", "0 0 0\n1 0 1\n1 1 1\n");
  write_file(dir + "/plconfig.txt", "1 9600 0 1 8\n");
  const std::string stream = "IN;PU;PA0000,0000;PD;PA0800,0000;PA0800,0800;PU;";
  auto run_plotout = [&](const std::string& slave) {
    return run("plotout", {.input = "f.plt\nnyy800\ny",
                           .env = {{"PC_COM1", slave}, {"PC_COM_WAIT", "2"}},
                           .cwd = dir});
  };
  {
    Pty pty;
    SimulatedPlotter plotter(pty.master);
    RunResult r = run_plotout(pty.name);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\nОшибка инициализации : AH = 60H\n")) << r.out;
    EXPECT_EQ(plotter.received(), "");
  }
  Pty pty;
  SimulatedPlotter plotter(pty.master, 300);
  // 1. exec 3<>/dev/ttyUSB0: the port stays open between the programs.
  int held = open(pty.name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // 2. hpgl_probe: the plotter answers.
  RunResult r = run("hpgl_probe", {.env = {{"PC_COM1", pty.name}}, .cwd = dir});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, probe_texts::a4_7475a);
  // 2b. hpgl_probe --diagnose: no modem lines on a pty, no XOFF, and the
  // buffer queries answered: poll fits.
  r = run("hpgl_probe", {.env = {{"PC_COM1", pty.name}, {"PC_COM_WAIT", "2"}},
                         .cwd = dir,
                         .args = {"--diagnose"},
                         .timeout = 30});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      r.out.ends_with("\nPC_COM1_FLOW:     poll (the driver asks the plotter's free buffer "
                      "before each block)\n"))
      << r.out;
  // 3. hpgl_probe --wake: the identity is asked for, its answer read, and
  // asked for again and left waiting.
  r = run("hpgl_probe", {.env = {{"PC_COM1", pty.name}}, .cwd = dir, .args = {"--wake"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "COM1, 9600 baud, 8 data bits, no parity, 1 stop bit\n"
            "asked for the identity: the answer waits on the line while the port stays open\n");
  EXPECT_EQ(plotter.identities(), 4);
  const std::string before = plotter.received();
  EXPECT_TRUE(before.ends_with("OI;")) << before;
  // 4. plotout: data ready, and exactly its stream reaches the plotter.
  r = run_plotout(pty.name);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("\n3 точек\n")) << r.out;
  std::string after;
  for (int i = 0; i < 100 && after.size() < stream.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = plotter.received().substr(before.size());
  }
  EXPECT_EQ(after, stream);
  // The answer is still unread: the next run plots too.
  r = run_plotout(pty.name);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (int i = 0; i < 100 && after.size() < 2 * stream.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = plotter.received().substr(before.size());
  }
  EXPECT_EQ(after, stream + stream);
  close(held);
  fs::remove_all(dir);
}

namespace {

// What a far end answers to send bytes on and on from then on.
const std::string flood = "(flood)";

// A far end on a pty that answers what it has seen so far with reply(seen)
// (empty: nothing; flood: endless bytes), and keeps every byte.
class ScriptedFarEnd {
 public:
  ScriptedFarEnd(int master, std::function<std::string(const std::string&)> reply)
      : master_(master), reply_(std::move(reply)), thread_([this] { serve(); }) {}
  ~ScriptedFarEnd() {
    stop_ = true;
    thread_.join();
  }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void serve() {
    bool flooding = false;
    while (!stop_) {
      if (flooding) {  // on and on, without a carriage return
        pollfd out{master_, POLLOUT, 0};
        const std::string noise(64, 'x');
        if (poll(&out, 1, 20) > 0 && (out.revents & POLLOUT))
          flooding = write(master_, noise.data(), noise.size()) > 0;
      }
      pollfd p{master_, POLLIN, 0};
      char c;
      if (poll(&p, 1, flooding ? 0 : 20) <= 0 || !(p.revents & POLLIN) ||
          read(master_, &c, 1) != 1) {
        if (!flooding) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      std::string seen;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen = seen_ += c;
      }
      std::string r = reply_(seen);
      if (r == flood) {
        flooding = true;
      } else if (!r.empty()) {
        EXPECT_EQ(write(master_, r.data(), r.size()), ssize_t(r.size()));
      }
    }
  }
  int master_;
  std::function<std::string(const std::string&)> reply_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string seen_;
  std::thread thread_;
};

const std::string ask_free = "\x1B.B";

}  // namespace

// PC_COMn_FLOW=poll: before each block the driver asks the plotter for its
// free buffer and sends no more than that; asked again while it is full; the
// answers to its own questions never reach the program, the plotter's
// answers to the program's do. A plotter full for PC_COM_WAIT, or one that
// never answers (or sends on and on without an answer), is said once and the
// port answers time-out, DSR and CTS raised as this flow reads them.
TEST(SerialDevice, PollSendsBlocksNoLargerThanTheFreeBuffer) {
  const std::string silent =
      "the plotter does not answer ESC . B (its free buffer) within "
      "PC_COM_WAIT";
  struct Case {
    const char* what;
    std::vector<std::string> frees;  // ESC . B answered with these in turn (then the last)
    std::vector<std::string> calls;
    std::string out, sent;
    std::string said;  // why the port failed (empty: it did not)
  };
  const std::vector<Case> cases = {
      {"blocks",
       {"0\r", "\n3\r", "2\r", "60\r"},
       {"init", "0", "E3", "text", "0", "OI;PA1,2;", "read", "0", "status", "0"},
       "6030\n6130\n7475A\n6030\n",
       ask_free + ask_free + "OI;" + ask_free + "PA" + ask_free + "1,2;",
       ""},
      {"full",
       {"0\r"},
       {"init", "0", "E3", "text", "0", "AB", "status", "0"},
       "6030\n8030\n8030\n",
       "",
       "the plotter's buffer has stayed full for PC_COM_WAIT (ESC . B answers 0)"},
      {"silent",
       {},
       {"init", "0", "E3", "text", "0", "AB", "status", "0"},
       "6030\n8030\n8030\n",
       ask_free,
       silent},
      {"babbling",
       {flood},
       {"init", "0", "E3", "text", "0", "AB", "status", "0"},
       "6030\n8030\n8030\n",
       ask_free,
       silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    std::atomic<std::size_t> asked{0};
    ScriptedFarEnd far(pty.master, [&](const std::string& seen) -> std::string {
      if (seen.ends_with("OI;")) return "7475A\r";
      if (!seen.ends_with(ask_free) || c.frees.empty()) return "";
      return c.frees[std::min(asked++, c.frees.size() - 1)];
    });
    RunResult r =
        serial(c.calls, {{"PC_COM1", pty.name}, {"PC_COM1_FLOW", "poll"}, {"PC_COM_WAIT", "0.3"}});
    EXPECT_EQ(r.out, c.out);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string sent = far.received();
    if (c.sent.empty()) {  // asked and asked, and nothing sent
      EXPECT_GT(sent.size(), 3 * ask_free.size());
      EXPECT_EQ(sent.find_first_not_of(ask_free), std::string::npos) << sent;
    } else {
      EXPECT_EQ(sent, c.sent);
    }
    EXPECT_EQ(r.err, c.said.empty() ? ""
                                    : "pc: " + pty.name + ": " + c.said +
                                          "; the serial port now reports time-out\n");
  }
}

namespace {

// How often a query may go while the plotter is full: once the line has
// carried ESC . B and the answer "0\r", 10 bits a character.
double queries_at_most(double seconds, int baud) { return seconds * baud / (5 * 10.0) + 2; }

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

}  // namespace

// plotout on a plotter that holds the line for good, under the flows that
// read DSR and CTS as raised: the port gives up once PC_COM_WAIT has passed
// (under poll the plotter is asked at the line's pace meanwhile), and plotout
// says at once that the plotter is not ready, blaming neither DSR nor CTS.
TEST(SerialDevice, APlotterThatHoldsTheLineIsGivenUpOnceTheWaitIsOver) {
  const double wait = 1;
  struct Case {
    const char* flow;
    std::string when, reply;  // the far end's answer once it has seen when
    bool hang_up;             // or it goes away then
    std::string said;
    double least;  // seconds the run takes at least
  };
  const std::vector<Case> cases = {
      {"poll", ask_free, "0\r", false,
       "the plotter's buffer has stayed full for PC_COM_WAIT (ESC . B answers 0)", wait},
      {"xon-xoff", "IN;", "\x13", false, "the device takes no more bytes", wait},
      {"none", "IN;", "", true, "the device has gone", 0},
  };
  // Far longer than what plotout sends before the far end acts, however busy the machine.
  std::string plot;
  for (int i = 0; i < 3000; ++i)
    plot += std::to_string(i % 10) + " " + std::to_string(i / 10 % 10) + (i ? " 1\n" : " 0\n");
  std::string dir = temp_dir("serial");
  write_file(dir + "/f.plt", plot);
  write_file(dir + "/plconfig.txt", "1 1200 0 1 8\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flow);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    set_raw(pty.slave);
    // A byte from the plotter waits in the line: data ready, as initialisation wants.
    ASSERT_EQ(write(pty.master, "x", 1), 1);
    std::atomic<bool> stop{false};
    std::string seen;
    std::thread far_end([&] {
      while (!stop) {
        pollfd p{pty.master, POLLIN, 0};
        char b;
        if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN) || read(pty.master, &b, 1) != 1) continue;
        seen += b;
        if (!seen.ends_with(c.when)) continue;
        if (c.hang_up) return pty.close_master();
        EXPECT_EQ(write(pty.master, c.reply.data(), c.reply.size()), ssize_t(c.reply.size()));
      }
    });
    Timed t = timed_run(
        "plotout", {.input = "f.plt\nnyy800\ny",
                    .env = {{"PC_COM1", pty.name}, {"PC_COM1_FLOW", c.flow}, {"PC_COM_WAIT", "1"}},
                    .cwd = dir,
                    .timeout = 10});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    far_end.join();
    EXPECT_EQ(t.r.status, 1);
    EXPECT_TRUE(t.r.out.ends_with(plotter_not_ready)) << t.r.out;
    EXPECT_EQ(t.r.out.find("DSR"), std::string::npos) << t.r.out;
    EXPECT_EQ(t.r.err,
              "pc: " + pty.name + ": " + c.said + "; the serial port now reports time-out\n");
    EXPECT_GE(t.wall, c.least);
    EXPECT_LE(t.wall, wait + 0.8);
    if (std::string(c.flow) == "poll") {
      // Asked again while full, never back to back; nothing else sent.
      const std::size_t queries = count_of(seen, ask_free);
      EXPECT_GT(queries, 3u);
      EXPECT_LE(double(queries), queries_at_most(t.wall, 1200));
      EXPECT_EQ(seen.size(), queries * ask_free.size()) << seen;
    }
  }
  fs::remove_all(dir);
}

// A plotter whose mechanics free its small buffer a byte at a time, slower
// than the line: under poll it gets every byte, none lost, and the driver
// asks it while it is full no faster than the line carries question and answer.
TEST(SerialDevice, PollFeedsASlowPlotterEveryByte) {
  constexpr std::size_t buffer = 16;
  constexpr double byte_seconds = 0.01;  // the mechanics take a byte in 10 ms
  std::string text;
  for (int i = 0; text.size() < 200; ++i) text += "PA" + std::to_string(i) + ",0;";
  Pty pty;
  using clock = std::chrono::steady_clock;
  std::size_t lost = 0, full = 0;
  std::string data, received;  // what reaches the buffer, and the line
  double level = 0;
  auto last = clock::now();
  RunResult r;
  double seconds = 0;
  {
    ScriptedFarEnd far(pty.master, [&](const std::string& seen) -> std::string {
      const auto now = clock::now();
      level =
          std::max(0.0, level - std::chrono::duration<double>(now - last).count() / byte_seconds);
      last = now;
      if (seen.ends_with(ask_free)) {
        const std::size_t free = buffer - std::size_t(std::ceil(level));
        if (free == 0) ++full;
        return std::to_string(free) + "\r";
      }
      const char b = seen.back();
      if (b == '\x1B' || (b == '.' && seen.ends_with("\x1B."))) return "";
      if (level + 1 > double(buffer))
        ++lost;
      else
        level += 1, data += b;
      return "";
    });
    const auto start = clock::now();
    r = serial({"init", "0", "E3", "text", "0", text},
               {{"PC_COM1", pty.name}, {"PC_COM1_FLOW", "poll"}, {"PC_COM_WAIT", "2"}});
    seconds = std::chrono::duration<double>(clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    received = far.received();
  }
  EXPECT_EQ(r.out, "6030\n6030\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(data, text);
  EXPECT_EQ(received.size(), text.size() + count_of(received, ask_free) * ask_free.size());
  EXPECT_GT(full, 0u);  // it was full, and asked again
  EXPECT_LE(double(full), queries_at_most(seconds, 9600));
}

namespace {

// The emulated plotter's model behind a pty, as a real plotter that ignores
// its own handshake: every byte the line carries goes to it and its answers
// come back. It runs in modelled time (each byte takes the line's time at
// 9600 baud), so what it loses depends on what is sent, not on how fast
// this machine runs.
class ModelOnPty {
 public:
  ModelOnPty(int master, std::size_t buffer)
      : master_(master),
        plotter_({.buffer = buffer, .handshake = false, .paper = pc::plot::Paper::a4}, drawing_),
        thread_([this] { serve(); }) {}
  ~ModelOnPty() { stop(); }
  // Once the line is quiet: what the plot cost, and its ink.
  pc::plot::Figures finish(std::string& svg) {
    stop();
    plotter_.end();
    pc::plot::Figures f = plotter_.figures();
    plotter_.language().flush_ink();
    std::FILE* out = std::tmpfile();
    EXPECT_TRUE(out && drawing_.write(out, pc::hpgl::sheet_of(pc::plot::Paper::a4)));
    std::rewind(out);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) svg.append(buf, n);
    std::fclose(out);
    return f;
  }

 private:
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void serve() {
    // The line empty for a while after the end: every byte has been taken.
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      unsigned char buf[256];
      ssize_t n = 0;
      if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN) ||
          (n = read(master_, buf, sizeof buf)) <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) {
        plotter_.receive(buf[i]);
        while (plotter_.answering()) {
          const char a = char(plotter_.answer());
          EXPECT_EQ(write(master_, &a, 1), 1);
        }
      }
    }
  }
  int master_;
  pc::SvgDrawing drawing_;
  pc::plot::SerialPlotter<pc::hpgl::HP7475A> plotter_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::vector<std::string> ink_of(const std::string& svg) {
  std::vector<std::string> v;
  for (std::size_t at = 0; (at = svg.find("<path stroke=", at)) != std::string::npos; ++at)
    v.push_back(svg.substr(at, svg.find("/>", at) - at));
  return v;
}

}  // namespace

// A 7440A's 60-byte buffer behind an adapter without flow control, end to
// end: the README's steps (the port held open, --wake, plotout) under poll
// lose no byte and draw what the emulated plotter draws with its handshake
// kept; under none the plotter loses hundreds.
TEST(SerialDevice, PollLosesNothingWhereNoneLosesHundreds) {
  std::string plot;  // 60 records 20 mm or more apart: the mechanics fall far behind the line
  for (int i = 0; i < 60; ++i)
    plot += std::to_string(i % 2) + " " + std::to_string((i / 2) % 7) + (i ? " 1\n" : " 0\n");
  std::string dir = temp_dir("serial");
  write_file(dir + "/f.plt", plot);
  write_file(dir + "/plconfig.txt", "1 9600 0 1 8\n");
  const std::string input = "f.plt\nnyy800\ny";
  RunResult r =
      run("plotout", {.input = input,
                      .env = {{"PC_COM1", dir + "/kept.svg"}, {"PC_PLOTTER_BUFFER", "60"}},
                      .cwd = dir});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> kept = ink_of(read_file(dir + "/kept.svg"));
  ASSERT_EQ(kept.size(), 1u);
  for (const char* flow : {"poll", "none"}) {
    SCOPED_TRACE(flow);
    Pty pty;
    ModelOnPty plotter(pty.master, 60);
    int held = open(pty.name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::map<std::string, std::string> env = {
        {"PC_COM1", pty.name}, {"PC_COM1_FLOW", flow}, {"PC_COM_WAIT", "2"}};
    r = run("hpgl_probe", {.env = env, .cwd = dir, .args = {"--wake"}, .timeout = 10});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run("plotout", {.input = input, .env = env, .cwd = dir, .timeout = 60});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with("\n60 точек\n")) << r.out;
    EXPECT_EQ(r.err, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string svg;
    const pc::plot::Figures f = plotter.finish(svg);
    if (std::string(flow) == "poll") {
      EXPECT_EQ(f.bytes_lost, 0u);
      EXPECT_EQ(ink_of(svg), kept);
    } else {
      EXPECT_GT(f.bytes_lost, 200u);
      EXPECT_NE(ink_of(svg), kept);
    }
    close(held);
  }
  fs::remove_all(dir);
}
