// Text on the graphics screen with the built-in font, on a grid of whole bytes.
#include <cstdint>
#include <cstring>

#include "grlib/grlib.h"
#include "pc/cp866.h"
#include "pc/hints.h"
#include "pc/memory.h"

using pc::operator""_cp866;

namespace grlib {

namespace {

std::int16_t saturate(long v) {
  return std::int16_t(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

}  // namespace

void gr_text(std::int16_t X, std::int16_t Y, const char* text) {
  // Glyph rows are stored straight into the page: in text mode there is no
  // page to store them in.
  if (text_mode != 0) gr_error("Не в графическом режиме (нужен вызов initgr)"_cp866);
  const std::size_t n = std::strlen(text);
  const long b = X >> 3;
  // The lower right pixel of the last cell, then the upper left of the first:
  // together they keep every cell on the page, so no byte outside it is written.
  check_point(saturate(8 * (b + long(n)) - 1), saturate(long(Y) + 10));
  check_point(saturate(8 * b), Y);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned ch = static_cast<unsigned char>(text[i]);
    for (int j = 0; j < 11; ++j)
      pc::poke(video_base, std::uint16_t(row_offset[Y + j] + b + long(i)), font[11 * ch + j]);
  }
  pc::drawn_text(int(8 * b), Y, std::string_view(text, n));
}

void gr_text_cur(const char* text) {
  gr_text(cur_x, cur_y, text);
  cur_x = saturate(long(cur_x) + 8 * long(std::strlen(text)));
  check_point(cur_x, cur_y);
}

}  // namespace grlib
