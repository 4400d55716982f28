// What the views in the terminal's alternate screen share: entering and leaving
// it, the terminal's size, a whole new drawing after a stop or a resize, and
// the pace of the drawings in between.
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "host/signals.h"
#include "host/terminal.h"
#include "video/views/view.h"

namespace pc::display {

namespace {

// The view on the terminal now, and whether the terminal may show something
// else than it drew (set in the signal handlers).
TerminalPicture* live = nullptr;
volatile sig_atomic_t disturbed = 0;

void on_change() {
  disturbed = 1;
  if (live) live->due.store(true, std::memory_order_relaxed);
}

}  // namespace

TerminalPicture::TerminalPicture(Pace pace) : pace_(pace) {
  live = this;
  host::on_terminal_change(on_change);
}

TerminalPicture::~TerminalPicture() {
  if (live == this) live = nullptr;
}

bool TerminalPicture::send(const std::string& bytes) { return host::write_terminal(bytes); }

bool TerminalPicture::new_size(std::string& out) {
  const host::terminal::Size now = host::terminal::size();
  if (sized_ && now == size_) return false;
  sized_ = true;
  size_ = now;
  out += host::terminal::clear_screen;
  return true;
}

bool TerminalPicture::show(const Layout& page) {
  disturbed = 0;
  if (!host::terminal::in_alternate_screen()) {
    host::terminal::enter_alternate_screen();
    if (!host::terminal::in_alternate_screen()) return false;
    entered_ = true;
    sized_ = false;  // a clean, fitted drawing
  }
  draw(page);
  waiting_.clear();  // an image made before is of an older picture
  drawn_now();
  return true;
}

void TerminalPicture::place(std::string& out, const Layout& l) {
  const bool fresh = new_size(out);
  if (!fresh && picture_.width > 0) return;
  const host::terminal::Size t = size();
  if (t.xpixel > 0 && t.ypixel > 0 && t.rows > 1) {
    const int cw = std::max(t.xpixel / t.cols, 1), ch = std::max(t.ypixel / t.rows, 1);
    picture_ = monitor::fit(std::min(t.cols * cw, monitor::largest.width),
                            std::min((t.rows - 1) * ch, monitor::largest.height));
    const int col0 = (t.cols * cw - picture_.width) / 2 / cw;
    const int row0 = ((t.rows - 1) * ch - picture_.height) / 2 / ch;
    place_ = host::terminal::cursor_to(row0, col0);
  } else {
    picture_ = monitor::picture(l.width, l.height);
    place_ = "\x1b[H";
  }
}

void TerminalPicture::hide() {
  entered_ = false;
  host::terminal::leave_alternate_screen();
}

bool TerminalPicture::stale() const {
  return disturbed || (entered_ && !host::terminal::in_alternate_screen());
}

bool TerminalPicture::refresh(const Layout& page, bool stored) {
  if (stale()) {
    interrupted(page);
    return true;
  }
  // Nothing to show it on (standard output is no terminal): as cheap as can be.
  if (!host::terminal::in_alternate_screen()) return true;
  return pace_.made_elsewhere ? paced_elsewhere(page, stored) : paced(page, stored);
}

// By the clock, while memory is stored into.
bool TerminalPicture::paced(const Layout& page, bool stored) {
  if (!stored || !time_to_draw()) return false;
  if (pace_.whole_images && terminal_busy()) return false;
  if (!update(page)) return false;
  drawn_now();
  return true;
}

// When the view's thread says: the image made meanwhile goes out once the
// terminal has taken the last, and the page stored into is handed over.
bool TerminalPicture::paced_elsewhere(const Layout& page, bool stored) {
  if (!due.load(std::memory_order_relaxed)) return false;
  due.store(false, std::memory_order_relaxed);
  if (waiting_.empty()) made(waiting_);
  if (!waiting_.empty()) {
    if (pace_.whole_images && terminal_busy()) return false;
    send(place_ + waiting_);
    waiting_.clear();
  }
  return stored && update(page);
}

void TerminalPicture::interrupted(const Layout& page) {
  if (!host::output_failed() && stale()) {
    // The terminal was given back at a stop, or changed its size: all anew.
    sized_ = false;
    show(page);
  }
}

void TerminalPicture::close() { hide(); }

bool TerminalPicture::time_to_draw() const {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - drawn_at_.tv_sec) * 1000LL + (now.tv_nsec - drawn_at_.tv_nsec) / 1000000 >=
         pace_.every_ms;
}

bool TerminalPicture::terminal_busy() {
  int queued = 0;
  return ::ioctl(1, TIOCOUTQ, &queued) == 0 && queued > 0;
}

void TerminalPicture::drawn_now() { clock_gettime(CLOCK_MONOTONIC, &drawn_at_); }

}  // namespace pc::display
