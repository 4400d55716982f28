// A client of grlib: draws a small picture in user coordinates and records it
// as a plot file, demo.plt, that plotout can show again.
#include <cmath>

#include "grlib/grlib.h"
#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/textfile.h"

using pc::operator""_cp866;

int main() {
  std::FILE* plot = pc::dos::fopen("demo.plt", "w");
  if (!plot) {
    pc::dos::printf("%s", "\nНельзя создать файл demo.plt\n"_cp866);
    pc::dos::exit(1);
  }
  grlib::rec_file = plot;
  grlib::initgr();

  // Frame around the whole screen.
  grlib::move(0.0f, 0.0f);
  grlib::draw(10.0f, 0.0f);
  grlib::draw(10.0f, 7.0f);
  grlib::draw(0.0f, 7.0f);
  grlib::draw(0.0f, 0.0f);

  // A house.
  grlib::move(1.0f, 1.0f);
  grlib::draw(4.0f, 1.0f);
  grlib::draw(4.0f, 3.5f);
  grlib::draw(2.5f, 5.0f);
  grlib::draw(1.0f, 3.5f);
  grlib::draw(1.0f, 1.0f);
  grlib::draw(4.0f, 3.5f);

  // A five-pointed star.
  const double pi = 4.0 * std::atan(1.0);
  for (int i = 0; i <= 5; ++i) {
    double a = pi / 2 + i * 4 * pi / 5;
    float x = float(7.0 + 1.8 * std::cos(a)), y = float(3.5 + 1.8 * std::sin(a));
    if (i == 0)
      grlib::move(x, y);
    else
      grlib::draw(x, y);
  }

  grlib::endgr();
  // A recording cut short would pass for a smaller picture: a failed write
  // leaves demo.plt as it was.
  if (std::fclose(plot) != 0) {
    pc::dos::printf("%s", "\nОшибка записи файла demo.plt\n"_cp866);
    pc::dos::exit(1);
  }
  pc::dos::printf("%s", "\nРисунок записан в demo.plt\n"_cp866);
  return 0;
}
