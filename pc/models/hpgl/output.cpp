// The output instructions: the plotter's answers, each ending in its output
// terminator (CR unless ESC . M sets another); and the digitiser, which
// waits for a point a person enters at the front panel.
#include <cmath>
#include <cstdio>

#include "hpgl/plotter.h"

namespace pc::hpgl {

namespace {

std::string integer(double v) {
  char buf[48];
  v = std::round(v);
  std::snprintf(buf, sizeof buf, "%.0f", v == 0 ? 0.0 : v);
  return buf;
}

std::string pair(Point p) { return integer(p.x) + "," + integer(p.y); }

std::string box(const Box& b) { return pair({b.left, b.bottom}) + "," + pair({b.right, b.top}); }

constexpr Instruction rows[] = {
    {"OI", all_models, Takes::numbers,
     [](Plotter& p, const Params&) { p.answer(p.member().identity); }},
    // Reading the status clears "initialised".
    {"OS", all_models, Takes::numbers,
     [](Plotter& p, const Params&) {
       p.answer(std::to_string(p.status_byte()));
       p.state.status &= std::uint8_t(~status_initialised);
     }},
    // The 7470A alone has no OH.
    {"OH", since_7475A | m7440A, Takes::numbers,
     [](Plotter& p, const Params&) {
       if (p.paper() == Paper::none)
         p.answer("-32768,-32768,32767,32767");
       else
         p.answer(box(p.hard_clip()));
     }},
    // Where the pen is on the sheet: at the limits where a move went beyond them.
    {"OA", all_models, Takes::numbers,
     [](Plotter& p, const Params&) {
       p.answer(pair(p.actual()) + "," + (p.state.down ? "1" : "0"));
     }},
    // Where the instructions sent it, in user units while scaled.
    {"OC", all_models, Takes::numbers,
     [](Plotter& p, const Params&) {
       p.answer(pair(p.to_user(p.state.pen)) + "," + (p.state.down ? "1" : "0"));
     }},
    // Reading the error clears it, and the status byte's error bit.
    {"OE", all_models, Takes::numbers,
     [](Plotter& p, const Params&) {
       p.answer(std::to_string(int(p.state.error)));
       p.state.error = Error::none;
       p.state.status &= std::uint8_t(~status_error);
     }},
    {"OF", all_models, Takes::numbers,
     [](Plotter& p, const Params&) {
       const std::string f = integer(p.member().units_per_mm);
       p.answer(f + "," + f);
     }},
    {"OO", all_models, Takes::numbers,
     [](Plotter& p, const Params&) { p.answer(p.member().options); }},
    // Reading P1 and P2 clears "P1 or P2 changed".
    {"OP", all_models, Takes::numbers,
     [](Plotter& p, const Params&) {
       p.answer(pair(p.state.p1) + "," + pair(p.state.p2));
       p.state.status &= std::uint8_t(~status_p1p2_changed);
     }},
    {"OW", all_models, Takes::numbers,
     [](Plotter& p, const Params&) { p.answer(box(p.state.window)); }},
    // The last point entered; reading it clears "point digitised". With no
    // person at the front panel none is ever entered.
    {"OD", all_models, Takes::numbers,
     [](Plotter& p, const Params&) {
       const State& s = p.state;
       p.answer(pair(s.digitised) + "," + (s.digitised_down ? "1" : "0"));
       p.state.status &= std::uint8_t(~status_point_digitised);
     }},
    {"DP", all_models, Takes::numbers,
     [](Plotter& p, const Params&) {
       p.state.digitising = true;
       p.state.status &= std::uint8_t(~status_point_digitised);
     }},
    {"DC", all_models, Takes::numbers,
     [](Plotter& p, const Params&) { p.state.digitising = false; }},
};

}  // namespace

std::span<const Instruction> output_instructions() { return rows; }

}  // namespace pc::hpgl
