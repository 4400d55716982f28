// The terminal's answers to what it can show, asked once in one bounded
// exchange for every view that draws in it: whether it shows kitty graphics
// and sixel graphics.
#include <string>
#include <string_view>

#include "board/events.h"
#include "host/terminal.h"
#include "video/views/view.h"

namespace pc::display {

namespace {

// How long a terminal may take to answer the attributes query.
constexpr int answer_ms = 250;

// Both questions at once: the kitty query is answered first by a terminal
// that has the protocol and ignored by others, and every terminal answers the
// attributes query; its answer ends the exchange.
constexpr std::string_view graphics_query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";

// The attributes answer in bytes, if whole: where it starts and how long it
// is, and whether it lists attribute 4 (sixel graphics). False when no whole
// answer is there.
struct Attributes {
  std::size_t at = 0, length = 0;
  bool sixel = false;
};

bool find_attributes(std::string_view b, Attributes& a) {
  for (std::size_t at = b.find("\x1b[?"); at != std::string_view::npos;
       at = b.find("\x1b[?", at + 1)) {
    std::size_t i = at + 3;
    bool sixel = false;
    int param = 0;
    bool digits = false;
    for (; i < b.size(); ++i) {
      const char c = b[i];
      if (c >= '0' && c <= '9') {
        param = param * 10 + (c - '0');
        digits = true;
        if (param > 9999) break;
      } else if (c == ';' || c == 'c') {
        sixel |= digits && param == 4;
        param = 0;
        digits = false;
        if (c == 'c') {
          a = {at, i + 1 - at, sixel};
          return true;
        }
      } else {
        break;
      }
    }
  }
  return false;
}

bool graphics_answer(std::string_view bytes, std::size_t& at, std::size_t& length) {
  Attributes a;
  if (!find_attributes(bytes, a)) return false;
  at = a.at;
  length = a.length;
  const std::size_t k = bytes.rfind("\x1b_G", a.at);
  if (k != std::string_view::npos) {
    const std::size_t end = bytes.find("\x1b\\", k);
    if (end != std::string_view::npos && end < a.at) {
      at = k;
      length = a.at + a.length - k;
    }
  }
  return true;
}

struct Answered {
  bool kitty = false, sixel = false;
  bool unused = false;  // asked for kitty, not yet taken for sixel
} answered;

void ask_terminal() {
  answered = {};
  if (!host::terminal::one_terminal()) return;
  std::string typed, got;
  const bool ok = host::terminal::ask(graphics_query, graphics_answer, answer_ms, typed, got);
  give_back_typed(typed);
  Attributes a;
  if (!ok || !find_attributes(got, a)) return;
  answered.sixel = a.sixel;
  const std::size_t ok_at = got.find(";OK\x1b\\");
  answered.kitty = got.rfind("\x1b_Gi=31;", 0) == 0 && ok_at < a.at;
}

}  // namespace

bool terminal_shows_kitty() {
  ask_terminal();
  answered.unused = true;
  return answered.kitty;
}

bool terminal_shows_sixel() {
  if (!answered.unused) ask_terminal();
  answered.unused = false;
  return answered.sixel;
}

}  // namespace pc::display
