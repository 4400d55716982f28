// escp_view: a captured ESC/P stream turned into the pages the emulated
// printer would print, and what it says when it cannot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "printer.h"
#include "run.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace testing_support::printer;

namespace {

using Paper = GrayImage;

class EscpView : public ::testing::Test {
 protected:
  void SetUp() override { dir = temp_dir("printer"); }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(EscpView, RendersACaptureAsThePrinterPrintsIt) {
  std::string stream = ESC + "1" + "Text\r\n" + bit_image(bytes({0x7F, 0x41, 0x7F})) + "\n" +
                       "\x0c" + ESC + "K" + bytes({2, 0, 0xAA, 0x55}) + ESC + "@";
  print_png(dir, stream, "printed.png");
  write_file(dir + "/capture.prn", stream);
  RunResult r = run(bin_path("escp_view"), {.args = {dir + "/capture.prn", dir + "/view.png"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dir + "/view.png\n" + dir + "/view-2.png\n");
  for (auto [printed, viewed] : std::vector<std::pair<std::string, std::string>>{
           {"printed.png", "view.png"}, {"printed-2.png", "view-2.png"}}) {
    Paper a = read_png_gray(dir + "/" + printed), b = read_png_gray(dir + "/" + viewed);
    EXPECT_EQ(a.width, b.width);
    EXPECT_GT(b.black_pixels(), 0);
    EXPECT_TRUE(a.gray == b.gray) << viewed << " differs from " << printed;
  }
  // From standard input as well.
  r = run(bin_path("escp_view"), {.input = stream, .args = {"-", dir + "/stdin.png"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_png_gray(dir + "/stdin.png").gray == read_png_gray(dir + "/printed.png").gray);
}

TEST_F(EscpView, BadUseIsSaidAndWritesNothing) {
  write_file(dir + "/capture.prn", "x");
  write_file(dir + "/empty.prn", "");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{dir + "/capture.prn"}, 2, "usage: escp_view CAPTURE PAGE.png\n"},
           {{dir + "/none.prn", dir + "/p.png"},
            1,
            "escp_view: " + dir + "/none.prn: No such file or directory\n"},
           {{dir + "/capture.prn", dir + "/no/p.png"},
            1,
            "escp_view: " + dir + "/no/p.png: No such file or directory\n"},
           {{dir + "/empty.prn", dir + "/p.png"},
            1,
            "escp_view: " + dir + "/empty.prn: nothing printed; no page written\n"}}) {
    RunResult r = run(bin_path("escp_view"), {.args = c.args});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(files(dir), (std::vector<std::string>{"capture.prn", "empty.prn"}));
}

}  // namespace
