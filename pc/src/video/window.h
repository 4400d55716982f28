// The page in a window on the desktop (SDL2, loaded the first time a window is
// wanted, so that a program that never shows graphics does not pay for it).
// All of SDL lives on a thread of its own: the drawing hands over a copy of
// video memory and goes on; decoding, scaling and presenting cost it nothing.
#pragma once
#include <string>

#include "video/display.h"

namespace pc::display::window {

// Begins opening the window (once a run); the title is the program's name.
void open(const std::string& title);

enum class State { closed, opening, open, failed };
State state();
// Why the window could not be opened, once state() is failed.
std::string error();

// The page to show (the window comes up with it), or the window put away.
void show(const Layout& layout, const Segment& memory);
void hide();

// Readable when keys typed in the window wait in take_keys(): the bytes a
// terminal sends for them. Ctrl-C and closing the window raise SIGINT, as
// Ctrl-C on the terminal does. -1 when no window was opened.
int key_fd();
std::string take_keys();

// At exit: the window goes and SDL is shut down.
void close();

// The bytes a terminal sends for an SDL key (sym, modifiers); empty for none.
// keys_of_terminal: standard input is a terminal, whose escape sequences the
// console decodes; otherwise an extended key is 00h and its scan code.
std::string key_bytes(int sym, int mod, bool keys_of_terminal);

}  // namespace pc::display::window
