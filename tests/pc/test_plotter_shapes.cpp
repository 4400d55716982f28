// The HP-GL plotter's shapes: line types, arcs and circles, edged and
// filled rectangles and wedges, ticks. Bytes go in; the strokes the pen puts
// on the sheet come out, with where the pen is left and how.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hpgl/plotter.h"

namespace {

using pc::hpgl::Error;
using pc::plot::Paper;

struct P {
  double x, y;
};
using Stroke = std::vector<P>;

// A drawing that keeps every stroke and every move with the pen up.
struct Record : pc::Drawing {
  std::vector<Stroke> strokes;
  std::vector<std::pair<P, P>> travels;
  void stroke(int, double x, double y) override { strokes.push_back({{x, y}}); }
  void line_to(double x, double y) override { strokes.back().push_back({x, y}); }
  void travel(double x0, double y0, double x1, double y1) override {
    travels.push_back({{x0, y0}, {x1, y1}});
  }
};

pc::hpgl::Member model(std::uint8_t bit) {
  pc::hpgl::Member s = pc::hpgl::k7475A;
  s.bit = bit;
  return s;
}

// A plotter of the family with an A4 sheet, unless told otherwise.
struct Bench {
  Record ink;
  pc::hpgl::Member member;
  pc::hpgl::Plotter plotter;
  explicit Bench(std::uint8_t bit = pc::hpgl::m7475A, Paper paper = Paper::a4)
      : member(model(bit)), plotter(member, ink, paper) {}
  Bench& send(std::string_view s) {
    plotter.put(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    plotter.end();
    plotter.flush_ink();
    return *this;
  }
  double diagonal() const {
    const auto& st = plotter.state;
    return std::hypot(st.p2.x - st.p1.x, st.p2.y - st.p1.y);
  }
};

std::string text(const std::vector<Stroke>& strokes) {
  std::string t;
  for (const Stroke& s : strokes) {
    t += "[";
    for (const P& p : s) t += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    t += " ]";
  }
  return t;
}

void expect_strokes(const std::vector<Stroke>& got, const std::vector<Stroke>& want,
                    double tolerance = 1e-6) {
  ASSERT_EQ(got.size(), want.size()) << "got " << text(got) << "\nwant " << text(want);
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size())
        << "stroke " << i << ": " << text({got[i]}) << "\nwant " << text({want[i]});
    for (std::size_t j = 0; j < got[i].size(); ++j) {
      EXPECT_NEAR(got[i][j].x, want[i][j].x, tolerance) << "stroke " << i << " point " << j;
      EXPECT_NEAR(got[i][j].y, want[i][j].y, tolerance) << "stroke " << i << " point " << j;
    }
  }
}

// The pieces of ink along y = 1000 from x = 1000, as offsets along the line.
std::vector<Stroke> along(const std::vector<std::pair<double, double>>& pieces) {
  std::vector<Stroke> s;
  for (auto [a, b] : pieces) s.push_back({{1000 + a, 1000}, {1000 + b, 1000}});
  return s;
}

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

TEST(PlotterShapes, LineTypesDrawTheirPatterns) {
  // Each pattern's dashes and gaps as percentages of its length, the length
  // made 1000 units; a vector of two patterns.
  struct Case {
    const char* type;
    std::vector<std::pair<double, double>> ink;
  };
  const std::vector<Case> cases = {
      {"1", {{0, 0}, {1000, 1000}}},
      {"2", {{0, 500}, {1000, 1500}}},
      {"3", {{0, 700}, {1000, 1700}}},
      {"4", {{0, 800}, {900, 900}, {1000, 1800}, {1900, 1900}}},
      {"5", {{0, 700}, {800, 900}, {1000, 1700}, {1800, 1900}}},
      {"6", {{0, 500}, {600, 700}, {800, 900}, {1000, 1500}, {1600, 1700}, {1800, 1900}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LT") + c.type);
    Bench b;
    const std::string percent = number(1000 * 100 / b.diagonal());
    b.send(std::string("IN;LT") + c.type + "," + percent + ";PU1000,1000;PD3000,1000;PU;");
    expect_strokes(b.ink.strokes, along(c.ink), 1e-3);
    EXPECT_FALSE(b.plotter.state.down);
  }
}

TEST(PlotterShapes, PatternGoesOnAcrossAPolylineAndStartsAfreshAfterAPenUpMove) {
  Bench b;
  const std::string percent = number(1000 * 100 / b.diagonal());
  // 300 units, then a corner: the dash of 500 goes on round it.
  b.send("IN;LT2," + percent + ";PU1000,1000;PD1300,1000,1300,2000;PU1000,3000;PD1600,3000;PU;");
  expect_strokes(b.ink.strokes,
                 {{{1000, 1000}, {1300, 1000}, {1300, 1200}},
                  {{1300, 1700}, {1300, 2000}},
                  {{1000, 3000}, {1500, 3000}}},
                 1e-3);
  // The pen is down for the plotter while raised for a gap.
  b.send("PD1000,4000,1800,4000;");
  EXPECT_TRUE(b.plotter.state.down);

  // The default length is 4 % of P1 to P2; LT alone is solid again. A
  // coordinate in plotter units is a whole number: its fraction is dropped.
  Bench d;
  const double period = d.diagonal() * 0.04;
  d.send("IN;LT2;PU1000,1000;PD" + number(1000 + 2 * period) + ",1000;LT;PD5000,1000;PU;");
  const double end = std::trunc(1000 + 2 * period);
  expect_strokes(d.ink.strokes,
                 {{{1000, 1000}, {1000 + period / 2, 1000}},
                  {{1000 + period, 1000}, {1000 + 1.5 * period, 1000}},
                  {{end, 1000}, {5000, 1000}}},
                 1e-3);
}

TEST(PlotterShapes, PatternGoesOnBeyondTheLimitsWhereNothingIsDrawn) {
  // From 1400 units left of the sheet: the dash across its edge is cut there
  // (the pen comes down on the edge), and inside the pattern is where it
  // would have been.
  Bench b;
  const std::string percent = number(1000 * 100 / b.diagonal());
  b.send("IN;LT2," + percent + ";PU-1400,1000;PD1500,1000;PU;");
  expect_strokes(b.ink.strokes, {{{0, 1000}, {0, 1000}, {100, 1000}}, {{600, 1000}, {1100, 1000}}},
                 1e-6);
  EXPECT_EQ(b.plotter.figures().clipped, 1u);
}

TEST(PlotterShapes, PenIsLiftedAndLoweredForTheGapsAndTheTimeSaysSo) {
  // Dash, gap, dash, gap: two lifts and two drops (PD's and the second
  // dash's), none more where PU finds the pen already up for the gap; every
  // move at 38.1 cm/s.
  Bench b;
  const std::string percent = number(1000 * 100 / b.diagonal());
  b.send("IN;LT2," + percent + ";PU1000,1000;PD2700,1000;PU;");
  const double per_s = 381 * pc::plot::units_per_mm;
  EXPECT_NEAR(b.plotter.figures().seconds, 4 * 0.05 + (1700 + std::hypot(1000, 1000)) / per_s,
              1e-9);
  EXPECT_NEAR(b.plotter.figures().pen_down_m, 1000 / pc::plot::units_per_mm / 1000, 1e-12);
  EXPECT_NEAR(b.plotter.figures().commanded_down_m, b.plotter.figures().pen_down_m, 1e-12);
}

TEST(PlotterShapes, LineTypeZeroDotsEachVectorsEnd) {
  Bench b;
  b.send("IN;LT0;PU1000,1000;PD2000,1000,2000,2000;PU;");
  expect_strokes(
      b.ink.strokes,
      {{{1000, 1000}, {1000, 1000}}, {{2000, 1000}, {2000, 1000}}, {{2000, 2000}, {2000, 2000}}});
}

TEST(PlotterShapes, AdaptiveLineTypesFitWholePatternsOnTheModelsThatHaveThem) {
  // The 7550A fits whole patterns to each vector: 2.4 patterns become 2.
  Bench b(pc::hpgl::m7550A);
  const std::string percent = number(1000 * 100 / b.diagonal());
  b.send("IN;LT-2," + percent + ";PU1000,1000;PD3400,1000;PU;");
  expect_strokes(b.ink.strokes, along({{0, 600}, {1200, 1800}}), 1e-3);
  EXPECT_EQ(b.plotter.state.error, Error::none);

  // The 7475A has none: the line type is refused and stays solid.
  Bench n;
  n.send("IN;LT-2;PU1000,1000;PD3400,1000;PU;");
  expect_strokes(n.ink.strokes, along({{0, 2400}}));
  EXPECT_EQ(n.plotter.state.error, Error::out_of_range);
}

TEST(PlotterShapes, ArcsGoAboutTheirCentreInChordsAndLeaveThePenAtTheirEnd) {
  const double r3 = std::sqrt(3.0) / 2;
  struct Case {
    const char* what;
    std::string stream;
    Stroke points;  // the arc from the pen at 2000,1000
  };
  const std::vector<Case> cases = {
      {"absolute, 90 degrees in chords of 30",
       "AA1000,1000,90,30;",
       {{2000, 1000}, {1000 + 1000 * r3, 1500}, {1500, 1000 + 1000 * r3}, {1000, 2000}}},
      {"relative, clockwise, the chord angle taken as its size",
       "AR-1000,0,-90,-45;",
       {{2000, 1000}, {1000 + 1000 * std::sqrt(0.5), 1000 - 1000 * std::sqrt(0.5)}, {1000, 0}}},
      {"a chord angle of 180 to 360 is as far below 360",
       "AA1000,1000,180,270;",
       {{2000, 1000}, {1000, 2000}, {0, 1000}}},
      {"one of 180 or more than 180 below it is 180",
       "AA1000,1000,180,540;",
       {{2000, 1000}, {0, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.send("IN;PU2000,1000;PD;" + c.stream);
    expect_strokes(b.ink.strokes, {c.points}, 1e-6);
    EXPECT_NEAR(b.plotter.state.pen.x, c.points.back().x, 1e-9);
    EXPECT_NEAR(b.plotter.state.pen.y, c.points.back().y, 1e-9);
    EXPECT_TRUE(b.plotter.state.down);
  }
  // The default chord angle is 5 degrees; one below 0.5 is 0.5; with the pen
  // up the arc is travel.
  for (auto [stream, strokes] :
       {std::pair{"AA1000,1000,90;", 18u}, {"AA1000,1000,90,0.1;", 180u}}) {
    Bench b;
    b.send(std::string("IN;PU2000,1000;PD;") + stream);
    ASSERT_EQ(b.ink.strokes.size(), 1u);
    EXPECT_EQ(b.ink.strokes[0].size(), strokes + 1) << stream;
  }
  Bench up;
  up.send("IN;PU2000,1000;AA1000,1000,90;");
  EXPECT_TRUE(up.ink.strokes.empty());
  EXPECT_EQ(up.ink.travels.size(), 19u);  // there, and 18 chords
  EXPECT_NEAR(up.plotter.state.pen.x, 1000, 1e-9);
  EXPECT_NEAR(up.plotter.state.pen.y, 2000, 1e-9);
}

TEST(PlotterShapes, CircleIsDrawnAboutThePenWhichGoesBackToTheCentreAsItWas) {
  for (const char* pen : {"PU", "PD"}) {
    SCOPED_TRACE(pen);
    Bench b;
    b.send(std::string("IN;PU2000,2000;") + pen + ";CI500,90;");
    const bool down = pen[1] == 'D';
    std::vector<Stroke> want = {
        {{2500, 2000}, {2000, 2500}, {1500, 2000}, {2000, 1500}, {2500, 2000}}};
    if (down) want.insert(want.begin(), Stroke{{2000, 2000}, {2000, 2000}});  // lowered there
    if (down) want.push_back({{2000, 2000}, {2000, 2000}});
    expect_strokes(b.ink.strokes, want, 1e-9);
    EXPECT_EQ(b.plotter.state.pen.x, 2000);
    EXPECT_EQ(b.plotter.state.pen.y, 2000);
    EXPECT_EQ(b.plotter.state.down, down);
  }
  // A negative radius starts on the other side; the circle follows the line type.
  Bench n;
  n.send("IN;PU2000,2000;CI-500,90;");
  EXPECT_NEAR(n.ink.strokes.at(0).at(0).x, 1500, 1e-9);
  Bench d;
  d.send("IN;LT2;PU2000,2000;CI1000;");
  EXPECT_GT(d.ink.strokes.size(), 5u);
}

TEST(PlotterShapes, EdgedRectanglesAndWedgesFollowTheLineTypeAndLeaveThePenAsItWas) {
  struct Case {
    const char* what;
    std::string stream;
    Stroke edge;
  };
  const double h = 1000 * std::sqrt(0.5);
  const std::vector<Case> cases = {
      {"EA",
       "EA2000,1500;",
       {{1000, 1000}, {2000, 1000}, {2000, 1500}, {1000, 1500}, {1000, 1000}}},
      {"ER", "ER-500,200;", {{1000, 1000}, {500, 1000}, {500, 1200}, {1000, 1200}, {1000, 1000}}},
      {"EW",
       "EW1000,0,90,45;",
       {{1000, 1000}, {2000, 1000}, {1000 + h, 1000 + h}, {1000, 2000}, {1000, 1000}}},
      {"EW with a negative radius",
       "EW-1000,0,90,90;",
       {{1000, 1000}, {0, 1000}, {1000, 0}, {1000, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.send("IN;PU1000,1000;" + c.stream);
    expect_strokes(b.ink.strokes, {c.edge}, 1e-6);
    EXPECT_EQ(b.plotter.state.pen.x, 1000);
    EXPECT_EQ(b.plotter.state.pen.y, 1000);
    EXPECT_FALSE(b.plotter.state.down);
  }
  Bench d;
  d.send("IN;LT2;PU1000,1000;EA3000,3000;");
  EXPECT_GT(d.ink.strokes.size(), 4u);
}

TEST(PlotterShapes, FillTypesLayTheirLinesAcrossTheArea) {
  // A rectangle 1000 by 120 units from 1000,1000. PT 0.3 mm is 12 units: ten
  // lines of a solid fill, the first and last half of it inside the edges.
  auto solid_lines = [](bool back) {
    std::vector<Stroke> s;
    for (int i = 0; i < 10; ++i) {
      const double y = 1006 + 12 * i;
      const bool rev = back && i % 2 == 1;
      s.push_back({{rev ? 2000.0 : 1000.0, y}, {rev ? 1000.0 : 2000.0, y}});
    }
    return s;
  };
  {
    SCOPED_TRACE("FT1: both ways, on along the edge with the pen down");
    Bench b;
    b.send("IN;PU1000,1000;FT1;RA2000,1120;");
    Stroke zigzag;
    for (const Stroke& s : solid_lines(true)) zigzag.insert(zigzag.end(), s.begin(), s.end());
    expect_strokes(b.ink.strokes, {zigzag}, 1e-9);
  }
  {
    SCOPED_TRACE("FT2: one way, lifted between; PT sets the spacing");
    Bench b;
    b.send("IN;PU1000,1000;FT2;RR1000,120;");
    expect_strokes(b.ink.strokes, solid_lines(false), 1e-9);
    Bench t;
    t.send("IN;PT0.6;PU1000,1000;FT2;RR1000,120;");
    EXPECT_EQ(t.ink.strokes.size(), 5u);
  }
  {
    // P1 is at 603,521 on A4.
    SCOPED_TRACE("FT3: hatching at its spacing, anchored at P1, every other line back");
    Bench b;
    b.send("IN;PU1000,1050;FT3,100;RA1300,1350;");
    expect_strokes(
        b.ink.strokes,
        {{{1000, 1121}, {1300, 1121}}, {{1300, 1221}, {1000, 1221}}, {{1000, 1321}, {1300, 1321}}});
  }
  {
    SCOPED_TRACE("FT4: cross-hatching, the second set square to the first");
    Bench b;
    b.send("IN;PU1050,1050;FT4,100,0;RA1250,1250;");
    expect_strokes(b.ink.strokes, {{{1050, 1121}, {1250, 1121}},
                                   {{1250, 1221}, {1050, 1221}},
                                   {{1203, 1050}, {1203, 1250}},
                                   {{1103, 1250}, {1103, 1050}}});
  }
  {
    SCOPED_TRACE("FT3 at 45 degrees: lines along x = y + c");
    Bench b;
    b.send("IN;PU0,0;FT3,100,45;RA200,200;");
    ASSERT_FALSE(b.ink.strokes.empty());
    for (const Stroke& s : b.ink.strokes) {
      ASSERT_EQ(s.size(), 2u);
      EXPECT_NEAR(s[1].x - s[0].x, s[1].y - s[0].y, 1e-9);
    }
  }
  // The pen is back where it started, as it was; the default spacing of
  // hatching is 1 % of P1 to P2.
  Bench b;
  b.send("IN;PU1000,1000;PD;FT3;RR2000,2000;");
  EXPECT_EQ(b.plotter.state.pen.x, 1000);
  EXPECT_EQ(b.plotter.state.pen.y, 1000);
  EXPECT_TRUE(b.plotter.state.down);
  const double spacing = b.diagonal() / 100;
  ASSERT_GE(b.ink.strokes.size(), 3u);
  EXPECT_NEAR(b.ink.strokes[2][0].y - b.ink.strokes[1][0].y, spacing, 1e-6);
}

TEST(PlotterShapes, FilledWedgeStaysInsideItsEdge) {
  Bench b;
  b.send("IN;PU4000,4000;FT3,50,90;WG1000,0,90;");
  ASSERT_GT(b.ink.strokes.size(), 15u);
  for (const Stroke& s : b.ink.strokes)
    for (const P& p : s) {
      EXPECT_GE(p.x, 4000 - 1e-9);
      EXPECT_GE(p.y, 4000 - 1e-9);
      EXPECT_LE(std::hypot(p.x - 4000, p.y - 4000), 1000 + 1e-6);
    }
  // A wedge of more than 180 degrees is not convex: its solid fill lifts
  // the pen where a line has two pieces.
  Bench c;
  c.send("IN;PU4000,4000;FT1;WG1000,0,270;");
  for (const Stroke& s : c.ink.strokes)
    for (std::size_t i = 1; i < s.size(); ++i) {
      const P m = {(s[i - 1].x + s[i].x) / 2, (s[i - 1].y + s[i].y) / 2};
      EXPECT_FALSE(m.x > 4000 + 1e-6 && m.y < 4000 - 1e-6) << m.x << "," << m.y;
    }
}

TEST(PlotterShapes, TicksAreDrawnAtThePenByTickLength) {
  Bench b;
  const auto& s = b.plotter.state;
  b.send("IN;");
  const double ty = s.p2.y - s.p1.y, tx = s.p2.x - s.p1.x;
  b.send("PU3000,3000;XT;TL2,1;YT;TL3;XT;");
  expect_strokes(
      b.ink.strokes,
      {{{3000, 3000}, {3000, 3000 + ty * 0.005}, {3000, 3000 - ty * 0.005}, {3000, 3000}},
       {{3000, 3000}, {3000 + tx * 0.02, 3000}, {3000 - tx * 0.01, 3000}, {3000, 3000}},
       {{3000, 3000}, {3000, 3000 + ty * 0.03}, {3000, 3000}, {3000, 3000}}},
      1e-9);
  EXPECT_FALSE(s.down);
  EXPECT_EQ(s.pen.x, 3000);
}

TEST(PlotterShapes, WrongParametersAreRefusedAndDrawNothing) {
  struct Case {
    const char* stream;
    Error error;
  };
  const std::vector<Case> cases = {
      {"AA1000,1000;", Error::wrong_count}, {"AR1,2,3,4,5;", Error::wrong_count},
      {"CI;", Error::wrong_count},          {"EA1000;", Error::wrong_count},
      {"RR1,2,3;", Error::wrong_count},     {"EW100,0;", Error::wrong_count},
      {"LT2,4,1;", Error::wrong_count},     {"LT7;", Error::out_of_range},
      {"LT2,128;", Error::out_of_range},    {"FT6;", Error::out_of_range},
      {"FT3,-1;", Error::out_of_range},     {"PT6;", Error::out_of_range},
      {"TL200;", Error::out_of_range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    Bench b;
    b.send(std::string("IN;PU2000,2000;") + c.stream);
    EXPECT_EQ(b.plotter.state.error, c.error);
    EXPECT_TRUE(b.ink.strokes.empty());
    EXPECT_EQ(b.plotter.state.pen.x, 2000);
  }
  // What was refused leaves the settings as they were.
  Bench b;
  b.send("IN;FT3,100;PT2;LT3;FT9;PT9;LT9;");
  EXPECT_EQ(b.plotter.state.shapes.fill_type, 3);
  EXPECT_EQ(b.plotter.state.shapes.pen_thickness_mm, 2);
  EXPECT_EQ(b.plotter.state.shapes.line_type, 3);
}

TEST(PlotterShapes, TheModelsWithoutFillsDoNotKnowThem) {
  for (std::uint8_t bit : {pc::hpgl::m7470A, pc::hpgl::m7440A}) {
    SCOPED_TRACE(int(bit));
    Bench b(bit);
    b.send("IN;PU1000,1000;EA2000,2000;RA2000,2000;WG100,0,90;FT3;PT;CI100;");
    EXPECT_EQ(b.plotter.not_drawn(), "EA 1, FT 1, PT 1, RA 1, WG 1");
    EXPECT_EQ(b.ink.strokes.size(), 1u);  // the circle
  }
}

// A shape with a point beyond the plotter's numbers is position overflow:
// none of it is drawn and the pen stays.
TEST(PlotterShapes, AShapeBeyondThePlottersNumbersIsNotDrawn) {
  for (const char* shape : {"EA40000,2000;", "RR1000,40000;", "CI40000;", "EW40000,0,90;",
                            "AA1000,-40000,90;", "TL100;XT;"}) {
    SCOPED_TRACE(shape);
    Bench b(pc::hpgl::m7475A, Paper::none);
    b.send(std::string("IN;PU30000,30000;PD;") + shape + "OE;");
    EXPECT_EQ(b.plotter.take_answer(), "6\r");
    // At most the dot where the pen was lowered.
    EXPECT_LE(b.ink.strokes.size(), 1u) << text(b.ink.strokes);
    for (const Stroke& s : b.ink.strokes)
      for (const P& q : s) EXPECT_TRUE(q.x == 30000 && q.y == 30000) << text(b.ink.strokes);
  }
}

// Turned, a tick is along the turned y axis, as long as TL makes it of the
// turned P2 - P1 (0.5 % of 10000 up and down): across the sheet's x.
TEST(PlotterShapes, TicksFollowTheTurn) {
  Bench b;
  b.send("IN;RO90;PA1000,1000;XT;");
  expect_strokes(b.ink.strokes, {{{10040, 1000}, {9990, 1000}, {10090, 1000}, {10040, 1000}}});
}

// Turned, the fill lines cross the sheet as it is turned: a rectangle above
// the unturned sheet's height is filled.
TEST(PlotterShapes, FillsFollowTheTurn) {
  Bench b;
  b.send("IN;RO90;PU1000,9000;FT1;RR1000,120;");
  ASSERT_EQ(b.ink.strokes.size(), 1u);
  EXPECT_EQ(b.ink.strokes[0].size(), 20u);
}

TEST(PlotterShapes, HugeShapesEndSoon) {
  // Fills, patterns and arcs far beyond any sheet, with none and with one.
  const auto start = std::chrono::steady_clock::now();
  for (Paper paper : {Paper::none, Paper::a4}) {
    Bench b(pc::hpgl::m7475A, paper);
    b.send(
        "IN;PU-1000000000,-1000000000;FT1;PT0.1;RA1000000000,1000000000;"
        "LT2,0.0001;PU0,0;PD1000000000,0;PU;AA0,1000000000,1000000000,0.5;");
    EXPECT_FALSE(b.ink.strokes.empty());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
