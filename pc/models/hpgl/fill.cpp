#include "hpgl/fill.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pc::hpgl {

bool Polygon::convex() const {
  if (ring_ends.size() != 1) return false;
  const std::size_t n = points.size();
  int turn = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % n];
    const Point& c = points[(i + 2) % n];
    const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    if (std::abs(cross) < 1e-9) continue;
    const int t = cross > 0 ? 1 : -1;
    if (turn && t != turn) return false;
    turn = t;
  }
  return true;
}

namespace {

// An edge in the frame of the lines: u along them, v across.
struct Edge {
  double v0, v1;  // v0 < v1
  double u0, du;  // u at v0, and its change per unit of v
  int dir;        // +1 upward in v, -1 downward
};

struct Crossing {
  double u;
  int dir;
};

}  // namespace

std::size_t fill_lines(const Polygon& area, Winding rule, const Lines& lines, double low,
                       double high, std::size_t max_lines,
                       const std::function<void(std::span<const Span>)>& line) {
  if (!(lines.spacing > 0) || area.points.size() < 3) return 0;
  const double a = lines.angle * std::numbers::pi / 180;
  const double c = std::cos(a), s = std::sin(a);
  auto u_of = [&](Point p) { return p.x * c + p.y * s; };
  auto v_of = [&](Point p) { return -p.x * s + p.y * c; };

  std::vector<Edge> edges;
  edges.reserve(area.points.size());
  double vmin = INFINITY, vmax = -INFINITY;
  std::size_t start = 0;
  for (std::size_t end : area.ring_ends) {
    for (std::size_t i = start; i < end; ++i) {
      const Point p = area.points[i], q = area.points[i + 1 < end ? i + 1 : start];
      const double pv = v_of(p), qv = v_of(q), pu = u_of(p), qu = u_of(q);
      vmin = std::min(vmin, pv);
      vmax = std::max(vmax, pv);
      if (pv == qv) continue;  // along a line: its neighbours bound the pieces
      if (pv < qv)
        edges.push_back({pv, qv, pu, (qu - pu) / (qv - pv), 1});
      else
        edges.push_back({qv, pv, qu, (pu - qu) / (pv - qv), -1});
    }
    start = end;
  }
  if (edges.empty()) return 0;

  // Where the lines lie across the area.
  double first, step;
  std::size_t count;
  if (lines.spread) {
    const double extent = vmax - vmin;
    const double n = std::max(1.0, std::ceil(extent / lines.spacing - 1e-9));
    step = extent / n;
    first = vmin + step / 2;
    count = std::size_t(std::min(n, 1e18));
    if (step == 0) count = 0;
  } else {
    step = lines.spacing;
    const double origin = v_of(lines.anchor);
    const double k0 = std::floor((vmin - origin) / step) + 1;
    const double k1 = std::ceil((vmax - origin) / step) - 1;
    first = origin + k0 * step;
    count = k1 >= k0 ? std::size_t(std::min(k1 - k0 + 1, 1e18)) : 0;
  }
  // Only the lines inside [low, high].
  std::size_t skip = 0;
  if (first < low) skip = std::size_t(std::min(std::ceil((low - first) / step), 1e18));
  if (skip >= count) return 0;
  std::size_t last = count;  // one past
  const double top = first + double(count - 1) * step;
  if (top > high) {
    const double over = std::ceil((top - high) / step);
    last = over >= double(count) ? 0 : count - std::size_t(over);
  }
  if (last <= skip) return 0;
  std::size_t left_out = 0;
  if (last - skip > max_lines) {
    left_out = last - skip - max_lines;
    last = skip + max_lines;
  }

  // A sweep across the area: the edges by where they start, those a line
  // crosses kept active.
  std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.v0 < y.v0; });
  std::vector<const Edge*> active;
  std::vector<Crossing> crossings;
  std::vector<Span> spans;
  std::size_t next = 0;
  for (std::size_t k = skip; k < last; ++k) {
    const double v = first + double(k) * step;
    while (next < edges.size() && edges[next].v0 <= v) active.push_back(&edges[next++]);
    std::erase_if(active, [v](const Edge* e) { return e->v1 <= v; });
    crossings.clear();
    for (const Edge* e : active)
      if (e->v0 <= v) crossings.push_back({e->u0 + (v - e->v0) * e->du, e->dir});
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& x, const Crossing& y) { return x.u < y.u; });
    spans.clear();
    auto at = [&](double u) { return Point{u * c - v * s, u * s + v * c}; };
    int winding = 0;
    double last_u = 0;
    for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += rule == Winding::even_odd ? 1 : crossings[i].dir;
      const bool inside = rule == Winding::even_odd ? (winding & 1) : winding != 0;
      if (inside && crossings[i + 1].u > crossings[i].u) {
        // Pieces that touch are one piece.
        if (!spans.empty() && last_u == crossings[i].u)
          spans.back().to = at(crossings[i + 1].u);
        else
          spans.push_back({at(crossings[i].u), at(crossings[i + 1].u)});
        last_u = crossings[i + 1].u;
      }
    }
    if (!spans.empty()) line(spans);
  }
  return left_out;
}

}  // namespace pc::hpgl
