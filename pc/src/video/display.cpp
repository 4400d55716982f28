// What the card shows: each adapter decodes its own memory for its current
// mode. The picture goes to the terminal (braille, when standard output is
// one) and to PC_SCREEN whenever a shown graphics page is left.
#include "pc/display.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "video/braille.h"

namespace pc {
namespace {

// How the card turns its memory into the picture at this moment.
struct Layout {
  enum Kind { blank, text, graphics } kind = blank;
  std::uint16_t seg = 0;
  int width = 0, height = 0;    // pixels or cells
  int bytes_per_row = 0;        // graphics: within one bank
  int banks = 1;                // graphics: row y lies in bank y % banks...
  unsigned bank_size = 0;       // ...which starts at bank_size * (y % banks)
  unsigned bank_mask = 0xFFFF;  // offsets wrap inside a bank
  friend bool operator==(const Layout&, const Layout&) = default;
};

Layout text_layout(std::uint16_t seg, int cols) {
  Layout l;
  l.kind = Layout::text;
  l.seg = seg;
  l.width = cols;
  l.height = 25;
  return l;
}

// The Hercules card: everything comes from its registers. In graphics the
// CRTC counts characters of 16 pixels and scan lines per character row; the
// scan line within the row selects one of four 8 KB banks.
Layout hercules_layout() {
  const HerculesState& h = hercules();
  if (!h.display_on()) return {};
  const std::uint16_t seg = h.page() ? 0xB800 : 0xB000;
  if (!h.graphics()) return text_layout(seg, 80);
  Layout l;
  l.kind = Layout::graphics;
  l.seg = seg;
  l.banks = h.crtc[9] + 1;
  l.width = h.crtc[1] * 16;
  l.height = h.crtc[6] * l.banks;
  l.bytes_per_row = h.crtc[1] * 2;
  l.bank_size = 0x2000;
  l.bank_mask = 0x1FFF;
  if (l.width == 0 || l.height == 0) return {};
  return l;
}

// CGA and EGA: the BIOS mode says it all.
Layout bios_layout(bool ega) {
  const int mode = video_state().mode;
  Layout l;
  switch (mode) {
    case 0x00:
    case 0x01:
      return text_layout(0xB800, 40);
    case 0x02:
    case 0x03:
      return text_layout(0xB800, 80);
    case 0x07:
      return text_layout(0xB000, 80);
    case 0x06:  // 640 x 200, even rows in the first 8 KB bank, odd rows in the second
      l.kind = Layout::graphics;
      l.seg = 0xB800;
      l.width = 640;
      l.height = 200;
      l.bytes_per_row = 80;
      l.banks = 2;
      l.bank_size = 0x2000;
      l.bank_mask = 0x1FFF;
      return l;
    case 0x10:  // 640 x 350, one plane
      if (!ega) return {};
      l.kind = Layout::graphics;
      l.seg = 0xA000;
      l.width = 640;
      l.height = 350;
      l.bytes_per_row = 80;
      return l;
    default:  // colour graphics modes are not modelled: the screen stays dark
      return {};
  }
}

Layout current_layout() {
  switch (settings().adapter) {
    case Adapter::ega:
      return bios_layout(true);
    case Adapter::cga:
      return bios_layout(false);
    case Adapter::hercules:
      return hercules_layout();
    case Adapter::mono:
      return text_layout(0xB000, 80);
  }
  return {};
}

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
  if (display::view::write_terminal(s)) return true;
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
  display::dirty = false;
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

Frame current_frame() { return decode(current_layout()); }

namespace display {

void before_mode_change() {
  leaving.reset();
  const Layout l = current_layout();
  if (l.kind == Layout::graphics) leaving = Shown{l, decode(l)};
}

void after_mode_change() {
  const Layout l = current_layout();
  if (leaving) {
    // Still the same page with the same picture (a register written again with
    // its value): nothing was left. A mode set that cleared the page was.
    const bool same = l == leaving->layout && decode(l).pixels == leaving->frame.pixels;
    if (!same) save_screen(leaving->frame);
    leaving.reset();
  }
  sync_view(l);
}

void poll() {
  if (!alt_screen || !dirty) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ms =
      (now.tv_sec - term.last.tv_sec) * 1000LL + (now.tv_nsec - term.last.tv_nsec) / 1000000;
  if (ms < 33) return;
  term.last = now;
  // Only the rows whose cells changed are sent.
  sync_view(current_layout());
}

void key_wait() { sync_view(current_layout()); }

void shutdown() {
  leaving.reset();
  const Layout l = current_layout();
  if (l.kind == Layout::graphics) save_screen(decode(l));
  leave_graphics_view();
}

}  // namespace display
}  // namespace pc
