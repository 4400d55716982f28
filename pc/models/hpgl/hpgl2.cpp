// HP-GL/2: the instructions it keeps from HP-GL, and its own: encoded
// polylines, three-point arcs, Bézier curves, polygon mode with its fill and
// edge, pen widths, user line types, HP-GL/2's scaling and line types, and
// what a stream for such a plotter carries that draws nothing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "hpgl/fill.h"
#include "hpgl/plotter.h"

namespace pc::hpgl {

namespace {

// Its sheets: hard-clip limits 5 mm inside each edge, P1 and P2 at their corners.
constexpr SheetRow sheets[] = {
    {Paper::a4, {297, 210, 11480, 8000}, {0, 0}, {11480, 8000}},
    {Paper::a3, {420, 297, 16400, 11480}, {0, 0}, {16400, 11480}},
    {Paper::letter, {279.4, 215.9, 10776, 8236}, {0, 0}, {10776, 8236}},
    {Paper::tabloid, {431.8, 279.4, 16872, 10776}, {0, 0}, {16872, 10776}},
};

// The polygon buffer holds this many moves; more is error 7.
constexpr std::size_t polygon_room = std::size_t(1) << 18;
// A Bézier curve is drawn in this many chords.
constexpr int curve_chords = 32;
// The default pen width, and the narrowest solid fill's spacing.
constexpr double default_width_mm = 0.35;
constexpr double least_width_mm = 0.05;
// No line is finer than its printhead's dot (600 to the inch).
constexpr double dot_mm = 25.4 / 600;

// The HP-GL instructions HP-GL/2 keeps as they are.
constexpr const char* kept[] = {"IN", "DF", "PU", "PD", "PA", "PR", "VS", "IW", "OI", "OS", "OH",
                                "OE", "OP", "OA", "OC", "OD", "OF", "OO", "OW", "AA", "AR", "EA",
                                "ER", "RA", "RR", "EW", "WG", "LB", "SI", "SR", "SL", "DI", "DR",
                                "CP", "SM", "LO", "SS", "SA", "TL", "XT", "YT"};

int whole(double v) { return int(std::trunc(std::clamp(v, -1e9, 1e9))); }

double diagonal(const Plotter& p) {
  return std::hypot(p.state.p2.x - p.state.p1.x, p.state.p2.y - p.state.p1.y);
}

constexpr LinePattern default_patterns[9] = {
    {0, {}},
    {2, {0, 100}},
    {2, {50, 50}},
    {2, {70, 30}},
    {4, {80, 10, 0, 10}},
    {4, {70, 10, 10, 10}},
    {6, {50, 10, 10, 10, 10, 10}},
    {6, {70, 10, 0, 10, 0, 10}},
    {8, {50, 10, 0, 10, 10, 10, 0, 10}},
};

void default_patterns_to(Hpgl2State& h, int type) {
  h.user_parts[std::size_t(type)] = default_patterns[type].parts;
  for (int i = 0; i < 20; ++i)
    h.user_pattern[std::size_t(type)][std::size_t(i)] = default_patterns[type].percent[i];
}

void set_width_of_pen(Plotter& p) {
  const int pen = std::clamp(p.state.pen_number, 0, 8);
  const double mm = p.state.hpgl2.width_mm[std::size_t(pen)];
  p.state.shapes.pen_thickness_mm = std::max(mm, least_width_mm);
  p.set_width(std::max(mm, dot_mm) * p.member().units_per_mm);
}

// What IN and DF set of HP-GL/2's own.
void hpgl2_defaults(Plotter& p) {
  Hpgl2State& h = p.state.hpgl2;
  const int pens = h.pens;
  h = Hpgl2State{};
  h.pens = pens;
  h.width_mm.fill(default_width_mm);
  for (int t = 1; t <= 8; ++t) default_patterns_to(h, t);
  p.state.labels.end_drawn = false;
  p.sink = nullptr;
  set_width_of_pen(p);
}

// Polygon mode: moves go to the plotter's buffer; a pen-up move begins a ring.
void gather(Plotter& p, Point to, bool down) {
  Hpgl2State& h = p.state.hpgl2;
  if (h.polygon.size() >= polygon_room) return p.fail(Error::polygon_full);
  h.polygon.push_back({to.x, to.y, down});
  if (!down) {
    h.ring_x = to.x;
    h.ring_y = to.y;
  }
}

class Gather final : public MoveSink {
 public:
  void move(Plotter& p, Point to, bool down) override { gather(p, to, down); }
};
Gather gathering;

void polygon_mode(Plotter& p, const Params& n) {
  if (n.too_many || n.count > 1) return p.fail(Error::wrong_count);
  const int mode = n.count ? whole(n[0]) : 0;
  Hpgl2State& h = p.state.hpgl2;
  switch (mode) {
    case 0:
      p.flush_ink();
      h.polygon.clear();
      h.polygon_mode = true;
      gather(p, p.state.pen, false);
      p.sink = &gathering;
      break;
    case 1:
    case 2:
      if (!h.polygon_mode) return;
      // The ring is closed to its first point, drawn by EP if the pen is
      // down; the next one begins where the pen is.
      if (p.state.pen.x != h.ring_x || p.state.pen.y != h.ring_y) {
        const Point pen = p.state.pen;
        gather(p, {h.ring_x, h.ring_y}, p.state.down);
        gather(p, pen, false);
      }
      if (mode == 2) {
        h.polygon_mode = false;
        p.sink = nullptr;
      }
      break;
    default:
      p.fail(Error::out_of_range);
  }
}

// The buffer as rings: each pen-up move begins one.
Polygon rings_of(const std::vector<PolygonMove>& moves) {
  Polygon area;
  for (const PolygonMove& m : moves) {
    if (!m.down) area.close_ring();
    area.add({m.x, m.y});
  }
  area.close_ring();
  // Rings of one point fill nothing.
  Polygon kept_rings;
  std::size_t from = 0;
  for (std::size_t end : area.ring_ends) {
    if (end - from >= 2) {
      for (std::size_t i = from; i < end; ++i) kept_rings.add(area.points[i]);
      kept_rings.close_ring();
    }
    from = end;
  }
  return kept_rings;
}

void fill_polygon(Plotter& p, const Params& n) {
  if (n.too_many || n.count > 1) return p.fail(Error::wrong_count);
  const int rule = n.count ? whole(n[0]) : 0;
  if (rule != 0 && rule != 1) return p.fail(Error::out_of_range);
  if (p.state.hpgl2.polygon_mode) return;
  const Polygon area = rings_of(p.state.hpgl2.polygon);
  if (area.points.empty()) return;
  fill(p, area, p.state.pen, rule == 0 ? Winding::even_odd : Winding::non_zero);
}

// EP: the buffer's pen-down moves, with the line type; the pen comes back.
void edge_polygon(Plotter& p, const Params&) {
  Hpgl2State& h = p.state.hpgl2;
  if (h.polygon_mode || h.polygon.empty()) return;
  const Point home = p.state.pen;
  const bool was_down = p.state.down;
  p.lift();
  Point at{h.polygon.front().x, h.polygon.front().y};
  for (std::size_t i = 1; i < h.polygon.size(); ++i) {
    const PolygonMove& m = h.polygon[i];
    const Point to{m.x, m.y};
    if (!m.down) {
      p.lift();
    } else {
      if (!p.state.down) {
        p.line_to(at);
        p.lower();
      }
      p.pen_to(to);
    }
    at = to;
  }
  p.lift();
  p.line_to(home);
  if (was_down) p.lower();
  p.state.shapes.carried = false;
}

// A pen past the number NP gives (and the eight stalls) is taken round them again.
int pen_in_stall(const Plotter& p, int pen) {
  const int pens = std::clamp(p.state.hpgl2.pens, 1, 8);
  return pen > pens ? (pen - 1) % pens + 1 : pen;
}

// PE's numbers: base 64 (or 32 in 7-bit mode), least significant digit
// first, the last one marked by its range; the low bit the sign.
void pe_value(Plotter& p, double v);

void pe_byte(Plotter& p, std::uint8_t c) {
  Hpgl2State& h = p.state.hpgl2;
  // Flags.
  if (h.pe_digits == 0 && !h.pe_half && h.pe_flag == 0) {
    switch (c) {
      case ':':
      case '>':
        h.pe_flag = c;
        return;
      case '<':
        h.pe_up = true;
        return;
      case '=':
        h.pe_absolute = true;
        return;
      case '7':
        h.pe_seven_bit = true;
        return;
    }
  }
  int digit = -1;
  bool last = false;
  if (h.pe_seven_bit) {
    if (c >= 63 && c <= 94) {
      digit = c - 63;
    } else if (c >= 95 && c <= 126) {
      digit = c - 95;
      last = true;
    }
  } else if (c >= 63 && c <= 126) {
    digit = c - 63;
  } else if (c >= 191 && c <= 254) {
    digit = c - 191;
    last = true;
  }
  if (digit < 0) return;  // spaces, line ends: nothing
  const int bits = h.pe_seven_bit ? 5 : 6;
  // Digits past what a double holds exactly are dropped.
  if (bits * h.pe_digits < 54) h.pe_value |= std::uint64_t(digit) << (bits * h.pe_digits);
  if (h.pe_digits < 64) ++h.pe_digits;
  if (!last) return;
  const std::uint64_t u = h.pe_value;
  h.pe_value = 0;
  h.pe_digits = 0;
  const double magnitude = double(u >> 1);
  pe_value(p, (u & 1) ? -magnitude : magnitude);
}

void pe_value(Plotter& p, double v) {
  Hpgl2State& h = p.state.hpgl2;
  if (h.pe_flag == ':') {
    h.pe_flag = 0;
    const int pen = whole(v);
    if (pen < 0) return p.fail(Error::out_of_range);
    p.select_pen(pen_in_stall(p, pen));
    set_width_of_pen(p);
    return;
  }
  if (h.pe_flag == '>') {
    h.pe_flag = 0;
    if (v < -26 || v > 26) return p.fail(Error::out_of_range);
    h.pe_fraction = whole(v);
    return;
  }
  v = std::ldexp(v, -h.pe_fraction);
  if (!h.pe_half) {
    h.pe_x = v;
    h.pe_half = true;
    return;
  }
  h.pe_half = false;
  State& s = p.state;
  Point target;
  if (h.pe_absolute) {
    target = p.to_plotter({h.pe_x, v});
  } else {
    const Point from = p.to_user(s.pen);
    target = p.to_plotter({from.x + h.pe_x, from.y + v});
  }
  if (h.pe_up)
    p.lift();
  else
    p.lower();
  h.pe_up = h.pe_absolute = false;
  if (!Plotter::reachable(target)) return p.fail(Error::overflow);
  p.pen_to(target);
}

void pe_begin(Plotter& p) {
  Hpgl2State& h = p.state.hpgl2;
  h.pe_flag = 0;
  h.pe_up = h.pe_absolute = h.pe_seven_bit = h.pe_half = false;
  h.pe_fraction = 0;
  h.pe_value = 0;
  h.pe_digits = 0;
}

void pe_end(Plotter& p, const Params&) {
  if (p.state.hpgl2.pe_half) p.fail(Error::wrong_count);
}

// The arc through three points: from the pen through m to e (user units),
// in chords no wider than the chord angle; on one line, a line to e.
void three_point_arc(Plotter& p, Point m, Point e, double chord) {
  const Point a = p.to_user(p.state.pen);
  const double d = 2 * (a.x * (m.y - e.y) + m.x * (e.y - a.y) + e.x * (a.y - m.y));
  const double scale = std::max(
      {std::abs(a.x - e.x), std::abs(a.y - e.y), std::abs(m.x - a.x), std::abs(m.y - a.y), 1e-300});
  if (std::abs(d) <= 1e-12 * scale * scale) {
    p.pen_to(p.to_plotter(e));
    return;
  }
  auto sq = [](Point q) { return q.x * q.x + q.y * q.y; };
  const Point c{(sq(a) * (m.y - e.y) + sq(m) * (e.y - a.y) + sq(e) * (a.y - m.y)) / d,
                (sq(a) * (e.x - m.x) + sq(m) * (a.x - e.x) + sq(e) * (m.x - a.x)) / d};
  const double r = std::hypot(a.x - c.x, a.y - c.y);
  const double a0 = std::atan2(a.y - c.y, a.x - c.x);
  const double am = std::atan2(m.y - c.y, m.x - c.x);
  const double ae = std::atan2(e.y - c.y, e.x - c.x);
  const double turn = 2 * std::numbers::pi;
  // Counterclockwise from a to e; the other way when m is not on that side.
  double sweep = std::fmod(ae - a0 + 2 * turn, turn);
  const double to_m = std::fmod(am - a0 + 2 * turn, turn);
  if (to_m > sweep) sweep -= turn;
  const double step = std::clamp(chord, 0.5, 180.0) * std::numbers::pi / 180;
  const int chords = std::clamp(int(std::ceil(std::abs(sweep) / step - 1e-9)), 1, 720);
  for (int i = 1; i < chords; ++i) {
    const double t = a0 + sweep * i / chords;
    p.pen_to(p.to_plotter({c.x + r * std::cos(t), c.y + r * std::sin(t)}));
  }
  p.pen_to(p.to_plotter(e));
}

void arc_three(Plotter& p, const Params& n, bool relative) {
  if (n.too_many || (n.count != 4 && n.count != 5)) return p.fail(Error::wrong_count);
  const Point a = p.to_user(p.state.pen);
  const Point m = relative ? Point{a.x + n[0], a.y + n[1]} : Point{n[0], n[1]};
  const Point e = relative ? Point{a.x + n[2], a.y + n[3]} : Point{n[2], n[3]};
  if (!Plotter::reachable(p.to_plotter(e)) || !Plotter::reachable(p.to_plotter(m)))
    return p.fail(Error::overflow);
  p.state.shapes.carried = p.state.shapes.carried && p.state.down;
  three_point_arc(p, m, e, n.count == 5 ? n[4] : 5);
}

// BZ and BR: each six numbers a cubic curve from the pen (its two control
// points and its end), drawn as chords with the pen as it is.
void curve_begin(Plotter& p, bool relative) {
  p.state.hpgl2.curve_count = 0;
  p.state.hpgl2.curve_relative = relative;
}

void curve_number(Plotter& p, double v) {
  Hpgl2State& h = p.state.hpgl2;
  h.curve[std::size_t(h.curve_count++)] = v;
  if (h.curve_count < 6) return;
  h.curve_count = 0;
  const Point a = p.to_user(p.state.pen);
  Point q[3];
  for (int i = 0; i < 3; ++i) {
    q[i] = {h.curve[std::size_t(2 * i)], h.curve[std::size_t(2 * i + 1)]};
    if (h.curve_relative) q[i] = {a.x + q[i].x, a.y + q[i].y};
    if (!Plotter::reachable(p.to_plotter(q[i]))) return p.fail(Error::overflow);
  }
  for (int i = 1; i <= curve_chords; ++i) {
    const double t = double(i) / curve_chords, u = 1 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    p.pen_to(p.to_plotter({b0 * a.x + b1 * q[0].x + b2 * q[1].x + b3 * q[2].x,
                           b0 * a.y + b1 * q[0].y + b2 * q[1].y + b3 * q[2].y}));
  }
}

void curve_end(Plotter& p, const Params&) {
  if (p.state.hpgl2.curve_count != 0) p.fail(Error::wrong_count);
}

// CI: in polygon mode a ring of its own; otherwise as HP-GL draws it.
void circle(Plotter& p, const Params& n) {
  if (n.too_many || n.count < 1 || n.count > 2) return p.fail(Error::wrong_count);
  const Point home = p.state.pen;
  const Point c = p.to_user(home);
  const double r = n[0];
  const double chord = n.count == 2 ? std::clamp(std::abs(n[1]), 0.5, 180.0) : 5;
  const int chords = std::max(1, int(std::ceil(360 / chord - 1e-9)));
  const bool was_down = p.state.down;
  auto at = [&](int i) {
    const double t = 2 * std::numbers::pi * i / chords;
    return p.to_plotter({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  };
  p.lift();
  p.line_to(at(0));
  p.lower();
  p.state.shapes.carried = false;
  for (int i = 1; i <= chords; ++i) p.pen_to(at(i));
  p.lift();
  p.line_to(home);
  if (was_down) p.lower();
  p.state.shapes.carried = false;
}

// PW width[,pen]: millimetres, or with WU1 a percentage of P1 to P2.
void pen_width(Plotter& p, const Params& n) {
  if (n.too_many || n.count > 2) return p.fail(Error::wrong_count);
  Hpgl2State& h = p.state.hpgl2;
  double mm = default_width_mm;
  if (n.count > 0) {
    if (!(n[0] >= 0)) return p.fail(Error::out_of_range);
    mm = h.relative_width ? n[0] / 100 * diagonal(p) / p.member().units_per_mm : n[0];
  } else if (h.relative_width) {
    mm = 0.1 / 100 * diagonal(p) / p.member().units_per_mm;
  }
  if (n.count == 2) {
    const int pen = whole(n[1]);
    if (pen < 0 || pen > 8) return p.fail(Error::out_of_range);
    h.width_mm[std::size_t(pen)] = mm;
  } else {
    h.width_mm.fill(mm);
  }
  set_width_of_pen(p);
}

void width_unit(Plotter& p, const Params& n) {
  if (n.too_many || n.count > 1) return p.fail(Error::wrong_count);
  const int unit = n.count ? whole(n[0]) : 0;
  if (unit != 0 && unit != 1) return p.fail(Error::out_of_range);
  Hpgl2State& h = p.state.hpgl2;
  h.relative_width = unit == 1;
  // The widths go back to the default in the new unit.
  h.width_mm.fill(unit == 1 ? 0.1 / 100 * diagonal(p) / p.member().units_per_mm : default_width_mm);
  set_width_of_pen(p);
}

// LT type[,length[,mode]]: -8 to 8 (negative: adaptive), 99 the one before;
// the length a percentage of P1 to P2 (mode 0) or millimetres (mode 1).
void line_type(Plotter& p, const Params& n) {
  if (n.too_many || n.count > 3) return p.fail(Error::wrong_count);
  ShapeState& s = p.state.shapes;
  Hpgl2State& h = p.state.hpgl2;
  const bool solid = s.solid;
  const int type = s.adaptive ? -s.line_type : s.line_type;
  const double percent = s.pattern_percent;
  auto keep_previous = [&] {
    h.was_solid = solid;
    h.was_type = type;
    h.was_percent = percent;
  };
  s.carried = false;
  s.in_gap = false;
  if (n.count == 0) {
    keep_previous();
    s.solid = true;
    return;
  }
  int t = whole(n[0]);
  double length = percent;
  if (t == 99) {
    if (n.count > 1) return p.fail(Error::wrong_count);
    t = h.was_type;
    length = h.was_percent;
    const bool back_solid = h.was_solid;
    keep_previous();
    if (back_solid) {
      s.solid = true;
      return;
    }
  } else {
    if (t < -8 || t > 8) return p.fail(Error::out_of_range);
    length = 4;
    if (n.count >= 2) {
      if (!(n[1] > 0)) return p.fail(Error::out_of_range);
      const int mode = n.count == 3 ? whole(n[2]) : 0;
      if (mode != 0 && mode != 1) return p.fail(Error::out_of_range);
      const double d = diagonal(p);
      length = mode == 0 ? n[1] : (d > 0 ? n[1] * p.member().units_per_mm / d * 100 : 4);
    }
    keep_previous();
  }
  s.solid = false;
  s.adaptive = t < 0;
  s.line_type = std::abs(t);
  s.pattern_percent = length;
  s.own = {};
  const int parts = h.user_parts[std::size_t(s.line_type)];
  s.own.parts = parts;
  for (int i = 0; i < parts; ++i)
    s.own.percent[i] = h.user_pattern[std::size_t(s.line_type)][std::size_t(i)];
}

// UL index[,gap,...]: the pattern of line type index (dash, gap, ... as
// parts of its length, scaled to 100); the index alone, its default.
void user_line(Plotter& p, const Params& n) {
  if (n.too_many || n.count > 21) return p.fail(Error::wrong_count);
  Hpgl2State& h = p.state.hpgl2;
  if (n.count == 0) {
    for (int t = 1; t <= 8; ++t) default_patterns_to(h, t);
    return;
  }
  const int t = std::abs(whole(n[0]));
  if (t < 1 || t > 8) return p.fail(Error::out_of_range);
  if (n.count == 1) return default_patterns_to(h, t);
  double total = 0;
  for (std::size_t i = 1; i < n.count; ++i) {
    if (!(n[i] >= 0)) return p.fail(Error::out_of_range);
    total += n[i];
  }
  if (!(total > 0)) return p.fail(Error::out_of_range);
  // An odd number of parts: the pattern is laid twice, so dashes and gaps alternate.
  const int given = int(n.count - 1);
  const int parts = given % 2 ? std::min(2 * given, 20) : given;
  for (int i = 0; i < parts; ++i)
    h.user_pattern[std::size_t(t)][std::size_t(i)] =
        n[std::size_t(i % given + 1)] / total * 100 * given / parts;
  h.user_parts[std::size_t(t)] = parts;
  // The line type in use takes the new pattern.
  ShapeState& s = p.state.shapes;
  if (!s.solid && s.line_type == t) {
    s.own.parts = parts;
    for (int i = 0; i < parts; ++i)
      s.own.percent[i] = h.user_pattern[std::size_t(t)][std::size_t(i)];
  }
}

// FT: 1 and 2 solid, 3 hatching, 4 cross-hatching (spacing, angle), 10
// shading (its level a share of solid: lines that far apart), 11 (a raster
// pattern, which has no pen lines): solid.
void fill_type(Plotter& p, const Params& n) {
  if (n.too_many || n.count > 3) return p.fail(Error::wrong_count);
  ShapeState& s = p.state.shapes;
  if (n.count == 0) {
    s.fill_type = 1;
    s.fill_spacing = 0;
    s.fill_angle = 0;
    return;
  }
  const int t = whole(n[0]);
  switch (t) {
    case 1:
    case 2:
    case 11:
      s.fill_type = t == 11 ? 1 : t;
      return;
    case 3:
    case 4:
      if (n.count > 1 && !(n[1] >= 0)) return p.fail(Error::out_of_range);
      s.fill_type = t;
      if (n.count > 1) s.fill_spacing = n[1];
      if (n.count > 2) s.fill_angle = std::fmod(n[2], 360);
      return;
    case 10: {
      const double level = n.count > 1 ? n[1] : 0;
      if (!(level >= 0 && level <= 100)) return p.fail(Error::out_of_range);
      if (level >= 100) {
        s.fill_type = 1;
        return;
      }
      // Hatching whose lines, a pen's width each, cover that share.
      const double apart = level > 0 ? std::max(s.pen_thickness_mm, least_width_mm) *
                                           p.member().units_per_mm * 100 / level
                                     : 1e9;
      const Point o = p.to_user({0, 0}), x = p.to_user({apart, 0});
      s.fill_type = 3;
      s.fill_angle = 0;
      s.fill_spacing = std::abs(x.x - o.x);
      return;
    }
    default:
      p.fail(Error::out_of_range);
  }
}

// SC: 0 anisotropic, 1 isotropic (placed by left and bottom, percent), 2
// point factor (user units from P1 by plotter units per unit).
void scale(Plotter& p, const Params& n) {
  if (n.too_many || (n.count != 0 && n.count != 4 && n.count != 5 && n.count != 7))
    return p.fail(Error::wrong_count);
  State& s = p.state;
  if (n.count == 0) {
    s.scaled = false;
    return;
  }
  const int type = n.count >= 5 ? whole(n[4]) : 0;
  if (type < 0 || type > 2 || (n.count == 7 && type != 1)) return p.fail(Error::out_of_range);
  const double w = s.p2.x - s.p1.x, h = s.p2.y - s.p1.y;
  double x0 = n[0], x1 = n[1], y0 = n[2], y1 = n[3];
  if (type == 2) {
    if (n[1] == 0 || n[3] == 0) return p.fail(Error::out_of_range);
    x1 = x0 + w / n[1];
    y1 = y0 + h / n[3];
  } else {
    if (x0 == x1 || y0 == y1) return p.fail(Error::out_of_range);
    if (type == 1) {
      const double sx = w / (x1 - x0), sy = h / (y1 - y0);
      const double f = std::min(std::abs(sx), std::abs(sy));
      const double left = n.count == 7 ? n[5] : 50, bottom = n.count == 7 ? n[6] : 50;
      const double fx = std::copysign(f, sx), fy = std::copysign(f, sy);
      const double spare_x = w - (x1 - x0) * fx, spare_y = h - (y1 - y0) * fy;
      x0 -= spare_x * left / 100 / fx;
      x1 = x0 + w / fx;
      y0 -= spare_y * bottom / 100 / fy;
      y1 = y0 + h / fy;
    }
  }
  if (!std::isfinite(x0 + x1 + y0 + y1) || x0 == x1 || y0 == y1) return p.fail(Error::out_of_range);
  s.x_min = x0;
  s.x_max = x1;
  s.y_min = y0;
  s.y_max = y1;
  s.scaled = true;
  p.rescale();
}

// P1 and P2 anywhere in the numbers' range, as HP-GL/2 takes them (not cut
// at the limits), kept apart so that the scaling stays finite.
// IP with HP-GL/2's real numbers.
void input_p1p2(Plotter& p, const Params& n) {
  if (n.too_many || (n.count != 0 && n.count != 2 && n.count != 4))
    return p.fail(Error::wrong_count);
  if (n.count == 0) {
    const auto [p1, p2] = p.default_p1p2();
    return p.set_p1p2(p1, p2);
  }
  const Point p1{std::round(n[0]), std::round(n[1])};
  const Point p2 =
      n.count == 4 ? Point{std::round(n[2]), std::round(n[3])}
                   : Point{p1.x + p.state.p2.x - p.state.p1.x, p1.y + p.state.p2.y - p.state.p1.y};
  if (!Plotter::reachable(p1) || !Plotter::reachable(p2)) return p.fail(Error::out_of_range);
  p.set_p1p2(p1, p2);
}

// IR: P1 and P2 as percentages of the hard-clip limits.
void input_relative(Plotter& p, const Params& n) {
  if (n.too_many || (n.count != 0 && n.count != 2 && n.count != 4))
    return p.fail(Error::wrong_count);
  const Box b = p.hard_clip();
  if (n.count == 0) {
    const auto [p1, p2] = p.default_p1p2();
    return p.set_p1p2(p1, p2);
  }
  for (std::size_t i = 0; i < n.count; ++i)
    if (!(n[i] >= 0 && n[i] <= 100)) return p.fail(Error::out_of_range);
  auto at = [&](double px, double py) {
    return Point{std::round(b.left + (b.right - b.left) * px / 100),
                 std::round(b.bottom + (b.top - b.bottom) * py / 100)};
  };
  const Point p1 = at(n[0], n[1]);
  const Point p2 =
      n.count == 4 ? at(n[2], n[3])
                   : Point{p1.x + p.state.p2.x - p.state.p1.x, p1.y + p.state.p2.y - p.state.p1.y};
  p.set_p1p2(p1, p2);
}

// RO: 0 and 90 turn; 180 and 270 are not drawn turned, and are said.
void rotate(Plotter& p, const Params& n) {
  if (n.too_many || n.count > 1) return p.fail(Error::wrong_count);
  const int degrees = n.count ? whole(n[0]) : 0;
  if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)
    return p.fail(Error::out_of_range);
  if (degrees == 180 || degrees == 270) return p.count_not_drawn("RO");
  if (degrees != p.state.rotation) p.rotate(degrees);
}

// SP: pens beyond NP's number are taken round again.
void select_pen(Plotter& p, const Params& n) {
  if (n.too_many || n.count > 1) return p.fail(Error::wrong_count);
  int pen = n.count ? whole(n[0]) : 0;
  if (pen < 0) return p.fail(Error::out_of_range);
  p.select_pen(pen_in_stall(p, pen));
  set_width_of_pen(p);
}

// DT t[,mode]: mode 0 draws a printing terminator, 1 (the default) does not.
void define_terminator(Plotter& p, const Params& n) {
  const std::uint8_t c = n.has_character ? n.character : 0x03;
  if (c == 0 || c == 0x1B || c == ';') return p.fail(Error::out_of_range);
  if (n.too_many || n.count > 1) return p.fail(Error::wrong_count);
  const int mode = n.count ? whole(n[0]) : 1;
  if (mode != 0 && mode != 1) return p.fail(Error::out_of_range);
  p.state.label_end = c;
  p.state.labels.end_drawn = mode == 0;
}

void number_of_pens(Plotter& p, const Params& n) {
  if (n.too_many || n.count > 1) return p.fail(Error::wrong_count);
  const int pens = n.count ? whole(n[0]) : 8;
  if (pens < 2 || pens > 256) return p.fail(Error::out_of_range);
  p.state.hpgl2.pens = pens;
}

// Instructions that set nothing a pen drawing shows.
void accepted(Plotter&, const Params&) {}

// What is set but not drawn so (the pen's own colour stays): said.
void pen_colour(Plotter& p, const Params&) { p.count_not_drawn("PC"); }

constexpr std::uint8_t only = mHPGL2;

constexpr Instruction rows[] = {
    {"IP", only, Takes::numbers, input_p1p2},
    {"IR", only, Takes::numbers, input_relative},
    {"SC", only, Takes::numbers, scale},
    {"RO", only, Takes::numbers, rotate},
    {"SP", only, Takes::numbers, select_pen},
    {"NP", only, Takes::numbers, number_of_pens},
    {"PC", only, Takes::numbers, pen_colour},
    {"CR", only, Takes::numbers, accepted},
    {"PW", only, Takes::numbers, pen_width},
    {"WU", only, Takes::numbers, width_unit},
    {"LA", only, Takes::numbers, accepted},
    {"LT", only, Takes::numbers, line_type},
    {"UL", only, Takes::numbers, user_line},
    {"FT", only, Takes::numbers, fill_type},
    {"PM", only, Takes::numbers, polygon_mode},
    {"FP", only, Takes::numbers, fill_polygon},
    {"EP", only, Takes::numbers, edge_polygon},
    {"PE", only, Takes::encoded, pe_end, pe_begin, nullptr, nullptr, pe_byte},
    {"AT", only, Takes::numbers, [](Plotter& p, const Params& n) { arc_three(p, n, false); }},
    {"RT", only, Takes::numbers, [](Plotter& p, const Params& n) { arc_three(p, n, true); }},
    {"BZ", only, Takes::stream, curve_end, [](Plotter& p) { curve_begin(p, false); }, nullptr,
     curve_number},
    {"BR", only, Takes::stream, curve_end, [](Plotter& p) { curve_begin(p, true); }, nullptr,
     curve_number},
    {"CI", only, Takes::numbers, circle},
    {"DT", only, Takes::character, define_terminator},
    // Font definitions: labels are drawn in the stroke font whatever is asked.
    {"SD", only, Takes::numbers, accepted},
    {"AD", only, Takes::numbers, accepted},
    // Comments, the start of a plot, transparency, the page's size and its
    // end: nothing for a pen to draw on one sheet.
    {"CO", only, Takes::numbers, accepted},
    {"BP", only, Takes::numbers, accepted},
    {"TR", only, Takes::numbers, accepted},
    {"PS", only, Takes::numbers, accepted},
    {"PG", only, Takes::numbers, accepted},
    {"MC", only, Takes::numbers, accepted},
    // TD1: control characters would be drawn as glyphs; they act instead, and it is said.
    {"TD", only, Takes::numbers,
     [](Plotter& p, const Params& n) {
       if (n.count && whole(n[0]) == 1) p.count_not_drawn("TD");
     }},
};

}  // namespace

bool hpgl2_keeps(const char* name) {
  for (const char* k : kept)
    if (std::strcmp(k, name) == 0) return true;
  return false;
}

std::span<const Instruction> hpgl2_instructions() { return rows; }

const Member kHPGL2 = {.identity = "C3195A",
                       .bit = mHPGL2,
                       .top_speed_cm_s = 60,
                       .pen_lift_s = 0.02,
                       .pen_drop_s = 0.02,
                       .sheets = sheets,
                       .pens = 8,
                       .pen_change_s = 0,
                       .buffer = 65536,
                       .units_per_mm = 40,
                       .options = "0,1,0,0,1,1,0,0",
                       .speed_by_pen = true,
                       .job_language = true,
                       .own_defaults = hpgl2_defaults};

}  // namespace pc::hpgl
