// The DOS console on standard input and output: the keyboard's key reads,
// line input's conversions, and formatted output.
#include "pc/console.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "board/events.h"
#include "board/machine_internal.h"
#include "board/power.h"
#include "board/reports.h"
#include "dos/console_state.h"
#include "dos/ctrl_break.h"
#include "dos/keyboard.h"
#include "dos/line_input.h"
#include "host/raw_sink.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "pc/cp866.h"

namespace pc {

namespace {

void write_out(const std::string& s) { host::write_all(1, s.data(), s.size()); }

// BEL, BS, TAB, LF and CR act on the screen as DOS's output makes them; any
// other control key shows as the card's picture, never as a byte the
// terminal would act on (an ESC).
void echo_key(int key) {
  const bool acts = key == 0x07 || key == 0x08 || key == 0x09 || key == 0x0A || key == 0x0D;
  write_out(acts ? std::string(1, char(key)) : cp866_glyph(std::uint8_t(key)));
  console_text(std::string(1, char(key)));
}

}  // namespace

void console_power_on() {
  dos::ctrl_break::power_on();
  // A Ctrl-C cuts short a wait for a FIFO or device that takes nothing.
  host::break_waits_on(dos::ctrl_break::wake_fd());
  dos::keyboard::power_on();
  host::terminal::enter_console_mode();
  host::install_signal_handlers();
}

void console_power_off() { host::terminal::restore_now(); }

void detail::fresh_console_input() {
  dos::keyboard::fresh();
  dos::line_input::fresh();
}

void detail::forget_terminal() { host::terminal::forget(); }

void detail::break_point() { dos::ctrl_break::check(); }

namespace dos {

bool key_waiting() {
  power_on();
  // Nothing can have come since a look a moment ago: one load per line drawn.
  if (!keyboard::must_look()) return false;
  ctrl_break::check();
  dos_point(DosPoint::output);
  return keyboard::key_waiting();
}

int read_key() {
  power_on();
  return keyboard::read_key();
}

bool push_back_key(int key) { return keyboard::push_back_key(key); }

int read_key_echo() {
  power_on();
  ctrl_break::check();
  int k = keyboard::read_key();
  if (k == 0x03) ctrl_break::check();
  // The 00h of an extended key shows nothing; its scan code, read next, shows
  // as its character, as DOS echoes it.
  if (!(k == end_of_input_key && keyboard::at_end()) && k != 0x00) echo_key(k);
  return k;
}

int vprintf(const char* format, va_list args) {
  power_on();
  ctrl_break::check();
  dos_point(DosPoint::output);
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return n;
  std::string text;
  if (std::size_t(n) < sizeof small) {
    text.assign(small, std::size_t(n));
  } else {
    text.resize(std::size_t(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(std::size_t(n));
  }
  write_out(cp866_to_utf8(text));
  console_text(text);
  line_input::printed(text);
  return n;
}

int printf(const char* format, ...) {
  va_list a;
  va_start(a, format);
  int n = vprintf(format, a);
  va_end(a);
  return n;
}

void puts_raw(const char* text) { printf("%s", text); }

std::FILE* input() {
  power_on();
  return line_input::stream();
}

int scanf(const char* format, ...) {
  std::FILE* in = input();
  ctrl_break::check();
  va_list a;
  va_start(a, format);
  int n = std::vfscanf(in, format, a);
  va_end(a);
  return n;
}

int getchar() { return std::fgetc(input()); }

std::string scan_word() {
  // "%s" read here rather than by scanf("%ms"), which would hold a long
  // word twice over: white space skipped, the word taken up to the next.
  std::FILE* in = input();
  ctrl_break::check();
  auto space = [](int c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  int c = getc_unlocked(in);
  while (space(c)) c = getc_unlocked(in);
  std::string w;
  if (c == EOF) return w;
  // The word ends within the line the stream is on: room for all of it at once.
  w.reserve(line_input::left() + BUFSIZ);
  while (c != EOF && !space(c)) {
    w += char(c);
    c = getc_unlocked(in);
  }
  if (c != EOF) std::ungetc(c, in);
  w.resize(std::strlen(w.c_str()));  // as a C string, the name ends at a NUL
  if (w.capacity() > 2 * w.size() + 64) w.shrink_to_fit();
  return w;
}

namespace {
// The status a program ends with once the machine is off: one that would end
// well ends with 1 when standard output could not be written or a device's
// output was lost, as the GNU tools do.
int final_status(int status) {
  if (host::output_failed())
    report_device(std::string("standard output: write error: ") +
                  std::strerror(host::output_errno()));
  return status == 0 && (host::output_failed() || output_lost()) ? 1 : status;
}
}  // namespace

void exit(int status) {
  power_on();
  // As C's exit, with any status: the open streams are closed and so kept
  // (a grlib client's recording survives gr_error). A program that wants its
  // own failed output gone abandons that stream first.
  power_off();  // the devices leave their files now, so that their failures count
  std::exit(final_status(status));
}

void exit_now(int status) {
  files_power_off(false);
  power_off();
  _exit(final_status(status));
}

}  // namespace dos
}  // namespace pc
