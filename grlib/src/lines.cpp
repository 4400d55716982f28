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
// chosen once, and the stores handed to the machine as one run: a path of
// two steps, or a few hundred bytes of long rows a call.
constexpr int run_size = 256;

// Bresenham's steps, one point at a time, in any direction: the major step
// every point and the minor one as well where the error term passes zero,
// with no branch on the direction or on the minor step, so that lines of
// random directions cost no mispredicted jumps. The error term, kept as
// h = -(e + 2S) of the usual form, and the point are one 64-bit number, h in
// the upper half so that the step is taken where the number is below zero,
// the point in the lower half, where it stays at zero or above on the page so
// that nothing borrows from h. Each step is then one of two amounts added: the
// machine's path of two steps.
struct Walk {
  std::uint64_t at, step, turn;
};
Walk walk(std::uint32_t point, int h, int dS, int dL, std::int32_t major, std::int32_t minor) {
  return {(std::uint64_t(std::int64_t(h)) << 32) + point,
          // every point: the major step, and h less 2S
          (std::uint64_t(-std::int64_t(dS)) << 32) + std::uint64_t(std::int64_t(major)),
          // also where h < 0: the minor step, and 2L
          (std::uint64_t(dL) << 32) + std::uint64_t(std::int64_t(minor))};
}

// Long rows, eight points or more on the average: each row's points as a run
// of whole bytes between two part bytes, its length from the error term at
// once. Out of line: few lines take it.
[[gnu::noinline]] void long_rows(pc::Combine how, int X, int Y, int sx, int sy, int L, int S) {
  pc::Store run[run_size];
  std::size_t n = 0;
  const std::uint16_t off = video_base.off;
  const int dS = 2 * S, dL = 2 * L;
  int e = -L;
  for (int left = L + 1;;) {  // points still to draw
    const int count = S == 0 ? left : std::min(left, -e / dS + 1);
    const int first = sx > 0 ? X : X - count + 1, last = first + count - 1;
    int c = first >> 3;
    const int c_last = last >> 3;
    // Room for the whole row (a row of the page is far less than a run).
    if (n + std::size_t(c_last - c + 1) > std::size_t(run_size)) {
      pc::combine(video_base.seg, how, run, n);
      n = 0;
    }
    const std::uint16_t row_at = std::uint16_t(off + row_offset[Y]);
    const std::uint8_t head = std::uint8_t(0xFF >> (first & 7));
    const std::uint8_t tail = std::uint8_t(0xFF << (7 - (last & 7)));
    if (c == c_last) {
      run[n++] = {std::uint16_t(row_at + c), std::uint8_t(head & tail)};
    } else {
      run[n++] = {std::uint16_t(row_at + c), head};
      for (++c; c < c_last; ++c) run[n++] = {std::uint16_t(row_at + c), 0xFF};
      run[n++] = {std::uint16_t(row_at + c_last), tail};
    }
    left -= count;
    if (left == 0) break;
    X += sx * count;
    e += dS * count - dL;
    Y += sy;
  }
  pc::combine(video_base.seg, how, run, n);
}

[[gnu::always_inline]] inline void line_on_page(pc::Combine how, int X, int Y, int sx, int sy,
                                                int L, int S, bool major_y) {
  // Short flat lines go point by point: as fast, and the choice stays the
  // same for the many short lines of a drawing.
  if (!major_y & (S * 8 <= L) & (L >= 32)) return long_rows(how, X, Y, sx, sy, L, S);
  const int dS = 2 * S, dL = 2 * L;
  const int h = L - dS;  // -(e + 2S) for the first e, -L
  const auto points = std::size_t(L + 1);
  // Rows one after the other (as on the EGA): the point as its bit,
  // (offset of the page + Y * stride) * 8 + X, each step one amount added.
  const int stride = row_offset[1] - row_offset[0];
  if (row_offset[Y__max] == Y__max * stride && stride > 0) {
    const std::int32_t step_x = sx, step_y = sy * 8 * stride;
    const std::int32_t swap = (step_x ^ step_y) & -std::int32_t(major_y);
    const auto at = std::uint32_t((video_base.off + Y * stride) * 8 + X);
    const Walk w = walk(at, h, dS, dL, step_x ^ swap, step_y ^ swap);
    pc::combine_path(video_base.seg, how, w.at, w.step, w.turn, points);
    return;
  }
  // Any page: the point as Y * 65536 + X, its byte from its row's offset. The
  // steps along Y or X, the minor one across.
  const std::int32_t step_x = sx, step_y = sy * 65536;
  const std::int32_t swap = (step_x ^ step_y) & -std::int32_t(major_y);
  const auto at = (std::uint32_t(Y) << 16) + std::uint32_t(X);
  const Walk w = walk(at, h, dS, dL, step_x ^ swap, step_y ^ swap);
  pc::combine_path_rows(video_base.seg, how, w.at, w.step, w.turn, video_base.off, row_offset,
                        points);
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
    line_on_page(pix_mode == 1    ? pc::Combine::set
                 : pix_mode == -1 ? pc::Combine::clear
                                  : pc::Combine::invert,
                 X1, Y1, sx, sy, L, S, major_y);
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
