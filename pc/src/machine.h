// The machine's settings, read once from the environment at start.
#pragma once
#include <string>

namespace pc {

enum class Adapter { ega, cga, hercules, mono };
// PC_DISPLAY: where graphics mode is shown.
enum class DisplayKind { automatic, window, sixel, braille, none };

struct Settings {
  Adapter adapter = Adapter::ega;
  std::string screen;      // PC_SCREEN: .png or .pbm path, empty = none
  std::string lpt1;        // PC_LPT1
  std::string com[2];      // PC_COM1, PC_COM2
  double com_wait = 10.0;  // PC_COM_WAIT: seconds a sender waits for DSR and CTS
  DisplayKind display = DisplayKind::automatic;  // PC_DISPLAY
};

const Settings& settings();

// A bad setting is reported once on standard error; the device then counts as absent.
void report_setting(const std::string& what);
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

// Orderly shutdown of the devices: the screen image and device outputs are
// finished, the terminal is restored. Runs at every exit; idempotent.
void power_off();

}  // namespace pc
