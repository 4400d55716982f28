// Line input of the DOS console (pc::dos::scanf and getchar on standard input,
// not a terminal) against glibc's scanf on a memory stream of the same bytes:
// every conversion's result and stored value, and then the rest of the input.
//
// The console reads standard input a line at a time and turns each line from
// UTF-8 into code page 866 (bytes that are no character of the code page pass
// unchanged); the reference stream is built the same way, line by line, with
// the code page table taken from iconv, not from the console's own table.
//
// Key reads (with and without echo) take keystrokes from what line input has
// not taken; what the echo shows is compared too.
//
// Input layout: byte 0 gives the number of reads (1 to 8), the next bytes one
// read each (the byte modulo 10), the rest is standard input.
#pragma once
#include <iconv.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pc/console.h"

namespace fuzzcheck {

namespace console_detail {

struct Script {
  std::vector<int> reads;
  std::string input;
};

inline Script parse(const std::uint8_t* data, std::size_t size) {
  Script s;
  if (size == 0) return s;
  std::size_t count = 1 + (data[0] & 7), i = 1;
  for (; i < size && s.reads.size() < count; ++i) s.reads.push_back(data[i] % 10);
  s.input.assign(reinterpret_cast<const char*>(data) + i, size - i);
  return s;
}

// Code point -> code page 866 byte, from glibc's converter.
inline const std::map<char32_t, unsigned char>& cp866_table() {
  static const std::map<char32_t, unsigned char> table = [] {
    std::map<char32_t, unsigned char> t;
    iconv_t cd = iconv_open("UTF-32LE", "CP866");
    if (cd == iconv_t(-1)) std::abort();
    for (int b = 0x80; b < 0x100; ++b) {
      char in = char(b);
      unsigned char out[8] = {};
      char* ip = &in;
      char* op = reinterpret_cast<char*>(out);
      std::size_t il = 1, ol = sizeof out;
      if (iconv(cd, &ip, &il, &op, &ol) != std::size_t(-1) && ol == 4) {
        char32_t c = char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 |
                     char32_t(out[3]) << 24;
        t[c] = static_cast<unsigned char>(b);
      }
    }
    iconv_close(cd);
    return t;
  }();
  return table;
}

// The UTF-8 sequence at line[i], taken by its lead byte's length and its
// continuation bytes (an overlong form spells its character, as the console
// takes it): its length, or 0 when it is no whole sequence of two bytes or
// more; c gets its code point.
inline std::size_t sequence_at(const std::string& line, std::size_t i, char32_t& c) {
  unsigned char b = static_cast<unsigned char>(line[i]);
  std::size_t len = b >= 0xF0 && b < 0xF8   ? 4
                    : b >= 0xE0 && b < 0xF0 ? 3
                    : b >= 0xC0 && b < 0xE0 ? 2
                                            : 1;
  if (len == 1 || i + len > line.size()) return 0;
  c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char t = static_cast<unsigned char>(line[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    c = c << 6 | (t & 0x3F);
  }
  return len;
}

// Whether a typed line has no character that code page 866 lacks.
inline bool line_holds_all(const std::string& line) {
  const auto& table = cp866_table();
  for (std::size_t i = 0; i < line.size();) {
    char32_t c = 0;
    std::size_t len = sequence_at(line, i, c);
    if (len && c >= 0x80 && !table.count(c)) return false;
    i += len ? len : 1;
  }
  return true;
}

// One line of typed UTF-8 as code page 866; a byte that starts no character
// of the code page passes as it is.
inline std::string line_to_cp866(const std::string& line) {
  const auto& table = cp866_table();
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    char32_t c = 0;
    std::size_t len = sequence_at(line, i, c);
    auto it = len ? table.find(c) : table.end();
    if (len && (c < 0x80 || it != table.end())) {
      out += c < 0x80 ? char(c) : char(it->second);
      i += len;
    } else {
      out += line[i++];
    }
  }
  return out;
}

// The keyboard as the console is meant to read it: line input takes whole
// lines (each turned into code page 866) through a stream of its own; a key
// read takes the next keystroke from what no line has taken, Enter as 0Dh, a
// UTF-8 character as its code page 866 byte (a byte that starts none as
// itself), 1Ah at the end of input, and the key read with echo shows it.
//
// On a terminal the bytes are keystrokes and a line is edited as it is typed:
// Enter (CR or LF) ends it and shows CR LF, Backspace or DEL takes back the
// last character and rubs it out on the screen, Ctrl-D or Ctrl-Z on an empty
// line ends the input (nothing typed after it is read), other control keys
// but Tab are ignored, and what is typed is shown as the card draws what the
// line holds (a character the code page lacks, as typed when printable). A terminal's key
// sequence (ESC [ ... final, ESC O letter, ESC [ [ letter) is one key: at a
// key read 00h and then its scan code (shown as its character when echoed;
// an echoed control key other than BEL, BS, TAB, LF and CR shows as the
// card's picture of it),
// in a line Left rubs out like Backspace and the rest do nothing; an ESC that
// starts no sequence is the Esc key, 1Bh. A control sequence with parameters
// no key has (anything but one or two numbers of at most two digits) and a
// terminal's string (ESC _ G ... ESC \, kitty graphics' answer) are no key
// and are dropped whole. Ctrl-@ (a NUL byte) is 00h 03h. A
// line with a character that code page 866 lacks is refused with a message.
struct Keyboard {
  std::string raw;
  std::size_t pos = 0;
  std::string line_rest;
  std::string echo;
  bool terminal = false;
  int scan_next = -1;  // the scan code a key read gives after an extended key's 00h

  // The key of the sequence whose ESC stands at pos - 1, moving pos past it:
  // a scan code, -1 for Esc alone, 0 for a sequence of no PC key.
  int sequence() {
    const std::string after = raw.substr(pos);
    auto take = [&](std::size_t n, int key) {
      pos += n;
      return key;
    };
    static const std::string letters = "ABCDHFPQRSZ";
    static const int letter_keys[] = {0x48, 0x50, 0x4D, 0x4B, 0x47, 0x4F,
                                      0x3B, 0x3C, 0x3D, 0x3E, 0x0F};
    auto letter = [&](char c) {
      std::size_t i = letters.find(c);
      return i == std::string::npos ? 0 : letter_keys[i];
    };
    if (after.size() >= 2 && after[0] == '_' && after[1] == 'G') {
      // A terminal's string: up to its ESC '\\'; any other byte, an ESC
      // too, ends it and is read again.
      std::size_t j = 2;
      while (j < after.size() && after[j] >= 0x20 && after[j] <= 0x7E) ++j;
      if (j + 1 < after.size() && after[j] == '\x1B' && after[j + 1] == '\\') j += 2;
      return take(j, 0);
    }
    if (after.size() < 2 || (after[0] != '[' && after[0] != 'O')) return -1;
    if (after[0] == 'O') return take(2, letter(after[1]));
    if (after[1] == '[') {
      if (after.size() > 2 && after[2] >= 'A' && after[2] <= 'E')
        return take(3, 0x3B + after[2] - 'A');
      return take(2, 0);
    }
    std::size_t j = 1;
    while (j < after.size() && after[j] >= 0x20 && after[j] <= 0x3F) ++j;
    if (j == after.size() || after[j] < 0x40 || after[j] > 0x7E) return take(j, 0);
    // A key's parameters: none, or one or two numbers of at most two digits.
    const std::string params = after.substr(1, j - 1);
    std::size_t number = 0, numbers = 1;
    for (char c : params) {
      if (c == ';') {
        ++numbers;
        number = 0;
      } else if (c >= '0' && c <= '9') {
        ++number;
      } else {
        numbers = 3;
      }
      if (numbers > 2 || number > 2) return take(j + 1, 0);
    }
    if (after[j] != '~') return take(j + 1, letter(after[j]));
    long n = 0;  // the leading digits: a sign or anything else makes no number
    for (std::size_t k = 1; k < j && after[k] >= '0' && after[k] <= '9' && n < 1000; ++k)
      n = n * 10 + (after[k] - '0');
    static const std::map<long, int> tilde = {
        {1, 0x47},  {7, 0x47},  {4, 0x4F},  {8, 0x4F},  {2, 0x52},  {3, 0x53},
        {5, 0x49},  {6, 0x51},  {11, 0x3B}, {12, 0x3C}, {13, 0x3D}, {14, 0x3E},
        {15, 0x3F}, {17, 0x40}, {18, 0x41}, {19, 0x42}, {20, 0x43}, {21, 0x44}};
    auto it = tilde.find(n);
    return take(j + 1, it == tilde.end() ? 0 : it->second);
  }

  // A character typed into a line as the screen shows it: the card's picture
  // of what the line holds; a character the code page lacks that the terminal
  // can print, as typed; anything else byte by byte as pictures.
  static std::string typed_shown(const std::string& unit) {
    if (unit == "\t") return unit;
    char32_t c = 0;
    const std::size_t len = unit.size() > 1 ? sequence_at(unit, 0, c) : 0;
    if (len) {
      const auto& table = cp866_table();
      auto it = table.find(c);
      if (c < 0x80) return picture(int(c));
      if (it != table.end()) return picture(it->second);
      const bool overlong =
          (len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
      if (c >= 0xA0 && c <= 0x10FFFF && !overlong && !(c >= 0xD800 && c <= 0xDFFF)) return unit;
    }
    std::string shown;
    for (char b : unit) shown += picture(static_cast<unsigned char>(b));
    return shown;
  }

  bool next_typed_line() {
    std::string utf8;
    std::vector<std::size_t> units;
    while (pos < raw.size()) {
      unsigned char b = static_cast<unsigned char>(raw[pos++]);
      if (b == '\r' || b == '\n') {
        echo += "\r\n";
        if (!line_holds_all(utf8)) {  // asked again (no question was printed)
          echo += "Символ не из кодовой страницы 866, повторите ввод\r\n";
          utf8.clear();
          units.clear();
          continue;
        }
        utf8 += '\n';
        break;
      }
      if (b == 0x1B && sequence() != 0x4B) continue;
      if (b == 0x7F || b == 0x08 || b == 0x1B) {
        if (units.empty()) continue;
        utf8.erase(utf8.size() - units.back());
        units.pop_back();
        echo += "\b \b";
      } else if ((b == 0x04 || b == 0x1A) && utf8.empty()) {
        pos = raw.size();
      } else if (b >= 0x20 || b == '\t') {
        // A whole UTF-8 sequence is one character; any other byte is one.
        std::string unit(1, char(b));
        std::size_t len = b >= 0xF0 && b < 0xF8   ? 4
                          : b >= 0xE0 && b < 0xF0 ? 3
                          : b >= 0xC0 && b < 0xE0 ? 2
                                                  : 1;
        while (unit.size() < len && pos < raw.size() &&
               (static_cast<unsigned char>(raw[pos]) & 0xC0) == 0x80)
          unit += raw[pos++];
        if (unit.size() < len) {
          pos -= unit.size() - 1;
          unit.resize(1);
        }
        utf8 += unit;
        units.push_back(unit.size());
        echo += typed_shown(unit);
      }
    }
    line_rest = line_to_cp866(utf8);
    return !utf8.empty();
  }

  bool next_line() {
    if (terminal) return next_typed_line();
    if (pos >= raw.size()) return false;
    std::size_t end = raw.find('\n', pos);
    end = end == std::string::npos ? raw.size() : end + 1;
    line_rest = line_to_cp866(raw.substr(pos, end - pos));
    pos = end;
    return true;
  }
  static ssize_t read(void* cookie, char* buf, std::size_t size) {
    auto* k = static_cast<Keyboard*>(cookie);
    if (k->line_rest.empty() && !k->next_line()) return 0;
    std::size_t n = std::min(size, k->line_rest.size());
    std::memcpy(buf, k->line_rest.data(), n);
    k->line_rest.erase(0, n);
    return ssize_t(n);
  }
  int key(bool with_echo) {
    int key;
    if (scan_next >= 0) {
      key = scan_next;
      scan_next = -1;
      if (with_echo) echo += shown(key);
      return key;
    }
    while (terminal && pos < raw.size() && raw[pos] == '\x1B') {
      ++pos;
      const int k = sequence();
      if (k == -1) {
        key = 0x1B;
        if (with_echo) echo += shown(key);
        return key;
      }
      if (k > 0) {
        scan_next = k;
        return 0x00;  // shows nothing
      }
    }
    if (pos >= raw.size()) return 0x1A;
    if (terminal && raw[pos] == '\0') {  // Ctrl-@: 00h, then 03h
      ++pos;
      scan_next = 0x03;
      return 0x00;
    }
    if (raw[pos] == '\n') {
      key = 0x0D;
      ++pos;
    } else {
      // The longest character at pos, as a line would convert it.
      std::size_t len = 1;
      unsigned char b = static_cast<unsigned char>(raw[pos]);
      if (b >= 0xC0 && b < 0xF8) len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      if (pos + len > raw.size()) len = 1;
      std::string one = line_to_cp866(raw.substr(pos, len));
      if (one.size() == 1 && len > 1) {
        key = static_cast<unsigned char>(one[0]);
        pos += len;
      } else {
        key = b;
        ++pos;
      }
    }
    if (with_echo && key != 0x00) echo += shown(key);  // a 00h shows nothing
    return key;
  }
  // A code page 866 byte as the terminal shows it.
  // An echoed key as the screen shows it: BEL, BS, TAB, LF and CR as they
  // are, the other control codes as the card's pictures (code page 437's).
  // A code page 866 byte as the card draws it: control codes as its pictures.
  static std::string picture(int byte) {
    static const char* const pictures[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙",
                                             "♂", "♀", "♪", "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
                                             "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
    if (byte < 0x20) return pictures[byte];
    if (byte == 0x7F) return "⌂";
    return to_utf8(byte);
  }
  static std::string shown(int key) {
    if (key == 0x07 || key == 0x08 || key == 0x09 || key == 0x0A || key == 0x0D)
      return std::string(1, char(key));
    return picture(key);
  }
  static std::string to_utf8(int byte) {
    char32_t c = char32_t(byte);
    for (const auto& [code, b] : cp866_table())
      if (b == byte) c = code;
    std::string u;
    if (c < 0x80) {
      u += char(c);
    } else if (c < 0x800) {
      u += char(0xC0 | (c >> 6));
      u += char(0x80 | (c & 0x3F));
    } else {
      u += char(0xE0 | (c >> 12));
      u += char(0x80 | ((c >> 6) & 0x3F));
      u += char(0x80 | (c & 0x3F));
    }
    return u;
  }
};

template <class T>
std::string bits(const T& v) {
  unsigned char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  std::string s;
  char h[4];
  for (unsigned char c : b) std::snprintf(h, sizeof h, "%02x", c), s += h;
  return s;
}

// What a program sees from the reads of the script and then from getc to the end.
template <class Scan, class GetC, class Key>
std::string transcript(const Script& s, Scan scan, GetC getc, Key key) {
  std::string t;
  std::vector<char> word(s.input.size() + 2);
  for (int r : s.reads) {
    int n = 0;
    std::string v;
    switch (r) {
      case 0: {
        std::memset(word.data(), 'X', word.size());
        n = scan("%s", word.data());
        if (n == 1) v = std::string(word.data()) + "|";
        break;
      }
      case 1: {
        int i = 12345;
        n = scan("%d", &i);
        v = bits(i);
        break;
      }
      case 2: {
        float f = 1.5f;
        n = scan("%f", &f);
        v = bits(f);
        break;
      }
      case 3: {
        double d = 2.5;
        n = scan("%lf", &d);
        v = bits(d);
        break;
      }
      case 4: {
        double a = 1, b = 2, c = 3;
        n = scan("%lf %lf %lf", &a, &b, &c);
        v = bits(a) + " " + bits(b) + " " + bits(c);
        break;
      }
      case 5: {
        char* m = nullptr;
        n = scan("%ms", &m);
        if (m) v = std::string(m) + "|";
        std::free(m);
        break;
      }
      case 6:
        n = getc();
        break;
      case 8:
        n = key(false);
        break;
      case 9:
        n = key(true);
        break;
      default: {
        int a[5] = {1, 2, 3, 4, 5};
        n = scan("%d %d %d %d %d", &a[0], &a[1], &a[2], &a[3], &a[4]);
        for (int x : a) v += bits(x) + " ";
        break;
      }
    }
    t += "read " + std::to_string(r) + " -> " + std::to_string(n) + " " + v + "\n";
  }
  t += "rest ";
  for (int c = getc(); c != EOF; c = getc()) t += char(c);
  int i = 7;
  t += "\nafter the end: " + std::to_string(scan("%d", &i)) + "\n";
  return t;
}

// The script's reads from the console.
inline std::string console_transcript(const Script& s) {
  return transcript(
      s, [](const char* f, auto... a) { return pc::dos::scanf(f, a...); },
      [] { return pc::dos::getchar(); },
      [](bool echo) { return echo ? pc::dos::read_key_echo() : pc::dos::read_key(); });
}

// The script's reads from the reference keyboard k: glibc's fscanf on its lines.
inline std::string reference_transcript(const Script& s, Keyboard& k) {
  cookie_io_functions_t io{};
  io.read = Keyboard::read;
  std::FILE* f = fopencookie(&k, "r", io);
  std::string want = transcript(
      s, [f](const char* fmt, auto... a) { return std::fscanf(f, fmt, a...); },
      [f] { return std::fgetc(f); }, [&k](bool echo) { return k.key(echo); });
  std::fclose(f);
  return want;
}

}  // namespace console_detail

// Empty when the console agrees with the reference. Standard input must hold
// the input's bytes and the console's input state be fresh; take_output()
// returns what the console wrote to standard output meanwhile.
template <class TakeOutput>
std::string console_fault(const std::uint8_t* data, std::size_t size, TakeOutput take_output) {
  using namespace console_detail;
  Script s = parse(data, size);
  std::string got = console_transcript(s);
  std::string shown = take_output();

  Keyboard k;
  k.raw = s.input;
  std::string want = reference_transcript(s, k);
  if (got != want) return "reads differ\nreference:\n" + want + "console:\n" + got;
  if (shown != k.echo) return "echo \"" + shown + "\", expected \"" + k.echo + "\"";
  return {};
}

// The standard input bytes of an input.
inline std::string console_input(const std::uint8_t* data, std::size_t size) {
  return console_detail::parse(data, size).input;
}

// The same reads with standard input and output on a terminal (a
// pseudo-terminal whose other side types the keys and shows the screen).
// Bit 3 of byte 0 chooses the terminal's settings: clear, the usual ones,
// where Ctrl-C, Ctrl-\ and Ctrl-Z send signals and Ctrl-S and Ctrl-Q stop and
// start output (those keys are then not typed: the test has no job control);
// set, "stty -isig -ixon", where every key reaches the program. At most
// kTerminalKeys bytes are typed; then enough Backspaces to empty any line and
// a Ctrl-D for each read that might take a key, so the input ends.
//
// type(keys, usual, body) runs body with the console on a new terminal set up
// that way, types keys once the console has set the terminal's mode, and
// returns what the screen side received.
constexpr std::size_t kTerminalKeys = 1024;

template <class Type>
std::string console_terminal_fault(const std::uint8_t* data, std::size_t size, Type type) {
  using namespace console_detail;
  Script s = parse(data, size);
  const bool usual = size > 0 && (data[0] & 8) == 0;
  std::string keys;
  for (char c : s.input.substr(0, kTerminalKeys))
    if (!usual || std::string_view("\x03\x1C\x1A\x11\x13").find(c) == std::string_view::npos)
      keys += c;
  const std::size_t typed = keys.size();
  keys.append(typed + 9, '\x7F');
  keys.append(9, '\x04');

  std::string got;
  std::string shown = type(keys, usual, [&] { got = console_transcript(s); });

  Keyboard k;
  k.raw = keys;
  k.terminal = true;
  std::string want = reference_transcript(s, k);
  // The terminal's output processing shows each LF as CR LF.
  std::string screen;
  for (char c : k.echo) screen += c == '\n' ? std::string("\r\n") : std::string(1, c);
  if (got != want) return "reads differ\nreference:\n" + want + "console:\n" + got;
  if (shown != screen) return "screen \"" + shown + "\", expected \"" + screen + "\"";
  return {};
}

}  // namespace fuzzcheck
