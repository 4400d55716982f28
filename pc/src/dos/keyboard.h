// The keyboard: keys typed on the terminal (standard input, byte by byte, its
// escape sequences and UTF-8 decoded) and the PC keys that the views put in its
// queue (a window's keys), read by the console's key reads and line input.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "board/events.h"
#include "board/power.h"

namespace pc::dos::keyboard {

// The queue's pipe made; the views' key events heard from then on.
void power_on();

// From any thread: a PC key typed in a view, and a waiting console woken.
void push(Key key);
void wake();
// Bytes read from standard input by someone else (the display asking the
// terminal): read before what is still to come.
void unread(const std::string& bytes);

// What raw_byte gives besides a byte and -1 (the end of input).
enum : int {
  none_now = -2,     // nothing within the wait
  interrupted = -3,  // a Ctrl-C
  queued = -4,       // a PC key waits in the queue: take_queued()
};
// One byte of standard input, or what came instead; wait_ms -1 waits for ever.
// Keys in the queue come before bytes not yet read.
int raw_byte(int wait_ms);
Key take_queued();
// Bytes read but not yet taken; the end of standard input, once seen.
std::deque<char>& ahead();
bool at_end();
void end_input();  // keys typed after the end are not read

// After an ESC typed on the terminal: the scan code of the extended key its
// sequence stands for, esc_alone, or no_pc_key (the sequence is dropped).
enum : int { esc_alone = -1, no_pc_key = -2 };
int terminal_key();

// A key (INT 21h 07h's): the push-back slot first; Enter is 0Dh as on the PC,
// an extended key 00h and then its scan code; Ctrl-C 03h (the break stays
// pending); end_of_input_key at the end.
int read_key();
bool push_back_key(int key);
// Is a key waiting (the slot not looked at)? The host is asked at most about
// once a millisecond between reads.
bool key_waiting();
// Whether the key-waiting test has to look at all: false after a look that
// found nothing, until a millisecond has passed or anything was read. Until
// then no key, Ctrl-C or view's news is due at the test.
bool must_look();
// A read began: the next key-waiting test asks the host.
void read_began();

// For checks that run many inputs in one process.
void fresh();

}  // namespace pc::dos::keyboard
