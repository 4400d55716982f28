// plotout: the dialogue and the screen output of a plot file.

#include "grlib/grlib.h"
#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/program.h"
#include "pc/textfile.h"
#include "plotout.h"

using namespace pc;

namespace plotout {

namespace {

const char* const cannot_open = "\nНельзя открыть файл\n"_cp866;

// An empty name gives null without trying to open anything, so callers handle it like a failed
// open.
std::FILE* open_plot_file() {
  return file_name.empty() ? nullptr : dos::fopen(file_name.c_str(), "r");
}

}  // namespace

// Draws from the current position of in_file and leaves the stream open for main to close. A
// malformed record ends the program with status 1, while a point past the limits only ends the
// drawing, without a hardcopy, and returns.
void show_plot(int print) {
  float f = ask_scale();
  if (print) grlib::set_printer_size();
  grlib::initgr();
  // On a 10 by 7 screen, f = 2 gives k = 2, so a record with x = 6 lands at 12, past x_max, and
  // stops the drawing.
  const float k = fit_factor(f, grlib::x_max, grlib::y_max);

  float x, y;
  std::int16_t pen;
  PlotReader records(in_file);
  for (;;) {
    Record r = records.next(x, y, pen);
    if (r == Record::end) break;
    if (r == Record::bad) {
      grlib::gr_text(40, 40, "Неверный формат файла"_cp866);
      grlib::endgr();
      dos::exit(1);
    }
    x = k * x;
    y = k * y;
    // Written so that a y that is not a number counts as outside too.
    if (grlib::x_max < x || !(grlib::y_max >= y)) {
      grlib::to_text();
      dos::printf("\nВнешние границы:  x = %6.3f  y = %6.3f\n"_cp866, double(x), double(y));
      return;
    }
    if (pen == 0)
      grlib::move(x, y);
    else
      grlib::draw(x, y);
  }
  // The loop's end does not tell a read error from the end of the file. Tested before the
  // hardcopy, so that a partly read plot is not printed.
  check_read(in_file, grlib::to_text);
  if (print) grlib::hardcopy(0, grlib::X__max, 0, grlib::Y__max);
  grlib::endgr();
}

}  // namespace plotout

namespace {
const char* const help =
    R"(plotout: draws a plot file on the screen, prints the screen on a dot-matrix
printer and sends the file as HP-GL to a pen plotter on a serial port.
It takes no arguments; it asks, in Russian, for:
  the plot file's name (records "x y pen", pen 0 moves, 1 draws),
  whether to draw it on the display, whether to print a copy, the scale,
  a key when the drawing is done,
  whether to send it to the plotter, the serial line (COM port, baud rate,
  parity, stop bits, word length; kept in plconfig.txt in this folder),
  the plotter's scale and speed.
Exit status: 0 after a complete run, 1 after an error.
)";
}  // namespace

int main(int argc, char** argv) {
  using namespace plotout;
  dos::take_no_arguments(argc, argv, "plotout", help);
  dos::printf("%s", "\nИмя входного файла : "_cp866);
  file_name = dos::scan_word();
  in_file = open_plot_file();
  if (!in_file) {
    dos::printf("%s", cannot_open);
    dos::exit(1);
  }

  dos::printf("%s", "\nВывод на видеодисплей? (Y/N)      : "_cp866);
  if (ask_yn() == 'Y') {
    dos::printf("%s", "\nВывод на матричный принтер? (Y/N) : "_cp866);
    show_plot(ask_yn() == 'Y' ? 1 : 0);
    // The reader has consumed the stream; null makes the plotter branch open the file again and
    // start from its first record.
    std::fclose(in_file);
    in_file = nullptr;
  }

  dos::printf("%s", "\nВывод на плоттер HP? (Y/N)        : "_cp866);
  if (ask_yn() == 'Y') {
    // Still open, and unread, when the display was declined.
    if (!in_file) {
      in_file = open_plot_file();
      if (!in_file) {
        dos::printf("%s", cannot_open);
        dos::exit(1);
      }
    }
    plot_hpgl();
  }
  dos::exit(0);
}
