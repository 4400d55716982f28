#include "com/svg_drawing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pc {

using plot::margin;
using plot::units_per_mm;

namespace {

constexpr double pen_width = 12.0;  // 0.3 mm

const char* colour(int pen) {
  static const char* const colours[] = {"#000000", "#d00000", "#008000", "#0000d0",
                                        "#c000c0", "#00a0a0", "#e08000", "#804000"};
  return colours[(pen - 1) % 8];
}

// Plotter units as SVG numbers: whole units as integers, otherwise at most
// three decimals; never "-0". Written at p, which has number_room bytes;
// returns the end.
constexpr std::size_t number_room = 48;

constexpr char pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of u, two at a time, ending at end; returns where they start.
char* digits_before(char* end, std::uint64_t u) {
  char* q = end;
  while (u >= 100) {
    q -= 2;
    std::memcpy(q, pairs + 2 * (u % 100), 2);
    u /= 100;
  }
  if (u >= 10) {
    q -= 2;
    std::memcpy(q, pairs + 2 * u, 2);
  } else {
    *--q = char('0' + u);
  }
  return q;
}

// The characters from q, size of them, to p (which has number_room bytes);
// q has 16 bytes readable. A number of a drawing has fewer: 16 at once.
char* put_chars(char* p, const char* q, std::size_t size) {
  if (size <= 16)
    std::memcpy(p, q, 16);
  else
    std::memcpy(p, q, size);
  return p + size;
}

char* put_integer(char* p, std::int64_t i) {
  std::uint64_t u = i < 0 ? 0 - std::uint64_t(i) : std::uint64_t(i);
  if (i < 0) *p++ = '-';
  char digits[20 + 16];
  char* const end = digits + 20;
  const char* q = digits_before(end, u);
  return put_chars(p, q, std::size_t(end - q));
}

// Thousandths 1 to 999 as decimals without their trailing zeros (".5",
// ".25", ".125"), four bytes each and their length.
struct Decimals {
  char text[1000][4];
  std::uint8_t size[1000];
};
constexpr Decimals make_decimals() {
  Decimals d{};
  for (int i = 1; i < 1000; ++i) {
    int part = i, n = 3;
    while (part % 10 == 0) part /= 10, --n;
    d.text[i][0] = '.';
    for (int k = n; k >= 1; --k, part /= 10) d.text[i][k] = char('0' + part % 10);
    d.size[i] = std::uint8_t(n + 1);
  }
  return d;
}
constexpr Decimals decimals = make_decimals();

char* put_number(char* p, double v) {
  // A whole number of units, as most coordinates are: its digits at once.
  if (v > -1e9 && v < 1e9) {
    const auto i = std::int64_t(v);
    if (double(i) == v) return put_integer(p, i);
    // Rounded to thousandths half away from zero, as std::round does:
    // t - trunc(t) is exact here.
    const double t = v * 1000.0;
    auto n = std::int64_t(t);
    const double rest = t - double(n);
    if (rest >= 0.5)
      ++n;
    else if (rest <= -0.5)
      --n;
    if (n == 0) {
      *p = '0';
      return p + 1;
    }
    if (n < 0) *p++ = '-';
    const std::uint64_t u = std::uint64_t(n < 0 ? -n : n);
    const unsigned part = unsigned(u % 1000);
    char digits[20 + 16];
    char* const end = digits + 20;
    const char* q = digits_before(end, u / 1000);
    // The decimals go on after the whole units, four bytes at once.
    std::memcpy(end, decimals.text[part], 4);
    return put_chars(p, q, std::size_t(end - q) + decimals.size[part]);
  }
  const double thousandths = std::round(v * 1000.0);
  // Up to 10^12 thousandths (every drawing's coordinates): the digits of the
  // whole number of thousandths, as "%.3f" of their quotient gives them.
  if (std::fabs(thousandths) < 1e12) {
    const std::int64_t n = std::int64_t(thousandths);
    if (n == 0) {
      *p = '0';
      return p + 1;
    }
    std::uint64_t u = std::uint64_t(n < 0 ? -n : n);
    char digits[24];
    char* end = digits + sizeof digits;
    char* q = end;
    unsigned part = unsigned(u % 1000);
    u /= 1000;
    if (part) {
      int decimals = 3;
      while (part % 10 == 0) part /= 10, --decimals;
      for (int i = 0; i < decimals; ++i) *--q = char('0' + part % 10), part /= 10;
      *--q = '.';
    }
    do *--q = char('0' + u % 10), u /= 10;
    while (u);
    if (n < 0) *--q = '-';
    std::memcpy(p, q, std::size_t(end - q));
    return p + (end - q);
  }
  double r = thousandths / 1000.0;
  if (r == 0) {
    *p = '0';
    return p + 1;
  }
  // Past 10^44 or so the digits would not fit: the pointer stays in the room.
  const bool whole = r == std::trunc(r);
  const int n = std::snprintf(p, number_room, whole ? "%.0f" : "%.3f", r);
  char* end = p + std::clamp(n, 0, int(number_room) - 1);
  if (!whole)
    while (end[-1] == '0') --end;
  return end;
}

std::string number(double v) {
  char buf[number_room];
  return std::string(buf, put_number(buf, v));
}

// A point of path data: "x -y". Returns the end.
char* put_point(char* p, double x, double y) {
  p = put_number(p, x);
  *p++ = ' ';
  return put_number(p, -y);
}

// An instruction of path data and its point: " L x -y". Returns the end.
char* path_step(char* p, char what, double x, double y) {
  *p++ = ' ';
  *p++ = what;
  *p++ = ' ';
  return put_point(p, x, y);
}
constexpr std::size_t step_room = 3 + 2 * number_room + 1;

std::string point(double x, double y) { return number(x) + " " + number(-y); }

// The opening of a layer that is not plotted: hidden and locked, and named so.
// closed: the tag is ended here.
std::string layer(const char* id, const char* name, bool closed = true) {
  return std::string("<g id=\"") + id + "\" inkscape:groupmode=\"layer\" inkscape:label=\"" + name +
         " (not plotted)\" sodipodi:insensitive=\"true\" style=\"display:none\"" +
         (closed ? ">\n" : "");
}

}  // namespace

// Where a <path> element of the ink starts in the spool.
struct PathStart {
  std::uint64_t at;
  std::int32_t pen;
};

SvgDrawing::SvgDrawing() : pending_(new char[pending_room]) {
  spool_ = std::tmpfile();
  travel_ = std::tmpfile();
  index_ = std::tmpfile();
  if (!spool_ || !travel_ || !index_)
    error_ = std::string("no temporary file for the drawing: ") + std::strerror(errno);
}

SvgDrawing::~SvgDrawing() {
  if (spool_) std::fclose(spool_);
  if (travel_) std::fclose(travel_);
  if (index_) std::fclose(index_);
}

// A new <path> when the pen or the width differs from the open one's.
void SvgDrawing::stroke(int pen, double x, double y) {
  if (path_pen_ != pen || path_width_ != width_) {
    if (path_pen_ != 0) spool("\"/>\n");
    const PathStart start{spooled_, pen};
    if (index_ && ok() && fwrite_unlocked(&start, sizeof start, 1, index_) != 1)
      error_ = std::string("cannot keep the drawing: ") + std::strerror(errno);
    pens_[pen & 0xFF] = true;
    char text[48 + number_room + step_room];
    char* p = stpcpy(stpcpy(text, "<path stroke=\""), colour(pen));
    if (width_ > 0) p = put_number(stpcpy(p, "\" stroke-width=\""), width_);
    p = put_point(stpcpy(p, "\" d=\"M "), x, y);
    spool({text, std::size_t(p - text)});
    path_pen_ = pen;
    path_width_ = width_;
  } else {
    spool_step('M', x, y);
  }
  if (!inked_) {
    inked_ = true;
    min_x_ = max_x_ = x;
    min_y_ = max_y_ = y;
  } else {
    if (x < min_x_) min_x_ = x;
    if (x > max_x_) max_x_ = x;
    if (y < min_y_) min_y_ = y;
    if (y > max_y_) max_y_ = y;
  }
}

void SvgDrawing::line_to(double x, double y) {
  spool_step('L', x, y);
  if (x < min_x_) min_x_ = x;
  if (x > max_x_) max_x_ = x;
  if (y < min_y_) min_y_ = y;
  if (y > max_y_) max_y_ = y;
}

// Kept as two points for the faint layer.
void SvgDrawing::travel(double x0, double y0, double x1, double y1) {
  if (!travel_ || !ok()) return;
  const double v[4] = {x0, y0, x1, y1};
  if (fwrite_unlocked(v, sizeof v, 1, travel_) != 1)
    error_ = std::string("cannot keep the drawing: ") + std::strerror(errno);
}

// The path data gathers in pending_ and goes to the spool a block at a time.
void SvgDrawing::spool(std::string_view text) {
  if (!spool_ || !ok()) return;
  if (text.size() > pending_room - pending_size_) {
    flush_pending();
    if (text.size() > pending_room) {
      put_spool(text.data(), text.size());
      spooled_ += text.size();
      return;
    }
  }
  std::memcpy(pending_.get() + pending_size_, text.data(), text.size());
  pending_size_ += text.size();
  spooled_ += text.size();
}

void SvgDrawing::spool_step(char what, double x, double y) {
  if (!spool_ || !ok()) return;
  if (pending_room - pending_size_ < step_room) flush_pending();
  char* const at = pending_.get() + pending_size_;
  const std::size_t n = std::size_t(path_step(at, what, x, y) - at);
  pending_size_ += n;
  spooled_ += n;
}

void SvgDrawing::flush_pending() {
  if (pending_size_ > 0) put_spool(pending_.get(), pending_size_);
  pending_size_ = 0;
}

void SvgDrawing::put_spool(const char* data, std::size_t size) {
  // The spools are this thread's alone: no lock for each piece.
  if (ok() && fwrite_unlocked(data, 1, size, spool_) != size)
    error_ = std::string("cannot keep the drawing: ") + std::strerror(errno);
}

bool SvgDrawing::write(std::FILE* out, const plot::Sheet& sheet, const std::string& metadata) {
  if (path_pen_ != 0) spool("\"/>\n");
  path_pen_ = 0;
  if (spool_ && ok()) flush_pending();
  if (!ok()) return false;

  double x0 = -margin, x1 = margin, y0 = -margin, y1 = margin;
  std::string width, height;
  if (!sheet.none()) {
    // The sheet, with the limits centred on it.
    const double w = sheet.width_mm * units_per_mm, h = sheet.height_mm * units_per_mm;
    x0 = -(w - sheet.clip_x) / 2;
    x1 = x0 + w;
    y0 = -(h - sheet.clip_y) / 2;
    y1 = y0 + h;
    width = number(sheet.width_mm);
    height = number(sheet.height_mm);
  } else {
    if (inked_) {
      // Whole units, so that the size in millimetres is exact.
      x0 = std::floor(min_x_ - margin);
      x1 = std::ceil(max_x_ + margin);
      y0 = std::floor(min_y_ - margin);
      y1 = std::ceil(max_y_ + margin);
    }
    width = number((x1 - x0) / units_per_mm);
    height = number((y1 - y0) / units_per_mm);
  }
  const std::string w = number(x1 - x0), h = number(y1 - y0);
  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
      "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" width=\"" +
      width + "mm\" height=\"" + height + "mm\" viewBox=\"" + number(x0) + " " + number(-y1) + " " +
      w + " " + h + "\">\n" + "<!-- HP-GL plot: 1 unit = 0.025 mm, plotter y negated -->\n";
  if (!metadata.empty()) head += "<metadata>" + metadata + "</metadata>\n";
  // The sheet's edge is drawn, so that it shows on a white page too.
  head += layer("sheet", "sheet") + "<rect x=\"" + number(x0) + "\" y=\"" + number(-y1) +
          "\" width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"" +
          (!sheet.none() ? " stroke=\"#909090\" stroke-width=\"16\"" : "") + "/>\n</g>\n";
  if (!sheet.none())
    head += layer("hard-clip-limits", "hard-clip limits") + "<rect id=\"hard-clip\" x=\"0\" y=\"" +
            number(-sheet.clip_y) + "\" width=\"" + number(sheet.clip_x) + "\" height=\"" +
            number(sheet.clip_y) +
            "\" fill=\"none\" stroke=\"#6090d0\" stroke-width=\"6\" stroke-dasharray=\"60 40\"/>\n"
            "</g>\n";
  std::fputs(head.c_str(), out);

  if (std::fflush(spool_) != 0 || std::fflush(travel_) != 0 || std::fflush(index_) != 0) {
    error_ = std::string("cannot keep the drawing: ") + std::strerror(errno);
    return false;
  }

  // The pen-up moves, cut where the pen must stop: at the limits, or at the
  // paper shown.
  const double left = !sheet.none() ? 0 : x0, bottom = !sheet.none() ? 0 : y0,
               right = !sheet.none() ? sheet.clip_x : x1, top = !sheet.none() ? sheet.clip_y : y1;
  std::rewind(travel_);
  bool open = false;
  double last_x = 0, last_y = 0;
  for (double v[4]; std::fread(v, sizeof v, 1, travel_) == 1;) {
    if (!plot::clip(v[0], v[1], v[2], v[3], left, bottom, right, top)) continue;
    char step[2 * step_room];
    char* p = step;
    if (!open) {
      std::fputs((layer("pen-up", "pen-up moves", false) +
                  " fill=\"none\" stroke=\"#3070d0\" stroke-opacity=\"0.45\" stroke-width=\"10\" "
                  "stroke-dasharray=\"40 30\">\n<path d=\"M " +
                  point(v[0], v[1]))
                     .c_str(),
                 out);
      open = true;
    } else if (v[0] != last_x || v[1] != last_y) {
      p = path_step(p, 'M', v[0], v[1]);
    }
    p = path_step(p, 'L', v[2], v[3]);
    fwrite_unlocked(step, 1, std::size_t(p - step), out);
    last_x = v[2];
    last_y = v[3];
  }
  if (std::ferror(travel_)) {
    error_ = "cannot read the drawing back";
    return false;
  }
  if (open) std::fputs("\"/>\n</g>\n", out);
  std::fseek(travel_, 0, SEEK_END);

  // A layer a pen, with its paths in the order they were drawn.
  char buf[65536];
  for (int pen = 1; pen < 256; ++pen) {
    if (!pens_[pen]) continue;
    std::fputs(("<g id=\"pen-" + std::to_string(pen) +
                "\" inkscape:groupmode=\"layer\" inkscape:label=\"Pen " + std::to_string(pen) +
                "\" fill=\"none\" stroke=\"" + colour(pen) + "\" stroke-width=\"" +
                number(pen_width) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n")
                   .c_str(),
               out);
    std::rewind(index_);
    PathStart at{}, next{};
    bool more = std::fread(&at, sizeof at, 1, index_) == 1;
    while (more) {
      more = std::fread(&next, sizeof next, 1, index_) == 1;
      const std::uint64_t end = more ? next.at : spooled_;
      if (at.pen == pen && std::fseek(spool_, long(at.at), SEEK_SET) == 0) {
        for (std::uint64_t left = end - at.at; left > 0;) {
          const std::size_t n =
              std::fread(buf, 1, std::size_t(std::min<std::uint64_t>(left, sizeof buf)), spool_);
          if (n == 0) break;
          std::fwrite(buf, 1, n, out);
          left -= n;
        }
      }
      at = next;
    }
    if (std::ferror(spool_) || std::ferror(index_)) {
      error_ = "cannot read the drawing back";
      return false;
    }
    std::fputs("</g>\n", out);
  }
  std::fseek(spool_, 0, SEEK_END);
  std::fseek(index_, 0, SEEK_END);
  std::fputs("</svg>\n", out);
  return std::ferror(out) == 0;
}

}  // namespace pc
