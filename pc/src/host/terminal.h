// The terminal, once: its mode while the machine runs, its alternate screen, its size, the
// cursor escapes, the reports held while a picture is on it, and the one state of standard
// output having failed. The console, the keyboard and the views all come here for it.
#pragma once
#include <signal.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace pc::host {

// Writes all n bytes to fd, waiting out a descriptor that says "try again"
// (a terminal shared in non-blocking mode, or one that takes nothing now) and
// interruptions. False on any other failure; a failure on standard output is
// remembered (output_failed). Once hurried (terminal::hurry), a terminal that
// takes nothing for half a second loses the rest of the bytes, and false.
// Async-signal-safe.
bool write_all(int fd, const char* data, std::size_t n);

// The bytes to standard output (the terminal, or whatever it is), after what
// the program printed through stdio. False once standard output has failed.
// Not for signal handlers.
bool write_terminal(std::string_view bytes);

// Standard output could not be written: nothing more is sent to it, and the
// program cannot end as if all was said. errno of the failure.
bool output_failed();
int output_errno();

namespace terminal {

// Standard input is a terminal, put in the console's mode: keys one at a time,
// no echo by the terminal, Enter as CR. Given back on every way out.
void enter_console_mode();
bool keys_from_terminal();  // standard input is a terminal
// The terminal has gone: its settings are not given back (for checks that
// run many inputs in one process).
void forget();
// After a stop the shell has put its own settings on the terminal: they become
// the ones to give back, and the console's mode returns. Async-signal-safe.
void resume();

// Standard output is a terminal that nothing has failed on.
bool showing();
// Standard input and output are the same terminal: it can be asked.
bool one_terminal();

// The alternate screen, which a picture takes; the normal screen, and the reports
// held meanwhile, come back when it is left.
void enter_alternate_screen();
void leave_alternate_screen();
namespace detail {
extern volatile sig_atomic_t alternate;
}
inline bool in_alternate_screen() { return detail::alternate; }
// Async-signal-safe: the normal screen, the reports held and the terminal's own
// settings back, for a stop and for the signals that end the program.
void restore_now();
// Bytes sent before the normal screen comes back, on every way out, for what a
// picture leaves in the terminal that leaving the alternate screen does not
// take away (a kitty image's data). At most 255 bytes; empty for none. Not for
// signal handlers.
void on_leaving(std::string_view bytes);
// Async-signal-safe: the program is ending, or has a Ctrl-C to act on: writes
// to a terminal that takes nothing (stopped with Ctrl-S, or its reader gone
// quiet) wait no longer than a moment, until it takes output again.
void hurry();

struct Size {
  int cols = 80, rows = 24;    // cells; 80 x 24 when the terminal does not say
  int xpixel = 0, ypixel = 0;  // pixels, 0 when the terminal does not say
  friend bool operator==(const Size&, const Size&) = default;
};
Size size();

// A terminal multiplexer between the program and the terminal, by its
// environment (TMUX, STY) or its TERM: it draws its own screen, so that
// images and questions for the terminal go through its passthrough.
enum class Multiplexer { none, tmux, screen };
Multiplexer multiplexer();
// Only TERM says screen (tmux reached over ssh says so too): the multiplexer
// itself is to be asked which it is.
bool multiplexer_unsure();
// What the multiplexer said it is, taken over the guess.
void multiplexer_is(Multiplexer m);
// The sequences as the multiplexer passes them to the terminal outside it:
// tmux's DCS with each ESC doubled, screen's DCS in chunks; as they are
// without one.
std::string pass_through(std::string_view sequences);

// The escape that puts the cursor at row, col (0-based).
std::string cursor_to(int row, int col);
// The escapes that save and restore the cursor around cells sent elsewhere.
inline constexpr std::string_view save_cursor = "\0337", restore_cursor = "\0338";
inline constexpr std::string_view clear_screen = "\x1b[H\x1b[2J";

// A report for standard error (a whole line) while the terminal shows a
// picture: kept, and true; it is written when the normal screen is back.
bool hold_report(const std::string& line);

// Sends `query` and waits `wait_ms` at most for an answer on standard input:
// `answer(bytes, at, length)` says whether the bytes read so far hold it, and
// where. False when none came. Bytes read that are not the answer (keys typed
// meanwhile) are left in `typed`.
using FindAnswer = bool (*)(std::string_view bytes, std::size_t& at, std::size_t& length);
bool ask(std::string_view query, FindAnswer answer, int wait_ms, std::string& typed,
         std::string& got);

}  // namespace terminal
}  // namespace pc::host
