// The HP-GL family's core, bytes in and what a person sees out: the pen's
// strokes on the sheet, the answers to the output instructions, the error
// state, the time and figures of the mechanics, and device control on the
// serial line; for each of the 7440A, 7470A, 7475A and 7550A.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hpgl/plotter.h"
#include "plotter_line.h"

namespace {

using pc::plot::Paper;

using Stroke = std::vector<std::pair<double, double>>;

// The ink as the pen lays it, in sheet units.
class Recording final : public pc::Drawing {
 public:
  std::vector<Stroke> strokes;
  std::vector<int> pens;
  void stroke(int pen, double x, double y) override {
    strokes.push_back({{x, y}});
    pens.push_back(pen);
  }
  void line_to(double x, double y) override { strokes.back().emplace_back(x, y); }
  void travel(double, double, double, double) override {}
};

struct Plotted {
  std::vector<Stroke> strokes;
  std::string answers;  // every answer, as sent, one after the other
  pc::plot::Figures figures;
  std::string not_drawn;
};

// The stream through a model of the table (by its word), byte by byte, each
// answer taken as it is made.
Plotted plot(const std::string& stream, Paper paper = Paper::a4, const char* model = "7475A") {
  Recording drawing;
  std::unique_ptr<pc::plot::Language> p;
  for (const pc::plot::ModelRow& row : pc::plot::models())
    if (std::string(row.word) == model) p = row.make(drawing, paper);
  EXPECT_TRUE(p) << model;
  Plotted r;
  if (!p) return r;
  for (unsigned char c : stream) {
    p->put(c);
    r.answers += p->take_answer();
  }
  p->end();
  r.answers += p->take_answer();
  p->flush_ink();
  r.strokes = drawing.strokes;
  r.figures = p->figures();
  r.not_drawn = p->not_drawn();
  return r;
}

std::string answers(const std::string& stream, Paper paper = Paper::a4,
                    const char* model = "7475A") {
  return plot(stream, paper, model).answers;
}

}  // namespace

// SC maps P1 and P2 to user units over the whole sheet; IP moves the frame
// (P2 following P1 alone); relative moves go in user units; SC with no
// numbers, or with equal bounds, is plotter units again; wrong counts are
// error 2 and change nothing.
TEST(HpglCore, ScalingPutsUserUnitsOnTheFrame) {
  struct Case {
    const char* what;
    std::string stream;
    std::vector<Stroke> strokes;
    std::string answers;
  };
  const std::vector<Case> cases = {
      {"A4's P1 and P2: 603,521 and 10603,7721",
       "IN;SC0,100,0,100;PA0,0;PD100,100,150,0;PU;OC;OA;",
       {{{603, 521}, {10603, 7721}, {11040, 7091.72}}},
       "150,0,0\r11040,7092,0\r"},  // the carriage waits at the limit
      {"IP then SC, and a relative move in user units",
       "IN;IP1000,1000,2000,3000;SC0,10,0,10;PA1,1;PD;PR1,2;PU;OP;",
       {{{1100, 1200}, {1200, 1600}}},
       "1000,1000,2000,3000\r"},
      {"IP with P1 alone: P2 keeps its distance",
       "IN;IP1603,1521;OP;",
       {},
       "1603,1521,11040,7721\r"},  // cut at the limits
      {"IP with no numbers: back where IN put them",
       "IN;IP1,2,3,4;IP;OP;",
       {},
       "603,521,10603,7721\r"},
      {"SC; and SC with equal bounds: plotter units",
       "IN;SC0,100,0,100;SC;PD10,10;PU;SC0,0,0,100;PD20,20;PU;",
       {{{0, 0}, {10, 10}}, {{10, 10}, {20, 20}}},
       ""},
      {"SC with three numbers: error 2, the scaling kept",
       "IN;SC0,100,0,100;SC1,2,3;PA1,0;OE;OC;",
       {},
       "2\r1,0,0\r"},
      {"IP with three numbers: error 2", "IN;IP1,2,3;OE;OP;", {}, "2\r603,521,10603,7721\r"},
      {"decimal bounds of SC are whole numbers",
       "IN;SC0.9,100.9,0,100;PA50,0;OA;",
       {},
       "5603,521,0\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Plotted r = plot(c.stream);
    EXPECT_EQ(r.strokes, c.strokes);
    EXPECT_EQ(r.answers, c.answers);
  }
}

// The sheet decides where IN puts P1 and P2 on the 7475A (its manual's
// table); the 7470A's are the same on both its sheets.
TEST(HpglCore, P1AndP2StartWhereTheSheetHasThem) {
  struct Case {
    const char* model;
    Paper paper;
    std::string op, oh;
  };
  const Case cases[] = {
      {"7475A", Paper::a4, "603,521,10603,7721", "0,0,11040,7721"},
      {"7475A", Paper::a3, "170,602,15370,10602", "0,0,16158,11040"},
      {"7475A", Paper::letter, "250,596,10250,7796", "0,0,10365,7962"},
      {"7475A", Paper::tabloid, "522,259,15722,10259", "0,0,16640,10365"},
      {"7470A", Paper::a4, "250,279,10250,7479", ""},
      {"7470A", Paper::letter, "250,279,10250,7479", ""},
      {"7550A", Paper::a3, "170,602,15370,10602", "0,0,16158,11040"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(int(c.paper)));
    const std::string oh = c.oh.empty() ? "" : c.oh + "\r";
    // The 7470A has no OH: error 1.
    EXPECT_EQ(answers("IN;OP;OH;OE;", c.paper, c.model),
              c.op + "\r" + oh + (c.oh.empty() ? "1\r" : "0\r"));
  }
}

// Every sheet the table offers for a model is one the model has limits on.
TEST(HpglCore, EachModelTakesTheSheetsTheTableOffers) {
  ASSERT_EQ(pc::plot::models().size(), 4u);
  EXPECT_EQ(std::string(pc::plot::models().front().word), "7475A");
  for (const pc::plot::ModelRow& row : pc::plot::models()) {
    SCOPED_TRACE(row.word);
    EXPECT_FALSE(row.papers.empty());
    for (Paper paper : row.papers) {
      Recording drawing;
      const auto model = row.make(drawing, paper);
      EXPECT_FALSE(model->sheet().none()) << int(paper);
      EXPECT_GT(model->sheet().clip_x, model->sheet().clip_y);
    }
  }
}

// IW: pen-down moves are cut at the window and the pen is lifted outside
// it, the carriage going on; pen-up moves are not held. OW gives the window,
// cut to the hard-clip limits.
TEST(HpglCore, TheWindowCutsInkAndLiftsThePen) {
  const Plotted r = plot(
      "IN;IW1000,1000,3000,3000;PA0,2000;PD4000,2000;PU;PA2000,500;PD2000,2500;PA2000,3500;PU;"
      "PA4000,4000;OA;IW-5,-5,90000,5000;OW;IW;OW;PA100,100;PD200,100;PU;");
  EXPECT_EQ(r.strokes, (std::vector<Stroke>{{{1000, 2000}, {3000, 2000}},
                                            {{2000, 1000}, {2000, 2500}, {2000, 3000}},
                                            {{100, 100}, {200, 100}}}));
  EXPECT_EQ(r.answers, "4000,4000,0\r0,0,11040,5000\r0,0,11040,7721\r");
  EXPECT_EQ(r.figures.clipped, 3u);  // the first, and the second's two moves
  // The time follows the pen: lowered outside the window it waits up; the
  // move goes at the pen speed, lowered where it enters the window and
  // lifted where it leaves.
  const double top = 38.1 * 400;
  const Plotted one = plot("IN;IW1000,0,3000,7721;PA0,0;PD4000,0;PU;");
  EXPECT_NEAR(one.figures.seconds, 4000 / top + 0.05 + 0.05, 1e-9);
  EXPECT_NEAR(one.figures.pen_down_m, 2000 / 40000.0, 1e-12);
  EXPECT_NEAR(one.figures.pen_up_m, 2000 / 40000.0, 1e-12);
}

// RO 90 turns the coordinate system on the sheet: x runs up the sheet from
// its lower right corner; OH, OP and OW answer in the turned system, P1 and
// P2 keep their place on the sheet; IN turns it back.
TEST(HpglCore, RotationTurnsTheCoordinateSystem) {
  const Plotted r = plot("IN;RO90;OH;OP;OW;PA0,0;PD100,0,100,200;PU;IN;OH;RO45;OE;");
  EXPECT_EQ(r.strokes, (std::vector<Stroke>{{{11040, 0}, {11040, 100}, {10840, 100}}}));
  EXPECT_EQ(r.answers, "0,0,7721,11040\r521,437,7721,10437\r0,0,7721,11040\r0,0,11040,7721\r3\r");
  // The 7470A has no RO: it is not drawn, and error 1.
  const Plotted old = plot("IN;RO90;OE;PA0,0;PD100,0;PU;", Paper::a4, "7470A");
  EXPECT_EQ(old.answers, "1\r");
  EXPECT_EQ(old.not_drawn, "RO 1");
  EXPECT_EQ(old.strokes, (std::vector<Stroke>{{{0, 0}, {100, 0}}}));
}

// The output instructions each model answers, each ending in CR.
TEST(HpglCore, EveryModelAnswersItsOutputInstructions) {
  struct Case {
    const char* model;
    std::string oi, oo;
  };
  const Case cases[] = {{"7440A", "7440A", "0,1,0,0,1,0,0,0"},
                        {"7470A", "7470A", "0,1,0,0,1,0,0,0"},
                        {"7475A", "7475A", "0,1,0,0,1,0,0,0"},
                        {"7550A", "7550A", "0,1,0,0,1,1,0,0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(answers("OI;OF;OO;OD;OE;", Paper::a4, c.model),
              c.oi + "\r40,40\r" + c.oo + "\r0,0,0\r0\r");
  }
}

// The status byte: pen down 1, P1 or P2 changed 2, initialised 8 (cleared
// by reading the status), ready 16, error 32 (cleared by reading OE); each
// bit cleared as the manual says and by IN.
TEST(HpglCore, TheStatusByteAndWhatClearsIt) {
  struct Case {
    const char* what;
    std::string stream, answers;
  };
  const Case cases[] = {
      {"at power on, then read", "OS;OS;", "24\r16\r"},
      {"pen down", "OS;PD;OS;PU;OS;", "24\r17\r16\r"},
      {"P1 or P2 changed until OP is read", "OS;IP;OS;OP;OS;", "24\r18\r603,521,10603,7721\r16\r"},
      {"an error until OE is read", "OS;ZZ;OS;OE;OS;", "24\r48\r1\r16\r"},
      {"IN clears them all but initialised", "OS;ZZ;IP;IN;OS;", "24\r24\r"},
      {"position overflow is not in the default E mask", "OS;PA40000,0;OS;OE;", "24\r16\r6\r"},
      {"IM lets it in", "IM255;OS;PA40000,0;OS;OE;", "24\r48\r6\r"},
      {"IM0 keeps every error out of the status byte", "IM0;ZZ;OS;OE;", "24\r1\r"},
      {"an IM mask beyond 255 is error 3, the mask kept", "IM256;OE;ZZ;OS;", "3\r56\r"},
      {"the digitiser waits for a person: no point", "DP;OS;DC;OD;OS;", "24\r0,0,0\r16\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answers(c.stream), c.answers);
  }
}

// Wrong parameters set the error OE reports and are otherwise ignored; an
// odd coordinate is left out; a point beyond the numbers' range is not gone
// to; plotter units are whole.
TEST(HpglCore, WrongParametersAreErrorsAndIgnored) {
  struct Case {
    const char* what;
    std::string stream;
    std::vector<Stroke> strokes;
    std::string answers;
  };
  const std::vector<Case> cases = {
      {"an odd coordinate: error 2, the pair before it drawn",
       "PD100,0,200;PU;OE;OA;",
       {{{0, 0}, {100, 0}}},
       "2\r100,0,0\r"},
      {"beyond 32767: error 6, the pen stays",
       "PD100,0,40000,0,200,0;PU;OE;",
       {{{0, 0}, {100, 0}, {200, 0}}},
       "6\r"},
      {"relative beyond 32767 too", "PR32000,0;PR1000,0;OE;OA;", {}, "6\r11040,0,0\r"},
      {"fractions of a unit dropped", "PD10.9,3.7;PU;OC;", {{{0, 0}, {10, 3}}}, "10,3,0\r"},
      {"IW with two numbers: error 2", "IW1,2;OE;OW;", {}, "2\r0,0,11040,7721\r"},
      {"RO with two numbers: error 2", "RO90,0;OE;OH;", {}, "2\r0,0,11040,7721\r"},
      {"an unknown instruction, then OE once more", "XY1,2;OE;OE;", {}, "1\r0\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Plotted r = plot(c.stream);
    EXPECT_EQ(r.strokes, c.strokes);
    EXPECT_EQ(r.answers, c.answers);
  }
}

// SP takes the model's pens (0 puts the pen away); beyond them it is error
// 3 and the pen in hand stays. A change takes the carousel's time. VS with a
// pen number is for the models that keep a speed for each pen.
TEST(HpglCore, PensAndTheirSpeeds) {
  struct Case {
    const char* model;
    int pens;
    bool speed_by_pen;
  };
  const Case cases[] = {
      {"7440A", 8, false}, {"7470A", 2, false}, {"7475A", 6, true}, {"7550A", 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string last = std::to_string(c.pens), beyond = std::to_string(c.pens + 1);
    const Plotted r =
        plot("SP" + last + ";PD;PU;OE;SP" + beyond + ";OE;PD;PU;VS10,2;OE;", Paper::a4, c.model);
    EXPECT_EQ(r.answers, std::string("0\r3\r") + (c.speed_by_pen ? "0\r" : "2\r"));
    ASSERT_EQ(r.strokes.size(), 2u);  // both dots in the last pen
  }
  // The 7475A: a pen change, 1.5 s; the same pen again, none; VS for pen 2
  // alone: pen 1 draws 400 units at 38.1 cm/s, pen 2 at 10 cm/s.
  const double top = 38.1 * 400;
  const Plotted t = plot("VS10,2;SP1;PD400,0;PU;SP2;SP2;PD400,400;PU;");
  EXPECT_NEAR(t.figures.seconds, 0.05 + 400 / top + 0.05 + 1.5 + 0.05 + 400 / 4000.0 + 0.05, 1e-9);
}

// Device control on the serial line, acted on as the bytes arrive: the
// buffer's size and room (each model's own buffer), the extended error, the
// answers' terminator, programmed off and on, the buffer given up. Each
// step's answer is read before the next is sent.
TEST(HpglCore, DeviceControlOnTheLine) {
  struct Case {
    const char* what;
    const char* model;
    std::vector<std::string> steps;
    std::string answers;
  };
  const std::string esc = "\x1B.";
  const Case cases[] = {
      {"buffer size and room", "7475A", {esc + "L", esc + "B"}, "1024\r1024\r"},
      {"the 7440A's small buffer", "7440A", {esc + "L"}, "60\r"},
      {"the 7470A's", "7470A", {esc + "L"}, "256\r"},
      {"the 7550A's", "7550A", {esc + "L"}, "12800\r"},
      {"configured smaller", "7475A", {esc + "@200;0:", esc + "L"}, "200\r"},
      {"configured beyond what it has: error 13",
       "7475A",
       {esc + "@5000:", esc + "L", esc + "E"},
       "1024\r13\r"},
      {"an unknown letter: error 11, read once",
       "7475A",
       {esc + "X", esc + "E", esc + "E"},
       "11\r0\r"},
      {"a stray byte in the parameters: error 12, and it is data",
       "7475A",
       {esc + "M10OI;", esc + "E"},
       "7475A\r12\r"},
      {"output terminator CR LF and an initiator",
       "7475A",
       {esc + "M;;;13;10;2:OI;", esc + "R" + "OI;"},
       "\x02"
       "7475A\r\n7475A\r"},
      {"programmed off, nothing is taken; on again",
       "7475A",
       {esc + ")OI;", esc + "(" + "OS;"},
       "24\r"},
      {"identity", "7550A", {esc + "A"}, "7550A\r"},
      {"an escape that is no device control is data", "7475A", {"\x1BOI;"}, "7475A\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recording drawing;
    std::unique_ptr<pc::plot::Line> line;
    for (const pc::plot::ModelRow& row : pc::plot::models())
      if (std::string(row.word) == c.model) line = row.make_line({}, drawing);
    ASSERT_TRUE(line);
    std::string got;
    for (const std::string& step : c.steps) {
      for (unsigned char b : step) line->receive(b);
      for (int b; (b = line->answer()) >= 0;) got += char(b);
    }
    EXPECT_EQ(got, c.answers);
  }
}

// ESC . K gives up what waits in the buffer: it is not drawn.
TEST(HpglCore, AbortGraphicsDropsTheBuffer) {
  Recording drawing;
  pc::plot::SerialPlotter<pc::hpgl::HP7475A> line({}, drawing);
  // The first move keeps the mechanics busy for 0.66 s while the rest waits.
  for (unsigned char b : std::string("PA10000,0;PD;PA10000,7000;PA0,7000;\x1B.KPU;PD0,100;PU;"))
    line.receive(b);
  line.end();
  line.language().flush_ink();
  EXPECT_EQ(drawing.strokes, (std::vector<Stroke>{{{10000, 0}, {0, 100}}}));
}

// A file read without a line reads past the escapes it knows and counts the
// others, with the instructions not drawn.
TEST(HpglCore, EscapesInAFile) {
  const Plotted r = plot("\x1B.@1024;0:\x1B.B\x1B.I81;;17:\x1B.NIN;PD10,0;PU;\x1B.Q\x1B.\x01QQ;");
  EXPECT_EQ(r.strokes, (std::vector<Stroke>{{{0, 0}, {10, 0}}}));
  EXPECT_EQ(r.not_drawn, "QQ 1, ESC.01 1, ESC.Q 1");
}

// DF sets back what it defaults and keeps P1, P2 and the turn; IN sets
// those back too.
TEST(HpglCore, DefaultsAreNotInitialisation) {
  EXPECT_EQ(answers("IN;RO90;IP100,100,200,200;SC0,1,0,1;IW10,10,20,20;DF;OP;OW;PA1,1;OC;OH;"),
            "100,100,200,200\r0,0,7721,11040\r1,1,0\r0,0,7721,11040\r");
  EXPECT_EQ(answers("IN;RO90;IP100,100,200,200;IW10,10,20,20;IN;OP;OW;OH;"),
            "603,521,10603,7721\r0,0,11040,7721\r0,0,11040,7721\r");
}
