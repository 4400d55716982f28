// Graphics text seen as the card shows it: glyph cells on the byte grid,
// the bottom-row and row-length limits, the current point, and text that
// would reach off the page refused before anything is drawn.
#include <gtest/gtest.h>

#include "grlib/grlib.h"
#include "pc/cp866.h"
#include "run.h"

using namespace testing_support;

namespace {

struct Script {
  RunResult result;
  Bitmap screen;
};

Script script(const std::vector<std::string>& steps, const std::string& adapter = "ega") {
  Script s;
  std::string dir = temp_dir("grtext");
  std::string shot = dir + "/screen.pbm";
  s.result = run("grlib_text_script", {.input = " ",
                                       .env = {{"PC_ADAPTER", adapter}, {"PC_SCREEN", shot}},
                                       .cwd = dir,
                                       .args = steps});
  s.screen = read_pbm(shot);
  return s;
}

// The 8 pixels of screen byte column bc in row y, as a byte.
int screen_byte(const Bitmap& b, int bc, int y) {
  int v = 0;
  for (int k = 0; k < 8; ++k) v = v << 1 | b.at(8 * bc + k, y);
  return v;
}

// The screen shows `text` (UTF-8) in cells from byte column bc and row y on,
// and `outside` (0 or 1) in every pixel outside the cells.
void expect_text(const Bitmap& b, int bc, int y, const std::string& text, int outside) {
  const std::string cp = pc::utf8_to_cp866(text);
  ASSERT_GT(b.width, 0);
  for (std::size_t i = 0; i < cp.size(); ++i)
    for (int j = 0; j < 11; ++j) {
      const int want = grlib::font[11 * static_cast<unsigned char>(cp[i]) + j];
      ASSERT_EQ(screen_byte(b, bc + int(i), y + j), want)
          << "character " << i << " row " << j << " at byte column " << bc + int(i);
    }
  for (int yy = 0; yy < b.height; ++yy)
    for (int x = 0; x < b.width; ++x) {
      const bool in = yy >= y && yy <= y + 10 && x >= 8 * bc && x < 8 * (bc + int(cp.size()));
      if (!in) {
        ASSERT_EQ(b.at(x, yy), outside) << "pixel " << x << "," << yy;
      }
    }
}

std::string repeat(char c, int n) { return std::string(std::size_t(n), c); }

// The off-screen diagnostic for pixel (X, Y), first two lines.
std::string offscreen(int X, int Y) {
  return pc::cp866_to_utf8(
             pc::utf8_to_cp866("Точка вне экрана (X и Y в пиксельных координатах):\n")) +
         "X = " + std::to_string(X) + "       Y = " + std::to_string(Y) + "\n";
}

}  // namespace

TEST(GrText, PlacementOnTheByteGrid) {
  struct Case {
    std::string adapter;
    int X, Y;
    std::string text;
    int bc;  // byte column of the first cell
  };
  const std::vector<Case> cases = {
      {"ega", 13, 10, "Ab", 1},  // X rounded down to 8
      {"ega", 40, 40, "Неверный формат файла", 5},
      {"ega", 0, 349 - 15, "Принтер не готов", 0},
      {"cga", 0, 199 - 15, "Принтер не готов", 0},
      {"hercules", 0, 347 - 15, "Принтер не готов", 0},
      // The last text row on the bottom row of the screen.
      {"ega", 100, 349 - 10, "gjpqyДЦЩрущ", 12},
      {"cga", 7, 199 - 10, "Qy", 0},
      {"hercules", 712, 347 - 10, "щ", 89},
      // Full rows: 80 cells on a 640-pixel screen, 90 on the Hercules screen.
      {"ega", 7, 20, repeat('W', 80), 0},
      {"cga", 0, 1, repeat('M', 80), 0},
      {"hercules", 5, 3, repeat('8', 90), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter + " " + std::to_string(c.X) + "," + std::to_string(c.Y) + " " + c.text);
    Script s =
        script({"init", "grtext", std::to_string(c.X), std::to_string(c.Y), c.text, "cur", "end"},
               c.adapter);
    EXPECT_EQ(s.result.status, 0) << s.result.out;
    EXPECT_EQ(s.result.out, "cur 0 0\n");  // gr_text leaves the current point alone
    expect_text(s.screen, c.bc, c.Y, c.text, 0);
  }
}

// Whole bytes are stored whatever pix_mode says: dark glyph pixels clear the
// cell, blank glyphs clear it entirely, and nothing beside the cells changes.
TEST(GrText, CellsAreOverwrittenWhole) {
  for (const char* mode : {"1", "-1", "0"}) {
    SCOPED_TRACE(mode);
    // 30h '0' has rows 38 6C 44...; B0h and F0h are blank glyphs, as is the space.
    Script s =
        script({"init", "fill", "0xFF", "mode", mode, "grtext", "24", "30", "0 \xB0\xF0g", "end"});
    EXPECT_EQ(s.result.status, 0) << s.result.out;
    expect_text(s.screen, 3, 30, "0 \xB0\xF0g", 1);
  }
}

TEST(GrText, RefusedBeforeAnythingIsDrawn) {
  struct Case {
    std::string adapter;
    std::vector<std::string> steps;
    std::string out;  // start of standard output
  };
  const std::string not_graphics =
      pc::cp866_to_utf8(pc::utf8_to_cp866("Не в графическом режиме (нужен вызов initgr)\n"));
  const std::vector<Case> cases = {
      // One row below the bottom limit: the lower right pixel tested is off the screen.
      {"ega", {"grtext", "0", "340", "A"}, offscreen(7, 350)},
      {"cga", {"grtext", "0", "190", "A"}, offscreen(7, 200)},
      {"hercules", {"grtext", "16", "338", "A"}, offscreen(23, 348)},
      // One character more than the row holds.
      {"ega", {"grtext", "0", "20", repeat('W', 81)}, offscreen(647, 30)},
      {"hercules", {"grtext", "0", "20", repeat('W', 91)}, offscreen(727, 30)},
      {"ega", {"grtext", "8", "20", repeat('W', 80)}, offscreen(647, 30)},
      // An empty string still has its far end tested.
      {"ega", {"grtext", "5", "20", ""}, offscreen(-1, 30)},
      // A start left of or above the screen is refused even when the far end is on it.
      {"ega", {"grtext", "-8", "20", "ABCDE"}, offscreen(-8, 20)},
      {"ega", {"grtext", "-3", "20", "ABCDE"}, offscreen(-8, 20)},
      {"ega", {"grtext", "16", "-4", "ABCDE"}, offscreen(16, -4)},
      {"ega", {"grtext", "-32768", "-32768", "A"}, offscreen(-32761, -32758)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter + " " + c.steps[1] + "," + c.steps[2] + " " + c.steps[3]);
    std::vector<std::string> steps{"init"};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    steps.push_back("say drawn");
    Script s = script(steps, c.adapter);
    EXPECT_EQ(s.result.status, 1);
    EXPECT_EQ(s.result.out.substr(0, c.out.size()), c.out);
    // Only the diagonal of the diagnostic is on the screen: no text was drawn.
    ASSERT_GT(s.screen.width, 0);
    int lit = 0;
    for (int y = 0; y < s.screen.height; ++y)
      for (int x = 0; x < s.screen.width; ++x) lit += s.screen.at(x, y);
    EXPECT_EQ(lit, s.screen.width);
  }
  // In text mode there is no page to draw on.
  for (const auto& steps : std::vector<std::vector<std::string>>{
           {"grtext", "0", "0", "A"}, {"init", "text", "grtext", "0", "0", "A"}}) {
    Script s = script(steps, "cga");
    EXPECT_EQ(s.result.status, 1);
    EXPECT_EQ(s.result.out, not_graphics);
  }
}

TEST(GrText, AtTheCurrentPoint) {
  // cur_x advances from its own value, not from the rounded-down start.
  Script s = script({"init", "movep", "3", "100", "grcur", "Ж7", "cur", "grcur", "", "cur", "end"});
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.result.out, "cur 19 100\ncur 19 100\n");
  expect_text(s.screen, 0, 100, "Ж7", 0);

  // Drawn, then the current point one cell past the right edge is refused.
  s = script({"init", "movep", "632", "0", "grcur", "Z", "say", "drawn"});
  EXPECT_EQ(s.result.status, 1);
  EXPECT_EQ(s.result.out.substr(0, offscreen(640, 0).size()), offscreen(640, 0));
  ASSERT_EQ(s.screen.width, 640);
  // The glyph is there; the diagnostic's diagonal adds at most two pixels per row.
  for (int j = 0; j < 11; ++j) {
    const int got = screen_byte(s.screen, 79, j), glyph = grlib::font[11 * 'Z' + j];
    EXPECT_EQ(got & glyph, glyph) << "row " << j;
    EXPECT_LE(__builtin_popcount(got & ~glyph), 2) << "row " << j;
  }

  // Not a multiple of 8: the same cell fits and the current point stays on the screen.
  s = script({"init", "movep", "625", "0", "grcur", "Z", "cur", "end"});
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.result.out, "cur 633 0\n");
  expect_text(s.screen, 78, 0, "Z", 0);
}
