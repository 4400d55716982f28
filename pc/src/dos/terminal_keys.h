// The keys of a PC keyboard that a terminal sends as escape sequences:
// arrows, Home, End, PgUp, PgDn, Ins, Del, F1 to F10 and Shift-Tab, in the
// usual xterm, VT and Linux console forms. DOS gives each as an extended key:
// 00h, then its scan code.
#pragma once
#include <cstddef>
#include <string_view>

namespace pc::dos::keys {

struct AfterEscape {
  enum Kind {
    more,  // the sequence may go on: look again with the next byte
    key,   // an extended key with this scan code
    esc,   // the ESC was the Esc key itself; the bytes after it are keys of their own
    none,  // a terminal sequence that is no PC key: dropped
  } kind;
  int scan = 0;
  std::size_t used = 0;  // bytes after the ESC that belong to it
};

// What the bytes that followed an ESC make of it. complete: no more bytes
// will come (the terminal paused, or the input ended).
AfterEscape after_escape(std::string_view bytes, bool complete);

}  // namespace pc::dos::keys
