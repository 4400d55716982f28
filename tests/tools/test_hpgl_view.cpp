// hpgl_view: what it says, and what it leaves, when it is given bad arguments
// or files; its drawings are the emulated plotter's (see pc/test_plotter.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

// Answers nobody reads take no more room than the plotter's output buffer:
// a capture of millions of output instructions is drawn in the memory of a
// short one.
TEST(HpglView, UnreadAnswersKeepMemoryFlat) {
  std::string dir = temp_dir("plotter");
  const std::string tail = "IN;PA0,0;PD;PA400,400;PU;";
  write_file(dir + "/short.hpgl", "OI;OH;" + tail);
  {
    std::FILE* f = std::fopen((dir + "/long.hpgl").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string block;
    for (int i = 0; i < 4096; ++i) block += "OI;OH;OA;";
    for (int i = 0; i < 1000; ++i) std::fwrite(block.data(), 1, block.size(), f);  // 36 MB
    std::fputs(tail.c_str(), f);
    ASSERT_EQ(std::fclose(f), 0);
  }
  // Under the address sanitizer freed memory is held back, and would count.
  const char* asan = std::getenv("ASAN_OPTIONS");
  auto peak = [&](const std::string& in, const std::string& out) {
    RunResult r =
        run("hpgl_view",
            {.env = {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":quarantine_size_mb=0"}},
             .args = {dir + "/" + in, dir + "/" + out},
             .timeout = 120});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.peak_kb;
  };
  const long small = peak("short.hpgl", "short.svg");
  EXPECT_LE(peak("long.hpgl", "long.svg"), small + 2048);
  EXPECT_EQ(read_file(dir + "/long.svg"), read_file(dir + "/short.svg"));
  fs::remove_all(dir);
}
