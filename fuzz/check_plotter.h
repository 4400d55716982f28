// The emulated HP-GL plotter on arbitrary bytes: no crash and no access out of
// bounds (the sanitizers watch), and the SVG it writes is whole and sound: the
// document's head and tail, every path closed, no number that is not finite,
// and every point of ink inside the paper (the viewBox).
//
// Input layout: the whole input is the byte stream to the plotter.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com/svg_drawing.h"
#include "hpgl/plotter.h"

namespace fuzzcheck {

namespace plotter_detail {

inline std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// The number at p (advanced past it); false when there is none.
inline bool number_at(const std::string& s, std::size_t& p, double& v) {
  const char* begin = s.c_str() + p;
  char* end = nullptr;
  v = std::strtod(begin, &end);
  if (end == begin) return false;
  p += std::size_t(end - begin);
  return true;
}

inline std::string attribute(const std::string& s, const std::string& name) {
  std::size_t p = s.find(" " + name + "=\"");
  if (p == std::string::npos) return {};
  p += name.size() + 3;
  std::size_t e = s.find('"', p);
  return e == std::string::npos ? std::string() : s.substr(p, e - p);
}

}  // namespace plotter_detail

inline std::string check_plotter(const std::uint8_t* data, std::size_t size) {
  using namespace plotter_detail;
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  bool written;
  {
    pc::SvgDrawing drawing;
    pc::hpgl::HP7475A plotter(drawing);
    for (std::size_t i = 0; i < size; ++i) plotter.put(data[i]);
    plotter.end();
    plotter.flush_ink();
    written = drawing.write(out, plotter.sheet());
    if (written != drawing.ok()) return "write() and ok() disagree";
  }
  std::fclose(out);
  std::string svg(text, length);
  std::free(text);
  if (!written) return "the drawing could not be written to memory";

  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ";
  const std::string tail = "</g>\n</svg>\n";
  if (svg.compare(0, head.size(), head) != 0) return "no SVG head";
  if (svg.size() < tail.size() || svg.compare(svg.size() - tail.size(), tail.size(), tail) != 0)
    return "no SVG tail";
  for (const char* bad : {"nan", "inf", "NAN", "INF"})
    if (svg.find(bad) != std::string::npos) return std::string("a number written as ") + bad;
  if (count(svg, "<path ") + 1 != count(svg, "\"/>\n")) return "a path left open";

  std::string box = attribute(svg, "viewBox");
  std::size_t p = 0;
  double x0, y0, w, h;
  if (!number_at(box, p, x0) || !number_at(box, p, y0) || !number_at(box, p, w) ||
      !number_at(box, p, h) || !(w > 0) || !(h > 0))
    return "viewBox \"" + box + "\"";
  for (std::size_t d = svg.find(" d=\""); d != std::string::npos; d = svg.find(" d=\"", d + 1)) {
    std::size_t q = d + 4;
    if (svg.compare(q, 2, "M ") != 0) return "a path that does not begin with a move";
    while (q < svg.size() && svg[q] != '"') {
      if (svg[q] != 'M' && svg[q] != 'L') return "a path command other than M and L";
      q += 1;
      double x, y;
      if (!number_at(svg, q, x) || !number_at(svg, q, y)) return "a path point without x and y";
      if (x < x0 || x > x0 + w || y < y0 || y > y0 + h)
        return "ink at " + std::to_string(x) + " " + std::to_string(y) + " outside the paper " +
               box;
      if (q < svg.size() && svg[q] == ' ') ++q;
    }
  }
  return {};
}

}  // namespace fuzzcheck
