// The braille view: the picture of a graphics frame in Unicode braille cells, each a block of
// 2 x 4 dots, on any terminal. Its fitting and dot mapping are pure functions, so that they can
// be checked without a terminal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "video/page.h"

namespace pc::display::view {

// Where the picture goes in a window of cols x rows character cells.
struct Fit {
  int dot_w = 0, dot_h = 0;  // picture size in braille dots
  int cols = 0, rows = 0;    // picture size in character cells
  int col0 = 0, row0 = 0;    // first cell of the picture (0-based), centred
};

// The monitor shows any graphics mode as a 4:3 picture; a braille dot is
// about square on a terminal cell twice as high as wide, so the picture gets
// the largest 4:3 rectangle of dots that fits the window, with no more dots
// than the largest monitor has pixels (monitor::largest).
Fit fit(int window_cols, int window_rows);

// Braille dot bits of each cell (U+2800 + bits), row by row.
struct Cells {
  int cols = 0, rows = 0;
  std::vector<std::uint8_t> bits;
  std::uint8_t at(int col, int row) const { return bits[std::size_t(row) * cols + col]; }
};

// Scales a graphics frame to dot_w x dot_h dots. A dot is lit when any source
// pixel of its area is lit, so that one-pixel lines survive the reduction.
Cells braille(const Frame& frame, int dot_w, int dot_h);

// UTF-8 of the braille character with the given dot bits.
void append_utf8(std::string& out, std::uint8_t bits);

}  // namespace pc::display::view
