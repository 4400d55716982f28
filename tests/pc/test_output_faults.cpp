// Output files on a full disk (a link to /dev/full, a file size limit part-way)
// and in a folder without write permission. A screen image, printed page or
// drawing that cannot be made is reported on standard error and makes a run
// that would end with 0 end with 1; the console shows what it would have
// shown. The promise of every fault run is in support/faults.h.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "faults.h"
#include "run.h"
#include "texts.h"

using namespace testing_support;
using namespace testing_support::faults;
namespace fs = std::filesystem;

namespace {

using namespace testing_support::plotout_texts;
const std::string init_error = testing_support::plotout_texts::init_error("80");

void make_full_link(const std::string& path) { ASSERT_EQ(symlink("/dev/full", path.c_str()), 0); }

// A FIFO the ordinary user may write to, which nobody reads.
void make_fifo(const std::string& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
}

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

// A disk that fills up part-way through a file: a file size limit of 512
// bytes, its signal ignored by the shell or left as it is (the programs ignore
// it themselves), so that writes fail with EFBIG. What a program promises
// whole is whole or absent afterwards, never cut short, and no temporary stays.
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
  for (const bool trapped : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(trapped ? "SIGXFSZ ignored by the shell" : "SIGXFSZ as it was");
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
      RunResult r = trapped
                        ? run("/bin/sh",
                              {.input = c.input, .env = env, .cwd = d, .args = args, .timeout = 10})
                        : run(c.program, {.input = c.input,
                                          .env = env,
                                          .cwd = d,
                                          .args = c.args,
                                          .timeout = 10,
                                          .file_size_limit = 512});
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

// plconfig.txt on a disk that takes no byte at all (a file size limit of 0
// with its signal ignored): the new parameters cannot be stored, the run goes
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

// The same limit with its signal as it was, plotout on a terminal: the screen
// image fails as a write error, and the terminal is given back as it was.
TEST(FaultOutputFiles, FileSizeLimitOnATerminal) {
  std::string d = temp_dir("faults-fsize");
  write_file(d + "/f.plt", long_plot(300));
  PtyResult r = run_pty("/bin/sh", {"-c", "ulimit -f 1; exec \"$0\"", bin_path("plotout")},
                        {{.wait_for = q_name, .send = "f.plt\r"},
                         {.wait_for = q_display, .send = "y"},
                         {.wait_for = q_printer, .send = "n"},
                         {.wait_for = q_scale_end, .send = "1\r"},
                         {.wait_for = enter_alt, .send = " ", .delay_ms = 200},
                         {.wait_for = q_plotter, .send = "n"}},
                        {{"PC_SCREEN", d + "/s.pbm"}, {"PC_DISPLAY", "braille"}}, 10, d);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_TRUE(r.modes_back);
  EXPECT_TRUE(alt_screen_left(r.screen));
  EXPECT_NE(r.screen.find("cannot write the screen image"), std::string::npos) << r.screen;
  EXPECT_EQ(names(snapshot(d)), std::vector<std::string>{"f.plt"});
  fs::remove_all(d);
}

namespace {

// A FIFO whose reader has opened it and stopped reading: its buffer is full.
struct StalledFifo {
  explicit StalledFifo(const std::string& p) : path(p) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string block(4096, 'x');
    while (write(writer, block.data(), block.size()) > 0) {
    }
    close(writer);
  }
  ~StalledFifo() { close(reader); }
  std::string path;
  int reader = -1;
};

// The process that has path open and waits in ppoll (its bounded wait for
// the reader), looked for up to 10 s; 0 when none.
pid_t waiting_writer(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::string ppoll = std::to_string(SYS_ppoll) + " ";
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      const pid_t pid = std::atoi(e.path().filename().c_str());
      if (pid <= 0 || pid == getpid()) continue;
      for (const auto& f : fs::directory_iterator(e.path() / "fd", ec))
        if (fs::read_symlink(f.path(), ec) == path &&
            read_file(e.path().string() + "/syscall").starts_with(ppoll))
          return pid;
    }
    usleep(20000);
  }
  return 0;
}

}  // namespace

// A drawing, screen image or page written to a FIFO whose reader has stopped
// reading: the program waits for it with a bound, never with the ending
// signals held. A signal or a typed Ctrl-C during that wait ends the program
// and gives the terminal back; a Ctrl-C taken as Ctrl-Break (after graphics)
// loses that output, said once, and the run ends with 1.
TEST(FaultOutputFiles, AFifoThatStopsReadingIsWaitedForWithABound) {
  const std::vector<Step> plot = {
      {.wait_for = q_name, .send = "f.plt\r"},    {.wait_for = q_display, .send = "n"},
      {.wait_for = q_plotter, .send = "y"},       {.wait_for = q_correct, .send = "y"},
      {.wait_for = q_scale_end, .send = "100\r"}, {.wait_for = q_speed, .send = "y"}};
  // The pages are made at the end. The screen image is made as the picture
  // leaves the screen, shown nowhere here: the terminal, not read while the
  // wait is looked for, must not hold the program before it.
  auto screen = [](char printer) {
    std::vector<Step> s = {{.wait_for = q_name, .send = "f.plt\r"},
                           {.wait_for = q_display, .send = "y"},
                           {.wait_for = q_printer, .send = std::string(1, printer)}};
    if (printer == 'y') {
      s.push_back({.wait_for = q_scale_end, .send = "1\r"});
      s.push_back({.wait_for = enter_alt, .send = " ", .delay_ms = 200});
      s.push_back({.wait_for = q_plotter, .send = "n"});
    } else {
      s.push_back({.wait_for = q_scale_end, .send = "1\r", .delay_ms = 200});
      s.push_back({.send = " ", .delay_ms = 200});
    }
    return s;
  };
  struct Case {
    const char* name;
    std::string setting, file;
    std::vector<Step> steps;
    int signal;  // 0: Ctrl-C typed on the terminal
    int status;
    std::string said;  // on the terminal, once
  };
  const std::vector<Case> cases = {
      {"drawing, TERM", "PC_COM1", "plot.svg", plot, SIGTERM, 128 + SIGTERM, ""},
      {"drawing, typed Ctrl-C", "PC_COM1", "plot.svg", plot, 0, 128 + SIGINT, ""},
      {"screen image, INT", "PC_SCREEN", "s.png", screen('n'), SIGINT, 1,
       "cannot write the screen image"},
      {"screen image, typed Ctrl-C", "PC_SCREEN", "s.png", screen('n'), 0, 1,
       "cannot write the screen image"},
      {"page, HUP", "PC_LPT1", "page.png", screen('y'), SIGHUP, 128 + SIGHUP, ""},
      {"printed copy, QUIT", "PC_LPT1", "copy.pdf", screen('y'), SIGQUIT, 128 + SIGQUIT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = fs::canonical(temp_dir("faults-stalled"));
    write_file(d + "/f.plt", small_plot);
    write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
    StalledFifo fifo(d + "/" + c.file);
    std::vector<Step> steps = c.steps;
    pid_t waiting = 0;
    steps.push_back({.send = c.signal ? "" : "\x03", .signal = c.signal, .action = [&] {
                       waiting = waiting_writer(fifo.path);
                     }});
    const std::string display = c.setting == "PC_SCREEN" ? "none" : "braille";
    TermRun r =
        run_term("plotout", d, {{c.setting, fifo.path}, {"PC_DISPLAY", display}}, steps, 30);
    EXPECT_NE(waiting, 0) << "no wait for the FIFO";
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.modes_back);
    EXPECT_TRUE(alt_screen_left(r.screen));
    if (!c.said.empty()) {
      const std::size_t at = r.screen.find(c.said);
      EXPECT_NE(at, std::string::npos) << r.screen;
      EXPECT_EQ(r.screen.find(c.said, at + c.said.size()), std::string::npos) << "said twice";
    }
    for (const std::string& name : names(snapshot(d))) EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }
}

// Left alone, the wait ends: the output is lost, said once in the machine's
// words, status 1. A small drawing fails as it is committed, a long one and a
// .pbm image as they are written; the page and the copy at the end.
namespace {

struct Stalled {
  const char* name;
  std::string setting, file, input, plot;
  std::string said;        // on standard error, once
  std::string shown = "";  // on standard output too
};

void PrintTo(const Stalled& c, std::ostream* os) { *os << c.name; }

class FaultStalledFifo : public ::testing::TestWithParam<Stalled> {};

const std::string took_nothing = "the reader took nothing for 20 seconds";

}  // namespace

TEST_P(FaultStalledFifo, TimesOutInTheMachinesWords) {
  const Stalled& c = GetParam();
  const std::string d = temp_dir("faults-stalled");
  write_file(d + "/f.plt", c.plot);
  write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
  StalledFifo fifo(d + "/" + c.file);
  RunResult r = run("plotout", {.input = c.input,
                                .env = {{c.setting, c.file}, {"PC_DISPLAY", "none"}},
                                .cwd = d,
                                .timeout = 60});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
  const std::size_t at = r.err.find(c.said);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(took_nothing, at + c.said.size()), std::string::npos) << "said twice";
  EXPECT_EQ(r.err.find("timed out"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FaultStalledFifo,
    ::testing::Values(Stalled{"SmallDrawing", "PC_COM1", "plot.svg", to_plotter, small_plot,
                              "plot.svg: write error: " + took_nothing + "; the drawing is lost\n",
                              "\n3 точек\n"},
                      Stalled{"LongDrawing", "PC_COM1", "plot.svg", to_plotter, long_plot(3000),
                              "plot.svg: " + took_nothing + "; the drawing is lost\n"},
                      Stalled{"ScreenImagePng", "PC_SCREEN", "s.png", "f.plt\nyn1\n n", small_plot,
                              "cannot write the screen image s.png: " + took_nothing + "\n"},
                      Stalled{"ScreenImagePbm", "PC_SCREEN", "s.pbm", "f.plt\nyn1\n n", small_plot,
                              "cannot write the screen image s.pbm: " + took_nothing + "\n"},
                      Stalled{"Page", "PC_LPT1", "p.png", "f.plt\nyy1\n n", small_plot,
                              "p.png: cannot write the printed page: " + took_nothing + "\n"},
                      Stalled{"Copy", "PC_LPT1", "p.pdf", "f.plt\nyy1\n n", small_plot,
                              "p.pdf: cannot write the printed copy: " + took_nothing + "\n"}),
    [](const ::testing::TestParamInfo<Stalled>& info) { return std::string(info.param.name); });

namespace {

// Whether the kernel refuses to follow a link that another user owns in a
// sticky world-writable folder (fs.protected_symlinks).
bool links_protected() { return read_file("/proc/sys/fs/protected_symlinks").starts_with("1"); }

}  // namespace

// A dangling link is not written through, as cp will not: the output is lost,
// said once, and nothing is made where the link points. The link belongs to
// another user in a sticky folder anyone may write, where root following it
// would make a file that user chose. A link to a file that exists is followed
// by the kernel: where it protects such links, root's write fails; where it
// does not, the file behind the link is written whole.
TEST(FaultOutputFiles, ADanglingLinkIsNotWrittenThrough) {
  struct Case {
    const char* name;
    std::string program, input, setting, link;
    std::string out_has, err_has;  // err_has: after the link's path
  };
  const std::vector<Case> cases = {
      {"icosa.dat", "icosagen", "", "", "icosa.dat", testing_support::icosagen_texts::cannot_create,
       ""},
      {"rotate3d's output", "rotate3d", "in.dat\nout.dat\n0 0 0\n0 0 1\n90\n", "", "out.dat",
       cannot_open, ""},
      {"PC_SCREEN", "plotout", to_screen('n'), "PC_SCREEN", "s.png", q_plotter + "n",
       ": not writing through a dangling link\n"},
      {"PC_LPT1 page", "plotout", to_screen('y'), "PC_LPT1", "page.png", q_plotter + "n",
       ": not writing through a dangling link; no printer attached\n"},
      {"PC_COM1 drawing", "plotout", to_plotter, "PC_COM1", "plot.svg",
       testing_support::plotout_texts::init_error("80"),
       ": not writing through a dangling link; no plotter there\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = temp_dir("faults-dangling");
    ASSERT_EQ(chmod(d.c_str(), 01777), 0);
    plot_files(d);
    write_file(d + "/in.dat", point_file(3));
    const std::string link = d + "/" + c.link, target = d + "/chosen-" + c.link;
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    if (root()) {
      ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    }
    std::map<std::string, std::string> env = {{"PC_COM_WAIT", "0.3"}};
    if (!c.setting.empty()) env[c.setting] = link;
    RunResult r = run(c.program, {.input = c.input, .env = env, .cwd = d, .timeout = 10});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    if (!c.err_has.empty()) {
      EXPECT_NE(r.err.find(link + c.err_has), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "made through the link";
    EXPECT_TRUE(fs::is_symlink(link));
    for (const std::string& name : names(snapshot(d))) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    fs::remove_all(d);
  }

  // To a file that is there.
  const std::string d = temp_dir("faults-dangling");
  ASSERT_EQ(chmod(d.c_str(), 01777), 0);
  write_file(d + "/kept.dat", "old\n");
  ASSERT_EQ(symlink((d + "/kept.dat").c_str(), (d + "/icosa.dat").c_str()), 0);
  if (root()) {
    ASSERT_EQ(lchown((d + "/icosa.dat").c_str(), 65534, 65534), 0);
  }
  RunResult r = run("icosagen", {.cwd = d, .timeout = 10});
  if (root() && links_protected()) {
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(testing_support::icosagen_texts::cannot_create), std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(d + "/kept.dat"), "old\n");
  } else {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(read_file(d + "/kept.dat").starts_with("1 "));
  }
  EXPECT_TRUE(fs::is_symlink(d + "/icosa.dat"));
  EXPECT_EQ(names(snapshot(d)), (std::vector<std::string>{"icosa.dat", "kept.dat"}));
  fs::remove_all(d);
}

// An output that another writer keeps replacing while the program writes it:
// each run writes the name it was given or fails with its message, and no
// file takes another name (such as the replaced file's "NAME (deleted)").
// Written by its name, and through a link to it.
TEST(FaultOutputFiles, AnOutputReplacedMeanwhileKeepsItsName) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "through a link" : "by its name");
    const std::string d = temp_dir("faults-replaced");
    const std::string replaced = d + (linked ? "/real.dat" : "/icosa.dat");
    write_file(replaced, "other\n");
    if (linked) {
      ASSERT_EQ(symlink("real.dat", (d + "/icosa.dat").c_str()), 0);
    }
    std::atomic<bool> stop{false};
    std::thread other([&] {
      for (unsigned i = 0; !stop; ++i) {
        const std::string mine = d + "/other-" + std::to_string(i % 4);
        write_file(mine, "other\n");
        std::rename(mine.c_str(), replaced.c_str());
      }
    });
    int written = 0;
    std::vector<std::string> misnamed;
    for (int run_no = 0; run_no < 300; ++run_no) {
      RunResult r = run("icosagen", {.cwd = d, .timeout = 10});
      if (r.status == 0) {
        ++written;
      } else {
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(r.out.find(testing_support::icosagen_texts::cannot_create) !=
                        std::string::npos ||
                    r.out.find(testing_support::icosagen_texts::write_error) != std::string::npos)
            << r.out;
      }
      for (const std::string& name : names(snapshot(d)))
        if (name.ends_with(" (deleted)") || name.ends_with(".tmp")) misnamed.push_back(name);
      if (!misnamed.empty()) break;
    }
    stop = true;
    other.join();
    EXPECT_TRUE(misnamed.empty()) << misnamed.front();
    EXPECT_GT(written, 0);
    if (linked) {
      EXPECT_TRUE(fs::is_symlink(d + "/icosa.dat"));
    }
    fs::remove_all(d);
  }
}

// A device setting that names what is missing under /dev, also through a
// link: said once as a bad setting, and the run is the run without that
// device. An image, a printed copy or a drawing is never made in /dev.
TEST(FaultOutputFiles, AMissingDeviceUnderDevIsAbsent) {
  const std::string d = temp_dir("faults-nodev");
  plot_files(d);
  const std::string tag = "plotsuite-test-missing-" + std::to_string(getpid());
  const std::string dev = "/dev/" + tag;
  auto link_to = [&](const std::string& name, const std::string& to) {
    const std::string link = d + "/" + name;
    EXPECT_EQ(symlink(to.c_str(), link.c_str()), 0);
    return link;
  };
  struct Case {
    std::string setting, input, path;
    std::string said;  // after "pc: " and the path
  };
  const std::vector<Case> cases = {
      {"PC_COM1", to_plotter, link_to("com1", dev), ": no such device; no serial port there"},
      {"PC_LPT1", to_screen('y'), link_to("lpt1", dev), ": no such device; no printer attached"},
      {"PC_COM1", to_plotter, dev + ".svg", ": no such device; no plotter there"},
      {"PC_COM1", to_plotter, link_to("plot.svg", dev + ".svg"),
       ": no such device; no plotter there"},
      {"PC_LPT1", to_screen('y'), dev + ".png", ": no such device; no printer attached"},
      {"PC_LPT1", to_screen('y'), dev + ".pdf", ": no such device; no printer attached"},
      {"PC_LPT1", to_screen('y'), link_to("page.png", dev + ".png"),
       ": no such device; no printer attached"},
      {"PC_SCREEN", to_screen('n'), dev + ".png", ": no such device; no screen image is made"},
      {"PC_SCREEN", to_screen('n'), link_to("s.pbm", dev + ".pbm"),
       ": no such device; no screen image is made"},
  };
  const auto before = snapshot(d);
  std::set<std::string> in_dev;
  for (const auto& e : fs::directory_iterator("/dev")) in_dev.insert(e.path().filename());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting + "=" + c.path);
    RunResult absent =
        run("plotout", {.input = c.input, .env = {{"PC_COM_WAIT", "0.2"}}, .cwd = d});
    RunResult r =
        run("plotout",
            {.input = c.input, .env = {{c.setting, c.path}, {"PC_COM_WAIT", "0.2"}}, .cwd = d});
    // The serial port's own reports do not name the setting.
    const std::string named = c.setting == "PC_COM1" ? "" : c.setting + ": ";
    EXPECT_EQ(r.err, "pc: " + named + c.path + c.said + "\n");
    EXPECT_EQ(r.status, absent.status) << r.err;
    EXPECT_EQ(r.out, absent.out);
    // Whatever was made in /dev (the file, or a temporary beside it) goes
    // again, and fails the test.
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator("/dev")) {
      const std::string name = e.path().filename();
      if (name.starts_with(tag) || (!in_dev.count(name) && name.ends_with(".tmp")))
        made.push_back(e.path());
    }
    for (const std::string& m : made) {
      ADD_FAILURE() << "made in /dev: " << m;
      fs::remove(m);
    }
    EXPECT_TRUE(snapshot(d) == before);
  }
  fs::remove_all(d);
}
