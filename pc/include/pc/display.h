// The text screen on the terminal, as grlib tells it what it wrote.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc::display {
// Only while standard output is a terminal and the graphics view is not shown.
// A program stored n bytes straight into text memory at seg:off: the cells of
// the shown text screen among them appear at their row and column; the
// terminal cursor stays where it was.
void text_written(std::uint16_t seg, std::uint16_t off, std::size_t n);
// The BIOS moved the cursor: the terminal cursor goes there.
void cursor_moved();
}  // namespace pc::display
