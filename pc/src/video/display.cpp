// What the card shows goes to the terminal (braille, when standard output is one)
// and to PC_SCREEN whenever a shown graphics page is left. The card says what it
// shows (its Layout) each time that changes; the display decodes the memory.
#include "video/display.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal.h"
#include "machine.h"
#include "pc/memory.h"
#include "video/braille.h"

namespace pc {
namespace {

// What the card shows now, as it last said.
constinit Layout shown;

Frame decode(const Layout& l) {
  Frame f;
  if (l.kind == Layout::blank) return f;
  f.width = l.width;
  f.height = l.height;
  if (l.kind == Layout::text) {
    f.cells.resize(std::size_t(l.width) * l.height);
    for (int r = 0; r < l.height; ++r)
      for (int c = 0; c < l.width; ++c) {
        auto off = std::uint16_t((r * l.width + c) * 2);
        f.cells[std::size_t(r) * l.width + c] =
            std::uint16_t(peek(l.seg, off) | peek(l.seg, std::uint16_t(off + 1)) << 8);
      }
    return f;
  }
  f.graphics = true;
  f.pixels.resize(std::size_t(l.width) * l.height);
  std::uint8_t* p = f.pixels.data();
  for (int y = 0; y < l.height; ++y) {
    const unsigned bank = l.bank_size * unsigned(y % l.banks);
    const unsigned row = unsigned(l.bytes_per_row) * unsigned(y / l.banks);
    for (int xb = 0; xb * 8 < l.width; ++xb) {
      auto off = std::uint16_t(bank + ((row + unsigned(xb)) & l.bank_mask));
      const std::uint8_t b = peek(l.seg, off);
      for (int bit = 0; bit < 8 && xb * 8 + bit < l.width; ++bit) *p++ = (b >> (7 - bit)) & 1;
    }
  }
  return f;
}

// ---- the terminal view ----

// display::alt_screen says whether the terminal is in its alternate screen,
// drawing braille; the console's signal handlers read it too.
struct Terminal {
  bool failed = false;             // writing to it failed: leave it alone
  int cols = 0, rows = 0;          // window size of the last drawing
  std::vector<std::string> lines;  // what each picture row shows now
  display::view::Fit fit;
  timespec last{};
} term;

bool write_all(const std::string& s) {
  if (host::write_terminal(s)) return true;
  term.failed = true;
  return false;
}

void window_size(int& cols, int& rows) {
  winsize ws{};
  if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  } else {
    cols = 80;
    rows = 24;
  }
}

void draw(const Frame& frame) {
  int cols, rows;
  window_size(cols, rows);
  std::string out;
  if (cols != term.cols || rows != term.rows) {
    // New window size (or the first drawing): fit again on a clean screen.
    term.cols = cols;
    term.rows = rows;
    term.fit = display::view::fit(cols, rows);
    term.lines.assign(std::size_t(term.fit.rows), std::string());
    out += "\x1b[H\x1b[2J";
  }
  const display::view::Cells cells = display::view::braille(frame, term.fit.dot_w, term.fit.dot_h);
  for (int r = 0; r < cells.rows && r < int(term.lines.size()); ++r) {
    std::string line;
    for (int c = 0; c < cells.cols; ++c) display::view::append_utf8(line, cells.at(c, r));
    if (line == term.lines[std::size_t(r)]) continue;
    out += "\x1b[" + std::to_string(term.fit.row0 + r + 1) + ";" +
           std::to_string(term.fit.col0 + 1) + "H";
    out += line;
    term.lines[std::size_t(r)] = std::move(line);
  }
  if (!out.empty()) write_all(out);
  detail::video_dirty = false;
}

void enter_graphics_view() {
  if (display::alt_screen || term.failed || !::isatty(1)) return;
  display::alt_screen = 1;
  term.cols = term.rows = 0;  // forces a clean, fitted drawing
  write_all("\x1b[?1049h\x1b[?25l");
}

void leave_graphics_view() {
  if (!display::alt_screen) return;
  display::alt_screen = 0;
  write_all("\x1b[?1049l\x1b[?25h");
}

// Brings the terminal in line with the card: braille while a graphics page is
// shown, the normal screen otherwise.
void sync_view(const Layout& l) {
  if (l.kind == Layout::graphics) {
    enter_graphics_view();
    if (display::alt_screen) {
      draw(decode(l));
      clock_gettime(CLOCK_MONOTONIC, &term.last);
    }
  } else {
    leave_graphics_view();
    display::text_view::sync(l);
  }
}

// ---- PC_SCREEN ----

// The graphics page shown when a mode change began.
struct Shown {
  Layout layout;
  Frame frame;
};
std::optional<Shown> leaving;

void save_screen(const Frame& frame) {
  const std::string& path = settings().screen;
  if (!path.empty()) write_frame(frame, path);
}

}  // namespace

Frame current_frame() { return decode(shown); }

namespace display {

void booted(const Layout& l) { shown = l; }

void changing() {
  text_view::sync(shown);  // what was written before the change shows first
  leaving.reset();
  if (shown.kind == Layout::graphics) leaving = Shown{shown, decode(shown)};
}

void changed(const Layout& l) {
  shown = l;
  if (leaving) {
    // Still the same page with the same picture (a register written again with
    // its value): nothing was left. A mode set that cleared the page was.
    const bool same = l == leaving->layout && decode(l).pixels == leaving->frame.pixels;
    if (!same) save_screen(leaving->frame);
    leaving.reset();
  }
  sync_view(l);
}

void cursor_moved(int row, int col) { text_view::move_cursor(shown, row, col); }

void poll() {
  if (!detail::video_dirty) return;
  if (!alt_screen) {
    text_view::sync(shown);
    return;
  }
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ms =
      (now.tv_sec - term.last.tv_sec) * 1000LL + (now.tv_nsec - term.last.tv_nsec) / 1000000;
  if (ms < 33) return;
  term.last = now;
  // Only the rows whose cells changed are sent.
  sync_view(shown);
}

void key_wait() {
  if (shown.kind == Layout::graphics || detail::video_dirty) sync_view(shown);
}

void shutdown() {
  leaving.reset();
  if (detail::video_dirty) text_view::sync(shown);
  if (shown.kind == Layout::graphics) save_screen(decode(shown));
  leave_graphics_view();
}

}  // namespace display
}  // namespace pc
