// plotout as its user meets it: the dialogue on the console, the picture on the
// screen, the bytes to the printer and to the plotter, and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>

#include "grlib/grlib.h"
#include "pc/cp866.h"
#include "pty_run.h"
#include "run.h"
#include "texts.h"

using namespace testing_support;

namespace {

// ---- Console texts, as the terminal shows them (UTF-8)
using namespace testing_support::plotout_texts;
struct Plotout {
  RunResult r;
  std::string dir;
  std::string com1, com2, lpt1;  // bytes that reached each device
  Bitmap screen;
  bool has_screen = false;
  std::string config;  // plconfig.txt afterwards
};

struct Args {
  std::string plot;                       // content of f.plt
  std::string input;                      // keystrokes
  std::string config = "1 9600 0 1 8\n";  // plconfig.txt before the run ("" = none)
  std::map<std::string, std::string> env = {};
  bool com1 = true;  // a raw capture on COM1
};

Plotout plotout(const Args& s) {
  Plotout p;
  p.dir = temp_dir("plotout");
  write_file(p.dir + "/f.plt", s.plot);
  if (!s.config.empty()) write_file(p.dir + "/plconfig.txt", s.config);
  std::map<std::string, std::string> env = {{"PC_SCREEN", p.dir + "/screen.pbm"},
                                            {"PC_LPT1", p.dir + "/lpt1.raw"}};
  if (s.com1) env["PC_COM1"] = p.dir + "/com1.raw";
  for (auto& [k, v] : s.env) env[k] = v;
  p.r = run("plotout", {.input = s.input, .env = env, .cwd = p.dir, .timeout = 20});
  p.com1 = read_file(p.dir + "/com1.raw");
  p.com2 = read_file(p.dir + "/com2.raw");
  p.lpt1 = read_file(p.dir + "/lpt1.raw");
  p.config = read_file(p.dir + "/plconfig.txt");
  struct stat st;
  if (stat((p.dir + "/screen.pbm").c_str(), &st) == 0) {
    p.screen = read_pbm(p.dir + "/screen.pbm");
    p.has_screen = true;
  }
  return p;
}

// Keys for: file name f.plt, no display, plotter yes, stored parameters kept,
// scale, default speed.
std::string to_plotter(const std::string& scale) { return "f.plt\nnyy" + scale + "\ny"; }
// The console of such a run up to the first record.
const std::string plotter_head = q_name + q_display + "n" + q_plotter + "y" + stored_9600 + "y\n" +
                                 explain + q_scale + q_speed + "y";

using Points = std::vector<std::pair<int, int>>;
Points lit(const Bitmap& b) {
  Points v;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y)) v.push_back({x, y});
  return v;
}

// What gr_text puts on a blank screen: the glyph rows of the built-in font.
Points text_pixels(int X, int Y, const std::string& cp866) {
  Points v;
  for (int j = 0; j < 11; ++j)
    for (std::size_t i = 0; i < cp866.size(); ++i) {
      unsigned char bits = grlib::font[11 * static_cast<unsigned char>(cp866[i]) + j];
      for (int b = 0; b < 8; ++b)
        if (bits & (0x80 >> b)) v.push_back({(X / 8 + int(i)) * 8 + b, Y + j});
    }
  std::sort(v.begin(), v.end(), [](auto a, auto b) {
    return std::pair(a.second, a.first) < std::pair(b.second, b.first);
  });
  return v;
}

}  // namespace

// ---- The plotter

TEST(PlotoutPlotter, ThreeRecordsGiveOneInstructionEach) {
  Plotout p = plotout({.plot = "0 0 0\n1 0 1\n1 1 1\n", .input = to_plotter("800")});
  EXPECT_EQ(p.r.status, 0);
  EXPECT_EQ(p.r.out, plotter_head + points(3));
  EXPECT_EQ(p.com1, "IN;PU;PA0000,0000;PD;PA0800,0000;PA0800,0800;PU;");
  EXPECT_EQ(p.config, "1 9600 0 1 8\n");  // kept parameters leave the file alone
  EXPECT_FALSE(p.has_screen);
}

// Both readers take the same records; the plotter shows exactly which.
TEST(PlotoutPlotter, RecordSyntax) {
  struct Case {
    const char* what;
    std::string plot;
    std::string records;  // plotter stream between IN;PU; and the final PU;
    long count;
  };
  const std::vector<Case> cases = {
      {"empty file", "", "", 0},
      {"white space only", " \n\t\n\n", "", 0},
      {"text only", "end\n", "", 0},
      {"fields on three lines", "1\n2\n1\n", "PD;PA0001,0002;", 1},
      {"leading blanks, empty lines", "\n\n   3   4 0\n\n 5 6 1\n", "PA0003,0004;PD;PA0005,0006;",
       2},
      {"CR LF and 1Ah",
       "0 0 0\r\n1 1 1\r\n\x1A"
       "2 2 1\n",
       "PA0000,0000;PD;PA0001,0001;", 2},
      {"closing word", "0 0 0\n1 1 1\nend\n2 2 1\n", "PA0000,0000;PD;PA0001,0001;", 2},
      {"no blank before a sign", "1.5-2.0 0\n", "PA0002,-001;", 1},
      {"exponents and signs", "+1.25e1 -0.5E0 0\n", "PA0013,0000;", 1},
      {"record cut after x", "0 0 0\n7", "PA0000,0000;", 1},
      {"record cut after y", "0 0 0\n7 8", "PA0000,0000;", 1},
      {"pen-up records only", "1 1 0\n2 2 0\n", "PA0001,0001;PA0002,0002;", 2},
      {"pen changes only where it changes", "0 0 1\n1 1 1\n2 2 0\n3 3 0\n4 4 1\n",
       "PD;PA0000,0000;PA0001,0001;PU;PA0002,0002;PA0003,0003;PD;PA0004,0004;", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plotout p = plotout({.plot = c.plot, .input = to_plotter("1")});
    EXPECT_EQ(p.r.status, 0);
    EXPECT_EQ(p.r.out, plotter_head + points(c.count));
    EXPECT_EQ(p.com1, "IN;PU;" + c.records + "PU;");
  }
}

// A bad record stops the output with the pen lifted.
TEST(PlotoutPlotter, BadRecordsLiftThePenAndFail) {
  struct Case {
    const char* what;
    std::string plot;
    std::string records;  // sent before the bad one
  };
  const std::vector<Case> cases = {
      {"pen 2", "0 0 0\n1 1 1\n2 2 2\n", "PA0000,0000;PD;PA0001,0001;"},
      {"pen -1", "0 0 0\n1 1 1\n2 2 -1\n", "PA0000,0000;PD;PA0001,0001;"},
      {"pen 256", "0 0 0\n1 1 1\n2 2 256\n", "PA0000,0000;PD;PA0001,0001;"},
      // Not taken for pen 1 by dropping the high bits.
      {"pen 65537", "1 1 65537\n", ""},
      {"pen 4294967297", "1 1 4294967297\n", ""},
      {"no line end at the end", "0 0 0\n1 1 1", "PA0000,0000;"},
      {"blank after the pen", "0 0 0 \n", ""},
      {"pen written 1.0", "0 0 1.0\n", ""},
      {"not a number", "nan 0 0\n", ""},
      {"not a number, y", "0 -nan 1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plotout p = plotout({.plot = c.plot, .input = to_plotter("1")});
    EXPECT_EQ(p.r.status, 1);
    EXPECT_EQ(p.r.out, plotter_head + bad_format);
    EXPECT_EQ(p.com1, "IN;PU;" + c.records + "PU;");
  }
}

// nan and inf are factors like any other: the points they give are held at the
// paper's ends, or, when not a number, stop the output as a bad point does.
TEST(PlotoutPlotter, ScalesThatAreNotFinite) {
  struct Case {
    std::string scale, plot;
    int status;
    std::string records;
  };
  const std::vector<Case> cases = {
      {"inf", "1 2 0\n", 0, "PA32767,32767;"},
      {"-inf", "1 2 0\n", 0, "PA-32768,-32768;"},
      {"INFINITY", "-1 2 0\n", 0, "PA-32768,32767;"},
      {"inf", "1 0 0\n", 1, ""},  // inf times 0 is not a number
      {"nan", "1 2 0\n", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale + " x " + c.plot);
    Plotout p = plotout({.plot = c.plot, .input = to_plotter(c.scale)});
    EXPECT_EQ(p.r.status, c.status);
    EXPECT_EQ(p.r.out, plotter_head + (c.status == 0 ? points(1) : bad_format));
    EXPECT_EQ(p.com1, "IN;PU;" + c.records + "PU;");
  }
}

TEST(PlotoutPlotter, CoordinatesRoundAndSaturate) {
  struct Case {
    std::string scale, x;
    std::string X;
  };
  const std::vector<Case> cases = {
      {"1", "2.4999", "0002"},   {"1", "2.5", "0003"},
      {"1", "-2", "-001"},       {"1", "-0.7", "0000"},
      {"1", "-1.7", "-001"},     {"1", "799.5", "0800"},  // rounds half up
      {"1", "12", "0012"},       {"1", "8000", "8000"},
      {"1", "12000", "12000"},   {"1", "32767", "32767"},
      {"1", "40000", "32767"},   {"1000", "1e30", "32767"},
      {"1", "inf", "32767"},     {"1", "-32768", "-32767"},
      {"1", "-32769", "-32768"}, {"1", "-40000", "-32768"},
      {"1", "-inf", "-32768"},   {"0", "12345", "0000"},
      {"-2", "3", "-005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale + " x " + c.x);
    Plotout p = plotout({.plot = c.x + " 0 0\n", .input = to_plotter(c.scale)});
    EXPECT_EQ(p.r.status, 0);
    EXPECT_EQ(p.com1, "IN;PU;PA" + c.X + ",0000;PU;");
  }
}

TEST(PlotoutPlotter, SpeedAnswers) {
  struct Case {
    const char* what;
    std::string keys;     // after the scale line
    std::string console;  // after the speed question
    std::string sent;     // between IN;PU; and the records
  };
  const std::vector<Case> cases = {
      {"Y keeps the default", "Y", "Y", ""},
      {"Enter keeps the default", "\n", "\r", ""},
      {"another key keeps the default", "x", "x", ""},
      {"n and 10", "n10\n", "n" + q_speed_value, "VS10;"},
      {"N and 200, beyond the named range", "N200\n", "N" + q_speed_value, "VS200;"},
      {"not a number is asked again", "nfast\n12\n",
       "n" + q_speed_value + not_an_integer + q_speed_value, "VS12;"},
      {"a number too long for an int is asked again", "n99999999999\n3\n",
       "n" + q_speed_value + not_an_integer + q_speed_value, "VS3;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plotout p = plotout({.plot = "1 1 1\n", .input = "f.plt\nnyy1\n" + c.keys});
    EXPECT_EQ(p.r.status, 0);
    std::string head = q_name + q_display + "n" + q_plotter + "y" + stored_9600 + "y\n" + explain +
                       q_scale + q_speed;
    EXPECT_EQ(p.r.out, head + c.console + points(1));
    EXPECT_EQ(p.com1, "IN;PU;" + c.sent + "PD;PA0001,0001;PU;");
  }
}

TEST(PlotoutPlotter, ScaleReplies) {
  struct Case {
    const char* what;
    std::string lines;    // scale replies
    std::string console;  // between the first scale prompt and the speed question
    std::string X;
  };
  const std::vector<Case> cases = {
      {"2.5", "2.5\n", "", "0003"},
      {"zero", "0\n", "", "0000"},
      {"negative", "-2\n", "", "-001"},
      {"text is asked again", "abc\n4\n", not_a_number + q_scale, "0004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plotout p = plotout({.plot = "1 0 0\n", .input = "f.plt\nnyy" + c.lines + "y"});
    EXPECT_EQ(p.r.status, 0);
    std::string head = q_name + q_display + "n" + q_plotter + "y" + stored_9600 + "y\n" + explain;
    EXPECT_EQ(p.r.out, head + q_scale + c.console + q_speed + "y" + points(1));
    EXPECT_EQ(p.com1, "IN;PU;PA" + c.X + ",0000;PU;");
  }
}

// One character after the number is taken; the rest of the line waits for the
// next line input, here the speed.
TEST(PlotoutPlotter, RestOfTheScaleLineReachesTheSpeedQuestion) {
  Plotout p = plotout({.plot = "1 0 0\n", .input = "f.plt\nnyy800 x\nn9\n"});
  EXPECT_EQ(p.r.status, 0);
  std::string head = q_name + q_display + "n" + q_plotter + "y" + stored_9600 + "y\n" + explain +
                     q_scale + q_speed + "n";
  EXPECT_EQ(p.r.out, head + q_speed_value + not_an_integer + q_speed_value + points(1));
  EXPECT_EQ(p.com1, "IN;PU;VS9;PA0800,0000;PU;");
}

TEST(PlotoutPlotter, EndOfInputAtANumberEndsTheRun) {
  Plotout p = plotout({.plot = "1 0 0\n", .input = "f.plt\nnyy"});
  EXPECT_EQ(p.r.status, 1);
  std::string head = q_name + q_display + "n" + q_plotter + "y" + stored_9600 + "y\n" + explain;
  EXPECT_EQ(p.r.out, head + q_scale + end_of_input);
  EXPECT_EQ(p.com1, "IN;PU;");
}

// The count is not held to 16 bits.
TEST(PlotoutPlotter, LongFileIsCountedRight) {
  std::string plot;
  for (int i = 0; i < 40000; ++i) plot += i % 2 ? "1 1 1\n" : "0 0 0\n";
  Plotout p = plotout({.plot = plot, .input = to_plotter("1")});
  EXPECT_EQ(p.r.status, 0);
  EXPECT_EQ(p.r.out, plotter_head + points(40000));
  std::string pair = "PA0000,0000;PD;PA0001,0001;PU;";
  std::string want = "IN;PU;";
  for (int i = 0; i < 20000; ++i) want += pair;
  want.erase(want.size() - 3);      // the last record leaves the pen down...
  EXPECT_EQ(p.com1, want + "PU;");  // ...until the final lift
}

// The whole stream of a typical drawing is HP-GL instructions back to back.
TEST(PlotoutPlotter, TypicalStreamIsWellFormedHpgl) {
  std::string plot;
  char line[64];
  for (int i = 0; i <= 400; ++i) {
    double a = i * 0.05;
    std::snprintf(line, sizeof line, "%6.3f %6.3f %d\n", 5 + 4.5 * std::cos(a) * std::sin(a / 7),
                  3.5 - 3.4 * std::sin(a * 1.3), i % 37 == 0 ? 0 : 1);
    plot += line;
  }
  plot += "end\n";
  Plotout p = plotout({.plot = plot, .input = "f.plt\nnyy800\nn25\n"});
  EXPECT_EQ(p.r.status, 0);
  EXPECT_TRUE(p.r.out.ends_with(points(401))) << p.r.out;
  const std::regex hpgl(
      "IN;PU;VS25;(?:(?:PU;|PD;)?PA(?:-\\d{3,}|\\d{4,}),(?:-\\d{3,}|\\d{4,});)+PU;");
  EXPECT_TRUE(std::regex_match(p.com1, hpgl)) << p.com1.substr(0, 200);
  // Pen instructions alternate: never two of the same kind in a row.
  std::regex pen("P[UD];");
  std::string last;
  for (auto it = std::sregex_iterator(p.com1.begin(), p.com1.end(), pen);
       it != std::sregex_iterator(); ++it) {
    EXPECT_NE(it->str(), last);
    last = it->str();
  }
}

// ---- Serial set-up and plconfig.txt

TEST(PlotoutSerialSetup, StoredParametersAreShown) {
  struct Case {
    std::string config;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"2 4800 1 1 7\n", stored(2, 4800, "нечет", 1, 7)},
      {"1 1200 5 2 8", stored(1, 1200, "нечет", 2, 8)},
      {"1 9600 2 1 8 and more\n", stored(1, 9600, " чет", 1, 8)},
      {"  1\n9600\t0 1\n8\n", stored(1, 9600, " нет", 1, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // COM2 for the first case, which names port 2.
    Plotout p = plotout({.plot = "1 1 1\n",
                         .input = to_plotter("1"),
                         .config = c.config,
                         .env = {{"PC_COM2", "com2.raw"}}});
    EXPECT_EQ(p.r.status, 0);
    std::string head = q_name + q_display + "n" + q_plotter + "y";
    EXPECT_EQ(p.r.out, head + c.shown + "y\n" + explain + q_scale + q_speed + "y" + points(1));
    EXPECT_EQ(c.config[0] == '2' ? p.com2 : p.com1, "IN;PU;PD;PA0001,0001;PU;");
    EXPECT_EQ(c.config[0] == '2' ? p.com1 : p.com2, "");
    EXPECT_EQ(p.config, c.config);
  }
}

TEST(PlotoutSerialSetup, ConfirmationKeys) {
  // Every key but N or n keeps the stored parameters.
  for (std::string key : {"y", "Y", "\n", "q", "1"}) {
    SCOPED_TRACE(key);
    Plotout p = plotout({.plot = "", .input = "f.plt\nny" + key + "1\ny"});
    EXPECT_EQ(p.r.status, 0);
    EXPECT_EQ(p.config, "1 9600 0 1 8\n");
    EXPECT_EQ(p.com1, "IN;PU;PU;");
  }
  for (std::string key : {"n", "N"}) {
    SCOPED_TRACE(key);
    Plotout p = plotout({.plot = "",
                         .input = "f.plt\nny" + key + "2\n4800\n1\n2\n7\n1\ny",
                         .env = {{"PC_COM2", "com2.raw"}}});
    EXPECT_EQ(p.r.status, 0);
    std::string head = q_name + q_display + "n" + q_plotter + "y" + stored_9600 + key + "\n";
    EXPECT_EQ(p.r.out, head + entered_prompts + explain + q_scale + q_speed + "y" + points(0));
    EXPECT_EQ(p.config, "2 4800 1 2 7\n");
    EXPECT_EQ(p.com2, "IN;PU;PU;");
  }
}

TEST(PlotoutSerialSetup, MissingOrShortConfigIsAskedForAndStored) {
  for (std::string config : {"", "1 9600 0 1\n", "one two\n"}) {
    SCOPED_TRACE(config);
    Plotout p =
        plotout({.plot = "0 0 0\n", .input = "f.plt\nny1\n9600\n0\n1\n8\n1\ny", .config = config});
    EXPECT_EQ(p.r.status, 0);
    std::string head = q_name + q_display + "n" + q_plotter + "y";
    EXPECT_EQ(p.r.out, head + entered_prompts + explain + q_scale + q_speed + "y" + points(1));
    EXPECT_EQ(p.config, "1 9600 0 1 8\n");
    EXPECT_EQ(p.com1, "IN;PU;PA0000,0000;PU;");
  }
}

TEST(PlotoutSerialSetup, EnteredAnswersThatAreNotNumbersAreAskedAgain) {
  Plotout p =
      plotout({.plot = "", .input = "f.plt\nnyone\n1\n9600\nx\n0\n1\n8\n1\ny", .config = ""});
  EXPECT_EQ(p.r.status, 0);
  std::string head = q_name + q_display + "n" + q_plotter + "y";
  EXPECT_EQ(p.r.out, head + q_port + not_an_integer + q_port + q_baud + unsure + q_parity +
                         not_an_integer + q_parity + q_stop + q_data + explain + q_scale + q_speed +
                         "y" + points(0));
  EXPECT_EQ(p.config, "1 9600 0 1 8\n");
}

TEST(PlotoutSerialSetup, WrongBaudRateIsStoredThenRefused) {
  Args s{.plot = "1 1 1\n", .input = "f.plt\nny1\n19200\n0\n1\n8\n", .config = ""};
  Plotout p = plotout(s);
  EXPECT_EQ(p.r.status, 1);
  std::string head = q_name + q_display + "n" + q_plotter + "y";
  EXPECT_EQ(p.r.out, head + entered_prompts + "\nСкорость в бодах неправильна");
  EXPECT_EQ(p.config, "1 19200 0 1 8\n");
  EXPECT_EQ(p.com1, "");

  // The next run shows the stored rate and stops the same way...
  s.config = p.config;
  s.input = "f.plt\nnyy";
  p = plotout(s);
  EXPECT_EQ(p.r.status, 1);
  EXPECT_EQ(p.r.out, head + stored(1, 19200, " нет", 1, 8) + "y\n\nСкорость в бодах неправильна");
  // ...unless a listed rate is entered.
  s.input = "f.plt\nnyn1\n2400\n0\n1\n8\n1\ny";
  p = plotout(s);
  EXPECT_EQ(p.r.status, 0);
  EXPECT_EQ(p.config, "1 2400 0 1 8\n");
  EXPECT_EQ(p.com1, "IN;PU;PD;PA0001,0001;PU;");
}

// A port that is not there answers time-out: nothing reaches the plotter.
TEST(PlotoutSerialSetup, PortNotReady) {
  struct Case {
    const char* what;
    std::string config;
    std::map<std::string, std::string> env;
  };
  const std::vector<Case> cases = {
      {"COM1 not set", "1 9600 0 1 8\n", {}},
      {"COM2 not set", "2 9600 0 1 8\n", {{"PC_COM1", "com1.raw"}}},
      {"port 3", "3 9600 0 1 8\n", {{"PC_COM1", "com1.raw"}}},
      {"port 0", "0 9600 0 1 8\n", {{"PC_COM1", "com1.raw"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plotout p = plotout({.plot = "1 1 1\n",
                         .input = "f.plt\nnyy",
                         .config = c.config,
                         .env = c.env,
                         .com1 = false});
    EXPECT_EQ(p.r.status, 1);
    EXPECT_TRUE(p.r.out.ends_with("y\n\nОшибка инициализации : AH = 80H\n")) << p.r.out;
    EXPECT_EQ(p.com1, "");
  }
}

// plconfig.txt is replaced whole; when it cannot be written the run goes on
// with the parameters just entered.
TEST(PlotoutSerialSetup, ConfigThatCannotBeWritten) {
  std::string dir = temp_dir("plotout");
  write_file(dir + "/f.plt", "2 3 1\n");
  ASSERT_EQ(mkdir((dir + "/plconfig.txt").c_str(), 0755), 0);
  RunResult r = run("plotout", {.input = "f.plt\nny1\n9600\n0\n1\n8\n1\ny",
                                .env = {{"PC_COM1", dir + "/com1.raw"}},
                                .cwd = dir});
  EXPECT_EQ(r.status, 0);
  std::string head = q_name + q_display + "n" + q_plotter + "y";
  EXPECT_EQ(r.out, head + entered_prompts +
                       "\nНельзя записать файл plconfig.txt, параметры не сохранены\n" + explain +
                       q_scale + q_speed + "y" + points(1));
  EXPECT_EQ(read_file(dir + "/com1.raw"), "IN;PU;PD;PA0002,0003;PU;");
  // No temporary left beside it.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"com1.raw", "f.plt", "plconfig.txt"}));
}

// ---- The dialogue

TEST(PlotoutDialogue, FileThatCannotBeOpened) {
  for (std::string input : {"none.plt\n", "", "\n\n"}) {
    SCOPED_TRACE(input);
    Plotout p = plotout({.plot = "", .input = input});
    EXPECT_EQ(p.r.status, 1);
    EXPECT_EQ(p.r.out, q_name + "\nНельзя открыть файл\n");
  }
}

// A name of any length, and one typed in Cyrillic, open the file of that name.
TEST(PlotoutDialogue, FileNames) {
  for (std::string name : {std::string(200, 'a') + ".plt", std::string("рисунок.plt")}) {
    SCOPED_TRACE(name);
    std::string dir = temp_dir("plotout");
    write_file(dir + "/" + name, "1 2 1\n");
    write_file(dir + "/plconfig.txt", "1 9600 0 1 8\n");
    RunResult r =
        run("plotout",
            {.input = name + "\nnyy1\ny", .env = {{"PC_COM1", dir + "/com1.raw"}}, .cwd = dir});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir + "/com1.raw"), "IN;PU;PD;PA0001,0002;PU;");
  }
}

// At the end of input every key question reads the end-of-input key: no.
TEST(PlotoutDialogue, EndOfInputAnswersNo) {
  Plotout p = plotout({.plot = "1 1 1\n", .input = "f.plt\n"});
  EXPECT_EQ(p.r.status, 0);
  EXPECT_EQ(p.r.out, q_name + q_display + q_plotter);
  EXPECT_EQ(p.com1, "");
}

// The emulated plotter takes the stream as a real one would.
TEST(PlotoutDialogue, DrawingOnTheEmulatedPlotter) {
  Plotout p = plotout({.plot = "0 0 0\n1 0 1\n1 1 1\n",
                       .input = to_plotter("800"),
                       .env = {{"PC_COM1", "plot.svg"}},
                       .com1 = false});
  EXPECT_EQ(p.r.status, 0) << p.r.err;
  EXPECT_EQ(p.r.out, plotter_head + points(3));
  std::string svg = read_file(p.dir + "/plot.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("<path"), std::string::npos) << svg;  // the two lines were drawn
}

// A file that opens and then cannot be read (the process's own memory at
// offset 0 gives EIO) is a read error, not an empty drawing.
TEST(PlotoutDialogue, ReadErrorIsNotAnEmptyDrawing) {
  std::string dir = temp_dir("plotout");
  write_file(dir + "/plconfig.txt", "1 9600 0 1 8\n");
  RunResult r = run(
      "plotout",
      {.input = "/proc/self/mem\nnyy1\ny", .env = {{"PC_COM1", dir + "/com1.raw"}}, .cwd = dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with(q_speed + "y\nОшибка чтения входного файла\n")) << r.out;
  EXPECT_EQ(read_file(dir + "/com1.raw"), "IN;PU;PU;");
}

// Only Y or y draws; the echo stays on the prompt's line.
TEST(PlotoutDialogue, DisplayQuestionKeys) {
  struct Case {
    std::string key, echo;
    bool draws;
  };
  const std::vector<Case> cases = {
      {"y", "y", true},    {"Y", "Y", true},  {"n", "n", false}, {"N", "N", false},
      {"\n", "\r", false}, {"7", "7", false}, {"д", "д", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.echo);
    // Drawing: no printer, scale 1, a key for the wait; then no plotter.
    std::string rest = c.draws ? "n1\n n" : "n";
    Plotout p = plotout({.plot = "0 0 0\n1 1 1\n", .input = "f.plt\n" + c.key + rest});
    EXPECT_EQ(p.r.status, 0);
    std::string want = q_name + q_display + c.echo;
    if (c.draws) want += q_printer + "n" + q_scale;
    EXPECT_EQ(p.r.out, want + q_plotter + "n");
    EXPECT_EQ(p.has_screen, c.draws);
    EXPECT_EQ(p.com1, "");
  }
}

// ---- The screen

TEST(PlotoutScreen, DrawsThenSendsTheSameFileToThePlotter) {
  // The last point lies exactly on (x_max, y_max): both bounds are inclusive.
  Plotout p = plotout({.plot = "0 0 0\n10 7 1\n", .input = "f.plt\nyn1\n yy1\ny"});
  EXPECT_EQ(p.r.status, 0);
  EXPECT_EQ(p.r.out, q_name + q_display + "y" + q_printer + "n" + q_scale + q_plotter + "y" +
                         stored_9600 + "y\n" + explain + q_scale + q_speed + "y" + points(2));
  ASSERT_TRUE(p.has_screen);
  ASSERT_EQ(p.screen.width, 640);
  Points l = lit(p.screen);
  EXPECT_EQ(l.size(), 640u);  // one pixel per column from (0, 349) to (639, 0)
  EXPECT_EQ(p.screen.at(0, 349), 1);
  EXPECT_EQ(p.screen.at(639, 0), 1);
  EXPECT_EQ(p.com1, "IN;PU;PA0000,0000;PD;PA0010,0007;PU;");
  EXPECT_EQ(p.lpt1, "");
}

TEST(PlotoutScreen, ZeroScaleMapsEveryPointToTheOrigin) {
  Plotout p = plotout({.plot = "1 1 0\n2 3 1\n5 5 1\n", .input = "f.plt\nyn0\n n"});
  EXPECT_EQ(p.r.status, 0);
  ASSERT_TRUE(p.has_screen);
  EXPECT_EQ(lit(p.screen), (Points{{0, 349}}));
}

TEST(PlotoutScreen, EmptyFileGivesABlankScreen) {
  Plotout p = plotout({.plot = "end\n", .input = "f.plt\nyn1\n n"});
  EXPECT_EQ(p.r.status, 0);
  ASSERT_TRUE(p.has_screen);
  EXPECT_EQ(lit(p.screen), Points{});
  EXPECT_EQ(p.r.out, q_name + q_display + "y" + q_printer + "n" + q_scale + q_plotter + "n");
}

TEST(PlotoutScreen, PointOutOfBoundsStopsTheDrawing) {
  struct Case {
    std::string plot, printer, scale, message;
  };
  const std::vector<Case> cases = {
      {"0 0 0\n5.1 1 1\n9 9 1\n", "n", "2", "\nВнешние границы:  x = 10.200  y =  2.000\n"},
      {"0 0 0\n1 3.6 1\n", "n", "2", "\nВнешние границы:  x =  2.000  y =  7.200\n"},
      {"0 0 0\n1 nan 1\n", "n", "1", "\nВнешние границы:  x =  1.000  y =    nan\n"},
      {"1 1 0\n", "n", "nan", "\nВнешние границы:  x =    nan  y =    nan\n"},
      {"1 1 0\n", "n", "inf", "\nВнешние границы:  x =    inf  y =    inf\n"},
      // Printer proportions: the 10 by 7 area is fitted into 5.333 by 4.861.
      {"0 0 0\n11 1 1\n", "y", "1", "\nВнешние границы:  x =  5.867  y =  0.533\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // No key wait and no printed copy: the plotter question follows at once.
    Plotout p = plotout({.plot = c.plot, .input = "f.plt\ny" + c.printer + c.scale + "\nn"});
    EXPECT_EQ(p.r.status, 0);
    EXPECT_EQ(p.r.out, q_name + q_display + "y" + q_printer + c.printer + q_scale + c.message +
                           q_plotter + "n");
    EXPECT_EQ(p.lpt1, "");
    ASSERT_TRUE(p.has_screen);
    EXPECT_EQ(lit(p.screen), Points{});
  }
}

// The printer's dot columns, decoded back into a picture of the screen.
struct Printout {
  bool framed = false;  // ESC 1 ... ESC @
  int bands = 0;
  Bitmap page;
};
Printout decode_printout(const std::string& s, int width, int height) {
  Printout p;
  p.page.width = width;
  p.page.height = height;
  p.page.pixels.assign(std::size_t(width) * height, 0);
  if (!s.starts_with("\x1B"
                     "1") ||
      !s.ends_with("\x1B@"))
    return p;
  std::size_t i = 2, end = s.size() - 2;
  while (i < end) {
    if (s.compare(i, 2, "\x1BL") == 0 && i + 4 <= end) {
      std::size_t n =
          static_cast<unsigned char>(s[i + 2]) + 256u * static_cast<unsigned char>(s[i + 3]);
      i += 4;
      if (i + n > end || n > std::size_t(width)) return p;
      for (std::size_t x = 0; x < n; ++x) {
        unsigned char b = static_cast<unsigned char>(s[i + x]);
        if (b & 0x80) return p;
        for (int r = 0; r < 7; ++r)
          if (b & (0x40 >> r)) {
            int y = 7 * p.bands + r;
            if (y >= height) return p;
            p.page.pixels[std::size_t(y) * width + x] = 1;
          }
      }
      i += n;
    }
    if (i >= end || s[i] != '\n') return p;
    ++i;
    ++p.bands;
  }
  p.framed = true;
  return p;
}

TEST(PlotoutScreen, PrintedCopyIsTheScreen) {
  struct Case {
    std::string adapter;
    int width, height, bands;
  };
  for (const Case& c :
       {Case{"ega", 640, 350, 50}, Case{"cga", 640, 200, 29}, Case{"hercules", 720, 348, 50}}) {
    SCOPED_TRACE(c.adapter);
    Plotout p = plotout({.plot = "0 0 0\n9 6 1\n2 6 1\n1 0.5 1\n",
                         .input = "f.plt\nyy1\n n",
                         .env = {{"PC_ADAPTER", c.adapter}}});
    EXPECT_EQ(p.r.status, 0);
    ASSERT_TRUE(p.has_screen);
    ASSERT_EQ(p.screen.width, c.width);
    ASSERT_EQ(p.screen.height, c.height);
    EXPECT_GT(lit(p.screen).size(), 100u);
    Printout printed = decode_printout(p.lpt1, c.width, c.height);
    EXPECT_TRUE(printed.framed) << p.lpt1.size();
    EXPECT_EQ(printed.bands, c.bands);
    EXPECT_EQ(printed.page.pixels, p.screen.pixels);
    EXPECT_EQ(p.r.out, q_name + q_display + "y" + q_printer + "y" + q_scale + q_plotter + "n");
  }
}

// With printer proportions the 10 by 7 area of the file fills the printed width.
TEST(PlotoutScreen, PrinterProportionsFitTheFile) {
  Plotout p = plotout({.plot = "0 0 0\n9.99 0 1\n", .input = "f.plt\nyy1\n n"});
  EXPECT_EQ(p.r.status, 0);
  ASSERT_TRUE(p.has_screen);
  // x 9.99 * 0.5333 = 5.328 user units, 119.8 pixels each: column 638.
  Points want;
  for (int x = 0; x <= 638; ++x) want.push_back({x, 349});
  EXPECT_EQ(lit(p.screen), want);
}

TEST(PlotoutScreen, NoPrinterIsShownOnTheScreen) {
  Plotout p = plotout({.plot = "", .input = "f.plt\nyy1\n n", .env = {{"PC_LPT1", ""}}});
  EXPECT_EQ(p.r.status, 0);
  ASSERT_TRUE(p.has_screen);
  EXPECT_EQ(lit(p.screen), text_pixels(0, 349 - 15, pc::utf8_to_cp866("Принтер не готов")));
}

// A bad record is shown on the graphics screen; after a key the run ends.
TEST(PlotoutScreen, BadRecordIsShownOnTheGraphicsScreen) {
  const std::string message = pc::utf8_to_cp866("Неверный формат файла");
  for (std::string plot : {"1 1 2\n", "1 1 -1\n", "1 1 256\n", "1 1 1", "1 1 1 \n", "1 1 1.0\n"}) {
    SCOPED_TRACE(plot);
    Plotout p = plotout({.plot = "0 0 0\n" + plot, .input = "f.plt\nyn1\n y"});
    EXPECT_EQ(p.r.status, 1);
    EXPECT_EQ(p.r.out,
              q_name + q_display + "y" + q_printer + "n" + q_scale);  // no plotter question
    ASSERT_TRUE(p.has_screen);
    EXPECT_EQ(lit(p.screen), text_pixels(40, 40, message));
  }
}

// ---- A serial device at the far end

namespace {

// A pseudo-terminal standing for the plotter's serial line: raw, and with one
// byte waiting in its input when `data_ready`, which the line status shows.
struct SerialLine : PtyPair {
  explicit SerialLine(bool data_ready) {
    if (!ok()) return;
    set_raw(slave);
    if (data_ready) {
      EXPECT_EQ(write(master, "x", 1), 1);
    }
    close_slave();
  }
  std::string received() {
    std::string got;
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got.append(buf, std::size_t(n));
    return got;
  }
  termios line() {
    termios t{};
    tcgetattr(master, &t);
    return t;
  }
};

}  // namespace

// plotout with its keyboard held open, so that the test can look at the
// serial line while the program waits at a question.
class Live {
 public:
  Live(const std::string& cwd, const std::map<std::string, std::string>& env) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    std::string path = bin_path("plotout");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      for (const char* v :
           {"PC_ADAPTER", "PC_SCREEN", "PC_LPT1", "PC_COM1", "PC_COM2", "PC_COM_WAIT"})
        unsetenv(v);
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Live() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
  }
  void type(const std::string& keys) {
    EXPECT_EQ(write(in_, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  // Reads the console until `text` has appeared (true) or it ends (false).
  bool wait_for(const std::string& text) {
    while (out.find(text) == std::string::npos)
      if (!read_some()) return false;
    return true;
  }
  int finish() {
    close(in_);
    in_ = -1;
    while (read_some()) {
    }
    int st = 0;
    waitpid(pid_, &st, 0);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  std::string out;

 private:
  bool read_some() {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, std::size_t(n));
    return true;
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int status_ = -1;
};

// What the device gets from com_init while the program holds the line: speed
// and stop bits (a pseudo-terminal keeps eight data bits and no parity
// whatever it is told).
TEST(PlotoutSerialDevice, InitialisationByteSetsTheLine) {
  struct Case {
    std::string config;  // stored, or typed when it begins with "n"
    speed_t speed;
    bool two_stop_bits;
  };
  const std::vector<Case> cases = {
      {"1 9600 0 1 8\n", B9600, false},      // E3h
      {"n1\n1200\n2\n2\n7\n", B1200, true},  // 9Eh, entered
      {"2 4800 1 1 7\n", B4800, false},      // CAh, on COM2
      {"1 1200 2 2 7\n", B1200, true},       // 9Eh
      // Not masked: parity code 4 adds one to the baud code (A3h: 2400 baud)...
      {"1 1200 4 1 8\n", B2400, false},
      // ...and 0 stop bits sets every bit above the word length (FFh).
      {"1 300 0 0 8\n", B9600, true},
      {"1 110 0 1 8\n", B110, false},  // 03h
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    SerialLine line(true);
    ASSERT_FALSE(line.name.empty());
    std::string dir = temp_dir("plotout");
    write_file(dir + "/f.plt", "1 1 1\n");
    bool typed = c.config[0] == 'n';
    write_file(dir + "/plconfig.txt", typed ? "2 9600 0 1 8\n" : c.config);
    Live p(dir, {{c.config[0] == '2' ? "PC_COM2" : "PC_COM1", line.name}});
    p.type("f.plt\nny" + (typed ? c.config : "y"));
    ASSERT_TRUE(p.wait_for(q_scale)) << p.out;  // the line is set; the plotter has been reset
    termios t = line.line();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits);
    p.type("1\ny");
    EXPECT_EQ(p.finish(), 0);
    EXPECT_EQ(line.received(), "IN;PU;PD;PA0001,0001;PU;");
  }
}

// Both transmitter registers empty but no data ready (line status 60h) does
// not count as ready; time-out (80h) is what a missing port answers.
TEST(PlotoutSerialDevice, LineStatusWithoutDataReadyFailsTheInitialisation) {
  SerialLine line(false);
  ASSERT_FALSE(line.name.empty());
  Plotout p = plotout({.plot = "1 1 1\n",
                       .input = to_plotter("1"),
                       .env = {{"PC_COM1", line.name}},
                       .com1 = false});
  EXPECT_EQ(p.r.status, 1);
  EXPECT_EQ(p.r.out, q_name + q_display + "n" + q_plotter + "y" + stored_9600 + "y\n" +
                         "\nОшибка инициализации : AH = 60H\n");
  EXPECT_EQ(line.received(), "");
}

// A port that stops answering (here one whose device is full: time-out, DSR
// and CTS down) is waited for PC_COM_WAIT seconds, not for ever.
TEST(PlotoutSerialDevice, WaitForDsrAndCtsIsBounded) {
  Plotout p = plotout({.plot = "1 1 1\n",
                       .input = to_plotter("1"),
                       .env = {{"PC_COM1", "/dev/full"}, {"PC_COM_WAIT", "0.2"}},
                       .com1 = false});
  EXPECT_EQ(p.r.status, 1);
  EXPECT_EQ(p.r.out, q_name + q_display + "n" + q_plotter + "y" + stored_9600 + "y\n" +
                         "\nПлоттер не готов: нет сигналов DSR и CTS\n");
}

// Ctrl-C during the wait ends the program through the Ctrl-Break handler
// (installed by the screen output), without waiting the time out.
TEST(PlotoutSerialDevice, CtrlCEndsTheWait) {
  std::string dir = temp_dir("plotout");
  write_file(dir + "/f.plt", "1 1 1\n");
  write_file(dir + "/plconfig.txt", "1 9600 0 1 8\n");
  RunResult r = run("plotout", {.input = "f.plt\nyn1\n yy1\ny",
                                .env = {{"PC_COM1", "/dev/full"}, {"PC_COM_WAIT", "60"}},
                                .cwd = dir,
                                .timeout = 10,
                                .signal_after_output = SIGINT,
                                .signal_when = "Все правильно? (Y/N) : y\n"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("Плоттер не готов"), std::string::npos) << r.out;
}

// Left of or below the screen is not a bound of the file: the point goes on to
// the library, whose off-screen diagnostic ends the run.
TEST(PlotoutScreen, NegativeCoordinateReachesTheOffScreenDiagnostic) {
  Plotout p = plotout({.plot = "0 0 0\n-1 1 1\n", .input = "f.plt\nyn1\n n"});
  EXPECT_EQ(p.r.status, 1);
  std::string head = q_name + q_display + "y" + q_printer + "n" + q_scale;
  EXPECT_TRUE(p.r.out.starts_with(head + "Точка вне экрана (X и Y в пиксельных координатах):\n"
                                         "X = -63       Y = 299\n"))
      << p.r.out;
}
