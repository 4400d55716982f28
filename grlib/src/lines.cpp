// User and pixel coordinates, pixels, lines, the off-screen diagnostic and recording.
#include <algorithm>
#include <cstdint>

#include "grlib/grlib.h"
#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/memory.h"

using pc::operator""_cp866;

namespace grlib {

namespace {

// Truncated toward zero; beyond the 16-bit range the value sticks at its end
// so that a far-off point stays off the screen.
std::int16_t to_pixel(double v) {
  // In range (not a NaN either): the conversion truncates toward zero.
  if (v > -32768.0 && v < 32767.0) [[likely]]
    return std::int16_t(int(v));
  return v >= 32767.0 ? INT16_MAX : INT16_MIN;
}

std::int16_t saturate(long v) {
  return std::int16_t(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

bool on_page(int X, int Y) {
  return !video_base.null() && X >= 0 && X <= X__max && Y >= 0 && Y <= Y__max;
}

}  // namespace

std::int16_t ix(float x) { return to_pixel(double(x) * double(horfact) + 0.5); }

std::int16_t iy(float y) {
  std::int16_t t = to_pixel(double(y) * double(vertfact) + 0.5);
  return saturate(long(Y__max) - t);
}

// Points off the page are not drawn: nothing outside the page is touched.
void put_pix(std::int16_t X, std::int16_t Y) {
  if (!on_page(X, Y)) return;
  std::uint16_t offset = std::uint16_t(row_offset[Y] + (X >> 3));
  std::uint8_t b = pc::peek(video_base, offset);
  std::uint8_t mask = std::uint8_t(0x80 >> (X & 7));
  if (pix_mode == 1)
    b |= mask;
  else if (pix_mode == -1)
    b &= std::uint8_t(~mask);
  else
    b ^= mask;
  pc::poke(video_base, offset, b);
}

std::int16_t get_pix(std::int16_t X, std::int16_t Y) {
  if (!on_page(X, Y)) return 0;
  std::uint16_t offset = std::uint16_t(row_offset[Y] + (X >> 3));
  return (pc::peek(video_base, offset) & (0x80 >> (X & 7))) != 0;
}

void check_key() {
  if (!pc::dos::key_waiting()) return;
  int key = pc::dos::read_key();
  pc::dos::key_waiting();
  pc::dos::push_back_key(key);
}

namespace {

// A line whose ends are both on the page, so that every point of it is: the
// same points as put_pix makes one by one, without testing each, the axis
// chosen once, through the page's host memory as one far pointer.
enum class How { set, clear, invert };

template <How H>
void combine(std::uint8_t& b, std::uint8_t mask) {
  if constexpr (H == How::set)
    b |= mask;
  else if constexpr (H == How::clear)
    b &= std::uint8_t(~mask);
  else
    b ^= mask;
}

// A point past the piece of host memory: through the machine, as put_pix.
template <How H>
[[gnu::noinline, gnu::cold]] void far_put(std::uint16_t at, std::uint8_t mask) {
  at = std::uint16_t(video_base.off + at);
  std::uint8_t b = pc::peek(video_base.seg, at);
  combine<H>(b, mask);
  pc::poke(video_base.seg, at, b);
}

// The page's bytes by their offset from video_base; when video_base is not at
// the start of the piece, length is 0 and every point goes through far_put.
template <How H>
struct Page {
  std::uint8_t* host;
  std::uint32_t length;
  void put(std::uint16_t at, std::uint8_t mask) const {
    if (at < length) [[likely]]
      combine<H>(host[at], mask);
    else
      far_put<H>(at, mask);
  }
};

// Bresenham's steps, one point at a time, in any direction: the major step
// every point and the minor one as well where the error term passes zero,
// with no branch on the direction or on the minor step, so that lines of
// random directions cost no mispredicted jumps. X and Y are kept as one number
// (Y in the upper half) and the steps as amounts to add to it. The error term
// is kept as h = -(e + 2S) of the usual form, so that the step is taken where
// h is below zero and its chain is a shift, an and and an add a point. Out of
// line: every value stays in a register.
template <How H>
[[gnu::noinline]] void pixels(const Page<H> page, std::uint32_t at, int h, int dS, int dL, int L,
                              std::uint32_t major, std::uint32_t minor) {
  for (int k = L; k >= 0; --k) {
    const std::uint32_t X = at & 0xFFFF, Y = at >> 16;
    page.put(std::uint16_t(row_offset[Y] + (X >> 3)), std::uint8_t(0x80 >> (X & 7)));
    const int taken = h >> 31;  // -1 where h < 0, else 0
    h += (dL & taken) - dS;
    at += major + (minor & std::uint32_t(taken));
  }
}

// The same steps on a page whose rows lie one after the other, `stride`
// bytes apart, all of it in the piece of host memory: the point as its bit
// from the page's start, Y * 8 * stride + X, so that its byte and mask come
// from it at once and each step is one amount added. In line: its few values
// stay in registers there as well, and the call's arguments cost more.
template <How H>
void pixels_in_rows(std::uint8_t* host, std::uint32_t at, int h, int dS, int dL, int L,
                    std::uint32_t major, std::uint32_t minor) {
  for (int k = L; k >= 0; --k) {
    combine<H>(host[at >> 3], std::uint8_t(0x80 >> (at & 7)));
    const int taken = h >> 31;  // -1 where h < 0, else 0
    h += (dL & taken) - dS;
    at += major + (minor & std::uint32_t(taken));
  }
}

template <How H>
void line_on_page(int X, int Y, int sx, int sy, int L, int S, bool major_y) {
  pc::Direct d = pc::direct(video_base.seg);
  // The page from offset 0 of its segment, as every card has it.
  if (video_base.off != 0) d.length = 0;
  const Page<H> page{d.host, d.length};
  const int dS = 2 * S, dL = 2 * L;
  int e = -L;
  if (!major_y & (S * 8 <= L) & (L >= 32)) {
    // Long rows, eight points or more on the average: each row's points as
    // a run of whole bytes between two part bytes, its length from the error
    // term at once. Short lines go point by point: as fast, and the choice
    // stays the same for the many short lines of a drawing.
    int left = L + 1;  // points still to draw
    for (;;) {
      const int n = S == 0 ? left : std::min(left, -e / dS + 1);
      const int first = sx > 0 ? X : X - n + 1, last = first + n - 1;
      const std::uint16_t row_at = std::uint16_t(row_offset[Y]);
      int c = first >> 3;
      const int c_last = last >> 3;
      const std::uint8_t head = std::uint8_t(0xFF >> (first & 7));
      const std::uint8_t tail = std::uint8_t(0xFF << (7 - (last & 7)));
      if (c == c_last) {
        page.put(std::uint16_t(row_at + c), std::uint8_t(head & tail));
      } else {
        page.put(std::uint16_t(row_at + c), head);
        for (++c; c < c_last; ++c) page.put(std::uint16_t(row_at + c), 0xFF);
        page.put(std::uint16_t(row_at + c_last), tail);
      }
      left -= n;
      if (left == 0) return;
      X += sx * n;
      e += dS * n - dL;
      Y += sy;
    }
  }
  // Rows one after the other (as on the EGA), the whole page in the piece.
  const int stride = row_offset[1] - row_offset[0];
  if (row_offset[Y__max] == Y__max * stride && stride > 0 &&
      std::uint32_t(row_offset[Y__max] + (X__max >> 3)) < page.length) {
    const std::uint32_t step_x = std::uint32_t(sx), step_y = std::uint32_t(sy * 8 * stride);
    const std::uint32_t swap = (step_x ^ step_y) & -std::uint32_t(major_y);
    pixels_in_rows<H>(page.host, std::uint32_t(Y * 8 * stride + X), -(e + dS), dS, dL, L,
                      step_x ^ swap, step_y ^ swap);
    return;
  }
  // The steps as amounts added to Y * 65536 + X: the major one along Y or
  // X, the minor one across.
  const std::uint32_t step_x = std::uint32_t(sx), step_y = std::uint32_t(sy) << 16;
  const std::uint32_t swap = (step_x ^ step_y) & -std::uint32_t(major_y);
  pixels<H>(page, (std::uint32_t(Y) << 16) + std::uint32_t(X), -(e + dS), dS, dL, L, step_x ^ swap,
            step_y ^ swap);
}

// A line with an end off the page: point by point, each tested. Out of line,
// so that the lines on the page keep their registers.
[[gnu::noinline]] void line_off_page(int X, int Y, int sx, int sy, int L, int S, bool major_y) {
  int e = -L;
  for (int k = 0; k <= L; ++k) {
    put_pix(std::int16_t(X), std::int16_t(Y));
    e += 2 * S;
    if (e > 0) {
      if (major_y)
        X += sx;
      else
        Y += sy;
      e -= 2 * L;
    }
    if (major_y)
      Y += sy;
    else
      X += sx;
  }
}

}  // namespace

void line_pix(std::int16_t X1, std::int16_t Y1, std::int16_t X2, std::int16_t Y2) {
  check_key();
  if (text_mode != 0) gr_error("Не в графическом режиме (нужен вызов initgr)"_cp866);
  // Wider than 16 bits so that points off the page cannot overflow; on the
  // page the steps are those of 16-bit arithmetic. Signs and axes without
  // branches: a line's direction is as random as the drawing.
  int dx = X2 - X1, dy = Y2 - Y1;
  const int sx = (dx >> 31) | 1, sy = (dy >> 31) | 1;
  dx *= sx;
  dy *= sy;
  const bool major_y = dy > dx;
  const int swap = (dx ^ dy) & -int(major_y);
  const int L = dx ^ swap, S = dy ^ swap;
  if (on_page(X1, Y1) && on_page(X2, Y2)) {
    if (pix_mode == 1)
      line_on_page<How::set>(X1, Y1, sx, sy, L, S, major_y);
    else if (pix_mode == -1)
      line_on_page<How::clear>(X1, Y1, sx, sy, L, S, major_y);
    else
      line_on_page<How::invert>(X1, Y1, sx, sy, L, S, major_y);
    if (pix_mode == 0) put_pix(X1, Y1);
    return;
  }
  line_off_page(X1, Y1, sx, sy, L, S, major_y);
  if (pix_mode == 0) put_pix(X1, Y1);
}

void offscreen_mark() {
  line_pix(0, Y__max, X__max, 0);
  endgr();
}

void check_point(std::int16_t X, std::int16_t Y) {
  if (X >= 0 && X <= X__max && Y >= 0 && Y <= Y__max) return;
  offscreen_mark();
  pc::dos::printf("%s", "Точка вне экрана (X и Y в пиксельных координатах):\n"_cp866);
  pc::dos::printf("X = %d       Y = %d\n", X, Y);
  pc::dos::printf("x = %10.3f   y = %10.3f\n", double(X / horfact),
                  double((Y__max - Y) / vertfact));
  pc::dos::printf("X__max = %d  Y__max = %d  x_max = %f y_max = %f\n", X__max, Y__max,
                  double(x_max), double(y_max));
  pc::dos::printf("horfact = %f  vertfact = % f\n", double(horfact), double(vertfact));
  pc::dos::exit(1);
}

void move(float x, float y) {
  std::int16_t X = ix(x), Y = iy(y);
  check_point(X, Y);
  if (rec_file && (X != cur_x || Y != cur_y))
    std::fprintf(rec_file, "%6.3f %6.3f 0\n", double(x), double(y));
  cur_x = X;
  cur_y = Y;
}

void draw(float x, float y) {
  std::int16_t X = ix(x), Y = iy(y);
  check_point(X, Y);
  line_pix(cur_x, cur_y, X, Y);
  if (rec_file) std::fprintf(rec_file, "%6.3f %6.3f 1\n", double(x), double(y));
  cur_x = X;
  cur_y = Y;
}

void move_pix(std::int16_t X, std::int16_t Y) {
  check_point(X, Y);
  cur_x = X;
  cur_y = Y;
}

void draw_pix(std::int16_t X, std::int16_t Y) {
  check_point(X, Y);
  line_pix(cur_x, cur_y, X, Y);
  cur_x = X;
  cur_y = Y;
}

}  // namespace grlib
