// Vectors: PU, PD, PA and PR act as soon as they are named, and each pair
// of coordinates that follows moves the pen as it comes: in user units
// while scaled (relative moves too), else in whole plotter units.
#include <cstdint>

#include "hpgl/plotter.h"

namespace pc::hpgl {

namespace {

// What follows the point dropped; the reader keeps numbers within a
// billion, so the conversion is exact and needs no library call.
double whole(double v) { return double(std::int64_t(v)); }

void to(Plotter& p, double x, double y) {
  const State& s = p.state;
  Point target;
  if (!s.scaled) {
    x = whole(x);
    y = whole(y);
    target = s.relative ? Point{s.pen.x + x, s.pen.y + y} : Point{x, y};
  } else if (!s.relative) {
    target = p.to_plotter({x, y});
  } else {
    const Point from = p.to_user(s.pen);
    target = p.to_plotter({from.x + x, from.y + y});
  }
  if (!Plotter::reachable(target)) return p.fail(Error::overflow);
  p.pen_to(target);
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
