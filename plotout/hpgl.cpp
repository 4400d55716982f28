// The plot file as HP-GL: one absolute-plot instruction per record, pen
// instructions only where the pen flag changes.
#include <cmath>
#include <cstdio>

#include "pc/console.h"
#include "pc/cp866.h"
#include "plotout.h"

using namespace pc;

namespace plotout {

namespace {

// f * v + 0.5 truncated toward zero, held at the ends of the 16-bit range
// instead of wrapping into a point on the other side of the paper.
std::int16_t plotter_unit(float f, float v) {
  double t = std::trunc(double(f) * double(v) + 0.5);
  if (t > 32767.0) return 32767;
  if (t < -32768.0) return -32768;
  return std::int16_t(t);
}

// The pen is lifted first, so that it does not rest on the paper.
[[noreturn]] void bad_record() {
  send_str("PU;");
  dos::printf("%s", "\nНеверный формат файла"_cp866);
  dos::exit(1);
}

void lift_pen() { send_str("PU;"); }

// Ctrl-Break while plotting, once a handler ends the program that way: the
// pen is lifted first, as for a bad record, then the program ends.
int lift_pen_on_break() {
  send_str("PU;");
  return 0;
}

}  // namespace

void plot_hpgl() {
  long count = 0;  // not held to 16 bits: a long file is counted right
  setup_port();
  dos::printf(
      "%s",
      "\nКоэффициент масштабирования f для плоттера обычно оченьбольшой.\nНапример, если во "
      "входном файле координаты x или y изменяются в диапазоне от 0 до 10,\nа в координатах "_cp866);
  dos::printf("%s",
              "плоттера они должны изменяться от 0 до 8000,\nто коэффициент масштабирования f "
              "должен быть равен 800.\n"_cp866);
  float f = ask_scale();

  dos::printf("%s", "\nСкорость по умолчанию? (Y/N) : "_cp866);
  if (ask_yn() == 'N') {
    int speed = ask_int(
        "\nВведите целое число, определяющее скорость в см/с (не менее 1 и не более 127) : "_cp866);
    char buf[32];
    std::snprintf(buf, sizeof buf, "VS%d;", speed);
    send_str(buf);
  }

  // With a handler that ends the program on Ctrl-Break (the screen's), each
  // record is a point where it acts; without one the platform ends it.
  const bool break_ends = dos::get_break_handler() != nullptr;
  if (break_ends) dos::set_break_handler(lift_pen_on_break);
  float x, y;
  std::int16_t pen;
  PlotReader records(in_file);
  for (;;) {
    if (break_ends) dos::key_waiting();
    Record r = records.next(x, y, pen);
    if (r == Record::end) break;
    if (r == Record::bad) bad_record();
    // A point that is not a number has no place on the paper.
    double px = double(f) * double(x), py = double(f) * double(y);
    if (std::isnan(px) || std::isnan(py)) bad_record();
    ++count;
    std::int16_t X = plotter_unit(f, x), Y = plotter_unit(f, y);
    if (pen != pen_state) {
      send_str(pen == 1 ? "PD;" : "PU;");
      pen_state = pen;
    }
    char buf[24];
    format_pa(buf, X, Y);
    send_str(buf);
  }
  check_read(in_file, lift_pen);
  dos::printf("\n%ld точек\n"_cp866, count);
  send_str("PU;");
}

}  // namespace plotout
