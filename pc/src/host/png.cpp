#include "host/png.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace pc::host {

namespace {

[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// libpng leaves this by longjmp on error: it holds no object with a
// destructor and reads no local changed after setjmp once it has jumped.
bool png_body(png_structp png, png_infop info, std::FILE* out, const PngImage& im,
              std::uint8_t* scratch) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, out);
  png_set_IHDR(png, info, png_uint_32(im.width), png_uint_32(im.height), im.bits == 1 ? 1 : 8,
               im.bits == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (im.dots_per_inch > 0) {
    png_uint_32 per_metre = png_uint_32(im.dots_per_inch / 0.0254 + 0.5);
    png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  } else if (im.aspect_x > 0 && im.aspect_y > 0) {
    png_set_pHYs(png, info, im.aspect_x, im.aspect_y, PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(png, info);
  if (im.bits == 1 && !im.one_is_white) png_set_invert_mono(png);
  const std::size_t n = png_row_bytes(im);
  for (int y = 0; y < im.height; ++y) {
    const std::uint8_t* row = im.row(im.image, y, scratch);
    if (!row) {
      for (std::size_t i = 0; i < n; ++i) scratch[i] = 0;
      row = scratch;
    }
    png_write_row(png, const_cast<png_bytep>(row));
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

std::size_t png_row_bytes(const PngImage& im) {
  return im.bits == 1 ? (std::size_t(im.width) + 7) / 8 : std::size_t(im.width) * 3;
}

bool write_png(std::FILE* out, const PngImage& im, std::string& error) {
  if (im.width <= 0 || im.height <= 0 || !im.row) {
    error = "no picture";
    return false;
  }
  std::vector<std::uint8_t> scratch(png_row_bytes(im));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_failed, png_warned);
  if (!png) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  bool ok = png_body(png, info, out, im, scratch.data());
  png_destroy_write_struct(&png, &info);
  return ok;
}

}  // namespace pc::host
