// font_specimen: draws the built-in graphics font to a PNG sheet for review.
//
//   font_specimen [output.png]      (default font.png)
//
// The sheet shows all 256 codes, 16 to a row, enlarged with the pixel grid,
// the descender rows and the rightmost column shaded, then lines of sample
// text at their true size and enlarged three times.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "grlib/grlib.h"
#include "host/png.h"
#include "host/whole_file.h"
#include "pc/cp866.h"

namespace {

constexpr int cell_w = 8;
constexpr int cell_h = 11;

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr Rgb white{255, 255, 255};
constexpr Rgb ink{16, 16, 16};
constexpr Rgb label_ink{70, 90, 150};
constexpr Rgb cell_bg{226, 229, 236};
constexpr Rgb margin_bg{240, 220, 220};  // descender rows and the rightmost column

class Canvas {
 public:
  Canvas(int width, int height)
      : width_(width), height_(height), pixels_(std::size_t(width) * height, white) {}

  int width() const { return width_; }
  int height() const { return height_; }

  void fill(int x, int y, int w, int h, Rgb c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i)
        if (i >= 0 && j >= 0 && i < width_ && j < height_) pixels_[std::size_t(j) * width_ + i] = c;
  }

  // One glyph with its top left corner at (x, y), each font pixel a
  // scale x scale block.
  void glyph(int x, int y, unsigned char code, int scale, Rgb c) {
    for (int row = 0; row < cell_h; ++row) {
      std::uint8_t bits = grlib::font[code * cell_h + row];
      for (int col = 0; col < cell_w; ++col)
        if (bits & (0x80 >> col)) fill(x + col * scale, y + row * scale, scale, scale, c);
    }
  }

  // A code page 866 string laid out the way the screen does it: one cell
  // after another, with no extra spacing.
  void text(int x, int y, const char* s, int scale, Rgb c) {
    for (; *s != '\0'; ++s, x += cell_w * scale)
      glyph(x, y, static_cast<unsigned char>(*s), scale, c);
  }

  const Rgb* row(int y) const { return &pixels_[std::size_t(y) * width_]; }

 private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

// An enlarged glyph over its cell: unlit pixels as shaded squares with a
// one-pixel gap, so that the pixel grid can be counted, lit pixels solid.
void specimen_cell(Canvas& cv, int x, int y, unsigned char code, int scale) {
  for (int row = 0; row < cell_h; ++row)
    for (int col = 0; col < cell_w; ++col) {
      Rgb bg = (row >= 9 || col == 7) ? margin_bg : cell_bg;
      cv.fill(x + col * scale, y + row * scale, scale - 1, scale - 1, bg);
    }
  cv.glyph(x, y, code, scale, ink);
}

const std::uint8_t* canvas_row(const void* image, int y, std::uint8_t*) {
  return reinterpret_cast<const std::uint8_t*>(static_cast<const Canvas*>(image)->row(y));
}

bool write_png(const Canvas& cv, const std::string& path) {
  std::string error;
  auto file = pc::host::WholeFile::create(path, error);
  pc::host::PngImage im;
  im.width = cv.width();
  im.height = cv.height();
  im.bits = 8;
  im.row = canvas_row;
  im.image = &cv;
  bool ok = file && file->stream() && pc::host::write_png(file->stream(), im, error) &&
            file->commit(error);
  if (!ok)
    std::fprintf(stderr, "font_specimen: cannot write %s: %s\n", path.c_str(), error.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  using pc::operator""_cp866;
  static_assert(sizeof(Rgb) == 3);
  if (argc > 2) {
    std::fprintf(stderr, "usage: font_specimen [output.png]\n");
    return 2;
  }
  const std::string out = argc == 2 ? argv[1] : "font.png";

  const char* samples[] = {
      "The quick brown fox jumps over the lazy dog.",
      "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG!",
      "0123456789 +-*/=<> ()[]{} .,:;!? \"'`^~_|\\ #$%&@",
      "Съешь же еще этих мягких французских булок, да выпей чаю."_cp866,
      "СЪЕШЬ ЖЕ ЕЩЕ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК, ДА ВЫПЕЙ ЧАЮ."_cp866,
      "Неверный формат файла. Принтер не готов."_cp866,
      "Щука, цапля, йод, эхо, объем, фьорд, ящерица, юла."_cp866,
  };

  constexpr int big = 4;  // enlargement of the code chart
  constexpr int gap = 6;  // between enlarged cells
  constexpr int label = 2;
  constexpr int margin = 16;
  const int pitch_x = cell_w * big + gap;
  const int pitch_y = cell_h * big + gap;
  const int chart_x = margin + 3 * cell_w * label + gap;  // room for "80" labels
  const int chart_y = margin + cell_h * label + gap;

  int longest = 0;
  for (const char* s : samples) longest = std::max(longest, int(std::strlen(s)));
  const int mid = 3;
  const int width = std::max(chart_x + 16 * pitch_x, margin + longest * cell_w * mid) + margin;
  int text_y = chart_y + 16 * pitch_y + margin;
  const int height = text_y + int(std::size(samples)) * (cell_h + 4) + margin +
                     int(std::size(samples)) * (cell_h * mid + 6) + margin;

  Canvas cv(width, height);

  const char* hex = "0123456789ABCDEF";
  for (int c = 0; c < 16; ++c) {
    char col_label[2] = {hex[c], '\0'};
    cv.text(chart_x + c * pitch_x + (cell_w * big - cell_w * label) / 2, margin, col_label, label,
            label_ink);
    char row_label[3] = {hex[c], '0', '\0'};
    cv.text(margin, chart_y + c * pitch_y + (cell_h * big - cell_h * label) / 2, row_label, label,
            label_ink);
  }
  for (int code = 0; code < 256; ++code)
    specimen_cell(cv, chart_x + (code % 16) * pitch_x, chart_y + (code / 16) * pitch_y,
                  static_cast<unsigned char>(code), big);

  for (const char* s : samples) {
    cv.text(margin, text_y, s, 1, ink);
    text_y += cell_h + 4;
  }
  text_y += margin;
  for (const char* s : samples) {
    cv.text(margin, text_y, s, mid, ink);
    text_y += cell_h * mid + 6;
  }

  return write_png(cv, out) ? 0 : 1;
}
