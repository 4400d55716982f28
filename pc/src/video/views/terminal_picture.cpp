// What the views in the terminal's alternate screen share: entering and leaving
// it, the terminal's size, a whole new drawing after a stop or a resize, and
// the pace of the drawings in between.
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "board/events.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "pc/cp866.h"
#include "video/teletype.h"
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

namespace {

// The answer to the attributes query (ESC [ ? ... c), whole: no key has its
// shape, so that one that comes after the wait is dropped, never a key (as
// the cursor's report would be: a modified F3 is ESC [ 1 ; n R).
bool attributes_report(std::string_view b, std::size_t& at, std::size_t& length) {
  for (std::size_t i = b.find("\x1b[?"); i != std::string_view::npos; i = b.find("\x1b[?", i + 1)) {
    std::size_t j = i + 3;
    while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';')) ++j;
    if (j < b.size() && b[j] == 'c') {
      at = i;
      length = j + 1 - i;
      return true;
    }
  }
  return false;
}

// How long tmux may take to answer.
constexpr int sync_ms = 100;

}  // namespace

bool TerminalPicture::send_image(const std::string& place, const std::string& image) {
  const host::terminal::Multiplexer m = host::terminal::multiplexer();
  if (m == host::terminal::Multiplexer::none) return send(place + image);
  if (m == host::terminal::Multiplexer::tmux && !image.empty() && host::terminal::one_terminal()) {
    // tmux writes a passthrough where the terminal's cursor is, and moves it
    // to the pane's cursor only once it has taken what came before: its own
    // answer to the attributes query, given in turn, says it has.
    std::string typed, got;
    host::terminal::ask(place + "\x1b[c", attributes_report, sync_ms, typed, got);
    if (!typed.empty()) give_back_typed(typed);
    return send(host::terminal::pass_through(image));
  }
  return send(place + host::terminal::pass_through(image));
}

// Only a terminal of our own: a multiplexer draws its screen itself.
void TerminalPicture::begin_frame() {
  if (terminal_said().sync && host::terminal::multiplexer() == host::terminal::Multiplexer::none)
    send("\x1b[?2026h");
}

void TerminalPicture::end_frame() {
  if (terminal_said().sync && host::terminal::multiplexer() == host::terminal::Multiplexer::none)
    send("\x1b[?2026l");
}

bool TerminalPicture::fresh_cells(std::string& out) {
  bool fresh = new_size(out);
  if (text_ != teletype::version()) {
    // Its bytes went to the terminal as they are, over the picture: all anew.
    text_ = teletype::version();
    if (!fresh) out += host::terminal::clear_screen;
    fresh = true;
  }
  return fresh;
}

int TerminalPicture::words_under(std::string& out) {
  const int cols = size().cols, rows = size().rows;
  std::vector<std::string> words = teletype::lines();
  // The picture keeps half the terminal at least; the last lines are shown.
  const std::size_t shown = std::min(words.size(), std::size_t(rows / 2));
  words.erase(words.begin(), words.end() - std::ptrdiff_t(shown));
  for (std::size_t i = 0; i < words.size(); ++i) {
    out += host::terminal::cursor_to(rows - int(shown) + int(i), 0);
    for (std::size_t c = 0; c < words[i].size() && int(c) < cols; ++c)
      out += cp866_glyph(std::uint8_t(words[i][c]));
  }
  return int(shown);
}

void TerminalPicture::send_row(std::string& out, std::vector<std::string>& shown, std::size_t r,
                               std::string line, int row, int col) {
  if (line == shown[r]) return;
  out += host::terminal::cursor_to(row, col);
  out += line;
  shown[r] = std::move(line);
  if (out.size() >= 65536) {
    send(out);
    out.clear();
  }
}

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
  begin_frame();
  draw(page);
  end_frame();
  current_ = true;
  waiting_.clear();  // an image made before is of an older picture
  drawn_now();
  return true;
}

void TerminalPicture::leaving(const Layout& page, bool stored) {
  if (stored) current_ = false;
  if (current_ || !entered_ || !host::terminal::in_alternate_screen() || host::output_failed())
    return;
  begin_frame();
  draw(page);
  end_frame();
  current_ = true;
  waiting_.clear();
}

void TerminalPicture::place(std::string& out, const Layout& l, monitor::Size cap) {
  const bool fresh = new_size(out);
  if (!fresh && picture_.width > 0) return;
  const host::terminal::Size t = size();
  const TerminalSays& says = terminal_said();
  // Each side of the cell as the terminal says it, else as the kernel does,
  // else as a cell twice as high as wide.
  int cw = says.cell_size.width, ch = says.cell_size.height;
  if (cw <= 0 && t.xpixel > 0) cw = t.xpixel / t.cols;
  if (ch <= 0 && t.ypixel > 0) ch = t.ypixel / t.rows;
  if (cw <= 0 && ch > 0) cw = std::max(ch / 2, 1);
  if (ch <= 0 && cw > 0) ch = 2 * cw;
  // A cell larger than the largest picture says nothing more (and keeps the
  // products below in range).
  cw = std::min(cw, monitor::largest.width);
  ch = std::min(ch, monitor::largest.height);
  if (cw > 0 && ch > 0 && t.rows > 1) {
    int w = std::min(t.cols * cw, monitor::largest.width);
    int h = std::min((t.rows - 1) * ch, monitor::largest.height);
    if (cap.width > 0 && cap.height > 0) {
      w = std::min(w, cap.width);
      h = std::min(h, cap.height);
    }
    picture_ = monitor::fit(w, h);
    const int col0 = (t.cols * cw - picture_.width) / 2 / cw;
    const int row0 = ((t.rows - 1) * ch - picture_.height) / 2 / ch;
    place_ = host::terminal::cursor_to(row0, col0);
    cell_ = {cw, ch};
    place_at_ = {col0, row0};
  } else {
    picture_ = monitor::picture(l.width, l.height);
    place_ = "\x1b[H";
    cell_ = {};
    place_at_ = {};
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
  if (stored) current_ = false;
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
  begin_frame();
  const bool whole = update(page);
  end_frame();
  if (!whole) return false;
  current_ = true;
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
    begin_frame();
    send_image(place_, waiting_);
    end_frame();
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
