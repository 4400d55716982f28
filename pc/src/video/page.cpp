#include "video/page.h"

namespace pc {

Frame decode_page(const Layout& l, const std::uint8_t* m) {
  Frame f;
  if (l.kind == Layout::blank) return f;
  f.width = l.width;
  f.height = l.height;
  if (l.kind == Layout::text) {
    f.cells.resize(std::size_t(l.width) * l.height);
    for (int r = 0; r < l.height; ++r)
      for (int c = 0; c < l.width; ++c) {
        auto off = std::uint16_t((r * l.width + c) * 2);
        f.cells[std::size_t(r) * l.width + c] =
            std::uint16_t(m[off] | m[std::uint16_t(off + 1)] << 8);
      }
    return f;
  }
  f.graphics = true;
  f.pixels.resize(std::size_t(l.width) * l.height);
  for (int y = 0; y < l.height; ++y)
    decode_row(l, m, y, f.pixels.data() + std::size_t(y) * l.width);
  return f;
}

void decode_row(const Layout& l, const std::uint8_t* m, int y, std::uint8_t* p) {
  const unsigned bank = l.bank_size * unsigned(y % l.banks);
  const unsigned row = unsigned(l.bytes_per_row) * unsigned(y / l.banks);
  for (int xb = 0; xb * 8 < l.width; ++xb) {
    auto off = std::uint16_t(bank + ((row + unsigned(xb)) & l.bank_mask));
    const std::uint8_t b = m[off];
    for (int bit = 0; bit < 8 && xb * 8 + bit < l.width; ++bit) *p++ = (b >> (7 - bit)) & 1;
  }
}

}  // namespace pc
