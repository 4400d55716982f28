// plotout: draws a plot file on the screen, prints the screen on the dot-matrix
// printer and sends the file to an HP-GL pen plotter on a serial port.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace plotout {

// ---- Dialogue state and console questions
extern std::string file_name;  // the plot file, as typed (any length)
extern std::FILE* in_file;     // its stream, or null while none is open

int ask_yn();       // one key with echo, a..z upper-cased
float ask_scale();  // the scale factor; asks again until the reply is a finite number
// An integer reply to the prompt just printed; asks again (prompt reprinted)
// until the reply is a number that fits an int.
int ask_int(const char* prompt);
// Ends the program when standard input has ended where a reply is awaited.
[[noreturn]] void end_of_input();

// ---- Plot file records
enum class Record { ok, end, bad };
// Reads the records of a stream from its current position, with the results
// of the C library's "%f %f %d" and one getc (tests/plotout/test_plotfile.cpp
// holds the two side by side). The stream is read ahead: nothing else may
// read it.
class PlotReader {
 public:
  explicit PlotReader(std::FILE* f);
  ~PlotReader();
  PlotReader(const PlotReader&) = delete;
  PlotReader& operator=(const PlotReader&) = delete;
  // One record and the character after it, which must be the line end.
  // end: fewer than three values converted; bad: pen not 0 or 1, or no line end.
  Record next(float& x, float& y, std::int16_t& pen);

 private:
  [[gnu::noinline]] Record other(float& x, float& y, std::int16_t& pen);
  struct State;
  State* state_;
};
// A read error of the plot file ends the program (after `before` has run).
void check_read(std::FILE* f, void (*before)());

// "PA%04d,%04d;" with X and Y, as snprintf writes it, zero-terminated; out
// holds at least 17 bytes ("PA-32768,-32768;"). Returns the end (the zero).
char* format_pa(char* out, std::int16_t X, std::int16_t Y);

// ---- Screen output
void show_plot(int print);
// The fit factor k of scale factor f on a screen of x_max by y_max user
// units: the plot file's 10 by 7 area, keeping its aspect. The products are
// formed in double precision, so that with the default extent k is f itself.
inline float fit_factor(float f, float x_max, float y_max) {
  const float a = float(double(x_max) * f / 10.0);
  const float b = float(double(y_max) * f / 7.0);
  return a < b ? a : b;
}

// ---- Serial port and plotter
extern int com_port;
extern std::uint8_t com_init;
extern int pen_state;
void setup_port();
void send_str(const char* s);
void send_char(char ch);
void plot_hpgl();

}  // namespace plotout
