// rotate3d: turns every point of a point file by an angle about an axis
// through a point A with direction v, and passes the rest of the file on.
#include <cmath>
#include <cstdio>
#include <string>

#include "outfile.h"
#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/scan.h"
#include "pc/textfile.h"
#include "pointfile.h"
#include "rotation.h"

using namespace pc;

namespace {

using pointio::output;
constexpr auto on_break = pointio::discard_output_on_break;
constexpr auto fail = pointio::fail_discarding_output;

// Numbers from the console. A reply that is not a number leaves the values it
// does not give at 0 and is dropped up to the end of its line, so that the
// next question reads a fresh reply.
void read_numbers(double* a, double* b, double* c) {
  int n = c ? dos::scanf("%lf %lf %lf", a, b, c) : dos::scanf("%lf", a);
  int wanted = c ? 3 : 1;
  if (n == EOF || n == wanted) return;
  for (int ch = dos::getchar(); ch != '\n' && ch != EOF; ch = dos::getchar()) {
  }
}

}  // namespace

int main() {
  dos::printf("%s", "\nВходной файл: "_cp866);
  std::string in_name = dos::scan_word();
  std::FILE* in = in_name.empty() ? nullptr : dos::fopen(in_name.c_str(), "r");

  dos::printf("%s", "Выходной файл: "_cp866);
  std::string out_name = dos::scan_word();

  // The output is opened only when the input is there and is another file.
  const char* cannot_open = "\nНельзя открыть файл\n"_cp866;
  if (!in || out_name.empty() || pointio::same_file(in_name, out_name)) fail(cannot_open);
  if (!output.open(out_name)) fail(cannot_open);
  dos::set_break_handler(on_break);

  double xA = 0, yA = 0, zA = 0, v1 = 0, v2 = 0, v3 = 0, degrees = 0;
  dos::printf("%s", "\nВведите значения координат опорной точки xA, yA, zA : "_cp866);
  read_numbers(&xA, &yA, &zA);
  dos::printf("%s", "Введите  параметры  вектора оси поворота v1, v2, v3 : "_cp866);
  read_numbers(&v1, &v2, &v3);
  dos::printf("%s", "\nВведите значение угла поворота (в градусах): "_cp866);
  read_numbers(&degrees, nullptr, nullptr);

  const double pi = 4.0f * std::atan(1.0);
  const double theta = (degrees * pi) / 180.0f;
  set_rotation(xA, yA, zA, v1, v2, v3, theta);

  long long count = 0;  // not limited to 32767
  bool written;
  bool read_ok;
  {
    scan::Reader reader(in);
    scan::Writer writer(output.stream());
    pointfile::Record r;
    while (pointfile::read_record(reader, r)) {
      double xr, yr, zr;
      rotate_point(r.x, r.y, r.z, xr, yr, zr);
      ++count;
      pointfile::write_record(writer, r.number, xr, yr, zr);
      // A Ctrl-Break is acted on during a long file, too.
      if ((count & 0xFFFF) == 0) dos::key_waiting();
    }
    reader.drain([&](const char* data, std::size_t size) { writer.write(data, size); });
    writer.flush();
    written = !writer.failed();
    read_ok = !reader.failed();
  }
  std::fclose(in);
  if (!read_ok) fail("\nОшибка чтения входного файла\n"_cp866);
  if (!written || !output.commit()) fail("\nОшибка записи в выходной файл\n"_cp866);

  dos::printf("\nГотово! %lld точек повернуты!"_cp866, count);
  dos::exit(0);
}
