// Input files that cannot be read (mode 000, a folder) or vanish while a
// program waits at a question: reported, or read whole all the same, with
// nothing changed in the folder. The promise of every fault run is in
// support/faults.h.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "faults.h"
#include "run.h"
#include "texts.h"

using namespace testing_support;
using namespace testing_support::faults;
namespace fs = std::filesystem;
using namespace testing_support::plotout_texts;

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
       q_name + cannot_open},
      {"plot file is a folder, to the plotter",
       "plotout",
       to_plotter,
       {},
       true,
       "f.plt",
       q_name + cannot_open},
      {"point file of mode 000", "rotate3d", "in.dat\nout.dat\n", {}, false, "in.dat", cannot_open},
      {"point file is a folder",
       "rotate3d",
       "in.dat\nout.dat\n0 0 0\n0 0 1\n90\n",
       {},
       true,
       "in.dat",
       rotate3d_texts::q_out + cannot_open},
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
