// The DOS console on standard input and output.
#include "pc/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "dos/console_state.h"
#include "dos/terminal_keys.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "machine.h"
#include "machine_internal.h"
#include "pc/cp866.h"
#include "video/display.h"

namespace pc {

namespace {

bool tty_in = false;
termios saved_tio;
volatile sig_atomic_t tio_saved = 0;
volatile sig_atomic_t break_pending = 0;
// A Ctrl-C also lands in the keyboard buffer as key 03h, so a key read that
// starts after it returns that key instead of waiting.
volatile sig_atomic_t ctrl_c_key = 0;
std::atomic<dos::BreakHandler> break_handler{nullptr};

std::deque<char> ahead;  // bytes read from standard input but not yet taken
bool at_eof = false;
int slot = -1;             // the one-key push-back slot
int pending_scan = -1;     // an extended key's scan code, for the key read after its 00h
timespec last_key_poll{};  // when the key-waiting test last asked the host; zero after a read
std::string line_rest;
std::size_t line_taken = 0;  // how much of line_rest the stream has taken
std::FILE* line_stream = nullptr;
std::string prompt;  // what the program printed since its last line end: the question

// A failed write to standard output is remembered: the program then cannot
// end as if all was said (async-signal-safe).
volatile sig_atomic_t stdout_failed = 0, stdout_errno = 0;

void write_all(int fd, const char* p, std::size_t n) {
  if (host::write_all(fd, p, n) || fd != 1 || stdout_failed) return;
  stdout_errno = errno;
  stdout_failed = 1;
}

// Async-signal-safe: terminal modes and the normal screen back.
void restore_terminal_now() {
  if (display::alt_screen) {
    static const char leave[] = "\033[?25h\033[?1049l";
    write_all(1, leave, sizeof leave - 1);
    display::alt_screen = 0;
    display::release_reports_now();
  }
  if (tio_saved) tcsetattr(0, TCSANOW, &saved_tio);
}

// Async-signal-safe: the console's mode (keys one at a time, no echo by the
// terminal, Enter as CR) over the terminal's settings in saved_tio.
void console_mode_now() {
  termios t = saved_tio;
  t.c_lflag &= tcflag_t(~(ICANON | ECHO));
  t.c_iflag &= tcflag_t(~ICRNL);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &t);
}

// After a stop (Ctrl-Z, or SIGSTOP) the shell has put its own settings on
// the terminal: they become the ones to give back, and the console's mode
// returns. A continue without a stop finds the console's mode and does nothing.
void resume_terminal() {
  termios now;
  if (!tio_saved || tcgetattr(0, &now) != 0) return;
  if (!(now.c_lflag & (ICANON | ECHO)) && !(now.c_iflag & ICRNL)) return;
  saved_tio = now;
  console_mode_now();
}

// Written by the Ctrl-C handler and polled beside standard input, so that a
// Ctrl-C that comes just before a wait begins still ends the wait.
int wake_pipe[2] = {-1, -1};

void on_interrupt(int sig) {
  if (sig == SIGINT && break_handler.load() != nullptr) {
    break_pending = 1;
    ctrl_c_key = 1;
    if (wake_pipe[1] >= 0) {
      const int saved_errno = errno;
      [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], "!", 1);
      errno = saved_errno;
    }
    return;
  }
  restore_terminal_now();
  host::remove_marked_now();
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_stop(int sig);

using host::install_handler;

// Ctrl-Z: the terminal goes back to the shell as it was, the program stops;
// when it goes on, the console's mode is back.
void on_stop(int sig) {
  int saved_errno = errno;
  restore_terminal_now();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here (not at all in an orphaned process group)
  install_handler(sig, on_stop, SA_RESTART);
  resume_terminal();
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  resume_terminal();
  errno = saved_errno;
}

// The program is ending by a fault (an abort, a bad memory access, an
// arithmetic trap): the terminal is given back and the temporaries go, then
// the signal does what it did before (the platform's end, or a checker's
// report).
constexpr int fatal_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
struct sigaction before_fatal[4];

void on_fatal(int sig, siginfo_t* info, void*) {
  restore_terminal_now();
  host::remove_marked_now();
  for (int i = 0; i < 4; ++i)
    if (fatal_signals[i] == sig) sigaction(sig, &before_fatal[i], nullptr);
  // A fault comes back when the instruction runs again, now to the old
  // action; a signal that was sent (abort's, or another process's) is sent
  // again.
  if (sig == SIGABRT || info == nullptr || info->si_code <= 0) raise(sig);
}

void install_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) install_handler(sig, on_interrupt, 0);
  for (int i = 0; i < 4; ++i) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(fatal_signals[i], &sa, &before_fatal[i]);
  }
  install_handler(SIGTSTP, on_stop, SA_RESTART);
  install_handler(SIGCONT, on_continue, SA_RESTART);
}

enum : int { none_now = -2, interrupted = -3 };

// A byte in the wake pipe is a Ctrl-C not yet taken: emptied whenever one is.
void new_ctrl_c() {
  char drain[64];
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], drain, sizeof drain) > 0) {
  }
}

// One byte of standard input, or -1 at its end, none_now (nothing within
// wait_ms; -1 waits for ever), interrupted.
int raw_byte(int wait_ms) {
  if (!ahead.empty()) {
    int b = static_cast<unsigned char>(ahead.front());
    ahead.pop_front();
    return b;
  }
  if (at_eof) return -1;
  for (;;) {
    // Keys typed in the display's window wake the wait too (a negative fd is skipped).
    pollfd p[3] = {{0, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}, {display::key_fd(), POLLIN, 0}};
    int r = poll(p, 3, wait_ms);
    if (r > 0 && (p[1].revents & POLLIN)) {
      new_ctrl_c();
      if (break_pending || ctrl_c_key) return interrupted;
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR)) && !(p[2].revents & POLLIN)) continue;
    }
    if (r > 0 && (p[2].revents & POLLIN)) {
      std::string keys = display::take_keys();
      if (!keys.empty()) {
        ahead.assign(keys.begin() + 1, keys.end());
        return static_cast<unsigned char>(keys[0]);
      }
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    }
    if (r < 0) {
      // Only Ctrl-C counts; a stop and continue (poll is never restarted) does not,
      // but the picture comes back after it.
      if (errno == EINTR) {
        new_ctrl_c();
        if (break_pending || ctrl_c_key) return interrupted;
        display::interrupted();
        continue;
      }
      at_eof = true;
      return -1;
    }
    if (r == 0) return none_now;
    char buf[4096];
    ssize_t k = ::read(0, buf, sizeof buf);
    if (k < 0) {
      if (errno == EINTR) {
        new_ctrl_c();
        if (break_pending || ctrl_c_key) return interrupted;
        continue;
      }
      if (errno == EAGAIN) continue;
      at_eof = true;
      return -1;
    }
    if (k == 0) {
      at_eof = true;
      return -1;
    }
    ahead.assign(buf + 1, buf + k);
    return static_cast<unsigned char>(buf[0]);
  }
}

// Acts on a pending Ctrl-Break: the installed handler, and the end of the
// program when it returns 0.
void check_break() {
  if (!break_pending) return;
  new_ctrl_c();
  break_pending = 0;
  ctrl_c_key = 0;  // DOS takes the key out of the buffer as it acts on it
  dos::BreakHandler h = break_handler.load();
  if (h && h() == 0) dos::exit_now(0);
}

// The rest of a UTF-8 sequence begun by b, as one code page 866 key.
int decode_key(int b) {
  int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (len == 1) return b;
  std::string seq(1, char(b));
  while (int(seq.size()) < len) {
    int c = raw_byte(-1);
    if (c < 0 || (c & 0xC0) != 0x80) {
      if (c >= 0) ahead.push_front(char(c));
      break;
    }
    seq += char(c);
  }
  std::string k = utf8_to_cp866(seq);
  if (k.size() == 1) return static_cast<unsigned char>(k[0]);
  ahead.insert(ahead.begin(), seq.begin() + 1,
               seq.end());  // not a character of the code page: bytes as they are
  return b;
}

// How long the rest of a terminal's key sequence may take to follow its ESC;
// an ESC alone after that is the Esc key.
constexpr int escape_wait_ms = 50;
enum : int { esc_alone = -1, no_pc_key = -2 };

// After an ESC typed on the terminal: the scan code of the extended key its
// sequence stands for, esc_alone, or no_pc_key (the sequence is dropped).
// No byte of a sequence is left to be read as a key of its own.
int terminal_key() {
  std::string seq;
  dos::keys::AfterEscape k{};
  for (;;) {
    k = dos::keys::after_escape(seq, false);
    if (k.kind != dos::keys::AfterEscape::more) break;
    int c = raw_byte(escape_wait_ms);
    if (c < 0) {  // a pause, the end, or Ctrl-C (its key follows)
      k = dos::keys::after_escape(seq, true);
      break;
    }
    seq += char(c);
  }
  ahead.insert(ahead.begin(), seq.begin() + std::ptrdiff_t(k.used), seq.end());
  if (k.kind == dos::keys::AfterEscape::key) return k.scan;
  return k.kind == dos::keys::AfterEscape::esc ? esc_alone : no_pc_key;
}

// A key from the keyboard (not the slot): Enter is 0Dh as on the PC, an
// extended key 00h and then its scan code.
int keyboard_key() {
  last_key_poll = timespec{};
  display::key_wait();
  if (pending_scan >= 0) {
    int k = pending_scan;
    pending_scan = -1;
    return k;
  }
  for (;;) {
    if (ctrl_c_key) {
      new_ctrl_c();
      ctrl_c_key = 0;
      return 0x03;
    }
    int b = raw_byte(-1);
    if (b == interrupted) {
      ctrl_c_key = 0;
      return 0x03;  // Ctrl-C reads as its key; the break stays pending
    }
    if (b < 0) return dos::end_of_input_key;
    if (b == '\n') return 0x0D;
    if (b == 0x1B && tty_in) {
      int k = terminal_key();
      if (k == esc_alone) return 0x1B;
      if (k == no_pc_key) continue;
      pending_scan = k;
      return 0x00;
    }
    if (b == 0x00 && tty_in) {  // Ctrl-@, which the PC gives as an extended key
      pending_scan = 0x03;
      return 0x00;
    }
    return decode_key(b);
  }
}

// BEL, BS, TAB, LF and CR act on the screen as DOS's output makes them; any
// other control key shows as the card's picture, never as a byte the
// terminal would act on (an ESC).
void echo_key(int key) {
  const bool acts = key == 0x07 || key == 0x08 || key == 0x09 || key == 0x0A || key == 0x0D;
  const std::string u = acts ? std::string(1, char(key)) : cp866_glyph(std::uint8_t(key));
  write_all(1, u.data(), u.size());
}

// The rest of a character typed on the terminal, begun by byte b: the whole
// UTF-8 sequence its lead byte announces, or b alone when the bytes after it
// do not complete one (they stay to be read).
std::string typed_unit(int b) {
  std::string unit(1, char(b));
  const std::size_t len = (b & 0xE0) == 0xC0   ? 2
                          : (b & 0xF0) == 0xE0 ? 3
                          : (b & 0xF8) == 0xF0 ? 4
                                               : 1;
  while (unit.size() < len) {
    int c = raw_byte(-1);
    if (c == interrupted) {
      check_break();
      continue;
    }
    if (c < 0 || (c & 0xC0) != 0x80) {
      if (c >= 0) ahead.push_front(char(c));
      break;
    }
    unit += char(c);
  }
  if (unit.size() < len) {
    ahead.insert(ahead.begin(), unit.begin() + 1, unit.end());
    unit.resize(1);
  }
  return unit;
}

// How a typed character shows as it is typed: as the card draws what the
// line will hold, or, for a character the code page lacks (the line is then
// refused), as typed when the terminal can only print it. Never a byte the
// terminal would act on.
std::string typed_echo(const std::string& unit) {
  const unsigned char b = static_cast<unsigned char>(unit[0]);
  if (unit.size() == 1) return b == '\t' ? std::string("\t") : cp866_glyph(b);
  bool lacking = false;
  const std::string k = utf8_to_cp866(unit, &lacking);
  if (k.size() == 1) return cp866_glyph(static_cast<unsigned char>(k[0]));
  char32_t c = b & (0xFF >> (unit.size() + 1));
  for (std::size_t i = 1; i < unit.size(); ++i) c = c << 6 | (unit[i] & 0x3F);
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (lacking && c >= 0xA0 && c >= least[unit.size()] && c <= 0x10FFFF &&
      !(c >= 0xD800 && c <= 0xDFFF))
    return unit;
  std::string shown;
  for (char byte : unit) shown += cp866_glyph(static_cast<unsigned char>(byte));
  return shown;
}

// Fills line_rest with the next line of standard input (code page 866, with
// its '\n'); false at the end of input.
bool read_line() {
  last_key_poll = timespec{};
  check_break();
  display::key_wait();
  std::string& line = line_rest;  // built in place: a long line is kept once
  line.clear();
  line_taken = 0;
  std::string units;  // on a terminal, the length of each typed character
  for (;;) {
    int b = raw_byte(-1);
    if (b == interrupted) {
      check_break();
      continue;
    }
    if (b < 0) break;
    if (!tty_in) {
      line += char(b);
      if (b == '\n') break;
      // The rest of what was read up to the line end at once.
      auto end = std::find(ahead.begin(), ahead.end(), '\n');
      const bool whole = end != ahead.end();
      if (whole) ++end;
      line.append(ahead.begin(), end);
      ahead.erase(ahead.begin(), end);
      if (whole) break;
      continue;
    }
    if (b == '\r' || b == '\n') {
      write_all(1, "\r\n", 2);
      line += '\n';
      bool lacking = false;
      utf8_to_cp866_in_place(line, &lacking);
      if (lacking) {
        // A name or number with such a character would silently become
        // another one: the question is asked again.
        const std::string again =
            cp866_to_utf8("Символ не из кодовой страницы 866, повторите ввод\r\n"_cp866 + prompt);
        write_all(1, again.data(), again.size());
        line.clear();
        units.clear();
        continue;
      }
      return true;
    }
    // Left takes back a character as Backspace does; the other extended
    // keys, and Esc, do nothing here.
    if (b == 0x1B && terminal_key() != 0x4B) continue;
    if (b == 0x7F || b == 0x08 || b == 0x1B) {
      if (units.empty()) continue;
      line.resize(line.size() - std::size_t(units.back()));
      units.pop_back();
      write_all(1, "\b \b", 3);
      continue;
    }
    if ((b == 0x04 || b == 0x1A) && line.empty()) {
      // The end of the input: keys typed after it are not read, whether or
      // not the terminal had already passed them on.
      at_eof = true;
      ahead.clear();
      break;
    }
    if (b < 0x20 && b != '\t') continue;
    const std::string unit = typed_unit(b);
    line += unit;
    units += char(unit.size());
    const std::string shown = typed_echo(unit);
    write_all(1, shown.data(), shown.size());
  }
  if (line.empty()) return false;
  utf8_to_cp866_in_place(line);
  return true;
}

ssize_t line_cookie_read(void*, char* buf, std::size_t size) {
  // Taken from an offset, so that a long line costs its length, not its square.
  if (line_taken == line_rest.size()) {
    line_rest.clear();
    line_taken = 0;
    if (!read_line()) return 0;
  }
  std::size_t n = std::min(size, line_rest.size() - line_taken);
  std::memcpy(buf, line_rest.data() + line_taken, n);
  line_taken += n;
  // A long line is let go as soon as the stream has it all.
  if (line_taken == line_rest.size() && line_rest.capacity() > (std::size_t(1) << 16)) {
    std::string().swap(line_rest);
    line_taken = 0;
  }
  return ssize_t(n);
}

}  // namespace

void console_power_on() {
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    wake_pipe[0] = wake_pipe[1] = -1;
  tty_in = isatty(0);
  if (tty_in && tcgetattr(0, &saved_tio) == 0) {
    tio_saved = 1;
    console_mode_now();
  }
  install_signals();
}

void console_power_off() { restore_terminal_now(); }

void detail::fresh_console_input() {
  ahead.clear();
  at_eof = false;
  slot = -1;
  pending_scan = -1;
  line_rest.clear();
  line_taken = 0;
  if (line_stream) std::fclose(line_stream);
  line_stream = nullptr;
}

void detail::forget_terminal() { tio_saved = 0; }

void detail::unread_input(const std::string& bytes) {
  ahead.insert(ahead.end(), bytes.begin(), bytes.end());
}

void detail::break_point() { check_break(); }

namespace dos {

bool key_waiting() {
  power_on();
  check_break();
  display::poll();
  if (pending_scan >= 0 || !ahead.empty() || at_eof) return true;
  // The host is asked at most about once a millisecond between reads, so
  // that a loop that tests the keyboard per line or per record costs no
  // system call each time. The coarse clock (a clock tick of a few
  // milliseconds) costs a loop that asks per line least of all.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const long long since_us = (now.tv_sec - last_key_poll.tv_sec) * 1000000LL +
                             (now.tv_nsec - last_key_poll.tv_nsec) / 1000;
  if (since_us >= 0 && since_us < 1000) return false;
  last_key_poll = now;
  int b = raw_byte(0);
  if (b == interrupted) {
    check_break();
    return false;
  }
  if (b == none_now) return false;
  if (b >= 0) ahead.push_front(char(b));
  return true;  // a key, or the end of input, which reads as a key at once
}

int read_key() {
  power_on();
  if (slot >= 0) {
    int k = slot;
    slot = -1;
    return k;
  }
  return keyboard_key();
}

bool push_back_key(int key) {
  if (slot >= 0) return false;
  slot = key & 0xFF;
  return true;
}

int read_key_echo() {
  power_on();
  check_break();
  int k;
  if (slot >= 0) {
    k = slot;
    slot = -1;
  } else {
    k = keyboard_key();
    if (k == 0x03) check_break();
  }
  // The 00h of an extended key shows nothing; its scan code, read next, shows
  // as its character, as DOS echoes it.
  if (!(k == end_of_input_key && at_eof) && k != 0x00) echo_key(k);
  return k;
}

int vprintf(const char* format, va_list args) {
  power_on();
  check_break();
  display::poll();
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
  std::string u = cp866_to_utf8(text);
  write_all(1, u.data(), u.size());
  const std::size_t end = text.rfind('\n');
  prompt = end == std::string::npos ? prompt + text : text.substr(end + 1);
  if (prompt.size() > 512) prompt.erase(0, prompt.size() - 512);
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
  if (!line_stream) {
    cookie_io_functions_t io{};
    io.read = line_cookie_read;
    line_stream = fopencookie(nullptr, "r", io);
  }
  return line_stream;
}

int scanf(const char* format, ...) {
  std::FILE* in = input();
  check_break();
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
  check_break();
  auto space = [](int c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  int c = getc_unlocked(in);
  while (space(c)) c = getc_unlocked(in);
  std::string w;
  if (c == EOF) return w;
  // The word ends within the line the stream is on: room for all of it at once.
  w.reserve(line_rest.size() - line_taken + BUFSIZ);
  while (c != EOF && !space(c)) {
    w += char(c);
    c = getc_unlocked(in);
  }
  if (c != EOF) std::ungetc(c, in);
  w.resize(std::strlen(w.c_str()));  // as a C string, the name ends at a NUL
  if (w.capacity() > 2 * w.size() + 64) w.shrink_to_fit();
  return w;
}

BreakHandler get_break_handler() {
  power_on();
  return break_handler.load();
}

void set_break_handler(BreakHandler handler) {
  power_on();
  break_handler.store(handler);
}

namespace {
// The status a program ends with once the machine is off: one that would end
// well ends with 1 when standard output could not be written or a device's
// output was lost, as the GNU tools do.
int final_status(int status) {
  if (stdout_failed)
    report_setting(std::string("standard output: write error: ") +
                   std::strerror(stdout_errno ? int(stdout_errno) : EIO));
  return status == 0 && (stdout_failed || output_lost()) ? 1 : status;
}
}  // namespace

void exit(int status) {
  power_on();
  // A program that fails keeps none of the files it was writing.
  if (status != 0) files_power_off(false);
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
