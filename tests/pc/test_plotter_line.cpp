// The emulated plotter as a real one, in modelled time: its buffer and
// handshake against plotout's sender, the time a plot takes, the sheet and its
// hard-clip limits, and the answers it sends back on the line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "com/svg_drawing.h"
#include "hpgl/plotter.h"
#include "plotter_line.h"
#include "run.h"
#include "texts.h"

using namespace testing_support;
using namespace testing_support::plotout_texts;
namespace fs = std::filesystem;

namespace {

// The plotter's report at power off, read back from standard error.
struct Report {
  bool found = false;
  long instructions = -1, lost = -1, clipped = -1;
  double down_m = -1, commanded_m = -1, up_m = -1, seconds = -1;
  std::string line;
};

Report report_in(const std::string& err) {
  Report r;
  std::smatch m;
  if (!std::regex_search(
          err, m,
          std::regex("plotter: ([0-9]+) instructions, ([0-9.]+) m pen down( \\(([0-9.]+) "
                     "m commanded\\))?, ([0-9.]+) m pen up, ([0-9.]+) s of "
                     "plotting, ([0-9]+) bytes lost, ([0-9]+) moves clipped")))
    return r;
  r.found = true;
  r.line = m[0].str().substr(9);
  r.instructions = std::stol(m[1]);
  r.down_m = std::stod(m[2]);
  // Said only where the limits cut the ink.
  r.commanded_m = m[3].matched ? std::stod(m[4]) : r.down_m;
  r.up_m = std::stod(m[5]);
  r.seconds = std::stod(m[6]);
  r.lost = std::stol(m[7]);
  r.clipped = std::stol(m[8]);
  return r;
}

struct PlotRun {
  RunResult r;
  Report report;
  std::string svg;
};

// plotout sends plot (a plot file) to the emulated plotter at 9600 baud, 8N1,
// with the given scale and speed answer ("y" for the default, "n10\n" for 10 cm/s).
PlotRun plot_to_plotter(const std::string& plot, const std::string& scale, const std::string& speed,
                        std::map<std::string, std::string> env) {
  std::string dir = temp_dir("plotter-line");
  write_file(dir + "/f.plt", plot);
  write_file(dir + "/plconfig.txt", "1 9600 0 1 8\n");
  env["PC_COM1"] = dir + "/plot.svg";
  PlotRun p;
  p.r = run("plotout", {.input = "f.plt\nnyy" + scale + "\n" + speed, .env = env, .cwd = dir});
  p.report = report_in(p.r.err);
  if (fs::exists(dir + "/plot.svg")) p.svg = read_file(dir + "/plot.svg");
  fs::remove_all(dir);
  return p;
}

// A zigzag of n records, each 20 mm or more from the last at scale 800: the
// mechanics take 52 ms or more for the 12 bytes a record costs on the line,
// which carries them in 12.5 ms, so the buffer fills and the handshake must
// hold the sender back.
std::string zigzag(int n) {
  std::string plot;
  for (int i = 0; i < n; ++i)
    plot += std::to_string(i % 2) + " " + std::to_string((i / 2) % 7) + " " + (i == 0 ? "0" : "1") +
            "\n";
  return plot;
}

std::vector<std::string> ink_paths(const std::string& svg) {
  std::vector<std::string> v;
  std::regex path(R"re(<path stroke="[^"]*" d="([^"]*)"/>)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator();
       ++it)
    v.push_back((*it)[1]);
  return v;
}

std::string attribute(const std::string& svg, const std::string& element, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(svg, m, std::regex("<" + element + "[^>]* " + name + "=\"([^\"]*)\"")))
    return "(none)";
  return m[1];
}

RunResult serial(const std::vector<std::string>& calls, std::map<std::string, std::string> env) {
  return run("serial_script", {.env = std::move(env), .args = calls, .timeout = 10});
}

std::string hex(const std::string& bytes) {
  std::string h;
  for (unsigned char c : bytes) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", c);
    h += b;
  }
  return h;
}

}  // namespace

// plotout's sender waits for the handshake before every byte, so no byte is
// lost with a 7440A's, a 7475A's or a 7550A's buffer; a plotter that ignores
// its own handshake loses bytes once its buffer is full, and its drawing is
// spoiled.
TEST(PlotterLine, PlotoutLosesNoByteWhileTheHandshakeIsKept) {
  const std::string plot = zigzag(1300);  // about 15,600 bytes: more than the largest buffer
  const PlotRun ideal = plot_to_plotter(plot, "800", "y", {{"PC_PLOTTER_BUFFER", "1000000"}});
  ASSERT_TRUE(ideal.report.found) << ideal.r.err;
  ASSERT_EQ(ideal.report.lost, 0);
  const std::vector<std::string> drawn = ink_paths(ideal.svg);
  ASSERT_EQ(drawn.size(), 1u);
  struct Case {
    const char* buffer;
    const char* handshake;
    bool loses;
  };
  const Case cases[] = {{"60", "kept", false},
                        {"1024", "kept", false},
                        {"12800", "kept", false},
                        {"1024", "ignored", true},
                        {"12800", "ignored", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.buffer) + " bytes, handshake " + c.handshake);
    PlotRun p = plot_to_plotter(
        plot, "800", "y", {{"PC_PLOTTER_BUFFER", c.buffer}, {"PC_PLOTTER_HANDSHAKE", c.handshake}});
    EXPECT_EQ(p.r.status, 0) << p.r.err;
    EXPECT_TRUE(p.r.out.ends_with(points(1300))) << p.r.out;
    ASSERT_TRUE(p.report.found) << p.r.err;
    if (c.loses) {
      EXPECT_GT(p.report.lost, 0);
      EXPECT_NE(ink_paths(p.svg), drawn);
      EXPECT_NE(p.svg.find(std::to_string(p.report.lost) + " bytes lost"), std::string::npos);
    } else {
      EXPECT_EQ(p.report.lost, 0);
      EXPECT_EQ(ink_paths(p.svg), drawn);
      // The sender waited in modelled time for the mechanics: the plot takes
      // as long as with an endless buffer, give or take the line's time for one buffer.
      EXPECT_NEAR(p.report.seconds, ideal.report.seconds, 0.1);
      EXPECT_EQ(p.report.instructions, ideal.report.instructions);
    }
  }
  // The pen went down the whole zigzag, at no more than 38.1 cm/s.
  double metres = 0;
  for (int i = 1; i < 1300; ++i)
    metres += std::hypot((i % 2) - ((i - 1) % 2), (i / 2) % 7 - ((i - 1) / 2) % 7) * 0.020;
  EXPECT_NEAR(ideal.report.down_m, metres, 0.0005);
  EXPECT_GT(ideal.report.seconds, metres / 0.381);
}

// A square of 100 mm plotted from (100 mm, 100 mm) on A3 at 9600 baud, 8N1: ten bits
// a byte, 960 bytes a second. Byte k of the stream (from 0) has arrived at
// (k + 1) / 960 s. The mechanics take each instruction once its bytes are in
// and the last one is done: a pen-up move at 38.1 cm/s, 50 ms to lower the
// pen, the four sides at the pen speed, 50 ms to lift it.
TEST(PlotterLine, TheTimeOfASquareIsTheHandComputation) {
  const std::string plot = "1 1 0\n2 1 1\n2 2 1\n1 2 1\n1 1 1\n";
  const double diagonal = std::sqrt(2.0) * 4000;  // units, from the origin
  const double top = 38.1 * 400;                  // units a second
  struct Case {
    const char* what;
    const char* speed;
    double seconds;
  };
  const Case cases[] = {
      // "IN;PU;PA4000,4000;": its ';' is byte 17.
      {"default speed", "y", 18 / 960.0 + diagonal / top + 0.05 + 4 * 4000 / top + 0.05},
      // "IN;PU;VS10;PA4000,4000;": byte 22; the sides at 10 cm/s, 4000 units a second.
      {"VS10", "n10\n", 23 / 960.0 + diagonal / top + 0.05 + 4 * 4000 / 4000.0 + 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlotRun p = plot_to_plotter(plot, "4000", c.speed, {{"PC_PLOTTER_PAPER", "a3"}});
    EXPECT_EQ(p.r.status, 0) << p.r.err;
    ASSERT_TRUE(p.report.found) << p.r.err;
    EXPECT_NEAR(p.report.seconds, c.seconds, 0.0006);
    EXPECT_NEAR(p.report.down_m, 0.400, 0.0005);
    EXPECT_NEAR(p.report.up_m, 0.141, 0.0005);
    EXPECT_EQ(p.report.lost, 0);
    EXPECT_EQ(p.report.clipped, 0);
    // The same figures in the drawing's metadata.
    EXPECT_NE(p.svg.find("<metadata>" + p.report.line + "</metadata>"), std::string::npos)
        << p.svg.substr(0, 600);
  }
}

// The sheet at true size with the hard-clip limits centred on it; ink beyond
// the limits is cut there and counted; the pen-up moves are a layer of their
// own, cut where the pen must stop.
TEST(PlotterLine, SheetLimitsClippedInkAndPenUpLayer) {
  struct Case {
    const char* paper;
    std::string width, height, view_box, clip_width, clip_height;
    std::string ink, travel;
  };
  // PA100,100 pen up; a line to x 12000; pen up back to 200,200; a dot at 200,200.
  const std::string stream = "IN;PA100,100;PD;PA12000,100;PU;PA200,200;PD;PU;";
  const std::vector<Case> cases = {
      {"a4", "297mm", "210mm", "-420 -8060.5 11880 8400", "11040", "7721",
       "M 100 -100 L 11040 -100", "M 0 0 L 100 -100 M 11040 -108.136 L 200 -200"},
      {"a3", "420mm", "297mm", "-321 -11460 16800 11880", "16158", "11040",
       "M 100 -100 L 12000 -100", "M 0 0 L 100 -100 M 12000 -100 L 200 -200"},
      {"letter", "279.4mm", "215.9mm", "-405.5 -8299 11176 8636", "10365", "7962",
       "M 100 -100 L 10365 -100", "M 0 0 L 100 -100 M 10365 -113.856 L 200 -200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper);
    std::string dir = temp_dir("plotter-line");
    RunResult r = serial({"init", "0", "E3", "text", "0", stream},
                         {{"PC_COM1", dir + "/p.svg"}, {"PC_PLOTTER_PAPER", c.paper}});
    EXPECT_EQ(r.out, "6130\n6130\n");
    std::string svg = read_file(dir + "/p.svg");
    EXPECT_EQ(attribute(svg, "svg", "width"), c.width);
    EXPECT_EQ(attribute(svg, "svg", "height"), c.height);
    EXPECT_EQ(attribute(svg, "svg", "viewBox"), c.view_box);
    EXPECT_EQ(attribute(svg, "rect id=\"hard-clip\"", "width"), c.clip_width);
    EXPECT_EQ(attribute(svg, "rect id=\"hard-clip\"", "height"), c.clip_height);
    EXPECT_EQ(attribute(svg, "rect id=\"hard-clip\"", "y"), "-" + c.clip_height);
    EXPECT_EQ(ink_paths(svg), (std::vector<std::string>{c.ink + " M 200 -200 L 200 -200"}));
    EXPECT_EQ(attribute(svg, "g id=\"pen-up\"[^>]*>\n<path", "d"), c.travel);
    Report rep = report_in(r.err);
    EXPECT_EQ(rep.clipped, c.paper == std::string("a3") ? 0 : 1) << r.err;
    fs::remove_all(dir);
  }
}

// A 100 mm square whose right half lies beyond the A4 limits (x up to 11040):
// only the part inside is ink, the report gives it and the length sent, and
// the time follows the carriage: pen up to the corner, the pen lowered, the
// bottom side as far as the limit, the pen lifted there, the carriage carried
// up the limit to where the top side comes back, the pen lowered, the top
// side's inside half and the left side, the pen lifted.
TEST(PlotterLine, ACutSquareCountsTheInkAndTheMotion) {
  pc::SvgDrawing drawing;
  pc::hpgl::HP7475A p(drawing, pc::plot::Paper::a4);
  for (char c : std::string("IN;PU;PA9040,1000;PD;PA13040,1000,13040,5000,9040,5000,9040,1000;PU;"))
    p.put(std::uint8_t(c));
  p.end();
  const double top = 38.1 * 400;  // units a second
  const double to_corner = std::hypot(9040.0, 1000.0);
  const pc::plot::Figures& f = p.figures();
  EXPECT_NEAR(f.pen_down_m, (2000 + 2000 + 4000) / 40000.0, 1e-9);
  EXPECT_NEAR(f.commanded_down_m, 4 * 4000 / 40000.0, 1e-9);
  EXPECT_NEAR(f.pen_up_m, (to_corner + 4000) / 40000.0, 1e-9);
  EXPECT_NEAR(f.seconds, (to_corner + 2000 + 4000 + 2000 + 4000) / top + 4 * 0.05, 1e-9);
  EXPECT_EQ(f.clipped, 3u);
  EXPECT_EQ(f.text(),
            "6 instructions, 0.200 m pen down (0.400 m commanded), 0.327 m pen up, 1.584 s of "
            "plotting, 0 bytes lost, 3 moves clipped");
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  p.flush_ink();
  ASSERT_TRUE(drawing.write(out, pc::hpgl::sheet_of(pc::plot::Paper::a4)));
  std::fclose(out);
  const std::string svg(text, length);
  std::free(text);
  EXPECT_EQ(ink_paths(svg),
            (std::vector<std::string>{
                "M 9040 -1000 L 11040 -1000 M 11040 -5000 L 9040 -5000 L 9040 -1000"}));
}

// Output instructions and the buffer queries, answered on the line as a real
// plotter does; the handshake drops when fewer than a quarter of a small
// buffer is free and rises, in modelled time, once half of it is.
TEST(PlotterLine, AnswersOnTheLineAndTheHandshake) {
  std::string dir = temp_dir("plotter-line");
  const std::string esc = "\x1B.";
  std::string fill;
  for (int i = 0; i < 4; ++i) fill += "PA4000,0;PA8000,0;";
  RunResult r = serial(
      {"init", "0", "E3", "send", "0", hex(esc + "L"), "read", "0", "send", "0", hex(esc + "B"),
       "read", "0", "text", "0", "OI;", "read", "0", "text", "0", "OS;", "read", "0", "text", "0",
       "OS;", "read", "0", "text", "0", "OH;", "read", "0", "text", "0", "PA100,200;PD;OA;PU;",
       "read", "0", "read", "0",
       // The first move takes half a second; the 15 bytes after it wait in the
       // buffer, which the device-control queries pass by.
       "text", "0", "PA8000,0;PA0,0;PA8000,0;", "send", "0", hex(esc + "B"), "read", "0", "send",
       "0", hex(esc + "O"), "read", "0",
       // 72 more bytes leave 13 of the 100 free, fewer than 25: the handshake
       // drops. Asked again, it has risen once instructions of 6, 9, 9, 9 and 9
       // bytes were drawn: 55 bytes free, at least half the buffer.
       "text", "0", fill, "status", "0", "status", "0", "send", "0", hex(esc + "B"), "read", "0"},
      {{"PC_COM1", dir + "/p.svg"}, {"PC_PLOTTER_BUFFER", "100"}});
  EXPECT_EQ(r.out,
            "6130\n6130\n100\n6130\n100\n"       // buffer size, free bytes
            "6130\n7475A\n6130\n24\n6130\n16\n"  // identity; status: initialised, then not
            "6130\n0,0,11040,7721\n"             // the A4 hard-clip limits
            "6130\n100,200,1\n(time-out)\n"      // position, pen down; then nothing more
            "6130\n6130\n85\n6130\n0\n"          // free bytes, buffer not empty
            "6100\n6100\n6130\n6130\n55\n");
  EXPECT_EQ(report_in(r.err).lost, 0);
  fs::remove_all(dir);
}

// The plotter's output buffer holds one answer: each new one takes the place
// of the one not read, so a long run of questions nobody reads leaves the
// last answer, whole, and nothing after it.
TEST(PlotterLine, UnreadAnswersGiveWayToTheNewest) {
  std::string dir = temp_dir("plotter-line");
  std::string questions;
  for (int i = 0; i < 2000; ++i) questions += "OI;OH;OA;";
  const std::string esc = "\x1B.";
  RunResult r =
      serial({"init", "0", "E3",     "text", "0", questions + "OS;", "read", "0", "read", "0",
              "text", "0", "OI;OH;", "send", "0", hex(esc + "L"),    "read", "0", "read", "0"},
             {{"PC_COM1", dir + "/p.svg"}});
  EXPECT_EQ(r.out,
            "6130\n6130\n24\n(time-out)\n"      // the status, the last question's answer
            "6130\n6130\n1024\n(time-out)\n");  // the buffer's size, asked last
  fs::remove_all(dir);
}

// Whatever the stream, and whatever bytes a full buffer loses, no ink lies
// beyond the hard-clip limits and every figure of the report is sound.
TEST(PlotterLine, NoInkBeyondTheLimitsWhateverTheStream) {
  std::srand(12);
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    std::string stream = "IN;";
    auto coordinate = [] { return std::to_string(std::rand() % 50000 - 20000); };
    for (int i = 0; i < 40; ++i) {
      static const char* const names[] = {"PU", "PD", "PA", "PR", "SP", "VS"};
      stream += names[std::rand() % 6];
      for (int n = std::rand() % 5; n > 0; --n) stream += coordinate() + (n > 1 ? "," : "");
      stream += ";";
    }
    pc::SvgDrawing drawing;
    pc::plot::SerialPlotter<pc::hpgl::HP7475A> plotter(
        {.buffer = std::size_t(20 + std::rand() % 200),
         .handshake = run % 2 == 0,
         .paper = run % 3 == 0 ? pc::plot::Paper::a3 : pc::plot::Paper::a4},
        drawing);
    const pc::plot::Sheet sheet =
        pc::hpgl::sheet_of(run % 3 == 0 ? pc::plot::Paper::a3 : pc::plot::Paper::a4);
    for (char c : stream) {
      if (run % 2 == 0) plotter.wait_until_ready();
      plotter.receive(std::uint8_t(c));
    }
    plotter.end();
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    const std::string figures = plotter.figures().text();
    plotter.language().flush_ink();
    ASSERT_TRUE(drawing.write(out, plotter.language().sheet(), figures));
    std::fclose(out);
    std::string svg(text, length);
    std::free(text);
    for (const std::string& d : ink_paths(svg)) {
      std::regex step(R"re([ML] (-?[0-9.]+) (-?[0-9.]+))re");
      for (auto s = std::sregex_iterator(d.begin(), d.end(), step); s != std::sregex_iterator();
           ++s) {
        double x = std::stod((*s)[1]), y = -std::stod((*s)[2]);
        EXPECT_TRUE(x >= -0.001 && x <= sheet.clip_x + 0.001 && y >= -0.001 &&
                    y <= sheet.clip_y + 0.001)
            << x << " " << y << " in " << stream;
      }
    }
    pc::plot::Figures f = plotter.figures();
    EXPECT_TRUE(std::isfinite(f.seconds) && f.seconds > 0);
    EXPECT_TRUE(std::isfinite(f.pen_down_m) && f.pen_down_m >= 0);
    EXPECT_LE(f.bytes_lost, stream.size());
    if (run % 2 == 0) {
      EXPECT_EQ(f.bytes_lost, 0u) << stream;
    }
  }
}

namespace {

// The 7475A taking its buffer's bytes one by one, as the line gave them
// before it handed over runs.
class ByteByByte final : public pc::hpgl::Plotter {
 public:
  explicit ByteByByte(pc::Drawing& drawing, pc::plot::Paper paper)
      : Plotter(pc::hpgl::k7475A, drawing, paper) {}
  bool busy() const = delete;
};

struct Strokes final : pc::Drawing {
  std::string text;
  void stroke(int pen, double x, double y) override { text += fmt("S%d %g %g", pen, x, y); }
  void line_to(double x, double y) override { text += fmt(" L%g %g", x, y); }
  void travel(double, double, double, double) override {}
  static std::string fmt(const char* f, auto... v) {
    char b[96];
    std::snprintf(b, sizeof b, f, v...);
    return b;
  }
};

// Everything the computer sees of the line, and what was drawn: each byte's
// handshake after it, the answers read, the figures to the last bit.
template <class Model>
std::string line_seen(const std::string& stream, bool wait_for_handshake) {
  Strokes ink;
  pc::plot::SerialPlotter<Model> line({.buffer = 120}, ink);
  std::string seen;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (wait_for_handshake && !line.ready()) line.wait_until_ready();
    line.receive(std::uint8_t(stream[i]));
    seen += line.ready() ? '+' : '-';
    if (stream[i] == ';' && i >= 2 && stream[i - 2] == 'O') {
      seen += '[';
      for (int b; (b = line.answer()) >= 0 && b != '\r';) seen += char(b);
      seen += ']';
    }
  }
  line.end();
  const pc::plot::Figures f = line.figures();
  return Strokes::fmt("lost %llu|", (unsigned long long)f.bytes_lost) + seen +
         Strokes::fmt("|%a %a %a %a|", f.seconds, f.pen_down_m, f.pen_up_m, f.commanded_down_m) +
         ink.text;
}

}  // namespace

// The mechanics take runs of bytes from the buffer: the handshake after each
// byte, the answers, the time, the losses of a sender that does not wait and
// the drawing are those of taking them one by one.
TEST(PlotterLine, RunsOfBytesAreTakenAsOneByOne) {
  std::srand(7);
  std::string stream = "IN;SP1;";
  for (int i = 0; i < 3000; ++i) {
    const int r = std::rand() % 100;
    const std::string x = std::to_string(std::rand() % 10000),
                      y = std::to_string(std::rand() % 7000);
    if (r < 55)
      stream += "PA" + x + "," + y + ";";
    else if (r < 70)
      stream += (r % 2 ? "PD" : "PU") + x + "," + y + "," + y + "," + x + ";";
    else if (r < 75)
      stream += "VS" + std::to_string(1 + std::rand() % 38) + ";";
    else if (r < 80)
      stream += r % 2 ? "OA;" : "OS;";
    else if (r < 85)
      stream += "\x1B.B";
    else if (r < 90)
      stream += "CI" + std::to_string(50 + std::rand() % 300) + ";";
    else if (r < 95)
      stream += "LBAB" + x + "\x03";
    else
      stream += "PR" + std::to_string(std::rand() % 200) + ",-" + y.substr(0, 2) + ";";
  }
  for (bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "the sender keeps the handshake" : "the sender does not wait");
    const std::string runs = line_seen<pc::hpgl::HP7475A>(stream, wait);
    EXPECT_EQ(runs, line_seen<ByteByByte>(stream, wait));
    // Both ways of sending were put to the test: the line dropped, and bytes
    // were lost only where nobody waited.
    EXPECT_NE(runs.find('-'), std::string::npos);
    EXPECT_EQ(runs.starts_with("lost 0|"), wait);
  }
}
