#include "hpgl_plotter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc::hpgl {

using plot::clip;

namespace {

constexpr double coordinate_limit = 1e9;  // beyond any plotter, keeps the drawing readable
constexpr int max_escape_params = 80;

bool letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(std::uint8_t c) { return char(c >= 'a' ? c - 'a' + 'A' : c); }
// An instruction's two letters as one number, to be told apart at once.
constexpr int code(char a, char b) { return (a & 0xFF) << 8 | (b & 0xFF); }

std::string integer(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f", v == 0 ? 0.0 : v);
  return buf;
}

}  // namespace

Sheet sheet_of(Paper paper) {
  switch (paper) {
    case Paper::a4:
      return {297, 210, 11040, 7721};
    case Paper::a3:
      return {420, 297, 16158, 11040};
    case Paper::letter:
      return {279.4, 215.9, 10365, 7962};
    case Paper::none:
      break;
  }
  return {};
}

Plotter::Plotter(Drawing& drawing, Paper paper)
    : drawing_(drawing), paper_(paper), sheet_(sheet_of(paper)) {}

void Plotter::put_other(std::uint8_t c) {
  switch (state_) {
    case State::idle:
      if (letter(c)) {
        name_[0] = upper(c);
        state_ = State::mnemonic;
      } else if (c == 0x1B) {
        state_ = State::escape;
        escape_len_ = 0;
      }
      break;
    case State::mnemonic:
      if (!letter(c)) {
        state_ = State::idle;
        if (c == 0x1B) put(c);
        break;
      }
      name_[1] = upper(c);
      ++figures_.instructions;
      if (name_[0] != 'O') instructed_ = true;
      count_ = 0;
      clear_token();
      point_list_ = false;
      if ((name_[0] == 'L' && name_[1] == 'B') || (name_[0] == 'B' && name_[1] == 'L') ||
          (name_[0] == 'W' && name_[1] == 'D'))
        state_ = State::label;
      else if ((name_[0] == 'D' && name_[1] == 'T') || (name_[0] == 'S' && name_[1] == 'M'))
        state_ = State::char_param;
      else {
        state_ = State::params;
        begin();
      }
      break;
    case State::params:
      if (c == ';') {
        finish_number();
        execute();
        state_ = State::idle;
      } else if (letter(c) || c == 0x1B) {
        // The terminator may be left out before the next instruction.
        finish_number();
        execute();
        state_ = State::idle;
        put(c);
      } else if (c == '+' || c == '-') {
        finish_number();
        token_[0] = char(c);
        token_size_ = 1;
      } else if (c == '"') {
        finish_number();
        state_ = State::quoted;  // a string parameter, read past whole
      } else {
        finish_number();  // comma, blank or anything else separates
      }
      break;
    case State::label:
      if (c == label_end_) state_ = State::idle;
      break;
    case State::quoted:
      if (c == '"') state_ = State::params;
      break;
    case State::char_param:
      if (c == ';') {
        if (name_[0] == 'D') label_end_ = 0x03;
        state_ = State::idle;
      } else {
        if (name_[0] == 'D') label_end_ = c;
        state_ = State::params;  // up to its terminator; does nothing more
        name_[0] = name_[1] = 0;
      }
      break;
    case State::escape:
      // Device control: ESC . letter, with parameters up to ':' for some.
      if (escape_len_ == 0) {
        if (c == '.') {
          escape_len_ = 1;
        } else {
          state_ = State::idle;
          put(c);
        }
      } else {
        state_ = c && std::strchr("@HIMNST", c) ? State::escape_params : State::idle;
        escape_len_ = 0;
      }
      break;
    case State::escape_params:
      if (c == ':' || ++escape_len_ > max_escape_params) state_ = State::idle;
      break;
  }
}

void Plotter::end() {
  if (state_ == State::params) {
    finish_number();
    execute();
  }
  state_ = State::idle;
}

void Plotter::finish_number() {
  if (token_digits_) {
    // The number as strtod reads it; a whole number of up to 15 digits (what
    // programs send a plotter) exactly so, from the value of its digits.
    const std::size_t first = token_[0] == '+' || token_[0] == '-';
    double v;
    if (!token_point_ && token_size_ - first <= 15) {
      v = token_[0] == '-' ? -double(token_whole_) : double(token_whole_);
    } else {
      token_[token_size_] = 0;
      v = std::strtod(token_, nullptr);
    }
    if (v > coordinate_limit) v = coordinate_limit;
    if (v < -coordinate_limit) v = -coordinate_limit;
    if (point_list_) {
      // Pairs are plotted as they come, so a list of any length takes no memory.
      numbers_[count_++] = v;
      if (count_ == 2) {
        move_to(relative_ ? x_ + numbers_[0] : numbers_[0],
                relative_ ? y_ + numbers_[1] : numbers_[1]);
        count_ = 0;
      }
    } else if (count_ < max_numbers) {
      numbers_[count_++] = v;
    }
  }
  clear_token();
}

inline bool Plotter::outside(double x, double y) const {
  return paper_ != Paper::none && (x < 0 || y < 0 || x > sheet_.clip_x || y > sheet_.clip_y);
}

// PU, PD, PA and PR act as soon as they are named; their coordinates follow.
void Plotter::begin() {
  const int name = code(name_[0], name_[1]);
  point_list_ = true;
  if (name == code('P', 'U')) {
    pen_up();
  } else if (name == code('P', 'D')) {
    if (!down_) {
      if (pen_ > 0) dot_pending_ = true;  // ink at the point even without a move
      // Beyond the limits the pen is lowered only where a move comes back.
      if (outside(x_, y_))
        held_up_ = true;
      else
        spend(pen_drop_s);
    }
    down_ = true;
  } else if (name == code('P', 'A')) {
    relative_ = false;
  } else if (name == code('P', 'R')) {
    relative_ = true;
  } else {
    point_list_ = false;
  }
}

void Plotter::execute() {
  // PU, PD, PA and PR did their work as they came.
  if (point_list_) {
    point_list_ = false;
    return;
  }
  const int name = code(name_[0], name_[1]);
  if (name == code('I', 'N')) {
    pen_up();
    relative_ = false;
    label_end_ = 0x03;
    speed_ = top_speed_cm_s;
    initialised_ = true;
  } else if (name == code('V', 'S')) {
    // No number (or 0) is the fastest; the pen goes no faster than that.
    double v = count_ == 0 ? 0 : numbers_[0];
    speed_ = v <= 0 || v > top_speed_cm_s ? top_speed_cm_s : v;
  } else if (name == code('O', 'I')) {
    answer("7475A");
  } else if (name == code('O', 'S')) {
    // Pen down (1), initialised since the last reading (8), ready for data (16).
    answer(std::to_string((down_ ? 1 : 0) | (initialised_ ? 8 : 0) | 16));
    initialised_ = false;
  } else if (name == code('O', 'H')) {
    if (paper_ == Paper::none)
      answer("-32768,-32768,32767,32767");
    else
      answer("0,0," + integer(sheet_.clip_x) + "," + integer(sheet_.clip_y));
  } else if (name == code('O', 'A')) {
    answer(integer(std::round(x_)) + "," + integer(std::round(y_)) + "," + (down_ ? "1" : "0"));
  } else if (name == code('O', 'E')) {
    answer("0");
  } else if (name == code('O', 'F')) {
    answer("40,40");
  } else if (name == code('S', 'P')) {
    // The pen is lifted to be changed; SP0 (or no number) puts it away.
    pen_up();
    double n = count_ == 0 ? 0 : numbers_[0];
    pen_ = n < 1 ? 0 : n > 255 ? 255 : int(n);
  }
  // Everything else is read past.
}

void Plotter::carry(double length, bool pen_down) {
  if (pen_down) {
    figures_.pen_down_m += length / units_per_mm / 1000.0;
    spend(length / (speed_ * 10 * units_per_mm));
  } else {
    figures_.pen_up_m += length / units_per_mm / 1000.0;
    spend(length / (top_speed_cm_s * 10 * units_per_mm));
  }
}

void Plotter::move_to(double x, double y) {
  const double length = std::hypot(x - x_, y - y_);
  if (down_) figures_.commanded_down_m += length / units_per_mm / 1000.0;
  if (!down_ && length > 0) drawing_.travel(x_, y_, x, y);
  // The motion: the carriage goes to where the move enters the limits (pen
  // up, from where it waits), then along the part inside them; where a
  // pen-down move leaves them the pen is lifted, and lowered again where one
  // comes back.
  double ax = x_, ay = y_, bx = x, by = y;
  // Both ends inside: all of it is (the limits are a rectangle).
  const bool through = outside(x_, y_) || outside(x, y);
  const bool inside = !through || clip(ax, ay, bx, by, 0, 0, sheet_.clip_x, sheet_.clip_y);
  if (!through) {
    carry(length, down_);
    carriage_x_ = x;
    carriage_y_ = y;
  } else if (inside) {
    const bool there = ax == carriage_x_ && ay == carriage_y_;
    const double to_entry = there ? 0 : std::hypot(ax - carriage_x_, ay - carriage_y_);
    const double along = std::hypot(bx - ax, by - ay);
    if (!down_) {
      carry(to_entry + along, false);
    } else {
      if (!there) carry(to_entry, false);
      if (held_up_) spend(pen_drop_s);
      held_up_ = false;
      carry(along, true);
      if (bx != x || by != y) {
        spend(pen_lift_s);
        held_up_ = true;
      }
    }
    carriage_x_ = bx;
    carriage_y_ = by;
  }
  if (down_ && pen_ > 0) {
    if (!inside) {
      // All of it beyond the limits: the pen stays up there.
      ++figures_.clipped;
      stroke_open_ = false;
      dot_pending_ = false;
    } else {
      const bool cut_start = ax != x_ || ay != y_, cut_end = bx != x || by != y;
      if (cut_start) stroke_open_ = false;
      if (!stroke_open_) {
        drawing_.stroke(pen_, ax, ay);
        stroke_open_ = true;
      }
      drawing_.line_to(bx, by);
      dot_pending_ = false;
      if (cut_start || cut_end) ++figures_.clipped;
      if (cut_end) stroke_open_ = false;
    }
  }
  x_ = x;
  y_ = y;
}

void Plotter::close_stroke() {
  if (dot_pending_) {
    // Lowered and lifted in place: a dot of ink, unless beyond the limits.
    if (paper_ != Paper::none && (x_ < 0 || y_ < 0 || x_ > sheet_.clip_x || y_ > sheet_.clip_y)) {
      ++figures_.clipped;
    } else {
      drawing_.stroke(pen_, x_, y_);
      drawing_.line_to(x_, y_);
    }
    dot_pending_ = false;
  }
  stroke_open_ = false;
}

void Plotter::pen_up() {
  close_stroke();
  if (down_ && !held_up_) spend(pen_lift_s);
  held_up_ = false;
  down_ = false;
}

}  // namespace pc::hpgl
