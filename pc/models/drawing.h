// Where a plotter's drawing goes as the pen makes it (an SVG file,
// pc/src/com/svg_drawing.h): plotter units of 0.025 mm, y up.
#pragma once

namespace pc {

class Drawing {
 public:
  virtual ~Drawing() = default;
  // A stroke of ink in pen (1 to 255) starts at x, y ...
  virtual void stroke(int pen, double x, double y) = 0;
  // ... and runs straight on to x, y.
  virtual void line_to(double x, double y) = 0;
  // The pen, lifted, went from x0, y0 to x1, y1.
  virtual void travel(double x0, double y0, double x1, double y1) = 0;
};

}  // namespace pc
