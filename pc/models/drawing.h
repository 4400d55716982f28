// Where a plotter's drawing goes as the pen makes it (an SVG file,
// pc/src/com/svg_drawing.h), and the sheet it is made on: plotter units of
// 0.025 mm, y up, whichever model draws.
#pragma once

namespace pc {

namespace plot {

// Plotter units per millimetre (one unit is 0.025 mm).
constexpr double units_per_mm = 40.0;
// Paper shown around the ink on every side, in plotter units (10 mm), when
// no sheet is set.
constexpr double margin = 400.0;

// The sheet in the plotter, landscape, and the hard-clip limits on it: the
// pen reaches 0 to clip_x by 0 to clip_y units, centred on the sheet. A
// sheet of no size is none: no limits, the paper is the ink.
struct Sheet {
  double width_mm = 0, height_mm = 0;
  double clip_x = 0, clip_y = 0;  // plotter units
  bool none() const { return width_mm <= 0; }
};

// Cuts the segment to the rectangle; false when nothing of it is inside. An
// end inside is left exactly as it was.
bool clip(double& x0, double& y0, double& x1, double& y1, double left, double bottom, double right,
          double top);

}  // namespace plot

class Drawing {
 public:
  virtual ~Drawing() = default;
  // A stroke of ink in pen (1 to 255) starts at x, y ...
  virtual void stroke(int pen, double x, double y) = 0;
  // ... and runs straight on to x, y.
  virtual void line_to(double x, double y) = 0;
  // The pen, lifted, went from x0, y0 to x1, y1.
  virtual void travel(double x0, double y0, double x1, double y1) = 0;
  // The strokes from here on are that wide (plotter units; 0: the pen's
  // own), for a plotter that sets widths; a drawing that shows none ignores it.
  virtual void width(double /*units*/) {}
};

}  // namespace pc
