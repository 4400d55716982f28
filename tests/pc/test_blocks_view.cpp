// The blocks view as a person at a terminal sees it: the page in half blocks,
// the largest 4:3 in the window, every line of one pixel shown and nothing lit
// over a dark part of the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pty_run.h"
#include "run.h"

namespace {

using namespace testing_support;

// The half-block pixels a terminal of cols x rows shows after bytes: two a
// cell, from cursor moves, screen clears and the characters written.
Bitmap half_blocks(const std::string& bytes, int cols, int rows) {
  Bitmap b;
  b.width = cols;
  b.height = 2 * rows;
  b.pixels.assign(std::size_t(b.width) * b.height, 0);
  int row = 0, col = 0;
  auto put = [&](int upper, int lower) {
    if (row < rows && col < cols) {
      b.pixels[std::size_t(2 * row) * cols + col] = std::uint8_t(upper);
      b.pixels[std::size_t(2 * row + 1) * cols + col] = std::uint8_t(lower);
    }
    ++col;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = bytes[i];
    if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      if (end == bytes.size()) break;
      const std::string params = bytes.substr(i + 2, end - i - 2);
      if (bytes[end] == 'H') {
        int r = 1, k = 1;
        std::sscanf(params.c_str(), "%d;%d", &r, &k);
        row = std::max(r, 1) - 1, col = std::max(k, 1) - 1;
      } else if (bytes[end] == 'J' && params == "2") {
        std::fill(b.pixels.begin(), b.pixels.end(), 0);
      }
      i = end + 1;
    } else if (bytes.compare(i, 3, "\u2580") == 0) {
      put(1, 0), i += 3;
    } else if (bytes.compare(i, 3, "\u2584") == 0) {
      put(0, 1), i += 3;
    } else if (bytes.compare(i, 3, "\u2588") == 0) {
      put(1, 1), i += 3;
    } else if (c < 0x20) {
      if (c == '\r') col = 0;
      if (c == '\n') ++row;
      ++i;
    } else {
      put(0, 0);  // any other character: no pixel there
      i += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    }
  }
  return b;
}

// The part of b from its first lit pixel to its last, each way.
Bitmap lit_part(const Bitmap& b) {
  int x0 = b.width, y0 = b.height, x1 = -1, y1 = -1;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = y;
  Bitmap out;
  if (x1 < 0) return out;
  out.width = x1 - x0 + 1;
  out.height = y1 - y0 + 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) out.pixels.push_back(std::uint8_t(b.at(x, y)));
  return out;
}

TEST(BlocksView, ThePageInHalfBlocksShowsEveryLine) {
  const struct {
    const char* adapter;
    int xmax, ymax;
    bool grid;
    unsigned short cols, rows;
    // The largest 4:3 in cols by twice the rows above the line of words drawn.
    int width, height;
  } cases[] = {
      {"ega", 639, 349, true, 120, 40, 104, 78},
      {"ega", 639, 349, false, 120, 40, 104, 78},
      {"hercules", 719, 347, false, 60, 30, 60, 45},
      {"cga", 639, 199, true, 80, 25, 64, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.adapter) + (c.grid ? " grid in " : " drawing in ") +
                 std::to_string(c.cols) + "x" + std::to_string(c.rows));
    const std::string dir = temp_dir("blocks");
    PtyOptions o;
    o.env = {{"PC_DISPLAY", "blocks"}, {"PC_ADAPTER", c.adapter}, {"PC_SCREEN", "page.pbm"}};
    o.cwd = dir;
    o.size = {.ws_row = c.rows, .ws_col = c.cols, .ws_xpixel = 0, .ws_ypixel = 0};
    const PtyResult r = run_pty(
        "grlib_text_script", c.grid ? grid_drawing(c.xmax, c.ymax) : page_drawing(c.xmax, c.ymax),
        {{.wait_for = "\x1b[?1049h", .delay_ms = 600}, {.send = " "}}, o);
    EXPECT_EQ(r.status, 0);
    const std::size_t alt = r.screen.find("\x1b[?1049h"), left = r.screen.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    // The words drawn with the font are read under the picture.
    const std::string words = c.grid ? "HI" : "Неверный формат файла";
    EXPECT_NE(r.screen.substr(alt, left - alt).find(words), std::string::npos);
    EXPECT_NE(r.screen.find("after the wait", left), std::string::npos);
    const Bitmap shown = lit_part(half_blocks(r.screen.substr(0, left), c.cols, c.rows));
    EXPECT_EQ(shown.width, c.width);
    EXPECT_EQ(shown.height, c.height);
    const Bitmap page = read_pbm(dir + "/page.pbm");
    ASSERT_EQ(page.width, c.xmax + 1);
    EXPECT_EQ(unseen_lines(page, shown), "");
  }
}

}  // namespace
