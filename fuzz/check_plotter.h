// The emulated HP-GL plotter on arbitrary bytes: no crash and no access out of
// bounds (the sanitizers watch), and the SVG it writes is whole and sound: the
// document's head and tail, every path closed, no number that is not finite,
// and every point of ink inside the paper (the viewBox).
//
// Input layout: a first byte below 20h chooses the variant and is not sent:
// its bits 0-1 the model (7475A, 7440A, 7470A, 7550A), bits 2-3 the sheet
// (none, the model's usual one, its second, its last), bit 4 the serial line
// in modelled time in front of it (device control acted on there). Any other
// first byte begins the stream to a 7475A with no sheet, read as a file is.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "com/svg_drawing.h"
#include "plotter_line.h"
#include "plotter_model.h"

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
    const pc::plot::ModelRow* row = &pc::plot::models().front();
    pc::plot::Paper paper = pc::plot::Paper::none;
    bool line = false;
    if (size > 0 && data[0] < 0x20) {
      static const char* const words[] = {"7475A", "7440A", "7470A", "7550A"};
      for (const pc::plot::ModelRow& r : pc::plot::models())
        if (std::string(r.word) == words[data[0] & 3]) row = &r;
      const int sheet = data[0] >> 2 & 3;
      if (sheet == 1) paper = row->papers.front();
      if (sheet == 2) paper = row->papers[1 % row->papers.size()];
      if (sheet == 3) paper = row->papers.back();
      line = data[0] & 0x10;
      ++data;
      --size;
    }
    std::unique_ptr<pc::plot::Line> serial;
    std::unique_ptr<pc::plot::Language> alone;
    if (line) {
      serial = row->make_line({.paper = paper}, drawing);
      for (std::size_t i = 0; i < size; ++i) {
        serial->receive(data[i]);
        // Now and then the computer reads what came back.
        if (data[i] == ';' && serial->answering()) serial->answer();
      }
      serial->end();
    } else {
      alone = row->make(drawing, paper);
      alone->put(data, size);
      alone->end();
    }
    pc::plot::Language& plotter = serial ? serial->language() : *alone;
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
  if (count(svg, "<path ") + count(svg, "<rect ") != count(svg, "\"/>\n"))
    return "a path left open";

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
