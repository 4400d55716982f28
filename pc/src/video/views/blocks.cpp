// The blocks view: the picture in Unicode half blocks, two pixel rows a cell
// (upper half, lower half, both), on any terminal with those characters. A
// cell twice as high as wide makes each half a square pixel, so the picture is
// the largest 4:3 in columns by twice the rows; the console's text goes under
// it as under braille.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/signals.h"
#include "video/monitor.h"
#include "video/views/view.h"

namespace pc::display {

namespace {

// A cell by its upper and lower pixel: blank, lower half, upper half, full.
constexpr const char* kHalves[4] = {" ", "\u2584", "\u2580", "\u2588"};

class Blocks final : public TerminalPicture {
 public:
  Blocks() : TerminalPicture({.every_ms = 33}) {}

 protected:
  void draw(const Layout& page) override { paint(page); }

 private:
  // As braille's: only rows whose cells changed are sent, a Ctrl-C stops the
  // drawing at the DOS point it returns to.
  void paint(const Layout& page) {
    const int ctrl_c = host::ctrl_c_count();
    std::string out;
    if (fresh_cells(out)) {
      const int cols = std::max(size().cols, 1);
      const int free_rows = std::max(size().rows - words_under(out), 1);
      shape_ = monitor::fit(std::min(cols, monitor::largest.width),
                            std::min(2 * free_rows, monitor::largest.height));
      col0_ = (cols - shape_.width) / 2;
      row0_ = (free_rows - (shape_.height + 1) / 2) / 2;
      lines_.assign(std::size_t(shape_.height + 1) / 2, std::string());
    }
    const Frame frame = decode_now(page);
    if (!frame.graphics || frame.width <= 0 || frame.height <= 0) return;
    if (!monitor::same(scale_, frame.width, frame.height, shape_))
      scale_ = monitor::scale(frame.width, frame.height, shape_);
    const std::size_t w = std::size_t(shape_.width);
    std::vector<std::uint8_t> upper(w), lower(w);
    for (std::size_t r = 0; r < lines_.size(); ++r) {
      if (host::ctrl_c_count() != ctrl_c) break;
      const int y = 2 * int(r);
      monitor::row(frame, scale_, y, upper.data());
      if (y + 1 < shape_.height)
        monitor::row(frame, scale_, y + 1, lower.data());
      else
        std::fill(lower.begin(), lower.end(), 0);
      std::string line;
      for (std::size_t x = 0; x < w; ++x) line += kHalves[(upper[x] ? 2 : 0) | (lower[x] ? 1 : 0)];
      send_row(out, lines_, r, std::move(line), row0_ + int(r), col0_);
    }
    if (!out.empty()) send(out);
  }

  monitor::Size shape_;  // the picture in pixels, a cell two of them high
  int col0_ = 0, row0_ = 0;
  monitor::Scale scale_;
  std::vector<std::string> lines_;  // what each picture row shows now
};

}  // namespace

std::unique_ptr<View> make_blocks(std::string&) { return std::make_unique<Blocks>(); }

}  // namespace pc::display
