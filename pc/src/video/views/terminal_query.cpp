// The terminal's answers to what it can show, asked once in one bounded
// exchange for every view that draws in it: kitty graphics, sixel graphics and
// the largest sixel image, the text area and the cell in pixels, synchronized
// output. Inside tmux or screen the questions go to the terminal outside it,
// through the multiplexer's passthrough.
#include <time.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "board/events.h"
#include "board/reports.h"
#include "host/terminal.h"
#include "video/views/view.h"

namespace pc::display {

namespace {

// How long a terminal may take to answer the attributes query.
constexpr int answer_ms = 250;

// Every question at once, the attributes query last: a terminal answers them
// in order, each it knows, and every terminal answers the attributes query, so
// that its answer ends the exchange. The largest sixel image, the text area in
// pixels, the cell in pixels, the text area in cells, whether mode 2026 is
// known, then the kitty query (answered only by a terminal that has the
// protocol) just before the attributes.
constexpr std::string_view size_questions = "\x1b[?2;1;0S\x1b[14t\x1b[16t\x1b[18t\x1b[?2026$p";
constexpr std::string_view kitty_query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::string_view attributes_query = "\x1b[c";
// Inside tmux: whether the terminal places images by the cells of text that
// stand for them (which tmux keeps in the pane), asked as the kitty query is.
constexpr std::string_view placeholder_query = "\x1b_Gi=32,s=1,v=1,a=q,t=d,f=24,U=1;AAAA\x1b\\";
// The multiplexer's own name, asked of it (not passed through): tmux answers
// with 84, screen with 83.
constexpr std::string_view secondary_query = "\x1b[>c";
constexpr int tmux_id = 84;

// One answer of the terminal's, by its shape: a control sequence (CSI, with
// its private marker, parameters, intermediates and final) or kitty's APC
// string. Where it ends; 0 when the bytes at `at` are not a whole answer.
struct Answer {
  char marker = 0, intermediate = 0, final = 0;
  int params[4] = {};
  int count = 0;
  bool kitty_ok = false, kitty = false, attributes_sixel = false;
  int kitty_id = 0;
};

std::size_t read_answer(std::string_view b, std::size_t at, Answer& a) {
  a = {};
  if (b.compare(at, 3, "\x1b_G") == 0) {
    const std::size_t end = b.find("\x1b\\", at);
    if (end == std::string_view::npos) return 0;
    a.kitty = true;
    a.kitty_ok = b.substr(at, end - at).ends_with(";OK");
    if (b.compare(at, 8, "\x1b_Gi=31;") == 0) a.kitty_id = 31;
    if (b.compare(at, 8, "\x1b_Gi=32;") == 0) a.kitty_id = 32;
    return end + 2;
  }
  if (b.compare(at, 2, "\x1b[") != 0) return 0;
  std::size_t i = at + 2;
  if (i < b.size() && (b[i] == '?' || b[i] == '>')) a.marker = b[i++];
  int param = 0;
  bool digits = false;
  for (; i < b.size(); ++i) {
    const char c = b[i];
    if (c >= '0' && c <= '9') {
      param = param * 10 + (c - '0');
      digits = true;
      if (param > 99999) return 0;
    } else if (c == ';' || (c >= 0x40 && c <= 0x7e) || c == '$') {
      if (a.marker == '?' && digits && param == 4) a.attributes_sixel = true;
      if (a.count < 4) a.params[a.count] = digits ? param : 0;
      ++a.count;
      param = 0;
      digits = false;
      if (c == '$') {
        if (i + 1 >= b.size()) return 0;
        a.intermediate = '$';
        a.final = b[++i];
        return a.final == 'y' ? i + 1 : 0;
      }
      if (c != ';') {
        a.final = c;
        return i + 1;
      }
    } else {
      return 0;
    }
  }
  return 0;
}

bool is_attributes(const Answer& a) { return a.marker == '?' && a.final == 'c'; }
bool is_secondary(const Answer& a) { return a.marker == '>' && a.final == 'c'; }

// Set while the multiplexer is asked its name: its answer that it is tmux ends
// the exchange too (tmux drops the questions passed through as screen's).
bool asking_name = false;

// A shape the questions are answered with (a key's sequence is none).
bool is_ours(const Answer& a) {
  return a.kitty || (a.marker == '?' && (a.final == 'S' || a.final == 'y')) ||
         (a.marker == 0 && a.final == 't') || is_attributes(a) || is_secondary(a);
}

// The exchange's answers from the first to the attributes: where they start
// and how long they run, keys typed between them included (taken out later).
bool graphics_answer(std::string_view bytes, std::size_t& at, std::size_t& length) {
  std::size_t first = std::string_view::npos;
  for (std::size_t i = bytes.find('\x1b'); i != std::string_view::npos;
       i = bytes.find('\x1b', i + 1)) {
    Answer a;
    const std::size_t end = read_answer(bytes, i, a);
    if (end == 0) continue;
    // Only shapes the questions are answered with start the answers.
    if (!is_ours(a)) continue;
    if (first == std::string_view::npos) first = i;
    if (is_attributes(a) ||
        (asking_name && is_secondary(a) && a.count >= 1 && a.params[0] == tmux_id)) {
      at = first;
      length = end - first;
      return true;
    }
    i = end - 1;
  }
  return false;
}

TerminalSays said;
bool asked = false;

// The answers, each by its shape; what is none of them goes back as keys.
void take_answers(const std::string& got, std::string& typed) {
  for (std::size_t i = 0; i < got.size();) {
    Answer a;
    const std::size_t end = got[i] == '\x1b' ? read_answer(got, i, a) : 0;
    if (end == 0 || !is_ours(a)) {
      // A key typed meanwhile, sequence and all.
      typed.append(got, i, end == 0 ? 1 : end - i);
      i = end == 0 ? i + 1 : end;
      continue;
    }
    const int* p = a.params;
    if (a.kitty) {
      if (a.kitty_id == 31) said.kitty = a.kitty_ok;
      if (a.kitty_id == 32) said.placeholders = a.kitty_ok;
    } else if (is_secondary(a)) {
      if (a.count >= 1) said.multiplexer_id = a.params[0];
    } else if (is_attributes(a)) {
      said.answered = true;
      said.sixel = a.attributes_sixel;
    } else if (a.marker == '?' && a.final == 'S' && a.count >= 4 && p[0] == 2 && p[1] == 0) {
      said.sixel_max = {p[2], p[3]};
    } else if (a.marker == '?' && a.final == 'y' && a.count >= 2 && p[0] == 2026) {
      said.sync = p[1] == 1 || p[1] == 2;
    } else if (a.marker == 0 && a.final == 't' && a.count >= 3) {
      const monitor::Size s{p[2], p[1]};  // height first
      if (p[0] == 4) said.area = s;
      if (p[0] == 6) said.cell = s;
      if (p[0] == 8) said.cells = s;
    }
    i = end;
  }
}

// The cell, and whether the sixel area is the text area, from the answers and
// the kernel's size when they came.
void derive(const host::terminal::Size& k) {
  if (said.cell.width > 0 && said.cell.height > 0) {
    said.cell_size = said.cell;
  } else if (said.area.width > 0 && said.area.height > 0) {
    const int cols = said.cells.width > 0 ? said.cells.width : k.cols;
    const int rows = said.cells.height > 0 ? said.cells.height : k.rows;
    said.cell_size = {said.area.width / cols, said.area.height / rows};
  }
  const monitor::Size m = said.sixel_max;
  if (m.width <= 0 || m.height <= 0) return;
  // A sixel area of whole cells, within two cells of the kernel's pixels
  // (which may hold the terminal's border), is the text area: its cells are
  // the cell. Else it is a limit of the terminal's own (xterm's 1000 x 1000).
  const auto area = [](int length, int cells, int pixels) {
    return length % cells == 0 &&
           (pixels == 0 || (pixels >= length && pixels - length < 2 * (length / cells)));
  };
  const bool w = area(m.width, k.cols, k.xpixel), h = area(m.height, k.rows, k.ypixel);
  if (w && said.cell_size.width <= 0) said.cell_size.width = m.width / k.cols;
  if (h && said.cell_size.height <= 0) said.cell_size.height = m.height / k.rows;
  if (!w || !h) said.sixel_cap = m;
}

host::terminal::Multiplexer multiplexer = host::terminal::Multiplexer::none;

// The questions as they go through the multiplexer there is now.
std::string questions() {
  std::string q(size_questions);
  q += kitty_query;
  if (host::terminal::multiplexer() == host::terminal::Multiplexer::tmux) q += placeholder_query;
  q += attributes_query;
  return host::terminal::pass_through(q);
}

long long ms_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

void ask_terminal() {
  if (asked) return;
  asked = true;
  said = {};
  if (!host::terminal::one_terminal()) {
    multiplexer = host::terminal::multiplexer();
    return;
  }
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::string typed, got;
  bool ok = false;
  if (host::terminal::multiplexer_unsure()) {
    // The multiplexer's name with the questions as screen takes them, within
    // the one wait: screen answers both; tmux its name only, and then gets
    // the questions its own way in what is left of the wait.
    asking_name = true;
    ok = host::terminal::ask(std::string(secondary_query) + questions(), graphics_answer, answer_ms,
                             typed, got);
    asking_name = false;
    if (ok) take_answers(got, typed);
    const bool tmux = said.multiplexer_id == tmux_id;
    host::terminal::multiplexer_is(tmux ? host::terminal::Multiplexer::tmux
                                        : host::terminal::Multiplexer::screen);
    const long long left = answer_ms - ms_since(start);
    if (tmux && left > 0) {
      got.clear();
      ok = host::terminal::ask(questions(), graphics_answer, int(left), typed, got);
      if (ok) take_answers(got, typed);
    }
  } else {
    ok = host::terminal::ask(questions(), graphics_answer, answer_ms, typed, got);
    if (ok) take_answers(got, typed);
  }
  multiplexer = host::terminal::multiplexer();
  give_back_typed(typed);
  derive(host::terminal::size());
  if (said.answered || multiplexer != host::terminal::Multiplexer::tmux) return;
  // tmux answers for itself at once; nothing from outside it means it holds
  // passthrough back (allow-passthrough off, its default).
  said.held_back = true;
}

}  // namespace

const TerminalSays& terminal_said() { return said; }

const TerminalSays& terminal_says() {
  ask_terminal();
  return said;
}

const char* const held_back =
    "tmux lets no images through; `tmux set -g allow-passthrough on` lets them";

// `auto` asks kitty's row first: said there, once.
bool terminal_shows_kitty() {
  const TerminalSays& t = terminal_says();
  static bool said_held = false;
  if (t.held_back && !said_held) {
    said_held = true;
    report_device(std::string(held_back) + "; graphics is shown in braille");
  }
  return t.kitty;
}
bool terminal_shows_sixel() { return terminal_says().sixel; }

}  // namespace pc::display
