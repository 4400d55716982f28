// The emulated HP-GL plotter: the SVG drawn from a stream, through hpgl_view
// and behind a serial port, read back as the pen's strokes in plotter units.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "run.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Stroke = std::vector<std::pair<double, double>>;

struct Drawing {
  std::string width, height, view_box;
  std::vector<std::string> colours;  // of each <path>, in order
  std::vector<Stroke> strokes;       // every stroke, plotter y (up)
};

// Reads the attributes and the path data back; y is turned up again.
Drawing read_svg(const std::string& svg) {
  Drawing d;
  std::smatch m;
  EXPECT_TRUE(std::regex_search(
      svg, m, std::regex(R"re(<svg [^>]*width="([^"]*)" height="([^"]*)" viewBox="([^"]*)")re")))
      << svg;
  if (m.size() == 4) {
    d.width = m[1];
    d.height = m[2];
    d.view_box = m[3];
  }
  std::regex path(R"re(<path stroke="([^"]*)" d="([^"]*)"/>)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator();
       ++it) {
    d.colours.push_back((*it)[1]);
    std::string data = (*it)[2];
    std::regex step(R"re(([ML]) (-?[0-9.]+) (-?[0-9.]+))re");
    for (auto s = std::sregex_iterator(data.begin(), data.end(), step); s != std::sregex_iterator();
         ++s) {
      if ((*s)[1] == "M") d.strokes.emplace_back();
      EXPECT_FALSE(d.strokes.empty()) << data;
      if (d.strokes.empty()) break;
      d.strokes.back().emplace_back(std::stod((*s)[2]), -std::stod((*s)[3]));
    }
  }
  return d;
}

// hpgl_view's arguments for a drawing with no sheet: the paper is the ink.
std::vector<std::string> unsheeted(const std::string& in, const std::string& out) {
  return {"--paper", "none", in, out};
}

// What hpgl_view says on standard error goes to said, when asked for; it
// says nothing otherwise.
Drawing view(const std::string& stream, std::string* said = nullptr) {
  std::string dir = temp_dir("plotter");
  write_file(dir + "/in.hpgl", stream);
  RunResult r = run("hpgl_view", {.args = unsheeted(dir + "/in.hpgl", dir + "/out.svg")});
  EXPECT_EQ(r.status, 0) << r.err;
  if (said)
    *said = r.err;
  else
    EXPECT_EQ(r.err, "");
  Drawing d = read_svg(read_file(dir + "/out.svg"));
  fs::remove_all(dir);
  return d;
}

}  // namespace

TEST(Plotter, StrokesAndTrueSize) {
  struct Case {
    const char* what;
    std::string stream;
    std::vector<Stroke> strokes;
    std::string width, height, view_box;
  };
  const std::vector<Case> cases = {
      {"what plotout sends: 800 units square, 10 mm of paper around the ink",
       "IN;PU;PA0000,0000;PD;PA0800,0000;PA0800,0800;PU;",
       {{{0, 0}, {800, 0}, {800, 800}}},
       "40mm",
       "40mm",
       "-400 -1200 1600 1600"},
      {"coordinate lists on PU and PD, lower case, blanks, no last terminator, negative y",
       "in;pu100,100;pd200,100,200,300;pu;pa 500 ,500;pd;pa600,-100 700,-100;PU",
       {{{100, 100}, {200, 100}, {200, 300}}, {{500, 500}, {600, -100}, {700, -100}}},
       "35mm",
       "35mm",
       "-300 -900 1400 1400"},
      {"relative moves; a dot where the pen went down and up; nothing drawn with no pen; "
       "plotter units are whole",
       "IN;PA100,100;PD;PU;SP0;PD;PA500,500;PU;SP1;PR10,0;PD10,0,0,10;PU;PA1.5,2.25;PD;PU;",
       {{{100, 100}, {100, 100}}, {{510, 500}, {520, 500}, {520, 510}}, {{1, 2}, {1, 2}}},
       "32.975mm",
       "32.7mm",
       "-399 -910 1319 1308"},
      {"nothing drawn: the paper around the origin",
       "IN;PU;PA100,100;PU;",
       {},
       "20mm",
       "20mm",
       "-400 -400 800 800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drawing d = view(c.stream);
    EXPECT_EQ(d.strokes, c.strokes);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.view_box, c.view_box);
  }
}

TEST(Plotter, UnknownInstructionsLabelsAndEscapesAreReadPast) {
  // Labels (even with instructions in their text, and with a terminator set by
  // DT; drawn here with no pen), quoted strings, device control escapes,
  // scaling turned on and off and speed change nothing; the pen keeps going from where it was.
  std::string said;
  Drawing d = view(
      "\x1B.N;19:\x1B.RIN;VS10;ZZ9;SC0,100,0,100;SC;SP0;LBPD9999,9999;PU\x03PA10,10;DT*;"
      "LBPD123,456*SP1;PA10,10;PD;CO\"PA5000,5000;\";PA20,10;XX;PA20,20\r\nPU;SP;PD;PA90,90;",
      &said);
  EXPECT_EQ(d.strokes, (std::vector<Stroke>{{{10, 10}, {20, 10}, {20, 20}}}));
  EXPECT_EQ(d.colours, (std::vector<std::string>{"#000000"}));
  // No plotter of the family knows these.
  EXPECT_TRUE(said.starts_with("hpgl_view: not drawn: CO 1, ")) << said;
  EXPECT_NE(said.find(", XX 1, ZZ 1\n"), std::string::npos) << said;
}

// Each pen draws in a layer of its own, named for it and in its colour, the
// layers in the order of the pens' numbers and each pen's paths in the order
// drawn; the sheet and the pen-up moves are layers hidden and locked.
TEST(Plotter, EachPenDrawsInItsOwnLayer) {
  std::string dir = temp_dir("plotter");
  write_file(dir + "/in.hpgl", "IN;SP2;PD100,0;PU;SP3;PD;PA100,100;PU;SP2;PD0,100;PU;");
  RunResult r = run("hpgl_view", {.args = unsheeted(dir + "/in.hpgl", dir + "/out.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(dir + "/out.svg");
  Drawing d = read_svg(svg);
  EXPECT_EQ(d.colours, (std::vector<std::string>{"#d00000", "#d00000", "#008000"}));
  EXPECT_EQ(d.strokes, (std::vector<Stroke>{
                           {{0, 0}, {100, 0}}, {{100, 100}, {0, 100}}, {{100, 0}, {100, 100}}}));
  std::vector<std::string> layers;
  std::regex layer(
      R"re(<g id="([^"]*)" inkscape:groupmode="layer" inkscape:label="([^"]*)"([^>]*)>)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), layer); it != std::sregex_iterator();
       ++it) {
    const std::string rest = (*it)[3];
    const std::size_t stroke = rest.find(" stroke=\"");
    layers.push_back(
        (*it)[1].str() + " \"" + (*it)[2].str() + "\"" +
        (rest.find("sodipodi:insensitive=\"true\" style=\"display:none\"") != std::string::npos
             ? " hidden"
             : "") +
        (stroke != std::string::npos ? " " + rest.substr(stroke + 9, 7) : ""));
  }
  EXPECT_EQ(layers,
            (std::vector<std::string>{"sheet \"sheet (not plotted)\" hidden",

                                      "pen-2 \"Pen 2\" #d00000", "pen-3 \"Pen 3\" #008000"}));
  fs::remove_all(dir);
}

// A drawing far longer than what the writer gathers before it spools: every
// point of every stroke comes back, each pen's strokes in the order drawn.
TEST(Plotter, ALongDrawingKeepsEveryPointOfEveryPen) {
  // User units that are plotter units, so that the fractions stay.
  std::string stream = "IN;IP0,0,1000,1000;SC0,1000,0,1000;";
  std::map<int, std::vector<Stroke>> by_pen;
  for (int k = 0; k < 3000; ++k) {
    const int pen = 1 + k % 3;
    Stroke s;
    std::string points;
    for (int i = 0; i < 5; ++i) {
      // Whole units, and halves and eighths, as a scaled plot has them.
      const double x = (k * 37 + i * 1013) % 20000 + (i == 2 ? 0.5 : 0);
      const double y = (k * 91 + i * 577) % 15000 - (i == 3 ? 0.125 : 0);
      s.emplace_back(x, y);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s%.3f,%.3f", i == 1 ? "" : ",", x, y);
      if (i > 0) points += buf;
    }
    char head[64];
    std::snprintf(head, sizeof head, "SP%d;PU%.3f,%.3f;PD", pen, s[0].first, s[0].second);
    stream += head + points + ";PU;";
    by_pen[pen].push_back(s);
  }
  std::vector<Stroke> want;
  for (auto& [pen, strokes] : by_pen) want.insert(want.end(), strokes.begin(), strokes.end());
  const Drawing d = view(stream);
  ASSERT_EQ(d.strokes.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(d.strokes[i], want[i]) << "stroke " << i;
}

// Inkscape takes the drawing as layers: --query-all lists a layer a pen and
// the hidden layers of what is not plotted, and its HP-GL export (the
// extension as Inkscape runs it, with no knife offset, overcut or alignment)
// plots the ink alone, each pen from its layer, and no pen-up move or frame.
// A 100 mm square in pen 1, a diagonal in pen 2, a line in pen 3.
TEST(Plotter, InkscapeTakesThePensAsLayers) {
  const std::string extensions = "/usr/share/inkscape/extensions";
  ASSERT_EQ(access("/usr/bin/inkscape", X_OK), 0)
      << "Debian's inkscape is not installed (scripts/setup-deps tests)";
  std::string dir = temp_dir("plotter");
  write_file(
      dir + "/in.hpgl",
      "IN;SP1;PU;PA1000,1000;PD;PA5000,1000,5000,5000,1000,5000,1000,1000;PU;SP2;PA6000,1000;"
      "PD;PA8000,3000;PU;SP3;PA6000,5000;PD;PA8000,5000;PU;");
  RunResult r = run("hpgl_view", {.args = unsheeted(dir + "/in.hpgl", dir + "/out.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Debian's own python3, with the modules Inkscape's extensions use.
  const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir}};
  r = run("/usr/bin/inkscape",
          {.env = env, .cwd = dir, .args = {"--query-all", dir + "/out.svg"}, .timeout = 60});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> ids;
  for (std::size_t at = 0; at < r.out.size();) {
    const std::size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end - at);
    if (line.rfind("path", 0) != 0 && line.rfind("rect", 0) != 0 && line.rfind("svg", 0) != 0)
      ids.push_back(line.substr(0, line.find(',')));
    at = end == std::string::npos ? r.out.size() : end + 1;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"sheet", "pen-up", "pen-1", "pen-2", "pen-3"})) << r.out;
  r = run("/usr/bin/python3", {.env = env,
                               .cwd = extensions,
                               .args = {extensions + "/hpgl_output.py", "--resolutionX=4096",
                                        "--resolutionY=4096", "--toolOffset=0", "--overcut=0",
                                        "--precut=false", "--autoAlign=false", dir + "/out.svg"},
                               .timeout = 60});
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(dir + "/export.hpgl", r.out);
  // Read back by the viewer: the same strokes, pen for pen. Inkscape 1.2's
  // exporter counts this drawing's user unit (a plotter unit) as a CSS pixel,
  // so its unit is 96/4096 inch: 1016/4096 x 1016/96 plotter units each,
  // and its y runs from another origin; both are undone here.
  r = run("hpgl_view", {.args = unsheeted(dir + "/export.hpgl", dir + "/export.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Nothing but the ink: no pen-up move or frame became a stroke.
  const Drawing got = read_svg(read_file(dir + "/export.svg")),
                want = read_svg(read_file(dir + "/out.svg"));
  EXPECT_EQ(got.colours, want.colours);
  ASSERT_EQ(got.strokes.size(), want.strokes.size()) << r.out;
  const double unit = 1016.0 / 4096 * 1016.0 / 96;
  const double dy = want.strokes[0][0].second - got.strokes[0][0].second * unit;
  for (std::size_t i = 0; i < want.strokes.size(); ++i) {
    ASSERT_EQ(got.strokes[i].size(), want.strokes[i].size()) << i;
    for (std::size_t k = 0; k < want.strokes[i].size(); ++k) {
      EXPECT_NEAR(got.strokes[i][k].first * unit, want.strokes[i][k].first, unit) << i << " " << k;
      EXPECT_NEAR(got.strokes[i][k].second * unit + dy, want.strokes[i][k].second, unit)
          << i << " " << k;
    }
  }
  fs::remove_all(dir);
}

TEST(Plotter, BehindASerialPort) {
  std::string dir = temp_dir("plotter");
  write_file(dir + "/old.svg", "old");
  std::string hex;
  for (char c : std::string("IN;PU;PA0000,0000;PD;PA0800,0000;PA0800,0800;PU;")) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(c));
    hex += h;
  }
  // Ready with room in the buffer, whatever the initialisation byte; the
  // extension in any case. With no sheet the paper is the ink and 10 mm. The
  // only words on standard error are the plotter's report at power off: 48
  // bytes of 7 bits (110 baud, 5 data bits, 1 stop bit) take 3.055 s.
  RunResult r = run("serial_script",
                    {.env = {{"PC_COM2", dir + "/Plot.SVG"}, {"PC_PLOTTER_PAPER", "none"}},
                     .args = {"init", "1", "00", "status", "1", "send", "1", hex, "status", "1"}});
  EXPECT_EQ(r.out, "6130\n6130\n6130\n6130\n");
  EXPECT_EQ(r.err, "pc: " + dir +
                       "/Plot.SVG: plotter: 7 instructions, 0.040 m pen down, 0.000 m pen up, "
                       "3.055 s of plotting, 0 bytes lost, 0 moves clipped\n");
  Drawing d = read_svg(read_file(dir + "/Plot.SVG"));
  EXPECT_EQ(d.strokes, (std::vector<Stroke>{{{0, 0}, {800, 0}, {800, 800}}}));
  EXPECT_EQ(d.width, "40mm");
  // Only the drawing is left in the directory: no temporary beside it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Plot.SVG", "old.svg"}));

  // A place where no drawing can be made: reported, and no port.
  r = run("serial_script", {.env = {{"PC_COM1", dir + "/missing/p.svg"}},
                            .args = {"init", "0", "E3", "status", "0"}});
  EXPECT_EQ(r.out, "8000\n8000\n");
  EXPECT_NE(r.err.find(dir + "/missing/p.svg: cannot create a file in " + dir + "/missing"),
            std::string::npos)
      << r.err;
  fs::remove_all(dir);
}
