// hpgl_probe: the questions a person setting up a plotter asks, put to the
// emulated plotter, and the line it reads from plotout's plconfig.txt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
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
           {{"1", "99999999999999999999"},
            "hpgl_probe: 99999999999999999999 baud: only 110, 150, 300, 600, 1200, 2400, 4800 "
            "or 9600\n"},
           {{"1", "9600x"},
            "hpgl_probe: 9600x baud: only 110, 150, 300, 600, 1200, 2400, 4800 or 9600\n"},
           {{"1x"}, "hpgl_probe: port 1x: only 1 (COM1) or 2 (COM2)\n"},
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
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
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
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_ = seen;
      }
      for (const auto& [query, reply] : replies_) {
        if (seen.ends_with(query)) {
          EXPECT_EQ(write(pty.master, reply.data(), reply.size()), ssize_t(reply.size()));
        }
      }
    }
  }
  std::map<std::string, std::string> replies_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string seen_;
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
// past PC_COM_WAIT, or a line that carries only noise, is said so, with status 1.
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
      {{{"OI;", "\xFF\x13"}},
       1,
       line,
       "hpgl_probe: COM1: the answer to the identity query (OI;) is not a plotter's: "
       "\"\\xFF\\x13\" (no carriage return); a plotter answers OI; with its model in printable "
       "characters (such as 7475A) and a carriage return\n"},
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
// mechanics drain at bytes_per_second (slower than the probe sends, however
// busy the machine), answering an output instruction once they reach it, and
// the ways a plotter may hold the computer back, each on or off (a pty has
// no modem lines). Its answers wait on the line until they are read.
class BufferedPlotter {
 public:
  struct Ways {
    bool xon_xoff = false;
    bool queries = false;  // ESC . L, ESC . B and ESC . O answered
    bool abort = false;    // ESC . K empties the buffer
    double bytes_per_second = 100;
  };
  explicit BufferedPlotter(Ways ways) : ways_(ways), thread_([this] { serve(); }) {
    EXPECT_TRUE(pty.ok());
    pty.close_slave();
  }
  ~BufferedPlotter() {
    stop_ = true;
    thread_.join();
  }
  std::size_t lost() const { return lost_; }
  std::size_t queued() const { return queued_; }
  // Instructions its mechanics took that are none, such as a move cut short
  // and run into the next mnemonic ("PA20OI;").
  std::size_t broken() const { return broken_; }
  PtyPair pty;

 private:
  static constexpr std::size_t size = 256;
  void reply(const std::string& r) {
    EXPECT_EQ(write(pty.master, r.data(), r.size()), ssize_t(r.size()));
  }
  void serve() {
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    double work = 0;  // bytes the mechanics may take by now
    std::deque<char> buffer;
    bool off = false;
    std::string taken, instruction;
    int escape = 0;
    while (!stop_) {
      pollfd p{pty.master, POLLIN, 0};
      char c = 0;
      const bool got = poll(&p, 1, 1) > 0 && (p.revents & POLLIN) && read(pty.master, &c, 1) == 1;
      if (poll(&p, 1, 0) > 0 && !(p.revents & POLLIN) && !got)  // hung up until the probe opens it
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const auto now = clock::now();
      work = std::min(
          work + std::chrono::duration<double>(now - last).count() * ways_.bytes_per_second,
          buffer.empty() ? 1.0 : double(size));
      last = now;
      for (; work >= 1 && !buffer.empty(); work -= 1) {
        taken += buffer.front();
        if (buffer.front() != ';') {
          instruction += buffer.front();
        } else {
          static const std::regex whole("[A-Z]{2}[-0-9,]*");
          if (!std::regex_match(instruction, whole)) ++broken_;
          instruction.clear();
        }
        buffer.pop_front();
        if (taken.ends_with("OI;")) reply("7475A\r");
        if (taken.ends_with("OS;")) reply("24\r");
        if (taken.ends_with("OH;")) reply("0,0,11040,7721\r");
      }
      if (got) {
        if (escape == 0 && c == '\x1B') {
          escape = 1;
        } else if (escape == 1) {
          escape = c == '.' ? 2 : 0;
        } else if (escape == 2) {
          escape = 0;
          if (ways_.queries && c == 'L') reply(std::to_string(size) + "\r");
          if (ways_.queries && c == 'B') reply(std::to_string(size - buffer.size()) + "\r");
          if (ways_.queries && c == 'O') reply(buffer.empty() ? "8\r" : "0\r");
          if (ways_.abort && c == 'K') {  // the buffer and the instruction begun thrown away
            buffer.clear();
            instruction.clear();
          }
        } else if (buffer.size() >= size) {
          ++lost_;
        } else {
          buffer.push_back(c);
        }
      }
      queued_ = buffer.size();
      // XOFF with half the buffer still free: room for what a loaded machine
      // sends before it sees it.
      if (ways_.xon_xoff && !off && size - buffer.size() < 128) {
        reply("\x13");
        off = true;
      } else if (ways_.xon_xoff && off && size - buffer.size() > 192) {
        reply("\x11");
        off = false;
      }
    }
  }
  Ways ways_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> lost_{0}, queued_{0}, broken_{0};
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
    BufferedPlotter::Ways ways;
    std::string out;
  };
  for (const Simulated& c : std::vector<Simulated>{
           {{},
            head + no_queries +
                "DSR and CTS:      stayed raised for N bytes of pen-up moves\nXOFF:             "
                "none sent\nPC_COM1_FLOW:     none (nothing holds the computer back: only a buffer "
                "larger than the plot is safe)\n"},
           {{.xon_xoff = true},
            head + no_queries +
                "DSR and CTS:      stayed raised for N bytes of pen-up moves\nXOFF:             "
                "sent after N bytes\nPC_COM1_FLOW:     xon-xoff (the plotter holds the computer "
                "back with XOFF)\n"},
           {{.queries = true},
            head + "buffer size:      256 bytes (ESC . L)\nfree buffer:      N bytes (ESC . B)\n"
                   "DSR and CTS:      stayed raised while N bytes of pen-up moves filled the "
                   "buffer\nXOFF:             none sent\nPC_COM1_FLOW:     poll (the driver asks "
                   "the plotter's free buffer before each block)\n"}}) {
    SCOPED_TRACE(c.out);
    BufferedPlotter plotter(c.ways);
    RunResult r = run("hpgl_probe", {.env = {{"PC_COM1", plotter.pty.name}, {"PC_COM_WAIT", "0.5"}},
                                     .cwd = temp_dir("plotter-probe"),
                                     .args = {"--diagnose"},
                                     .timeout = 30});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(counted(r.out), c.out);
    EXPECT_EQ(r.err, no_modem_lines(plotter.pty.name));
    if (c.ways.xon_xoff || c.ways.queries) {
      EXPECT_EQ(plotter.lost(), 0u);
    }
  }
}

// A plotter that says its buffer has no room gets no instruction from the
// diagnosis, not even a pen-up.
TEST(PlotterProbe, DiagnoseSendsNothingToAFullBuffer) {
  const std::string esc = "\x1B.";
  FarEnd device({{"OI;", "7475A\r"}, {esc + "L", "256\r"}, {esc + "B", "0\r"}});
  RunResult r = run("hpgl_probe", {.env = {{"PC_COM1", device.pty.name}, {"PC_COM_WAIT", "0.5"}},
                                   .cwd = temp_dir("plotter-probe"),
                                   .args = {"--diagnose"},
                                   .timeout = 30});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "COM1, 9600 baud, 8 data bits, no parity, 1 stop bit\n"
            "modem lines:      DSR raised, CTS raised, DCD down, RI down\n"
            "identity:         7475A\n"
            "buffer size:      256 bytes (ESC . L)\n"
            "free buffer:      0 bytes (ESC . B)\n"
            "DSR and CTS:      stayed raised while 0 bytes of pen-up moves filled the buffer\n"
            "XOFF:             none sent\n"
            "PC_COM1_FLOW:     poll (the driver asks the plotter's free buffer before each "
            "block)\n");
  const std::string got = device.received();
  EXPECT_EQ(got.find("P"), std::string::npos) << got;
}

// README's steps for a real plotter (the port held open; the probe, the
// diagnosis, --wake, plotout), run as a script runs them, twice over: each
// step finds the plotter as the last one left it, and does what README says.
// The diagnosis leaves the plotter's buffer empty, whether it takes ESC . K
// or works through the moves; no answer waiting from one step is taken for
// the next step's.
TEST(PlotterProbe, ReadmeStepsBackToBack) {
  const std::string line = "COM1, 9600 baud, 8 data bits, no parity, 1 stop bit\n";
  const std::string probed = line +
                             "identity:         7475A\n"
                             "status:           24 (initialised, ready for data)\n"
                             "hard-clip limits: 0,0,11040,7721 (276.000 x 193.025 mm)\n"
                             "free buffer:      256 of 256 bytes\n";
  const std::string diagnosed = line +
                                "modem lines:      DSR raised, CTS raised, DCD down, RI down\n"
                                "identity:         7475A\n"
                                "buffer size:      256 bytes (ESC . L)\n"
                                "free buffer:      N bytes (ESC . B)\n";
  struct Case {
    std::string flow;
    BufferedPlotter::Ways ways;
    std::string fill;  // what the diagnosis says of it
  };
  for (const Case& c : std::vector<Case>{
           {"xon-xoff",
            {.xon_xoff = true, .queries = true, .abort = true, .bytes_per_second = 50},
            "DSR and CTS:      stayed raised for N bytes of pen-up moves\n"
            "XOFF:             sent after N bytes\n"
            "PC_COM1_FLOW:     xon-xoff (the plotter holds the computer back with XOFF)\n"},
           {"poll",
            {.queries = true, .bytes_per_second = 50},
            "DSR and CTS:      stayed raised while N bytes of pen-up moves filled the buffer\n"
            "XOFF:             none sent\n"
            "PC_COM1_FLOW:     poll (the driver asks the plotter's free buffer before each "
            "block)\n"}}) {
    SCOPED_TRACE(c.flow);
    BufferedPlotter plotter(c.ways);
    const int held = open(plotter.pty.name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::string dir = temp_dir("plotter-probe");
    write_file(dir + "/f.plt", "0 0 0\n1 0 1\n1 1 1\n");
    write_file(dir + "/plconfig.txt", "1 9600 0 1 8\n");
    const std::map<std::string, std::string> env = {
        {"PC_COM1", plotter.pty.name}, {"PC_COM1_FLOW", c.flow}, {"PC_COM_WAIT", "2"}};
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      RunResult r =
          run("hpgl_probe", {.env = env, .cwd = dir, .args = {"1", "9600"}, .timeout = 30});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, probed);
      r = run("hpgl_probe",
              {.env = env, .cwd = dir, .args = {"--diagnose", "1", "9600"}, .timeout = 60});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(counted(r.out), diagnosed + c.fill);
      // The diagnosis watches DSR and CTS itself, whatever the flow says.
      EXPECT_EQ(r.err, no_modem_lines(plotter.pty.name));
      EXPECT_EQ(plotter.queued(), 0u);
      r = run("hpgl_probe",
              {.env = env, .cwd = dir, .args = {"--wake", "1", "9600"}, .timeout = 30});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, line +
                           "asked for the identity: the answer waits on the line while the port "
                           "stays open\n");
      r = run("plotout", {.input = "f.plt\nnyy800\ny", .env = env, .cwd = dir, .timeout = 30});
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(r.out.ends_with("\n3 точек\n")) << r.out;
    }
    EXPECT_EQ(plotter.lost(), 0u);
    EXPECT_EQ(plotter.broken(), 0u);
    close(held);
    fs::remove_all(dir);
  }
}
