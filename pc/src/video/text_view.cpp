// The terminal as the text screen: characters that a program stores straight
// into text memory, and the BIOS cursor, show on the terminal where the card
// would show them. Console output goes on from the terminal's own cursor.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "pc/cp866.h"
#include "pc/display.h"
#include "pc/memory.h"
#include "video/braille.h"
#include "video/display.h"

namespace pc::display {

namespace {

bool failed = false;  // writing to the terminal failed: leave it alone

struct TextScreen {
  std::uint16_t seg = 0;
  int cols = 0, rows = 25;
};

// The text screen the card shows now, or cols = 0 in graphics.
TextScreen shown() {
  const Layout& l = shown_layout();
  if (l.kind != Layout::text) return {};
  return {l.seg, l.width, l.height};
}

bool active() { return !failed && !alt_screen && ::isatty(1); }

void write_all(const std::string& s) {
  if (!view::write_terminal(s)) failed = true;
}

// What the card draws for a character code. Control codes get the pictures
// the card has for them, so that no byte of text memory acts on the terminal.
void append_char(std::string& out, std::uint8_t ch) {
  static const char* const low[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙",
                                      "♂", "♀", "♪", "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
                                      "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
  if (ch < 0x20)
    out += low[ch];
  else if (ch == 0x7F)
    out += "⌂";
  else
    out += cp866_to_utf8(std::string(1, char(ch)));
}

std::string goto_cell(int row, int col) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

}  // namespace

void text_written(std::uint16_t seg, std::uint16_t off, std::size_t n) {
  if (!active() || n == 0) return;
  const TextScreen t = shown();
  if (t.cols == 0 || seg != t.seg) return;
  const long cells = long(t.cols) * t.rows;
  long first = off / 2, last = (long(off) + long(n) - 1) / 2;
  if (first >= cells) return;
  if (last >= cells) last = cells - 1;
  std::string out = "\0337";  // save the cursor (ESC 7)
  // The whole screen at once (a clear): blank it, then only what is not blank.
  const bool whole = first == 0 && last == cells - 1;
  if (whole) out += "\x1b[2J";
  for (long cell = first; cell <= last;) {
    const int row = int(cell / t.cols);
    long end = std::min(last, long(row + 1) * t.cols - 1);
    if (whole)
      while (end >= cell && peek(seg, std::uint16_t(end * 2)) == ' ') --end;
    if (end >= cell) {
      out += goto_cell(row, int(cell % t.cols));
      for (long c = cell; c <= end; ++c) append_char(out, peek(seg, std::uint16_t(c * 2)));
    }
    cell = long(row + 1) * t.cols;
  }
  out += "\0338";  // and back (ESC 8)
  write_all(out);
}

void cursor_moved() {
  if (!active() || shown().cols == 0) return;
  write_all(goto_cell(peek(0x0040, 0x0051), peek(0x0040, 0x0050)));  // the BIOS's cursor of page 0
}

}  // namespace pc::display
