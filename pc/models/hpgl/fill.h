// The polygon filler: the parallel lines that fill an area, as a plotter
// draws them. It knows nothing of pens: it gives each line's pieces inside
// the area, line by line, and the caller moves the pen along them.
#pragma once
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "hpgl/plotter.h"

namespace pc::hpgl {

// An area of one or more closed rings (a ring's last point joins its first),
// in plotter units.
struct Polygon {
  std::vector<Point> points;
  std::vector<std::size_t> ring_ends;  // one past each ring's last point
  void add(Point p) { points.push_back(p); }
  void close_ring() {
    if (points.size() > (ring_ends.empty() ? 0 : ring_ends.back()))
      ring_ends.push_back(points.size());
  }
  // Whether the one ring turns the same way at every corner.
  bool convex() const;
};

// Which points are inside where rings overlap or cross themselves.
enum class Winding { even_odd, non_zero };

// The lines: their direction (degrees from the x axis, counterclockwise) and
// the distance between them. Anchored lines lie at whole multiples of the
// spacing from the anchor, so that neighbouring areas' hatching lines up;
// spread lines are as many as cover the area at that spacing at most, the
// first and last half a spacing inside its edges (a solid fill).
struct Lines {
  double angle = 0;
  double spacing = 1;
  bool spread = false;
  Point anchor;
};

struct Span {
  Point from, to;
};

// Calls line() for each line that crosses the area, in order across it, with
// its pieces inside in order along the line's direction. Lines whose offset
// across the area lies outside [low, high] (along the normal of the lines'
// direction, through the origin) are left out, and no more than max_lines
// are given; returns how many lines were left out for that bound.
std::size_t fill_lines(const Polygon& area, Winding rule, const Lines& lines, double low,
                       double high, std::size_t max_lines,
                       const std::function<void(std::span<const Span>)>& line);

}  // namespace pc::hpgl
