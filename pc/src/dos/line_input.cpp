#include "dos/line_input.h"

#include <algorithm>
#include <cstring>

#include "board/events.h"
#include "dos/ctrl_break.h"
#include "dos/keyboard.h"
#include "host/terminal.h"
#include "pc/cp866.h"

namespace pc::dos::line_input {

namespace {

using keyboard::ahead;
using keyboard::raw_byte;

std::string line_rest;
std::size_t line_taken = 0;  // how much of line_rest the stream has taken
std::FILE* line_stream = nullptr;
std::string prompt;  // what the program printed since its last line end: the question

void echo(const std::string& s) {
  host::write_all(1, s.data(), s.size());
  line_echoed(s);
}

// The rest of a character typed on the terminal, begun by byte b: the whole
// UTF-8 sequence its lead byte announces, or b alone when the bytes after it
// do not complete one (they stay to be read).
std::string typed_unit(int b) {
  std::string unit(1, char(b));
  const std::size_t len = std::size_t(utf8_length(static_cast<unsigned char>(b)));
  while (unit.size() < len) {
    int c = raw_byte(-1);
    if (c == keyboard::interrupted) {
      ctrl_break::check();
      continue;
    }
    if (c < 0 || (c & 0xC0) != 0x80) {
      if (c >= 0) ahead().push_front(char(c));
      break;
    }
    unit += char(c);
  }
  if (unit.size() < len) {
    ahead().insert(ahead().begin(), unit.begin() + 1, unit.end());
    unit.resize(1);
  }
  return unit;
}

// How a typed character shows as it is typed: as the card draws what the
// line will hold, or, for a character the code page lacks (the line is then
// refused), as typed when the terminal can only print it. Never a byte the
// terminal would act on.
std::string typed_echo(const std::string& unit) {
  const unsigned char b = static_cast<unsigned char>(unit[0]);
  if (unit.size() == 1) return b == '\t' ? std::string("\t") : cp866_glyph(b);
  bool lacking = false;
  const std::string k = utf8_to_cp866(unit, &lacking);
  if (k.size() == 1) return cp866_glyph(static_cast<unsigned char>(k[0]));
  char32_t c = b & (0xFF >> (unit.size() + 1));
  for (std::size_t i = 1; i < unit.size(); ++i) c = c << 6 | (unit[i] & 0x3F);
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (lacking && c >= 0xA0 && c >= least[unit.size()] && c <= 0x10FFFF &&
      !(c >= 0xD800 && c <= 0xDFFF))
    return unit;
  std::string shown;
  for (char byte : unit) shown += cp866_glyph(static_cast<unsigned char>(byte));
  return shown;
}

// What a keystroke does to the line being typed.
struct Edit {
  enum Kind { none, enter, rub_out, end, text } kind = none;
  std::string unit;  // text: the character, as UTF-8
};

// A PC key typed in a view.
Edit edit_of(Key k) {
  if (k.ch == 0) return {k.scan == 0x4B ? Edit::rub_out : Edit::none, {}};
  if (k.ch == 0x0D) return {Edit::enter, {}};
  if (k.ch == 0x08 || k.ch == 0x7F) return {Edit::rub_out, {}};
  if (k.ch == 0x04 || k.ch == 0x1A) return {Edit::end, {}};
  if (k.ch < 0x20 && k.ch != '\t') return {};
  return {Edit::text, cp866_to_utf8(std::string(1, char(k.ch)))};
}

// A keystroke on the terminal, begun by byte b. Left takes back a character
// as Backspace does; the other extended keys, and Esc, do nothing here.
Edit edit_of_byte(int b) {
  if (b == '\r' || b == '\n') return {Edit::enter, {}};
  if (b == 0x1B) return {keyboard::terminal_key() == 0x4B ? Edit::rub_out : Edit::none, {}};
  if (b == 0x7F || b == 0x08) return {Edit::rub_out, {}};
  if (b == 0x04 || b == 0x1A) return {Edit::end, {}};
  if (b < 0x20 && b != '\t') return {};
  return {Edit::text, typed_unit(b)};
}

// A line holds at most this many characters, as DOS's buffered input held
// 255: enough for the longest path the host takes. The rest of a longer line
// is dropped up to its end, so that no line grows memory.
constexpr std::size_t max_line = 4096;

// A line as it is read from a pipe or file: its bytes up to the bound (in
// characters, and in bytes for input that is not UTF-8), its line end always.
struct BoundedLine {
  std::string& line;
  std::size_t chars = 0;
  bool full = false;

  void add(char c) {
    if (c == '\n') {
      line += c;
      return;
    }
    if (full) return;
    const bool lead = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if ((lead && chars == max_line) || line.size() == 4 * max_line) {
      full = true;
      return;
    }
    chars += lead;
    line += c;
  }
};

// Fills line_rest with the next line of standard input (code page 866, with
// its '\n'); false at the end of input.
bool read_line() {
  keyboard::read_began();
  ctrl_break::check();
  dos_point(DosPoint::key_wait);
  const bool tty_in = host::terminal::keys_from_terminal();
  std::string& line = line_rest;  // built in place: a long line is kept once
  line.clear();
  line_taken = 0;
  std::string units;  // the length of each character typed with editing
  BoundedLine piped{line};
  for (;;) {
    int b = raw_byte(-1);
    if (b == keyboard::interrupted) {
      ctrl_break::check();
      continue;
    }
    Edit edit;
    if (b == keyboard::queued) {
      edit = edit_of(keyboard::take_queued());
      // Without a terminal nothing is echoed, and the line ends at the Enter.
      if (!tty_in && edit.kind == Edit::enter) {
        line += '\n';
        break;
      }
    } else if (b < 0) {
      break;
    } else if (!tty_in) {
      piped.add(char(b));
      if (b == '\n') break;
      // The rest of what was read up to the line end at once.
      auto end = std::find(ahead().begin(), ahead().end(), '\n');
      const bool whole = end != ahead().end();
      if (whole) ++end;
      std::for_each(ahead().begin(), end, [&](char c) { piped.add(c); });
      ahead().erase(ahead().begin(), end);
      if (whole) break;
      continue;
    } else {
      edit = edit_of_byte(b);
    }
    switch (edit.kind) {
      case Edit::none:
        continue;
      case Edit::enter: {
        echo("\r\n");
        line += '\n';
        bool lacking = false;
        utf8_to_cp866_in_place(line, &lacking);
        if (!lacking) return true;
        // A name or number with such a character would silently become
        // another one: the question is asked again.
        echo(cp866_to_utf8("Символ не из кодовой страницы 866, повторите ввод\r\n"_cp866 + prompt));
        line.clear();
        units.clear();
        continue;
      }
      case Edit::rub_out:
        if (units.empty()) continue;
        line.resize(line.size() - std::size_t(units.back()));
        units.pop_back();
        if (tty_in) echo("\b \b");
        continue;
      case Edit::end:
        if (!line.empty()) continue;
        // The end of the input: keys typed after it are not read, whether or
        // not the terminal had already passed them on.
        keyboard::end_input();
        break;
      case Edit::text:
        // A full line takes no more, as DOS's line input did: the bell.
        if (units.size() == max_line) {
          if (tty_in) echo("\a");
          continue;
        }
        line += edit.unit;
        units += char(edit.unit.size());
        if (tty_in) echo(typed_echo(edit.unit));
        continue;
    }
    break;
  }
  if (line.empty()) return false;
  utf8_to_cp866_in_place(line);
  return true;
}

ssize_t line_cookie_read(void*, char* buf, std::size_t size) {
  // Taken from an offset, so that a long line costs its length, not its square.
  if (line_taken == line_rest.size()) {
    line_rest.clear();
    line_taken = 0;
    if (!read_line()) return 0;
  }
  std::size_t n = std::min(size, line_rest.size() - line_taken);
  std::memcpy(buf, line_rest.data() + line_taken, n);
  line_taken += n;
  // A long line is let go as soon as the stream has it all.
  if (line_taken == line_rest.size() && line_rest.capacity() > (std::size_t(1) << 16)) {
    std::string().swap(line_rest);
    line_taken = 0;
  }
  return ssize_t(n);
}

}  // namespace

std::FILE* stream() {
  if (!line_stream) {
    cookie_io_functions_t io{};
    io.read = line_cookie_read;
    line_stream = fopencookie(nullptr, "r", io);
  }
  return line_stream;
}

std::size_t left() { return line_rest.size() - line_taken; }

void printed(const std::string& text) {
  const std::size_t end = text.rfind('\n');
  prompt = end == std::string::npos ? prompt + text : text.substr(end + 1);
  if (prompt.size() > 512) prompt.erase(0, prompt.size() - 512);
}

void fresh() {
  line_rest.clear();
  line_taken = 0;
  if (line_stream) std::fclose(line_stream);
  line_stream = nullptr;
}

}  // namespace pc::dos::line_input
