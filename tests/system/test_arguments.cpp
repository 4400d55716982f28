// The programs take no arguments, as on DOS: --help and --version answer and
// end, anything else is refused; none of them touches a file or the terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "run.h"

using namespace testing_support;

TEST(Arguments, HelpVersionAndRefusalTouchNothing) {
  struct Case {
    std::string program, arg;
    int status;
    std::string out_starts, err;
  };
  const std::vector<Case> cases = {
      {"icosagen", "--help", 0, "icosagen: writes the 12 vertices", ""},
      {"rotate3d", "--help", 0, "rotate3d: turns every point", ""},
      {"plotout", "--help", 0, "plotout: draws a plot file", ""},
      {"plotout", "--version", 0, "plotout 0.1\n", ""},
      {"hpgl_probe", "--version", 0, "hpgl_probe 0.1\n", ""},
      {"rotate3d", "--bogus", 2, "",
       "rotate3d: takes no arguments (rotate3d --help says what it asks)\n"},
      {"plotout", "x", 2, "", "plotout: takes no arguments (plotout --help says what it asks)\n"},
      {"icosagen", "-h", 2, "",
       "icosagen: takes no arguments (icosagen --help says what it asks)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.arg);
    std::string dir = temp_dir("arguments");
    write_file(dir + "/icosa.dat", "old");
    write_file(dir + "/plconfig.txt", "1 9600 0 1 8\n");
    RunResult r = run(c.program, {.input = "icosa.dat\nout.dat\n", .cwd = dir, .args = {c.arg}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.starts_with(c.out_starts)) << r.out;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir + "/icosa.dat"), "old");
    EXPECT_EQ(read_file(dir + "/plconfig.txt"), "1 9600 0 1 8\n");
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.exists();
    EXPECT_EQ(files, 2u);
  }
}

// Help or a version that could not be written is not a success.
TEST(Arguments, HelpAndVersionToAFullDeviceFail) {
  for (const char* program : {"plotout", "rotate3d", "icosagen", "hpgl_probe"})
    for (const char* arg : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(program) + " " + arg);
      RunResult r =
          run("/bin/sh", {.args = {"-c", "exec \"$0\" \"$1\" >/dev/full", bin_path(program), arg}});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string(program) + ": write error: No space left on device\n");
    }
}
