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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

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
// it drew, and puts the range's lowest x in the picture's second column and
// its lowest y in the second row from the bottom. Pens in colours, pen 2 red,
// each one dot wide.
std::optional<Raster> draw_hp2xx(const std::string& hpgl, const std::string& base,
                                 std::string& error) {
  const std::string png = base + ".hp2xx.png";
  RunResult r = run("/usr/bin/hp2xx", {.args = {"-m", "png", "-t", "-d", "100", "-D", "100", "-p",
                                                "11111111", "-c", "12345671", "-f", png, hpgl},
                                       .timeout = 60});
  std::smatch m;
  const std::string number = "(-?[0-9.]+)";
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
            std::vector<std::pair<int, int>>& points, bool red_only) {
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const int v = r.ink[std::size_t(y) * r.width + x];
      if (!v || (red_only && v != 2)) continue;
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

Grid make_grid(const Raster& a, const Raster& b, bool red_only = false) {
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
  put_on(a, g, g.a, g.points_a, red_only);
  put_on(b, g, g.b, g.points_b, red_only);
  spread(g, g.points_a, g.near_a);
  spread(g, g.points_b, g.near_b);
  return g;
}

struct Agreement {
  double a_in_b = 0;   // share of a's ink that b has near it (hpgl_view's: recall of hp2xx)
  double b_in_a = 0;   // share of b's ink that a has near it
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

// The labels of a stream: where each LB starts and where its text ends, with
// the label terminator that DT sets.
struct Label {
  std::size_t start, end;
};

std::vector<Label> find_labels(const std::string& s) {
  std::vector<Label> labels;
  char terminator = '\003';
  for (std::size_t i = 0; i + 1 < s.size();) {
    if (s[i] == '\033') {  // device control: ESC . letter, parameters, to ':' or the letter
      i += 3;
      while (i < s.size() && s[i] != ':' && !std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
      ++i;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(s[i])) ||
        !std::isalpha(static_cast<unsigned char>(s[i + 1]))) {
      ++i;
      continue;
    }
    const std::string op = {char(std::toupper(static_cast<unsigned char>(s[i]))),
                            char(std::toupper(static_cast<unsigned char>(s[i + 1])))};
    const std::size_t at = i;
    i += 2;
    if (op == "LB") {
      while (i < s.size() && s[i] != terminator) ++i;
      if (i < s.size()) ++i;
      labels.push_back({at, i});
    } else if (op == "DT") {
      terminator = i < s.size() && s[i] != ';' ? s[i] : '\003';
      ++i;
    } else if (op == "SM") {
      if (i < s.size() && s[i] != ';') ++i;  // the symbol, which may be a letter
    }
  }
  return labels;
}

// The stream with every pen chosen made pen 1 (pen 0 kept), and label k drawn
// in pen 2 alone.
std::string with_label_in_red(const std::string& s, const std::vector<Label>& labels,
                              std::size_t k) {
  std::string out;
  std::string pen = "1";
  for (std::size_t i = 0; i < s.size();) {
    if (i == labels[k].start) {
      out += ";SP2;" + s.substr(i, labels[k].end - i) + ";SP" + pen + ";";
      i = labels[k].end;
      continue;
    }
    bool in_label = false;
    for (const Label& l : labels)
      if (i == l.start) {
        out += s.substr(i, l.end - i);
        i = l.end;
        in_label = true;
        break;
      }
    if (in_label) continue;
    if (i + 1 < s.size() && std::toupper(static_cast<unsigned char>(s[i])) == 'S' &&
        std::toupper(static_cast<unsigned char>(s[i + 1])) == 'P' &&
        (i == 0 || !std::isalpha(static_cast<unsigned char>(s[i - 1])))) {
      std::size_t j = i + 2;
      while (j < s.size() && std::strchr("0123456789.+- ", s[j])) ++j;
      const std::string n = s.substr(i + 2, j - i - 2);
      pen = n.find_first_not_of("0. ") == std::string::npos ? "0" : "1";
      out += "SP" + pen;
      i = j;
      continue;
    }
    out += s[i++];
  }
  return out;
}

// One file of the corpus: made by another program (at test time, by the
// generator script) or written from the manual (stored beside this file).
struct CorpusFile {
  const char* name;
  bool made;
  bool labels;              // its labels' cells are held; its strokes at least `strokes`
  double strokes;           // least share of ink that must agree, in both directions
  const char* hp2xx_fault;  // where hp2xx is wrong by the manual, and the manual's words
};

const CorpusFile corpus[] = {
    {"graph-default", true, false, 0.95, ""},   {"graph-grid-symbols", true, true, 0.80, ""},
    {"graph-linemodes", true, false, 0.95, ""}, {"plot-default", true, false, 0.95, ""},
    {"plot-rotated", true, false, 0.95, ""},    {"pic2plot-shapes", true, false, 0.95, ""},
    {"pic2plot-labels", true, true, 0.80, ""},  {"inkscape-pens", true, false, 0.95, ""},
    {"inkscape-plain", true, false, 0.95, ""},  {"scaling", false, false, 0.95, ""},
    {"plot-lists", false, false, 0.95, ""},     {"linetypes", false, false, 0.95, ""},
    {"arcs", false, false, 0.95, ""},           {"wedges", false, false, 0.95, ""},
    {"ticks", false, false, 0.95, ""},          {"symbols", false, true, 0.80, ""},
    {"labels", false, true, 0.80, ""},
};

constexpr double labels_held = 0.95;

// The file's path: the stored one, or one the generator makes in dir.
std::string corpus_path(const CorpusFile& f, const std::string& dir) {
  if (!f.made) return corpus_dir + "/files/" + f.name + ".hpgl";
  const std::string out = dir + "/" + f.name + ".hpgl";
  RunResult r =
      run("/bin/sh", {.args = {corpus_dir + "/make-corpus.sh", f.name, out}, .timeout = 60});
  EXPECT_EQ(r.status, 0) << f.name << ": " << r.err;
  return out;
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

// How many of the stream's labels have the same cell in both drawings, after
// the drawings' shift.
struct LabelCount {
  int agree = 0, total = 0;
  std::string first_miss;
};

LabelCount compare_labels(const std::string& hpgl, const std::string& base, const Agreement& at,
                          bool view_first) {
  LabelCount count;
  const std::string stream = read_file(hpgl);
  const auto labels = find_labels(stream);
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const std::string variant = base + ".label" + std::to_string(k) + ".hpgl";
    write_file(variant, with_label_in_red(stream, labels, k));
    std::string error;
    auto a = view_first ? draw_view(variant, variant, error) : draw_hp2xx(variant, variant, error);
    auto b = draw_hp2xx(variant, variant + ".b", error);
    ++count.total;
    if (!a || !b) {
      if (count.first_miss.empty()) count.first_miss = error;
      continue;
    }
    Box box_a = red_box(*a), box_b = red_box(*b);
    const double mx = at.dx * units_per_pixel, my = -at.dy * units_per_pixel;
    box_b = {box_b.x0 + mx, box_b.y0 + my, box_b.x1 + mx, box_b.y1 + my, box_b.empty};
    if (same_cell(box_a, box_b)) {
      ++count.agree;
    } else if (count.first_miss.empty()) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "%.0f,%.0f..%.0f,%.0f against %.0f,%.0f..%.0f,%.0f", box_a.x0,
                    box_a.y0, box_a.x1, box_a.y1, box_b.x0, box_b.y0, box_b.x1, box_b.y1);
      count.first_miss = stream.substr(labels[k].start, labels[k].end - labels[k].start) +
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
  std::string error;
  auto reference = draw_hp2xx(hpgl, dir + "/" + f.name, error);
  ASSERT_TRUE(reference) << error;
  auto view = draw_view(hpgl, dir + "/" + f.name, error);
  if (!view) {
    std::printf("corpus: %s: hpgl_view draws nothing: %s\n", f.name, error.c_str());
    FAIL() << f.name << ": " << error;
  }
  const Agreement a = agree(make_grid(*view, *reference));
  std::string line = std::string("corpus: ") + f.name + ": hpgl_view's ink agreeing " +
                     percent(a.a_in_b) + ", hp2xx's " + percent(a.b_in_a) + ", least " +
                     percent(a.least()) + " (held " + percent(f.strokes) + "), shift " +
                     shift_text(a);
  LabelCount labels;
  if (f.labels) {
    labels = compare_labels(hpgl, dir + "/" + f.name, a, true);
    line += "; label cells " + std::to_string(labels.agree) + " of " + std::to_string(labels.total);
  }
  std::printf("%s\n", line.c_str());
  EXPECT_GE(a.least(), f.strokes) << line;
  if (f.labels && labels.total > 0) {
    EXPECT_GE(double(labels.agree) / labels.total, labels_held)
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

// Label cells: each label is found whatever its terminator, drawn alone in
// red, and its cell agrees with itself but not with one a character away.
TEST(CorpusMeasure, LabelCells) {
  const std::string stream = "IN;SP3;PA100,100;LBab\003DT#;PA500,500;LBc;d#SMx;SP0;";
  const auto labels = find_labels(stream);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(stream.substr(labels[0].start, labels[0].end - labels[0].start), "LBab\003");
  EXPECT_EQ(stream.substr(labels[1].start, labels[1].end - labels[1].start), "LBc;d#");
  EXPECT_EQ(with_label_in_red(stream, labels, 1),
            "IN;SP1;PA100,100;LBab\003DT#;PA500,500;;SP2;LBc;d#;SP1;SMx;SP0;");

  const std::string dir = temp_dir("corpus");
  const std::string hpgl = dir + "/labels.hpgl";
  write_file(hpgl,
             "IN;SP1;PA1000,1000;PD2000,1000;PU;PA1000,2000;LBPLOT\003PA3000,3000;"
             "LBTWO\003SP0;");
  LabelCount same = compare_labels(hpgl, dir + "/same", Agreement{}, false);
  EXPECT_EQ(same.total, 2);
  EXPECT_EQ(same.agree, 2) << same.first_miss;
  Agreement moved;
  moved.dx = 12;  // 3 mm, a character
  LabelCount off = compare_labels(hpgl, dir + "/off", moved, false);
  EXPECT_EQ(off.agree, 0);
  fs::remove_all(dir);
}

}  // namespace
