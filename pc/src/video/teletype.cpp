#include "video/teletype.h"

#include <algorithm>
#include <array>

namespace pc::display::teletype {

namespace {

std::array<std::string, rows> blank_screen() {
  std::array<std::string, rows> s;
  s.fill(std::string(columns, ' '));
  return s;
}

std::array<std::string, rows> screen = blank_screen();
int row = 0, col = 0;
unsigned changes = 0;

void line_feed() {
  if (row + 1 < rows) {
    ++row;
    return;
  }
  std::rotate(screen.begin(), screen.begin() + 1, screen.end());
  screen.back().assign(columns, ' ');
}

void put(char c) {
  std::string& r = screen[std::size_t(row)];
  r[std::size_t(col)] = c;
  if (++col == columns) {
    col = 0;
    line_feed();
  }
}

}  // namespace

void clear() {
  ++changes;
  screen = blank_screen();
  row = col = 0;
}

void cursor(int r, int c) {
  row = std::clamp(r, 0, rows - 1);
  col = std::clamp(c, 0, columns - 1);
}

void write(std::string_view bytes) {
  if (!bytes.empty()) ++changes;
  for (const char c : bytes) {
    switch (c) {
      case '\a':
        break;
      case '\b':
        if (col > 0) --col;
        break;
      case '\n':
        line_feed();
        break;
      case '\r':
        col = 0;
        break;
      case '\t':
        do put(' ');
        while (col % 8 != 0);
        break;
      default:
        put(c);
        break;
    }
  }
}

void place(int r, int c, std::string_view bytes) {
  if (r < 0 || r >= rows || c >= columns || bytes.empty()) return;
  ++changes;
  std::string& line = screen[std::size_t(r)];
  for (const char ch : bytes) {
    if (c >= columns) break;
    // What the font draws for a control byte is a glyph, not an act.
    if (c >= 0) line[std::size_t(c)] = std::uint8_t(ch) < 0x20 || ch == 0x7F ? ' ' : ch;
    ++c;
  }
}

std::vector<std::string> lines() {
  std::vector<std::string> out;
  int first = -1, last = -1;
  for (int r = 0; r < rows; ++r)
    if (screen[std::size_t(r)].find_first_not_of(' ') != std::string::npos) {
      if (first < 0) first = r;
      last = r;
    }
  for (int r = first; first >= 0 && r <= last; ++r) {
    const std::string& s = screen[std::size_t(r)];
    out.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
  }
  return out;
}

unsigned version() { return changes; }

}  // namespace pc::display::teletype
