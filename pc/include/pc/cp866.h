// Code page 866 <-> UTF-8.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pc {

// Unicode code points of the bytes 80h..FFh of code page 866.
inline constexpr char16_t cp866_high[128] = {
    u'А', u'Б', u'В', u'Г', u'Д', u'Е', u'Ж', u'З',     u'И', u'Й', u'К', u'Л', u'М', u'Н', u'О',
    u'П', u'Р', u'С', u'Т', u'У', u'Ф', u'Х', u'Ц',     u'Ч', u'Ш', u'Щ', u'Ъ', u'Ы', u'Ь', u'Э',
    u'Ю', u'Я', u'а', u'б', u'в', u'г', u'д', u'е',     u'ж', u'з', u'и', u'й', u'к', u'л', u'м',
    u'н', u'о', u'п', u'░', u'▒', u'▓', u'│', u'┤',     u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗',
    u'╝', u'╜', u'╛', u'┐', u'└', u'┴', u'┬', u'├',     u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩',
    u'╦', u'╠', u'═', u'╬', u'╧', u'╨', u'╤', u'╥',     u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘',
    u'┌', u'█', u'▄', u'▌', u'▐', u'▀', u'р', u'с',     u'т', u'у', u'ф', u'х', u'ц', u'ч', u'ш',
    u'щ', u'ъ', u'ы', u'ь', u'э', u'ю', u'я', u'Ё',     u'ё', u'Є', u'є', u'Ї', u'ї', u'Ў', u'ў',
    u'°', u'∙', u'·', u'√', u'№', u'¤', u'■', u'\u00A0'};

constexpr char32_t cp866_to_unicode(unsigned char b) {
  return b < 0x80 ? char32_t(b) : char32_t(cp866_high[b - 0x80]);
}

// The code page 866 byte of one code point, or -1.
constexpr int cp866_from_unicode(char32_t c) {
  if (c < 0x80) return int(c);
  for (int i = 0; i < 128; ++i)
    if (cp866_high[i] == c) return 0x80 + i;
  return -1;
}

std::string cp866_to_utf8(std::string_view cp866);
// What the card draws for a byte, as UTF-8: the control codes 00h-1Fh and
// 7Fh are the pictures the card has for them, never bytes a terminal acts on.
std::string cp866_glyph(unsigned char byte);
// How many bytes the UTF-8 sequence that begins with `lead` has: 2 to 4 for
// the lead bytes of such sequences, 1 for any other byte.
constexpr int utf8_length(unsigned char lead) {
  return (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
}
// Bytes that do not form a character of code page 866 pass through unchanged;
// *lacking (when given) is set when a whole character has no place in it.
std::string utf8_to_cp866(std::string_view utf8, bool* lacking = nullptr);
// The same, in the string itself (no copy of a long line).
void utf8_to_cp866_in_place(std::string& text, bool* lacking = nullptr);

// Compile-time conversion of a UTF-8 literal: "Готово!"_cp866 is a
// NUL-terminated code page 866 string with static storage.
template <std::size_t N>
struct Utf8Literal {
  char bytes[N];
  constexpr Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
};

namespace detail {
template <std::size_t N>
constexpr std::array<char, N> to_cp866(const char (&in)[N]) {
  std::array<char, N> out{};
  std::size_t o = 0;
  for (std::size_t i = 0; i + 1 < N;) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    char32_t c;
    std::size_t len;
    if (b < 0x80)
      c = b, len = 1;
    else if ((b & 0xE0) == 0xC0)
      c = b & 0x1F, len = 2;
    else if ((b & 0xF0) == 0xE0)
      c = b & 0x0F, len = 3;
    else
      c = b & 0x07, len = 4;
    for (std::size_t k = 1; k < len; ++k)
      c = (c << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
    int v = cp866_from_unicode(c);
    if (v < 0) throw "character not in code page 866";
    out[o++] = static_cast<char>(v);
    i += len;
  }
  return out;
}
template <Utf8Literal L>
struct Cp866Holder {
  static constexpr auto value = to_cp866(L.bytes);
};
}  // namespace detail

template <Utf8Literal L>
constexpr const char* operator""_cp866() {
  return detail::Cp866Holder<L>::value.data();
}

}  // namespace pc
