#include "video/monitor.h"

#include <algorithm>

namespace pc::display::monitor {

Size picture(int w, int h) {
  Size s;
  if (w <= 0 || h <= 0) return s;
  // Rows are only ever repeated, never dropped: the width grows by whole
  // multiples until its 4:3 height holds every row.
  for (int scale = 1;; ++scale) {
    s.width = w * scale;
    s.height = int((3L * s.width + 2) / 4);
    if (s.height >= h) return s;
  }
}

Size fit(int w, int h) {
  Size s;
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (3L * w <= 4L * h) {
    s.width = w;
    s.height = int(std::clamp<long>((3L * w + 2) / 4, 1, h));
  } else {
    s.height = h;
    s.width = int(std::clamp<long>((4L * h + 1) / 3, 1, w));
  }
  return s;
}

std::vector<int> columns(int page_width, int width) {
  std::vector<int> cols(std::size_t(std::max(width, 0)));
  for (int x = 0; x < width; ++x) cols[std::size_t(x)] = source(x, width, page_width);
  return cols;
}

void row(const Frame& f, const std::vector<int>& cols, int height, int y, std::uint8_t* out) {
  const std::uint8_t* src = f.pixels.data() + std::size_t(source(y, height, f.height)) * f.width;
  for (std::size_t x = 0; x < cols.size(); ++x) out[x] = src[cols[x]];
}

}  // namespace pc::display::monitor
