#include "escp_printer.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace pc::escp {

namespace {

// Units: across 1/720 inch (every bit-image density is a whole number of
// them), down 1/216 inch (the finest line spacing step).
constexpr long kLeftOffset = 180;  // 1/4 inch from the paper edge
constexpr long kLineWidth = 5760;  // 8 inch
constexpr long kPin = 3;           // 1/72 inch between pins

long px_x(long x) { return (x + kLeftOffset) / 2; }
long px_y(long y) { return y * 5 / 3; }

struct Density {
  int pitch;  // 1/720 inch per column
  int bytes;  // per column
  int pins;   // 8, or 0 for modes of 24-pin heads, which are taken and not printed
};
Density density(int m) {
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
      return {10, 1, 8};  // 72 dpi
    case 6:
      return {8, 1, 8};  // 90 dpi
    case 7:
      return {5, 1, 8};  // 144 dpi
    case 32:
      return {12, 3, 0};
    case 33:
      return {6, 3, 0};
    case 38:
      return {8, 3, 0};
    case 39:
      return {4, 3, 0};
    case 40:
      return {2, 3, 0};
    case 71:
      return {4, 6, 0};
    case 72:
    case 73:
      return {2, 6, 0};
    default:
      return {12, 1, 0};
  }
}

// Paper in 1/216 inch, the head's steps: 5 pixels are 3 steps.
constexpr long steps_of(const print::PaperSize& paper) { return long(paper.height) * 3 / 5; }
static_assert(steps_of(print::kLetter) == 2376 && steps_of(print::kA4) == 2526);

}  // namespace

Printer::Printer(std::unique_ptr<print::PageSink> sink, print::Report report,
                 const print::PaperSize& paper)
    : Model(std::move(sink), std::move(report)), paper_(paper), paper_length_(steps_of(paper)) {
  form_length_ = paper_length_;
  reset();
}

Printer::~Printer() = default;

void Printer::use_fonts(const CharacterGenerator* draft, const CharacterGenerator* nlq) {
  draft_ = draft, nlq_font_ = nlq;
}

void Printer::set_charset(print::Charset charset) {
  charset_ = charset;
  table_ = charset == print::Charset::italic  ? Table::italic
           : charset == print::Charset::cp437 ? Table::pc437
                                              : Table::pc866;
  upper_printable_ = table_ != Table::italic;
}

void Printer::reset() {
  spacing_ = 36;
  // The top of form stays where it is; length and margins are the paper's.
  form_length_ = paper_length_;
  top_margin_ = bottom_ = 0;
  unit_ = 10;
  left_ = 0;
  right_ = kLineWidth;
  elite_ = fifteen_ = condensed_ = wide_ = wide_line_ = false;
  density_k_ = 0, density_l_ = 1, density_y_ = 2, density_z_ = 3;
  tabs_.clear();
  for (long t = 8; t <= 256; t += 8) tabs_.push_back(t);
  x_ = left_;
  set_charset(charset_);
  national_ = 0;
  emphasized_ = double_strike_ = italic_ = underline_ = double_height_ = nlq_ = false;
  proportional_ = false;
  script_ = 0;
  extra_space_ = 0;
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
      // 80h-9Fh are the control codes again, in the italic table and after ESC 7.
      if (b >= 0x80 && b < 0xA0 && (table_ == Table::italic || !upper_printable_)) b &= 0x7F;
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
          std::string_view("cCU").find(char(params_[0])) != std::string_view::npos) {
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
    case State::raster:  // run-length data of ESC .: counts, then literal or repeated bytes
      if (rle_ < 0) {
        repeat_ = b >= 128;
        rle_ = repeat_ ? 257 - b : b + 1;
        break;
      }
      if (repeat_)
        skip_ -= rle_, rle_ = -1;
      else if (--skip_, --rle_ == 0)
        rle_ = -1;
      if (skip_ <= 0) state_ = State::text;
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
      spacing_ = 27;
      return;
    case '1':  // 7/72 inch
      spacing_ = 21;
      return;
    case '2':  // 1/6 inch
      spacing_ = 36;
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
    case 'E':
    case 'F':
    case 'G':
    case 'H':
    case '4':
    case '5':
    case 'T':
    case '6':
    case '7':
      text_style(c, 0);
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
  // Anything else (unidirectional printing and the like) changes no dot position.
  if (need_ > 0) state_ = State::params;
}

void Printer::command(std::uint8_t c) {
  long p0 = params_[0], p1 = params_[1], p2 = params_[2];
  switch (c) {
    case '3':
      spacing_ = p0;
      break;
    case 'A':
      spacing_ = p0 * kPin;
      break;
    case '+':  // n/360 inch, to the nearest step
      spacing_ = (p0 * 3 + 2) / 5;
      break;
    case 'J':
      feed(p0);
      break;
    case 'j':  // back, at most to the top of the sheet under the head
      move_to(std::max(y_ - p0, y_ / paper_length_ * paper_length_));
      break;
    case 'C':  // form length in lines, or ESC C 0 n in inches
      if (p0 > 0)
        set_form_length(p0 * spacing_);
      else if (p1 > 0 && p1 <= 22)
        set_form_length(p1 * 216);
      break;
    case 'N':  // skip-over-perforation: a bottom margin of n lines
      if (p0 > 0 && p0 * spacing_ < form_length_) bottom_ = form_length_ - p0 * spacing_;
      break;
    case 'Q': {
      long r = p0 * advance();
      if (r > left_ && r <= kLineWidth) right_ = r;
      break;
    }
    case 'l': {
      long l = p0 * advance();
      if (l < right_) left_ = l, x_ = std::max(x_, left_);
      break;
    }
    case 'W':
    case '!':
    case 't':
    case 'R':
    case 'x':
    case '-':
    case 'S':
    case 'w':
    case 'p':
    case ' ':
    case 'I':
    case '%':
      text_style(c, p0);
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
      if (state_ == State::graphics) col_bytes_ = 2, col_pins_ = 9;
      break;
    case '?':
      if (p0 == 'K') density_k_ = int(p1);
      if (p0 == 'L') density_l_ = int(p1);
      if (p0 == 'Y') density_y_ = int(p1);
      if (p0 == 'Z') density_z_ = int(p1);
      break;
    case '$': {
      long x = left_ + (p0 + 256 * p1) * 12;
      if (x <= right_) x_ = x;
      break;
    }
    case '\\': {
      long x = x_ + long(std::int16_t(p0 + 256 * p1)) * 6;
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
      not_drawn("ESC & (characters to download)");
      skip_ = p2 >= p1 ? (p2 - p1 + 1) * 12 : 0;
      if (skip_ > 0) state_ = State::skip;
      break;
    case '(':  // extended commands carry their own length
      if (have_ > 3) {
        extended(params_[0]);
        break;
      }
      skip_ = p1 + 256 * p2;
      if (skip_ > 0) state_ = State::skip;
      break;
    case '.': {  // raster graphics of 24-pin heads: taken, not printed
      long bytes = long(params_[3]) * ((params_[4] + 256L * params_[5] + 7) / 8);
      skip_ = bytes;
      if (bytes <= 0) break;
      if (p0 == 0) state_ = State::skip;
      if (p0 == 1) state_ = State::raster, rle_ = -1;
      break;
    }
    default:
      break;
  }
}

// ESC ( U (the unit), ESC ( C (form length) and ESC ( c (top and bottom
// margins from the top of the form), with their data in params_ from [3].
void Printer::extended(std::uint8_t c) {
  auto word = [&](int i) { return long(params_[i]) + 256L * params_[i + 1]; };
  auto steps = [&](long units) { return (units * unit_ * 216 + 1800) / 3600; };  // in 1/216
  long length = word(1);  // a command of another length is not one of these
  if (c == 'U' && length == 1 && params_[3] > 0) unit_ = params_[3];
  if (c == 'C' && length == 2) set_form_length(steps(word(3)));
  if (c == 'c' && length == 4) {
    long top = steps(word(3)), bottom = steps(word(5));
    if (top >= bottom || bottom > form_length_) return;
    top_margin_ = top, bottom_ = bottom;
    long form = form_top(y_);
    if (y_ < form + top) move_to(form + top);
  }
}

void Printer::start_graphics(int m, long columns) {
  if (columns <= 0) return;
  Density d = density(m);
  col_pitch_ = d.pitch;
  col_bytes_ = d.bytes;
  col_pins_ = d.pins;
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
  x_ += col_pitch_;
  if (--columns_left_ == 0) state_ = State::text;
}

void Printer::column(unsigned pins, int count) {
  if (x_ + col_pitch_ > right_) return;  // beyond the right margin nothing prints
  for (int k = 0; k < count; ++k)
    if (pins & (1u << (count - 1 - k))) dot(x_, col_pitch_, y_ + k * kPin);
}

// ESC W, ESC !, ESC t, ESC R, ESC x, ESC -, ESC S, ESC w, ESC p, ESC SP,
// ESC I, ESC % with their parameter, and the styles without one.
void Printer::text_style(std::uint8_t c, long p0) {
  const bool on = p0 == 1 || p0 == '1';
  switch (c) {
    case 'W':
      wide_ = on;
      break;
    case '!':  // the master select: pitch, proportional, condensed, styles, width, underline
      elite_ = p0 & 0x01;
      condensed_ = p0 & 0x04;
      emphasized_ = p0 & 0x08;
      double_strike_ = p0 & 0x10;
      wide_ = p0 & 0x20;
      italic_ = p0 & 0x40;
      underline_ = p0 & 0x80;
      fifteen_ = false;
      proportional_ = p0 & 0x02;
      break;
    case 't':
      if (p0 == 0 || p0 == '0')
        table_ = Table::italic;
      else if (on)
        table_ = charset_ == print::Charset::cp437 ? Table::pc437 : Table::pc866;
      else
        not_drawn("ESC t of a table this printer lacks");
      break;
    case 'R':
      if (national_set_exists(int(p0)))
        national_ = int(p0);
      else
        not_drawn("ESC R of a national set this printer lacks");
      break;
    case 'x':
      if (p0 == 0 || p0 == '0' || on) nlq_ = on;
      break;
    case '-':
      if (p0 == 0 || p0 == '0' || on) underline_ = on;
      break;
    case 'S':
      script_ = p0 == 0 || p0 == '0' ? 1 : on ? 2 : script_;
      break;
    case 'T':
      script_ = 0;
      break;
    case 'w':
      if (p0 == 0 || p0 == '0' || on) double_height_ = on;
      break;
    case 'p':
      if (p0 == 0 || p0 == '0' || on) proportional_ = on;
      break;
    case ' ':  // space after each character, in 1/120 inch
      extra_space_ = p0 * 6;
      break;
    case 'I':
      if (on) not_drawn("ESC I (control codes printed as characters)");
      break;
    case '%':
      if (p0 & 1) not_drawn("ESC % (downloaded characters)");
      break;
    case 'E':
    case 'F':
      emphasized_ = c == 'E';
      break;
    case 'G':
    case 'H':
      double_strike_ = c == 'G';
      break;
    case '4':
    case '5':
      italic_ = c == '4';
      break;
    case '6':
    case '7':  // only the graphics tables have characters at 80h-9Fh
      upper_printable_ = c == '6';
      break;
  }
}

void Printer::not_drawn(const char* command) {
  for (auto& [name, count] : not_drawn_)
    if (name == command) {
      ++count;
      return;
    }
  if (not_drawn_.size() < 16) not_drawn_.push_back({command, 1});
}

// A character of the current table in the current styles, as the Epson
// manuals place its dots: emphasized prints each dot again half a column to
// the right, double-strike the whole character again 1/216 inch lower,
// italic slants it, super- and subscript are the character at half height on
// the upper or lower pins, double height stretches it over twice the pins,
// and underline is a row of dots under the cell (the ninth pin).
void Printer::text(std::uint8_t c) {
  char32_t ch = character(table_, national_, c);
  if (!ch) return;  // FFh of the italic table: nothing
  if (!draft_) draft_ = &CharacterGenerator::installed(8);
  if (nlq_ && !nlq_font_) nlq_font_ = &CharacterGenerator::installed(24);
  const CharacterGenerator& rom = nlq_ ? *nlq_font_ : *draft_;
  Glyph g;
  if (!rom.glyph(ch, g)) {
    if (without_glyph_++ == 0) {
      char code[32];
      std::snprintf(code, sizeof code, "U+%04X, %02Xh of the ", unsigned(ch), c);
      first_without_glyph_ = code + std::string(table_name(table_));
      if (national_) first_without_glyph_ += " in national set " + std::to_string(national_);
    }
  }
  // A font that could not be read is said even when another one had the glyph.
  if (font_error_.empty()) font_error_ = rom.error();
  int a = advance();
  if (proportional_) {
    // As wide as its dots and one column after them; a space five eighths of
    // the cell, and one that reaches the right edge (box drawing, blocks) all of it.
    std::uint32_t ink = 0;
    for (int r = 0; r < g.height; ++r) ink |= g.rows[std::size_t(r)];
    int first = 0, columns = g.width * 5 / 8;
    if (ink & 1)
      columns = g.width;
    else if (ink) {
      while (!(ink >> (g.width - 1 - first) & 1)) ++first;
      int last = g.width - 1;
      while (!(ink >> (g.width - 1 - last) & 1)) --last;
      columns = std::min(g.width, last - first + 2);
      const std::uint32_t mask = g.width >= 32 ? ~0u : (1u << g.width) - 1;
      for (int r = 0; r < g.height; ++r)
        g.rows[std::size_t(r)] = (g.rows[std::size_t(r)] << first) & mask;
    }
    a = a * columns / g.width;
  }
  if (x_ + a > right_) line_feed(spacing_);  // the line is full: print it and go on
  // Rows 1/72 inch apart for draft, 1/216 for NLQ: eight pins high either
  // way; in half steps, so that super- and subscripts (in two passes, as the
  // printer makes them) take half the height. All in steps of the pins.
  const long fine = kPin / 3;  // 1/216 inch: NLQ's rows, double-strike's offset
  long pitch2 = rom.rows() >= 16 ? 2 * fine : 2 * kPin, cell = 8 * kPin;
  if (script_) pitch2 /= 2;
  if (double_height_) pitch2 *= 2, cell *= 2;
  const long pitch = std::max(1L, pitch2 / 2);
  long top = y_ + (script_ == 2 ? cell / 2 : 0);
  const bool slant = italic_ || (table_ == Table::italic && c >= 0x80);
  const long cell_width = proportional_ ? advance() : a;  // a column's width stays the pitch's
  auto column_x = [&](int k) { return x_ + long(k) * cell_width / g.width; };
  const long half = std::max(1L, (column_x(1) - column_x(0)) / 2);
  // Italic leans a column and a half from the bottom row to the top, centred
  // on the cell, so that the character keeps to its own and its neighbour's
  // blank columns.
  const long height = std::max(1L, (g.height - 1) * pitch2 / 2), lean = 3 * cell_width / 16;
  for (int r = 0; r < g.height; ++r) {
    long y = top + r * pitch2 / 2;
    long shift = slant ? (top + height - y) * lean / height - lean / 2 : 0;
    // A run of dots side by side inks what the dots would, in one go; an
    // emphasized run reaches half a column further.
    for (int k = 0; k < g.width;) {
      if (!g.dot(k, r)) {
        ++k;
        continue;
      }
      int end = k + 1;
      while (end < g.width && g.dot(end, r)) ++end;
      long x = column_x(k) + shift;
      int w = int(std::max(1L, column_x(end) - column_x(k)) + (emphasized_ ? half : 0));
      for (long dy = 0; dy < (double_height_ ? pitch : 1); dy += kPin)
        for (long strike = 0; strike <= (double_strike_ ? 1 : 0); ++strike)
          dot(x, w, y + dy + strike * fine);
      k = end;
    }
  }
  if (underline_) dot(x_, int(a + extra_space_), y_ + cell);
  x_ += a + extra_space_;
}

std::vector<std::string> Printer::remarks() const {
  std::vector<std::string> out;
  text_remarks(out);
  return out;
}

void Printer::text_remarks(std::vector<std::string>& out) const {
  if (!font_error_.empty())
    out.push_back("the printer's font cannot be read: " + font_error_ +
                  " (Debian's console-data and console-setup-linux install the printer's fonts)");
  if (without_glyph_ > 0)
    out.push_back(std::to_string(without_glyph_) + " character" + (without_glyph_ == 1 ? "" : "s") +
                  " without a glyph in the printer's font, printed as a box (the first: " +
                  first_without_glyph_ + ")");
  if (!not_drawn_.empty()) {
    std::string line = "taken and not printed:";
    for (std::size_t i = 0; i < not_drawn_.size(); ++i)
      line +=
          std::string(i ? "," : "") + " " + not_drawn_[i].first + " " +
          (not_drawn_[i].second == 1 ? "once" : std::to_string(not_drawn_[i].second) + " times");
    out.push_back(line);
  }
}

void Printer::dot(long x, int width, long y) {
  long x0 = px_x(x), x1 = std::min<long>(px_x(x + width), paper_.width);
  for (long py = px_y(y), end = px_y(y + kPin); py < end; ++py) {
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
