// The emulated plotter's drawing as an SVG document at true size, in
// Inkscape's layers: one for each pen, and the sheet, the hard-clip limits
// and the pen-up moves in layers of their own, hidden and locked, so that a
// tool that plots layers plots the ink alone. The ink and the pen-up moves
// are spooled to anonymous temporary files as they come, so that memory stays
// flat whatever the plot; the document is written at the end, when the paper
// shown is known.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "drawing.h"

namespace pc {

class SvgDrawing final : public Drawing {
 public:
  SvgDrawing();
  ~SvgDrawing() override;
  SvgDrawing(const SvgDrawing&) = delete;
  SvgDrawing& operator=(const SvgDrawing&) = delete;

  void stroke(int pen, double x, double y) override;
  void line_to(double x, double y) override;
  void travel(double x0, double y0, double x1, double y1) override;
  void width(double units) override { width_ = units > 0 ? units : 0; }

  // False (with the reason in error()) once spooling has failed.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The whole SVG document. With a sheet: the sheet at true size, its
  // hard-clip limits, the pen-up moves as a faint layer, then the ink, a
  // layer a pen in the order of their numbers. With
  // none: the paper is the bounding box of the ink with the margin around it,
  // widened to whole units (a margin around the origin when nothing was
  // drawn). SVG's y runs down, so y is negated. metadata, when given, is kept
  // in the document. False when out or the spool fails.
  bool write(std::FILE* out, const plot::Sheet& sheet, const std::string& metadata = {});

 private:
  void spool(std::string_view text);
  void spool_step(char what, double x, double y);  // " L x -y" and the like
  void flush_pending();
  void put_spool(const char* data, std::size_t size);

  static constexpr std::size_t pending_room = 32768;
  std::unique_ptr<char[]> pending_;  // path data on its way to the spool
  std::size_t pending_size_ = 0;

  std::FILE* spool_ = nullptr;   // the ink, as SVG path data
  std::FILE* travel_ = nullptr;  // pen-up moves, as pairs of points
  std::FILE* index_ = nullptr;   // where each <path> element starts in the spool, and its pen
  std::uint64_t spooled_ = 0;    // bytes in the spool
  bool pens_[256] = {};          // the pens that drew
  std::string error_;
  int path_pen_ = 0;                   // pen of the open <path> element, 0 = none open
  double width_ = 0, path_width_ = 0;  // the width set, and the open path's (0: the layer's)
  bool inked_ = false;
  double min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;
};

}  // namespace pc
