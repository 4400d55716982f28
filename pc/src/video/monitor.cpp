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

std::vector<Span> spans(int page, int n) {
  std::vector<Span> out(std::size_t(std::max(n, 0)));
  if (page <= 0) return out;
  for (int i = 0; i < n; ++i) {
    const int from = int(long(i) * page / n);
    // Fewer picture pixels than page pixels: up to where the next one starts.
    const int to = n < page ? int(long(i + 1) * page / n) : from + 1;
    out[std::size_t(i)] = {from, std::max(to, from + 1)};
  }
  return out;
}

Scale scale(int page_width, int page_height, Size size) {
  Scale s;
  s.page_width = page_width;
  s.page_height = page_height;
  s.size = size;
  s.cols = spans(page_width, size.width);
  s.rows = spans(page_height, size.height);
  for (const Span& c : s.cols) s.widest = std::max(s.widest, c.to - c.from);
  return s;
}

bool same(const Scale& s, int page_width, int page_height, Size size) {
  return s.page_width == page_width && s.page_height == page_height && s.size.width == size.width &&
         s.size.height == size.height;
}

void line(const Scale& s, const std::uint8_t* src, std::uint8_t* out, bool merge) {
  const Span* c = s.cols.data();
  const std::size_t n = s.cols.size();
  // Most views are larger than the page, or less than half as small: one or
  // two page pixels a picture pixel, without a loop for each.
  if (s.widest == 1) {
    if (merge)
      for (std::size_t x = 0; x < n; ++x) out[x] |= src[c[x].from];
    else
      for (std::size_t x = 0; x < n; ++x) out[x] = src[c[x].from];
  } else if (s.widest == 2) {
    if (merge)
      for (std::size_t x = 0; x < n; ++x) out[x] |= src[c[x].from] | src[c[x].to - 1];
    else
      for (std::size_t x = 0; x < n; ++x) out[x] = src[c[x].from] | src[c[x].to - 1];
  } else {
    for (std::size_t x = 0; x < n; ++x) {
      std::uint8_t lit = merge ? out[x] : 0;
      for (int p = c[x].from; p < c[x].to; ++p) lit |= src[p];
      out[x] = lit;
    }
  }
}

void row(const Frame& f, const Scale& s, int y, std::uint8_t* out) {
  const Span r = s.rows[std::size_t(y)];
  for (int p = r.from; p < r.to; ++p)
    line(s, f.pixels.data() + std::size_t(p) * std::size_t(f.width), out, p != r.from);
}

}  // namespace pc::display::monitor
