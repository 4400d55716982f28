#include "pc/cp866.h"

namespace pc {

std::string cp866_to_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 2);
  for (unsigned char b : in) {
    char32_t c = cp866_to_unicode(b);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string cp866_glyph(unsigned char ch) {
  static const char* const low[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙",
                                      "♂", "♀", "♪", "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
                                      "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
  if (ch < 0x20) return low[ch];
  if (ch == 0x7F) return "⌂";
  const char c = char(ch);
  return cp866_to_utf8(std::string_view(&c, 1));
}

namespace {

// Converts in to out, which may be in itself: no character grows. Returns the end.
char* convert_utf8(std::string_view in, char* out, bool* lacking) {
  for (std::size_t i = 0; i < in.size();) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    std::size_t len = b < 0x80             ? 1
                      : (b & 0xE0) == 0xC0 ? 2
                      : (b & 0xF0) == 0xE0 ? 3
                      : (b & 0xF8) == 0xF0 ? 4
                                           : 0;
    if (len > 1 && i + len <= in.size()) {
      char32_t c = b & (0xFF >> (len + 1));
      bool ok = true;
      for (std::size_t k = 1; k < len; ++k) {
        unsigned char t = static_cast<unsigned char>(in[i + k]);
        ok = ok && (t & 0xC0) == 0x80;
        c = (c << 6) | (t & 0x3F);
      }
      int v = ok ? cp866_from_unicode(c) : -1;
      if (ok && v < 0 && lacking) *lacking = true;
      if (v >= 0) {
        *out++ = char(v);
        i += len;
        continue;
      }
    }
    *out++ = char(b);
    ++i;
  }
  return out;
}

}  // namespace

std::string utf8_to_cp866(std::string_view in, bool* lacking) {
  std::string out(in.size(), '\0');
  out.resize(std::size_t(convert_utf8(in, out.data(), lacking) - out.data()));
  return out;
}

void utf8_to_cp866_in_place(std::string& text, bool* lacking) {
  text.resize(std::size_t(convert_utf8(text, text.data(), lacking) - text.data()));
}

}  // namespace pc
