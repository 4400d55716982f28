// Faults from outside: output files on a full disk or in a folder the user may
// not write to, input files that vanish or cannot be read, a serial device that
// goes away during a plot, and SIGINT / SIGTERM at the prompts, during drawing,
// at the key wait, during a long rotation and during a plot. Each run must end
// with a clear message or the defined Ctrl-Break behaviour, a defined status,
// the terminal as it was, no success text after a failure, the input files
// untouched and no half-written output left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "pty_run.h"
#include "run.h"
#include "texts.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// ---- Texts as the terminal shows them (UTF-8)
using namespace testing_support::plotout_texts;
const std::string q_scale_end = q_scale.substr(q_scale.rfind('\n') + 1);
const std::string init_error = testing_support::plotout_texts::init_error("80");
const std::string points_word = " точек";

namespace rotate3d_texts = testing_support::rotate3d_texts;
const std::string& r_in = rotate3d_texts::q_in;
const std::string& r_out = rotate3d_texts::q_out;
const std::string& r_point = rotate3d_texts::q_point;
const std::string& r_axis = rotate3d_texts::q_axis;
const std::string& r_angle = rotate3d_texts::q_angle;
const std::string& r_write_error = rotate3d_texts::write_error;
const std::string& done_word = rotate3d_texts::done_word;

const std::string enter_alt = "\033[?1049h";
const std::string leave_alt = "\033[?1049l";

// Keys for: file name f.plt, display yes, printer as given, scale 1, a key at
// the end of the drawing, plotter no.
std::string to_screen(char printer) { return std::string("f.plt\ny") + printer + "1\n n"; }
// No display, plotter yes, stored parameters kept, scale 100, default speed.
const std::string to_plotter = "f.plt\nnyy100\ny";

const std::string small_plot = "0 0 0\n5 5 1\n9 1 1\n";

// A plot of n short strokes across the screen.
std::string long_plot(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    char b[64];
    std::snprintf(b, sizeof b, "%d.%02d %d.5 %d\n", i % 9, i % 100, i % 6, i % 3 ? 1 : 0);
    s += b;
  }
  return s;
}

std::string point_file(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + " 1.5 -2.25 3\n";
  return s + "tail text\n";
}

// Every file of a folder with its bytes: what a run leaves behind.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> m;
  for (auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (e.is_symlink())
      m[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      m[name] = "<dir>";
    else if (!e.is_regular_file())
      m[name] = "<special>";
    else
      m[name] = read_file(e.path().string());
  }
  return m;
}

std::vector<std::string> names(const std::map<std::string, std::string>& m) {
  std::vector<std::string> v;
  for (auto& [k, _] : m) v.push_back(k);
  return v;
}

bool root() { return geteuid() == 0; }

// Runs a program of the build as an ordinary user: nobody when the suite runs
// as root. The folder is made reachable for that user.
RunResult run_user(const std::string& program, RunOptions o) {
  if (!root()) return run(program, o);
  o.args.insert(o.args.begin(),
                {"--reuid=65534", "--regid=65534", "--clear-groups", bin_path(program)});
  return run("/usr/bin/setpriv", o);
}

#define NEED_USER()                                    \
  if (root() && access("/usr/bin/setpriv", X_OK) != 0) \
  GTEST_SKIP() << "running as root without setpriv: cannot drop to an ordinary user"

// A folder the ordinary user owns (may write) or may only read.
std::string user_dir(const std::string& tag, bool writable) {
  std::string d = temp_dir(tag);
  chmod(d.c_str(), 0755);
  if (writable && root()) {
    EXPECT_EQ(chown(d.c_str(), 65534, 65534), 0);
  }
  if (writable && !root()) chmod(d.c_str(), 0755);
  if (!writable && !root()) chmod(d.c_str(), 0555);
  return d;
}

void make_full_link(const std::string& path) { ASSERT_EQ(symlink("/dev/full", path.c_str()), 0); }

// A FIFO the ordinary user may write to, which nobody reads.
void make_fifo(const std::string& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
}

// ---- A program on a pseudo-terminal, with actions between its prompts

using Step = testing_support::PtyStep;
using TermRun = testing_support::PtyResult;

TermRun run_term(const std::string& program, const std::string& cwd,
                 const std::map<std::string, std::string>& env, const std::vector<Step>& steps,
                 double timeout = 10) {
  return testing_support::run_pty(program, {}, steps, env, timeout, cwd);
}

// The normal screen is back when the alternate one was taken.
bool alt_screen_left(const std::string& screen) {
  std::size_t in = screen.rfind(enter_alt);
  if (in == std::string::npos) return true;
  std::size_t out = screen.rfind(leave_alt);
  return out != std::string::npos && out > in;
}

}  // namespace

// ---- Output files on a full disk and in a folder without write permission
//
// A screen image, printed page or drawing that cannot be made is reported on
// standard error and makes a run that would end with 0 end with 1; the
// console shows what it would have shown.

namespace {

struct OutputCase {
  const char* name;
  std::string program;
  std::string input;
  // Prepares the folder (inputs, links); env gets the device settings.
  std::function<void(const std::string& dir, std::map<std::string, std::string>& env)> setup;
  bool writable_dir;
  int status;
  std::vector<std::string> out_has;    // texts on the console
  std::vector<std::string> out_lacks;  // texts that must not appear
  std::string err_has;                 // text on standard error ("" = nothing asked)
  std::vector<std::string> left;       // file names in the folder afterwards
};

void plot_files(const std::string& d) {
  write_file(d + "/f.plt", small_plot);
  write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
}

std::vector<OutputCase> output_cases() {
  using Env = std::map<std::string, std::string>;
  return {
      {"plconfig.txt, a link to a full disk",
       "plotout",
       "f.plt\nny1\n9600\n0\n1\n8\n1\ny",
       [](const std::string& d, Env& e) {
         write_file(d + "/f.plt", small_plot);
         make_full_link(d + "/plconfig.txt");
         e["PC_COM1"] = d + "/com1.raw";
       },
       true,
       0,
       {config_not_saved, "\n3 точек\n"},
       {},
       "",
       {"com1.raw", "f.plt", "plconfig.txt"}},
      {"plconfig.txt is a folder",
       "plotout",
       "f.plt\nny1\n9600\n0\n1\n8\n1\ny",
       [](const std::string& d, Env& e) {
         write_file(d + "/f.plt", small_plot);
         fs::create_directory(d + "/plconfig.txt");
         e["PC_COM1"] = "/dev/null";
       },
       true,
       0,
       {config_not_saved, "\n3 точек\n"},
       {},
       "",
       {"f.plt", "plconfig.txt"}},
      {"plconfig.txt in a read-only folder",
       "plotout",
       "f.plt\nny1\n9600\n0\n1\n8\n1\ny",
       [](const std::string& d, Env& e) {
         write_file(d + "/f.plt", small_plot);
         e["PC_COM1"] = "/dev/null";
       },
       false,
       0,
       {config_not_saved, "\n3 точек\n"},
       {},
       "",
       {"f.plt"}},
      {"plconfig.txt write-protected",
       "plotout",
       "f.plt\nnyn1\n9600\n0\n1\n8\n1\ny",
       [](const std::string& d, Env& e) {
         plot_files(d);
         chmod((d + "/plconfig.txt").c_str(), 0444);
         if (root()) {
           EXPECT_EQ(chown((d + "/plconfig.txt").c_str(), 65534, 65534), 0);
         }
         e["PC_COM1"] = "/dev/null";
       },
       true,
       0,
       {config_not_saved, "\n3 точек\n"},
       {},
       "",
       {"f.plt", "plconfig.txt"}},
      {"rotate3d output on a full disk",
       "rotate3d",
       "in.dat\n/dev/full\n0 0 0\n0 0 1\n90\n",
       [](const std::string& d, Env&) { write_file(d + "/in.dat", point_file(3)); },
       true,
       1,
       {r_write_error},
       {done_word},
       "",
       {"in.dat"}},
      {"rotate3d output through a link to a full disk",
       "rotate3d",
       "in.dat\nout.dat\n0 0 0\n0 0 1\n90\n",
       [](const std::string& d, Env&) {
         write_file(d + "/in.dat", point_file(3));
         make_full_link(d + "/out.dat");
       },
       true,
       1,
       {r_write_error},
       {done_word},
       "",
       {"in.dat", "out.dat"}},
      {"rotate3d output in a read-only folder",
       "rotate3d",
       "in.dat\nout.dat\n0 0 0\n0 0 1\n90\n",
       [](const std::string& d, Env&) { write_file(d + "/in.dat", point_file(3)); },
       false,
       1,
       {cannot_open},
       {done_word},
       "",
       {"in.dat"}},
      {"icosa.dat, a link to a full disk",
       "icosagen",
       "",
       [](const std::string& d, Env&) { make_full_link(d + "/icosa.dat"); },
       true,
       1,
       {testing_support::icosagen_texts::write_error},
       {},
       "",
       {"icosa.dat"}},
      {"icosa.dat in a read-only folder",
       "icosagen",
       "",
       [](const std::string&, Env&) {},
       false,
       1,
       {testing_support::icosagen_texts::cannot_create},
       {},
       "",
       {}},
      {"grdemo's recording, a link to a full disk",
       "grdemo",
       " ",
       [](const std::string& d, Env&) { make_full_link(d + "/demo.plt"); },
       true,
       1,
       {"\nОшибка записи файла demo.plt\n"},
       {"Рисунок записан"},
       "",
       {"demo.plt"}},
      {"grdemo's recording in a read-only folder",
       "grdemo",
       " ",
       [](const std::string&, Env&) {},
       false,
       1,
       {"\nНельзя создать файл demo.plt\n"},
       {"Рисунок записан"},
       "",
       {}},
      {"wireframe's recording on a full disk",
       "wireframe",
       " ",
       [](const std::string& d, Env&) { write_file(d + "/p.dat", "1 0 0 0\n2 1 0 1\n3 0 0 1\n"); },
       true,
       1,
       {"\nОшибка записи файла /dev/full\n"},
       {"Нарисовано"},
       "",
       {"p.dat"}},
      {"wireframe's recording in a read-only folder",
       "wireframe",
       " ",
       [](const std::string& d, Env&) { write_file(d + "/p.dat", "1 0 0 0\n2 1 0 1\n3 0 0 1\n"); },
       false,
       1,
       {"\nНельзя создать файл w.plt\n"},
       {"Нарисовано"},
       "",
       {"p.dat"}},
      {"PC_SCREEN, a link to a full disk",
       "plotout",
       to_screen('n'),
       [](const std::string& d, Env& e) {
         plot_files(d);
         make_full_link(d + "/screen.pbm");
         e["PC_SCREEN"] = d + "/screen.pbm";
       },
       true,
       1,
       {q_plotter + "n"},
       {},
       "cannot write the screen image",
       {"f.plt", "plconfig.txt", "screen.pbm"}},
      {"PC_SCREEN in a read-only folder",
       "plotout",
       to_screen('n'),
       [](const std::string& d, Env& e) {
         plot_files(d);
         e["PC_SCREEN"] = d + "/screen.png";
       },
       false,
       1,
       {q_plotter + "n"},
       {},
       "cannot write the screen image",
       {"f.plt", "plconfig.txt"}},
      {"PC_LPT1 capture on a full disk",
       "plotout",
       to_screen('y'),
       [](const std::string& d, Env& e) {
         plot_files(d);
         e["PC_LPT1"] = "/dev/full";
       },
       true,
       0,
       {q_plotter + "n"},
       {},
       "PC_LPT1: /dev/full: write error: No space left on device",
       {"f.plt", "plconfig.txt"}},
      {"PC_LPT1 capture in a read-only folder",
       "plotout",
       to_screen('y'),
       [](const std::string& d, Env& e) {
         plot_files(d);
         e["PC_LPT1"] = d + "/lpt1.raw";
       },
       false,
       0,
       {q_plotter + "n"},
       {},
       "no printer attached",
       {"f.plt", "plconfig.txt"}},
      {"PC_LPT1 page, a link to a full disk",
       "plotout",
       to_screen('y'),
       [](const std::string& d, Env& e) {
         plot_files(d);
         make_full_link(d + "/page.png");
         e["PC_LPT1"] = d + "/page.png";
       },
       true,
       1,
       {q_plotter + "n"},
       {},
       "cannot write the printed page",
       {"f.plt", "page.png", "plconfig.txt"}},
      {"PC_LPT1 page in a read-only folder",
       "plotout",
       to_screen('y'),
       [](const std::string& d, Env& e) {
         plot_files(d);
         e["PC_LPT1"] = d + "/page.png";
       },
       false,
       1,
       {q_plotter + "n"},
       {},
       "no printer attached",
       {"f.plt", "plconfig.txt"}},
      {"PC_COM1 capture on a full disk",
       "plotout",
       to_plotter,
       [](const std::string& d, Env& e) {
         plot_files(d);
         e["PC_COM1"] = "/dev/full";
       },
       true,
       1,
       {not_ready},
       {points_word},
       "/dev/full: write error: No space left on device",
       {"f.plt", "plconfig.txt"}},
      {"PC_COM1 capture in a read-only folder",
       "plotout",
       to_plotter,
       [](const std::string& d, Env& e) {
         plot_files(d);
         e["PC_COM1"] = d + "/com1.raw";
       },
       false,
       1,
       {init_error},
       {points_word},
       "no serial port there",
       {"f.plt", "plconfig.txt"}},
      {"PC_COM1 drawing, a link to a full disk",
       "plotout",
       to_plotter,
       [](const std::string& d, Env& e) {
         plot_files(d);
         make_full_link(d + "/plot.svg");
         e["PC_COM1"] = d + "/plot.svg";
       },
       true,
       1,
       {"\n3 точек\n"},
       {},
       "the drawing is lost",
       {"f.plt", "plconfig.txt", "plot.svg"}},
      // A FIFO nobody reads: reported, never waited for.
      {"PC_SCREEN, a FIFO with no reader",
       "plotout",
       to_screen('n'),
       [](const std::string& d, Env& e) {
         plot_files(d);
         make_fifo(d + "/screen.png");
         e["PC_SCREEN"] = d + "/screen.png";
       },
       true,
       1,
       {q_plotter + "n"},
       {},
       "screen.png: no reader on the FIFO",
       {"f.plt", "plconfig.txt", "screen.png"}},
      {"PC_LPT1 page, a FIFO with no reader",
       "plotout",
       to_screen('y'),
       [](const std::string& d, Env& e) {
         plot_files(d);
         make_fifo(d + "/page.png");
         e["PC_LPT1"] = d + "/page.png";
       },
       true,
       1,
       {q_plotter + "n"},
       {},
       "page.png: cannot write the printed page: no reader on the FIFO",
       {"f.plt", "page.png", "plconfig.txt"}},
      {"PC_COM1 drawing, a FIFO with no reader",
       "plotout",
       to_plotter,
       [](const std::string& d, Env& e) {
         plot_files(d);
         make_fifo(d + "/plot.svg");
         e["PC_COM1"] = d + "/plot.svg";
       },
       true,
       1,
       {"\n3 точек\n"},
       {},
       "plot.svg: no reader on the FIFO; the drawing is lost",
       {"f.plt", "plconfig.txt", "plot.svg"}},
      {"PC_COM1 drawing in a read-only folder",
       "plotout",
       to_plotter,
       [](const std::string& d, Env& e) {
         plot_files(d);
         e["PC_COM1"] = d + "/plot.svg";
       },
       false,
       1,
       {init_error},
       {points_word},
       "no plotter there",
       {"f.plt", "plconfig.txt"}},
  };
}

}  // namespace

TEST(FaultOutputFiles, FullDiskAndReadOnlyFolder) {
  NEED_USER();
  for (const OutputCase& c : output_cases()) {
    SCOPED_TRACE(c.name);
    std::string d = user_dir("faults-out", true);
    std::map<std::string, std::string> env = {{"PC_COM_WAIT", "0.3"}};
    c.setup(d, env);
    if (!c.writable_dir) {
      // Files in place first, then the folder is closed to the user.
      if (root()) {
        EXPECT_EQ(chown(d.c_str(), 0, 0), 0);
      }
      chmod(d.c_str(), 0555);
    }
    auto before = snapshot(d);
    std::vector<std::string> args;
    if (c.program == "wireframe") args = {"p.dat", c.writable_dir ? "/dev/full" : "w.plt"};
    RunResult r =
        run_user(c.program, {.input = c.input, .env = env, .cwd = d, .args = args, .timeout = 10});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (auto& t : c.out_has) EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n" << r.out;
    for (auto& t : c.out_lacks) EXPECT_EQ(r.out.find(t), std::string::npos) << t << "\n" << r.out;
    if (!c.err_has.empty()) {
      EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    }
    auto after = snapshot(d);
    EXPECT_EQ(names(after), c.left);
    // Inputs, links and protected files are as they were.
    for (auto& [k, v] : before)
      if (after.count(k) && k != "com1.raw") {
        EXPECT_TRUE(after[k] == v) << "changed: " << k;
      }
    chmod(d.c_str(), 0755);
    fs::remove_all(d);
  }
}

// A disk that fills up part-way through a file: the file size limit of the
// shell (512 bytes) with its signal ignored, so that writes fail with EFBIG.
// What a program promises whole is whole or absent afterwards, never cut short.
TEST(FaultOutputFiles, DiskFullPartWay) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::string input;
    std::map<std::string, std::string> env;  // values are names in the folder
    int status;
    std::string out_has, err_has;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {"wireframe's recording",
       "wireframe",
       {"p.dat", "w.plt"},
       " ",
       {},
       1,
       "\nОшибка записи файла w.plt\n",
       "",
       {"f.plt", "p.dat", "plconfig.txt"}},
      {"rotate3d's output",
       "rotate3d",
       {},
       "p.dat\nout.dat\n0 0 0\n0 0 1\n10\n",
       {},
       1,
       r_write_error,
       "",
       {"f.plt", "p.dat", "plconfig.txt"}},
      {"icosa.dat",
       "icosagen",
       {},
       "",
       {},
       1,
       testing_support::icosagen_texts::write_error,
       "",
       {"f.plt", "p.dat", "plconfig.txt"}},
      {"PC_SCREEN image",
       "plotout",
       {},
       to_screen('n'),
       {{"PC_SCREEN", "s.pbm"}},
       1,
       q_plotter + "n",
       "cannot write the screen image",
       {"f.plt", "p.dat", "plconfig.txt"}},
      {"PC_LPT1 page",
       "plotout",
       {},
       to_screen('y'),
       {{"PC_LPT1", "page.png"}},
       1,
       q_plotter + "n",
       "cannot write the printed page",
       {"f.plt", "p.dat", "plconfig.txt"}},
      {"PC_COM1 drawing",
       "plotout",
       {},
       to_plotter,
       {{"PC_COM1", "plot.svg"}},
       1,
       "\n300 точек\n",
       "the drawing is lost",
       {"f.plt", "p.dat", "plconfig.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string d = temp_dir("faults-part");
    std::string points;
    for (int i = 1; i <= 300; ++i)
      points += std::to_string(i) + " 0." + std::to_string(i) + " 0 0.5\n";
    write_file(d + "/p.dat", points);
    write_file(d + "/f.plt", long_plot(300));
    write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
    std::map<std::string, std::string> env;
    for (auto& [k, v] : c.env) env[k] = d + "/" + v;
    std::vector<std::string> args = {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                     bin_path(c.program)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto before = snapshot(d);
    RunResult r =
        run("/bin/sh", {.input = c.input, .env = env, .cwd = d, .args = args, .timeout = 10});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(done_word), std::string::npos);
    if (!c.err_has.empty()) {
      EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    }
    auto after = snapshot(d);
    EXPECT_EQ(names(after), c.left);
    for (auto& [k, v] : before) EXPECT_TRUE(after[k] == v) << "changed: " << k;
    fs::remove_all(d);
  }
}

// plconfig.txt on a disk that takes no byte at all (a file size limit of 0
// with its signal ignored): the new parameters cannot be stored, the run goes

// An output file that exists, and may be written, in a folder that takes no
// new file: written in place and cut to its new length; a run that ends
// before writing leaves it as it was, not emptied.
TEST(FaultOutputFiles, ExistingFileInAReadOnlyFolderIsWrittenInPlace) {
  NEED_USER();
  std::string d = user_dir("faults-inplace", true);
  write_file(d + "/in.dat", point_file(3));
  write_file(d + "/out.dat", std::string(10000, 'x'));
  if (root()) {
    EXPECT_EQ(chown((d + "/out.dat").c_str(), 65534, 65534), 0);
    EXPECT_EQ(chown(d.c_str(), 0, 0), 0);
  }
  chmod(d.c_str(), 0555);
  RunResult r = run_user("rotate3d", {.input = "in.dat\nout.dat\n0 0 0\n0 0 1\n0\n", .cwd = d});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string turned =
      "1 1.500000 -2.250000 3.000000\n2 1.500000 -2.250000 3.000000\n"
      "3 1.500000 -2.250000 3.000000\ntail text\n";
  EXPECT_EQ(read_file(d + "/out.dat"), turned);
  r = run_user("rotate3d", {.input = "in.dat\nout.dat\n0 0 0\n0 0 1\n", .cwd = d});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(read_file(d + "/out.dat"), turned);
  EXPECT_EQ(names(snapshot(d)), (std::vector<std::string>{"in.dat", "out.dat"}));
  chmod(d.c_str(), 0755);
  fs::remove_all(d);
}

// on with them, and neither the file nor its temporary is left behind.
TEST(FaultOutputFiles, ConfigOnADiskThatTakesNothing) {
  std::string d = temp_dir("faults-config");
  write_file(d + "/f.plt", small_plot);
  RunResult r =
      run("/bin/sh", {.input = "f.plt\nny1\n9600\n0\n1\n8\n1\ny",
                      .env = {{"PC_COM1", "/dev/null"}},
                      .cwd = d,
                      .args = {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\"", bin_path("plotout")},
                      .timeout = 10});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& t : {config_not_saved, std::string("\n3 точек\n")})
    EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n" << r.out;
  EXPECT_EQ(names(snapshot(d)), std::vector<std::string>{"f.plt"});
  fs::remove_all(d);
}

// Standard output that takes nothing (a full disk): each program still does
// its work, says so once on standard error and ends with status 1.
TEST(FaultOutputFiles, StandardOutputOnAFullDisk) {
  struct Case {
    std::string program, input;
  };
  for (const Case& c : {Case{"plotout", "f.plt\nnn"}, Case{"icosagen", ""},
                        Case{"rotate3d", "p.dat\nout.dat\n0 0 0\n0 0 1\n0\n"}}) {
    SCOPED_TRACE(c.program);
    std::string d = temp_dir("faults-stdout");
    write_file(d + "/f.plt", small_plot);
    write_file(d + "/p.dat", "1 1 2 3\n");
    RunResult r = run("/bin/sh", {.input = c.input,
                                  .cwd = d,
                                  .args = {"-c", "exec \"$0\" >/dev/full", bin_path(c.program)},
                                  .timeout = 10});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pc: standard output: write error: No space left on device\n");
    if (c.program == "rotate3d") {
      EXPECT_EQ(read_file(d + "/out.dat"), "1 1.000000 2.000000 3.000000\n");
    }
    fs::remove_all(d);
  }
}

// ---- Input files that cannot be read or vanish

TEST(FaultInputFiles, UnreadableInputsAreReported) {
  NEED_USER();
  struct Case {
    const char* name;
    std::string program;
    std::string input;
    std::vector<std::string> args;
    bool directory;  // the input is a folder; otherwise a file of mode 000
    std::string in_name;
    std::string expected_out_tail;
  };
  const std::vector<Case> cases = {
      {"plot file of mode 000", "plotout", "f.plt\n", {}, false, "f.plt", cannot_open},
      {"plot file is a folder, to the screen",
       "plotout",
       to_screen('n'),
       {},
       true,
       "f.plt",
       read_error},
      {"plot file is a folder, to the plotter",
       "plotout",
       to_plotter,
       {},
       true,
       "f.plt",
       read_error},
      {"point file of mode 000", "rotate3d", "in.dat\nout.dat\n", {}, false, "in.dat", cannot_open},
      {"point file is a folder",
       "rotate3d",
       "in.dat\nout.dat\n0 0 0\n0 0 1\n90\n",
       {},
       true,
       "in.dat",
       read_error},
      {"wireframe points of mode 000",
       "wireframe",
       "",
       {"in.dat", "w.plt"},
       false,
       "in.dat",
       "\nНельзя открыть файл in.dat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string d = user_dir("faults-in", true);
    write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
    std::string in = d + "/" + c.in_name;
    if (c.directory) {
      fs::create_directory(in);
    } else {
      write_file(in, c.program == "plotout" ? small_plot : point_file(2));
      chmod(in.c_str(), 0);
      if (root()) {
        EXPECT_EQ(chown(in.c_str(), 65534, 65534), 0);
      }
    }
    if (root()) {
      EXPECT_EQ(chown(d.c_str(), 65534, 65534), 0);
    }
    auto before = snapshot(d);
    RunResult r = run_user(c.program, {.input = c.input,
                                       .env = {{"PC_COM1", d + "/com1.raw"}},
                                       .cwd = d,
                                       .args = c.args,
                                       .timeout = 10});
    EXPECT_EQ(r.status, 1) << r.out;
    ASSERT_GE(r.out.size(), c.expected_out_tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.expected_out_tail.size()), c.expected_out_tail)
        << r.out;
    EXPECT_EQ(r.out.find(points_word), std::string::npos);
    EXPECT_EQ(r.out.find(done_word), std::string::npos);
    auto after = snapshot(d);
    after.erase("com1.raw");  // the plotter's capture, opened by the set-up
    EXPECT_EQ(names(after), names(before));
    for (auto& [k, v] : before) EXPECT_TRUE(after[k] == v) << "changed: " << k;
    fs::remove_all(d);
  }
}

// The plot file is deleted while plotout waits at the plotter question: the
// drawing read it already, the plotter path must open it again and cannot.
TEST(FaultInputFiles, PlotFileGoneBeforeThePlotter) {
  std::string d = temp_dir("faults-gone");
  write_file(d + "/f.plt", small_plot);
  write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
  TermRun r =
      run_term("plotout", d, {{"PC_COM1", d + "/com1.raw"}},
               {{.wait_for = q_name, .send = "f.plt\r"},
                {.wait_for = q_display, .send = "y"},
                {.wait_for = q_printer, .send = "n"},
                {.wait_for = q_scale_end, .send = "1\r"},
                {.wait_for = enter_alt, .send = " ", .delay_ms = 100},
                {.wait_for = q_plotter, .send = "y", .action = [&] { fs::remove(d + "/f.plt"); }}});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  std::string tail = "Нельзя открыть файл\r\n";
  ASSERT_GE(r.screen.size(), tail.size());
  EXPECT_EQ(r.screen.substr(r.screen.size() - tail.size()), tail);
  EXPECT_TRUE(r.modes_back);
  EXPECT_TRUE(alt_screen_left(r.screen));
  EXPECT_EQ(read_file(d + "/com1.raw"), "");
  fs::remove_all(d);
}

// The point file is deleted while rotate3d waits at the angle: it was opened
// at its name, so the rotation is complete and correct all the same.
TEST(FaultInputFiles, PointFileDeletedAfterItsNameIsStillRead) {
  std::string d = temp_dir("faults-rgone");
  write_file(d + "/in.dat", "1 1 0 0\nrest\n");
  TermRun r = run_term(
      "rotate3d", d, {},
      {{.wait_for = r_in, .send = "in.dat\r"},
       {.wait_for = r_out, .send = "out.dat\r"},
       {.wait_for = r_point, .send = "0 0 0\r"},
       {.wait_for = r_axis, .send = "0 0 1\r"},
       {.wait_for = r_angle, .send = "90\r", .action = [&] { fs::remove(d + "/in.dat"); }}});
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_NE(r.screen.find("Готово! 1 точек повернуты!"), std::string::npos) << r.screen;
  EXPECT_EQ(read_file(d + "/out.dat"), "1 0.000000 1.000000 0.000000\nrest\n");
  EXPECT_TRUE(r.modes_back);
  fs::remove_all(d);
}

// ---- A serial device that disappears in the middle of a plot

TEST(FaultSerial, DeviceGoneDuringThePlot) {
  // Not handed to the program: closing the master here must end the line.
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const int master = pty.master;
  const std::string name = pty.name;
  set_raw(pty.slave);
  // A byte from the plotter waits in the line: data ready, as initialisation wants.
  ASSERT_EQ(write(master, "x", 1), 1);
  std::string d = temp_dir("faults-serial");
  const std::string plot = long_plot(3000);
  write_file(d + "/f.plt", plot);
  write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
  std::string got;
  std::thread far_end([&] {
    // Take some of the plot, then the device goes away.
    while (got.size() < 600) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buf[256];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, std::size_t(n));
    }
    pty.close_master();
  });
  RunResult r = run("plotout", {.input = to_plotter,
                                .env = {{"PC_COM1", name}, {"PC_COM_WAIT", "0.3"}},
                                .cwd = d,
                                .timeout = 15});
  far_end.join();
  pty.close_slave();
  EXPECT_GE(got.size(), 600u);
  EXPECT_EQ(got.substr(0, 6), "IN;PU;");
  EXPECT_EQ(r.status, 1) << r.out;
  ASSERT_GE(r.out.size(), not_ready.size());
  EXPECT_EQ(r.out.substr(r.out.size() - not_ready.size()), not_ready);
  EXPECT_EQ(r.out.find(points_word), std::string::npos);
  EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
  EXPECT_EQ(read_file(d + "/f.plt"), plot);
  EXPECT_EQ(read_file(d + "/plconfig.txt"), "1 9600 0 1 8\n");
  fs::remove_all(d);
}

// A capture FIFO whose reader stops taking bytes: the plot does not hang.
TEST(FaultSerial, StalledCaptureDoesNotHangThePlot) {
  std::string d = temp_dir("faults-fifo");
  write_file(d + "/f.plt", long_plot(20000));
  write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
  std::string fifo = d + "/com1.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  RunResult r = run("plotout", {.input = to_plotter,
                                .env = {{"PC_COM1", fifo}, {"PC_COM_WAIT", "0.3"}},
                                .cwd = d,
                                .timeout = 8});
  close(reader);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  ASSERT_GE(r.out.size(), not_ready.size());
  EXPECT_EQ(r.out.substr(r.out.size() - not_ready.size()), not_ready);
  EXPECT_EQ(r.out.find(points_word), std::string::npos);
  fs::remove_all(d);
}

// ---- SIGINT and SIGTERM at many points of each program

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
    auto take = [&](std::size_t n) {
      while (reader >= 0 && got.size() < n) {
        pollfd p{reader, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0) break;
        char buf[512];
        ssize_t k = read(reader, buf, sizeof buf);
        if (k <= 0) break;
        got.append(buf, std::size_t(k));
      }
    };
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

// A Ctrl-C that comes while the program is busy, just before it waits for a
// key without echo (as at the end of a drawing): the wait returns the Ctrl-C
// key at once, as the PC's keyboard buffer would hold it, instead of waiting
// for ever with the break pending.
TEST(FaultSignals, CtrlCBeforeAKeyReadIsTheKey) {
  RunResult r = run("fault_break_key", {.input = "a", .timeout = 5});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "03 61\n");
}
