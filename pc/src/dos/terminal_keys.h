// The keys of a PC keyboard that a terminal sends as escape sequences:
// arrows, Home, End, PgUp, PgDn, Ins, Del, F1 to F10 and Shift-Tab, in the
// usual xterm, VT and Linux console forms. DOS gives each as an extended key:
// 00h, then its scan code. The terminal's answers to questions (device
// attributes, sizes, graphics) are sequences too, of no key.
#pragma once
#include <cstddef>
#include <string_view>

namespace pc::dos::keys {

struct AfterEscape {
  enum Kind {
    more,    // the sequence may go on: look again with the next byte
    key,     // an extended key with this scan code
    esc,     // the ESC was the Esc key itself; the bytes after it are keys of their own
    none,    // a terminal sequence that is no PC key: dropped
    string,  // a terminal's string (kitty graphics' APC): dropped up to its ESC '\'
  } kind;
  int scan = 0;
  std::size_t used = 0;  // bytes after the ESC that belong to it
  // more: surely a sequence, not the Esc key and keys typed after it; a
  // pause (a slow line sends an answer in pieces) does not end it yet.
  bool under_way = false;
};

// What the bytes that followed an ESC make of it. complete: no more bytes
// will come (the terminal paused, or the input ended).
AfterEscape after_escape(std::string_view bytes, bool complete);

// The bytes of a terminal's string between its introducer and its ESC '\'.
inline bool in_string(char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace pc::dos::keys
