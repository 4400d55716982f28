// Setting up: the plotter's initial state and defaults, its scaling points,
// user units, window, the coordinate system's turn, the error masks, its
// pens and their speed.
#include <algorithm>
#include <cmath>

#include "hpgl/plotter.h"

namespace pc::hpgl {

namespace {

// Integer parameters: what follows the point is dropped.
int whole(double v) { return int(std::trunc(std::clamp(v, -1e9, 1e9))); }

bool too_many(Plotter& p, const Params& n, std::size_t most) {
  if (!n.too_many && n.count <= most) return false;
  p.fail(Error::wrong_count);
  return true;
}

void input_p1p2(Plotter& p, const Params& n) {
  if (n.too_many || (n.count != 0 && n.count != 2 && n.count != 4))
    return p.fail(Error::wrong_count);
  if (n.count == 0) {
    const auto [p1, p2] = p.default_p1p2();
    return p.set_p1p2(p1, p2);
  }
  const Point p1{double(whole(n[0])), double(whole(n[1]))};
  // P1 alone: P2 follows it, the frame keeping its size.
  const Point p2 =
      n.count == 4 ? Point{double(whole(n[2])), double(whole(n[3]))}
                   : Point{p1.x + p.state.p2.x - p.state.p1.x, p1.y + p.state.p2.y - p.state.p1.y};
  p.set_p1p2(p1, p2);
}

void scale(Plotter& p, const Params& n) {
  if (n.too_many || (n.count != 0 && n.count != 4)) return p.fail(Error::wrong_count);
  State& s = p.state;
  if (n.count == 0) {
    s.scaled = false;
    return;
  }
  const double v[4] = {double(whole(n[0])), double(whole(n[1])), double(whole(n[2])),
                       double(whole(n[3]))};
  // Equal bounds, or bounds beyond the numbers' range, turn scaling off.
  bool off = v[0] == v[1] || v[2] == v[3];
  for (double x : v) off = off || x < -32768 || x > 32767;
  if (off) {
    s.scaled = false;
    return;
  }
  s.x_min = v[0];
  s.x_max = v[1];
  s.y_min = v[2];
  s.y_max = v[3];
  s.scaled = true;
  p.rescale();
}

void input_window(Plotter& p, const Params& n) {
  if (n.too_many || (n.count != 0 && n.count != 4)) return p.fail(Error::wrong_count);
  if (n.count == 0) return p.set_window(p.hard_clip());
  p.set_window(
      {double(whole(n[0])), double(whole(n[1])), double(whole(n[2])), double(whole(n[3]))});
}

void rotate(Plotter& p, const Params& n) {
  if (too_many(p, n, 1)) return;
  const int degrees = n.count == 0 ? 0 : whole(n[0]);
  if (degrees != 0 && degrees != 90) return p.fail(Error::out_of_range);
  if (degrees != p.state.rotation) p.rotate(degrees);
}

void input_mask(Plotter& p, const Params& n) {
  if (too_many(p, n, 3)) return;
  int m[3] = {223, 0, 0};
  for (std::size_t i = 0; i < n.count; ++i) {
    m[i] = whole(n[i]);
    if (m[i] < 0 || m[i] > 255) return p.fail(Error::out_of_range);
  }
  p.state.e_mask = std::uint8_t(m[0]);
  p.state.s_mask = std::uint8_t(m[1]);
  p.state.p_mask = std::uint8_t(m[2]);
}

// No number (or 0) is the fastest; the pen goes no faster than that. A
// second number names the pen, on the models that keep a speed for each.
void velocity(Plotter& p, const Params& n) {
  if (too_many(p, n, p.member().speed_by_pen ? 2 : 1)) return;
  int pen = 0;
  if (n.count == 2) {
    pen = whole(n[1]);
    if (pen < 1 || pen > p.member().pens) return p.fail(Error::out_of_range);
  }
  p.set_speed(n.count == 0 ? 0 : n[0], pen);
}

// The pen is lifted to be changed; SP0 (or no number) puts it away.
void select_pen(Plotter& p, const Params& n) {
  if (too_many(p, n, 1)) return;
  const int pen = n.count == 0 ? 0 : whole(n[0]);
  if (pen < 0 || pen > p.member().pens) return p.fail(Error::out_of_range);
  p.select_pen(pen);
}

constexpr Instruction rows[] = {
    {"IN", all_models, Takes::numbers, [](Plotter& p, const Params&) { p.initialise(); }},
    {"DF", all_models, Takes::numbers, [](Plotter& p, const Params&) { p.defaults(); }},
    {"IP", all_models, Takes::numbers, input_p1p2},
    {"SC", all_models, Takes::numbers, scale},
    {"IW", all_models, Takes::numbers, input_window},
    {"RO", since_7475A, Takes::numbers, rotate},
    {"IM", all_models, Takes::numbers, input_mask},
    {"VS", all_models, Takes::numbers, velocity},
    {"SP", all_models, Takes::numbers, select_pen},
};

}  // namespace

std::span<const Instruction> setup_instructions() { return rows; }

}  // namespace pc::hpgl
