// hpgl_view --model hpgl2 on what GNU plotutils writes for an HP-GL/2
// plotter (its default): every instruction understood, the pens' widths in
// the SVG, the fills drawn; the 7475A names what it lacks of the same file.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "run.h"

using namespace testing_support;

namespace {

// The stream a plotutils program writes.
std::string made_by(const std::string& script, const std::string& dir) {
  const std::string out = dir + "/made.hpgl";
  RunResult r = run("/bin/sh", {.args = {"-c", script + " >" + out}, .timeout = 30});
  EXPECT_EQ(r.status, 0) << script << ": " << r.err;
  return out;
}

struct Drawn {
  RunResult result;
  std::string svg;
};

Drawn view(const std::string& hpgl, const std::string& model, const std::string& dir) {
  const std::string svg = dir + "/" + model + ".svg";
  Drawn d{run("hpgl_view", {.args = {"--model", model, hpgl, svg}}), {}};
  d.svg = read_file(svg);
  return d;
}

int count(const std::string& s, const std::regex& r) {
  return int(std::distance(std::sregex_iterator(s.begin(), s.end(), r), std::sregex_iterator()));
}

}  // namespace

TEST(Hpgl2View, PlotutilsStreamsAreDrawnWhole) {
  const std::string dir = temp_dir("hpgl2-view");
  struct Case {
    const char* what;
    std::string script;
    std::string not_drawn_7475A;
  };
  const Case cases[] = {
      {"graph's curves, frame and lettering", "printf '0 0\\n1 1\\n2 0.5\\n3 2\\n' | graph -T hpgl",
       "hpgl_view: not drawn: BP 1, EP 165, LA 26, PG 1, PM 330, PS 1, PW 25, TR 1, WU 1\n"},
      {"pic2plot's shaded box, circle, dashed ellipse, arrow",
       "printf '.PS\\nbox fill 0.3 \"A\"; circle; ellipse dashed; arrow; box dotted\\n.PE\\n' "
       "| pic2plot -T hpgl",
       "hpgl_view: not drawn: BP 1, EP 10, FP 1, LA 4, PG 1, PM 20, PS 1, PW 3, TR 1, UL 2, WU "
       "1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hpgl = made_by(c.script, dir);
    const Drawn d = view(hpgl, "hpgl2", dir);
    EXPECT_EQ(d.result.status, 0);
    EXPECT_EQ(d.result.err, "");
    // Every ink path carries the width PW gave it (percent of P1 to P2:
    // plotutils' 0.0832 of 8128 by 8128 is 9.564 units).
    const int paths = count(d.svg, std::regex("<path stroke=\"#"));
    EXPECT_GT(paths, 0);
    EXPECT_EQ(count(d.svg, std::regex("<path stroke=\"#[0-9a-f]{6}\" stroke-width=\"[0-9.]+\"")),
              paths);
    EXPECT_NE(d.svg.find("stroke-width=\"9.564\""), std::string::npos);
    const Drawn old = view(hpgl, "7475A", dir);
    EXPECT_EQ(old.result.status, 0);
    EXPECT_EQ(old.result.err, c.not_drawn_7475A);
  }
}
