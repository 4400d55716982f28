// The paper every printer model prints on: continuous stationery in sheets,
// kept at 360 pixels per inch as bitmaps, and the sink the sheets go to as
// they leave the printer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc::print {

constexpr int kDpi = 360;

// A size of paper in pixels at kDpi. Both sides are whole 1/72 inch (5
// pixels), so that a head's steps meet the sheets' joins without a gap.
struct PaperSize {
  int width, height;
  constexpr int stride() const { return (width + 7) / 8; }  // bytes in a row of pixels
};
constexpr PaperSize kLetter{3060, 3960};  // 8.5 x 11 inch
// 210 x 297 mm as PostScript rounds it, 595 x 842 points: whole points,
// whole pin rows (1/72 inch) down.
constexpr PaperSize kA4{2975, 4210};

// A sheet of paper, kept in bands of rows made as the head first inks them,
// so a sheet costs what is printed on it.
class Sheet {
 public:
  static constexpr int kBandRows = 40;  // one pass of 8 pins 1/72 inch apart
  explicit Sheet(const PaperSize& paper = kLetter);
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }  // bytes in a row of pixels
  // Row y (0 <= y < height()): stride() bytes, MSB first, 1 = dot; null
  // where nothing was printed on its band.
  const std::uint8_t* row(int y) const {
    const auto& band = bands_[std::size_t(y / kBandRows)];
    return band ? band.get() + std::size_t(y % kBandRows) * stride_ : nullptr;
  }
  bool blank() const { return !ink_; }
  // Row y to put dots on: its band is made with the first dot on it.
  std::uint8_t* row_to_ink(int y);

 private:
  int width_, height_, stride_;
  bool ink_ = false;
  std::vector<std::unique_ptr<std::uint8_t[]>> bands_;
};

// Where the sheets go as they leave the printer: PNG pages, a PDF file, the
// system's spooler (pc/src/lpt/), or a check's function.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // Sheet number (from 1). False with a one-line reason that names the file.
  virtual bool page(int number, const Sheet& sheet, std::string& error) = 0;
  // Every sheet has come out: what is held is written. Not called after a
  // page failed (the output is then dropped as it is).
  virtual bool finish(std::string& error) = 0;
};

}  // namespace pc::print
