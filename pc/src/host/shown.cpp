#include "host/shown.h"

#include <cstdio>

namespace pc::host {

namespace {

void escaped(std::string& out, unsigned char byte) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  out += text;
}

// The length of the valid UTF-8 sequence at the start of s (no overlong
// forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t valid_sequence(std::string_view s) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = at(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((at(i) & 0xC0) != 0x80) return 0;
  return length;
}

// The bidirectional formatting characters: invisible, they reorder the text
// around them, so a value could show other than it is.
bool bidi_control(std::string_view c) {
  if (c == "\xD8\x9C") return true;  // U+061C
  if (c.size() != 3 || c[0] != '\xE2') return false;
  const unsigned char mid = static_cast<unsigned char>(c[1]),
                      last = static_cast<unsigned char>(c[2]);
  return (mid == 0x80 && (last == 0x8E || last == 0x8F)) ||  // U+200E, U+200F
         (mid == 0x80 && last >= 0xAA && last <= 0xAE) ||    // U+202A to U+202E
         (mid == 0x81 && last >= 0xA6 && last <= 0xA9);      // U+2066 to U+2069
}

}  // namespace

std::string shown(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = valid_sequence(bytes.substr(i));
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    const bool control =
        n == 1 ? b < 0x20 || b == 0x7F
               : (n == 2 && b == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) ||
                     bidi_control(bytes.substr(i, n));
    if (n == 0) {
      escaped(out, b);
      ++i;
      continue;
    }
    if (control)
      for (std::size_t k = 0; k < n; ++k) escaped(out, static_cast<unsigned char>(bytes[i + k]));
    else
      out.append(bytes.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace pc::host
