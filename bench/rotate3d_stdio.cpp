// The point loop of rotate3d written plainly with C stdio (fscanf and fprintf,
// one call per record, character copy of the rest), with the same rotation
// code: the yardstick for the speed of the real program.
#include <cmath>
#include <cstdio>

#include "rotation.h"

int main() {
  char in_name[256], out_name[256];
  std::printf("\nInput file: ");
  if (std::scanf("%255s", in_name) != 1) return 1;
  std::FILE* in = std::fopen(in_name, "r");
  std::printf("Output file: ");
  if (std::scanf("%255s", out_name) != 1) return 1;
  std::FILE* out = std::fopen(out_name, "w");
  if (!in || !out) {
    std::printf("\ncannot open file\n");
    return 1;
  }
  double xA, yA, zA, v1, v2, v3, degrees;
  std::printf("\nxA, yA, zA : ");
  if (std::scanf("%lf %lf %lf", &xA, &yA, &zA) != 3) return 1;
  std::printf("v1, v2, v3 : ");
  if (std::scanf("%lf %lf %lf", &v1, &v2, &v3) != 3) return 1;
  std::printf("\nangle: ");
  if (std::scanf("%lf", &degrees) != 1) return 1;
  const double pi = 4.0f * std::atan(1.0);
  const double theta = (degrees * pi) / 180.0f;
  set_rotation(xA, yA, zA, v1, v2, v3, theta);

  long count = 0;
  int number;
  double x, y, z, xr, yr, zr;
  while (std::fscanf(in, "%d %lf %lf %lf", &number, &x, &y, &z) == 4) {
    rotate_point(x, y, z, xr, yr, zr);
    ++count;
    std::fprintf(out, "%d %f %f %f\n", number, xr, yr, zr);
  }
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) std::fputc(c, out);
  std::fclose(in);
  if (std::fclose(out) != 0) return 1;
  std::printf("\nDone! %ld points rotated!", count);
  return 0;
}
