// Shapes: line types, arcs and circles, rectangles and wedges with their
// fills, and ticks. What they set is kept in the plotter's state.
#pragma once

namespace pc::hpgl {

class Plotter;
struct Point;

struct ShapeState {};

// Whether pen-down moves follow a line type other than solid.
inline bool dashed(const ShapeState&) { return false; }
// A pen-down move to p along the line type.
void dash_to(Plotter& plotter, Point p);

}  // namespace pc::hpgl
