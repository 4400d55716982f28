// Runs a program of the build on a pseudo-terminal, as a person at a terminal would.
#pragma once
#include <sys/ioctl.h>
#include <termios.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct PtyStep {
  std::string
      wait_for;      // text to wait for on the terminal, after the previous step's (empty: none)
  std::string send;  // then these keystrokes
  int signal = 0;    // or this signal to the program
  int delay_ms = 0;  // first wait this long, reading the terminal
  int hold_ms = 0;   // the signal goes after this long without reading the terminal
  // and the terminal is not read again until the program ends, its buffer filled
  // first (as a reader that stopped long ago leaves it)
  bool held_to_end = false;
  std::function<void()> action = {};  // or first do this
};

struct PtyResult {
  std::string screen;  // every byte the program wrote to the terminal
  int status = -1;
  bool canonical_after = false;  // ICANON and ECHO set again after the program ended
  bool modes_back = false;       // every terminal setting as before the run
  bool timed_out = false;
  std::size_t steps_done = 0;
  double signal_to_end = -1;  // seconds from the last signal sent to the program's end
  long peak_kb = 0;           // the program's peak resident memory
};

// A pseudo-terminal pair: the test holds the master as the far end; a program
// opens the slave by its name, or gets it as its terminal (exec_on_terminal).
// Both ends are closed on exec, so that no other child of the test keeps the
// line open: closing the master here hangs it up. size zero: the kernel's.
struct PtyPair {
  explicit PtyPair(winsize size = {});
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  bool ok() const { return master >= 0; }
  void close_master();
  void close_slave();  // until a program opens the name, the master reads as hung up
  int master = -1, slave = -1;
  std::string name;  // the slave's path
};

// Raw mode on a terminal, as a serial line is: bytes unchanged, no echo.
void set_raw(int fd);

// A new size for a terminal, as a window that is resized gives it; the
// program whose terminal it is gets SIGWINCH.
bool set_size(int fd, winsize size);

// Whether two terminal settings are the same in every flag and control character.
bool same_modes(const termios& a, const termios& b);

// In a forked child: makes the pty's slave side the controlling terminal and
// standard input, output and error, clears the caller's machine settings, sets
// env, moves to cwd (empty: stays) and runs path with args.
[[noreturn]] void exec_on_terminal(int slave, const std::string& path,
                                   const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env,
                                   const std::string& cwd);

struct PtyOptions {
  std::map<std::string, std::string> env;  // the only PC_ settings
  double timeout = 20.0;                   // seconds before the program is killed
  std::string cwd;                         // where it runs (empty: here)
  winsize size = {.ws_row = 40, .ws_col = 120, .ws_xpixel = 0, .ws_ypixel = 0};
  long memory_kb = 0;  // its address space at most (0: no limit; none under a sanitizer)
};

PtyResult run_pty(const std::string& name, const std::vector<std::string>& args,
                  const std::vector<PtyStep>& steps, const PtyOptions& options);

// The program runs in cwd (empty: this one) with the PC_ settings of env only.
PtyResult run_pty(const std::string& name, const std::vector<std::string>& args,
                  const std::vector<PtyStep>& steps,
                  const std::map<std::string, std::string>& env = {}, double timeout = 20.0,
                  const std::string& cwd = {});

}  // namespace testing_support
