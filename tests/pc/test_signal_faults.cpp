// SIGINT and SIGTERM at the prompts, during drawing, at the key wait, during a
// long rotation and during a plot: each ends the run the defined way (the
// platform's, or the library's Ctrl-Break handler), in time, with the
// terminal as it was and no temporary left. The promise of every fault run is
// in support/faults.h.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "faults.h"
#include "run.h"
#include "texts.h"

using namespace testing_support;
using namespace testing_support::faults;
namespace fs = std::filesystem;
using namespace testing_support::plotout_texts;

namespace {

struct SignalCase {
  const char* name;
  std::string program;
  std::vector<Step> steps;  // the dialogue up to the point, then the signal
  int status;
  std::vector<std::string> lacks;  // success texts and questions beyond the point
  std::map<std::string, std::string> env = {};
  std::string plot = small_plot;
};

Step sig(const std::string& wait_for, int signal, int delay_ms = 50) {
  return {.wait_for = wait_for, .signal = signal, .delay_ms = delay_ms};
}

std::vector<SignalCase> signal_cases() {
  const Step name{.wait_for = q_name, .send = "f.plt\r"};
  const Step display_yes{.wait_for = q_display, .send = "y"};
  const Step display_no{.wait_for = q_display, .send = "n"};
  const Step printer_no{.wait_for = q_printer, .send = "n"};
  const Step printer_yes{.wait_for = q_printer, .send = "y"};
  const Step scale{.wait_for = q_scale_end, .send = "1\r"};
  const Step key{.wait_for = enter_alt, .send = " ", .delay_ms = 100};
  const Step plotter_yes{.wait_for = q_plotter, .send = "y"};
  const std::string big = long_plot(30000);
  std::vector<SignalCase> v = {
      // Before the library's handler: the platform's default, the terminal given back.
      {"SIGINT at the file name", "plotout", {sig(q_name, SIGINT)}, 128 + SIGINT, {q_display}},
      {"SIGTERM at the file name", "plotout", {sig(q_name, SIGTERM)}, 128 + SIGTERM, {q_display}},
      {"SIGINT at the display question",
       "plotout",
       {name, sig(q_display, SIGINT)},
       128 + SIGINT,
       {q_printer, q_plotter}},
      {"SIGTERM at the printer question",
       "plotout",
       {name, display_yes, sig(q_printer, SIGTERM)},
       128 + SIGTERM,
       {q_scale_end}},
      {"SIGINT at the scale",
       "plotout",
       {name, display_yes, printer_no, sig(q_scale_end, SIGINT)},
       128 + SIGINT,
       {enter_alt}},
      {"SIGINT at the stored parameters",
       "plotout",
       {name, display_no, plotter_yes, sig(q_correct, SIGINT)},
       128 + SIGINT,
       {points_word}},
      {"SIGTERM at the plotter's scale",
       "plotout",
       {name,
        display_no,
        plotter_yes,
        {.wait_for = q_correct, .send = "y"},
        sig(q_scale_end, SIGTERM)},
       128 + SIGTERM,
       {points_word}},
      // In graphics: the screen back to text, status 0.
      {"SIGINT while drawing",
       "plotout",
       {name, display_yes, printer_no, scale, sig(enter_alt, SIGINT, 0)},
       0,
       {q_plotter},
       {},
       big},
      {"SIGTERM while drawing",
       "plotout",
       {name, display_yes, printer_no, scale, sig(enter_alt, SIGTERM, 0)},
       128 + SIGTERM,
       {q_plotter},
       {},
       big},
      {"SIGINT at the key wait",
       "plotout",
       {name, display_yes, printer_no, scale, sig(enter_alt, SIGINT, 200)},
       0,
       {q_plotter}},
      {"SIGTERM at the key wait",
       "plotout",
       {name, display_yes, printer_no, scale, sig(enter_alt, SIGTERM, 200)},
       128 + SIGTERM,
       {q_plotter}},
      {"SIGINT at the key wait after a print",
       "plotout",
       {name, display_yes, printer_yes, scale, sig(enter_alt, SIGINT, 200)},
       0,
       {q_plotter},
       {{"PC_LPT1", "lpt1.raw"}}},
      // After to_text the library's handler still ends the program with status 0.
      {"SIGINT at the plotter question after the screen",
       "plotout",
       {name, display_yes, printer_no, scale, key, sig(q_plotter, SIGINT)},
       0,
       {q_correct}},
      {"SIGTERM at the plotter question after the screen",
       "plotout",
       {name, display_yes, printer_no, scale, key, sig(q_plotter, SIGTERM)},
       128 + SIGTERM,
       {q_correct}},
      {"SIGINT at the speed after the screen",
       "plotout",
       {name,
        display_yes,
        printer_no,
        scale,
        key,
        plotter_yes,
        {.wait_for = q_correct, .send = "y"},
        {.wait_for = q_scale_end, .send = "100\r"},
        sig(q_speed, SIGINT)},
       0,
       {points_word}},
      // rotate3d installs no Ctrl-Break handler: Ctrl-C ends it as the
      // platform does, with its output left as it was.
      {"rotate3d: SIGINT at the input name",
       "rotate3d",
       {sig(r_in, SIGINT)},
       128 + SIGINT,
       {r_out}},
      {"rotate3d: SIGTERM at the output name",
       "rotate3d",
       {{.wait_for = r_in, .send = "in.dat\r"}, sig(r_out, SIGTERM)},
       128 + SIGTERM,
       {r_point}},
      {"rotate3d: SIGINT at the point",
       "rotate3d",
       {{.wait_for = r_in, .send = "in.dat\r"},
        {.wait_for = r_out, .send = "out.dat\r"},
        sig(r_point, SIGINT)},
       128 + SIGINT,
       {r_axis, done_word}},
      {"rotate3d: SIGINT at the angle",
       "rotate3d",
       {{.wait_for = r_in, .send = "in.dat\r"},
        {.wait_for = r_out, .send = "out.dat\r"},
        {.wait_for = r_point, .send = "0 0 0\r"},
        {.wait_for = r_axis, .send = "0 0 1\r"},
        sig(r_angle, SIGINT)},
       128 + SIGINT,
       {done_word}},
      // grdemo: at the key wait of its drawing.
      {"grdemo: SIGINT at the key wait",
       "grdemo",
       {sig(enter_alt, SIGINT, 200)},
       0,
       {"Рисунок записан"}},
      // Ctrl-C while the picture goes out to the terminal, before the key
      // wait: it counts as the key and then ends the program.
      {"grdemo: SIGINT before the key wait",
       "grdemo",
       {{.wait_for = enter_alt, .signal = SIGINT, .hold_ms = 150}},
       0,
       {"Рисунок записан"}},
      {"grdemo: SIGTERM at the key wait",
       "grdemo",
       {sig(enter_alt, SIGTERM, 200)},
       128 + SIGTERM,
       {"Рисунок записан"}},
  };
  return v;
}

}  // namespace

namespace {

void check_signal_case(const SignalCase& c) {
  {
    SCOPED_TRACE(c.name);
    std::string d = temp_dir("faults-sig");
    write_file(d + "/f.plt", c.plot);
    write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
    write_file(d + "/in.dat", point_file(5));
    std::map<std::string, std::string> env = {{"PC_COM1", d + "/com1.raw"}};
    for (auto& [k, v] : c.env) env[k] = d + "/" + v;
    auto before = snapshot(d);
    TermRun r = run_term(c.program, d, env, c.steps);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.steps_done, c.steps.size());
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.modes_back) << "terminal settings not restored";
    EXPECT_TRUE(alt_screen_left(r.screen)) << "alternate screen not left";
    for (auto& t : c.lacks) EXPECT_EQ(r.screen.find(t), std::string::npos) << t;
    // The inputs are untouched; the only new files are device captures and the
    // recording of grdemo, never a temporary or a half-made output.
    auto after = snapshot(d);
    for (auto& [k, v] : before) EXPECT_TRUE(after[k] == v) << "changed: " << k;
    for (auto& [k, v] : after) {
      if (!before.count(k)) {
        EXPECT_TRUE(k == "com1.raw" || k == "lpt1.raw" || k == "demo.plt") << "left behind: " << k;
      }
    }
    fs::remove_all(d);
  }
}

}  // namespace

TEST(FaultSignals, AtEachPointOfEachProgram) {
  for (const SignalCase& c : signal_cases()) check_signal_case(c);
}

// rotate3d killed by SIGTERM once its output is open: its temporary file
// (~XXXXXXXX.tmp) goes with it, the output stays as it was.
TEST(FaultSignals, Rotate3dTerminatedAtTheAngle) {
  check_signal_case({"rotate3d: SIGTERM at the angle",
                     "rotate3d",
                     {{.wait_for = r_in, .send = "in.dat\r"},
                      {.wait_for = r_out, .send = "out.dat\r"},
                      {.wait_for = r_point, .send = "0 0 0\r"},
                      {.wait_for = r_axis, .send = "0 0 1\r"},
                      sig(r_angle, SIGTERM)},
                     128 + SIGTERM,
                     {done_word}});
}

// A long rotation fed through a FIFO whose writer sends nothing more, so that
// the program is surely waiting for input when the signal comes: either
// signal ends the run at once, as the platform does (no Ctrl-Break handler).
// Neither leaves an output file or a temporary one, and neither reports
// success.
namespace {

struct RotationCase {
  int signal;
  int status;
};

void long_rotation(RotationCase c) {
  {
    SCOPED_TRACE(c.signal);
    std::string d = temp_dir("faults-rot");
    std::string fifo = d + "/in.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, so that neither side waits in open().
    int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::string chunk = point_file(1000);
    chunk.resize(chunk.size() - std::strlen("tail text\n"));
    ASSERT_EQ(write(writer, chunk.data(), chunk.size()), ssize_t(chunk.size()));
    TermRun r = run_term("rotate3d", d, {},
                         {{.wait_for = r_in, .send = "in.dat\r"},
                          {.wait_for = r_out, .send = "out.dat\r"},
                          {.wait_for = r_point, .send = "0 0 0\r"},
                          {.wait_for = r_axis, .send = "0 0 1\r"},
                          {.wait_for = r_angle, .send = "30\r"},
                          {.signal = c.signal, .delay_ms = 150}},
                         8);
    if (writer >= 0) close(writer);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.modes_back);
    EXPECT_EQ(r.screen.find(done_word), std::string::npos);
    auto left = snapshot(d);
    left.erase("in.dat");
    EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.begin()->first);
    fs::remove_all(d);
  }
}

}  // namespace

TEST(FaultSignals, DuringALongRotation) { long_rotation({SIGINT, 128 + SIGINT}); }

// As above, during the point loop.
TEST(FaultSignals, TerminatedDuringALongRotation) { long_rotation({SIGTERM, 128 + SIGTERM}); }

// A plot file that is a FIFO whose writer sends no more, read for the screen:
// Ctrl-C is acted on in the waiting read (the library's handler gives the
// text screen back and the run ends with 0), not when a byte comes.
TEST(FaultSignals, CtrlCWhileThePlotFileSendsNothing) {
  std::string d = temp_dir("faults-fifo-plot");
  write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
  std::string fifo = d + "/f.plt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // neither side waits in open()
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "0 0 0\n1 1 1\n", 12), 12);
  TermRun r = run_term("plotout", d, {},
                       {{.wait_for = q_name, .send = "f.plt\r"},
                        {.wait_for = q_display, .send = "y"},
                        {.wait_for = q_printer, .send = "n"},
                        {.wait_for = q_scale_end, .send = "1\r"},
                        {.wait_for = enter_alt, .signal = SIGINT, .delay_ms = 200}},
                       5);
  close(writer);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.modes_back);
  EXPECT_TRUE(alt_screen_left(r.screen));
  EXPECT_EQ(r.screen.find(q_plotter), std::string::npos);
  fs::remove_all(d);
}

// Signals during the plot, while the far end of COM1 (a FIFO) takes the bytes.
TEST(FaultSignals, DuringThePlot) {
  struct Case {
    const char* name;
    int signal;
    bool screen_first;  // the drawing ran first, so the library's handler is in
    int status;
    const char* device;  // raw FIFO capture or the emulated plotter
  };
  const Case cases[] = {
      {"SIGINT, no screen", SIGINT, false, 128 + SIGINT, "fifo"},
      {"SIGTERM, no screen", SIGTERM, false, 128 + SIGTERM, "fifo"},
      {"SIGINT after the screen", SIGINT, true, 0, "fifo"},
      {"SIGTERM at the speed, plotter drawing", SIGTERM, false, 128 + SIGTERM, "plot.svg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string d = temp_dir("faults-plot");
    const std::string plot = long_plot(20000);
    write_file(d + "/f.plt", plot);
    write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
    bool fifo = std::string(c.device) == "fifo";
    std::string dev = d + "/" + c.device;
    int reader = -1;
    if (fifo) {
      ASSERT_EQ(mkfifo(dev.c_str(), 0600), 0);
      reader = open(dev.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    std::string got;
    auto take = [&](std::size_t n) { read_up_to(reader, got, n, 3000); };
    std::vector<Step> steps = {{.wait_for = q_name, .send = "f.plt\r"}};
    if (c.screen_first) {
      steps.push_back({.wait_for = q_display, .send = "y"});
      steps.push_back({.wait_for = q_printer, .send = "n"});
      steps.push_back({.wait_for = q_scale_end, .send = "1\r"});
      steps.push_back({.wait_for = enter_alt, .send = " ", .delay_ms = 300});
    } else {
      steps.push_back({.wait_for = q_display, .send = "n"});
    }
    steps.push_back({.wait_for = q_plotter, .send = "y"});
    steps.push_back({.wait_for = q_correct, .send = "y"});
    steps.push_back({.wait_for = q_scale_end, .send = "100\r"});
    if (fifo) {
      // The FIFO holds the program in the plot until the bytes are taken.
      steps.push_back({.wait_for = q_speed, .send = "y"});
      steps.push_back({.action = [&] { take(2000); }});
      steps.push_back({.signal = c.signal});
    } else {
      // The emulated plotter is set up and has the reset: killed at the speed.
      steps.push_back({.wait_for = q_speed, .signal = c.signal, .delay_ms = 50});
    }
    steps.push_back({.action = [&] { take(std::size_t(-1)); }});
    TermRun r = run_term("plotout", d, {{"PC_COM1", dev}, {"PC_COM_WAIT", "0.3"}}, steps);
    if (reader >= 0) close(reader);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.modes_back);
    EXPECT_TRUE(alt_screen_left(r.screen));
    EXPECT_EQ(r.screen.find(points_word), std::string::npos);
    if (fifo) {
      EXPECT_GE(got.size(), 2000u);
    }
    // Ctrl-Break while plotting ends the program the handler's way: the pen
    // is lifted first.
    if (c.screen_first) {
      EXPECT_TRUE(got.ends_with(";PU;")) << got.substr(got.size() > 40 ? got.size() - 40 : 0);
    }
    EXPECT_EQ(read_file(d + "/f.plt"), plot);
    EXPECT_EQ(read_file(d + "/plconfig.txt"), "1 9600 0 1 8\n");
    // Killed while the emulated plotter drew: no drawing file, no temporary one.
    auto left = snapshot(d);
    for (const char* k : {"f.plt", "plconfig.txt", "fifo"}) left.erase(k);
    if (c.signal == SIGINT) left.erase("plot.svg");  // Ctrl-Break: what was drawn is kept
    EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.begin()->first);
    fs::remove_all(d);
  }
}

// Ctrl-C ends each program within 0.1 s wherever it may be busy or waiting:
// reading a FIFO that sends nothing, copying an endless trailing part,
// skipping an endless run of blanks, sending to the plotter after the screen.
// rotate3d has no handler and ends by the signal; plotout, whose library put
// its handler in when the screen was shown, gives the text screen back and
// ends with 0. The terminal is as it was.
namespace {

// Keeps a FIFO fed with `fill` (or just open, when fill is empty) until stopped.
class Feeder {
 public:
  Feeder(const std::string& fifo, const std::string& head, const std::string& fill) {
    fd_ = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // no wait in open()
    if (fd_ < 0 || write(fd_, head.data(), head.size()) != ssize_t(head.size())) return;
    if (!fill.empty())
      thread_ = std::thread([this, fill] {
        std::string b;
        while (b.size() < 16384) b += fill;
        while (!stop_) {
          pollfd p{fd_, POLLOUT, 0};
          if (poll(&p, 1, 5) > 0) (void)!write(fd_, b.data(), b.size());
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
  }
  ~Feeder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Takes what a FIFO gets until stopped, 4 KB every 10 ms: a line that is
// always ready but takes a while, as a fast serial line does.
class Drain {
 public:
  explicit Drain(const std::string& fifo) {
    fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    thread_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) (void)!read(fd_, buf, sizeof buf);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~Drain() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

TEST(FaultSignals, CtrlCEndsEveryLongWaitAtOnce) {
  const std::vector<Step> rotate = {
      {.wait_for = r_in, .send = "in.dat\r"},   {.wait_for = r_out, .send = "out.dat\r"},
      {.wait_for = r_point, .send = "0 0 0\r"}, {.wait_for = r_axis, .send = "0 0 1\r"},
      {.wait_for = r_angle, .send = "30\r"},    {.signal = SIGINT, .delay_ms = 300}};
  const std::vector<Step> draw = {{.wait_for = q_name, .send = "f.plt\r"},
                                  {.wait_for = q_display, .send = "y"},
                                  {.wait_for = q_printer, .send = "n"},
                                  {.wait_for = q_scale_end, .send = "1\r"},
                                  {.wait_for = enter_alt, .signal = SIGINT, .delay_ms = 300}};
  std::vector<Step> plot(draw.begin(), draw.end() - 1);
  plot.push_back({.wait_for = enter_alt, .send = " ", .delay_ms = 300});
  plot.push_back({.wait_for = q_plotter, .send = "y"});
  plot.push_back({.wait_for = q_correct, .send = "y"});
  plot.push_back({.wait_for = q_scale_end, .send = "100\r"});
  plot.push_back({.wait_for = q_speed, .send = "y"});
  plot.push_back({.signal = SIGINT, .delay_ms = 300});
  const struct {
    const char* place;
    const char* program;
    const std::vector<Step>* steps;
    std::string head, fill;     // the input FIFO: its first bytes, then fill for ever
    const std::string& unseen;  // text of a run that went on past the place
    bool plotter = false;       // a regular plot file, COM1 a FIFO that takes all
  } places[] = {
      {"rotate3d reading a FIFO that sends nothing", "rotate3d", &rotate, "1 1 2 3\n2 1", "",
       done_word},
      {"rotate3d copying an endless trailing part", "rotate3d", &rotate, "1 1 2 3\nFaces\n",
       "1 2 3.\n", done_word},
      {"rotate3d in an endless run of blanks", "rotate3d", &rotate, "1 1 2 3\n", " ", done_word},
      {"plotout reading a FIFO that sends nothing", "plotout", &draw, "0 0 0\n1 1 1\n", "",
       q_plotter},
      {"plotout in an endless run of blanks", "plotout", &draw, "0 0 0\n1 1 1\n", " \n", q_plotter},
      {"plotout sending to the plotter after the screen", "plotout", &plot, "", "", points_word,
       true},
  };
  for (const auto& c : places) {
    SCOPED_TRACE(c.place);
    const std::string d = temp_dir("faults-ctrl-c");
    const bool rotate3d = std::string(c.program) == "rotate3d";
    const std::string input = d + (rotate3d ? "/in.dat" : "/f.plt");
    std::map<std::string, std::string> env;
    std::optional<Feeder> feeder;
    std::optional<Drain> drain;
    if (c.plotter) {
      write_file(input, long_plot(50000));
      write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
      ASSERT_EQ(mkfifo((d + "/com1").c_str(), 0600), 0);
      drain.emplace(d + "/com1");
      env = {{"PC_COM1", d + "/com1"}, {"PC_COM_WAIT", "0.3"}};
    } else {
      ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
      feeder.emplace(input, c.head, c.fill);
    }
    TermRun r = run_term(c.program, d, env, *c.steps, 30);
    feeder.reset();
    drain.reset();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.steps_done, c.steps->size());
    EXPECT_EQ(r.status, rotate3d ? 128 + SIGINT : 0);
    EXPECT_GE(r.signal_to_end, 0);
    EXPECT_LE(r.signal_to_end, 0.1);
    EXPECT_TRUE(r.modes_back);
    EXPECT_TRUE(alt_screen_left(r.screen));
    EXPECT_EQ(r.screen.find(c.unseen), std::string::npos) << "the run went on past the place";
    fs::remove_all(d);
  }
}

// A terminal that takes nothing (stopped with Ctrl-S, or a reader that has
// stopped reading) keeps no signal from ending the program, at the key wait or
// while the picture goes out: TERM and HUP end it with their status, Ctrl-C
// as Ctrl-Break, within a bound, the terminal's settings given back though the
// screen's bytes could not all be sent.
TEST(FaultSignals, EndOnATerminalThatTakesNothing) {
  const Step name{.wait_for = q_name, .send = "f.plt\r"};
  const Step display_yes{.wait_for = q_display, .send = "y"};
  const Step printer_no{.wait_for = q_printer, .send = "n"};
  const Step scale{.wait_for = q_scale_end, .send = "1\r"};
  const struct {
    const char* what;
    const char* display;
    bool ctrl_s;   // else the reader stops (the terminal's buffer full)
    bool drawing;  // a long drawing, else the key wait after a short one
    int signal, status;
  } cases[] = {
      {"braille, Ctrl-S at the key wait, SIGTERM", "braille", true, false, SIGTERM, 128 + SIGTERM},
      {"braille, Ctrl-S at the key wait, SIGINT", "braille", true, false, SIGINT, 0},
      {"braille, Ctrl-S while drawing, SIGINT", "braille", true, true, SIGINT, 0},
      {"braille, reader stopped at the key wait, SIGHUP", "braille", false, false, SIGHUP,
       128 + SIGHUP},
      {"sixel, Ctrl-S at the key wait, SIGINT", "sixel", true, false, SIGINT, 0},
      {"sixel, Ctrl-S while drawing, SIGTERM", "sixel", true, true, SIGTERM, 128 + SIGTERM},
      {"sixel, reader stopped at the key wait, SIGTERM", "sixel", false, false, SIGTERM,
       128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string d = temp_dir("faults-stuck");
    write_file(d + "/f.plt", c.drawing ? long_plot(200000) : small_plot);
    std::vector<Step> steps = {name, display_yes, printer_no, scale};
    const int after_ms = c.drawing ? 50 : 300;
    if (c.ctrl_s) {
      steps.push_back({.wait_for = enter_alt, .send = "\x13", .delay_ms = after_ms});
      steps.push_back({.signal = c.signal, .delay_ms = 300});
    } else {
      steps.push_back(
          {.wait_for = enter_alt, .signal = c.signal, .hold_ms = after_ms, .held_to_end = true});
    }
    TermRun r = run_pty("plotout", {}, steps,
                        {.env = {{"PC_DISPLAY", c.display}}, .timeout = 10, .cwd = d});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.steps_done, steps.size());
    EXPECT_EQ(r.status, c.status);
    EXPECT_GE(r.signal_to_end, 0);
    EXPECT_LE(r.signal_to_end, 3);
    EXPECT_TRUE(r.modes_back) << "terminal settings not restored";
    EXPECT_EQ(r.screen.find(q_plotter), std::string::npos);
    fs::remove_all(d);
  }
}
