// PC_RECORD: the run recorded as it showed. A .gif gets what the monitor
// showed, at its 4:3 (the graphics page as PC_SCREEN's PNG shows it, the text
// screen drawn with the card's character font), a frame for each change seen at
// a DOS point, held as long as the run held it; a .cast gets the console's text
// as the terminal got it, with its times (asciicast version 2). Either is
// written as the run goes, in fixed memory, and takes its name whole at power
// off.
//
// Two clocks: the run's real time, or PC_RECORD_STEP milliseconds for each DOS
// point that every run with the same keys passes alike (the console's output and
// its waits for a key; not the keyboard tests of a drawing loop, which come as
// the real clock makes them).
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board/events.h"
#include "board/machine_internal.h"
#include "board/memory_map.h"
#include "board/reports.h"
#include "board/settings.h"
#include "host/signals.h"
#include "host/suffix.h"
#include "host/whole_file.h"
#include "pc/cp866.h"
#include "record/gif_movie.h"
#include "record/text_screen.h"
#include "video/cards/card.h"
#include "video/display.h"
#include "video/monitor.h"

namespace pc {

namespace record {
namespace {

std::string path;    // PC_RECORD
long long step = 0;  // PC_RECORD_STEP: milliseconds a DOS point; 0 for real time

bool recording_name(const std::string& p) {
  return has_suffix(p, ".gif") || has_suffix(p, ".cast");
}

// ---- the clock ----

timespec started{};
long long points = 0;  // of the step clock

double now_ms() {
  if (step > 0) return double(points * step);
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec - started.tv_sec) * 1e3 + double(t.tv_nsec - started.tv_nsec) / 1e6;
}

// ---- the file ----

std::unique_ptr<host::WholeFile> file;
bool failed = false;

void fail(const std::string& why) {
  if (failed) return;
  failed = true;
  report_lost("cannot write the recording " + path + ": " + why);
}

// ---- the animation ----

struct Movie {
  std::unique_ptr<GifMovie> gif;
  std::unique_ptr<CardFont> font;
  TextScreen text;
  display::monitor::Size size;  // the picture, for every mode of the card
  std::vector<std::uint8_t> held, next;
  // The text screen drawn in the font, and at 4:3: kept, and drawn again where it
  // changed.
  Frame text_page;
  display::monitor::Scale text_scale;
  std::vector<std::uint8_t> text_picture;
  double held_since = 0;  // when the picture held began, ms
  double looked = -1e9;   // the last look at the screen
  // What the last look saw, so that an unchanged screen costs no drawing.
  Layout layout;
  std::vector<std::uint8_t> page;
  unsigned text_version = ~0u;
  std::uint16_t bios_cursor = 0;
};
std::unique_ptr<Movie> movie;

// A drawing loop passes a DOS point each millisecond: the screen is looked at
// 10 times a second at most there (the drawing grows as an animation does, and
// looking costs the run little), at each wait for a key always.
constexpr double look_every_ms = 100;

long long centiseconds(double ms) { return std::llround(ms / 10); }

// The picture held until now goes into the file; the next one is held from now.
// One held for less than half a hundredth of a second was never seen (keys typed
// ahead), and is left out, but for the last.
void hold(double now, bool last = false) {
  Movie& m = *movie;
  std::string why;
  const long long delay = centiseconds(now) - centiseconds(m.held_since);
  if ((delay > 0 || last) && !m.gif->add(m.held.data(), (unsigned long long)delay, why)) {
    movie.reset();
    file->discard();
    fail(why);
    return;
  }
  m.held.swap(m.next);
  m.held_since = now;
}

bool same_span(display::monitor::Span a, display::monitor::Span b) {
  return a.from == b.from && a.to == b.to;
}

// A graphics page at the monitor's aspect, into next, lit pixels white.
void stretch_page(Movie& m, const Frame& f) {
  const display::monitor::Scale scale = display::monitor::scale(f.width, f.height, m.size);
  const std::size_t width = std::size_t(m.size.width);
  for (int y = 0; y < m.size.height; ++y) {
    std::uint8_t* out = m.next.data() + std::size_t(y) * width;
    // A page row the tube repeats is stretched once.
    if (y > 0 && same_span(scale.rows[std::size_t(y)], scale.rows[std::size_t(y) - 1])) {
      std::memcpy(out, out - width, width);
      continue;
    }
    display::monitor::row(f, scale, y, out);
    for (std::size_t x = 0; x < width; ++x) out[x] = out[x] ? 15 : 0;
  }
}

// The text screen at the monitor's aspect, into next: only its rows that changed
// are drawn again (a question costs a line, not the screen).
void stretch_text(Movie& m) {
  Frame& page = m.text_page;
  const int cell_height = m.font->cell_height();
  const bool all = page.pixels.empty();
  const std::uint32_t rows = m.text.draw(*m.font, page.pixels, all);
  if (all) {
    page.width = m.font->cell_width() * TextScreen::columns;
    page.height = cell_height * TextScreen::lines;
    m.text_scale = display::monitor::scale(page.width, page.height, m.size);
    m.text_picture.assign(m.next.size(), 0);
  }
  const std::size_t width = std::size_t(m.size.width);
  for (int y = 0; y < m.size.height; ++y) {
    const display::monitor::Span span = m.text_scale.rows[std::size_t(y)];
    const std::uint32_t covered =
        ((2u << ((span.to - 1) / cell_height)) - 1) & ~((1u << (span.from / cell_height)) - 1);
    if (!(rows & covered)) continue;
    std::uint8_t* out = m.text_picture.data() + std::size_t(y) * width;
    // A row the tube repeats, the one above drawn just now, is copied.
    if (y > 0 && same_span(span, m.text_scale.rows[std::size_t(y) - 1]))
      std::memcpy(out, out - width, width);
    else
      display::monitor::row(page, m.text_scale, y, out);
  }
  std::copy(m.text_picture.begin(), m.text_picture.end(), m.next.begin());
}

// The console goes on from where the program set the BIOS cursor of page 0, as
// the terminal's cursor is moved there.
void follow_cursor(Movie& m) {
  const std::uint16_t at =
      std::uint16_t(detail::peek_now(0x40, 0x50) | detail::peek_now(0x40, 0x51) << 8);
  if (at == m.bios_cursor) return;
  m.bios_cursor = at;
  m.text.cursor(at >> 8, at & 0xFF);
}

// What the monitor shows now, into next; false when it is what the last look saw.
bool look() {
  Movie& m = *movie;
  const Layout layout = video::card().layout();
  Frame f = current_frame();
  if (layout.kind == Layout::text) {
    follow_cursor(m);
    m.text.memory(f.cells, f.width);
  }
  const bool same = layout == m.layout &&
                    (layout.kind == Layout::graphics
                         ? f.pixels == m.page
                         : layout.kind != Layout::text || m.text.version() == m.text_version);
  if (same) return false;
  m.layout = layout;
  m.text_version = m.text.version();
  if (layout.kind == Layout::graphics) {
    stretch_page(m, f);
    m.page = std::move(f.pixels);
  } else if (layout.kind == Layout::text) {
    m.page.clear();
    stretch_text(m);
  } else {
    m.page.clear();
    std::fill(m.next.begin(), m.next.end(), 0);
  }
  return m.next != m.held;
}

// A drawing loop whose key is typed ahead passes a DOS point at every line:
// there the exact clock, dear on some machines, is read once a tick of the
// coarse one at most, and the coarse one at every 64th point at most (each
// point it finds in the same tick doubles the points let pass, a new tick
// starts again at one), so that a look comes a few lines late at most, and a
// few milliseconds where the points come once a millisecond.
long long coarse_tick = -1;
int let_pass = 0, stride = 1;
bool same_tick() {
  if (step > 0) return false;
  if (--let_pass > 0) return true;
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  const long long tick = t.tv_sec * 1000000000LL + t.tv_nsec;
  if (tick == coarse_tick) {
    stride = std::min(stride * 2, 64);
    let_pass = stride;
    return true;
  }
  coarse_tick = tick;
  stride = 1;
  let_pass = 0;
  return false;
}

void at_point(bool always) {
  if (!movie || (!always && same_tick())) return;
  const double now = now_ms();
  if (!always && now - movie->looked < look_every_ms) return;
  movie->looked = now;
  if (look()) hold(now);
}

void start_movie() {
  auto m = std::make_unique<Movie>();
  const char* card = video::fitted_card();
  m->font = std::make_unique<CardFont>(card);
  if (!m->font->lacking().empty())
    report_device("the recording's text font: " + m->font->lacking() +
                  "; characters it lacks show as boxes");
  // The card's 80-column text screen fills the tube as its graphics pages do.
  m->size = display::monitor::picture(m->font->cell_width() * TextScreen::columns,
                                      m->font->cell_height() * TextScreen::lines);
  std::string why;
  m->gif = GifMovie::open(*file, m->size.width, m->size.height, why);
  if (!m->gif) {
    file->discard();
    fail(why);
    return;
  }
  const std::size_t n = std::size_t(m->size.width) * std::size_t(m->size.height);
  m->held.assign(n, 0);
  m->next.assign(n, 0);
  movie = std::move(m);
  movie->looked = -1e9;
  look();
  movie->held.swap(movie->next);
}

void finish_movie() {
  if (!movie) return;
  movie->looked = -1e9;
  const double end = now_ms();
  if (look()) hold(end);
  if (!movie) return;
  // The last picture, held to the end.
  movie->next = movie->held;
  hold(end, true);
  if (!movie) return;
  std::string why;
  const bool ok = movie->gif->close(why);
  movie.reset();
  if (!ok) {
    file->discard();
    fail(why);
  }
}

// ---- the terminal's text ----

bool cast = false;

void cast_line(const std::string& line) {
  if (!file || failed) return;
  std::FILE* out = file->stream();
  if (!out || std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
    file->discard();
    file.reset();
    fail(std::strerror(errno));
  }
}

std::string json_string(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void cast_output(const std::string& utf8) {
  char time[32];
  std::snprintf(time, sizeof time, "%.6f", now_ms() / 1e3);
  cast_line(std::string("[") + time + ", \"o\", " + json_string(utf8) + "]\n");
}

void cast_text(std::string_view cp866) {
  // As the terminal got it: UTF-8, each line feed a new line.
  std::string utf8;
  for (const char c : cp866) {
    if (c == '\n')
      utf8 += "\r\n";
    else
      utf8 += cp866_to_utf8(std::string_view(&c, 1));
  }
  cast_output(utf8);
}

// ---- the machine's events ----

// Under the step clock, a console output point counts once its text comes: a
// keyboard test's point, which no text follows, is the real clock's.
bool output_pending = false;

void tick() { points += step > 0; }

void at_dos_point(DosPoint point) {
  if (step > 0) {
    output_pending = point == DosPoint::output;
    if (point != DosPoint::key_wait) return;
    tick();
  }
  at_point(point != DosPoint::output);
}

void at_console_text(std::string_view bytes) {
  if (step > 0 && output_pending) {
    output_pending = false;
    tick();
    at_point(false);
  }
  if (cast) cast_text(bytes);
  if (movie && video::card().layout().kind == Layout::text) {
    follow_cursor(*movie);
    movie->text.write(bytes);
  }
}

// The card is about to show something else: what it shows now is a picture
// of the run even when no DOS point came since it was drawn (a drawing whose
// key was typed ahead); under the step clock the change is a point of its own.
void at_screen_changing() {
  tick();
  at_point(true);
}

// A line typed on the terminal shows as it is echoed: in the cast as the
// terminal got it, on the text screen in code page 866.
void at_line_echoed(std::string_view utf8) {
  if (cast) cast_output(std::string(utf8));
  if (movie && video::card().layout().kind == Layout::text) {
    follow_cursor(*movie);
    movie->text.write(utf8_to_cp866(utf8));
  }
}

}  // namespace
}  // namespace record

std::span<const Setting> record_settings() {
  using namespace record;
  static const std::vector<Setting> rows = {
      {.names = {"PC_RECORD"},
       .kind = Setting::Kind::path,
       .help = "a .gif file that gets an animation of the screen, or a .cast file that gets the "
               "terminal's text with its times (asciicast)",
       .unset = "none",
       .fits = recording_name,
       .refusal = "not a .gif or .cast name",
       .instead = "nothing is recorded",
       .take = [](std::size_t, const Setting::Value& v) { path = v.text; }},
      {.names = {"PC_RECORD_STEP"},
       .kind = Setting::Kind::number,
       .help = "milliseconds each DOS point of the console lasts in the recording (0: the "
               "run's real time), so that runs with the same keys record alike",
       .unset = "0",
       .whole = true,
       .low = 0,
       .high = 60000,
       .refusal = "not a whole number of milliseconds from {low} to {high}",
       .take = [](std::size_t, const Setting::Value& v) { step = (long long)v.number; }},
  };
  return rows;
}

void record_power_on() {
  using namespace record;
  if (path.empty()) return;
  if (host::missing_device(path)) {
    report_setting("PC_RECORD: " + path + ": no such device; nothing is recorded");
    return;
  }
  clock_gettime(CLOCK_MONOTONIC, &started);
  std::string why;
  {
    host::HoldSignals hold;
    file = host::WholeFile::create(path, why);
  }
  if (!file) {
    fail(why);
    return;
  }
  dos_point.subscribe(at_dos_point);
  console_text.subscribe(at_console_text);
  line_echoed.subscribe(at_line_echoed);
  if (has_suffix(path, ".gif")) {
    screen_changing.subscribe(at_screen_changing);
    start_movie();
    return;
  }
  cast = true;
  cast_line("{\"version\": 2, \"width\": 80, \"height\": 25}\n");
}

void record_power_off() {
  using namespace record;
  if (!file) return;
  host::HoldSignals hold;
  finish_movie();
  cast = false;
  if (!file || failed) return;
  std::string why;
  if (!file->commit(why)) fail(why);
  file.reset();
}

}  // namespace pc
