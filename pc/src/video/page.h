// What a card shows, as data: the layout of a page in video memory (a graphics
// page, a text screen, or nothing), and the frame decoded from it. Pure: every
// view, the screen image and the tests read pages through here.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace pc {

// How the card turns its memory into the picture at one moment: a graphics page, a text
// screen, or nothing (display off, a mode not modelled).
struct Layout {
  enum Kind { blank, text, graphics } kind = blank;
  std::uint16_t seg = 0;
  int width = 0, height = 0;    // pixels or cells
  int bytes_per_row = 0;        // graphics: within one bank
  int banks = 1;                // graphics: row y lies in bank y % banks...
  unsigned bank_size = 0;       // ...which starts at bank_size * (y % banks)
  unsigned bank_mask = 0xFFFF;  // offsets wrap inside a bank
  friend bool operator==(const Layout&, const Layout&) = default;

  // 25 rows of cols cells, character then attribute.
  static constexpr Layout text_screen(std::uint16_t seg, int cols) {
    Layout l;
    l.kind = text;
    l.seg = seg;
    l.width = cols;
    l.height = 25;
    return l;
  }

  // A graphics page of width x height pixels, bytes_per_row bytes a row. Row y
  // lies in bank y % banks of bank_size bytes, its offsets wrapping inside the
  // bank; a page of no bank size has the whole segment.
  static constexpr Layout graphics_page(std::uint16_t seg, int width, int height, int bytes_per_row,
                                        int banks = 1, unsigned bank_size = 0) {
    Layout l;
    l.kind = graphics;
    l.seg = seg;
    l.width = width;
    l.height = height;
    l.bytes_per_row = bytes_per_row;
    l.banks = banks;
    l.bank_size = bank_size;
    if (bank_size) l.bank_mask = bank_size - 1;
    return l;
  }

  // Where row y of a graphics page begins in its segment.
  unsigned row_start(int y) const {
    return bank_size * unsigned(y % banks) + unsigned(bytes_per_row) * unsigned(y / banks);
  }
};

struct Frame {
  bool graphics = false;
  int width = 0, height = 0;         // pixels (graphics) or cells (text)
  std::vector<std::uint8_t> pixels;  // graphics: 1 lit, 0 dark, row by row
  std::vector<std::uint16_t> cells;  // text: character | attribute << 8
};

// A copy of one segment of memory, so that a page can be decoded away from the
// memory (on another thread).
using Segment = std::array<std::uint8_t, 0x10000>;

Frame decode_page(const Layout& layout, const std::uint8_t* segment);
// Row y of a graphics page, one byte a pixel (1 lit), width bytes.
void decode_row(const Layout& layout, const std::uint8_t* segment, int y, std::uint8_t* out);

}  // namespace pc
