// What the card shows goes to a window, or to the terminal (sixel graphics or
// braille, when standard output is one), and to PC_SCREEN whenever a shown
// graphics page is left. The card says what it shows (its Layout) each time
// that changes; the display decodes the memory.
#include "video/display.h"

#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dos/console_state.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "machine.h"
#include "pc/memory.h"
#include "video/braille.h"
#include "video/monitor.h"
#include "video/sixel.h"
#include "video/window.h"

namespace pc {
namespace {

// What the card shows now, as it last said.
constinit Layout shown;

}  // namespace

void copy_segment(std::uint16_t seg, Segment& out) {
  const std::uint32_t base = std::uint32_t(seg) << 4;
  if (base % 0x1000 != 0) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = peek(seg, std::uint16_t(i));
    return;
  }
  for (std::uint32_t page = 0; page < 16; ++page) {
    const std::uint8_t* p = detail::page_map[((base + page * 0x1000) & 0xFFFFF) >> 12];
    std::uint8_t* to = out.data() + page * 0x1000;
    if (p)
      std::memcpy(to, p, 0x1000);
    else
      std::memset(to, 0xFF, 0x1000);
  }
}

Frame decode_page(const Layout& l, const std::uint8_t* m) {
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
            std::uint16_t(m[off] | m[std::uint16_t(off + 1)] << 8);
      }
    return f;
  }
  f.graphics = true;
  f.pixels.resize(std::size_t(l.width) * l.height);
  for (int y = 0; y < l.height; ++y)
    decode_row(l, m, y, f.pixels.data() + std::size_t(y) * l.width);
  return f;
}

void decode_row(const Layout& l, const std::uint8_t* m, int y, std::uint8_t* p) {
  const unsigned bank = l.bank_size * unsigned(y % l.banks);
  const unsigned row = unsigned(l.bytes_per_row) * unsigned(y / l.banks);
  for (int xb = 0; xb * 8 < l.width; ++xb) {
    auto off = std::uint16_t(bank + ((row + unsigned(xb)) & l.bank_mask));
    const std::uint8_t b = m[off];
    for (int bit = 0; bit < 8 && xb * 8 + bit < l.width; ++bit) *p++ = (b >> (7 - bit)) & 1;
  }
}

namespace {

// The program's thread's copy of video memory.
Segment& scratch() {
  static auto* s = new Segment;
  return *s;
}

Frame decode(const Layout& l) {
  if (l.kind == Layout::blank) return {};
  copy_segment(l.seg, scratch());
  return decode_page(l, scratch().data());
}

long long ms_between(const timespec& then, const timespec& now) {
  return (now.tv_sec - then.tv_sec) * 1000LL + (now.tv_nsec - then.tv_nsec) / 1000000;
}

// Braille is drawn while drawing at most this often; the window and sixel
// threads say when their refresh is due (display::refresh_due).
constexpr long long braille_refresh_ms = 33;
// How long a terminal may take to answer the attributes query.
constexpr int answer_ms = 250;

// Where graphics mode is shown, chosen when it is first entered.
enum class View { undecided, none, window, sixel, braille };
View shown_on = View::undecided;

bool terminal_view() { return shown_on == View::sixel || shown_on == View::braille; }

// ---- the terminal view ----

// display::alt_screen says whether the terminal is in its alternate screen,
// showing the picture; the console's signal handlers read it too.
struct Terminal {
  bool failed = false;             // writing to it failed: leave it alone
  int cols = 0, rows = 0;          // window size of the last drawing
  int xpixel = 0, ypixel = 0;      // and in pixels (sixel)
  std::vector<std::string> lines;  // braille: what each picture row shows now
  display::view::Fit fit;
  // sixel: where the picture goes, and an image encoded but not yet sent
  std::string place;
  display::monitor::Size size;
  std::string pending;
  bool stale = false;  // the image being encoded is of an older page
  // The picture was put in the alternate screen and not taken away by us: a
  // stop's signal handler gave the normal screen back meanwhile if
  // display::alt_screen is 0.
  bool entered = false;
  timespec last{};
} term;

volatile sig_atomic_t resized = 0;
void on_resize(int) { resized = 1; }

bool write_all(const std::string& s) {
  if (host::write_terminal(s)) return true;
  term.failed = true;
  return false;
}

void window_size(int& cols, int& rows, int& xpixel, int& ypixel) {
  winsize ws{};
  if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
    xpixel = ws.ws_xpixel;
    ypixel = ws.ws_ypixel;
  } else {
    cols = 80;
    rows = 24;
    xpixel = ypixel = 0;
  }
}

// A new window size, or the first drawing: true, and the screen is cleared.
bool new_size(std::string& out) {
  int cols, rows, xpixel, ypixel;
  window_size(cols, rows, xpixel, ypixel);
  if (cols == term.cols && rows == term.rows && xpixel == term.xpixel && ypixel == term.ypixel)
    return false;
  term.cols = cols;
  term.rows = rows;
  term.xpixel = xpixel;
  term.ypixel = ypixel;
  out += "\x1b[H\x1b[2J";
  return true;
}

void draw_braille(const Frame& frame) {
  std::string out;
  if (new_size(out)) {
    term.fit = display::view::fit(term.cols, term.rows);
    term.lines.assign(std::size_t(term.fit.rows), std::string());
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
}

// The sixel picture: the largest 4:3 that fits the window's pixels above its
// last row (an image that reaches the last row scrolls the screen), centred
// on whole cells. A terminal that does not say its size in pixels gets the
// monitor's picture of the page at the top left.
void place_sixel(std::string& out, const Layout& l) {
  const bool fresh = new_size(out);
  if (!fresh && term.size.width > 0) return;
  if (term.xpixel > 0 && term.ypixel > 0 && term.rows > 1) {
    const int cw = std::max(term.xpixel / term.cols, 1), ch = std::max(term.ypixel / term.rows, 1);
    term.size = display::monitor::fit(term.cols * cw, (term.rows - 1) * ch);
    const int col0 = (term.cols * cw - term.size.width) / 2 / cw;
    const int row0 = ((term.rows - 1) * ch - term.size.height) / 2 / ch;
    term.place = "\x1b[" + std::to_string(row0 + 1) + ";" + std::to_string(col0 + 1) + "H";
  } else {
    term.size = display::monitor::picture(l.width, l.height);
    term.place = "\x1b[H";
  }
}

void draw_sixel(const Layout& l, const Frame& frame) {
  std::string out;
  place_sixel(out, l);
  out += term.place;
  out += display::sixel::encode(frame, term.size);
  write_all(out);
  term.pending.clear();
  term.stale = !display::sixel::encoder::idle();
}

// The bytes still on their way to the terminal: a new image waits for them.
bool terminal_busy() {
  int queued = 0;
  return ::ioctl(1, TIOCOUTQ, &queued) == 0 && queued > 0;
}

// Between two refreshes: the image encoded meanwhile goes out once the
// terminal has taken the last one, and the next is handed to the encoder.
void refresh_sixel(const Layout& l) {
  if (term.pending.empty() && display::sixel::encoder::take(term.pending) && term.stale) {
    term.pending.clear();
    term.stale = false;
  }
  if (!term.pending.empty()) {
    if (terminal_busy()) return;
    write_all(term.place + term.pending);
    term.pending.clear();
  }
  if (detail::video_dirty && display::sixel::encoder::idle()) {
    std::string cleared;
    place_sixel(cleared, l);
    if (!cleared.empty()) write_all(cleared);
    copy_segment(l.seg, scratch());
    display::sixel::encoder::submit(l, scratch(), term.size);
    detail::video_dirty = false;
  }
}

void enter_graphics_view() {
  if (display::alt_screen || term.failed || !::isatty(1)) return;
  display::alt_screen = 1;
  term.entered = true;
  term.cols = term.rows = 0;  // forces a clean, fitted drawing
  term.size = {};
  write_all("\x1b[?1049h\x1b[?25l");
}

void leave_graphics_view() {
  term.entered = false;
  if (!display::alt_screen) return;
  display::alt_screen = 0;
  write_all("\x1b[?1049l\x1b[?25h");
  display::release_reports_now();
}

// ---- choosing the view ----

bool desktop() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

// Standard input and output are the same terminal: it can be asked.
bool one_terminal() {
  struct stat in, out;
  return ::isatty(0) && ::isatty(1) && ::fstat(0, &in) == 0 && ::fstat(1, &out) == 0 &&
         in.st_rdev == out.st_rdev;
}

// A resized terminal is drawn again at once.
void watch_resize() {
  // Reads and writes go on; a key wait's poll, never restarted, hears of it.
  host::install_handler(SIGWINCH, on_resize, SA_RESTART);
}

// The terminal's view, sixel when told so or when the terminal says it can;
// whether standard output is a terminal is looked at each time graphics mode
// is entered.
View on_terminal(bool sixel) {
  watch_resize();
  if (!sixel && one_terminal()) {
    std::string typed;
    sixel = display::sixel::ask_terminal(answer_ms, typed);
    detail::unread_input(typed);
  }
  // libsixel is loaded here, just before the first image: one that cannot be
  // used is said once, and braille shows the picture.
  std::string why;
  if (sixel && !display::sixel::available(why)) {
    report_setting("sixel graphics cannot be shown: " + why + "; graphics is shown in braille");
    sixel = false;
  }
  if (sixel) display::sixel::encoder::start();
  return sixel ? View::sixel : View::braille;
}

View choose() {
  switch (settings().display) {
    case DisplayKind::none:
      return View::none;
    case DisplayKind::braille:
      watch_resize();
      return View::braille;
    case DisplayKind::sixel:
      return on_terminal(true);
    case DisplayKind::window:
      break;
    case DisplayKind::automatic:
      if (!desktop()) return on_terminal(false);
      break;
  }
  display::window::open(program_invocation_short_name);
  return View::window;
}

void show_in_window(const Layout& l) {
  if (l.kind == Layout::graphics) {
    copy_segment(l.seg, scratch());
    display::window::show(l, scratch());
  } else {
    display::window::hide();
  }
}

// Brings the views in line with the card: the picture while a graphics page
// is shown, the normal screen otherwise.
void sync_view(const Layout& l);

// A window that could not be opened is said once; the terminal shows the picture.
bool window_failed_said() {
  if (shown_on != View::window || display::window::state() != display::window::State::failed)
    return false;
  report_setting("the window cannot be opened: " + display::window::error() +
                 "; graphics is shown on the terminal");
  return true;
}

void window_failed() {
  if (!window_failed_said()) return;
  shown_on = on_terminal(false);
  sync_view(shown);
}

void sync_view(const Layout& l) {
  if (l.kind == Layout::graphics && shown_on == View::undecided) shown_on = choose();
  if (shown_on == View::window) {
    show_in_window(l);
    detail::video_dirty = false;
    display::refresh_due.store(false, std::memory_order_relaxed);
    if (l.kind != Layout::graphics) display::text_view::sync(l);
    return;
  }
  if (l.kind == Layout::graphics && terminal_view()) {
    enter_graphics_view();
    if (display::alt_screen) {
      if (shown_on == View::sixel)
        draw_sixel(l, decode(l));
      else
        draw_braille(decode(l));
      detail::video_dirty = false;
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

// Reports kept while the picture is on the terminal; written with write(2)
// from a signal handler too.
char held[8192];
volatile std::size_t held_length = 0;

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

void interrupted() {
  if (!terminal_view() || shown.kind != Layout::graphics || term.failed) return;
  if (!resized && !(term.entered && !alt_screen)) return;
  // The terminal was given back at a stop, or changed its size: all anew.
  resized = 0;
  term.cols = term.rows = 0;
  sync_view(shown);
}

void poll() {
  if (resized || (term.entered && !alt_screen)) interrupted();
  const bool sixel_waiting = shown_on == View::sixel && (!term.pending.empty() || term.stale);
  if (!detail::video_dirty && !sixel_waiting) return;
  // Nothing to show, or a terminal view with no terminal: as cheap as before.
  if (shown.kind != Layout::graphics || shown_on == View::none || shown_on == View::undecided ||
      (terminal_view() && !alt_screen)) {
    if (!alt_screen) text_view::sync(shown);
    return;
  }
  if (shown_on == View::braille) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (ms_between(term.last, now) < braille_refresh_ms) return;
    term.last = now;
  } else if (!refresh_due.load(std::memory_order_relaxed)) {
    return;
  }
  refresh_due.store(false, std::memory_order_relaxed);
  if (shown_on == View::window) {
    window_failed();
    if (shown_on == View::window) show_in_window(shown);
    detail::video_dirty = false;
  } else if (shown_on == View::sixel) {
    refresh_sixel(shown);
  } else {
    // Only the rows whose cells changed are sent.
    draw_braille(decode(shown));
    detail::video_dirty = false;
  }
}

void key_wait() {
  window_failed();
  if (shown.kind == Layout::graphics || detail::video_dirty) sync_view(shown);
}

int key_fd() { return window::key_fd(); }

std::string take_keys() {
  std::string keys = window::take_keys();
  window_failed();  // the window's thread wakes a waiting console to say so
  return keys;
}

bool hold_report(const std::string& line) {
  if (!alt_screen || !::isatty(2)) return false;
  const std::size_t n = held_length;
  if (n + line.size() > sizeof held) return false;
  std::memcpy(held + n, line.data(), line.size());
  held_length = n + line.size();
  return true;
}

void release_reports_now() {
  const std::size_t n = held_length;
  if (n == 0) return;
  held_length = 0;
  host::write_all(2, held, n);
}

void shutdown() {
  window::close();
  window_failed_said();  // a window that has failed by now is said
  leaving.reset();
  if (detail::video_dirty) text_view::sync(shown);
  if (shown.kind == Layout::graphics) save_screen(decode(shown));
  leave_graphics_view();
  release_reports_now();
  sixel::encoder::stop();
}

}  // namespace display
}  // namespace pc
