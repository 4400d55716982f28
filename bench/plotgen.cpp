// A plot file of polylines for the benchmarks, and the same drawing as input
// for GNU graph (x y pairs, a blank line where a polyline ends).
//
// plotgen <records> <plot file> [<graph input>]
//
// Each polyline is one pen-up move followed by 1 to 200 pen-down records, a
// random walk of short steps (as a drawing has) held inside the 10 x 7 screen,
// so that plotout draws every record. Records are written as grlib records
// them: "%6.3f %6.3f %d\n". The same seed gives the same file.
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

std::FILE* open_or_die(const char* path) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) {
    std::perror(path);
    std::exit(2);
  }
  return f;
}

void close_or_die(std::FILE* f, const char* path) {
  if (std::ferror(f) || std::fclose(f) != 0) {
    std::perror(path);
    std::exit(2);
  }
}

// Reflected at the edges, so that the walk stays within [0, hi].
double bounce(double v, double hi) {
  if (v < 0) return -v;
  if (v > hi) return 2 * hi - v;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <records> <plot file> [<graph input>]\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const long records = std::strtol(argv[1], &end, 10);
  if (*end != '\0' || records < 0) {
    std::fprintf(stderr, "%s: not a record count: %s\n", argv[0], argv[1]);
    return 2;
  }
  std::FILE* plot = open_or_die(argv[2]);
  std::FILE* graph = argc == 4 ? open_or_die(argv[3]) : nullptr;

  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> start_x(0.0, 10.0), start_y(0.0, 7.0);
  std::uniform_real_distribution<double> step(-0.15, 0.15);
  std::uniform_int_distribution<int> run(1, 200);
  double x = 0, y = 0;
  int left = 0;  // pen-down records still due in this polyline
  for (long i = 0; i < records; ++i) {
    int pen = 1;
    if (left == 0) {
      pen = 0;
      left = run(rng);
      x = start_x(rng);
      y = start_y(rng);
      if (graph && i > 0) std::fputc('\n', graph);
    } else {
      --left;
      x = bounce(x + step(rng), 10.0);
      y = bounce(y + step(rng), 7.0);
    }
    // Both programs get the coordinates as written, rounded to three decimals.
    char line[64];
    int n = std::snprintf(line, sizeof line, "%6.3f %6.3f %d\n", x, y, pen);
    std::fwrite(line, 1, std::size_t(n), plot);
    if (graph) {
      line[n - 3] = '\n';  // the pen flag dropped: "x y\n"
      std::fwrite(line, 1, std::size_t(n - 2), graph);
    }
  }
  close_or_die(plot, argv[2]);
  if (graph) close_or_die(graph, argv[3]);
  return 0;
}
