// DOS line input: one whole line of standard input, up to Enter, into the line
// buffer (with echo and editing on a terminal), which the console's stream
// hands to the C library's scanf conversions a line at a time.
#pragma once
#include <cstdio>
#include <string>

namespace pc::dos::line_input {

// The line-buffered stream of standard input.
std::FILE* stream();
// How much of the line held the stream has not taken yet.
std::size_t left();
// What the program printed since its last line end: the question asked again
// after a line the code page cannot hold.
void printed(const std::string& text);

void fresh();

}  // namespace pc::dos::line_input
