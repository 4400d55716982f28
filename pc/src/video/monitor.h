// The picture as the monitor showed it: every mode of every card filled the
// same 4:3 tube, so a page is stretched to 4:3 before a person sees it. Pure
// functions, shared by the screen image and every view.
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

// The page pixels [from, to) one picture pixel shows, along one direction.
struct Span {
  int from = 0, to = 0;
};

// What each of n picture pixels shows of `page` pixels. As many or more: the
// nearest page pixel, repeated. Fewer: the page pixels it covers, each page
// pixel in exactly one span, so that no line one pixel wide is lost.
std::vector<Span> spans(int page, int n);

// A page of one size mapped to a picture of one size: made once per size, and
// used for every row drawn.
struct Scale {
  int page_width = 0, page_height = 0;
  Size size;
  std::vector<Span> cols, rows;
  int widest = 1;  // page columns in the widest span of cols
};
Scale scale(int page_width, int page_height, Size size);
bool same(const Scale& s, int page_width, int page_height, Size size);

// One page row (a byte a pixel, 1 lit) as a picture row: out[x] is lit when
// any page pixel of cols[x] is; with `merge`, ORed into what out holds.
void line(const Scale& s, const std::uint8_t* page_row, std::uint8_t* out, bool merge);

// Row y of the picture of frame (the size scale was made for): size.width
// bytes, lit where any page pixel the picture pixel covers is lit.
void row(const Frame& frame, const Scale& s, int y, std::uint8_t* out);

}  // namespace pc::display::monitor
