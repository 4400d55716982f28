// Ctrl-Break, as DOS has it: Ctrl-C (SIGINT, or a view's Ctrl-C) only marks
// the break pending and puts the key 03h in the keyboard's way; the DOS points
// act on it by calling the installed handler (INT 23h).
#pragma once

namespace pc::dos::ctrl_break {

// Takes Ctrl-C from the signal handlers while a handler is installed.
void power_on();

// A pending Ctrl-Break is acted on: the handler, and the end of the program
// when it returns 0.
void check();
bool pending();

// The key 03h that a Ctrl-C puts in the keyboard: taken once.
bool key_waiting();
void take_key();

// Readable while a Ctrl-C not yet taken is there, so that one typed just
// before a wait begins still ends the wait; -1 if there is none.
int wake_fd();
// Empties wake_fd() (whenever a Ctrl-C is taken or looked at).
void drain();

}  // namespace pc::dos::ctrl_break
