// The plotter's labels: bytes in, the pen's strokes out, in plotter units.
// Sizes are chosen so that cells fall on whole units: SI0.2,0.4 is a
// character 80 units wide and 160 high, in a cell 120 across and lines 320
// apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hpgl/plotter.h"

namespace {

using pc::hpgl::Point;

struct Stroke {
  int pen;
  std::vector<Point> points;
};

// A drawing that keeps every stroke as it comes.
class Recording : public pc::Drawing {
 public:
  std::vector<Stroke> strokes;
  void stroke(int pen, double x, double y) override { strokes.push_back({pen, {{x, y}}}); }
  void line_to(double x, double y) override { strokes.back().points.push_back({x, y}); }
  void travel(double, double, double, double) override {}
};

struct Box {
  double x0, y0, x1, y1;
};
Box box_of(const std::vector<Stroke>& strokes, std::size_t from = 0,
           std::size_t to = std::size_t(-1)) {
  Box b{1e18, 1e18, -1e18, -1e18};
  for (std::size_t i = from; i < std::min(to, strokes.size()); ++i)
    for (const Point& p : strokes[i].points)
      b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
  return b;
}

template <class Model = pc::hpgl::HP7475A>
struct Plot {
  Recording drawing;
  Model plotter{drawing};
  explicit Plot(const std::string& stream, Point p1 = {0, 0}, Point p2 = {10000, 8000}) {
    // IN sets P1 and P2 to the sheet's; the test's own are set after it.
    const bool in = stream.starts_with("IN;");
    if (in) send("IN;");
    plotter.state.p1 = p1;
    plotter.state.p2 = p2;
    send(in ? stream.substr(3) : stream);
  }
  void send(const std::string& stream) {
    for (char c : stream) plotter.put(std::uint8_t(c));
  }
  std::string answer(const std::string& question) {
    send(question);
    return plotter.take_answer();
  }
  Point pen() const { return plotter.state.pen; }
};

void expect_at(Point got, Point want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-6) << what;
  EXPECT_NEAR(got.y, want.y, 1e-6) << what;
}

}  // namespace

// Where the pen is after a label: one cell on for each character, space and
// undrawn character, back for BS, to the carriage-return point for CR (the
// label's start, or where CP or a PA put the pen), a line down for LF, along
// the direction DI or DR gives, and across or up by CP's cells and lines.
TEST(PlotterLabels, ThePenMovesByTheCell) {
  struct Case {
    const char* what;
    std::string stream;
    Point pen;
  };
  const double s = std::sqrt(0.5);
  const std::vector<Case> cases = {
      {"two characters", "SI0.2,0.4;LBAB\x03", {1240, 1000}},
      {"a space and an undrawn byte are cells too", "SI0.2,0.4;LBA \xE9\x03", {1360, 1000}},
      {"a backspace goes back one", "SI0.2,0.4;LBAB\bC\x03", {1240, 1000}},
      {"CR LF: the start of the next line", "SI0.2,0.4;LBAB\r\nC\x03", {1120, 680}},
      {"CR goes back to the first label's start", "SI0.2,0.4;LBAB\x03LBC\r\x03", {1000, 1000}},
      {"a pen moved since: CR goes back there",
       "SI0.2,0.4;LBAB\x03PA2000,2000;LBC\r\x03",
       {2000, 2000}},
      {"a mirrored width goes left", "SI-0.2,0.4;LBAB\x03", {760, 1000}},
      {"upwards", "SI0.2,0.4;DI0,1;LBAB\x03", {1000, 1240}},
      {"at 45 degrees", "SI0.2,0.4;DI1,1;LBA\x03", {1000 + 120 * s, 1000 + 120 * s}},
      {"DR: a direction relative to P2-P1",
       "SI0.2,0.4;DR1,1.25;LBA\x03",
       {1000 + 120 * s, 1000 + 120 * s}},
      {"DI; is along x again", "SI0.2,0.4;DI0,1;DI;LBA\x03", {1120, 1000}},
      {"CP: cells across, lines up", "SI0.2,0.4;CP2,1;", {1240, 1320}},
      {"CP; after a label: carriage return and line feed",
       "SI0.2,0.4;LBABC\x03"
       "CP;",
       {1000, 680}},
      {"a line feed takes the carriage-return point down with it",
       "SI0.2,0.4;LBAB\nC\r\x03",
       {1000, 680}},
      {"SR: percent of P2-P1 (1% of 10000 by 8000)", "SR1,2;LBA\x03", {1150, 1000}},
      {"the default size: 0.75% and 1.5% of P2-P1", "LBAB\x03", {1225, 1000}},
      {"SI; the default size on A4: 0.187 cm wide", "SI;LBAB\x03", {1000 + 2 * 1.5 * 74.8, 1000}},
      {"a printing terminator is drawn", "SI0.2,0.4;DT#;LBAB#", {1360, 1000}},
      {"a control character terminator acts", "SI0.2,0.4;DT\n;LBAB\n", {1240, 680}},
  };
  for (const Case& c : cases) {
    Plot<> r("IN;PA1000,1000;" + c.stream);
    expect_at(r.pen(), c.pen, c.what);
    EXPECT_EQ(r.plotter.not_drawn(), c.stream.find('\xE9') == std::string::npos ? "" : "LB 1")
        << c.what;
  }
}

// The glyph fills the character: a capital's ink is the character's width
// and height from the cell's lower left corner; a wide one is narrowed to
// fit; a descender goes below the baseline; slant leans it by the tangent.
TEST(PlotterLabels, GlyphsFitTheCharacter) {
  struct Case {
    const char* what;
    std::string stream;
    Box box;
  };
  const std::vector<Case> cases = {
      {"H", "LBH\x03", {1000, 1000, 1080, 1160}},
      {"W is narrowed to the width", "LBW\x03", {1000, 1000, 1080, 1160}},
      {"the second character one cell on", "LB H\x03", {1120, 1000, 1200, 1160}},
      {"g goes below the baseline by a third of its height",
       "LBg\x03",
       {1000 + 40 - 6 * 80.0 / 14, 1000 - 7 * 160.0 / 21, 1000 + 40 + 6 * 80.0 / 14,
        1000 + 14 * 160.0 / 21}},
      {"a slant of 1 leans the top a height over", "SL1;LBI\x03", {1040, 1000, 1200, 1160}},
      {"mirrored upside down", "SI0.2,-0.4;LBH\x03", {1000, 840, 1080, 1000}},
      {"upwards: the baseline is the y axis, the glyph to its left",
       "DI0,1;LBH\x03",
       {840, 1000, 1000, 1080}},
  };
  for (const Case& c : cases) {
    Plot<> r("IN;PA1000,1000;SI0.2,0.4;" + c.stream);
    const Box b = box_of(r.drawing.strokes);
    EXPECT_NEAR(b.x0, c.box.x0, 1e-6) << c.what;
    EXPECT_NEAR(b.y0, c.box.y0, 1e-6) << c.what;
    EXPECT_NEAR(b.x1, c.box.x1, 1e-6) << c.what;
    EXPECT_NEAR(b.y1, c.box.y1, 1e-6) << c.what;
  }
}

// Strokes are drawn with the pen lowered on each and lifted between them,
// and after the label the pen is up or down as it was before it.
TEST(PlotterLabels, PenStateAfterTheLabelIsAsBefore) {
  Plot<> down("IN;SI0.2,0.4;PA900,1000;PD1000,1000;LBH\x03");
  EXPECT_EQ(down.answer("OA;"), "1120,1000,1\r");
  // The line to the label, then H: two stems and the bar.
  ASSERT_EQ(down.drawing.strokes.size(), 4u);
  // The pen lowered again after the label draws on from there.
  down.send("PA1120,2000;PU;");
  ASSERT_EQ(down.drawing.strokes.size(), 5u);
  expect_at(down.drawing.strokes[4].points.front(), {1120, 1000}, "the line after the label");
  Plot<> up("IN;SI0.2,0.4;PA1000,1000;PU;LBH\x03");
  EXPECT_EQ(up.answer("OA;"), "1120,1000,0\r");
  EXPECT_EQ(up.drawing.strokes.size(), 3u);
}

// The character sets: a national set draws its own letters at the places
// where it differs from ASCII, composed of a glyph and its mark; what has no
// glyph is counted and its cell left empty. SO and SI (and SA, SS) switch
// between the standard and the alternate set. A set the model does not have
// is an error and changes nothing.
TEST(PlotterLabels, CharacterSets) {
  Plot<> plain("IN;PA1000,1000;SI0.2,0.4;LBA\x03");
  const std::size_t a = plain.drawing.strokes.size();
  Plot<> german("IN;PA1000,1000;SI0.2,0.4;CS33;LB[\x03");
  ASSERT_EQ(german.drawing.strokes.size(), a + 2) << "A and two dots";
  for (std::size_t i = 0; i < a; ++i)
    EXPECT_EQ(german.drawing.strokes[i].points.size(), plain.drawing.strokes[i].points.size());
  EXPECT_GT(box_of(german.drawing.strokes, a).y0, 1160) << "the dots above the capital";

  struct Case {
    const char* what;
    std::string stream;
    std::string same_as;  // draws as this in set 0
    std::string not_drawn;
  };
  const std::vector<Case> cases = {
      {"ASCII in set 0", "LB[]{}\x03", "LB[]{}\x03", ""},
      {"ASCII's invariant part in a national set", "CS33;LBAz09\x03", "LBAz09\x03", ""},
      {"no glyph for sharp s or the section sign", "CS33;LB~@A\x03", "LB  A\x03", "LB 2"},
      {"the alternate set by SO, the standard by SI", "CA35;LB\x0e#\x0f#A\x03", "LB #A\x03",
       "LB 1"},
      {"SA and SS", "CA35;SA;LB#\x03SS;LB#\x03", "LB #\x03", "LB 1"},
      {"Katakana: none of it drawn", "CS8;LBAB\x03", "LB  \x03", "LB 2"},
      {"a set the 7475A lacks changes nothing", "CS10;LB[\x03", "LB[\x03", ""},
  };
  for (const Case& c : cases) {
    Plot<> got("IN;PA1000,1000;SI0.2,0.4;" + c.stream);
    Plot<> want("IN;PA1000,1000;SI0.2,0.4;" + c.same_as);
    ASSERT_EQ(got.drawing.strokes.size(), want.drawing.strokes.size()) << c.what;
    for (std::size_t i = 0; i < got.drawing.strokes.size(); ++i)
      for (std::size_t j = 0; j < got.drawing.strokes[i].points.size(); ++j)
        expect_at(got.drawing.strokes[i].points[j], want.drawing.strokes[i].points[j], c.what);
    expect_at(got.pen(), want.pen(), c.what);
    EXPECT_EQ(got.plotter.not_drawn(), c.not_drawn) << c.what;
  }
  Plot<> unknown("IN;CS10;");
  EXPECT_EQ(unknown.plotter.state.error, pc::hpgl::Error::unknown_set);
  // The 7470A has sets 0 to 4 only.
  Plot<pc::hpgl::HP7470A> older("IN;CS30;");
  EXPECT_EQ(older.plotter.state.error, pc::hpgl::Error::unknown_set);
  Plot<pc::hpgl::HP7470A> older_ok("IN;CS4;");
  EXPECT_EQ(older_ok.plotter.state.error, pc::hpgl::Error::none);
}

// Without the font file labels draw nothing and say why, once; the pen still
// moves by the cells.
TEST(PlotterLabels, AMissingFontIsSaid) {
  pc::hpgl::load_font("/nonexistent/rowmans.jhf");
  Plot<> r("IN;PA1000,1000;SI0.2,0.4;LBAB\x03SM*;PA0,0;");
  EXPECT_TRUE(r.drawing.strokes.empty());
  expect_at(r.pen(), {0, 0}, "the pen after the symbol");
  EXPECT_EQ(r.plotter.not_drawn(),
            "LB 2, SM 1 (no stroke font: /nonexistent/rowmans.jhf: No such file or directory)");
  pc::hpgl::load_font(nullptr);
  Plot<> again("IN;PA1000,1000;LBAB\x03");
  EXPECT_FALSE(again.drawing.strokes.empty());
  EXPECT_EQ(again.plotter.not_drawn(), "");
}

// UC: the character's grid is 4 units across its width and 8 up its
// height; 99 lowers the pen, -99 lifts it; then the pen goes to the next
// cell, up or down as before.
TEST(PlotterLabels, UserDefinedCharacters) {
  Plot<> r("IN;PA1000,1000;SI0.4,0.8;UC0,8,99,4,0,-99,0,-8,99,-4,0;");
  ASSERT_EQ(r.drawing.strokes.size(), 2u);
  const std::vector<Point> top = {{1000, 1320}, {1160, 1320}},
                           bottom = {{1160, 1000}, {1000, 1000}};
  for (std::size_t i = 0; i < 2; ++i) {
    expect_at(r.drawing.strokes[0].points[i], top[i], "the top stroke");
    expect_at(r.drawing.strokes[1].points[i], bottom[i], "the bottom stroke");
  }
  EXPECT_EQ(r.answer("OA;"), "1240,1000,0\r");
  EXPECT_EQ(r.plotter.state.error, pc::hpgl::Error::none);
  Plot<> odd("IN;PA1000,1000;UC99,1,2,3;");
  EXPECT_EQ(odd.plotter.state.error, pc::hpgl::Error::wrong_count);
  Plot<> sloped("IN;PA1000,1000;SI0.4,0.8;DI0,1;UC99,4,0;");
  ASSERT_EQ(sloped.drawing.strokes.size(), 1u);
  expect_at(sloped.drawing.strokes[0].points[1], {1000, 1160}, "along the direction");
}

// SM: the symbol's character is centred on each point a vector ends at, the
// pen back on the point as it was; SM; ends it.
TEST(PlotterLabels, SymbolModeMarksEachPoint) {
  Plot<> r("IN;SI0.2,0.4;SMX;PA1000,1000,2000,1000;PD3000,1000;PU;SM;PA4000,1000;");
  // Three X's of two strokes each, the line between the last two points, and
  // the dot of the pen lowered there after its symbol and lifted by PU.
  ASSERT_EQ(r.drawing.strokes.size(), 8u);
  ASSERT_EQ(r.drawing.strokes[7].points.size(), 2u);
  expect_at(r.drawing.strokes[7].points[0], {3000, 1000}, "the dot");
  expect_at(r.drawing.strokes[7].points[1], {3000, 1000}, "the dot");
  const Box first = box_of(r.drawing.strokes, 0, 2), second = box_of(r.drawing.strokes, 2, 4);
  EXPECT_NEAR((first.x0 + first.x1) / 2, 1000, 1e-6);
  EXPECT_NEAR((first.y0 + first.y1) / 2, 1000, 1e-6);
  EXPECT_NEAR(first.x1 - first.x0, 80, 1e-6);
  EXPECT_NEAR(first.y1 - first.y0, 160, 1e-6);
  EXPECT_NEAR((second.x0 + second.x1) / 2, 2000, 1e-6);
  expect_at(r.drawing.strokes[4].points.front(), {2000, 1000}, "the line from the second point");
  expect_at(r.drawing.strokes[4].points.back(), {3000, 1000}, "to the third");
  EXPECT_NEAR((box_of(r.drawing.strokes, 5).x0 + box_of(r.drawing.strokes, 5).x1) / 2, 3000, 1e-6);
  EXPECT_EQ(r.answer("OA;"), "4000,1000,0\r");
}

// LO, on the 7550A: the label placed around the pen by its length and
// height; placed from the left the next label goes on after it, else the
// pen comes back to where the label began. The 7475A does not know LO.
TEST(PlotterLabels, LabelOriginOnThe7550A) {
  struct Case {
    const char* what;
    std::string lo;
    Box h;      // the first H's ink
    Point pen;  // after the label
  };
  const std::vector<Case> cases = {
      {"left, bottom", "LO1;", {1000, 1000, 1080, 1160}, {1240, 1000}},
      {"centred: 2 cells less the half width between", "LO5;", {900, 920, 980, 1080}, {1000, 1000}},
      {"right, top", "LO9;", {800, 840, 880, 1000}, {1000, 1000}},
      {"left, top, offset by half a character", "LO13;", {1040, 760, 1120, 920}, {1240, 1000}},
  };
  for (const Case& c : cases) {
    Plot<pc::hpgl::HP7550A> r("IN;PA1000,1000;SI0.2,0.4;" + c.lo + "LBHH\x03");
    const Box b = box_of(r.drawing.strokes, 0, 3);
    EXPECT_NEAR(b.x0, c.h.x0, 1e-6) << c.what;
    EXPECT_NEAR(b.y0, c.h.y0, 1e-6) << c.what;
    EXPECT_NEAR(b.x1, c.h.x1, 1e-6) << c.what;
    EXPECT_NEAR(b.y1, c.h.y1, 1e-6) << c.what;
    expect_at(r.pen(), c.pen, c.what);
  }
  Plot<> r("IN;LO5;");
  EXPECT_EQ(r.plotter.not_drawn(), "LO 1");
}
