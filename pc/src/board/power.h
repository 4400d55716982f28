// The machine's power switch, and the board's one hint from a port to the clock.
#pragma once

namespace pc {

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
