// grlib's graphics state, adapters, pixels and lines, seen as a client program
// sees them: console bytes, the card's own picture and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "pty_run.h"
#include "run.h"

using namespace testing_support;

namespace {

struct Script {
  RunResult result;
  Bitmap screen;  // the last graphics page the card showed
  std::string dir;
};

Script script(const std::vector<std::string>& steps, const std::string& adapter = "ega",
              const std::string& input = "") {
  Script s;
  s.dir = temp_dir("grlib");
  std::string shot = s.dir + "/screen.pbm";
  s.result = run("grlib_script", {.input = input,
                                  .env = {{"PC_ADAPTER", adapter}, {"PC_SCREEN", shot}},
                                  .cwd = s.dir,
                                  .args = steps});
  s.screen = read_pbm(shot);
  return s;
}

std::vector<std::pair<int, int>> lit(const Bitmap& b) {
  std::vector<std::pair<int, int>> v;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y)) v.push_back({x, y});
  return v;
}

using Points = std::vector<std::pair<int, int>>;

// Lit points sorted row by row, as lit() gives them.
Points sorted(Points p) {
  std::sort(p.begin(), p.end(), [](auto a, auto b) {
    return std::pair(a.second, a.first) < std::pair(b.second, b.first);
  });
  return p;
}

}  // namespace

// Every row of the page, as grlib addresses it, lands where the card shows it.
TEST(Geometry, EveryRowLandsOnTheCardsRow) {
  struct Case {
    std::string adapter;
    int width, height;
  };
  for (const Case& c : {Case{"ega", 640, 350}, Case{"cga", 640, 200}, Case{"hercules", 720, 348}}) {
    SCOPED_TRACE(c.adapter);
    std::vector<std::string> steps{"init"};
    Points want;
    for (int y = 0; y < c.height; ++y) {
      int x = (y * 37) % c.width;
      steps.insert(steps.end(), {"put", std::to_string(x), std::to_string(y)});
      want.push_back({x, y});
    }
    steps.insert(steps.end(), {"put", std::to_string(c.width - 1), std::to_string(c.height - 1)});
    want.push_back({c.width - 1, c.height - 1});
    steps.push_back("end");
    Script s = script(steps, c.adapter, " ");
    EXPECT_EQ(s.result.status, 0) << s.result.out;
    ASSERT_EQ(s.screen.width, c.width);
    ASSERT_EQ(s.screen.height, c.height);
    EXPECT_EQ(lit(s.screen), sorted(want));
  }
}

TEST(Geometry, StateAndRowOffsetsPerAdapter) {
  struct Case {
    std::string adapter, state;
    std::vector<std::pair<int, int>> rows;  // Y, row_offset[Y]
  };
  const std::vector<Case> cases = {
      {"ega",
       "text_mode 0 adapter 2 base A000:0000 X__max 639 Y__max 349 x_max 10.0000 y_max 7.0000 "
       "horfact 63.900 vertfact 49.857",
       {{0, 0}, {1, 80}, {349, 27920}}},
      {"cga",
       "text_mode 0 adapter 1 base B800:0000 X__max 639 Y__max 199 x_max 10.0000 y_max 7.0000 "
       "horfact 63.900 vertfact 28.429",
       {{0, 0}, {1, 0x2000}, {2, 80}, {199, 16112}}},
      {"hercules",
       "text_mode 0 adapter 0 base B800:0000 X__max 719 Y__max 347 x_max 10.0000 y_max 7.0000 "
       "horfact 71.900 vertfact 49.571",
       {{1, 0x2000}, {3, 0x6000}, {4, 90}, {347, 32316}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter);
    Script s = script({"init", "state", "rows", "text"}, c.adapter);
    ASSERT_EQ(s.result.status, 0);
    std::istringstream lines(s.result.out);
    std::string state, rows;
    std::getline(lines, state);
    std::getline(lines, rows);
    EXPECT_EQ(state, c.state + " cur 0 0");
    std::istringstream in(rows);
    std::vector<int> offsets;
    for (int v; in >> v;) offsets.push_back(v);
    for (auto [y, off] : c.rows) EXPECT_EQ(offsets.at(std::size_t(y)), off) << "row " << y;
  }
}

TEST(Geometry, PrinterSizeAndClientExtents) {
  struct Case {
    std::string adapter;
    std::vector<std::string> steps;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"ega",
       {"setsize", "init", "state"},
       "x_max 5.3333 y_max 4.8611 horfact 119.812 vertfact 71.794"},
      {"cga",
       {"setsize", "init", "state"},
       "x_max 5.3333 y_max 2.7778 horfact 119.812 vertfact 71.640"},
      {"hercules",
       {"setsize", "init", "state"},
       "x_max 6.0000 y_max 4.8333 horfact 119.833 vertfact 71.793"},
      {"ega",
       {"xmax", "20", "ymax", "14", "init", "xmax", "5", "state"},
       "x_max 5.0000 y_max 14.0000 horfact 31.950 vertfact 24.929"},
      // No usable card: the Hercules geometry, then initgr refuses.
      {"mono", {"setsize", "state"}, "x_max 6.0000 y_max 4.8333 horfact 0.000 vertfact 0.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter);
    auto steps = c.steps;
    Script s = script(steps, c.adapter);
    EXPECT_NE(s.result.out.find(c.want), std::string::npos) << s.result.out;
  }
}

TEST(Adapters, MonoCardIsRefusedAndProbeLeavesMemoryAlone) {
  Script mono = script({"detect", "setsize", "state", "init", "say", "not reached"}, "mono");
  EXPECT_EQ(mono.result.out,
            "adapter -1\n"
            "text_mode 1 adapter 0 base B800:0000 X__max 719 Y__max 347 x_max 6.0000 y_max 4.8333 "
            "horfact 0.000 vertfact 0.000 cur 0 0\n"
            "Неверный дисплейный адаптер\n");
  EXPECT_EQ(mono.result.status, 1);

  for (std::string a : {"ega", "cga", "hercules"}) {
    // The Hercules card's second page answers once the probe has enabled it.
    Script s =
        script({"detect", "poke8", "0xB800", "0", "0x5A", "detect", "peek8", "0xB800", "0"}, a);
    std::string code = a == "ega" ? "2" : a == "cga" ? "1" : "0";
    EXPECT_EQ(s.result.out, "adapter " + code + "\nadapter " + code + "\n5A\n") << a;
  }
}

TEST(Adapters, SecondInitgrShowsOldPageOnlyOnHercules) {
  for (std::string a : {"ega", "cga", "hercules"}) {
    Script s = script({"init", "line", "0", "0", "100", "0", "text", "init", "text"}, a);
    ASSERT_EQ(s.result.status, 0) << a;
    EXPECT_EQ(lit(s.screen).size(), a == "hercules" ? 101u : 0u) << a;
  }
}

TEST(UsageErrors, MessagesAndStatus) {
  struct Case {
    std::vector<std::string> steps;
    std::string input, out;
    int status;
  };
  const std::vector<Case> cases = {
      {{"init", "init"}, "", "Обращение к функции initgr в графическом режиме\n", 1},
      {{"init", "text", "text"}, "", "функции endgr или to_text вызваны в текстовом режиме\n", 1},
      // endgr in text mode waits for its key first: the key is taken, the echo read gets the next.
      {{"end", "keyecho"}, "ab", "функции endgr или to_text вызваны в текстовом режиме\n", 1},
      {{"draw", "1", "1"}, "", "Не в графическом режиме (нужен вызов initgr)\n", 1},
      {{"drawp", "1", "1"}, "", "Не в графическом режиме (нужен вызов initgr)\n", 1},
      {{"line", "1", "1", "2", "2"}, "", "Не в графическом режиме (нужен вызов initgr)\n", 1},
      // Off the screen in text mode: the diagonal cannot be drawn.
      {{"init", "text", "move", "11", "1"},
       "",
       "Не в графическом режиме (нужен вызов initgr)\n",
       1},
      {{"init", "text", "move", "1", "1", "movep", "5", "5", "say", "ok"}, "", "ok\n", 0},
      {{"xmax", "0", "init"},
       "",
       "Неверные размеры экрана: x_max и y_max должны быть больше нуля\n",
       1},
      {{"ymax", "-2", "init"},
       "",
       "Неверные размеры экрана: x_max и y_max должны быть больше нуля\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps[0] + " " + c.steps.back());
    Script s = script(c.steps, "ega", c.input);
    EXPECT_EQ(s.result.out, c.out);
    EXPECT_EQ(s.result.status, c.status);
  }
}

TEST(UsageErrors, EndgrInTextModeWaitsForAKeyFirst) {
  RunResult r = run("grlib_script", {.input = "", .args = {"end"}, .timeout = 5});
  EXPECT_EQ(r.status, 1);  // end of input reads as a key: no hang
  EXPECT_EQ(r.out, "функции endgr или to_text вызваны в текстовом режиме\n");
}

TEST(Lines, BresenhamCases) {
  struct Case {
    int x1, y1, x2, y2;
    Points want;
  };
  const std::vector<Case> cases = {
      {10, 10, 14, 12, {{10, 10}, {11, 10}, {12, 11}, {13, 11}, {14, 12}}},
      {10, 10, 12, 11, {{10, 10}, {11, 10}, {12, 11}}},
      {12, 11, 10, 10, {{12, 11}, {11, 11}, {10, 10}}},
      {10, 10, 11, 12, {{10, 10}, {10, 11}, {11, 12}}},
      {10, 10, 6, 8, {{10, 10}, {9, 10}, {8, 9}, {7, 9}, {6, 8}}},
      {10, 10, 10, 10, {{10, 10}}},
      {0, 349, 639, 349, {}},  // filled below: the bottom row
  };
  for (Case c : cases) {
    if (c.want.empty())
      for (int x = 0; x <= 639; ++x) c.want.push_back({x, 349});
    Script s = script({"init", "line", std::to_string(c.x1), std::to_string(c.y1),
                       std::to_string(c.x2), std::to_string(c.y2), "text"});
    EXPECT_EQ(lit(s.screen), sorted(c.want))
        << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

TEST(Lines, WriteModes) {
  auto rect = [](std::string mode) {
    return std::vector<std::string>{"init", "mode",  mode,    "movep", "10",  "10",    "drawp",
                                    "20",   "10",    "drawp", "20",    "20",  "drawp", "10",
                                    "20",   "drawp", "10",    "10",    "text"};
  };
  Points outline;
  for (int i = 10; i <= 20; ++i) outline.insert(outline.end(), {{i, 10}, {i, 20}});
  for (int i = 11; i < 20; ++i) outline.insert(outline.end(), {{10, i}, {20, i}});
  // Invert mode 0: every joint inverted exactly once.
  EXPECT_EQ(lit(script(rect("0")).screen), sorted(outline));
  // Another inverting value: the corners are inverted twice.
  Points no_corners;
  for (auto p : outline)
    if (!((p.first == 10 || p.first == 20) && (p.second == 10 || p.second == 20)))
      no_corners.push_back(p);
  EXPECT_EQ(lit(script(rect("2")).screen), sorted(no_corners));
  EXPECT_EQ(lit(script(rect("1")).screen), sorted(outline));

  // A line of length 0 in mode 0 leaves its pixel as it was.
  EXPECT_TRUE(
      lit(script({"init", "mode", "0", "line", "5", "5", "5", "5", "text"}).screen).empty());
  // Clear mode wipes a lit line; get_pix sees it.
  Script s = script({"init", "line", "0", "0", "50", "20", "get", "25", "10", "mode",
                     "-1",   "line", "0", "0", "50", "20", "get", "25", "10", "text"});
  EXPECT_EQ(s.result.out, "1\n0\n");
  EXPECT_TRUE(lit(s.screen).empty());
}

// Many lines on each card, in each write mode one after the other, against
// the points of the Bresenham method applied one pixel at a time: the joins
// of bytes, rows and banks of every card's page.
TEST(Lines, ManyLinesOnEveryCardInEveryMode) {
  const struct {
    const char* adapter;
    int width, height;
  } cards[] = {{"ega", 640, 350}, {"cga", 640, 200}, {"hercules", 720, 348}};
  for (const auto& card : cards) {
    SCOPED_TRACE(card.adapter);
    std::mt19937 rng(5);
    std::vector<std::string> steps = {"init"};
    std::vector<int> page(std::size_t(card.width * card.height), 0);
    for (int mode : {1, 0, 2, -1, 1}) {
      steps.insert(steps.end(), {"mode", std::to_string(mode)});
      for (int i = 0; i < 60; ++i) {
        // Short ones within a byte or two, and long ones across the page.
        const int reach = i % 3 ? 12 : card.width;
        const int x1 = int(rng() % unsigned(card.width)), y1 = int(rng() % unsigned(card.height));
        const int x2 =
            std::clamp(x1 + int(rng() % unsigned(2 * reach + 1)) - reach, 0, card.width - 1);
        const int y2 =
            std::clamp(y1 + int(rng() % unsigned(2 * reach + 1)) - reach, 0, card.height - 1);
        for (int v : {x1, y1, x2, y2}) steps.push_back(std::to_string(v));
        steps.insert(steps.end() - 4, "line");
        auto put = [&](int x, int y) {
          int& p = page[std::size_t(y * card.width + x)];
          p = mode == 1 ? 1 : mode == -1 ? 0 : !p;
        };
        int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1), sx = x2 < x1 ? -1 : 1,
            sy = y2 < y1 ? -1 : 1;
        const bool major_y = dy > dx;
        const int L = major_y ? dy : dx, S = major_y ? dx : dy;
        int e = -L, x = x1, y = y1;
        for (int k = 0; k <= L; ++k) {
          put(x, y);
          e += 2 * S;
          if (e > 0) (major_y ? x : y) += major_y ? sx : sy, e -= 2 * L;
          (major_y ? y : x) += major_y ? sy : sx;
        }
        if (mode == 0) put(x1, y1);
      }
    }
    steps.push_back("text");
    Script s = script(steps, card.adapter);
    ASSERT_EQ(s.screen.width, card.width);
    ASSERT_EQ(s.screen.height, card.height);
    Points want;
    for (int y = 0; y < card.height; ++y)
      for (int x = 0; x < card.width; ++x)
        if (page[std::size_t(y * card.width + x)]) want.push_back({x, y});
    EXPECT_EQ(lit(s.screen), want);
  }
}

TEST(Lines, PointsOffThePageTouchNothingOutsideIt) {
  // Pixels off the page are skipped, reads of them give 0; the rest of a line is drawn.
  Script s = script({"init", "put",  "640",    "0",      "put", "-1",  "5",   "put", "0",
                     "350",  "put",  "-32768", "-32768", "get", "640", "0",   "get", "-5",
                     "-5",   "line", "630",    "5",      "700", "5",   "text"});
  EXPECT_EQ(s.result.out, "0\n0\n");
  Points want;
  for (int x = 630; x <= 639; ++x) want.push_back({x, 5});
  EXPECT_EQ(lit(s.screen), want);
  // Nothing else moved: row 6 is untouched although offset 80 * 5 + 640 / 8 is row 6's first byte.
}

TEST(Coordinates, IxIyOnEga) {
  struct Case {
    std::string fn, arg;
    int want;
  };
  const std::vector<Case> cases = {
      {"ix", "0", 0},
      {"ix", "5.0", 320},
      {"ix", "10.0", 639},
      {"ix", "-0.02", 0},
      {"ix", "-0.024", -1},
      {"ix", "10.01", 640},
      {"iy", "0", 349},
      {"iy", "3.5", 174},
      {"iy", "7.0", 0},
      {"iy", "7.01", 0},
      {"iy", "-0.02", 349},
      // Far off: the value sticks at the end of the 16-bit range instead of wrapping.
      {"ix", "1025.6", 32767},
      {"ix", "-1e9", -32768},
      {"iy", "1e9", -32418},
      {"iy", "-700", 32767},
      // Not numbers and infinities: at the ends as well, a NaN at the low one.
      {"ix", "nan", -32768},
      {"iy", "nan", 32767},
      {"ix", "inf", 32767},
      {"ix", "-inf", -32768},
  };
  std::vector<std::string> steps{"init"};
  std::string want;
  for (const Case& c : cases) {
    steps.insert(steps.end(), {c.fn, c.arg});
    want += std::to_string(c.want) + "\n";
  }
  steps.push_back("text");
  EXPECT_EQ(script(steps).result.out, want);
}

TEST(Coordinates, OffScreenDiagnostic) {
  Script s = script({"init", "movep", "640", "10", "say", "not reached"}, "ega", " ");
  EXPECT_EQ(s.result.out,
            "Точка вне экрана (X и Y в пиксельных координатах):\n"
            "X = 640       Y = 10\n"
            "x =     10.016   y =      6.799\n"
            "X__max = 639  Y__max = 349  x_max = 10.000000 y_max = 7.000000\n"
            "horfact = 63.900002  vertfact =  49.857143\n");
  EXPECT_EQ(s.result.status, 1);
  // The diagonal from the lower left to the upper right corner was on the screen.
  EXPECT_EQ(s.screen.at(0, 349), 1);
  EXPECT_EQ(s.screen.at(639, 0), 1);
  EXPECT_EQ(lit(s.screen).size(), 640u);

  // A point far beyond the 16-bit range must not wrap back onto the screen.
  Script far = script({"init", "move", "1025.6", "1", "say", "not reached"}, "ega", " ");
  EXPECT_EQ(far.result.status, 1);
  EXPECT_NE(far.result.out.find("X = 32767       Y = 299\n"), std::string::npos) << far.result.out;
}

TEST(Recording, PlotFileLines) {
  Script s = script({"rec",   "r.plt", "init", "move",  "0",         "7",    "move",   "1.5",
                     "2.0",   "move",  "1.5",  "2.001", "draw",      "10.0", "7.0",    "draw",
                     "10",    "7",     "move", "-0.01", "0",         "draw", "-0.005", "0.5",
                     "movep", "3",     "3",    "draw",  "1234.5e-3", "6",    "text",   "unrec"});
  ASSERT_EQ(s.result.status, 0);
  EXPECT_EQ(read_file(s.dir + "/r.plt"),
            // The first move to the upper left corner stays on the current pixel; so
            // does the move to 2.001. A draw to the current pixel is recorded.
            " 1.500  2.000 0\n"
            "10.000  7.000 1\n"
            "10.000  7.000 1\n"
            "-0.010  0.000 0\n"
            "-0.005  0.500 1\n"
            " 1.235  6.000 1\n");
}

// The exits through gr_error and the off-screen diagnostic close the
// recording as any exit does: what was recorded is in the file.
TEST(Recording, KeptByTheErrorExits) {
  struct Case {
    const char* name;
    std::vector<std::string> last;  // the steps that end the run
    std::string out;
  };
  const std::vector<Case> cases = {
      {"off the screen", {"draw", "20", "2"}, "Точка вне экрана"},
      {"gr_error", {"init"}, "Обращение к функции initgr в графическом режиме\n"},
      {"gr_error in text mode", {"text", "text"}, "функции endgr или to_text вызваны"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> steps = {"rec", "r.plt", "init", "move", "1", "1", "draw", "2", "2"};
    steps.insert(steps.end(), c.last.begin(), c.last.end());
    steps.insert(steps.end(), {"say", "not reached"});
    Script s = script(steps, "ega", " ");
    EXPECT_EQ(s.result.status, 1);
    EXPECT_NE(s.result.out.find(c.out), std::string::npos) << s.result.out;
    EXPECT_EQ(s.result.out.find("not reached"), std::string::npos);
    EXPECT_EQ(read_file(s.dir + "/r.plt"), " 1.000  1.000 0\n 2.000  2.000 1\n");
  }
}

TEST(Keyboard, KeyTypedDuringDrawingSatisfiesEndgr) {
  // The keys are waiting while the lines are drawn; check_key looks at them and
  // leaves them in order: endgr takes the first at once, the next read the second.
  std::vector<std::string> steps{"init"};
  for (int i = 0; i < 50; ++i) steps.insert(steps.end(), {"draw", std::to_string(i * 0.2), "3"});
  steps.insert(steps.end(), {"end", "keyecho", "keyecho"});
  Script s = script(steps, "ega", "abc");
  EXPECT_EQ(s.result.out, "b[98]\nc[99]\n");
  EXPECT_EQ(s.result.status, 0);
}

TEST(Keyboard, EndOfInputAtAKeyWait) {
  // No keys at all: every wait ends at once with the end-of-input key.
  Script s =
      script({"init", "line", "0", "0", "9", "9", "end", "keyecho", "say", "done"}, "ega", "");
  EXPECT_EQ(s.result.out, "[26]\ndone\n");
  EXPECT_EQ(s.result.status, 0);
}

TEST(CtrlBreak, DuringLongDrawingEndsInTextModeWithRecordingComplete) {
  for (std::string a : {"ega", "hercules"}) {
    SCOPED_TRACE(a);
    std::string dir = temp_dir("break");
    RunResult r = run("grlib_script", {.env = {{"PC_ADAPTER", a}},
                                       .cwd = dir,
                                       .args = {"rec", "b.plt", "init", "spin"},
                                       .signal_after_output = SIGINT,
                                       .signal_when = "drawing\n"});
    EXPECT_EQ(r.status, 0);
    std::string rec = read_file(dir + "/b.plt");
    ASSERT_GT(rec.size(), 16u);
    EXPECT_EQ(rec.back(), '\n');
    std::istringstream in(rec);
    for (std::string line; std::getline(in, line);) ASSERT_EQ(line.size(), 15u) << line;
  }
}

TEST(Terminal, GraphicsViewAndKeyReturnToPrompt) {
  PtyResult r =
      run_pty("grlib_script",
              {"init", "line", "0", "0", "639", "349", "say", "shown", "end", "say", "back"},
              {{"shown", "x"}});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.canonical_after);
  std::size_t enter = r.screen.find("\033[?1049h"), leave = r.screen.find("\033[?1049l");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_LT(enter, leave);
  EXPECT_NE(r.screen.find("\xe2\xa0", enter), std::string::npos);  // braille cells drawn
  EXPECT_GT(r.screen.find("back"), leave);
}

TEST(Terminal, CtrlCInGraphicsGivesTheTerminalBack) {
  PtyResult r = run_pty("grlib_script", {"init", "spin"}, {{"drawing", "", SIGINT}});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.canonical_after);
  EXPECT_NE(r.screen.rfind("\033[?1049l"), std::string::npos);
}
