// The output instructions: the plotter's answers, each ending in CR.
#include <cmath>
#include <cstdio>

#include "hpgl/plotter.h"

namespace pc::hpgl {

namespace {

std::string integer(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f", v == 0 ? 0.0 : v);
  return buf;
}

constexpr Instruction rows[] = {
    {"OI", all_models, Takes::numbers,
     [](Plotter& p, const Params&) { p.answer(p.spec().identity); }},
    // Pen down (1), initialised since the last reading (8), ready for data (16).
    {"OS", all_models, Takes::numbers,
     [](Plotter& p, const Params&) {
       p.answer(std::to_string((p.state.down ? 1 : 0) | (p.initialised_since_status ? 8 : 0) | 16));
       p.initialised_since_status = false;
     }},
    {"OH", all_models, Takes::numbers,
     [](Plotter& p, const Params&) {
       if (p.paper() == Paper::none)
         p.answer("-32768,-32768,32767,32767");
       else
         p.answer("0,0," + integer(p.sheet().clip_x) + "," + integer(p.sheet().clip_y));
     }},
    {"OA", all_models, Takes::numbers,
     [](Plotter& p, const Params&) {
       const State& s = p.state;
       p.answer(integer(std::round(s.pen.x)) + "," + integer(std::round(s.pen.y)) + "," +
                (s.down ? "1" : "0"));
     }},
    {"OE", all_models, Takes::numbers, [](Plotter& p, const Params&) { p.answer("0"); }},
    {"OF", all_models, Takes::numbers, [](Plotter& p, const Params&) { p.answer("40,40"); }},
};

}  // namespace

std::span<const Instruction> output_instructions() { return rows; }

}  // namespace pc::hpgl
