// plotout's plotter loop written plainly with C stdio: fscanf of one record,
// fgetc of its line end, fprintf of the instructions to a file. The yardstick
// for the plotter path; it writes the same bytes as plotout sends with the
// default speed.
//
// hpgl_stdio <plot file> <output> <scale factor>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <plot file> <output> <scale factor>\n", argv[0]);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "r");
  std::FILE* out = std::fopen(argv[2], "w");
  if (!in || !out) {
    std::perror(in ? argv[2] : argv[1]);
    return 2;
  }
  const float f = std::strtof(argv[3], nullptr);
  std::fputs("IN;PU;", out);
  int pen_state = 0;
  long count = 0;
  float x, y;
  int pen;
  while (std::fscanf(in, "%f %f %d", &x, &y, &pen) == 3) {
    if ((pen != 0 && pen != 1) || std::fgetc(in) != '\n') {
      std::fprintf(stderr, "bad record\n");
      return 1;
    }
    ++count;
    const int X = int(std::trunc(double(f) * double(x) + 0.5));
    const int Y = int(std::trunc(double(f) * double(y) + 0.5));
    if (pen != pen_state) {
      std::fputs(pen == 1 ? "PD;" : "PU;", out);
      pen_state = pen;
    }
    std::fprintf(out, "PA%04d,%04d;", X, Y);
  }
  std::fputs("PU;", out);
  std::fclose(in);
  if (std::fclose(out) != 0) return 1;
  std::printf("%ld records\n", count);
  return 0;
}
