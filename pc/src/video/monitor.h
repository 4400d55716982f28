// The picture as the monitor showed it: every mode of every card filled the
// same 4:3 tube, so a page is stretched to 4:3 before a person sees it. Pure
// functions, shared by the screen image, the window and the sixel view.
#pragma once
#include <cstdint>
#include <vector>

#include "video/display.h"

namespace pc::display::monitor {

struct Size {
  int width = 0, height = 0;
};

// The largest picture a view makes, whatever size a terminal says it has: the
// pixels of an 8K UHD monitor, the largest made. A picture that large already
// repeats each pixel of any page eight times each way; a terminal that says it
// is larger gets it centred, in bounded memory and time.
inline constexpr Size largest{7680, 4320};

// The smallest 4:3 picture that shows every pixel of a w x h page: columns
// repeated a whole number of times, rows repeated to three quarters of that
// width (EGA 640 x 350 and CGA 640 x 200 become 640 x 480, Hercules 720 x 348
// 720 x 540).
Size picture(int w, int h);

// The largest 4:3 picture inside a w x h area (at least 1 x 1).
Size fit(int w, int h);

// Page column or row shown at picture column or row i of n, nearest first.
inline int source(int i, int n, int page) { return int(long(i) * page / n); }

// Row y of the frame scaled to a picture of the given size: one byte a pixel,
// 1 lit. out has room for size.width bytes; cols holds the page column of each
// picture column (made once per size by columns()).
std::vector<int> columns(int page_width, int width);
void row(const Frame& frame, const std::vector<int>& cols, int height, int y, std::uint8_t* out);

}  // namespace pc::display::monitor
