#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc::host {

namespace {
volatile sig_atomic_t stdout_failed = 0, stdout_errno = 0;

// Standard output's terminal opened once more, non-blocking, while a picture
// is on it: a description of our own, so that a terminal that takes nothing
// (Ctrl-S, a reader that has stopped) is waited for with poll, which a signal
// cuts short, and the shell's description keeps its flags. -1 when there is
// none.
volatile int own_fd = -1;
bool out_own = false, err_own = false;  // standard output, standard error are that terminal

// Set by the signal handlers: the program is ending or has a Ctrl-C to act
// on, and a terminal that takes nothing does not hold it.
volatile sig_atomic_t hurried = 0;
// A hurried write was dropped: the next ones do not wait at all.
volatile sig_atomic_t stalled = 0;
constexpr int hurried_ms = 500;

int descriptor(int fd) {
  const int own = own_fd;
  return own >= 0 && ((fd == 1 && out_own) || (fd == 2 && err_own)) ? own : fd;
}

void open_own() {
  if (own_fd >= 0 || !::isatty(1)) return;
  char name[256];
  struct stat out, own, err;
  if (ttyname_r(1, name, sizeof name) != 0 || ::fstat(1, &out) != 0) return;
  const int fd = ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fstat(fd, &own) != 0 || own.st_rdev != out.st_rdev) {
    ::close(fd);
    return;
  }
  out_own = true;
  err_own = ::isatty(2) && ::fstat(2, &err) == 0 && err.st_rdev == own.st_rdev;
  own_fd = fd;
}

void close_own() {
  const int fd = own_fd;
  own_fd = -1;
  if (fd >= 0) ::close(fd);
}

long long ms_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

bool write_all(int fd, const char* data, std::size_t n) {
  const int to = descriptor(fd);
  bool waited = false;
  timespec start{};
  while (n > 0) {
    // Hurried, a terminal gets the bytes it takes at once, then a short wait.
    if (to != fd && hurried && stalled) return false;
    ssize_t k = ::write(to, data, n);
    if (k > 0) {
      data += k;
      n -= std::size_t(k);
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waited) clock_gettime(CLOCK_MONOTONIC, &start);
      waited = true;
      int wait_ms = 1000;
      if (hurried) {
        wait_ms = int(hurried_ms - ms_since(start));
        if (wait_ms <= 0) {
          // Not a failure of the output: the program goes on to its end
          // without what the terminal would not take.
          if (to != fd) stalled = 1;
          return false;
        }
      }
      pollfd p{to, POLLOUT, 0};
      ::poll(&p, 1, wait_ms);  // cut short by a signal, which may hurry the wait
    } else {
      if (fd == 1 && !stdout_failed) {
        stdout_errno = errno;
        stdout_failed = 1;
      }
      return false;
    }
  }
  if (to != fd) {
    hurried = 0;  // the terminal takes output again
    stalled = 0;
  }
  return true;
}

bool write_terminal(std::string_view bytes) {
  std::fflush(stdout);
  return !stdout_failed && write_all(1, bytes.data(), bytes.size());
}

bool output_failed() { return stdout_failed; }
int output_errno() { return stdout_errno ? int(stdout_errno) : EIO; }

namespace terminal {

volatile sig_atomic_t detail::alternate = 0;
using detail::alternate;

namespace {

bool tty_in = false;
termios saved_tio;
volatile sig_atomic_t tio_saved = 0;

// Reports kept while the picture is on the terminal; written with write(2)
// from a signal handler too.
char held[8192];
volatile std::size_t held_length = 0;

// Async-signal-safe: the console's mode over the terminal's settings in saved_tio.
void console_mode_now() {
  termios t = saved_tio;
  t.c_lflag &= tcflag_t(~(ICANON | ECHO));
  t.c_iflag &= tcflag_t(~ICRNL);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &t);
}

constexpr char enter_alt[] = "\x1b[?1049h\x1b[?25l";
constexpr char leave_alt[] = "\x1b[?1049l\x1b[?25h";

// What on_leaving asked for; its length is set last, so a handler sees a whole one.
char leaving[256];
volatile std::size_t leaving_length = 0;

// Async-signal-safe.
void put_away_now() {
  if (const std::size_t n = leaving_length) write_all(1, leaving, n);
}

// Async-signal-safe.
void release_reports_now() {
  const std::size_t n = held_length;
  if (n == 0) return;
  held_length = 0;
  write_all(2, held, n);
}

}  // namespace

void enter_console_mode() {
  tty_in = ::isatty(0);
  if (tty_in && !tio_saved && tcgetattr(0, &saved_tio) == 0) {
    tio_saved = 1;
    console_mode_now();
  }
}

bool keys_from_terminal() { return tty_in; }

void forget() { tio_saved = 0; }

// A continue without a stop finds the console's mode and does nothing.
void resume() {
  termios now;
  if (!tio_saved || tcgetattr(0, &now) != 0) return;
  if (!(now.c_lflag & (ICANON | ECHO)) && !(now.c_iflag & ICRNL)) return;
  saved_tio = now;
  console_mode_now();
}

bool showing() { return !stdout_failed && ::isatty(1); }

bool one_terminal() {
  struct stat in, out;
  return ::isatty(0) && ::isatty(1) && ::fstat(0, &in) == 0 && ::fstat(1, &out) == 0 &&
         in.st_rdev == out.st_rdev;
}

void enter_alternate_screen() {
  if (alternate || !showing()) return;
  alternate = 1;
  open_own();
  write_terminal(enter_alt);
}

void on_leaving(std::string_view bytes) {
  leaving_length = 0;
  const std::size_t n = std::min(bytes.size(), sizeof leaving);
  if (n > 0) std::memcpy(leaving, bytes.data(), n);
  leaving_length = n;
}

void leave_alternate_screen() {
  if (!alternate) return;
  std::fflush(stdout);
  if (!stdout_failed) put_away_now();
  alternate = 0;
  const bool taken = write_terminal(leave_alt);
  release_reports_now();
  // A terminal that did not take it keeps being written without blocking.
  if (taken) close_own();
}

void hurry() { hurried = 1; }

void restore_now() {
  if (alternate) {
    put_away_now();
    alternate = 0;
    write_all(1, leave_alt, sizeof leave_alt - 1);
  }
  release_reports_now();
  if (tio_saved) tcsetattr(0, TCSANOW, &saved_tio);
}

Size size() {
  Size s;
  winsize ws{};
  if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    s.cols = ws.ws_col;
    s.rows = ws.ws_row;
    s.xpixel = ws.ws_xpixel;
    s.ypixel = ws.ws_ypixel;
  }
  return s;
}

namespace {

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

std::string_view term() {
  const char* t = std::getenv("TERM");
  return t ? t : "";
}

bool told = false;
Multiplexer told_is = Multiplexer::none;

}  // namespace

Multiplexer multiplexer() {
  if (told) return told_is;
  if (set("TMUX") || term().starts_with("tmux")) return Multiplexer::tmux;
  if (set("STY") || term().starts_with("screen")) return Multiplexer::screen;
  return Multiplexer::none;
}

bool multiplexer_unsure() {
  return !told && multiplexer() == Multiplexer::screen && !set("STY") && !set("TMUX");
}

void multiplexer_is(Multiplexer m) {
  told = true;
  told_is = m;
}

std::string pass_through(std::string_view s) {
  const Multiplexer m = multiplexer();
  if (m == Multiplexer::none || s.empty()) return std::string(s);
  std::string out;
  if (m == Multiplexer::tmux) {
    out.reserve(s.size() + s.size() / 8 + 16);
    out += "\x1bPtmux;";
    for (const char c : s) {
      if (c == '\x1b') out += '\x1b';
      out += c;
    }
    out += "\x1b\\";
    return out;
  }
  // screen keeps a string of 768 bytes at most and ends it at an ESC \: the
  // sequences go in pieces, one cut after each ESC, so that no piece holds
  // the two together.
  constexpr std::size_t piece = 512;
  for (std::size_t at = 0; at < s.size();) {
    std::size_t n = std::min(piece, s.size() - at);
    const std::size_t esc = s.substr(at, n).find('\x1b');
    if (esc != std::string_view::npos && esc + 1 < n) n = esc + 1;
    out += "\x1bP";
    out.append(s, at, n);
    out += "\x1b\\";
    at += n;
  }
  return out;
}

std::string cursor_to(int row, int col) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

bool hold_report(const std::string& line) {
  if (!alternate || !::isatty(2)) return false;
  const std::size_t n = held_length;
  if (n + line.size() > sizeof held) return false;
  std::memcpy(held + n, line.data(), line.size());
  held_length = n + line.size();
  return true;
}

bool ask(std::string_view query, FindAnswer answer, int wait_ms, std::string& typed,
         std::string& got) {
  if (!write_terminal(query)) return false;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    std::size_t at = 0, length = 0;
    if (answer(typed, at, length)) {
      got = typed.substr(at, length);
      typed.erase(at, length);
      return true;
    }
    // An answer is a few bytes: what runs on past this is keys, not one.
    if (typed.size() > 4096) return false;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (ms >= wait_ms) return false;
    pollfd p{0, POLLIN, 0};
    const int r = ::poll(&p, 1, int(wait_ms - ms));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || !(p.revents & POLLIN)) {
      if (r == 0) continue;
      return false;
    }
    char buf[256];
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    typed.append(buf, std::size_t(n));
  }
}

}  // namespace terminal
}  // namespace pc::host
