// PNG files through libpng, for every picture the machine leaves: screen
// images, printed pages, the font sheet.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace pc::host {

struct PngImage {
  int width = 0, height = 0;
  // 1: one bit a pixel, grey, rows packed leftmost pixel in bit 7; 8: RGB,
  // three bytes a pixel.
  int bits = 1;
  // 1-bit images: a 1 bit is white (a lit pixel) or, when false, black (ink).
  bool one_is_white = true;
  int dots_per_inch = 0;  // recorded in the file when not 0
  // Or the shape of a pixel alone: pixels per unit across and down, the unit
  // unknown (pHYs), when not 0.
  unsigned aspect_x = 0, aspect_y = 0;
  // Row y, or null for a row of zero bits. scratch has room for one row.
  const std::uint8_t* (*row)(const void* image, int y, std::uint8_t* scratch) = nullptr;
  const void* image = nullptr;
};

// Bytes in one row of the image.
std::size_t png_row_bytes(const PngImage& image);

// Encodes the image to out; false with the reason in error.
bool write_png(std::FILE* out, const PngImage& image, std::string& error);

}  // namespace pc::host
