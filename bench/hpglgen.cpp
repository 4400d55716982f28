// An HP-GL file of every kind of instruction, for timing hpgl_view against
// hp2xx on the same stream.
//
// hpglgen <instructions> <file.hpgl>
//
// Mostly vectors (absolute and relative, pen up and down, several pairs an
// instruction), then circles, arcs, rectangles and wedges, filled with
// hatching (hp2xx lays a solid fill's lines across its whole picture, which
// makes gigabytes of such a file), labels at several sizes and directions, line types, pen changes
// and stretches drawn in user units (SC). Lines are steps of a walk, shapes
// stay small, all inside an A4 sheet's limits, as a drawing's do. Each instruction ends in ';',
// each label in ETX; the same seed gives the same file.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

struct Gen {
  std::mt19937 rng{20240229};
  int below(int n) { return int(rng() % unsigned(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hpglgen <instructions> <file.hpgl>\n");
    return 2;
  }
  const long count = std::atol(argv[1]);
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out || count < 0) {
    std::perror(argv[2]);
    return 2;
  }
  Gen g;
  static const char* const words[] = {
      "AXIS",           "Node 12", "x = 3.5", "Plan B",   "0123456789",
      "Hello, plotter", "(a+b)/2", "Seite 4", "LEVEL -2", "ok"};
  std::fputs("IN;SP1;FT3,80,45;", out);
  long n = 3;
  bool scaled = false;
  int x = 5000, y = 3500;  // where the pen is, roughly, in plotter units
  // A step from the last point, as a drawing's lines are mostly short.
  auto point = [&] {
    auto step = [&](int v, int lo, int hi) {
      v += g.between(-1200, 1200);
      return v < lo ? 2 * lo - v : v > hi ? 2 * hi - v : v;
    };
    x = step(x, 500, 10000);
    y = step(y, 500, 7000);
  };
  while (n < count) {
    const int r = g.below(1000);
    if (r < 420) {
      // A polyline: 1 to 4 pairs, absolute or relative.
      const bool relative = r < 120;
      std::fputs(relative ? "PR" : (r < 260 ? "PD" : "PA"), out);
      const int pairs = g.between(1, 4);
      for (int i = 0; i < pairs; ++i) {
        if (relative)
          std::fprintf(out, "%s%d,%d", i ? "," : "", g.between(-300, 300), g.between(-300, 300));
        else {
          point();
          std::fprintf(out, "%s%d,%d", i ? "," : "", scaled ? x * 2 : x, scaled ? y * 2 : y);
        }
      }
      std::fputs(";", out);
    } else if (r < 500) {
      std::fputs(r < 460 ? "PU;" : "PD;", out);
    } else if (r < 540) {
      point();
      std::fprintf(out, "PU%d,%d;", scaled ? x * 2 : x, scaled ? y * 2 : y);
    } else if (r < 600) {
      std::fprintf(out, "CI%d;", g.between(20, 400));
    } else if (r < 650) {
      std::fprintf(out, "%s%d,%d,%d;", r < 625 ? "AR" : "AA", g.between(-400, 400),
                   g.between(-400, 400), g.between(-300, 300));
    } else if (r < 710) {
      // No RA: hp2xx fills some of them across its whole picture.
      static const char* const box[] = {"RR", "ER", "RR", "EA"};
      const char* name = box[r % 4];
      const bool absolute = name[1] == 'A';
      const int w = g.between(40, 300), h = g.between(40, 250);
      if (absolute) {
        // From a point of its own, so that the far corner is near.
        point();
        const int k = scaled ? 2 : 1;
        std::fprintf(out, "PU%d,%d;%s%d,%d;", x * k, y * k, name, (x + w) * k, (y + h) * k);
        ++n;
      } else
        std::fprintf(out, "%s%d,%d;", name, w, h);
    } else if (r < 750) {
      std::fprintf(out, "%s%d,%d,%d;", r < 730 ? "WG" : "EW", g.between(40, 250), g.between(0, 359),
                   g.between(10, 300));
    } else if (r < 780) {
      std::fprintf(out, "FT%d,%d,%d;", g.between(3, 4), g.between(40, 200), g.between(0, 90));
    } else if (r < 790) {
      std::fprintf(out, "PT%.1f;", 0.1 * g.between(3, 6));
    } else if (r < 880) {
      std::fprintf(out, "LB%s\x03", words[g.below(10)]);
    } else if (r < 895) {
      std::fprintf(out, "SI%.2f,%.2f;", 0.05 * g.between(2, 8), 0.05 * g.between(3, 10));
    } else if (r < 905) {
      std::fprintf(out, "DI%d,%d;", g.between(1, 5) * (g.below(2) ? 1 : -1), g.between(-5, 5));
    } else if (r < 910) {
      std::fprintf(out, "SR%.1f,%.1f;", 0.1 * g.between(4, 12), 0.1 * g.between(8, 20));
    } else if (r < 950) {
      if (r < 930)
        std::fputs("LT;", out);
      else
        std::fprintf(out, "LT%d,%d;", g.between(0, 6), g.between(2, 8));
    } else if (r < 975) {
      std::fprintf(out, "SP%d;", g.between(1, 6));
    } else if (r < 985) {
      // User units: half of a plotter unit each, then back to plotter units.
      if (scaled)
        std::fputs("SC;", out);
      else
        std::fputs("SC0,21000,0,15000;", out);
      scaled = !scaled;
    } else {
      std::fprintf(out, "%s", r < 992 ? "DI;" : "SI;");
    }
    ++n;
  }
  std::fputs("PU;SP0;\n", out);
  if (std::ferror(out) || std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 2;
  }
  return 0;
}
