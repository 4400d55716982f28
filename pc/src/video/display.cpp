// What the card shows goes to one view of graphics mode, chosen from the table
// below, to the terminal's cells for the text screen, and to PC_SCREEN whenever
// a shown graphics page is left. The card says what it shows (its Layout) each
// time that changes; the display decodes the memory.
#include "video/display.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "board/events.h"
#include "board/machine_internal.h"
#include "board/memory_map.h"
#include "board/power.h"
#include "board/reports.h"
#include "host/terminal.h"
#include "pc/hints.h"
#include "pc/memory.h"
#include "video/teletype.h"
#include "video/views/view.h"

namespace pc {
namespace display {

// The program's thread's copy of video memory.
Segment& page_copy(const Layout& page) {
  static auto* s = new Segment;
  detail::copy_segment(page.seg, s->data());
  return *s;
}

Frame decode_now(const Layout& page) {
  if (page.kind == Layout::blank) return {};
  return decode_page(page, page_copy(page).data());
}

namespace {

// What the card shows now, as it last said.
constinit Layout shown;

std::unique_ptr<View> view;  // chosen when graphics is first shown
std::size_t view_row = 0;

void cannot_work(std::size_t row, const std::string& why, bool lost = false) {
  const ViewModel& model = view_models()[row];
  report_device(std::string(lost ? model.lost : model.cannot) + ": " + why + "; " +
                model.instead());
}

// The view of the first row from `from` on that can work here (or the named one).
void choose(std::size_t from, bool named) {
  const std::span<const ViewModel> models = view_models();
  for (std::size_t row = from; row < models.size(); ++row) {
    if (!named && !models[row].here()) continue;
    named = false;
    std::string why;
    view = models[row].make(why);
    view_row = row;
    if (view) return;
    cannot_work(row, why);
  }
}

void choose() {
  if (const ViewModel* named = named_view())
    return choose(std::size_t(named - view_models().data()), true);
  choose(0, false);
}

void sync_text(const Layout& l) {
  text_view::sync(l);
  if (l.kind == Layout::text) detail::video_dirty = false;
}

// Brings the view in line with the card: the picture while a graphics page is
// shown, the text screen otherwise.
void sync_view(const Layout& l) {
  if (l.kind == Layout::graphics && !view) choose();
  if (l.kind == Layout::graphics && view) {
    if (view->show(l)) detail::video_dirty = false;
    return;
  }
  if (view) view->hide();
  sync_text(l);
}

// A view that has stopped working (a window that could not be opened) is said
// once; the next that can work here shows the picture.
bool view_failed() {
  std::string why;
  if (!view || !view->failed(why)) return false;
  cannot_work(view_row, why, view->lost());
  view->close();
  view.reset();
  choose(view_row + 1, false);
  return true;
}

void fall_back() {
  if (view_failed()) sync_view(shown);
}

// ---- PC_SCREEN ----

// The graphics page shown when a mode change began.
struct Shown {
  Layout layout;
  Frame frame;
};
std::optional<Shown> leaving;

void save_screen(const Frame& frame) {
  const std::string& path = screen_image_path();
  if (!path.empty()) write_frame(frame, path);
}

}  // namespace

void booted(const Layout& l) { shown = l; }

void changing() {
  screen_changing();
  text_view::sync(shown);  // what was written before the change shows first
  leaving.reset();
  if (shown.kind != Layout::graphics) return;
  leaving = Shown{shown, decode_now(shown)};
  // The finished picture is seen once, however soon the key came.
  if (view) view->leaving(shown, detail::video_dirty);
}

void changed(const Layout& l) {
  if (!(l == shown)) teletype::clear();  // a new page holds no text
  shown = l;
  if (leaving) {
    // Still the same page with the same picture (a register written again with
    // its value): nothing was left. A mode set that cleared the page was.
    const bool same = l == leaving->layout && decode_now(l).pixels == leaving->frame.pixels;
    if (!same) save_screen(leaving->frame);
    leaving.reset();
  }
  sync_view(l);
}

void cursor_moved(int row, int col) {
  if (shown.kind == Layout::graphics) teletype::cursor(row, col);
  text_view::move_cursor(shown, row, col);
}

void text_drawn(int x, int y, std::string_view text) {
  if (shown.kind != Layout::graphics || shown.width <= 0 || shown.height <= 0) return;
  // The cell the text screen would have there, 25 rows of 80.
  const auto cell = [](long at, long page, int cells) { return int(at * cells / page); };
  teletype::place(cell(std::clamp(y, 0, shown.height - 1), shown.height, teletype::rows),
                  cell(std::clamp(x, 0, shown.width - 1), shown.width, teletype::columns), text);
}

void console_output(std::string_view bytes) {
  if (shown.kind != Layout::graphics || bytes.empty()) return;
  teletype::write(bytes);
  // The bytes went to the terminal over the picture too: the view draws anew.
  detail::video_dirty = true;
}

void interrupted() {
  fall_back();
  if (view && shown.kind == Layout::graphics) view->interrupted(shown);
}

void poll() {
  const bool stored = detail::video_dirty;
  const bool due = view && view->due.load(std::memory_order_relaxed);
  if (!stored && !due) return;
  if (due) fall_back();
  if (shown.kind != Layout::graphics || !view) {
    if (stored && !host::terminal::in_alternate_screen()) sync_text(shown);
    return;
  }
  if (view->refresh(shown, stored)) detail::video_dirty = false;
}

void key_wait() {
  fall_back();
  if (shown.kind == Layout::graphics || detail::video_dirty) sync_view(shown);
}

void shutdown() {
  std::string why;
  if (view) {
    if (shown.kind == Layout::graphics) view->leaving(shown, detail::video_dirty);
    view->close();
    if (view->failed(why)) cannot_work(view_row, why, view->lost());  // failed by now: said
  }
  leaving.reset();
  if (detail::video_dirty) sync_text(shown);
  if (shown.kind == Layout::graphics) save_screen(decode_now(shown));
  host::terminal::leave_alternate_screen();
}

namespace {
void at_dos_point(DosPoint point) {
  switch (point) {
    case DosPoint::output:
      poll();
      break;
    case DosPoint::key_wait:
      key_wait();
      break;
    case DosPoint::woken:
      interrupted();
      break;
  }
}
}  // namespace

}  // namespace display

void display_power_on() {
  dos_point.subscribe(display::at_dos_point);
  console_text.subscribe(display::console_output);
}

void display_power_off() { display::shutdown(); }

void drawn_text(int x, int y, std::string_view text) { display::text_drawn(x, y, text); }

Frame current_frame() {
  power_on();
  return display::decode_now(display::shown);
}

}  // namespace pc
