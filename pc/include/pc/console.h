// The DOS console: the keyboard is standard input, the screen standard output.
// Texts are code page 866 inside the program; the console shows them as UTF-8
// and turns typed UTF-8 back into code page 866.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

namespace pc::dos {

// Key returned by a key read at the end of standard input (DOS's end-of-file key).
constexpr int end_of_input_key = 0x1A;

// INT 21h 0Bh: is a key waiting at the keyboard (not looking at the push-back slot)?
// A DOS point: a pending Ctrl-Break is acted on here. The host is asked at most
// about once a millisecond; in between, a key not yet seen reads as none.
bool key_waiting();

// INT 21h 07h: the push-back slot first, otherwise wait for one key; no echo.
// Does not react to Ctrl-Break.
int read_key();

// Puts a key into the one-key push-back slot; refused while the slot is full.
bool push_back_key(int key);

// INT 21h 01h: wait for one key and echo it. A DOS point.
int read_key_echo();

// Formatted output to standard output. A DOS point.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list args);
void puts_raw(const char* text);  // no newline added

// Formatted input from standard input: the C library's scanf conversions on the
// line buffer, which is filled one line (up to Enter) at a time. A DOS point.
int scanf(const char* format, ...) __attribute__((format(scanf, 1, 2)));
// One character of the line buffer (EOF at the end of input).
int getchar();
// One word of any length, as scanf("%s") reads it; empty at the end of input.
std::string scan_word();
// The line-buffered stream itself, for callers that need other stdio reads.
std::FILE* input();

// The Ctrl-Break hook (INT 23h): a handler that returns 0 ends the program at
// once with status 0. Null restores the platform's default.
using BreakHandler = int (*)();
void set_break_handler(BreakHandler handler);
// The handler installed now (INT 21h 35h for INT 23h), null for none.
BreakHandler get_break_handler();

// End the program: normal exit processing, whatever the status (streams
// flushed and closed, so that files still open are kept; see abandon).
[[noreturn]] void exit(int status);
// End the program at once: stream buffers are not written out, and files
// still open for writing are left as they were.
[[noreturn]] void exit_now(int status);

}  // namespace pc::dos
