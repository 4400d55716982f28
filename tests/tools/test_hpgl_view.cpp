// hpgl_view: its options, what it says, and what it leaves, when it is given
// good or bad arguments or files; its drawings are the emulated plotter's (see
// pc/test_plotter.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "com/plotter_papers.h"
#include "run.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string usage = "usage: hpgl_view [--model WORD] [--paper WORD] CAPTURE.hpgl OUT.svg\n";

// An attribute of the first element of that name, or "(none)".
std::string attribute(const std::string& svg, const std::string& element, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(svg, m, std::regex("<" + element + "[^>]* " + name + "=\"([^\"]*)\"")))
    return "(none)";
  return m[1];
}

// The ink's path data, in order.
std::vector<std::string> ink(const std::string& svg) {
  std::vector<std::string> v;
  std::regex path(R"re(<path stroke="[^"]*" d="([^"]*)"/>)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator();
       ++it)
    v.push_back((*it)[1]);
  return v;
}

}  // namespace

TEST(HpglView, BadArgumentsAndFiles) {
  std::string dir = temp_dir("plotter");
  RunResult r = run("hpgl_view", {.args = {dir + "/only"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, usage);
  r = run("hpgl_view", {.args = {dir + "/none.hpgl", dir + "/out.svg"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hpgl_view: " + dir + "/none.hpgl: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir + "/out.svg"));
  write_file(dir + "/in.hpgl", "IN;");
  r = run("hpgl_view", {.args = {dir + "/in.hpgl", dir + "/no/out.svg"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot create a file in"), std::string::npos) << r.err;
  // A folder is read as a file and fails as one.
  r = run("hpgl_view", {.args = {dir, dir + "/out.svg"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hpgl_view: " + dir + ": read error: Is a directory\n");
  EXPECT_FALSE(fs::exists(dir + "/out.svg"));
  fs::remove_all(dir);
}

// A wrong option, word or count: what is wrong and the usage on standard
// error, status 2, and nothing read or written.
TEST(HpglView, RefusedOptions) {
  std::string dir = temp_dir("plotter");
  const std::string in = dir + "/in.hpgl", out = dir + "/out.svg";
  write_file(in, "IN;PD100,100;PU;");
  const pc::plot::ModelRow& first = pc::plot::models().front();
  const std::string first_takes = "(" + pc::serial::papers_text(first, true) + ")";
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{}, ""},
      {{in, out, dir + "/more.svg"}, ""},
      {{"--paper", "none", in}, ""},
      {{in, out, "--model"}, "--model needs a word"},
      {{"--paper"}, "--paper needs a word"},
      {{"--model", "7476A", in, out},
       "--model 7476A: not a plotter model (" + pc::serial::models_text() + ")"},
      {{"--model=", in, out}, "--model : not a plotter model (" + pc::serial::models_text() + ")"},
      {{"--paper", "A4", in, out},
       "--paper A4: not a sheet the " + std::string(first.word) + " takes " + first_takes},
      {{"--paper=legal", in, out},
       "--paper legal: not a sheet the " + std::string(first.word) + " takes " + first_takes},
      {{"--paper", "\x1B[2J", in, out},
       "--paper \\x1B[2J: not a sheet the " + std::string(first.word) + " takes " + first_takes},
      {{"-m", "7475A", in, out}, "unknown option -m"},
      {{"--colour=red", in, out}, "unknown option --colour=red"},
      {{"--Help"}, "unknown option --Help"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    RunResult r = run("hpgl_view", {.args = c.args});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, (c.said.empty() ? "" : "hpgl_view: " + c.said + "\n") + usage);
    EXPECT_FALSE(fs::exists(out));
  }
  fs::remove_all(dir);
}

// --help and --version answer on standard output, status 0, wherever they
// stand among the arguments, and read nothing.
TEST(HpglView, HelpAndVersion) {
  RunResult r = run("hpgl_view", {.args = {"--help"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with(usage)) << r.out;
  // Each model with its sheets, as one line once the wrapping is undone.
  const std::string flat = std::regex_replace(r.out, std::regex("\\s+"), " ");
  for (const pc::plot::ModelRow& row : pc::plot::models())
    EXPECT_NE(flat.find(std::string(" ") + row.word + " " + row.help + ": " +
                        pc::serial::papers_text(row) + " "),
              std::string::npos)
        << r.out;
  EXPECT_NE(r.out.find("\"hpgl_view: not drawn: BZ 1, PW 2\""), std::string::npos) << r.out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  EXPECT_EQ(run("hpgl_view", {.args = {"/no/such.hpgl", "/no/out.svg", "--help"}}).out, r.out);

  r = run("hpgl_view", {.args = {"--version"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "hpgl_view 0.1\n");
  // Text that could not be written is a failure.
  r = run("/bin/sh", {.args = {"-c", bin_path("hpgl_view") + " --help >/dev/full"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hpgl_view: write error: No space left on device\n");
  // Words after -- are files, whatever they look like.
  r = run("hpgl_view", {.args = {"--", "--version", "/no/out.svg"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hpgl_view: --version: No such file or directory\n");
}

// What the model does not know is named once, with how often it came, in
// alphabetical order; the drawing is written all the same and the status is 0.
TEST(HpglView, NamesWhatItDidNotDraw) {
  std::string dir = temp_dir("plotter");
  const struct {
    std::string stream, said;
  } cases[] = {
      {"IN;PW2;BZ1;PA0,0;PD;PA800,0;PW;QQ;PU;PW0.5;", "hpgl_view: not drawn: BZ 1, PW 3, QQ 1\n"},
      {"in;qq;PA0,0;PD;PA800,0;PU;", "hpgl_view: not drawn: QQ 1\n"},
      {"IN;PA0,0;PD;PA800,0;PU;", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    // From a file, and from standard input.
    write_file(dir + "/in.hpgl", c.stream);
    RunResult r = run("hpgl_view", {.args = {dir + "/in.hpgl", dir + "/file.svg"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.said);
    EXPECT_EQ(ink(read_file(dir + "/file.svg")), (std::vector<std::string>{"M 0 0 L 800 0"}));
    r = run("hpgl_view", {.input = c.stream, .args = {"-", dir + "/piped.svg"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.said);
    EXPECT_EQ(read_file(dir + "/piped.svg"), read_file(dir + "/file.svg"));
  }
  fs::remove_all(dir);
}

// By default the model's usual sheet, its hard-clip limits drawn on it; with
// none, no sheet and no limits: the ink and 10 mm around it. The ink is the
// same on both.
TEST(HpglView, TheSheetAndItsLimitsOrTheInkAlone) {
  std::string dir = temp_dir("plotter");
  write_file(dir + "/in.hpgl", "IN;PA1000,1000;PD;PA2000,1000,2000,1500;PU;");
  const struct {
    std::vector<std::string> options;
    std::string width, height, view_box, clip_width, clip_height;
  } cases[] = {
      {{}, "297mm", "210mm", "-420 -8060.5 11880 8400", "11040", "7721"},
      {{"--paper", "a4"}, "297mm", "210mm", "-420 -8060.5 11880 8400", "11040", "7721"},
      {{"--model=7475A", "--paper=a3"},
       "420mm",
       "297mm",
       "-321 -11460 16800 11880",
       "16158",
       "11040"},
      {{"--paper", "letter", "--model", "7475A"},
       "279.4mm",
       "215.9mm",
       "-405.5 -8299 11176 8636",
       "10365",
       "7962"},
      {{"--paper", "none"}, "45mm", "32.5mm", "600 -1900 1800 1300", "(none)", "(none)"},
  };
  std::string first;
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.options) shown += " " + a;
    SCOPED_TRACE(shown);
    std::vector<std::string> args = c.options;
    args.push_back(dir + "/in.hpgl");
    args.push_back(dir + "/out.svg");
    RunResult r = run("hpgl_view", {.args = args});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string svg = read_file(dir + "/out.svg");
    EXPECT_EQ(attribute(svg, "svg", "width"), c.width);
    EXPECT_EQ(attribute(svg, "svg", "height"), c.height);
    EXPECT_EQ(attribute(svg, "svg", "viewBox"), c.view_box);
    // The limits from the origin, y negated.
    EXPECT_EQ(attribute(svg, "rect id=\"hard-clip\"", "x"),
              c.clip_width == "(none)" ? "(none)" : "0");
    EXPECT_EQ(attribute(svg, "rect id=\"hard-clip\"", "width"), c.clip_width);
    EXPECT_EQ(attribute(svg, "rect id=\"hard-clip\"", "height"), c.clip_height);
    EXPECT_EQ(ink(svg), (std::vector<std::string>{"M 1000 -1000 L 2000 -1000 L 2000 -1500"}));
    if (first.empty()) first = svg;
    if (c.options == std::vector<std::string>{"--paper", "a4"}) {
      EXPECT_EQ(svg, first);
    }
  }
  // The machine's settings are not its own.
  RunResult r = run("hpgl_view", {.env = {{"PC_PLOTTER_PAPER", "none"}, {"PC_PLOTTER_MODEL", "x"}},
                                  .args = {dir + "/in.hpgl", dir + "/out.svg"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir + "/out.svg"), first);
  fs::remove_all(dir);
}

// Every model of the table draws on each sheet it takes, at that sheet's size,
// and refuses every other sheet by name.
TEST(HpglView, EachModelOnEachSheet) {
  std::string dir = temp_dir("plotter");
  write_file(dir + "/in.hpgl", "IN;PA100,100;PD;PA200,100;PU;");
  struct Blank final : pc::Drawing {
    void stroke(int, double, double) override {}
    void line_to(double, double) override {}
    void travel(double, double, double, double) override {}
  } blank;
  for (const pc::plot::ModelRow& row : pc::plot::models()) {
    for (const pc::serial::PaperWord& paper : pc::serial::paper_words) {
      SCOPED_TRACE(std::string(row.word) + " on " + paper.word);
      RunResult r = run("hpgl_view", {.args = {"--model", row.word, "--paper", paper.word,
                                               dir + "/in.hpgl", dir + "/out.svg"}});
      if (!pc::serial::takes(row, paper.paper)) {
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "hpgl_view: --paper " + std::string(paper.word) + ": not a sheet the " +
                             row.word + " takes (" + pc::serial::papers_text(row, true) + ")\n" +
                             usage);
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string svg = read_file(dir + "/out.svg");
      const pc::plot::Sheet sheet = row.make(blank, paper.paper)->sheet();
      if (sheet.none()) {
        EXPECT_EQ(attribute(svg, "svg", "height"), "20mm");
        EXPECT_EQ(attribute(svg, "rect id=\"hard-clip\"", "width"), "(none)");
      } else {
        EXPECT_NEAR(std::stod(attribute(svg, "svg", "width")), sheet.width_mm, 1e-9);
        EXPECT_NEAR(std::stod(attribute(svg, "svg", "height")), sheet.height_mm, 1e-9);
        EXPECT_NEAR(std::stod(attribute(svg, "rect id=\"hard-clip\"", "width")), sheet.clip_x,
                    1e-9);
      }
      fs::remove(dir + "/out.svg");
    }
  }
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
