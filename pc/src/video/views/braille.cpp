#include "video/views/braille.h"

#include <algorithm>

#include "host/signals.h"
#include "video/monitor.h"
#include "video/views/view.h"

namespace pc::display::view {

Fit fit(int window_cols, int window_rows) {
  Fit f;
  long w = 2L * std::clamp(window_cols, 1, monitor::largest.width / 2),
       h = 4L * std::clamp(window_rows, 1, monitor::largest.height / 4);
  if (w * 3 <= h * 4) {
    f.dot_w = int(w);
    f.dot_h = int((w * 3 + 2) / 4);
  } else {
    f.dot_h = int(h);
    f.dot_w = int((h * 4 + 1) / 3);
  }
  f.dot_w = int(std::clamp<long>(f.dot_w, 1, w));
  f.dot_h = int(std::clamp<long>(f.dot_h, 1, h));
  f.cols = (f.dot_w + 1) / 2;
  f.rows = (f.dot_h + 3) / 4;
  f.col0 = (std::max(window_cols, 1) - f.cols) / 2;
  f.row0 = (std::max(window_rows, 1) - f.rows) / 2;
  return f;
}

namespace {
// Bit of the dot in column x (0..1) and row y (0..3) of a braille cell.
constexpr std::uint8_t dot_bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
}  // namespace

Cells braille(const Frame& frame, int dot_w, int dot_h) {
  Cells c;
  if (dot_w <= 0 || dot_h <= 0) return c;
  c.cols = (dot_w + 1) / 2;
  c.rows = (dot_h + 3) / 4;
  c.bits.assign(std::size_t(c.cols) * c.rows, 0);
  const long sw = frame.width, sh = frame.height;
  if (!frame.graphics || sw <= 0 || sh <= 0 || frame.pixels.size() < std::size_t(sw * sh)) return c;
  // The dots scale the page as every view does (video/monitor.h).
  const std::vector<monitor::Span> xs = monitor::spans(int(sw), dot_w),
                                   ys = monitor::spans(int(sh), dot_h);
  // Source columns lit anywhere in the rows of one dot row.
  std::vector<std::uint8_t> column(std::size_t(sw), 0);
  for (long dy = 0; dy < dot_h; ++dy) {
    const long y0 = ys[std::size_t(dy)].from, y1 = ys[std::size_t(dy)].to;
    std::fill(column.begin(), column.end(), 0);
    for (long y = y0; y < y1; ++y) {
      const std::uint8_t* p = frame.pixels.data() + y * sw;
      for (long x = 0; x < sw; ++x) column[x] |= p[x];
    }
    std::uint8_t* out = c.bits.data() + std::size_t(dy / 4) * c.cols;
    for (long dx = 0; dx < dot_w; ++dx) {
      const long x0 = xs[std::size_t(dx)].from, x1 = xs[std::size_t(dx)].to;
      bool lit = false;
      for (long x = x0; x < x1 && !lit; ++x) lit = column[x] != 0;
      if (lit) out[dx / 2] |= dot_bit[dy % 4][dx % 2];
    }
  }
  return c;
}

void append_utf8(std::string& out, std::uint8_t bits) {
  // U+2800 + bits, always three bytes.
  out += char(0xE2);
  out += char(0xA0 | (bits >> 6));
  out += char(0x80 | (bits & 0x3F));
}

}  // namespace pc::display::view

namespace pc::display {

namespace {

class Braille final : public TerminalPicture {
 public:
  Braille() : TerminalPicture({.every_ms = 33}) {}

 protected:
  void draw(const Layout& page) override { paint(page); }

 private:
  // Only the rows whose cells changed are sent, a few kilobytes at a time. A
  // Ctrl-C stops it, to act at the DOS point it returns to; the rows not sent
  // go with the next drawing. The console's text, which braille dots cannot
  // carry, goes under the picture as characters.
  void paint(const Layout& page) {
    const int ctrl_c = host::ctrl_c_count();
    std::string out;
    if (fresh_cells(out)) {
      const int shown = words_under(out);
      fit_ = view::fit(size().cols, size().rows - shown);
      lines_.assign(std::size_t(fit_.rows), std::string());
    }
    const view::Cells cells = view::braille(decode_now(page), fit_.dot_w, fit_.dot_h);
    for (int r = 0; r < cells.rows && r < int(lines_.size()); ++r) {
      if (host::ctrl_c_count() != ctrl_c) break;
      std::string line;
      for (int c = 0; c < cells.cols; ++c) view::append_utf8(line, cells.at(c, r));
      send_row(out, lines_, std::size_t(r), std::move(line), fit_.row0 + r, fit_.col0);
    }
    if (!out.empty()) send(out);
  }

  view::Fit fit_;
  std::vector<std::string> lines_;  // what each picture row shows now
};

}  // namespace

std::unique_ptr<View> make_braille(std::string&) { return std::make_unique<Braille>(); }

}  // namespace pc::display
