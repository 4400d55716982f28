#include "hpgl/plotter.h"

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
int index_of(char a, char b) { return (a - 'A') * 26 + (b - 'A'); }
bool is(char a, char b, const char* name) { return a == name[0] && b == name[1]; }

}  // namespace

// How an instruction this model does not know is read past: text up to the
// label terminator, one character, or numbers.
Plotter::Read Plotter::read_of(char a, char b) {
  if (is(a, b, "LB") || is(a, b, "BL") || is(a, b, "WD")) return Read::text;
  if (is(a, b, "SM") || is(a, b, "DT")) return Read::character;
  return Read::params;
}

namespace {}  // namespace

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

const Spec k7475A = {"7475A", m7475A, top_speed_cm_s, pen_lift_s, pen_drop_s, sheet_of};

const std::array<const Instruction*, 26 * 26>& instructions_of(std::uint8_t model);

Plotter::Plotter(const Spec& spec, Drawing& drawing, Paper paper)
    : spec_(spec),
      drawing_(drawing),
      paper_(paper),
      sheet_(spec.sheet_of(paper)),
      known_(instructions_of(spec.bit)) {
  state.speed = spec_.top_speed_cm_s;
  state.p2 = {sheet_.clip_x, sheet_.clip_y};
}

void Plotter::put_other(std::uint8_t c) {
  switch (read_) {
    case Read::idle:
      if (letter(c)) {
        name_[0] = upper(c);
        read_ = Read::mnemonic;
      } else if (c == 0x1B) {
        read_ = Read::escape;
        escape_len_ = 0;
      }
      break;
    case Read::mnemonic:
      if (!letter(c)) {
        read_ = Read::idle;
        if (c == 0x1B) put(c);
        break;
      }
      name_[1] = upper(c);
      named();
      break;
    case Read::params:
      if (c == ';') {
        finish_number();
        finish();
      } else if (letter(c) || c == 0x1B) {
        // The terminator may be left out before the next instruction.
        finish_number();
        finish();
        put(c);
      } else if (c == '+' || c == '-') {
        finish_number();
        token_[0] = char(c);
        token_size_ = 1;
      } else if (c == '"') {
        finish_number();
        read_ = Read::quoted;  // a string parameter, read past whole
      } else {
        finish_number();  // comma, blank or anything else separates
      }
      break;
    case Read::text:
      // The terminator goes to the label too: it may act or be drawn.
      if (current_ && current_->text) current_->text(*this, c);
      if (c == state.label_end) finish();
      break;
    case Read::quoted:
      if (c == '"') read_ = Read::params;
      break;
    case Read::character:
      if (c != ';') {
        params_.has_character = true;
        params_.character = c;
        read_ = Read::params;  // up to its terminator
      } else {
        finish();
      }
      break;
    case Read::escape:
      // Device control: ESC . letter, with parameters up to ':' for some.
      if (escape_len_ == 0) {
        if (c == '.') {
          escape_len_ = 1;
        } else {
          read_ = Read::idle;
          put(c);
        }
      } else {
        read_ = c && std::strchr("@HIMNST", c) ? Read::escape_params : Read::idle;
        escape_len_ = 0;
      }
      break;
    case Read::escape_params:
      if (c == ':' || ++escape_len_ > max_escape_params) read_ = Read::idle;
      break;
  }
}

// An instruction is named: it is looked up, and its parameters are read as it takes them.
void Plotter::named() {
  ++figures_.instructions;
  const int at = index_of(name_[0], name_[1]);
  current_ = known_[at];
  if (!current_) {
    ++unknown_[at];
    fail(Error::unknown);
  }
  if (name_[0] != 'O') instructed_ = true;
  params_.count = 0;
  params_.too_many = false;
  params_.has_character = false;
  pair_half_ = false;
  clear_token();
  if (!current_) {
    // Unknown: its parameters are read past as the family writes them.
    read_ = read_of(name_[0], name_[1]);
    return;
  }
  if (current_->begin) current_->begin(*this);
  read_ = current_->takes == Takes::text        ? Read::text
          : current_->takes == Takes::character ? Read::character
                                                : Read::params;
}

void Plotter::finish() {
  read_ = Read::idle;
  const Instruction* done = std::exchange(current_, nullptr);
  if (!done) return;
  if (done->takes == Takes::pairs && pair_half_) fail(Error::wrong_count);
  if (done->run) done->run(*this, params_);
}

void Plotter::end() {
  if (read_ == Read::params || read_ == Read::character || read_ == Read::text) {
    finish_number();
    finish();
  }
  read_ = Read::idle;
}

void Plotter::finish_number() {
  if (!token_digits_) {
    clear_token();
    return;
  }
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
  clear_token();
  if (v > coordinate_limit) v = coordinate_limit;
  if (v < -coordinate_limit) v = -coordinate_limit;
  if (!current_) return;
  switch (current_->takes) {
    case Takes::pairs:
      // Pairs are taken as they come, so a list of any length takes no memory.
      if (!pair_half_) {
        pair_first_ = v;
        pair_half_ = true;
      } else {
        pair_half_ = false;
        current_->pair(*this, pair_first_, v);
      }
      break;
    case Takes::stream:
      current_->number(*this, v);
      break;
    default:
      if (params_.count < Params::max)
        params_.v[params_.count++] = v;
      else
        params_.too_many = true;
      break;
  }
}

std::string Plotter::not_drawn() const {
  std::string text;
  for (int i = 0; i < 26 * 26; ++i) {
    if (!unknown_[i]) continue;
    if (!text.empty()) text += ", ";
    text += char('A' + i / 26);
    text += char('A' + i % 26);
    text += ' ' + std::to_string(unknown_[i]);
  }
  if (unknown_[index_of('L', 'B')] || unknown_[index_of('S', 'M')]) {
    const std::string why = font_trouble();
    if (!why.empty()) text += " (" + why + ")";
  }
  return text;
}

void Plotter::initialise() {
  lift();
  const LabelState labels;
  const ShapeState shapes;
  state.relative = false;
  state.label_end = 0x03;
  state.speed = spec_.top_speed_cm_s;
  state.error = Error::none;
  state.labels = labels;
  state.shapes = shapes;
  initialised_since_status = true;
}

inline bool Plotter::outside(double x, double y) const {
  return paper_ != Paper::none && (x < 0 || y < 0 || x > sheet_.clip_x || y > sheet_.clip_y);
}

void Plotter::lower() {
  if (!state.down) {
    if (state.pen_number > 0) dot_pending_ = true;  // ink at the point even without a move
    // Beyond the limits the pen is lowered only where a move comes back.
    if (outside(state.pen.x, state.pen.y))
      held_up_ = true;
    else
      spend(spec_.pen_drop_s);
  }
  state.down = true;
}

void Plotter::pen_to(Point p) {
  if (state.down && dashed(state.shapes))
    dash_to(*this, p);
  else
    line_to(p);
}

void Plotter::carry(double length, bool pen_down) {
  if (pen_down) {
    figures_.pen_down_m += length / units_per_mm / 1000.0;
    spend(length / (state.speed * 10 * units_per_mm));
  } else {
    figures_.pen_up_m += length / units_per_mm / 1000.0;
    spend(length / (spec_.top_speed_cm_s * 10 * units_per_mm));
  }
}

void Plotter::line_to(Point to) {
  const double x = to.x, y = to.y;
  const double length = std::hypot(x - state.pen.x, y - state.pen.y);
  if (state.down) figures_.commanded_down_m += length / units_per_mm / 1000.0;
  if (!state.down && length > 0) drawing_.travel(state.pen.x, state.pen.y, x, y);
  // The motion: the carriage goes to where the move enters the limits (pen
  // up, from where it waits), then along the part inside them; where a
  // pen-down move leaves them the pen is lifted, and lowered again where one
  // comes back.
  double ax = state.pen.x, ay = state.pen.y, bx = x, by = y;
  // Both ends inside: all of it is (the limits are a rectangle).
  const bool through = outside(state.pen.x, state.pen.y) || outside(x, y);
  const bool inside = !through || clip(ax, ay, bx, by, 0, 0, sheet_.clip_x, sheet_.clip_y);
  if (!through) {
    carry(length, state.down);
    carriage_x_ = x;
    carriage_y_ = y;
  } else if (inside) {
    const bool there = ax == carriage_x_ && ay == carriage_y_;
    const double to_entry = there ? 0 : std::hypot(ax - carriage_x_, ay - carriage_y_);
    const double along = std::hypot(bx - ax, by - ay);
    if (!state.down) {
      carry(to_entry + along, false);
    } else {
      if (!there) carry(to_entry, false);
      if (held_up_) spend(spec_.pen_drop_s);
      held_up_ = false;
      carry(along, true);
      if (bx != x || by != y) {
        spend(spec_.pen_lift_s);
        held_up_ = true;
      }
    }
    carriage_x_ = bx;
    carriage_y_ = by;
  }
  if (state.down && state.pen_number > 0) {
    if (!inside) {
      // All of it beyond the limits: the pen stays up there.
      ++figures_.clipped;
      stroke_open_ = false;
      dot_pending_ = false;
    } else {
      const bool cut_start = ax != state.pen.x || ay != state.pen.y, cut_end = bx != x || by != y;
      if (cut_start) stroke_open_ = false;
      if (!stroke_open_) {
        drawing_.stroke(state.pen_number, ax, ay);
        stroke_open_ = true;
      }
      drawing_.line_to(bx, by);
      dot_pending_ = false;
      if (cut_start || cut_end) ++figures_.clipped;
      if (cut_end) stroke_open_ = false;
    }
  }
  state.pen.x = x;
  state.pen.y = y;
}

void Plotter::close_stroke() {
  if (dot_pending_) {
    // Lowered and lifted in place: a dot of ink, unless beyond the limits.
    if (outside(state.pen.x, state.pen.y)) {
      ++figures_.clipped;
    } else {
      drawing_.stroke(state.pen_number, state.pen.x, state.pen.y);
      drawing_.line_to(state.pen.x, state.pen.y);
    }
    dot_pending_ = false;
  }
  stroke_open_ = false;
}

void Plotter::lift() {
  close_stroke();
  // A pen raised for a gap of the line type is up already.
  if (state.down && !held_up_ && !state.shapes.in_gap) spend(spec_.pen_lift_s);
  held_up_ = false;
  state.shapes.in_gap = false;
  state.down = false;
}

}  // namespace pc::hpgl
