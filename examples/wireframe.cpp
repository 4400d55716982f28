// A client of grlib: draws a point file with faces (as icosagen writes it and
// rotate3d turns it) as a wireframe seen from the front, hidden faces left out,
// and records the picture as a plot file for plotout.
//
//   wireframe [points.dat [picture.plt]]
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "grlib/grlib.h"
#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/textfile.h"

using pc::operator""_cp866;

namespace {

struct Point {
  double x, y, z;
};

[[noreturn]] void fail(const std::string& message) {
  pc::dos::printf("%s", message.c_str());
  pc::dos::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string points_name = argc > 1 ? argv[1] : "points.dat";
  const std::string plot_name = argc > 2 ? argv[2] : "picture.plt";

  std::FILE* in = pc::dos::fopen(points_name.c_str(), "r");
  if (!in) fail("\nНельзя открыть файл "_cp866 + points_name + "\n");
  std::map<int, Point> points;
  int n;
  Point p;
  while (std::fscanf(in, "%d %lf %lf %lf", &n, &p.x, &p.y, &p.z) == 4) points[n] = p;
  // Then the header line and the faces, three point numbers a line.
  std::vector<std::vector<int>> faces;
  char line[256];
  while (std::fgets(line, sizeof line, in)) {
    int a, b, c;
    if (std::sscanf(line, "%d %d %d", &a, &b, &c) == 3 && points.count(a) && points.count(b) &&
        points.count(c))
      faces.push_back({a, b, c});
  }
  std::fclose(in);
  if (points.empty()) fail("\nВ файле "_cp866 + points_name + " нет точек\n"_cp866);

  // Seen along +y: x to the right, z up. Fitted into the 10 by 7 screen.
  double reach = 0;
  for (auto& [k, q] : points) reach = std::fmax(reach, std::fmax(std::fabs(q.x), std::fabs(q.z)));
  const double unit = reach > 0 ? 3.2 / reach : 1;
  auto sx = [&](const Point& q) { return float(5.0 + q.x * unit); };
  auto sy = [&](const Point& q) { return float(3.5 + q.z * unit); };

  // Edges of the faces turned towards the viewer (faces run counter-clockwise
  // seen from outside, so their normal points away from the solid).
  std::set<std::pair<int, int>> edges;
  for (const auto& f : faces) {
    const Point &a = points[f[0]], &b = points[f[1]], &c = points[f[2]];
    // y component of (b - a) x (c - a); the viewer looks along +y.
    double ny = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
    if (ny >= 0) continue;
    for (int i = 0; i < 3; ++i) {
      int from = f[i], to = f[(i + 1) % 3];
      edges.insert({std::min(from, to), std::max(from, to)});
    }
  }

  std::FILE* plot = pc::dos::fopen(plot_name.c_str(), "w");
  if (!plot) fail("\nНельзя создать файл "_cp866 + plot_name + "\n");
  grlib::rec_file = plot;
  grlib::initgr();
  if (edges.empty()) {
    // No faces: the points alone, joined in their order.
    bool first = true;
    for (auto& [k, q] : points) {
      if (first)
        grlib::move(sx(q), sy(q));
      else
        grlib::draw(sx(q), sy(q));
      first = false;
    }
  }
  for (auto [from, to] : edges) {
    grlib::move(sx(points[from]), sy(points[from]));
    grlib::draw(sx(points[to]), sy(points[to]));
  }
  grlib::endgr();
  grlib::rec_file = nullptr;
  // A recording cut short would pass for a smaller picture: a failed write
  // leaves the file as it was.
  if (std::fclose(plot) != 0) {
    fail("\nОшибка записи файла "_cp866 + plot_name + "\n");
  }
  pc::dos::printf("\nНарисовано %d рёбер, рисунок записан в %s\n"_cp866, int(edges.size()),
                  plot_name.c_str());
  return 0;
}
