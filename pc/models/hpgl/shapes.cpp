#include "hpgl/shapes.h"

#include "hpgl/plotter.h"

namespace pc::hpgl {

void dash_to(Plotter& plotter, Point p) { plotter.line_to(p); }

std::span<const Instruction> shape_instructions() { return {}; }

}  // namespace pc::hpgl
