// The terminal as the text screen: what a program stores straight into text
// memory, and the BIOS cursor, show on the terminal where the card would show
// them. Console output goes on from the terminal's own cursor, so the cells are
// sent with the cursor saved and restored around them.
//
// A copy of the characters the terminal was last sent tells which cells changed;
// attributes are not shown, so only characters are kept.
#include <string>
#include <vector>

#include "board/memory_map.h"
#include "host/terminal.h"
#include "pc/cp866.h"
#include "video/display.h"

namespace pc::display::text_view {

namespace {

// What the terminal shows of the text screen; blank before anything was sent.
struct Shadow {
  int cols = 0, rows = 0;
  std::vector<std::uint8_t> chars;
} terminal;
std::vector<std::uint8_t> now;  // the screen being sent, kept to save allocations

bool active() { return !host::terminal::in_alternate_screen() && host::terminal::showing(); }

void write_all(const std::string& s) { host::write_terminal(s); }

std::string goto_cell(int row, int col) { return host::terminal::cursor_to(row, col); }

}  // namespace

void sync(const Layout& l) {
  if (l.kind != Layout::text || !active()) return;
  const std::size_t cells = std::size_t(l.width) * std::size_t(l.height);
  now.resize(cells);
  // Code 00h looks like a blank on the card (memory never written holds it).
  for (std::size_t i = 0; i < cells; ++i) {
    const std::uint8_t ch = detail::peek_now(l.seg, std::uint16_t(2 * i));
    now[i] = ch == 0 ? ' ' : ch;
  }

  // The terminal is blanked when that sends less: when more cells turn blank
  // than cells with text stay as they are (a cleared screen), or when the
  // screen changes its shape.
  bool blank_first = false;
  if (terminal.cols != l.width || terminal.rows != l.height) {
    for (std::uint8_t c : terminal.chars) blank_first = blank_first || c != ' ';
    terminal.cols = l.width;
    terminal.rows = l.height;
    terminal.chars.assign(cells, ' ');
  } else {
    std::size_t turned_blank = 0, kept = 0;
    for (std::size_t i = 0; i < cells; ++i) {
      if (terminal.chars[i] == ' ') continue;
      if (now[i] == ' ')
        ++turned_blank;
      else if (now[i] == terminal.chars[i])
        ++kept;
    }
    blank_first = turned_blank > kept;
  }
  std::string out;
  if (blank_first) {
    out = std::string(host::terminal::save_cursor) + "\x1b[2J" +
          std::string(host::terminal::restore_cursor);
    terminal.chars.assign(cells, ' ');
  }

  // Each run of changed cells in a row: one cursor move, then its characters.
  std::string runs;
  for (int row = 0; row < l.height; ++row) {
    const std::size_t first = std::size_t(row) * std::size_t(l.width);
    for (int col = 0; col < l.width;) {
      if (now[first + col] == terminal.chars[first + col]) {
        ++col;
        continue;
      }
      runs += goto_cell(row, col);
      for (; col < l.width && now[first + col] != terminal.chars[first + col]; ++col)
        runs += cp866_glyph(now[first + col]);
    }
  }
  if (!runs.empty())
    out += std::string(host::terminal::save_cursor) + runs +
           std::string(host::terminal::restore_cursor);
  terminal.chars.swap(now);
  if (!out.empty()) write_all(out);
}

void move_cursor(const Layout& l, int row, int col) {
  if (l.kind != Layout::text || !active()) return;
  sync(l);
  write_all(goto_cell(row, col));
}

}  // namespace pc::display::text_view
