// The console's state, for checks that run many inputs in one process.
#pragma once

namespace pc::detail {
// The console's input as at the start of a program: nothing read ahead, no
// line held, the end of input not yet seen.
void fresh_console_input();
// The terminal has gone: its settings are not given back at power off.
void forget_terminal();
// A DOS point outside the console (a file read, as with BREAK ON): a pending
// Ctrl-Break is acted on here.
void break_point();
}  // namespace pc::detail
