// Setting up: the plotter's initial state, its pens and their speed.
#include "hpgl/plotter.h"

namespace pc::hpgl {

namespace {

constexpr Instruction rows[] = {
    {"IN", all_models, Takes::numbers, [](Plotter& p, const Params&) { p.initialise(); }},
    // No number (or 0) is the fastest; the pen goes no faster than that.
    {"VS", all_models, Takes::numbers,
     [](Plotter& p, const Params& n) {
       const double top = p.spec().top_speed_cm_s;
       const double v = n.count == 0 ? 0 : n[0];
       p.state.speed = v <= 0 || v > top ? top : v;
     }},
    // The pen is lifted to be changed; SP0 (or no number) puts it away.
    {"SP", all_models, Takes::numbers,
     [](Plotter& p, const Params& n) {
       p.lift();
       const double v = n.count == 0 ? 0 : n[0];
       p.state.pen_number = v < 1 ? 0 : v > 255 ? 255 : int(v);
     }},
};

}  // namespace

std::span<const Instruction> setup_instructions() { return rows; }

}  // namespace pc::hpgl
