// HP-GL files from other programs (GNU plotutils, Inkscape) and small files
// written from the HP 7475A's manual, one an instruction group, drawn by
// hpgl_view and by hp2xx at 100 dpi in plotter units: the share of each
// drawing's ink that the other has within 0.75 mm, after the best shift.
// Files with labels hold each label's cell (the box of its ink) instead, since
// the fonts differ. Each file prints its figures, so that the plotter model's
// progress shows whether it passes or not.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "host/png.h"
#include "run.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string corpus_dir = std::string(SOURCE_DIR) + "/tests/tools/hpgl_corpus";
constexpr double dpi = 100;
constexpr double units_per_pixel = 25.4 * 40 / dpi;  // 10.16
constexpr double near_units = 0.75 * 40;             // 0.75 mm
constexpr int shift_room = 6;                        // pixels each way, about 1.5 mm

// A picture of a drawing, placed in plotter units: pixel (c, r) spans x from
// left + c * ux and y down from top - r * uy.
struct Raster {
  int width = 0, height = 0;
  std::vector<std::uint8_t> ink;  // 1: a pen's ink; 2: pen 2's (red) ink
  double left = 0, top = 0, ux = units_per_pixel, uy = units_per_pixel;
};

// The PNG over white: ink where a channel is dark (the sheet's grey edge is
// not), red where red stands out.
std::optional<Raster> read_picture(const std::string& path, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = path + ": " + image.message;
    return std::nullopt;
  }
  // Over white as a viewer shows it, on the stored values: libpng's own
  // blend is in linear light, and would pale the edges of a line.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  Raster r;
  r.width = int(image.width);
  r.height = int(image.height);
  r.ink.resize(std::size_t(r.width) * r.height);
  for (std::size_t i = 0; i < r.ink.size(); ++i) {
    const int alpha = rgba[4 * i + 3];
    const auto over_white = [&](int c) { return 255 - (255 - c) * alpha / 255; };
    const int red = over_white(rgba[4 * i]), green = over_white(rgba[4 * i + 1]),
              blue = over_white(rgba[4 * i + 2]);
    if (std::min({red, green, blue}) >= 128) continue;
    r.ink[i] = red - std::max(green, blue) > 80 ? 2 : 1;
  }
  return r;
}

// hpgl_view's drawing, rasterised by librsvg at 100 dpi; its viewBox places it.
std::optional<Raster> draw_view(const std::string& hpgl, const std::string& base,
                                std::string& error) {
  const std::string svg = base + ".view.svg", png = base + ".view.png";
  RunResult r = run("hpgl_view", {.args = {hpgl, svg}, .timeout = 60});
  if (r.status != 0) {
    error = "hpgl_view: status " + std::to_string(r.status) + ": " + r.err;
    return std::nullopt;
  }
  const std::string text = read_file(svg);
  std::smatch m;
  if (!std::regex_search(text, m,
                         std::regex("viewBox=\"(-?[0-9.]+) (-?[0-9.]+) ([0-9.]+) ([0-9.]+)\""))) {
    error = "hpgl_view's drawing has no viewBox";
    return std::nullopt;
  }
  r = run(
      "/usr/bin/rsvg-convert",
      {.args = {"--dpi-x", "100", "--dpi-y", "100", "-f", "png", "-o", png, svg}, .timeout = 60});
  if (r.status != 0) {
    error = "rsvg-convert: " + r.err;
    return std::nullopt;
  }
  auto raster = read_picture(png, error);
  if (!raster) return raster;
  raster->left = std::stod(m[1]);
  raster->top = -std::stod(m[2]);  // SVG's y is the plotter's negated
  raster->ux = std::stod(m[3]) / raster->width;
  raster->uy = std::stod(m[4]) / raster->height;
  return raster;
}

// hp2xx's drawing at 100 dpi in true size: it says the range of plotter units
// it drew (its ink's, -N: not a plot size PS asks for), and puts the range's
// lowest x in the picture's second column and its lowest y in the second row
// from the bottom. Pens in colours, pen 2 red, each one dot wide.
std::optional<Raster> draw_hp2xx(const std::string& hpgl, const std::string& base,
                                 std::string& error) {
  const std::string png = base + ".hp2xx.png";
  RunResult r =
      run("/usr/bin/hp2xx", {.args = {"-m", "png", "-N", "-t", "-d", "100", "-D", "100", "-p",
                                      "11111111", "-c", "12345671", "-f", png, hpgl},
                             .timeout = 60});
  std::smatch m;
  const std::string number = "(-?[0-9.]+(?:e[-+]?[0-9]+)?)";
  if (r.status != 0 ||
      !std::regex_search(r.err, m,
                         std::regex("Coordinate range: \\(" + number + ", " + number +
                                    "\\) \\.\\.\\. \\(" + number + ", " + number + "\\)"))) {
    error = "hp2xx: status " + std::to_string(r.status) + ": " + r.err.substr(0, 2000);
    return std::nullopt;
  }
  auto raster = read_picture(png, error);
  if (!raster) return raster;
  raster->left = std::stod(m[1]) - units_per_pixel;
  raster->top = std::stod(m[2]) + (raster->height - 1) * units_per_pixel;
  return raster;
}

// Both drawings on one grid of 100 dpi pixels, as point sets.
struct Grid {
  int width = 0, height = 0;
  double left = 0, top = 0;
  std::vector<std::uint8_t> a, b;    // ink of each drawing
  std::vector<std::uint8_t> near_a;  // pixels within 0.75 mm of a's ink, and of b's
  std::vector<std::uint8_t> near_b;
  std::vector<std::pair<int, int>> points_a, points_b;
};

void put_on(const Raster& r, const Grid& g, std::vector<std::uint8_t>& cells,
            std::vector<std::pair<int, int>>& points) {
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      if (!r.ink[std::size_t(y) * r.width + x]) continue;
      const double ux = r.left + (x + 0.5) * r.ux, uy = r.top - (y + 0.5) * r.uy;
      const int gx = int(std::floor((ux - g.left) / units_per_pixel));
      const int gy = int(std::floor((g.top - uy) / units_per_pixel));
      if (gx < 0 || gy < 0 || gx >= g.width || gy >= g.height) continue;
      auto& cell = cells[std::size_t(gy) * g.width + gx];
      if (!cell) points.emplace_back(gx, gy);
      cell = 1;
    }
}

void spread(const Grid& g, const std::vector<std::pair<int, int>>& points,
            std::vector<std::uint8_t>& near) {
  const double reach = near_units / units_per_pixel;
  const int n = int(reach);
  near.assign(g.a.size(), 0);
  for (auto [x, y] : points)
    for (int dy = -n; dy <= n; ++dy)
      for (int dx = -n; dx <= n; ++dx) {
        if (dx * dx + dy * dy > reach * reach) continue;
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < g.width && ny < g.height)
          near[std::size_t(ny) * g.width + nx] = 1;
      }
}

Grid make_grid(const Raster& a, const Raster& b) {
  Grid g;
  const double margin = (shift_room + 4) * units_per_pixel;
  g.left = std::min(a.left, b.left) - margin;
  g.top = std::max(a.top, b.top) + margin;
  const double right = std::max(a.left + a.width * a.ux, b.left + b.width * b.ux) + margin;
  const double bottom = std::min(a.top - a.height * a.uy, b.top - b.height * b.uy) - margin;
  g.width = int(std::ceil((right - g.left) / units_per_pixel));
  g.height = int(std::ceil((g.top - bottom) / units_per_pixel));
  g.a.assign(std::size_t(g.width) * g.height, 0);
  g.b = g.a;
  put_on(a, g, g.a, g.points_a);
  put_on(b, g, g.b, g.points_b);
  spread(g, g.points_a, g.near_a);
  spread(g, g.points_b, g.near_b);
  return g;
}

struct Agreement {
  double a_in_b = 0;   // share of a's ink that b has near it (a hpgl_view's: its precision)
  double b_in_a = 0;   // share of b's ink that a has near it (b hp2xx's: the recall)
  int dx = 0, dy = 0;  // b moved by this many pixels (x right, y down) to meet a
  long ink_a = 0, ink_b = 0;
  double exact = 0;  // share of b's ink on a's pixels
  double least() const { return std::min(a_in_b, b_in_a); }
};

// Share of points whose place moved by (dx, dy) is near the other's ink.
double share_near(const Grid& g, const std::vector<std::pair<int, int>>& points,
                  const std::vector<std::uint8_t>& near, int dx, int dy) {
  if (points.empty()) return 0;
  long hits = 0;
  for (auto [x, y] : points) {
    const int nx = x + dx, ny = y + dy;
    if (nx >= 0 && ny >= 0 && nx < g.width && ny < g.height)
      hits += near[std::size_t(ny) * g.width + nx];
  }
  return double(hits) / double(points.size());
}

// The shift of b within room pixels each way that makes the lesser share
// greatest; of equals, the one that lays most ink on ink, then the shortest.
Agreement agree(const Grid& g, int room = shift_room) {
  Agreement best;
  best.ink_a = long(g.points_a.size());
  best.ink_b = long(g.points_b.size());
  bool first = true;
  for (int dy = -room; dy <= room; ++dy)
    for (int dx = -room; dx <= room; ++dx) {
      Agreement t = best;
      t.dx = dx;
      t.dy = dy;
      t.a_in_b = share_near(g, g.points_a, g.near_b, -dx, -dy);
      t.b_in_a = share_near(g, g.points_b, g.near_a, dx, dy);
      t.exact = share_near(g, g.points_b, g.a, dx, dy);
      const auto key = [](const Agreement& x) {
        return std::make_tuple(x.least(), x.exact, -(x.dx * x.dx + x.dy * x.dy));
      };
      if (first || key(t) > key(best)) best = t;
      first = false;
    }
  return best;
}

// Both drawings over each other, b at the shift found: black where both
// inked a pixel, red where only a did, blue where only b did. Written beside
// its name and renamed, for a person to look at where they differ.
struct Overlay {
  const Grid* g;
  int dx, dy;
};

const std::uint8_t* overlay_row(const void* image, int y, std::uint8_t* scratch) {
  const Overlay& o = *static_cast<const Overlay*>(image);
  const Grid& g = *o.g;
  for (int x = 0; x < g.width; ++x) {
    const bool a = g.a[std::size_t(y) * g.width + x] != 0;
    const int bx = x - o.dx, by = y - o.dy;
    const bool b = bx >= 0 && by >= 0 && bx < g.width && by < g.height &&
                   g.b[std::size_t(by) * g.width + bx] != 0;
    std::uint8_t* p = scratch + 3 * x;
    p[0] = a && !b ? 220 : !a && !b ? 255 : 0;
    p[1] = !a && !b ? 255 : 0;
    p[2] = b && !a ? 220 : !a && !b ? 255 : 0;
  }
  return scratch;
}

bool write_overlay(const Grid& g, const Agreement& at, const std::string& path,
                   std::string& error) {
  const Overlay o{&g, at.dx, at.dy};
  pc::host::PngImage image;
  image.width = g.width;
  image.height = g.height;
  image.bits = 8;
  image.dots_per_inch = int(dpi);
  image.row = overlay_row;
  image.image = &o;
  const std::string part = path + ".part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (!out) {
    error = part + ": " + std::strerror(errno);
    return false;
  }
  const bool written = pc::host::write_png(out, image, error);
  if (std::fclose(out) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) {
    if (error.empty()) error = path + ": " + std::strerror(errno);
    std::remove(part.c_str());
    return false;
  }
  return true;
}

// The box of a label's ink, in plotter units; empty when none.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty = true;
};

Box red_box(const Raster& r) {
  Box box;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      if (r.ink[std::size_t(y) * r.width + x] != 2) continue;
      const double ux = r.left + (x + 0.5) * r.ux, uy = r.top - (y + 0.5) * r.uy;
      if (box.empty) box = {ux, uy, ux, uy, false};
      box.x0 = std::min(box.x0, ux);
      box.x1 = std::max(box.x1, ux);
      box.y0 = std::min(box.y0, uy);
      box.y1 = std::max(box.y1, uy);
    }
  return box;
}

// Two cells agree when each edge is within 0.75 mm and 15 % of a
// character (the box's lesser side) of the other's: the fonts' shapes differ
// by less, while the start, the advance of every character, the direction and
// the slant all move an edge further.
bool same_cell(const Box& a, const Box& b) {
  if (a.empty || b.empty) return false;
  const double character =
      std::min({a.x1 - a.x0, a.y1 - a.y0, b.x1 - b.x0, b.y1 - b.y0}) + units_per_pixel;
  const double t = near_units + 0.15 * character;
  return std::fabs(a.x0 - b.x0) <= t && std::fabs(a.x1 - b.x1) <= t &&
         std::fabs(a.y0 - b.y0) <= t && std::fabs(a.y1 - b.y1) <= t;
}

bool letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The instructions of a stream as the plotter reads them: two letters, then
// the parameters up to a semicolon or the next instruction. A label's text
// runs to the terminator that DT sets, SM's parameter is one character, and
// device control (ESC . letter) takes numbers up to a colon.
struct Instruction {
  std::string op;
  std::size_t start, end;
};

std::vector<Instruction> instructions(const std::string& s) {
  std::vector<Instruction> out;
  char terminator = '\003';
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    if (s[i] == '\033') {
      i += 3;
      while (i < n && std::strchr("0123456789;+-. ", s[i])) ++i;
      if (i < n && s[i] == ':') ++i;
      continue;
    }
    if (i + 1 >= n || !letter(s[i]) || !letter(s[i + 1])) {
      ++i;
      continue;
    }
    Instruction in{{char(std::toupper(static_cast<unsigned char>(s[i]))),
                    char(std::toupper(static_cast<unsigned char>(s[i + 1])))},
                   i,
                   0};
    i += 2;
    if (in.op == "LB") {
      while (i < n && s[i] != terminator) ++i;
      if (i < n) ++i;
    } else if (in.op == "DT") {
      terminator = i < n && s[i] != ';' ? s[i] : '\003';
      if (i < n) ++i;
    } else if (in.op == "SM") {
      if (i < n && s[i] != ';') ++i;
    } else {
      while (i < n && !letter(s[i]) && s[i] != '\033')
        if (s[i++] == ';') break;
    }
    in.end = i;
    out.push_back(in);
  }
  return out;
}

std::vector<Instruction> find_labels(const std::string& s) {
  std::vector<Instruction> labels;
  for (const Instruction& in : instructions(s))
    if (in.op == "LB") labels.push_back(in);
  return labels;
}

// The stream with every pen chosen made pen 1 (pen 0 kept), and label k drawn
// in pen 2 alone.
std::string with_label_in_red(const std::string& s, std::size_t k) {
  std::string out, pen = "1";
  std::size_t at = 0, label = 0;
  for (const Instruction& in : instructions(s)) {
    out += s.substr(at, in.start - at);
    at = in.end;
    const std::string text = s.substr(in.start, in.end - in.start);
    if (in.op == "SP") {
      const std::string n = text.substr(2);
      pen = n.find_first_of("123456789") == std::string::npos ? "0" : "1";
      out += "SP" + pen + ";";
    } else if (in.op == "LB" && label++ == k) {
      out += ";SP2;" + text + ";SP" + pen + ";";
    } else {
      out += text;
    }
  }
  return out + s.substr(at);
}

// The stream without the instructions that begin with any of the words
// (an instruction, or one with its first parameter: "LT8").
std::string without(const std::string& s, const std::vector<std::string>& words) {
  std::string out;
  std::size_t at = 0;
  for (const Instruction& in : instructions(s)) {
    std::string text = s.substr(in.start, in.end - in.start);
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    text[1] = char(std::toupper(static_cast<unsigned char>(text[1])));
    const bool dropped = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
      return text.compare(0, w.size(), w) == 0 &&
             (w.size() == 2 || text.size() == w.size() ||
              !std::isdigit(static_cast<unsigned char>(text[w.size()])));
    });
    out += s.substr(at, in.start - at);
    if (!dropped) out += s.substr(in.start, in.end - in.start);
    at = in.end;
  }
  return out + s.substr(at);
}

// One file of the corpus: made by another program (at test time, by the
// generator script) or written from the manual (stored in files/).
struct CorpusFile {
  const char* name;
  bool made;
  bool
      lettered;  // partly in the plotter's font: its labels' cells are held, its strokes come close
  double strokes;  // least share of ink that must agree, in both directions
  // hp2xx draws, instead of the file: the file without these instructions
  // (ones a 7475A does not have), or the stored file of this name, which draws
  // what the manual says where hp2xx does not.
  std::vector<std::string> drop = {};
  const char* hp2xx_file = "";
  bool placed = true;  // false: the drawings are laid on each other by their ink first
  // Labels hpgl_view is known not to draw (and says so), left out of the
  // share of label cells that must agree.
  int labels_not_drawn = 0;
};

// Where hp2xx's drawing is not the 7475A's, and why.
const std::vector<std::string> hpgl2 = {"UL", "LT7", "LT8", "FP", "PM"};
const CorpusFile corpus[] = {
    // HP-GL/2 streams: a 7475A has no user line types (UL), no line types past
    // 6, no polygon mode (PM) and no polygon fill (FP), so it draws those lines
    // solid and the polygons' moves as they come; hp2xx draws the file without
    // them. (Pen widths are hp2xx's -p, one dot, whatever PW says.)
    {"graph-default", true, false, 0.95, hpgl2},
    {"plot-default", true, false, 0.95, hpgl2},
    {"pic2plot-shapes", true, false, 0.95, hpgl2},
    // Plain HP-GL, as plotutils writes it for a 7475A.
    {"graph-grid-symbols", true, true, 0.80},
    {"graph-linemodes", true, false, 0.95},
    {"plot-rotated", true, false, 0.95},
    {"pic2plot-labels", true, true, 0.80},
    {"inkscape-pens", true, false, 0.95},
    {"inkscape-plain", true, false, 0.95},
    // hp2xx takes IW's corners in user units while scaling is on, and IW
    // without parameters as P1 and P2; the manual: "Parameters are always
    // interpreted as plotter units" and "If no parameters are included, the
    // hard clip limits are set to the maximum plotting area". scaling.hp2xx
    // draws the window's lines already cut at it.
    {"scaling", false, false, 0.95, {}, "scaling.hp2xx"},
    // Where RO 90 puts the turned system's origin depends on the sheet (hp2xx
    // turns about 0,0): the drawings are laid on each other by their ink, and
    // their shapes and the direction of the turn are held.
    {"rotation", false, false, 0.95, {}, "", false},
    {"plot-lists", false, false, 0.95},
    {"linetypes", false, false, 0.95},
    {"arcs", false, false, 0.95},
    // hp2xx leaves a sector of a 360-degree wedge unfilled and draws a radius
    // of a 360-degree edged one; HP: "To draw or fill a circle, simply specify
    // a 360-degree sweep angle". wedges.hp2xx fills it as two halves and edges
    // it with CI. hp2xx also lays slanted hatching its spacing apart along the
    // x axis, not across the lines (at 45 degrees, 1/sqrt 2 of it); HP's FT
    // speaks of "the spacing between lines", so wedges.hp2xx gives hp2xx the
    // 45-degree spacings times sqrt 2.
    {"wedges", false, false, 0.95, {}, "wedges.hp2xx"},
    {"ticks", false, false, 0.95},
    {"symbols", false, true, 0.80},
    // hp2xx letters after IN at half the height and two thirds of the width
    // that SR without parameters gives, and the size a 7475A starts with is
    // that one: "An SR command with no parameters will default to the values
    // 0.75 for width and 1.5 for height, which, when P1 and P2 are at default
    // values, produces letters the same size as an SI command without
    // parameters". labels.hp2xx says SR; after IN. hp2xx leaves a printing
    // terminator out; HP (DT, 7470A): "ASCII characters with decimal
    // equivalent values 33 through 127 can also be defined as the terminator,
    // but the character will be printed at the end of the label character
    // string". labels.hp2xx ends that label with ETX after the #. Character
    // set 5 (CA5, SA) is not excused: hpgl_view has no table of its glyphs,
    // draws none of them and says so ("not drawn: LB 2"); the two labels that
    // use it are hpgl_view's own gap, held apart until the set is drawn.
    {"labels", false, true, 0.80, {}, "labels.hp2xx", true, 2},
};

constexpr double labels_held = 0.95;

// A case is named by its file.
void PrintTo(const CorpusFile& f, std::ostream* os) { *os << f.name; }

// The file's path: the stored one, or one the generator makes in dir.
std::string corpus_path(const CorpusFile& f, const std::string& dir) {
  if (!f.made) return corpus_dir + "/files/" + f.name + ".hpgl";
  const std::string out = dir + "/" + f.name + ".hpgl";
  RunResult r =
      run("/bin/sh", {.args = {corpus_dir + "/make-corpus.sh", f.name, out}, .timeout = 60});
  EXPECT_EQ(r.status, 0) << f.name << ": " << r.err;
  return out;
}

// What hp2xx is given for the file.
std::string reference_path(const CorpusFile& f, const std::string& hpgl, const std::string& dir) {
  if (*f.hp2xx_file) return corpus_dir + "/files/" + f.hp2xx_file + ".hpgl";
  if (f.drop.empty()) return hpgl;
  const std::string out = dir + "/" + f.name + ".reference.hpgl";
  write_file(out, without(read_file(hpgl), f.drop));
  return out;
}

// The lower left corner of a picture's ink, in plotter units.
std::pair<double, double> ink_corner(const Raster& r) {
  double x = 1e300, y = 1e300;
  for (int row = 0; row < r.height; ++row)
    for (int c = 0; c < r.width; ++c)
      if (r.ink[std::size_t(row) * r.width + c]) {
        x = std::min(x, r.left + c * r.ux);
        y = std::min(y, r.top - (row + 1) * r.uy);
      }
  return {x, y};
}

std::string percent(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %%", 100 * share);
  return buf;
}

std::string shift_text(const Agreement& a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%+.2f,%+.2f mm", a.dx * units_per_pixel / 40,
                -a.dy * units_per_pixel / 40);
  return buf;
}

// How many of the labels have the same cell in a's drawing and in hp2xx's of
// the reference, hp2xx's moved by (move_x, move_y) plotter units.
struct LabelCount {
  int agree = 0, total = 0;
  std::string first_miss;
};

LabelCount compare_labels(const std::string& hpgl, const std::string& reference,
                          const std::string& base, double move_x, double move_y, bool view_first) {
  LabelCount count;
  const std::string stream = read_file(hpgl), other = read_file(reference);
  const auto labels = find_labels(stream);
  const auto other_labels = find_labels(other);
  if (labels.size() != other_labels.size()) {
    count.total = int(labels.size());
    count.first_miss = "the reference has " + std::to_string(other_labels.size()) + " labels";
    return count;
  }
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const std::string variant = base + ".label" + std::to_string(k);
    write_file(variant + ".hpgl", with_label_in_red(stream, k));
    write_file(variant + ".reference.hpgl", with_label_in_red(other, k));
    std::string error;
    auto a = view_first ? draw_view(variant + ".hpgl", variant, error)
                        : draw_hp2xx(variant + ".hpgl", variant, error);
    auto b = draw_hp2xx(variant + ".reference.hpgl", variant + ".reference", error);
    ++count.total;
    if (!a || !b) {
      if (count.first_miss.empty()) count.first_miss = error;
      continue;
    }
    Box box_a = red_box(*a), box_b = red_box(*b);
    box_b = {box_b.x0 + move_x, box_b.y0 + move_y, box_b.x1 + move_x, box_b.y1 + move_y,
             box_b.empty};
    if (same_cell(box_a, box_b)) {
      ++count.agree;
    } else if (count.first_miss.empty()) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "%.0f,%.0f..%.0f,%.0f against %.0f,%.0f..%.0f,%.0f", box_a.x0,
                    box_a.y0, box_a.x1, box_a.y1, box_b.x0, box_b.y0, box_b.x1, box_b.y1);
      const Instruction& l = labels[k];
      count.first_miss = stream.substr(l.start, l.end - l.start) +
                         (box_a.empty ? " drawn by none" : ": ") + (box_a.empty ? "" : buf);
    }
  }
  return count;
}

class Corpus : public testing::TestWithParam<CorpusFile> {};

TEST_P(Corpus, AgreesWithHp2xx) {
  const CorpusFile& f = GetParam();
  const std::string dir = temp_dir("corpus");
  const std::string hpgl = corpus_path(f, dir);
  ASSERT_TRUE(fs::exists(hpgl)) << hpgl;
  const std::string reference_hpgl = reference_path(f, hpgl, dir);
  std::string error;
  auto reference = draw_hp2xx(reference_hpgl, dir + "/" + f.name, error);
  ASSERT_TRUE(reference) << error;
  auto view = draw_view(hpgl, dir + "/" + f.name, error);
  if (!view) {
    std::printf("corpus: %s: hpgl_view draws nothing: %s\n", f.name, error.c_str());
    FAIL() << f.name << ": " << error;
  }
  double move_x = 0, move_y = 0;
  if (!f.placed) {
    const auto [vx, vy] = ink_corner(*view);
    const auto [rx, ry] = ink_corner(*reference);
    if (vx < 1e300 && rx < 1e300) {
      move_x = vx - rx;
      move_y = vy - ry;
      reference->left += move_x;
      reference->top += move_y;
    }
  }
  const Grid grid = make_grid(*view, *reference);
  const Agreement a = agree(grid);
  std::string line = std::string("corpus: ") + f.name + ": recall " + percent(a.b_in_a) +
                     " (hp2xx's ink that hpgl_view has), precision " + percent(a.a_in_b) +
                     " (hpgl_view's that hp2xx has), least " + percent(a.least()) + " (held " +
                     percent(f.strokes) + "), shift " + shift_text(a) +
                     (a.ink_a == 0 ? " (hpgl_view drew no ink)" : "");
  LabelCount labels;
  if (f.lettered) {
    labels = compare_labels(hpgl, reference_hpgl, dir + "/" + f.name,
                            move_x + a.dx * units_per_pixel, move_y - a.dy * units_per_pixel, true);
    line += "; label cells " + std::to_string(labels.agree) + " of " +
            std::to_string(labels.total) + " (held " + percent(labels_held) +
            (f.labels_not_drawn ? " of those hpgl_view draws" : "") + ")";
  }
  if (f.labels_not_drawn) {
    // The labels left out are those hpgl_view says it did not draw.
    RunResult said = run("hpgl_view", {.args = {hpgl, dir + "/said.svg"}, .timeout = 60});
    EXPECT_NE(said.err.find("not drawn: LB " + std::to_string(f.labels_not_drawn) + "\n"),
              std::string::npos)
        << said.err;
  }
  const int drawn_labels = labels.total - f.labels_not_drawn;
  const bool held = a.least() >= f.strokes &&
                    (labels.total == 0 || double(labels.agree) / drawn_labels >= labels_held);
  if (!held) {
    // Kept for a person to look at: hpgl_view's ink red, hp2xx's blue.
    const std::string kept = std::string(CORPUS_OUT) + "/" + f.name + ".png";
    std::error_code ec;
    fs::create_directories(CORPUS_OUT, ec);
    std::string why;
    line += write_overlay(grid, a, kept, why) ? "; both drawn in " + kept : "; " + why;
  }
  std::printf("%s\n", line.c_str());
  EXPECT_GE(a.least(), f.strokes) << line;
  if (labels.total > 0) {
    EXPECT_GE(double(labels.agree) / drawn_labels, labels_held)
        << line << "\nfirst that differs: " << labels.first_miss;
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, testing::ValuesIn(corpus),
                         [](const testing::TestParamInfo<CorpusFile>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The measure itself: a drawing agrees with itself wholly and unshifted, with
// a copy moved 1 mm only after that shift, and not with another drawing.
TEST(CorpusMeasure, SameShiftedAndOtherDrawings) {
  const std::string dir = temp_dir("corpus");
  const std::string lists = corpus_dir + "/files/plot-lists.hpgl";
  std::string error;
  auto one = draw_hp2xx(lists, dir + "/one", error);
  ASSERT_TRUE(one) << error;
  auto two = draw_hp2xx(lists, dir + "/two", error);
  ASSERT_TRUE(two) << error;
  Agreement same = agree(make_grid(*one, *two));
  EXPECT_EQ(same.a_in_b, 1.0);
  EXPECT_EQ(same.b_in_a, 1.0);
  EXPECT_EQ(same.dx, 0);
  EXPECT_EQ(same.dy, 0);
  EXPECT_GT(same.ink_a, 1000);

  // The copy's picture placed 1 mm right and 1 mm down: found, and only so.
  Raster moved = *two;
  moved.left += 40;
  moved.top -= 40;
  Agreement shifted = agree(make_grid(*one, moved));
  EXPECT_EQ(shifted.least(), 1.0);
  EXPECT_NEAR(shifted.dx * units_per_pixel, -40, units_per_pixel);
  EXPECT_NEAR(shifted.dy * units_per_pixel, -40, units_per_pixel);
  EXPECT_LT(agree(make_grid(*one, moved), 0).least(), 0.5);

  auto other = draw_hp2xx(corpus_dir + "/files/arcs.hpgl", dir + "/other", error);
  ASSERT_TRUE(other) << error;
  EXPECT_LT(agree(make_grid(*one, *other)).least(), 0.3);
  fs::remove_all(dir);
}

// hp2xx agrees wholly with itself on every file of the corpus, labels and
// all: the files are made and read, and the targets can be met.
TEST(CorpusMeasure, Hp2xxAgreesWithItselfOnEveryFile) {
  const std::string dir = temp_dir("corpus");
  for (const CorpusFile& f : corpus) {
    SCOPED_TRACE(f.name);
    const std::string hpgl = corpus_path(f, dir);
    const std::string reference_hpgl = reference_path(f, hpgl, dir);
    std::string error;
    auto one = draw_hp2xx(reference_hpgl, dir + "/" + f.name + ".one", error);
    auto two = draw_hp2xx(reference_hpgl, dir + "/" + f.name + ".two", error);
    ASSERT_TRUE(one && two) << error;
    Agreement a = agree(make_grid(*one, *two));
    EXPECT_GT(a.ink_a, 100);
    EXPECT_EQ(a.least(), 1.0);
    if (!f.lettered) continue;
    LabelCount labels =
        compare_labels(reference_hpgl, reference_hpgl, dir + "/" + f.name, 0, 0, false);
    EXPECT_EQ(labels.agree, labels.total) << labels.first_miss;
    EXPECT_EQ(labels.total, int(find_labels(read_file(hpgl)).size()));
  }
  fs::remove_all(dir);
}

// Where hp2xx is given a stored stream instead of the file, its own drawing of
// the file differs from it: the faults the table names are there, and seen.
TEST(CorpusMeasure, Hp2xxFaultsShowInItsOwnDrawings) {
  const std::string dir = temp_dir("corpus");
  int faults = 0;
  for (const CorpusFile& f : corpus) {
    if (!*f.hp2xx_file) continue;
    SCOPED_TRACE(f.name);
    ++faults;
    const std::string hpgl = corpus_path(f, dir);
    std::string error;
    auto own = draw_hp2xx(hpgl, dir + "/" + f.name + ".own", error);
    auto manual = draw_hp2xx(reference_path(f, hpgl, dir), dir + "/" + f.name, error);
    ASSERT_TRUE(own && manual) << error;
    Agreement a = agree(make_grid(*manual, *own));
    LabelCount labels;
    if (f.lettered)
      labels = compare_labels(reference_path(f, hpgl, dir), hpgl, dir + "/" + f.name, 0, 0, false);
    std::printf(
        "corpus: %s: hp2xx's drawing of the file: %s of its ink near the manual's, %s of "
        "the manual's near its; label cells %d of %d\n",
        f.name, percent(a.b_in_a).c_str(), percent(a.a_in_b).c_str(), labels.agree, labels.total);
    EXPECT_TRUE(a.least() < 1.0 || labels.agree < labels.total);
  }
  EXPECT_EQ(faults, 3);
  fs::remove_all(dir);
}

// The two pictures meet in plotter units: lines of plain pen moves, which
// hpgl_view draws today, agree wholly with no shift beyond a pixel.
TEST(CorpusMeasure, BothToolsPlaceThePlotterUnits) {
  const std::string dir = temp_dir("corpus");
  const std::string hpgl = dir + "/square.hpgl";
  write_file(hpgl,
             "IN;SP1;PA1000,1000;PD;PA5000,1000,5000,3000,1000,3000,1000,1000;PU;"
             "PA2000,1500;PD;PA4000,2500;PU;PA7000,7000;PD;PA7400,7000;PU;");
  std::string error;
  auto view = draw_view(hpgl, dir + "/square", error);
  ASSERT_TRUE(view) << error;
  auto reference = draw_hp2xx(hpgl, dir + "/square", error);
  ASSERT_TRUE(reference) << error;
  Agreement a = agree(make_grid(*view, *reference));
  EXPECT_EQ(a.least(), 1.0) << percent(a.a_in_b) << " " << percent(a.b_in_a);
  EXPECT_LE(std::abs(a.dx), 1);
  EXPECT_LE(std::abs(a.dy), 1);
  fs::remove_all(dir);
}

// The stream is read as the plotter reads it: a label runs to its terminator
// (which may be a semicolon), SM's symbol may be a letter; each label can be
// drawn alone in red, and instructions taken out by name and first parameter.
TEST(CorpusMeasure, StreamsAreReadAsThePlotterReadsThem) {
  const std::string stream = "IN;SP3;PA100,100;LBab\003DT#;PA500,500;LBc;d#SMLT8;SP0;LT8,1;LT;";
  const auto labels = find_labels(stream);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(stream.substr(labels[0].start, labels[0].end - labels[0].start), "LBab\003");
  EXPECT_EQ(stream.substr(labels[1].start, labels[1].end - labels[1].start), "LBc;d#");
  EXPECT_EQ(with_label_in_red(stream, 1),
            "IN;SP1;PA100,100;LBab\003DT#;PA500,500;;SP2;LBc;d#;SP1;SMLT8;SP0;LT8,1;LT;");
  EXPECT_EQ(find_labels("\033.B\033.M10;13:LBx\003").size(), 1u);
  EXPECT_EQ(without(stream, {"LT8", "PA"}), "IN;SP3;LBab\003DT#;LBc;d#SMLT8;SP0;LT;");
}

// Label cells: each label drawn alone in red has the same cell in two drawings
// of it, and not in one a character away.
TEST(CorpusMeasure, LabelCells) {
  const std::string dir = temp_dir("corpus");
  const std::string hpgl = dir + "/labels.hpgl";
  write_file(hpgl,
             "IN;SP1;PA1000,1000;PD2000,1000;PU;PA1000,2000;LBPLOT\003PA3000,3000;"
             "LBTWO\003SP0;");
  LabelCount same = compare_labels(hpgl, hpgl, dir + "/same", 0, 0, false);
  EXPECT_EQ(same.total, 2);
  EXPECT_EQ(same.agree, 2) << same.first_miss;
  LabelCount off = compare_labels(hpgl, hpgl, dir + "/off", 12 * units_per_pixel, 0, false);
  EXPECT_EQ(off.total, 2);
  EXPECT_EQ(off.agree, 0);
  fs::remove_all(dir);
}

}  // namespace
