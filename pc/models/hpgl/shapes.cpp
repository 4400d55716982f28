// Line types, arcs and circles, rectangles and wedges and their fills, and
// ticks. Shapes are worked out in user units and each point turned into
// plotter units, so that scaling shapes them as it shapes vectors; line
// type patterns, fill lines and ticks are measured in plotter units.
#include "hpgl/shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "hpgl/fill.h"
#include "hpgl/plotter.h"

namespace pc::hpgl {

namespace {

// The rectangles, wedges and fills came with the 7475A.
constexpr std::uint8_t filling = since_7475A;

// A vector of more patterns than this inside the limits is drawn solid, so
// that its work is bounded: across the largest sheet that many are shorter
// than 0.05 mm, which no pen shows apart.
constexpr double max_patterns = 10000;
// The lines of one fill, at most: 4.9 m of solid fill at 0.3 mm, more than
// any sheet holds.
constexpr std::size_t max_fill_lines = std::size_t(1) << 14;

double per_mm(const Plotter& p) { return p.member().units_per_mm; }

// P2 - P1, which patterns, ticks and hatching are measured by.
Point extent(const Plotter& p) {
  return {p.state.p2.x - p.state.p1.x, p.state.p2.y - p.state.p1.y};
}

// A shape goes only where every point of it is within the plotter's
// numbers; else it is position overflow and not drawn.
template <class Points>
bool reachable(Plotter& p, const Points& points) {
  for (const Point& q : points)
    if (!Plotter::reachable(q)) {
      p.fail(Error::overflow);
      return false;
    }
  return true;
}

double diagonal(const Plotter& p) {
  const Point e = extent(p);
  return std::hypot(e.x, e.y);
}

bool counted(Plotter& p, const Params& n, std::size_t least, std::size_t most) {
  if (n.too_many || n.count < least || n.count > most) {
    p.fail(Error::wrong_count);
    return false;
  }
  return true;
}

// The line types' patterns: dash, gap, dash, ... as percentages of the
// pattern's length; a dash of 0 is a dot.
using Pattern = LinePattern;
constexpr Pattern patterns[7] = {
    {0, {}},                        // 0: a dot where each vector ends
    {2, {0, 100}},                  // 1: dots
    {2, {50, 50}},                  // 2
    {2, {70, 30}},                  // 3
    {4, {80, 10, 0, 10}},           // 4: dash and dot
    {4, {70, 10, 10, 10}},          // 5: long and short dashes
    {6, {50, 10, 10, 10, 10, 10}},  // 6: a long and two short dashes
};

// The pen raised for a gap of the pattern is still down for the plotter's
// state (PD, OS): this lowers it whether it is up for a gap or lifted.
void put_down(Plotter& p) {
  ShapeState& s = p.state.shapes;
  if (s.in_gap) {
    p.state.down = false;
    s.in_gap = false;
  }
  p.lower();
}

// After a shape: the pen back at home as it was before it, and a polyline's
// pattern starting afresh.
void finish(Plotter& p, Point home, bool was_down) {
  const bool there = p.state.pen.x == home.x && p.state.pen.y == home.y;
  if (!there || !was_down || p.state.shapes.in_gap) {
    p.lift();
    p.line_to(home);
    if (was_down) p.lower();
  }
  p.state.shapes.carried = false;
}

// The chord angle's size: from 180 to 360 it goes smoother again, as it
// goes from 180 down to 0.
double chord_of(const Params& n, std::size_t at) {
  if (n.count <= at) return 5;
  double a = std::fmod(std::abs(n[at]), 360);
  if (a > 180) a = 360 - a;
  return std::clamp(a, 0.5, 180.0);
}

// The points of an arc about c (user units) from angle a0 through sweep
// (degrees), in equal chords no wider than the chord angle, the first
// point left out.
template <class F>
void arc_points(Point c, double r, double a0, double sweep, double chord, F&& to) {
  sweep = std::clamp(sweep, -360.0, 360.0);
  const int n = std::max(1, int(std::ceil(std::abs(sweep) / chord - 1e-9)));
  for (int i = 1; i <= n; ++i) {
    const double a = (a0 + sweep * i / n) * std::numbers::pi / 180;
    to(Point{c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
}

// An arc from the pen about the centre (user units): the pen goes along it
// as it is, up or down, and stays at its end.
void arc(Plotter& p, Point centre, const Params& n) {
  const Point from = p.to_user(p.state.pen);
  const double r = std::hypot(from.x - centre.x, from.y - centre.y);
  if (r == 0 || n[2] == 0) return;
  const double a0 = std::atan2(from.y - centre.y, from.x - centre.x) * 180 / std::numbers::pi;
  std::vector<Point> points;
  arc_points(centre, r, a0, n[2], chord_of(n, 3),
             [&](Point q) { points.push_back(p.to_plotter(q)); });
  if (!reachable(p, points)) return;
  for (Point q : points) p.pen_to(q);
}

}  // namespace

// Solid fills lay their lines the pen's thickness apart, hatching at its
// spacing; both at the fill's angle, cross-hatching at it and square to it.
void fill(Plotter& p, const Polygon& area, Point home, Winding rule) {
  const bool was_down = p.state.down;
  const ShapeState s = p.state.shapes;
  const bool solid = s.fill_type == 1 || s.fill_type == 2;
  Lines lines;
  lines.anchor = p.state.p1;
  if (solid) {
    lines.spacing = s.pen_thickness_mm * per_mm(p);
    lines.spread = true;
  } else {
    const Point o = p.to_plotter({0, 0}), x = p.to_plotter({s.fill_spacing, 0});
    lines.spacing = s.fill_spacing > 0 ? std::hypot(x.x - o.x, x.y - o.y) : 0;
    if (!(lines.spacing > 0) || !std::isfinite(lines.spacing)) lines.spacing = diagonal(p) / 100;
  }
  // Only the lines that cross the sheet, as RO turns it.
  double low = -INFINITY, high = INFINITY;
  const bool on_sheet = !p.sheet().none();
  const Box limits = p.hard_clip();
  const bool convex = area.convex();
  p.lift();
  auto pass = [&](double angle) {
    lines.angle = angle;
    if (on_sheet) {
      const double a = angle * std::numbers::pi / 180, sn = std::sin(a), cs = std::cos(a);
      low = INFINITY;
      high = -INFINITY;
      for (double x : {limits.left, limits.right})
        for (double y : {limits.bottom, limits.top}) {
          low = std::min(low, -x * sn + y * cs);
          high = std::max(high, -x * sn + y * cs);
        }
    }
    std::size_t k = 0;
    bool single = false;
    fill_lines(area, rule, lines, low, high, max_fill_lines, [&](std::span<const Span> spans) {
      // Every other line goes back, but for the unidirectional fill.
      const bool back = s.fill_type != 2 && k % 2 == 1;
      // A solid fill of a convex area goes on to the next line
      // with the pen down, along the edge.
      const bool on = s.fill_type == 1 && convex && single && spans.size() == 1;
      for (std::size_t i = 0; i < spans.size(); ++i) {
        const Span& sp = spans[back ? spans.size() - 1 - i : i];
        const Point a = back ? sp.to : sp.from, b = back ? sp.from : sp.to;
        if (on && p.state.down && !p.state.shapes.in_gap) {
          p.line_to(a);
        } else {
          p.lift();
          p.line_to(a);
          put_down(p);
        }
        if (solid) {
          p.line_to(b);
        } else {
          p.state.shapes.carried = false;
          p.pen_to(b);
        }
      }
      single = spans.size() == 1;
      ++k;
    });
  };
  pass(s.fill_angle);
  if (s.fill_type == 4) pass(s.fill_angle + 90);
  p.lift();
  finish(p, home, was_down);
}

namespace {

void rectangle(Plotter& p, double x, double y, bool relative, bool filled) {
  const Point home = p.state.pen;
  const Point a = p.to_user(home);
  const Point b = relative ? Point{a.x + x, a.y + y} : Point{x, y};
  const Point corners[] = {p.to_plotter({b.x, a.y}), p.to_plotter({b.x, b.y}),
                           p.to_plotter({a.x, b.y})};
  if (!reachable(p, corners)) return;
  if (filled) {
    Polygon area;
    area.add(home);
    for (Point c : corners) area.add(c);
    area.close_ring();
    fill(p, area, home, Winding::even_odd);
    return;
  }
  const bool was_down = p.state.down;
  put_down(p);
  p.state.shapes.carried = false;
  for (Point c : corners) p.pen_to(c);
  p.pen_to(home);
  finish(p, home, was_down);
}

// A wedge about the pen: radius, start angle, sweep (and chord angle); a
// negative radius starts on the other side.
void wedge(Plotter& p, const Params& n, bool filled) {
  if (!counted(p, n, 3, 4)) return;
  const Point home = p.state.pen;
  const Point c = p.to_user(home);
  const double r = std::abs(n[0]);
  const double a0 = n[0] < 0 ? n[1] + 180 : n[1];
  Polygon area;
  area.add(home);
  area.add(p.to_plotter({c.x + r * std::cos(a0 * std::numbers::pi / 180),
                         c.y + r * std::sin(a0 * std::numbers::pi / 180)}));
  arc_points(c, r, a0, n[2], chord_of(n, 3), [&](Point q) { area.add(p.to_plotter(q)); });
  if (!reachable(p, area.points)) return;
  area.close_ring();
  if (filled) {
    fill(p, area, home, Winding::even_odd);
    return;
  }
  const bool was_down = p.state.down;
  put_down(p);
  p.state.shapes.carried = false;
  for (std::size_t i = 1; i < area.points.size(); ++i) p.pen_to(area.points[i]);
  p.pen_to(home);
  finish(p, home, was_down);
}

// A circle about the pen: it goes up to the circle, draws it and comes back
// up to the centre, as up or down as it was.
void circle(Plotter& p, const Params& n) {
  if (!counted(p, n, 1, 2)) return;
  const Point home = p.state.pen;
  const Point c = p.to_user(home);
  const double r = std::abs(n[0]);
  const double a0 = n[0] < 0 ? 180 : 0;
  const bool was_down = p.state.down;
  const double a = a0 * std::numbers::pi / 180;
  const Point start = p.to_plotter({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  std::vector<Point> points;
  arc_points(c, r, a0, 360, chord_of(n, 1), [&](Point q) { points.push_back(p.to_plotter(q)); });
  if (!reachable(p, std::array{start}) || !reachable(p, points)) return;
  p.lift();
  p.line_to(start);
  put_down(p);
  p.state.shapes.carried = false;
  for (Point q : points) p.pen_to(q);
  finish(p, home, was_down);
}

// A tick at the pen, along y (XT) or x (YT), as long as TL makes it of
// P2 - P1; the pen comes back to where it was, as it was.
void tick(Plotter& p, bool along_y) {
  const ShapeState& s = p.state.shapes;
  const Point home = p.state.pen;
  const double span = along_y ? extent(p).y : extent(p).x;
  const double up = s.tick_up / 100 * span, down = s.tick_down / 100 * span;
  const Point ends[] = {along_y ? Point{home.x, home.y + up} : Point{home.x + up, home.y},
                        along_y ? Point{home.x, home.y - down} : Point{home.x - down, home.y}};
  if (!reachable(p, ends)) return;
  const bool was_down = p.state.down;
  put_down(p);
  if (along_y) {
    p.line_to({home.x, home.y + up});
    p.line_to({home.x, home.y - down});
  } else {
    p.line_to({home.x + up, home.y});
    p.line_to({home.x - down, home.y});
  }
  p.line_to(home);
  if (!was_down) p.lift();
  p.state.shapes.carried = false;
}

void line_type(Plotter& p, const Params& n) {
  if (!counted(p, n, 0, 2)) return;
  ShapeState& s = p.state.shapes;
  if (n.count == 0) {
    // Solid from here on; a pen raised for a gap draws again where it is.
    s.solid = true;
    s.in_gap = false;
    s.carried = false;
    return;
  }
  const double t = std::trunc(n[0]);
  const bool adaptive = t < 0 && p.member().bit == m7550A;
  if (t > 6 || (t < 0 && !adaptive) || t < -6) {
    p.fail(Error::out_of_range);
    return;
  }
  double percent = 4;
  if (n.count == 2) {
    if (!(n[1] >= 0 && n[1] < 128)) {
      p.fail(Error::out_of_range);
      return;
    }
    percent = n[1];
  }
  s.solid = false;
  s.adaptive = adaptive;
  s.line_type = int(std::abs(t));
  s.pattern_percent = percent;
  s.carried = false;
}

void fill_type(Plotter& p, const Params& n) {
  if (!counted(p, n, 0, 3)) return;
  ShapeState& s = p.state.shapes;
  if (n.count == 0) {
    s.fill_type = 1;
    s.fill_spacing = 0;
    s.fill_angle = 0;
    return;
  }
  const double t = std::trunc(n[0]);
  if (t < 1 || t > 5 || (n.count > 1 && !(n[1] >= 0))) {
    p.fail(Error::out_of_range);
    return;
  }
  if (t == 5) return;  // no fill of its own
  s.fill_type = int(t);
  if (n.count > 1) s.fill_spacing = n[1];
  // The angle goes in steps of 45 degrees; another is not taken.
  if (n.count > 2 && std::fmod(n[2], 45) == 0) s.fill_angle = std::fmod(n[2], 360);
}

constexpr Instruction rows[] = {
    {"LT", all_models, Takes::numbers, line_type},
    {"AA", all_models, Takes::numbers,
     [](Plotter& p, const Params& n) {
       if (counted(p, n, 3, 4)) arc(p, {n[0], n[1]}, n);
     }},
    {"AR", all_models, Takes::numbers,
     [](Plotter& p, const Params& n) {
       if (!counted(p, n, 3, 4)) return;
       const Point at = p.to_user(p.state.pen);
       arc(p, {at.x + n[0], at.y + n[1]}, n);
     }},
    {"CI", all_models, Takes::numbers, circle},
    {"EA", filling, Takes::numbers,
     [](Plotter& p, const Params& n) {
       if (counted(p, n, 2, 2)) rectangle(p, n[0], n[1], false, false);
     }},
    {"ER", filling, Takes::numbers,
     [](Plotter& p, const Params& n) {
       if (counted(p, n, 2, 2)) rectangle(p, n[0], n[1], true, false);
     }},
    {"RA", filling, Takes::numbers,
     [](Plotter& p, const Params& n) {
       if (counted(p, n, 2, 2)) rectangle(p, n[0], n[1], false, true);
     }},
    {"RR", filling, Takes::numbers,
     [](Plotter& p, const Params& n) {
       if (counted(p, n, 2, 2)) rectangle(p, n[0], n[1], true, true);
     }},
    {"EW", filling, Takes::numbers, [](Plotter& p, const Params& n) { wedge(p, n, false); }},
    {"WG", filling, Takes::numbers, [](Plotter& p, const Params& n) { wedge(p, n, true); }},
    {"FT", filling, Takes::numbers, fill_type},
    // The pen's thickness in millimetres, 0.1 to 5.
    {"PT", filling, Takes::numbers,
     [](Plotter& p, const Params& n) {
       if (!counted(p, n, 0, 1)) return;
       const double mm = n.count == 0 ? 0.3 : n[0];
       if (mm < 0.1 || mm > 5)
         p.fail(Error::out_of_range);
       else
         p.state.shapes.pen_thickness_mm = mm;
     }},
    {"XT", all_models, Takes::numbers, [](Plotter& p, const Params&) { tick(p, true); }},
    {"YT", all_models, Takes::numbers, [](Plotter& p, const Params&) { tick(p, false); }},
    // Tick lengths: none given is 0.5 % each way, one given is up alone.
    {"TL", all_models, Takes::numbers,
     [](Plotter& p, const Params& n) {
       if (!counted(p, n, 0, 2)) return;
       for (std::size_t i = 0; i < n.count; ++i)
         if (!(n[i] >= -128 && n[i] < 128)) return p.fail(Error::out_of_range);
       ShapeState& s = p.state.shapes;
       s.tick_up = n.count == 0 ? 0.5 : n[0];
       s.tick_down = n.count == 0 ? 0.5 : n.count == 2 ? n[1] : 0;
     }},
};

}  // namespace

void dash_to(Plotter& p, Point to) {
  ShapeState& s = p.state.shapes;
  const Point from = p.state.pen;
  // A polyline carries its pattern on; a vector that starts elsewhere (the
  // pen was moved up) starts it afresh.
  if (!(s.carried && s.end_x == from.x && s.end_y == from.y)) {
    s.part = 0;
    s.into = 0;
    s.in_gap = false;
  }
  s.carried = true;
  s.end_x = to.x;
  s.end_y = to.y;
  if (s.line_type == 0) {
    // A dot where the vector ends.
    p.lift();
    p.line_to(to);
    p.lower();
    return;
  }
  const Pattern& pattern = s.own.parts ? s.own : patterns[s.line_type];
  const double length = std::hypot(to.x - from.x, to.y - from.y);
  double period = s.pattern_percent / 100 * diagonal(p);
  if (s.adaptive) {
    // Whole patterns, as many as are nearest the pattern's length.
    if (period > 0) period = length / std::max(1.0, std::round(length / period));
    s.part = 0;
    s.into = 0;
  }
  // With a sheet, only what lies inside its limits is drawn dash by dash;
  // the pen goes through the rest in one move, the pattern going on.
  double t0 = 0, t1 = length;
  if (!p.sheet().none()) {
    double ax = from.x, ay = from.y, bx = to.x, by = to.y;
    if (plot::clip(ax, ay, bx, by, 0, 0, p.sheet().clip_x, p.sheet().clip_y)) {
      t0 = std::hypot(ax - from.x, ay - from.y);
      t1 = std::hypot(bx - from.x, by - from.y);
    } else {
      t0 = t1 = length;
    }
  }
  if (!(period > 0) || (t1 - t0) / period > max_patterns) {
    if (s.in_gap) put_down(p);
    p.line_to(to);
    return;
  }
  const double dx = length > 0 ? (to.x - from.x) / length : 0;
  const double dy = length > 0 ? (to.y - from.y) / length : 0;
  auto point = [&](double t) { return t >= length ? to : Point{from.x + dx * t, from.y + dy * t}; };
  double done = 0;
  // Through to t in one move, as the pen is; the pattern goes on by as much.
  auto skip_to = [&](double t) {
    if (t <= done) return;
    const bool up = s.in_gap;
    if (up) p.state.down = false;
    p.line_to(point(t));
    if (up) p.state.down = true;
    double at = std::fmod(s.into + (t - done), period);
    for (int i = 0; i < s.part; ++i) at += pattern.percent[i] / 100 * period;
    at = std::fmod(at, period);
    s.part = 0;
    for (double part = pattern.percent[0] / 100 * period; at >= part && s.part + 1 < pattern.parts;
         part = pattern.percent[s.part] / 100 * period) {
      at -= part;
      ++s.part;
    }
    s.into = at;
    done = t;
  };
  // Dash by dash to t.
  auto dash_through = [&](double t) {
    for (;;) {
      const bool dash = s.part % 2 == 0;
      const double part = pattern.percent[s.part] / 100 * period;
      const double left = std::max(0.0, part - s.into), remaining = t - done;
      // A part that ends where the stretch does, but for rounding, ends there.
      const bool together = std::abs(left - remaining) <= 1e-9 * period;
      const double step = together ? remaining : std::min(left, remaining);
      if (dash && s.in_gap) put_down(p);
      if (!dash && !s.in_gap) {
        p.lift();
        s.in_gap = true;
        p.state.down = true;
      }
      if (step > 0) {
        done = together ? t : done + step;
        if (dash) {
          p.line_to(point(done));
        } else {
          p.state.down = false;
          p.line_to(point(done));
          p.state.down = true;
        }
      }
      s.into = together ? part : s.into + step;
      if (s.into < part) break;
      s.part = (s.part + 1) % pattern.parts;
      s.into = 0;
      if (done >= t) break;
    }
  };
  skip_to(t0);
  dash_through(t1);
  skip_to(length);
}

std::span<const Instruction> shape_instructions() { return rows; }

}  // namespace pc::hpgl
