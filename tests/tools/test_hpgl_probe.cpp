// hpgl_probe: the questions a person setting up a plotter asks, put to the
// emulated plotter, and the line it reads from plotout's plconfig.txt.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pty_run.h"
#include "run.h"
#include "texts.h"

using namespace testing_support;
using testing_support::serial_texts::no_modem_lines;
namespace fs = std::filesystem;

// plconfig.txt is read as plotout reads it, a DOS text file: a carriage
// return is dropped wherever it stands, even inside a number.
TEST(PlotterProbe, ReadsTheStoredLineAsPlotoutDoes) {
  std::string dir = temp_dir("plotter-probe");
  write_file(dir + "/plconfig.txt", "2 12\r00 2 2 7\r\n");
  RunResult r = run("hpgl_probe",
                    {.env = {{"PC_COM2", dir + "/cap.hpgl"}, {"PC_COM_WAIT", "0.2"}}, .cwd = dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "COM2, 1200 baud, 7 data bits, even parity, 2 stop bits\n");
  EXPECT_EQ(r.err, "hpgl_probe: COM2: no answer to the identity query (OI;)\n");
  fs::remove_all(dir);
}

// The probe asks the emulated plotter what a person setting up a machine
// wants to know; asked only questions, the plotter leaves its file alone.
TEST(PlotterProbe, AsksTheEmulatedPlotter) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // PC_COMn is added
    std::string out;
  };
  const std::vector<Case> cases = {
      {{}, {}, probe_texts::a4_7475a},
      {{"2", "4800"},
       {{"PC_PLOTTER_PAPER", "a3"}, {"PC_PLOTTER_BUFFER", "60"}},
       "COM2, 4800 baud, 8 data bits, no parity, 1 stop bit\n"
       "identity:         7475A\n"
       "status:           24 (initialised, ready for data)\n"
       "hard-clip limits: 0,0,16158,11040 (403.950 x 276.000 mm)\n"
       "free buffer:      60 of 60 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out.substr(0, 4));
    std::string dir = temp_dir("plotter-probe");
    write_file(dir + "/plot.svg", "earlier drawing");
    std::map<std::string, std::string> env = c.env;
    env[c.args.empty() ? "PC_COM1" : "PC_COM2"] = dir + "/plot.svg";
    RunResult r = run("hpgl_probe", {.env = env, .cwd = dir, .args = c.args});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir + "/plot.svg"), "earlier drawing");
    fs::remove_all(dir);
  }
  // The line stored by plotout is the probe's too; a port that answers
  // nothing, and arguments that make no line, are said so.
  std::string dir = temp_dir("plotter-probe");
  write_file(dir + "/plconfig.txt", "2 1200 2 2 7\n");
  RunResult r = run("hpgl_probe",
                    {.env = {{"PC_COM2", dir + "/cap.hpgl"}, {"PC_COM_WAIT", "0.2"}}, .cwd = dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "COM2, 1200 baud, 7 data bits, even parity, 2 stop bits\n");
  EXPECT_EQ(r.err, "hpgl_probe: COM2: no answer to the identity query (OI;)\n");
  EXPECT_EQ(read_file(dir + "/cap.hpgl"), "OI;");
  const std::string usage = "usage: hpgl_probe [--wake | --diagnose] [PORT [BAUD]]\n";
  struct Refused {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Refused& c : std::vector<Refused>{
           {{"3"}, "hpgl_probe: port 3: only 1 (COM1) or 2 (COM2)\n"},
           {{"1", "19200"},
            "hpgl_probe: 19200 baud: only 110, 150, 300, 600, 1200, 2400, 4800 or 9600\n"},
           {{"-h"}, usage},
           {{"1", "2", "3"}, usage}}) {
    r = run("hpgl_probe", {.env = {{"PC_COM1", dir + "/p.svg"}}, .cwd = dir, .args = c.args});
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(dir + "/p.svg"));
  }
  fs::remove_all(dir);
}

namespace {

// A device on the far side of a pty that answers each of the probe's queries
// with the bytes it is given for it (none: it stays silent).
class FarEnd {
 public:
  explicit FarEnd(std::map<std::string, std::string> replies)
      : replies_(std::move(replies)), thread_([this] { serve(); }) {
    EXPECT_TRUE(pty.ok());
    pty.close_slave();
  }
  ~FarEnd() {
    stop_ = true;
    thread_.join();
  }
  PtyPair pty;

 private:
  void serve() {
    std::string seen;
    while (!stop_) {
      pollfd p{pty.master, POLLIN, 0};
      char c;
      // Hung up until the probe opens the line.
      if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN) || read(pty.master, &c, 1) != 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      seen += c;
      for (const auto& [query, reply] : replies_) {
        if (seen.ends_with(query)) {
          EXPECT_EQ(write(pty.master, reply.data(), reply.size()), ssize_t(reply.size()));
        }
      }
    }
  }
  std::map<std::string, std::string> replies_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

// A device whose answers are not a plotter's is said not to be one, its
// bytes shown with every control escaped, and the probe ends with status 1;
// one that sends on and on without a carriage return does not hold it.
TEST(PlotterProbe, AnswersThatAreNotAPlotters) {
  const std::string esc = "\x1B.";
  const std::map<std::string, std::string> good = {{"OI;", "7475A\r"},
                                                   {"OS;", "24\r"},
                                                   {"OH;", "0,0,11040,7721\r"},
                                                   {esc + "L", "1024\r"},
                                                   {esc + "B", "1024\r"}};
  const std::string identity = "identity query (OI;) is not a plotter's: ";
  const std::string model =
      "; a plotter answers OI; with its model in printable characters (such as 7475A) and a "
      "carriage return\n";
  struct Case {
    std::string query, reply, said;
  };
  const std::vector<Case> cases = {
      {"OI;", "\x1B[2J\x1B]0;x\x07\r", identity + "\"\\x1B[2J\\x1B]0;x\\x07\"" + model},
      {"OI;", "74\xC2\x9B?25l\x9B\xFF\r", identity + "\"74\\xC2\\x9B?25l\\x9B\\xFF\"" + model},
      {"OI;", "\r", identity + "\"\"" + model},
      {"OI;", "7475A", identity + "\"7475A\" (no carriage return)" + model},
      {"OI;", std::string(200, 'A'),
       identity + "\"" + std::string(80, 'A') + "\"... (no carriage return in 80 bytes)" + model},
      {"OS;", "ready\r",
       "status query (OS;) is not a plotter's: \"ready\"; a plotter answers OS; with a number "
       "from 0 to 255 and a carriage return\n"},
      {"OS;", "256\r",
       "status query (OS;) is not a plotter's: \"256\"; a plotter answers OS; with a number "
       "from 0 to 255 and a carriage return\n"},
      {"OH;", "0,0,11040\r",
       "hard-clip limits query (OH;) is not a plotter's: \"0,0,11040\"; a plotter answers OH; "
       "with four whole numbers and commas (such as 0,0,11040,7721) and a carriage return\n"},
      {esc + "B", "-1\r",
       "free buffer query (ESC . B) is not a plotter's: \"-1\"; a plotter answers ESC . B with a "
       "number of bytes and a carriage return\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::map<std::string, std::string> replies = good;
    replies[c.query] = c.reply;
    FarEnd device(replies);
    RunResult r = run("hpgl_probe", {.env = {{"PC_COM1", device.pty.name}, {"PC_COM_WAIT", "0.5"}},
                                     .cwd = temp_dir("plotter-probe"),
                                     .timeout = 10});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "COM1, 9600 baud, 8 data bits, no parity, 1 stop bit\n");
    EXPECT_EQ(r.err,
              no_modem_lines(device.pty.name) + "hpgl_probe: COM1: the answer to the " + c.said);
  }
  // The same device with a plotter's answers is one.
  FarEnd device(good);
  RunResult r = run("hpgl_probe", {.env = {{"PC_COM1", device.pty.name}}, .timeout = 10});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, probe_texts::a4_7475a);
}

// --wake says the answer waits only when it does: a plotter that stays silent
// past PC_COM_WAIT is said so, with status 1.
TEST(PlotterProbe, WakeWaitsForTheAnswer) {
  struct Case {
    std::map<std::string, std::string> replies;
    int status;
    std::string out, err;
  };
  const std::string line = "COM1, 9600 baud, 8 data bits, no parity, 1 stop bit\n";
  const std::vector<Case> cases = {
      {{{"OI;", "7475A\r"}},
       0,
       line + "asked for the identity: the answer waits on the line while the port stays open\n",
       ""},
      {{},
       1,
       line,
       "hpgl_probe: COM1: no answer to the identity query (OI;) came within PC_COM_WAIT "
       "(0.4 s)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FarEnd device(c.replies);
    RunResult r = run("hpgl_probe", {.env = {{"PC_COM1", device.pty.name}, {"PC_COM_WAIT", "0.4"}},
                                     .cwd = temp_dir("plotter-probe"),
                                     .args = {"--wake"},
                                     .timeout = 10});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, no_modem_lines(device.pty.name) + c.err);
  }
}

namespace {

// A plotter on the far side of a pty, in real time: a buffer that its
// mechanics drain at a byte in 10 ms (slower than the probe sends, however
// busy the machine), and the ways a plotter may hold the computer back, each
// on or off (a pty has no modem lines).
class BufferedPlotter {
 public:
  BufferedPlotter(bool xon_xoff, bool queries)
      : xon_xoff_(xon_xoff), queries_(queries), thread_([this] { serve(); }) {
    EXPECT_TRUE(pty.ok());
    pty.close_slave();
  }
  ~BufferedPlotter() {
    stop_ = true;
    thread_.join();
  }
  std::size_t lost() const { return lost_; }
  PtyPair pty;

 private:
  static constexpr double size = 256;
  void reply(const std::string& r) {
    EXPECT_EQ(write(pty.master, r.data(), r.size()), ssize_t(r.size()));
  }
  void serve() {
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    double held = 0;  // bytes in the buffer
    bool off = false;
    std::string seen;
    int escape = 0;
    while (!stop_) {
      pollfd p{pty.master, POLLIN, 0};
      char c = 0;
      const bool got = poll(&p, 1, 1) > 0 && (p.revents & POLLIN) && read(pty.master, &c, 1) == 1;
      if (poll(&p, 1, 0) > 0 && !(p.revents & POLLIN) && !got)  // hung up until the probe opens it
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const auto now = clock::now();
      held = std::max(0.0, held - std::chrono::duration<double>(now - last).count() * 100);
      last = now;
      if (got) {
        if (escape == 0 && c == '\x1B') {
          escape = 1;
        } else if (escape == 1) {
          escape = c == '.' ? 2 : 0;
        } else if (escape == 2) {
          escape = 0;
          if (queries_ && c == 'L') reply("256\r");
          if (queries_ && c == 'B') reply(std::to_string(int(size - held)) + "\r");
        } else if (held + 1 > size) {
          ++lost_;
        } else {
          held += 1;
          seen += c;
          if (seen.ends_with("OI;")) reply("7475A\r");
        }
      }
      // XOFF with half the buffer still free: room for what a loaded machine
      // sends before it sees it.
      if (xon_xoff_ && !off && size - held < 128) {
        reply("\x13");
        off = true;
      } else if (xon_xoff_ && off && size - held > 192) {
        reply("\x11");
        off = false;
      }
    }
  }
  bool xon_xoff_, queries_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> lost_{0};
  std::thread thread_;
};

// The counts of bytes vary with the machine's speed (and the free buffer
// with what the mechanics have taken meanwhile): shown as N.
std::string counted(const std::string& out) {
  return std::regex_replace(out, std::regex("((?:after|for|while) |buffer: +)[0-9]+ bytes"),
                            "$1N bytes");
}

}  // namespace

// --diagnose against plotters that hold the computer back each way: the
// emulated one (its handshake on DSR and CTS, or ignored), and plotters
// on a pty with no way at all, XON/XOFF only, or the buffer queries only.
// Each gets the flow setting that fits it, and none loses a byte to the
// diagnosis but the one that has no way to say it is full.
TEST(PlotterProbe, DiagnoseFindsTheFlowThatFits) {
  const std::string head =
      "COM1, 9600 baud, 8 data bits, no parity, 1 stop bit\n"
      "modem lines:      DSR raised, CTS raised, DCD down, RI down\n"
      "identity:         7475A\n";
  const std::string no_queries =
      "buffer size:      not said (no answer to ESC . L)\n"
      "free buffer:      not said (no answer to ESC . B)\n";
  struct Emulated {
    std::map<std::string, std::string> env;
    std::string out;
  };
  for (const Emulated& c : std::vector<Emulated>{
           {{},
            head +
                "buffer size:      1024 bytes (ESC . L)\nfree buffer:      N bytes (ESC . B)\n"
                "DSR and CTS:      dropped after N bytes of pen-up moves\nXOFF:             none "
                "sent\nPC_COM1_FLOW:     dsr-cts (the plotter holds the computer back on DSR "
                "and CTS)\n"},
           {{{"PC_PLOTTER_HANDSHAKE", "ignored"}, {"PC_PLOTTER_BUFFER", "60"}},
            head + "buffer size:      60 bytes (ESC . L)\nfree buffer:      N bytes (ESC . B)\n"
                   "DSR and CTS:      stayed raised while N bytes of pen-up moves filled the "
                   "buffer\nXOFF:             none sent\nPC_COM1_FLOW:     poll (the driver asks "
                   "the plotter's free buffer before each block)\n"}}) {
    SCOPED_TRACE(c.out);
    std::string dir = temp_dir("plotter-probe");
    std::map<std::string, std::string> env = c.env;
    env["PC_COM1"] = dir + "/p.svg";
    env["PC_COM1_FLOW"] = "xon-xoff";  // the diagnosis watches the line itself whatever it says
    RunResult r = run("hpgl_probe", {.env = env, .cwd = dir, .args = {"--diagnose"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(counted(r.out), c.out);
    // Pen-up moves only, no byte lost.
    EXPECT_NE(r.err.find("plotter: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" 0.000 m pen down, "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" 0 bytes lost, "), std::string::npos) << r.err;
    fs::remove_all(dir);
  }
  struct Simulated {
    bool xon_xoff, queries;
    std::string out;
  };
  for (const Simulated& c : std::vector<Simulated>{
           {false, false,
            head + no_queries +
                "DSR and CTS:      stayed raised for N bytes of pen-up moves\nXOFF:             "
                "none sent\nPC_COM1_FLOW:     none (nothing holds the computer back: only a buffer "
                "larger than the plot is safe)\n"},
           {true, false,
            head + no_queries +
                "DSR and CTS:      stayed raised for N bytes of pen-up moves\nXOFF:             "
                "sent after N bytes\nPC_COM1_FLOW:     xon-xoff (the plotter holds the computer "
                "back with XOFF)\n"},
           {false, true,
            head + "buffer size:      256 bytes (ESC . L)\nfree buffer:      N bytes (ESC . B)\n"
                   "DSR and CTS:      stayed raised while N bytes of pen-up moves filled the "
                   "buffer\nXOFF:             none sent\nPC_COM1_FLOW:     poll (the driver asks "
                   "the plotter's free buffer before each block)\n"}}) {
    SCOPED_TRACE(c.out);
    BufferedPlotter plotter(c.xon_xoff, c.queries);
    RunResult r = run("hpgl_probe", {.env = {{"PC_COM1", plotter.pty.name}, {"PC_COM_WAIT", "0.5"}},
                                     .cwd = temp_dir("plotter-probe"),
                                     .args = {"--diagnose"},
                                     .timeout = 30});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(counted(r.out), c.out);
    EXPECT_EQ(r.err, no_modem_lines(plotter.pty.name));
    if (c.xon_xoff || c.queries) {
      EXPECT_EQ(plotter.lost(), 0u);
    }
  }
}
