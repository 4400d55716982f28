#include "escp_printer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace pc::escp {

namespace {

// Units: across 1/720 inch (every bit-image density is a whole number of
// them), down 1/1080 inch (a whole number of both heads' steps, 1/216 and
// 1/360 inch).
constexpr long kLeftOffset = 180;  // 1/4 inch from the paper edge
constexpr long kInch = 1080;

long px_x(long x) { return (x + kLeftOffset) / 2; }
long px_y(long y) { return y / 3; }

// 5x7 dot font for ASCII 20h..7Eh, one byte per column, bit 0 the top row.
constexpr std::uint8_t kFont[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x09, 0x01},
    {0x3E, 0x41, 0x49, 0x49, 0x7A}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x0C, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x3F, 0x40, 0x38, 0x40, 0x3F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x07, 0x08, 0x70, 0x08, 0x07}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x0C, 0x52, 0x52, 0x52, 0x3E},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x7F, 0x10, 0x28, 0x44, 0x00}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x08, 0x04, 0x08, 0x10, 0x08},
};
// Bytes outside ASCII print as a box: the printer's character set is not known.
constexpr std::uint8_t kUnknownGlyph[5] = {0x7F, 0x41, 0x41, 0x41, 0x7F};

struct Density {
  int pitch;  // 1/720 inch per column
  int bytes;  // per column
  int pins;   // 8 or 24; 0 for a mode the head does not have, taken and not printed
};
Density density(int m, int head) {
  const int nine = head == 9 ? 8 : 0, only24 = head == 24 ? 24 : 0;
  switch (m) {
    case 0:
      return {12, 1, 8};  // 60 dpi
    case 1:
      return {6, 1, 8};  // 120 dpi
    case 2:
      return {6, 1, 8};  // 120 dpi, high speed
    case 3:
      return {3, 1, 8};  // 240 dpi
    case 4:
      return {9, 1, 8};  // 80 dpi
    case 5:
      return {10, 1, nine};  // 72 dpi
    case 6:
      return {8, 1, 8};  // 90 dpi
    case 7:
      return {5, 1, nine};  // 144 dpi
    case 32:
      return {12, 3, only24};  // 60 dpi
    case 33:
      return {6, 3, only24};  // 120 dpi
    case 38:
      return {8, 3, only24};  // 90 dpi
    case 39:
      return {4, 3, only24};  // 180 dpi
    case 40:
      return {2, 3, only24};  // 360 dpi
    case 71:
      return {4, 6, 0};
    case 72:
    case 73:
      return {2, 6, 0};
    default:
      return {12, 1, 0};
  }
}

// Paper in 1/1080 inch: a pixel is 3 of them.
constexpr long length_of(const print::PaperSize& paper) { return long(paper.height) * 3; }
static_assert(length_of(print::kLetter) == 11 * kInch);

std::string inches(long units, long per_inch) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", double(units) / double(per_inch));
  return text;
}
std::string counted(long n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

Printer::Printer(std::unique_ptr<print::PageSink> sink, print::Report report,
                 const print::PaperSize& paper, const Head& head)
    : Model(std::move(sink), std::move(report)),
      head_(head),
      paper_{head.paper_width > 0 ? head.paper_width : paper.width, paper.height},
      paper_length_(length_of(paper)),
      step_(head.pins == 24 ? 6 : 5),
      a_step_(head.pins == 24 ? 18 : 15),
      quantum_(head.pins == 24 ? 3 : 5) {
  form_length_ = paper_length_;
  reset();
}

Printer::~Printer() = default;

void Printer::reset() {
  spacing_ = 180;
  // The top of form stays where it is; length and margins are the paper's.
  form_length_ = paper_length_;
  top_margin_ = bottom_ = 0;
  page_format_ = false;
  unit_ = 10;
  unit_set_ = false;
  left_ = 0;
  right_ = head_.line;
  elite_ = fifteen_ = condensed_ = wide_ = wide_line_ = false;
  density_k_ = 0, density_l_ = 1, density_y_ = 2, density_z_ = 3;
  tabs_.clear();
  for (long t = 8; t <= 256; t += 8) tabs_.push_back(t);
  x_ = left_;
}

void Printer::initialise() {
  state_ = State::text;
  reset();
}

int Printer::advance() const {
  int a = elite_ ? 60 : fifteen_ ? 48 : 72;
  if (condensed_ && !fifteen_) a = elite_ ? 36 : 42;
  if (wide_ || wide_line_) a *= 2;
  return a;
}

void Printer::put(std::uint8_t b) {
  if (finished_) return;
  received_ = true;
  switch (state_) {
    case State::text:
      if (b == 0x1B)
        state_ = State::escape;
      else if (b < 0x20 || b == 0x7F)
        control(b);
      else
        text(b);
      break;
    case State::escape:
      escape(b);
      break;
    case State::params:
      params_[have_++] = b;
      if (cmd_ == 'C' && have_ == 1 && b == 0) need_ = 2;  // ESC C 0 n: length in inches
      // ESC ( c nL nH data: the data of the few that move the paper is kept.
      if (cmd_ == '(' && have_ == 3 &&
          std::string_view("cCUVv").find(char(params_[0])) != std::string_view::npos) {
        long length = params_[1] + 256L * params_[2];
        if (length > 0 && 3 + length <= long(sizeof params_)) need_ = int(3 + length);
      }
      if (have_ == need_) {
        state_ = State::text;
        command(cmd_);
      }
      break;
    case State::graphics:
      graphics_byte(b);
      break;
    case State::until_nul:
      // Tab lists end with NUL; a printer takes at most 32 (ESC D) or 16 of them.
      if (b == 0) {
        state_ = State::text;
        break;
      }
      if (cmd_ == 'D' && (tabs_.empty() || b > tabs_.back())) tabs_.push_back(b);
      if (++have_ >= need_) state_ = State::text;
      break;
    case State::skip:
      if (--skip_ <= 0) state_ = State::text;
      break;
    case State::raster:  // ESC . data; run-length: counts, then literal or repeated bytes
      if (rle_ == 0) {
        raster_byte(b);
        break;
      }
      if (rle_ < 0) {
        repeat_ = b >= 128;
        rle_ = repeat_ ? 257 - b : b + 1;
        break;
      }
      if (repeat_) {
        for (int i = rle_; i > 0 && state_ == State::raster; --i) raster_byte(b);
        rle_ = -1;
      } else {
        raster_byte(b);
        if (--rle_ == 0) rle_ = -1;
      }
      break;
  }
}

void Printer::control(std::uint8_t c) {
  switch (c) {
    case 0x08:  // BS
      x_ = std::max(left_, x_ - advance());
      break;
    case 0x09:  // HT
      for (long t : tabs_) {
        long x = left_ + t * advance();
        if (x > x_) {
          if (x <= right_) x_ = x;
          break;
        }
      }
      break;
    case 0x0A:  // LF; on ESC/P it also returns the carriage to the left margin
    case 0x0B:  // VT, with no vertical tabs set
      wide_line_ = false;
      line_feed(spacing_);
      break;
    case 0x0C:  // FF
      wide_line_ = false;
      form_feed();
      break;
    case 0x0D:  // CR
      carriage_return();
      break;
    case 0x0E:  // SO: double width for the rest of the line
      wide_line_ = true;
      break;
    case 0x0F:  // SI: condensed
      condensed_ = true;
      break;
    case 0x12:  // DC2: condensed off
      condensed_ = false;
      break;
    case 0x14:  // DC4: one-line double width off
      wide_line_ = false;
      break;
    default:  // NUL, BEL, DC1, DC3, CAN, DEL and the rest: nothing to print
      break;
  }
}

void Printer::escape(std::uint8_t c) {
  // Commands by the number of parameter bytes they take.
  static constexpr std::string_view kOne = "3AJjNQlWw-SUsxkpRt!aimrI/%\x19qC+ ";
  static constexpr std::string_view kTwo = "KLYZ$\\?efc";
  static constexpr std::string_view kThree = "*^:&(X";
  static constexpr std::string_view kSix = ".";
  cmd_ = c;
  have_ = 0;
  need_ = 0;
  state_ = State::text;
  switch (c) {
    case '0':  // 1/8 inch
      spacing_ = kInch / 8;
      return;
    case '1':  // 7/72 inch
      spacing_ = 7 * kInch / 72;
      return;
    case '2':  // 1/6 inch
      spacing_ = kInch / 6;
      return;
    case '@':
      reset();
      return;
    case 'M':
      elite_ = true, fifteen_ = false;
      return;
    case 'P':
      elite_ = fifteen_ = false;
      return;
    case 'g':
      fifteen_ = true, elite_ = false;
      return;
    case 'O':  // skip-over-perforation off: print over the fold
      bottom_ = 0;
      return;
    case 0x0F:
      condensed_ = true;
      return;
    case 0x0E:
      wide_line_ = true;
      return;
    case 'D':  // horizontal tabs, up to 32, ending with NUL
      tabs_.clear();
      need_ = 32;
      state_ = State::until_nul;
      return;
    case 'B':  // vertical tabs
      need_ = 16;
      state_ = State::until_nul;
      return;
    case 'b':  // vertical tabs of a channel
      need_ = 17;
      state_ = State::until_nul;
      return;
  }
  if (kOne.find(char(c)) != kOne.npos)
    need_ = 1;
  else if (kTwo.find(char(c)) != kTwo.npos)
    need_ = 2;
  else if (kThree.find(char(c)) != kThree.npos)
    need_ = 3;
  else if (kSix.find(char(c)) != kSix.npos)
    need_ = 6;
  // Anything else (bold, italic, unidirectional and the like) changes no dot position.
  if (need_ > 0) state_ = State::params;
}

void Printer::command(std::uint8_t c) {
  long p0 = params_[0], p1 = params_[1], p2 = params_[2];
  switch (c) {
    case '3':
      spacing_ = p0 * step_;
      break;
    case 'A':
      spacing_ = p0 * a_step_;
      break;
    case '+':  // n/360 inch, to the nearest step
      spacing_ = (p0 * 3 + quantum_ / 2) / quantum_ * quantum_;
      break;
    case 'J':
      feed(p0 * step_);
      break;
    case 'j':  // back, at most to the top of the sheet under the head
      move_to(std::max(y_ - p0 * step_, y_ / paper_length_ * paper_length_));
      break;
    case 'C':  // form length in lines, or ESC C 0 n in inches
      if (p0 > 0)
        set_form_length(p0 * spacing_);
      else if (p1 > 0 && p1 <= 22)
        set_form_length(p1 * kInch);
      break;
    case 'N':  // skip-over-perforation: a bottom margin of n lines
      if (p0 > 0 && p0 * spacing_ < form_length_) bottom_ = form_length_ - p0 * spacing_;
      break;
    case 'Q': {
      long r = p0 * advance();
      if (r > left_ && r <= head_.line) right_ = r;
      break;
    }
    case 'l': {
      long l = p0 * advance();
      if (l < right_) left_ = l, x_ = std::max(x_, left_);
      break;
    }
    case 'W':
      wide_ = p0 == 1 || p0 == '1';
      break;
    case '!':
      elite_ = p0 & 0x01;
      condensed_ = p0 & 0x04;
      wide_ = p0 & 0x20;
      fifteen_ = false;
      break;
    case 'K':
      start_graphics(density_k_, p0 + 256 * p1);
      break;
    case 'L':
      start_graphics(density_l_, p0 + 256 * p1);
      break;
    case 'Y':
      start_graphics(density_y_, p0 + 256 * p1);
      break;
    case 'Z':
      start_graphics(density_z_, p0 + 256 * p1);
      break;
    case '*':
      start_graphics(int(p0), p1 + 256 * p2);
      break;
    case '^':  // 9-pin bit image: two bytes a column, the ninth pin in bit 7 of the second
      start_graphics(p0 == 0 ? 0 : 1, p1 + 256 * p2);
      if (state_ != State::graphics) break;
      col_bytes_ = 2, col_pins_ = head_.pins == 9 ? 9 : 0, col_pin_pitch_ = kPin;
      if (head_.pins != 9) not_understood("ESC ^");
      break;
    case '?':
      if (p0 == 'K') density_k_ = int(p1);
      if (p0 == 'L') density_l_ = int(p1);
      if (p0 == 'Y') density_y_ = int(p1);
      if (p0 == 'Z') density_z_ = int(p1);
      break;
    case '$': {  // 1/60 inch, or ESC/P2's unit once ESC ( U has set one
      long x = left_ + (p0 + 256 * p1) * (unit_set_ ? unit_ : 60) / 5;
      if (x <= right_) x_ = x;
      break;
    }
    case '\\': {  // 1/120 inch on 9 pins, 1/180 on 24, or the unit ESC ( U set
      long unit = unit_set_ ? unit_ : head_.pins == 24 ? 20 : 30;
      long x = x_ + long(std::int16_t(p0 + 256 * p1)) * unit / 5;
      if (x >= left_ && x <= right_) x_ = x;
      break;
    }
    case 'f':
      if (p0 == 0)
        x_ = std::min(right_, x_ + p1 * advance());
      else
        for (long i = 0; i < p1; ++i) line_feed(spacing_);
      break;
    case '&':  // download characters: an attribute and 11 columns each
      skip_ = p2 >= p1 ? (p2 - p1 + 1) * 12 : 0;
      if (skip_ > 0) state_ = State::skip;
      break;
    case '(':  // extended commands carry their own length
      if (have_ > 3) {
        extended(params_[0]);
        break;
      }
      // The character table is the character generator's; graphics mode and
      // microweave change no dot of a 24-pin printer.
      if (p0 != 't' && !(head_.pins == 24 && (p0 == 'G' || p0 == 'i')))
        not_understood("ESC ( " + std::string(1, char(p0)));
      skip_ = p1 + 256 * p2;
      if (skip_ > 0) state_ = State::skip;
      break;
    case '.':
      start_raster(int(p0), params_[1], params_[2], params_[3], params_[4] + 256L * params_[5]);
      break;
    default:
      break;
  }
}

long Printer::steps(long units) const {
  const long per = quantum_ * 3600, n = units * unit_ * kInch;
  const long whole = (std::abs(n) + per / 2) / per * quantum_;
  return n < 0 ? -whole : whole;
}

// ESC ( U (the unit), ESC ( C (form length) and ESC ( c (top and bottom
// margins from the top of the form); on 24 pins also ESC ( V and ESC ( v
// (the paper to a place below the top margin, or by a distance). Their
// data is in params_ from [3].
void Printer::extended(std::uint8_t c) {
  auto word = [&](int i) { return long(params_[i]) + 256L * params_[i + 1]; };
  const long length = word(1);  // a command of another length is not one of these
  const bool p2 = head_.pins == 24;
  if (c == 'U' && length == 1 && params_[3] > 0) {
    unit_ = params_[3];
    unit_set_ = true;
  } else if (c == 'C' && length == 2) {
    set_form_length(steps(word(3)));
  } else if (c == 'c' && length == 4) {
    long top = steps(word(3)), bottom = steps(word(5));
    if (top >= bottom || bottom > form_length_) return;
    top_margin_ = top, bottom_ = bottom;
    page_format_ = p2;
    long form = form_top(y_);
    if (y_ < form + top) move_to(form + top);
  } else if (p2 && (c == 'V' || c == 'v') && length == 2) {
    const long form = form_top(y_), sheet = y_ / paper_length_ * paper_length_;
    const long y =
        c == 'V' ? form + top_margin_ + steps(word(3)) : y_ + steps(std::int16_t(word(3)));
    // Only places on this form: past its bottom margin (or its end), the next
    // form's top margin.
    const long end = form + (bottom_ > 0 ? bottom_ : form_length_);
    if (y >= end)
      move_to(std::max(y_, form + form_length_ + top_margin_));
    else if (y >= y_)
      move_to(y);
    else
      move_to(std::max({y, form + top_margin_, sheet}));  // back, not above the margin
  } else {
    not_understood("ESC ( " + std::string(1, char(c)));
  }
}

void Printer::start_graphics(int m, long columns) {
  if (columns <= 0) return;
  Density d = density(m, head_.pins);
  if (d.pins == 0) not_understood("ESC * " + std::to_string(m));
  col_pitch_ = d.pitch;
  col_bytes_ = d.bytes;
  col_pins_ = d.pins;
  // Eight pins of 24 print every third row, 1/60 inch apart.
  col_pin_pitch_ = d.pins == 24 ? 6 : head_.pins == 24 ? 18 : kPin;
  col_have_ = 0;
  columns_left_ = columns;
  state_ = State::graphics;
}

void Printer::graphics_byte(std::uint8_t b) {
  col_[col_have_++] = b;
  if (col_have_ < col_bytes_) return;
  col_have_ = 0;
  if (col_pins_ == 8)
    column(col_[0], 8);
  else if (col_pins_ == 9)
    column(unsigned(col_[0]) << 1 | col_[1] >> 7, 9);
  else if (col_pins_ == 24)
    column(static_cast<unsigned long>(col_[0]) << 16 | unsigned(col_[1]) << 8 | col_[2], 24);
  if (col_pins_ != 0) x_ += col_pitch_;  // a mode not understood moves no head
  if (--columns_left_ == 0) state_ = State::text;
}

void Printer::column(unsigned long pins, int count) {
  if (pins == 0) return;
  if (x_ + col_pitch_ > right_) {  // beyond the right margin nothing prints
    drop_past_line(std::popcount(pins), y_ + (count - std::bit_width(pins)) * col_pin_pitch_);
    return;
  }
  for (int k = 0; k < count; ++k)
    if (pins & (1ul << (count - 1 - k)))
      dot(x_, col_pitch_, y_ + k * col_pin_pitch_, col_pin_pitch_);
}

// ESC . c v h m nL nH: m rows of n dots, v/3600 inch apart down and h/3600
// across, row after row, whole bytes a row; c 1 is run-length data. A
// 24-pin printer prints them at 180 or 360 dpi and moves on past them; the
// rest is taken and not printed.
void Printer::start_raster(int compression, int v, int h, int rows, long dots) {
  raster_row_bytes_ = (dots + 7) / 8;
  raster_rows_ = rows;
  raster_dots_ = dots;
  raster_got_ = 0;
  if (compression > 1) {  // data of a shape not known: what follows is taken as it comes
    not_understood("ESC . " + std::to_string(compression));
    return;
  }
  if (raster_row_bytes_ * rows == 0) return;
  raster_prints_ = head_.pins == 24 && (v == 10 || v == 20) && (h == 10 || h == 20) && rows <= 24;
  if (!raster_prints_) not_understood("ESC .");
  raster_v_ = v * kInch / 3600;
  raster_h_ = h / 5;
  rle_ = compression == 1 ? -1 : 0;
  state_ = State::raster;
}

void Printer::raster_byte(std::uint8_t b) {
  const long row = raster_got_ / raster_row_bytes_, first = raster_got_ % raster_row_bytes_ * 8;
  if (raster_prints_ && b != 0) {
    const long y = y_ + row * raster_v_;
    for (int bit = 0; bit < 8 && first + bit < raster_dots_; ++bit) {
      if (!(b & (0x80 >> bit))) continue;
      const long x = x_ + (first + bit) * raster_h_;
      if (x + raster_h_ > right_)
        drop_past_line(1, y);
      else
        dot(x, raster_h_, y, raster_v_);
    }
  }
  if (++raster_got_ < raster_row_bytes_ * raster_rows_) return;
  state_ = State::text;
  if (raster_prints_) x_ += raster_dots_ * raster_h_;
}

void Printer::drop_past_line(long dots, long y) {
  if (past_line_.count == 0) past_line_ = {0, y / paper_length_ + 1, y % paper_length_, x_, right_};
  past_line_.count += dots;
}

void Printer::not_understood(const std::string& command) {
  if (unknown_++ == 0) first_unknown_ = command, unknown_page_ = y_ / paper_length_ + 1;
}

std::vector<std::string> Printer::remarks() const {
  std::vector<std::string> said;
  if (past_line_.count > 0) {
    char line[32];
    std::snprintf(line, sizeof line, "%g", double(head_.line) / 720);
    const std::string past = past_line_.margin < head_.line
                                 ? "the right margin at " + inches(past_line_.margin, 720) + " in"
                                 : std::string("the ") + line + "-inch line";
    said.push_back(counted(past_line_.count, "dot") + " past " + past +
                   " dropped, the first on page " + std::to_string(past_line_.page) + " at " +
                   inches(past_line_.y, kInch) + " in from its top");
  }
  if (below_form_.count > 0)
    said.push_back(counted(below_form_.count, "dot") +
                   " below the bottom margin dropped, the first on page " +
                   std::to_string(below_form_.page) + " at " + inches(below_form_.y, kInch) +
                   " in from its top");
  if (unknown_ > 0)
    said.push_back(counted(unknown_, "command") + " not understood (" + first_unknown_ +
                   " first, on page " + std::to_string(unknown_page_) + "), taken with " +
                   (unknown_ == 1 ? "its" : "their") + " data and not printed");
  return said;
}

void Printer::text(std::uint8_t c) {
  int a = advance();
  if (x_ + a > right_) line_feed(spacing_);  // the line is full: print it and go on
  const std::uint8_t* glyph = c < 0x7F ? kFont[c - 0x20] : kUnknownGlyph;
  int w = a / 6;
  for (int i = 0; i < 5; ++i)
    for (int r = 0; r < 7; ++r)
      if (glyph[i] & (1 << r)) dot(x_ + i * w, w, y_ + r * kPin);
  x_ += a;
}

void Printer::dot(long x, int width, long y, long height) {
  if (page_format_ && bottom_ > 0 && y >= form_top(y) + bottom_) [[unlikely]] {
    if (below_form_.count++ == 0) below_form_ = {1, y / paper_length_ + 1, y % paper_length_, x, 0};
    return;
  }
  long x0 = px_x(x), x1 = std::min<long>(px_x(x + width), paper_.width);
  for (long py = px_y(y), end = px_y(y + height); py < end; ++py) {
    std::uint8_t* row = page(py / paper_.height).sheet.row_to_ink(int(py % paper_.height));
    for (long px = x0; px < x1; ++px) row[px >> 3] |= std::uint8_t(0x80 >> (px & 7));
  }
}

void Printer::line_feed(long distance) {
  carriage_return();
  feed(distance);
}

// The top of the form the head is on; forms follow each other from the top
// of form without a gap.
long Printer::form_top(long y) const {
  long n = (y - tof_) / form_length_;
  if (y < tof_ && (y - tof_) % form_length_) --n;
  return tof_ + n * form_length_;
}

// As the printer does: the line the head is on becomes the top of form, and
// the margins are those of the new length.
void Printer::set_form_length(long length) {
  if (length <= 0) return;
  form_length_ = length;
  tof_ = y_;
  top_margin_ = bottom_ = 0;
}

void Printer::feed(long distance) {
  long form = form_top(y_), y = y_ + distance;
  if (bottom_ > 0 && y >= form + bottom_) y = std::max(y, form + form_length_ + top_margin_);
  move_to(y);
}

void Printer::form_feed() {
  carriage_return();
  move_to(form_top(y_) + form_length_ + top_margin_);
}

// Pages above the head can take no more dots: they leave the printer.
void Printer::move_to(long y) {
  y_ = y;
  while (next_page_ < y_ / paper_length_) eject();
}

void Printer::eject() {
  if (!failed()) {
    const Held& p = page(next_page_);
    hand_out(int(p.index) + 1, p.sheet);
  }
  if (!pages_.empty() && pages_.front().index == next_page_) pages_.pop_front();
  ++next_page_;
}

// The sheets kept are consecutive from the first one still in the printer,
// and a dot never lands above the head.
Printer::Held& Printer::page(long index) {
  if (pages_.empty() || pages_.back().index < index) [[unlikely]]
    add_pages(index);
  long first = pages_.front().index;
  return pages_[std::size_t(std::max(index, first) - first)];
}

void Printer::add_pages(long index) {
  if (pages_.empty()) pages_.emplace_back(next_page_, paper_);
  while (pages_.back().index < index) {
    long next = pages_.back().index + 1;
    pages_.emplace_back(next, paper_);  // bands of paper come with their first dots
  }
}

bool Printer::finish() {
  if (finished_) return !failed();
  finished_ = true;
  // Out come the pages up to the last one with a dot on it, and the first one
  // once anything at all was printed, blank or not.
  long last = received_ && next_page_ == 0 ? 0 : -1;
  for (const Held& p : pages_)
    if (!p.sheet.blank()) last = std::max(last, p.index);
  while (next_page_ <= last) eject();
  pages_.clear();
  return close_sink();
}

}  // namespace pc::escp
