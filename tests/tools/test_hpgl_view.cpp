// hpgl_view: what it says, and what it leaves, when it is given bad arguments
// or files; its drawings are the emulated plotter's (see pc/test_plotter.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run.h"

using namespace testing_support;
namespace fs = std::filesystem;

TEST(HpglView, BadArgumentsAndFiles) {
  std::string dir = temp_dir("plotter");
  RunResult r = run("hpgl_view", {.args = {dir + "/only"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "usage: hpgl_view capture.hpgl out.svg\n");
  r = run("hpgl_view", {.args = {dir + "/none.hpgl", dir + "/out.svg"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hpgl_view: " + dir + "/none.hpgl: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir + "/out.svg"));
  write_file(dir + "/in.hpgl", "IN;");
  r = run("hpgl_view", {.args = {dir + "/in.hpgl", dir + "/no/out.svg"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot create a file in"), std::string::npos) << r.err;
  fs::remove_all(dir);
}
