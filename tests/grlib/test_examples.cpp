// The example client of grlib on each adapter: the plot file it records, byte
// for byte, and the lines its screenshot shows, against a reference rendering
// made here from the user coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "run.h"

using namespace testing_support;

namespace {

using Points = std::set<std::pair<int, int>>;

const char* const demo_plt =
    " 0.000  0.000 0\n"
    "10.000  0.000 1\n"
    "10.000  7.000 1\n"
    " 0.000  7.000 1\n"
    " 0.000  0.000 1\n"
    " 1.000  1.000 0\n"
    " 4.000  1.000 1\n"
    " 4.000  3.500 1\n"
    " 2.500  5.000 1\n"
    " 1.000  3.500 1\n"
    " 1.000  1.000 1\n"
    " 4.000  3.500 1\n"
    " 7.000  5.300 0\n"
    " 5.942  2.044 1\n"
    " 8.712  4.056 1\n"
    " 5.288  4.056 1\n"
    " 8.058  2.044 1\n"
    " 7.000  5.300 1\n";

struct Stroke {
  float x, y;
  bool pen;
};

// The picture of the example, in user coordinates.
std::vector<Stroke> demo_strokes() {
  std::vector<Stroke> s = {{0, 0, false},   {10, 0, true},   {10, 7, true}, {0, 7, true},
                           {0, 0, true},    {1, 1, false},   {4, 1, true},  {4, 3.5f, true},
                           {2.5f, 5, true}, {1, 3.5f, true}, {1, 1, true},  {4, 3.5f, true}};
  const double pi = 4.0 * std::atan(1.0);
  for (int i = 0; i <= 5; ++i) {
    double a = pi / 2 + i * 4 * pi / 5;
    s.push_back({float(7.0 + 1.8 * std::cos(a)), float(7.0 / 2 + 1.8 * std::sin(a)), i != 0});
  }
  return s;
}

// Bresenham's line in closed form: at step k along the major axis the minor
// axis has moved round(k * S / L), halves rounded down.
void reference_line(Points& p, int x1, int y1, int x2, int y2) {
  int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  int sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
  bool major_y = dy > dx;
  int L = major_y ? dy : dx, S = major_y ? dx : dy;
  for (int k = 0; k <= L; ++k) {
    int m = L == 0 ? 0 : (2 * S * k + L - 1) / (2 * L);
    p.insert(major_y ? std::pair(x1 + sx * m, y1 + sy * k) : std::pair(x1 + sx * k, y1 + sy * m));
  }
}

Points reference_picture(int X_max, int Y_max) {
  // Pixel of a user point: the screen spans 10 by 7 units, y grows upward.
  float hf = float(double(X_max) / 10.0), vf = float(double(Y_max) / 7.0);
  auto px = [&](float x) { return int(std::trunc(double(x) * double(hf) + 0.5)); };
  auto py = [&](float y) { return Y_max - int(std::trunc(double(y) * double(vf) + 0.5)); };
  Points p;
  int cx = 0, cy = 0;
  for (const Stroke& s : demo_strokes()) {
    int X = px(s.x), Y = py(s.y);
    if (s.pen) reference_line(p, cx, cy, X, Y);
    cx = X;
    cy = Y;
  }
  return p;
}

TEST(Example, RecordsAndDrawsOnEachAdapter) {
  struct Card {
    const char* name;
    int width, height;
  };
  for (Card c : {Card{"ega", 640, 350}, Card{"cga", 640, 200}, Card{"hercules", 720, 348}}) {
    SCOPED_TRACE(c.name);
    std::string dir = temp_dir("example");
    RunResult r = run("grdemo", {.input = " ",
                                 .env = {{"PC_ADAPTER", c.name}, {"PC_SCREEN", dir + "/shot.pbm"}},
                                 .cwd = dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nРисунок записан в demo.plt\n");
    EXPECT_EQ(read_file(dir + "/demo.plt"), demo_plt);
    Bitmap b = read_pbm(dir + "/shot.pbm");
    ASSERT_EQ(b.width, c.width);
    ASSERT_EQ(b.height, c.height);
    Points shown;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x)
        if (b.at(x, y)) shown.insert({x, y});
    EXPECT_EQ(shown, reference_picture(c.width - 1, c.height - 1));
  }
}

// The samples installed beside the manual are what the programs make today.
TEST(Example, SamplesAreTheProgramsOwnFiles) {
  std::string dir = temp_dir("samples");
  EXPECT_EQ(run("grdemo", {.input = " ", .env = {{"PC_DISPLAY", "none"}}, .cwd = dir}).status, 0);
  EXPECT_EQ(run("icosagen", {.cwd = dir}).status, 0);
  for (const char* name : {"demo.plt", "icosa.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(std::string(SOURCE_DIR) + "/examples/data/" + name),
              read_file(dir + "/" + name));
  }
}

}  // namespace
