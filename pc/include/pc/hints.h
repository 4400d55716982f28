// A library's hints to the machine: what the program has drawn means, for
// the views that cannot show it as drawn. No DOS program makes these calls
// and a real PC has nothing that takes them; here they change nothing in
// memory or on the page, only what such a view shows beside it.
#pragma once
#include <string_view>

namespace pc {

// The program has drawn these characters (code page 866) into the graphics
// page with a font of its own, the first one's top left at pixel x, y. A view
// whose picture cannot carry letters (braille dots) shows them as text, in the
// screen's row and column where they stand.
void drawn_text(int x, int y, std::string_view text);

}  // namespace pc
