// Writing to the terminal (or whatever standard output is), once for the
// console and the display.
#pragma once
#include <cstddef>
#include <string_view>

namespace pc::host {

// Writes all n bytes to fd, waiting out a descriptor that says "try again"
// (a terminal shared in non-blocking mode) and interruptions. False on any
// other failure. Async-signal-safe.
bool write_all(int fd, const char* data, std::size_t n);

// The bytes to the terminal on standard output, after what the program
// printed through stdio. Not for signal handlers.
bool write_terminal(std::string_view bytes);

}  // namespace pc::host
