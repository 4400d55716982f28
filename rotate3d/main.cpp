// rotate3d: turns every point of a point file by an angle about an axis
// through a point A with direction v, and passes the rest of the file on.
#include <cmath>
#include <cstdio>
#include <string>

#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/program.h"
#include "pc/scan.h"
#include "pc/textfile.h"
#include "pointfile.h"
#include "rotation.h"

using namespace pc;

namespace {

// The output being written; a failure leaves the file as it was.
std::FILE* out = nullptr;

[[noreturn]] void fail(const char* message) {
  if (out) dos::abandon(out);
  out = nullptr;
  dos::printf("%s", message);
  dos::exit(1);
}

// Numbers from the console, asked for until a reply gives all of them. A
// refused reply is dropped with the rest of its line, so that the question
// asked again reads a fresh one; the end of the input leaves no answer.
void ask_numbers(const char* prompt, double* a, double* b = nullptr, double* c = nullptr) {
  for (;;) {
    dos::printf("%s", prompt);
    const int wanted = c ? 3 : 1;
    int n = c ? dos::scanf("%lf %lf %lf", a, b, c) : dos::scanf("%lf", a);
    if (n == EOF) fail("\nВвод закончился, ответа нет\n"_cp866);
    // nan and inf are taken by "%lf" but turn nothing: refused like text.
    if (n == wanted && std::isfinite(*a) && (!c || (std::isfinite(*b) && std::isfinite(*c))))
      return;
    for (int ch = dos::getchar(); ch != '\n' && ch != EOF; ch = dos::getchar()) {
    }
    dos::printf("%s", "\nНужно число, повторите ввод\n"_cp866);
  }
}

// The point records, each turned, until the first that is not one. Out of
// main: there the compiler took the loop for code that runs once (a division
// by a constant stayed a division instruction).
[[gnu::noinline]] long long turn_points(scan::Reader& reader, scan::Writer& writer) {
  long long count = 0;  // not limited to 32767
  const Rotation turn = current_rotation();
  pointfile::Record r;
  while (pointfile::read_record(reader, r)) {
    double xr, yr, zr;
    turn.apply(r.x, r.y, r.z, xr, yr, zr);
    ++count;
    pointfile::write_record(writer, r.text, xr, yr, zr);
    // A Ctrl-Break is acted on during a long file, too.
    if ((count & 0xFFFF) == 0) dos::key_waiting();
  }
  return count;
}

const char* const help =
    R"(rotate3d: turns every point of a point file by an angle about an axis and
writes the turned points, followed by the rest of the file unchanged, to
another point file.
It takes no arguments; it asks, in Russian, for:
  the input file and the output file (names in this folder or paths),
  a point of the axis (xA yA zA), its direction (v1 v2 v3),
  the angle in degrees.
A point file holds records "number x y z", then free text (faces, notes).
The output is written whole or not at all: an error or Ctrl-C leaves it as
it was. Exit status: 0 after a complete run, 1 after an error.
)";

}  // namespace

int main(int argc, char** argv) {
  dos::take_no_arguments(argc, argv, "rotate3d", help);
  dos::printf("%s", "\nВходной файл: "_cp866);
  std::string in_name = dos::scan_word();
  std::FILE* in = in_name.empty() ? nullptr : dos::fopen(in_name.c_str(), "r");

  dos::printf("%s", "Выходной файл: "_cp866);
  std::string out_name = dos::scan_word();

  // The output is opened only when the input is there and is another file.
  const char* cannot_open = "\nНельзя открыть файл\n"_cp866;
  if (!in || out_name.empty() || dos::same_file(in_name.c_str(), out_name.c_str()))
    fail(cannot_open);
  out = dos::fopen(out_name.c_str(), "w");
  if (!out) fail(cannot_open);

  double xA = 0, yA = 0, zA = 0, v1 = 0, v2 = 0, v3 = 0, degrees = 0;
  ask_numbers("\nВведите значения координат опорной точки xA, yA, zA : "_cp866, &xA, &yA, &zA);
  ask_numbers("Введите  параметры  вектора оси поворота v1, v2, v3 : "_cp866, &v1, &v2, &v3);
  ask_numbers("\nВведите значение угла поворота (в градусах): "_cp866, &degrees);

  const double pi = 4.0f * std::atan(1.0);
  const double theta = (degrees * pi) / 180.0f;
  set_rotation(xA, yA, zA, v1, v2, v3, theta);

  long long count = 0;
  bool written;
  bool read_ok;
  {
    scan::Reader reader(in);
    scan::Writer writer(out);
    count = turn_points(reader, writer);
    reader.drain([&](const char* data, std::size_t size) {
      writer.write(data, size);
      return !writer.failed();
    });
    writer.flush();
    written = !writer.failed();
    read_ok = !reader.failed();
  }
  std::fclose(in);
  if (!read_ok) fail("\nОшибка чтения входного файла\n"_cp866);
  if (!written) fail("\nОшибка записи в выходной файл\n"_cp866);
  const bool closed = std::fclose(out) == 0;
  out = nullptr;
  if (!closed) fail("\nОшибка записи в выходной файл\n"_cp866);

  dos::printf("\nГотово! %lld точек повернуты!"_cp866, count);
  dos::exit(0);
}
