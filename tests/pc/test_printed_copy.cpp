// The printed copy as one PDF (PC_LPT1=copy.pdf, escp_view ... copy.pdf):
// each page turned back into pixels by poppler at the printer's resolution
// must be the PNG page dot for dot; the document is whole or not there.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const std::string ESC = "\x1b";

using Picture = GrayImage;

std::vector<std::string> files(const std::string& dir) {
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return {names.begin(), names.end()};
}

// The pages of a PDF as poppler draws them at 360 dpi without smoothing.
std::vector<Picture> render(const std::string& pdf) {
  const std::string out = fs::path(pdf).parent_path() / "rendered";
  fs::remove_all(out);
  fs::create_directory(out);
  RunResult r =
      run("/usr/bin/pdftocairo",
          {.args = {"-antialias", "none", "-r", "360", "-gray", "-png", pdf, out + "/p"}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Picture> pages;
  for (const std::string& name : files(out)) pages.push_back(read_png_gray(out + "/" + name));
  // p-1.png ... p-9.png sort before p-10.png only below ten pages: enough here.
  fs::remove_all(out);
  return pages;
}

// The same pixels, white or black; on failure says where the first differs.
void expect_same(const Picture& pdf, const Picture& png, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(pdf.width, png.width);
  ASSERT_EQ(pdf.height, png.height);
  long differ = 0, first = -1;
  for (std::size_t i = 0; i < png.gray.size(); ++i)
    if ((pdf.gray[i] < 128) != (png.gray[i] < 128) && differ++ == 0) first = long(i);
  EXPECT_EQ(differ, 0) << "first at x " << first % png.width << ", y " << first / png.width;
  // No grey: the dots are not smoothed.
  for (auto g : pdf.gray) ASSERT_TRUE(g == 0 || g == 255) << int(g);
}

class PrintedCopy : public ::testing::Test {
 protected:
  void SetUp() override { dir = temp_dir("printed-copy"); }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

// The screen copy of each card, printed once on PNG pages and once as PDF.
TEST_F(PrintedCopy, EachAdaptersScreenIsThePngPageDotForDot) {
  struct Case {
    std::string adapter, x_max, y_max;
  };
  for (const Case& c : std::vector<Case>{
           {"ega", "639", "349"}, {"cga", "639", "199"}, {"hercules", "719", "347"}}) {
    SCOPED_TRACE(c.adapter);
    const std::vector<std::string> steps{
        "init", "line", "0",     "0",   "x", "y", "line", "0", "y", "x", "0", "grtext",
        "8",    "8",    "Копия", "put", "x", "0", "hard", "0", "x", "0", "y", "end"};
    std::vector<std::string> args;
    for (const std::string& s : steps) args.push_back(s == "x" ? c.x_max : s == "y" ? c.y_max : s);
    for (std::string name : {"page.png", "copy.pdf"}) {
      RunResult r = run("grlib_text_script",
                        {.input = " ",
                         .env = {{"PC_ADAPTER", c.adapter}, {"PC_LPT1", dir + "/" + name}},
                         .cwd = dir,
                         .args = args});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(files(dir), (std::vector<std::string>{"copy.pdf", "page.png"}));
    std::vector<Picture> pages = render(dir + "/copy.pdf");
    ASSERT_EQ(pages.size(), 1u);
    Picture png = read_png_gray(dir + "/page.png");
    EXPECT_GT(png.black_pixels(), 1000);
    expect_same(pages[0], png, "page 1");
    fs::remove(dir + "/page.png");
    fs::remove(dir + "/copy.pdf");
  }
}

// Form feeds give as many pages (five here, the second blank), on letter or A4 paper; the
// printer and escp_view make the same document.
TEST_F(PrintedCopy, FormFeedsGiveOneDocumentOfThatManyPages) {
  const std::string dot = ESC + "L" + char(2) + char(0) + "\xFF\x81";
  const std::string stream = dot + "Page one\r\n\x0c\x0c" + dot + "\x0c" + ESC + "1" + dot + "\n" +
                             dot + "three" + "\x0c" + "four";
  struct Case {
    std::string paper;
    int width, height;
  };
  for (const Case& c : std::vector<Case>{{"letter", 3060, 3960}, {"a4", 2975, 4210}}) {
    SCOPED_TRACE(c.paper);
    for (std::string name : {"page.png", "copy.pdf"}) {
      RunResult r =
          run("printer_script", {.input = stream,
                                 .env = {{"PC_LPT1", dir + "/" + name}, {"PC_LPT1_PAPER", c.paper}},
                                 .args = {"stdin"}});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "print 90x" + std::to_string(stream.size()) + "\n");
      EXPECT_EQ(r.err, "");
    }
    write_file(dir + "/capture.prn", stream);
    RunResult v = run(bin_path("escp_view"), {.env = {{"PC_LPT1_PAPER", c.paper}},
                                              .args = {dir + "/capture.prn", dir + "/view.pdf"}});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, dir + "/view.pdf\n");
    // Each paper through one of the two (poppler takes its time).
    EXPECT_TRUE(fs::exists(dir + "/copy.pdf"));
    for (std::string pdf : {c.paper == "letter" ? "copy.pdf" : "view.pdf"}) {
      std::vector<Picture> pages = render(dir + "/" + pdf);
      ASSERT_EQ(pages.size(), 5u) << pdf;
      for (int n = 1; n <= 5; ++n) {
        std::string png = n == 1 ? "page.png" : "page-" + std::to_string(n) + ".png";
        Picture page = read_png_gray(dir + "/" + png);
        ASSERT_EQ(page.width, c.width);
        ASSERT_EQ(page.height, c.height);
        EXPECT_EQ(page.black_pixels() == 0, n == 2) << png;
        expect_same(pages[std::size_t(n - 1)], page, pdf + " page " + std::to_string(n));
      }
    }
    for (const std::string& f : files(dir)) fs::remove(dir + "/" + f);
  }
}

// A copy that cannot be written whole is not written at all: the earlier
// one stays as it was, no piece of the new one is left, and the printer
// says I/O error once the failure shows.
TEST_F(PrintedCopy, RunThatFailsPartWayLeavesTheEarlierCopy) {
  const std::string path = dir + "/copy.pdf";
  std::string dense;
  for (int i = 0; i < 960; ++i) dense += char(i * 37 % 256);
  std::string line = ESC + "L" + char(960 % 256) + char(960 / 256) + dense + "\n";
  std::string stream;
  for (int i = 0; i < 40; ++i) stream += line;
  stream += "\x0c";

  write_file(path, "old copy");
  // The file may grow to 2000 bytes only: the first page does not fit.
  RunResult r = run("printer_script", {.input = stream + stream,
                                       .env = {{"PC_LPT1", path}},
                                       .args = {"limit", "2000", "stdin", "status"}});
  EXPECT_NE(r.out.find(" 08x"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 10), "status 08\n");
  const std::string message = "pc: PC_LPT1: " + path + ": cannot write the printed copy: ";
  EXPECT_EQ(r.err.rfind(message, 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(read_file(path), "old copy");
  EXPECT_EQ(files(dir), std::vector<std::string>{"copy.pdf"});

  // Ended by a signal after a page went out: nothing new either.
  r = run("printer_script", {.input = stream,
                             .env = {{"PC_LPT1", path}},
                             .args = {"stdin", "pause", "10"},
                             .signal_after_output = SIGTERM,
                             .signal_when = "print"});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(read_file(path), "old copy");
  EXPECT_EQ(files(dir), std::vector<std::string>{"copy.pdf"});

  // And a run that prints nothing leaves no copy.
  fs::remove(path);
  r = run("printer_script", {.env = {{"PC_LPT1", path}}, .args = {"status"}});
  EXPECT_EQ(r.out, "status 90\n");
  EXPECT_TRUE(fs::is_empty(dir));
}

// A copy of a program away from the build's bin/ takes no module from the
// lib/plotsuite beside it, whoever could have put one there: not from its own
// folder, nor from one anybody can write (as W/app/program, W/lib/plotsuite).
TEST_F(PrintedCopy, CopyOfAProgramTakesNoModuleFromBesideIt) {
  for (fs::perms mode : {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec,
                         fs::perms::all}) {
    const std::string w = dir + "/w" + std::to_string(int(mode));
    fs::create_directories(w + "/app");
    fs::create_directories(w + "/lib/plotsuite");
    fs::copy_file(PLANTED_MODULE, w + "/lib/plotsuite/plotsuite-pdf.so");
    fs::permissions(w, mode);
    const std::string marker = w + "/loaded";
    for (const char* program : {"printer_script", "escp_view"}) {
      SCOPED_TRACE(w + "/app/" + program);
      fs::copy_file(bin_path(program), w + "/app/" + program);
      const std::string copy = w + "/copy.pdf";
      write_file(w + "/capture.prn", "x");
      RunResult r = std::string(program) == "escp_view"
                        ? run(w + "/app/escp_view", {.env = {{"PLANTED_MARKER", marker}},
                                                     .args = {w + "/capture.prn", copy}})
                        : run(w + "/app/printer_script",
                              {.env = {{"PC_LPT1", copy}, {"PLANTED_MARKER", marker}},
                               .args = {"hex", "41"}});
      EXPECT_FALSE(fs::exists(marker)) << r.err;
      EXPECT_EQ(r.err.find(w + "/app/.."), std::string::npos) << r.err;
      fs::remove(copy);
    }
  }
}

// A paper the printer does not know is said once; the paper is then letter.
TEST_F(PrintedCopy, UnknownPaperIsSaidAndLetterIsUsed) {
  RunResult r = run(
      "printer_script",
      {.env = {{"PC_LPT1", dir + "/page.png"}, {"PC_LPT1_PAPER", "legal"}}, .args = {"hex", "41"}});
  EXPECT_EQ(r.out, "print 90x1\n");
  EXPECT_EQ(r.err, "pc: PC_LPT1_PAPER=legal: unknown paper (letter or a4); using letter\n");
  Picture page = read_png_gray(dir + "/page.png");
  EXPECT_EQ(page.width, 3060);
  EXPECT_EQ(page.height, 3960);
}

}  // namespace
