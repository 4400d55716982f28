// The console's text while the card shows graphics, as the BIOS teletype
// writes it on the page: 25 rows of 80 characters, a cursor that CR, LF and
// BS move and that wraps and scrolls at the edges. Kept as characters, so that
// a view whose picture cannot carry letters (braille) can show them as text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pc::display::teletype {

inline constexpr int columns = 80, rows = 25;

// A graphics page was set up: no text on it, the cursor at the top left.
void clear();
// The BIOS cursor was set.
void cursor(int row, int col);
// Code page 866 bytes, as DOS writes them to the screen (tabs to the next
// eighth column).
void write(std::string_view bytes);
// Characters a program drew on the page with its own font, put at row, col
// as they are (no control acts), clipped at the right edge; the cursor stays.
void place(int row, int col, std::string_view bytes);
// The rows from the first with text to the last, trailing blanks dropped.
std::vector<std::string> lines();
// Changes with each write and clear.
unsigned version();

}  // namespace pc::display::teletype
