// The window view: the page in a window on the desktop (SDL2, loaded the first
// time a window is wanted, so that a program that never shows graphics does
// not pay for it). All of SDL lives on a thread of its own: the drawing hands
// over a copy of video memory and goes on; decoding, scaling and presenting
// cost it nothing. Keys typed there go to the keyboard as PC keys; Ctrl-C and
// closing the window are Ctrl-Break, as Ctrl-C on the terminal is.
#pragma once
#include <optional>

#include "board/events.h"

namespace pc::display::window {

// The PC key of an SDL key (sym, modifiers); none for a key that types text
// (it comes as text) or that the PC has not.
std::optional<Key> key_of(int sym, int mod);

}  // namespace pc::display::window
