// Vectors: PU, PD, PA and PR act as soon as they are named, and each pair
// of coordinates that follows moves the pen as it comes.
#include "hpgl/plotter.h"

namespace pc::hpgl {

namespace {

void to(Plotter& p, double x, double y) {
  const State& s = p.state;
  p.pen_to(s.relative ? Point{s.pen.x + x, s.pen.y + y} : Point{x, y});
  symbol_at(p);
}

void nothing(Plotter&, const Params&) {}

constexpr Instruction rows[] = {
    {"PU", all_models, Takes::pairs, nothing, [](Plotter& p) { p.lift(); }, to},
    {"PD", all_models, Takes::pairs, nothing, [](Plotter& p) { p.lower(); }, to},
    {"PA", all_models, Takes::pairs, nothing, [](Plotter& p) { p.state.relative = false; }, to},
    {"PR", all_models, Takes::pairs, nothing, [](Plotter& p) { p.state.relative = true; }, to},
};

}  // namespace

std::span<const Instruction> vector_instructions() { return rows; }

}  // namespace pc::hpgl
