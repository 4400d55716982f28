// Shapes: line types, arcs and circles, rectangles and wedges with their
// fills, and ticks. What they set is kept in the plotter's state.
#pragma once

namespace pc::hpgl {

class Plotter;
struct Point;
struct Polygon;
enum class Winding;

// A line type's pattern: dashes and gaps in turn, as percentages of its length.
struct LinePattern {
  int parts = 0;
  double percent[20] = {};
};

struct ShapeState {
  // The line type (LT): solid, or a pattern of dashes and gaps whose length
  // is a percentage of the distance from P1 to P2; adaptive patterns fit a
  // whole number of patterns to each vector.
  bool solid = true;
  bool adaptive = false;
  int line_type = 0;
  double pattern_percent = 4;
  // Where the pen is in the pattern when a vector ends: the part (a dash or
  // a gap) and how far into it, whether the pen is raised for a gap (down
  // for the plotter's state, up on paper: lift() knows), and where the
  // vector ended (a polyline carries the pattern on from there).
  int part = 0;
  double into = 0;
  bool in_gap = false;
  bool carried = false;
  double end_x = 0, end_y = 0;
  // A pattern of the model's own for the line type (HP-GL/2's UL), when it has parts.
  LinePattern own;

  // The fill (FT, PT): its type, the distance between hatching lines in user
  // units (0: 1 % of the distance from P1 to P2) and their angle; solid fills
  // lay their lines the pen's thickness apart.
  int fill_type = 1;
  double fill_spacing = 0;
  double fill_angle = 0;
  double pen_thickness_mm = 0.3;

  // Tick lengths (TL): percentages of P2 - P1, up (or right) and down (or left).
  double tick_up = 0.5, tick_down = 0.5;
};

// Whether pen-down moves follow a line type other than solid.
inline bool dashed(const ShapeState& s) { return !s.solid; }
// A pen-down move to p along the line type.
void dash_to(Plotter& plotter, Point p);
// The area filled by the fill type, the pen coming back to home after.
void fill(Plotter& plotter, const Polygon& area, Point home, Winding rule);

}  // namespace pc::hpgl
