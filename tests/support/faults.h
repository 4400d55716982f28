// Faults from outside, as the fault tests bring them on the programs: a run as
// an ordinary user, a run on a pseudo-terminal with actions between its
// prompts, and what a run leaves in its folder. Each run must end with a clear
// message or the defined Ctrl-Break behaviour, a defined status, the terminal
// as it was, no success text after a failure, the input files untouched and
// no half-written output left behind.
#pragma once
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "pty_run.h"
#include "run.h"
#include "texts.h"

namespace testing_support::faults {

// ---- Texts as the terminal shows them (UTF-8)
inline const std::string q_scale_end =
    plotout_texts::q_scale.substr(plotout_texts::q_scale.rfind('\n') + 1);
inline const std::string points_word = " точек";

inline const std::string& r_in = rotate3d_texts::q_in;
inline const std::string& r_out = rotate3d_texts::q_out;
inline const std::string& r_point = rotate3d_texts::q_point;
inline const std::string& r_axis = rotate3d_texts::q_axis;
inline const std::string& r_angle = rotate3d_texts::q_angle;
inline const std::string& r_write_error = rotate3d_texts::write_error;
inline const std::string& done_word = rotate3d_texts::done_word;

inline const std::string enter_alt = "\033[?1049h";
inline const std::string leave_alt = "\033[?1049l";

// Keys for: file name f.plt, display yes, printer as given, scale 1, a key at
// the end of the drawing, plotter no.
inline std::string to_screen(char printer) { return std::string("f.plt\ny") + printer + "1\n n"; }
// No display, plotter yes, stored parameters kept, scale 100, default speed.
inline const std::string to_plotter = "f.plt\nnyy100\ny";

inline const std::string small_plot = "0 0 0\n5 5 1\n9 1 1\n";

// A plot of n short strokes across the screen.
std::string long_plot(int n);

std::string point_file(int n);

// Every file of a folder with its bytes: what a run leaves behind.
std::map<std::string, std::string> snapshot(const std::string& dir);

std::vector<std::string> names(const std::map<std::string, std::string>& m);

inline bool root() { return geteuid() == 0; }

// Runs a program of the build as an ordinary user: nobody when the suite runs
// as root. The folder is made reachable for that user.
RunResult run_user(const std::string& program, RunOptions o);

#define NEED_USER()                                                                      \
  ASSERT_TRUE(!testing_support::faults::root() || access("/usr/bin/setpriv", X_OK) == 0) \
      << "running as root without setpriv: cannot drop to an ordinary user"

// A folder the ordinary user owns (may write) or may only read.
std::string user_dir(const std::string& tag, bool writable);

// ---- A program on a pseudo-terminal, with actions between its prompts

using Step = testing_support::PtyStep;
using TermRun = testing_support::PtyResult;

TermRun run_term(const std::string& program, const std::string& cwd,
                 const std::map<std::string, std::string>& env, const std::vector<Step>& steps,
                 double timeout = 10);

// The normal screen is back when the alternate one was taken.
bool alt_screen_left(const std::string& screen);

}  // namespace testing_support::faults
