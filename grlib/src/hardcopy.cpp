// Printed copy of the graphics screen on an Epson-compatible dot-matrix printer:
// bands of seven pixel rows in 120 dpi bit-image mode, one dot per pixel.
#include <algorithm>
#include <cstdint>

#include "grlib/grlib.h"
#include "pc/bios.h"
#include "pc/console.h"
#include "pc/cp866.h"

using pc::operator""_cp866;

namespace grlib {

namespace {

constexpr int buf_cols = 720;  // the widest screen, Hercules

// A range that holds any column or row must lie inside [0, limit]; an empty
// range (first > last) reads nothing and may hold any values.
bool range_ok(int first, int last, int limit) {
  return first > last || (first >= 0 && last <= limit);
}

}  // namespace

void prn_byte(std::uint8_t b) {
  regs.h.ah = 0x00;
  regs.h.al = b;
  regs.x.dx = 0;
  pc::int86(0x17, regs);
}

void hardcopy(std::int16_t first_col, std::int16_t last_col, std::int16_t first_row,
              std::int16_t last_row) {
  regs.h.ah = 0x02;
  regs.x.dx = 0;
  pc::int86(0x17, regs);
  if (regs.h.ah & 0x08) {
    if (text_mode != 0)
      pc::dos::printf("%s", "В текстовом режиме"_cp866);
    else
      gr_text(0, std::int16_t(Y__max - 15), "Принтер не готов"_cp866);
    return;
  }
  // Columns index the band buffer and rows the page: a rectangle that is not
  // on the screen is refused before the printer gets anything.
  if (!range_ok(first_col, last_col, std::min<int>(X__max, buf_cols - 1)) ||
      !range_ok(first_row, last_row, Y__max))
    gr_error("Область печати hardcopy выходит за пределы экрана"_cp866);

  std::uint8_t hardcopy_buf[buf_cols];
  prn_byte(0x1B);
  prn_byte('1');  // line spacing 7/72 inch: one band per line feed
  for (int band_top = first_row; band_top <= last_row; band_top += 7) {
    check_key();  // where a Ctrl-Break takes effect during a print
    int last_dot = first_col - 1;
    for (int x = first_col; x <= last_col; ++x) {
      std::uint8_t b = 0;
      for (int r = band_top; r <= band_top + 6; ++r) {
        b = std::uint8_t(b << 1);
        if (r <= last_row) b |= std::uint8_t(get_pix(std::int16_t(x), std::int16_t(r)));
      }
      hardcopy_buf[x] = b;
      if (b != 0) last_dot = x;
    }
    const int n = last_dot - first_col + 1;
    if (n != 0) {
      prn_byte(0x1B);
      prn_byte('L');  // bit image, 120 dots per inch
      prn_byte(std::uint8_t(n % 256));
      prn_byte(std::uint8_t(n / 256));
      for (int x = first_col; x <= last_dot; ++x) prn_byte(hardcopy_buf[x]);
    }
    prn_byte(0x0A);
  }
  prn_byte(0x1B);
  prn_byte('@');  // printer defaults again
}

}  // namespace grlib
