// icosagen: the 12 vertices and 20 faces of a regular icosahedron, written to
// icosa.dat as a point file with a faces section.
#include <cmath>
#include <cstdio>

#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/program.h"
#include "pc/textfile.h"

using namespace pc;

namespace {

// Its failures come before icosa.dat is opened or at its close, which drops
// a file whose writing failed: icosa.dat is then left as it was.
[[noreturn]] void fail(const char* message) {
  dos::printf("%s", message);
  dos::exit(1);
}

const char* const help =
    R"(icosagen: writes the 12 vertices and 20 faces of a regular icosahedron to
icosa.dat in this folder, a point file that rotate3d can turn.
It takes no arguments and asks nothing; it prints the icosahedron's edge
length and the radius of its sphere. icosa.dat is written whole or not at
all. Exit status: 0 after a complete run, 1 after an error.
)";

}  // namespace

int main(int argc, char** argv) {
  dos::take_no_arguments(argc, argv, "icosagen", help);
  const double pi = 4.0f * std::atan(1.0);
  const double g = (std::sqrt(5.0) + 1) / 2.0;  // the golden ratio
  const double s5 = std::sin(pi / 5.0);
  const double R = g - 0.5f;  // height of the apexes, radius of the sphere

  dos::printf("%s", "Десять из двенадцати вершин икосаэдра лежат на двух\n"_cp866);
  dos::printf("%s", "горизонтальных  пятиугольниках,  каждый  из которых\n"_cp866);
  dos::printf("%s", "вписывается в окружность с радиусом 1.\n\n"_cp866);
  dos::printf("%s", "Оба эти пятиугольника расположены на расстоянии 1.0\n"_cp866);
  dos::printf("друг от друга. Ребра имеют длину %f.\n"_cp866, 2.0 * s5);
  dos::printf("Икосаэдр вписывается в сферу с радиусом %f.\n"_cp866, R);

  std::FILE* f = dos::fopen("icosa.dat", "w");
  if (!f) fail("\nНельзя создать файл icosa.dat\n"_cp866);

  std::fprintf(f, "%d %f %f %f\n", 1, 0.0, 0.0, R);
  for (int i = 0; i < 5; ++i) {  // upper pentagon, turned by 36 degrees
    const double a = (-pi / 5) + (i * pi) / 2.5f;
    std::fprintf(f, "%d %f %f %f\n", i + 2, std::cos(a), std::sin(a), 0.5);
  }
  for (int i = 0; i < 5; ++i) {  // lower pentagon
    const double a = (i * pi) / 2.5f;
    std::fprintf(f, "%d %f %f %f\n", i + 7, std::cos(a), std::sin(a), -0.5);
  }
  std::fprintf(f, "%d %f %f %f\n", 12, 0.0, 0.0, -R);

  std::fprintf(f, "%s", "Faces = Грани:\n"_cp866);
  // Counter-clockwise seen from outside; u and l are the next upper and lower vertex.
  auto u = [](int i) { return i < 4 ? i + 3 : 2; };
  auto l = [](int i) { return i < 4 ? i + 8 : 7; };
  for (int i = 0; i < 5; ++i) std::fprintf(f, "%d %d %d.\n", 1, i + 2, u(i));
  for (int i = 0; i < 5; ++i) std::fprintf(f, "%d %d %d.\n", i + 2, i + 7, u(i));
  for (int i = 0; i < 5; ++i) std::fprintf(f, "%d %d %d.\n", i + 7, l(i), u(i));
  for (int i = 0; i < 5; ++i) std::fprintf(f, "%d %d %d.\n", i + 7, 12, l(i));

  if (std::fclose(f) != 0) fail("\nОшибка записи в файл icosa.dat\n"_cp866);
  dos::exit(0);
}
