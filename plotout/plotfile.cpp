// Records of the plot file, read the same way for the screen and the plotter.
#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/scan.h"
#include "plotout.h"

using namespace pc;

namespace plotout {

struct PlotReader::State {
  scan::Reader in;
  std::string pen;  // the pen field as printf's "%d" would write its value
};

PlotReader::PlotReader(std::FILE* f) : state_(new State{scan::Reader(f), {}}) {}
PlotReader::~PlotReader() { delete state_; }

Record PlotReader::next(float& x, float& y, std::int16_t& pen) {
  scan::Reader& in = state_->in;
  if (!scan::scan_float(in, x) || !scan::scan_float(in, y)) return Record::end;
  // The everyday pen, 0 or 1 and the line end, seen in the buffer at once.
  if (scan::skip_space(in) != EOF && in.data_end() - in.data() >= 2 &&
      (in.data()[0] == '0' || in.data()[0] == '1') && in.data()[1] == '\n') {
    pen = std::int16_t(in.data()[0] - '0');
    in.skip(2);
    return Record::ok;
  }
  if (!scan::scan_int(in, state_->pen)) return Record::end;
  int after = in.peek();
  if (after != EOF) in.advance();
  // Read in full, so that a pen such as 65537 does not pass for 1.
  const std::string& p = state_->pen;
  if ((p != "0" && p != "1") || after != '\n') return Record::bad;
  pen = std::int16_t(p[0] - '0');
  return Record::ok;
}

namespace {
// "%04d": at least four characters, zeros after any minus sign.
char* put_04d(char* p, int v) {
  unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
  char digits[8];
  int n = 0;
  do {
    digits[n++] = char('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) *p++ = '-';
  for (int width = v < 0 ? 3 : 4; n < width; --width) *p++ = '0';
  while (n) *p++ = digits[--n];
  return p;
}
}  // namespace

char* format_pa(char* out, std::int16_t X, std::int16_t Y) {
  char* p = out;
  *p++ = 'P';
  *p++ = 'A';
  p = put_04d(p, X);
  *p++ = ',';
  p = put_04d(p, Y);
  *p++ = ';';
  *p = 0;
  return p;
}

void check_read(std::FILE* f, void (*before)()) {
  if (!std::ferror(f)) return;
  if (before) before();
  dos::printf("%s", "\nОшибка чтения входного файла\n"_cp866);
  dos::exit(1);
}

}  // namespace plotout
