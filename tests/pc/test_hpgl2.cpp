// The HP-GL/2 plotter, bytes in and what a person sees out: strokes, their
// widths, answers, what was not drawn, and its SVG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "com/svg_drawing.h"
#include "hpgl/plotter.h"

namespace {

using pc::plot::Paper;

struct Pt {
  double x, y;
};
using Stroke = std::vector<Pt>;

// The ink as the pen lays it, and the width each stroke was begun with.
class Recording final : public pc::Drawing {
 public:
  std::vector<Stroke> strokes;
  std::vector<int> pens;
  std::vector<double> widths;
  double width_now = 0;
  void stroke(int pen, double x, double y) override {
    strokes.push_back({{x, y}});
    pens.push_back(pen);
    widths.push_back(width_now);
  }
  void line_to(double x, double y) override { strokes.back().push_back({x, y}); }
  void travel(double, double, double, double) override {}
  void width(double units) override { width_now = units; }
};

struct Plotted {
  Recording ink;
  std::string answers;
  std::string not_drawn;
  pc::hpgl::Error error = pc::hpgl::Error::none;
  Pt pen{};
};

Plotted plot(const std::string& stream, Paper paper = Paper::a4) {
  Plotted r;
  pc::hpgl::HPGL2 p(r.ink, paper);
  for (unsigned char c : stream) {
    p.put(c);
    r.answers += p.take_answer();
  }
  p.end();
  p.flush_ink();
  r.not_drawn = p.not_drawn();
  r.error = p.state.error;
  r.pen = {p.state.pen.x, p.state.pen.y};
  return r;
}

void expect_strokes(const std::vector<Stroke>& got, const std::vector<Stroke>& want,
                    double tolerance = 1e-6) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << "stroke " << i;
    for (std::size_t j = 0; j < got[i].size(); ++j) {
      EXPECT_NEAR(got[i][j].x, want[i][j].x, tolerance) << "stroke " << i << " point " << j;
      EXPECT_NEAR(got[i][j].y, want[i][j].y, tolerance) << "stroke " << i << " point " << j;
    }
  }
}

// PE's numbers as the manual encodes them, written here apart from the
// plotter's reading: the sign in the low bit, base 64 (or 32) digits from the
// least significant, the last one in the terminating range.
std::string pe(long v, bool seven_bit = false) {
  unsigned long u = v < 0 ? 2UL * unsigned(-v) + 1 : 2UL * unsigned(v);
  const unsigned base = seven_bit ? 32 : 64;
  std::string out;
  while (u >= base) {
    out += char(63 + u % base);
    u /= base;
  }
  out += char((seven_bit ? 95 : 191) + u);
  return out;
}

}  // namespace

// The model answers as an HP-GL/2 plotter: its identity, its limits on the
// sheet, P1 and P2 at the limits' corners after IN.
TEST(Hpgl2, TheModelAnswersAndStartsAtTheLimits) {
  EXPECT_EQ(plot("IN;OI;OH;OP;").answers, "C3195A\r0,0,11480,8000\r0,0,11480,8000\r");
  EXPECT_EQ(plot("IN;OH;", Paper::a3).answers, "0,0,16400,11480\r");
  // A 7475A's instruction HP-GL/2 has not (CS) is not drawn and said.
  EXPECT_EQ(plot("IN;CS1;PA10,10;").not_drawn, "CS 1");
}

// PE: relative moves by default, = for an absolute pair, < for a pen-up
// one, : to take a pen, > for fractional bits, 7 for base 32; the bytes are
// worked out by hand for the first case.
TEST(Hpgl2, EncodedPolylines) {
  struct Case {
    const char* what;
    std::string stream;
    std::vector<Stroke> strokes;
    std::vector<int> pens;
  };
  const std::vector<Case> cases = {
      {"by hand: up to 10,10, then down by 100,-3",
       "IN;PE<=\xD3\xD3G\xC2\xC6;",
       {{{10, 10}, {110, 7}}},
       {1}},
      {"relative pairs go on from each other",
       "IN;PE<=" + pe(1000) + pe(1000) + pe(500) + pe(0) + pe(0) + pe(-250) + ";",
       {{{1000, 1000}, {1500, 1000}, {1500, 750}}},
       {1}},
      {"an absolute pair among relative ones",
       "IN;PA100,100;PE" + pe(100) + pe(0) + "=" + pe(50) + pe(60) + ";",
       {{{100, 100}, {200, 100}, {50, 60}}},
       {1}},
      {"a pen-up pair in the middle breaks the line",
       "IN;PE" + pe(100) + pe(0) + "<" + pe(100) + pe(0) + pe(100) + pe(0) + ";",
       {{{0, 0}, {100, 0}}, {{200, 0}, {300, 0}}},
       {1, 1}},
      {"a pen taken on the way",
       "IN;PE" + pe(100) + pe(0) + ":" + pe(3) + pe(0) + pe(100) + ";",
       {{{0, 0}, {100, 0}}, {{100, 0}, {100, 100}}},
       {1, 3}},
      {"fractional bits: halves",
       "IN;PE>" + pe(1) + "<=" + pe(201) + pe(3) + pe(1) + pe(-1) + ";",
       {{{100.5, 1.5}, {101, 1}}},
       {1}},
      {"7-bit: base 32, line ends read past",
       "IN;PE7<=" + pe(5000, true) + pe(20, true) + "\r\n" + pe(-1000, true) + pe(0, true) + ";",
       {{{5000, 20}, {4000, 20}}},
       {1}},
      {"user units when scaled",
       "IN;SC0,1148,0,800;PE<=" + pe(10) + pe(10) + pe(10) + pe(0) + ";",
       {{{100, 100}, {200, 100}}},
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Plotted r = plot(c.stream);
    expect_strokes(r.ink.strokes, c.strokes);
    EXPECT_EQ(r.ink.pens, c.pens);
    EXPECT_EQ(r.not_drawn, "");
  }
  // A lone coordinate at the end is error 2.
  EXPECT_EQ(plot("IN;PE" + pe(5) + ";").error, pc::hpgl::Error::wrong_count);
}

// Polygon mode gathers moves without drawing them; EP draws the pen-down
// edges, closing a ring PM1 or PM2 ends with the pen down, and the pen
// comes back; FP fills the rings by the rule asked for.
TEST(Hpgl2, PolygonModeEdgesAndFills) {
  const std::string square = "PA1000,1000;PM0;PD;PA2000,1000,2000,2000,1000,2000;";
  {
    SCOPED_TRACE("gathered, not drawn; EP closes the ring drawn with the pen down");
    const Plotted r = plot("IN;" + square + "PM2;PU;EP;PA5000,5000;");
    expect_strokes(r.ink.strokes,
                   {{{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}, {1000, 1000}}});
    EXPECT_EQ(r.not_drawn, "");
  }
  {
    SCOPED_TRACE("an open path: the pen lifted before PM2 leaves it open");
    const Plotted r = plot("IN;" + square + "PU;PM2;EP;");
    expect_strokes(r.ink.strokes, {{{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}}});
  }
  {
    SCOPED_TRACE("nothing at all until EP or FP");
    EXPECT_TRUE(plot("IN;" + square + "PM2;PU;").ink.strokes.empty());
  }
  // Two squares one inside the other, drawn the same way round: even-odd
  // leaves the inner one empty, non-zero fills it. Solid fill lines lie a
  // pen's width (0.35 mm, 14 units) apart; count those through the middle.
  const std::string nested =
      "IN;PA0,0;PM0;PD;PA3000,0,3000,3000,0,3000,0,0;PM1;PU;PA1000,1000;PD;"
      "PA2000,1000,2000,2000,1000,2000,1000,1000;PM2;PU;";
  auto through_middle = [](const Plotted& r) {
    int n = 0;
    for (const Stroke& s : r.ink.strokes)
      for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i].y == s[i - 1].y && s[i].y > 1400 && s[i].y < 1600 &&
            std::min(s[i].x, s[i - 1].x) < 1500 && std::max(s[i].x, s[i - 1].x) > 1500)
          ++n;
    return n;
  };
  EXPECT_EQ(through_middle(plot(nested + "FP0;")), 0);
  EXPECT_NEAR(through_middle(plot(nested + "FP1;")), 200 / 14.0, 1);
  EXPECT_EQ(plot(nested + "FP2;").error, pc::hpgl::Error::out_of_range);
}

// AT and RT go through the middle point to the end along one circle; on one
// line they draw the line. BZ and BR draw the cubic curve in 32 chords.
TEST(Hpgl2, ThreePointArcsAndCurves) {
  {
    // From 2000,1000 through 1000,2000 to 0,1000: half a circle about 1000,1000.
    const Plotted r = plot("IN;PA2000,1000;PD;AT1000,2000,0,1000;PU;");
    ASSERT_EQ(r.ink.strokes.size(), 1u);
    const Stroke& s = r.ink.strokes[0];
    EXPECT_EQ(s.size(), 37u);  // 180 degrees in 5-degree chords
    for (const Pt& q : s) EXPECT_NEAR(std::hypot(q.x - 1000, q.y - 1000), 1000, 1e-6);
    EXPECT_NEAR(s[18].x, 1000, 1e-6);
    EXPECT_NEAR(s[18].y, 2000, 1e-6);
    EXPECT_NEAR(s.back().x, 0, 1e-9);
  }
  {
    // Clockwise, relative, a 10-degree chord: the lower half.
    const Plotted r = plot("IN;PA2000,2000;PD;RT-1000,-1000,-2000,0,10;PU;");
    ASSERT_EQ(r.ink.strokes.size(), 1u);
    EXPECT_EQ(r.ink.strokes[0].size(), 19u);
    EXPECT_NEAR(r.ink.strokes[0][9].y, 1000, 1e-6);
  }
  expect_strokes(plot("IN;PA0,0;PD;AT100,100,200,200;PU;").ink.strokes, {{{0, 0}, {200, 200}}});
  {
    const Plotted r = plot("IN;PA0,1000;PD;BZ0,1800,800,1800,800,1000;BR0,-400,400,-400,400,0;PU;");
    ASSERT_EQ(r.ink.strokes.size(), 1u);
    const Stroke& s = r.ink.strokes[0];
    ASSERT_EQ(s.size(), 65u);
    // B(1/2) = (P0 + 3 P1 + 3 P2 + P3) / 8.
    EXPECT_NEAR(s[16].x, 400, 1e-9);
    EXPECT_NEAR(s[16].y, 1600, 1e-9);
    EXPECT_NEAR(s[32].x, 800, 1e-9);
    EXPECT_NEAR(s[48].x, 1000, 1e-9);
    EXPECT_NEAR(s[48].y, 700, 1e-9);
    EXPECT_NEAR(s[64].x, 1200, 1e-9);
  }
  EXPECT_EQ(plot("IN;BZ1,2,3,4,5;").error, pc::hpgl::Error::wrong_count);
}

// PW sets the width of the pen's ink in millimetres, or with WU1 as a
// percentage of P1 to P2; a pen number sets that pen's alone; IN goes back
// to 0.35 mm.
TEST(Hpgl2, PenWidths) {
  struct Case {
    const char* what;
    std::string stream;
    std::vector<double> widths;  // of each stroke, in units
  };
  const double diagonal = std::hypot(11480.0, 8000.0);
  const std::vector<Case> cases = {
      {"the default", "IN;PD100,0;", {14}},
      {"as it starts, before any IN", "PD100,0;", {14}},
      {"millimetres", "IN;PW0.5;PD100,0;", {20}},
      {"each pen its own", "IN;PW1,2;PD100,0;SP2;PD200,0;SP1;PD300,0;", {14, 40, 14}},
      {"relative", "IN;WU1;PW1;PD100,0;", {diagonal / 100}},
      {"WU alone: the default in its unit", "IN;PW2;WU1;PD100,0;", {diagonal / 1000}},
      {"IN: the default again", "IN;PW2;IN;PD100,0;", {14}},
      {"none finer than a dot of 1/600 inch", "IN;PW0;PD100,0;", {40 * 25.4 / 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Plotted r = plot(c.stream);
    ASSERT_EQ(r.ink.widths.size(), c.widths.size());
    for (std::size_t i = 0; i < c.widths.size(); ++i)
      EXPECT_NEAR(r.ink.widths[i], c.widths[i], 1e-6);
  }
  EXPECT_EQ(plot("IN;PW-1;").error, pc::hpgl::Error::out_of_range);
  // Pens past NP's number are taken round again: 11 of 8 is 3, 5 of 4 is 1.
  EXPECT_EQ(plot("IN;SP11;PD10,0;NP4;SP5;PD20,0;").ink.pens, (std::vector<int>{3, 1}));
}

// The SVG gives a width of HP-GL/2's its own path; a model that sets no
// width writes paths as before.
TEST(Hpgl2, TheSvgCarriesTheWidths) {
  auto svg_of = [](auto& plotter, pc::SvgDrawing& d, const std::string& stream) {
    for (unsigned char c : stream) plotter.put(c);
    plotter.end();
    plotter.flush_ink();
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    EXPECT_TRUE(d.write(out, plotter.sheet()));
    std::fclose(out);
    std::string s(text, length);
    std::free(text);
    return s;
  };
  pc::SvgDrawing a;
  pc::hpgl::HPGL2 wide(a, Paper::a4);
  const std::string svg = svg_of(wide, a, "IN;PW0.5;PD100,0;PW0.25;PD200,0;");
  EXPECT_NE(svg.find("<path stroke=\"#000000\" stroke-width=\"20\" d=\"M 0 0 L 100 0\"/>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<path stroke=\"#000000\" stroke-width=\"10\" d=\"M 100 0 L 200 0\"/>"),
            std::string::npos)
      << svg;
  pc::SvgDrawing b;
  pc::hpgl::HP7475A plain(b, Paper::a4);
  const std::string old = svg_of(plain, b, "IN;PA1000,1000;PD2000,1000;");
  EXPECT_NE(old.find("<path stroke=\"#000000\" d=\"M 1000 -1000 L 2000 -1000\"/>"),
            std::string::npos)
      << old;
}

// LT with HP-GL/2's types and lengths (percent, or millimetres with mode 1),
// UL's own patterns, LT99 back to the type before.
TEST(Hpgl2, LineTypesAndUserPatterns) {
  struct Case {
    const char* what;
    std::string stream;
    std::vector<Stroke> strokes;
  };
  // 10 mm patterns: 400 units.
  const std::vector<Case> cases = {
      {"type 2 at 10 mm: 200 down, 200 up",
       "IN;LT2,10,1;PD1000,0;PU;",
       {{{0, 0}, {200, 0}}, {{400, 0}, {600, 0}}, {{800, 0}, {1000, 0}}}},
      {"type 7: 70, 10, 0, 10, 0, 10",
       "IN;LT7,10,1;PD400,0;PU;",
       {{{0, 0}, {280, 0}}, {{320, 0}, {320, 0}}, {{360, 0}, {360, 0}}}},
      {"UL: the type's own pattern, scaled to its length",
       "IN;UL2,1,3;LT2,10,1;PD400,0;PU;",
       {{{0, 0}, {100, 0}}}},
      {"type 8 as it starts, before any IN: 50, 10, 0, 10, 10, 10, 0, 10",
       "LT8,10,1;PD400,0;PU;",
       {{{0, 0}, {200, 0}}, {{240, 0}, {240, 0}}, {{280, 0}, {320, 0}}, {{360, 0}, {360, 0}}}},
      {"LT99: back to the type before solid",
       "IN;LT2,10,1;LT;LT99;PD400,0;PU;",
       {{{0, 0}, {200, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_strokes(plot(c.stream).ink.strokes, c.strokes, 1e-6);
  }
  EXPECT_EQ(plot("IN;LT9;").error, pc::hpgl::Error::out_of_range);
  EXPECT_EQ(plot("IN;UL9,1,1;").error, pc::hpgl::Error::out_of_range);
}

// SC's types: isotropic (centred by default, or placed by its last two
// numbers), point factor; IR sets P1 and P2 as percentages of the limits.
TEST(Hpgl2, ScalingTypesAndRelativeP1P2) {
  struct Case {
    const char* what;
    std::string stream;
    std::string answer;
  };
  const std::vector<Case> cases = {
      // 11480 by 8000: 0..100 square is 8000 by 8000, centred in x.
      {"isotropic, centred", "IN;SC0,100,0,100,1;PA0,0;OA;PA100,100;OA;",
       "1740,0,0\r9740,8000,0\r"},
      {"isotropic, to the left", "IN;SC0,100,0,100,1,0,0;PA100,100;OA;", "8000,8000,0\r"},
      {"point factor: 40 units a user unit", "IN;SC10,40,20,40,2;PA20,30;OA;", "400,400,0\r"},
      {"IR: a quarter and three quarters", "IN;IR25,25,75,75;OP;", "2870,2000,8610,6000\r"},
      {"IP in real numbers", "IN;IP100.4,200.6,300,400;OP;", "100,201,300,400\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plot(c.stream).answers, c.answer);
  }
  EXPECT_EQ(plot("IN;SC0,100,0,100,3;").error, pc::hpgl::Error::out_of_range);
}

// Labels are drawn in the stroke font; DT's mode: 1 (the default) does not
// draw the terminator, 0 does.
TEST(Hpgl2, LabelsAndTheTerminatorsMode) {
  const Plotted kept = plot("IN;SI0.2,0.4;DT*;LBAB*");
  const Plotted drawn = plot("IN;SI0.2,0.4;DT*,0;LBAB*");
  EXPECT_NEAR(kept.pen.x, 240, 1e-6);
  EXPECT_NEAR(drawn.pen.x, 360, 1e-6);
  EXPECT_GT(kept.ink.strokes.size(), 2u);
  EXPECT_GT(drawn.ink.strokes.size(), kept.ink.strokes.size());
  EXPECT_EQ(kept.not_drawn, "");
  EXPECT_EQ(plot("IN;DT*,2;").error, pc::hpgl::Error::out_of_range);
}

// What a stream for such a plotter carries around its HP-GL/2 (the job's
// escapes, its @PJL lines, comments, font choices) draws nothing and is not
// said; an escape it does not act on is, raster data with it, read past.
TEST(Hpgl2, JobEscapesAndCommentsAreReadPast) {
  const std::string job =
      "\x1B%-12345X@PJL JOB NAME=\"PD9999,9999\"\r\n@PJL ENTER LANGUAGE=HPGL2\r\n\x1B"
      "E\x1B%0BIN;CO\"PD5000,5000\";SD1,21,2,1,4,12;AD1,21;BP;TR0;PS10000;PA100,100;PD200,100;"
      "\x1B%0A\x1B*b5WPD;9;\x1B%0BPU;PG;\x1B%-12345X@PJL EOJ\r\n";
  const Plotted r = plot(job);
  expect_strokes(r.ink.strokes, {{{100, 100}, {200, 100}}});
  EXPECT_EQ(r.not_drawn, "ESC* 1");
  EXPECT_EQ(plot("\x1B&l1OIN;PD10,10;").not_drawn, "ESC& 1");
  // Set but not drawn so: said.
  EXPECT_EQ(plot("IN;PC1,255,0,0;RO180;TD0;TD1;PD10,10;").not_drawn, "PC 1, RO 1, TD 1");
}
