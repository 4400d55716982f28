// Records of the plot file, read the same way for the screen and the plotter.
#include "pc/console.h"
#include "pc/cp866.h"
#include "plotout.h"

using namespace pc;

namespace plotout {

Record read_record(std::FILE* f, float& x, float& y, std::int16_t& pen) {
  long p = 0;  // a pen such as 65537 must not pass for 1
  if (std::fscanf(f, "%f %f %ld", &x, &y, &p) < 3) return Record::end;
  int next = std::fgetc(f);
  if ((p != 0 && p != 1) || next != '\n') return Record::bad;
  pen = std::int16_t(p);
  return Record::ok;
}

void check_read(std::FILE* f, void (*before)()) {
  if (!std::ferror(f)) return;
  if (before) before();
  dos::printf("%s", "\nОшибка чтения входного файла\n"_cp866);
  dos::exit(1);
}

}  // namespace plotout
