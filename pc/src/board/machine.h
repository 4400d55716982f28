// The machine's settings, read once from the environment at start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The sheets of the emulated plotter: the setting takes them as it knows them.
#include "../../models/hpgl_plotter.h"

namespace pc {

enum class Adapter { ega, cga, hercules, mono };
enum class Paper { letter, a4 };

// How a serial device's far end holds the computer back (poll: the driver
// asks the plotter for its free buffer before each block).
enum class Flow { dsr_cts, xon_xoff, rts_cts, none, poll };

// PC_DISPLAY: where graphics mode is shown.
enum class DisplayKind { automatic, window, kitty, sixel, braille, none };

struct Settings {
  Adapter adapter = Adapter::ega;
  std::string screen;                // PC_SCREEN: .png or .pbm path, empty = none
  std::string lpt1;                  // PC_LPT1
  Paper lpt1_paper = Paper::letter;  // PC_LPT1_PAPER: the printer's paper
  std::string com[2];                // PC_COM1, PC_COM2
  double com_wait = 10.0;            // PC_COM_WAIT: seconds a sender waits for DSR and CTS
  DisplayKind display = DisplayKind::automatic;  // PC_DISPLAY

  // The emulated plotter and the serial lines.
  std::size_t plotter_buffer = 1024;                  // PC_PLOTTER_BUFFER: bytes
  std::string plotter_paper = "a4";                   // PC_PLOTTER_PAPER: a4, a3, letter, none
  hpgl::Paper plotter_sheet = hpgl::Paper::a4;        // the same, as the plotter takes it
  bool plotter_handshake = true;                      // PC_PLOTTER_HANDSHAKE=ignored: never dropped
  Flow com_flow[2] = {Flow::dsr_cts, Flow::dsr_cts};  // PC_COM1_FLOW, PC_COM2_FLOW
};

const Settings& settings();

// Reports are said once each on standard error, as "pc: " and the text with
// its controls and invalid bytes shown escaped (kept while the terminal shows
// the picture).
// A bad setting, or one a device needs and lacks; the device then counts as
// absent, or the setting as its default.
void report_setting(const std::string& what);
// A device that fails or cannot be reached, which then counts as absent; or
// what a device says of its work at the end.
void report_device(const std::string& what);
// A device's output is lost (its file cannot be made or written, its device
// fails): reported as above, and a program that ends well ends with status 1.
void report_lost(const std::string& what);
bool output_lost();

// Brings the machine up (memory, video BIOS state, console). Idempotent; every
// entry point of the pc layer calls it, so programs need not. Inline, since
// hot paths (a BIOS call per byte sent) pass here all the time.
namespace detail {
inline bool powered = false;
void start_machine();
}  // namespace detail
inline void power_on() {
  if (!detail::powered) detail::start_machine();
}

// A key of the PC keyboard: a character of code page 866, or an extended key
// (ch 0 and its scan code).
struct Key {
  std::uint8_t ch = 0, scan = 0;
};

// The keyboard's way in for the views: a key typed in a window, and a waiting
// console woken because a view has news for its DOS point (from any thread);
// bytes read from standard input while the terminal was asked (the program's
// thread), which are keys typed meanwhile.
void key_typed(Key key);
void wake_keyboard();
void give_back_typed(const std::string& bytes);

// The DOS points, where the console lets the rest of the machine act: at its
// output and key-waiting tests, before it waits for a key or a line, and when a
// wait was cut short or woken.
enum class DosPoint { output, key_wait, woken };
void dos_point(DosPoint point);

// Whether a program waiting on a serial port waits for a device in modelled
// time (the emulated plotter, whose line rises at the program's next look):
// set by the port at each status it gives; the BIOS clock then lets a program
// that polls it go on at once instead of napping.
namespace detail {
inline bool modelled_wait = false;
}  // namespace detail

// Orderly shutdown of the devices: the screen image and device outputs are
// finished, the terminal is restored. Runs at every exit; idempotent.
void power_off();

}  // namespace pc
