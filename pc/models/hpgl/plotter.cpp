#include "hpgl/plotter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc::hpgl {

using plot::clip;

namespace {

constexpr double coordinate_limit = 1e9;  // beyond any plotter, keeps the drawing readable

bool letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(std::uint8_t c) { return char(c >= 'a' ? c - 'a' + 'A' : c); }
int index_of(char a, char b) { return (a - 'A') * 26 + (b - 'A'); }
bool is(char a, char b, const char* name) { return a == name[0] && b == name[1]; }

}  // namespace

// The line a stream read from a file is on: nothing waits in a buffer.
class Plotter::StreamLine final : public DeviceLine {
 public:
  explicit StreamLine(Plotter& p) : p_(p) {}
  std::size_t free_bytes() const override { return p_.member_.buffer; }
  std::size_t buffer_size() const override { return p_.member_.buffer; }
  bool buffer_empty() const override { return true; }
  std::uint64_t bytes_lost() const override { return 0; }
  void resize_buffer(std::size_t) override {}
  void discard_buffer() override {}
  void set_on(bool) override {}

 private:
  Plotter& p_;
};

// How an instruction this model does not know is read past: text up to the
// label terminator, one character, or numbers.
Plotter::Read Plotter::read_of(char a, char b) {
  if (is(a, b, "LB") || is(a, b, "BL") || is(a, b, "WD")) return Read::text;
  if (is(a, b, "SM") || is(a, b, "DT")) return Read::character;
  return Read::params;
}

// The sheets each model takes, with their hard-clip limits and the P1 and
// P2 that IN sets, in plotter units from the limits' lower left corner.
namespace {

// The 7475A's: P1 and P2 depend on the sheet.
constexpr SheetRow k7475A_sheets[] = {
    {Paper::a4, {297, 210, 11040, 7721}, {603, 521}, {10603, 7721}},
    {Paper::a3, {420, 297, 16158, 11040}, {170, 602}, {15370, 10602}},
    {Paper::letter, {279.4, 215.9, 10365, 7962}, {250, 596}, {10250, 7796}},
    {Paper::tabloid, {431.8, 279.4, 16640, 10365}, {522, 259}, {15722, 10259}},
};
// The 7470A's: A4 and letter, the same P1 and P2 on both.
constexpr SheetRow k7470A_sheets[] = {
    {Paper::a4, {297, 210, 10900, 7650}, {250, 279}, {10250, 7479}},
    {Paper::letter, {279.4, 215.9, 10300, 7650}, {250, 279}, {10250, 7479}},
};

}  // namespace

Sheet sheet_of(Paper paper) {
  for (const SheetRow& row : k7475A_sheets)
    if (row.paper == paper) return row.sheet;
  return {};
}

const Member k7440A = {.identity = "7440A",
                       .bit = m7440A,
                       .top_speed_cm_s = 38.1,
                       .pen_lift_s = pen_lift_s,
                       .pen_drop_s = pen_drop_s,
                       .sheets = k7470A_sheets,
                       .pens = 8,
                       .pen_change_s = 1.5,
                       .buffer = 60,
                       .units_per_mm = 40,
                       .options = "0,1,0,0,1,0,0,0",
                       .speed_by_pen = false};
const Member k7470A = {.identity = "7470A",
                       .bit = m7470A,
                       .top_speed_cm_s = 38.1,
                       .pen_lift_s = pen_lift_s,
                       .pen_drop_s = pen_drop_s,
                       .sheets = k7470A_sheets,
                       .pens = 2,
                       .pen_change_s = 1.0,
                       .buffer = 256,
                       .units_per_mm = 40,
                       .options = "0,1,0,0,1,0,0,0",
                       .speed_by_pen = false};
const Member k7475A = {.identity = "7475A",
                       .bit = m7475A,
                       .top_speed_cm_s = top_speed_cm_s,
                       .pen_lift_s = pen_lift_s,
                       .pen_drop_s = pen_drop_s,
                       .sheets = k7475A_sheets,
                       .pens = 6,
                       .pen_change_s = 1.5,
                       .buffer = 1024,
                       .units_per_mm = 40,
                       .options = "0,1,0,0,1,0,0,0",
                       .speed_by_pen = true};
const Member k7550A = {.identity = "7550A",
                       .bit = m7550A,
                       .top_speed_cm_s = 80,
                       .pen_lift_s = pen_lift_s,
                       .pen_drop_s = pen_drop_s,
                       .sheets = k7475A_sheets,
                       .pens = 8,
                       .pen_change_s = 1.5,
                       .buffer = 12800,
                       .units_per_mm = 40,
                       .options = "0,1,0,0,1,1,0,0",
                       .speed_by_pen = true};

const std::array<const Instruction*, 26 * 26>& instructions_of(std::uint8_t model);

namespace {

const SheetRow& row_of(const Member& member, Paper paper) {
  for (const SheetRow& row : member.sheets)
    if (row.paper == paper) return row;
  return member.sheets.front();
}

Sheet sheet_in(const Member& member, Paper paper) {
  const SheetRow& row = row_of(member, paper);
  return row.paper == paper ? row.sheet : Sheet{};
}

}  // namespace

Plotter::Plotter(const Member& member, Drawing& drawing, Paper paper)
    : member_(member),
      drawing_(drawing),
      paper_(paper),
      sheet_(sheet_in(member, paper)),
      known_(instructions_of(member.bit)) {
  // With no sheet, RO turns about the usual sheet's limits.
  turn_x_ = row_of(member_, paper_).sheet.clip_x;
  pen_speed_.fill(member_.top_speed_cm_s);
  state.speed = member_.top_speed_cm_s;
  const auto [p1, p2] = default_p1p2();
  state.p1 = p1;
  state.p2 = p2;
  state.window = hard_clip();
  rescale();
  if (member_.own_defaults) member_.own_defaults(*this);
}

Box Plotter::hard_clip() const {
  if (paper_ == Paper::none) return {-32768, -32768, 32767, 32767};
  if (state.rotation) return {0, 0, sheet_.clip_y, sheet_.clip_x};
  return {0, 0, sheet_.clip_x, sheet_.clip_y};
}

std::pair<Point, Point> Plotter::default_p1p2() const {
  const SheetRow& row = row_of(member_, paper_);
  if (!state.rotation) return {row.p1, row.p2};
  // The frame stays where it is on the sheet; its corners are named anew.
  const Point a = unturned(row.p1), b = unturned(row.p2);
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

void Plotter::set_p1p2(Point p1, Point p2) {
  // P1 and P2 may lie beyond the hard-clip limits (a frame larger than the
  // sheet draws what falls on it), within the plotter's numbers.
  auto inside = [](Point p) {
    return Point{std::clamp(p.x, -32768.0, 32767.0), std::clamp(p.y, -32768.0, 32767.0)};
  };
  p1 = inside(p1);
  p2 = inside(p2);
  // P1 and P2 never coincide on an axis: one unit apart at least.
  if (p2.x == p1.x) p2.x = p1.x < 32767 ? p1.x + 1 : p1.x - 1;
  if (p2.y == p1.y) p2.y = p1.y < 32767 ? p1.y + 1 : p1.y - 1;
  state.p1 = p1;
  state.p2 = p2;
  state.status |= status_p1p2_changed;
  rescale();
}

void Plotter::rescale() {
  scale_x_ = (state.p2.x - state.p1.x) / (state.x_max - state.x_min);
  scale_y_ = (state.p2.y - state.p1.y) / (state.y_max - state.y_min);
}

void Plotter::set_window(Box w) {
  const Box limits = hard_clip();
  w = {std::clamp(std::min(w.left, w.right), limits.left, limits.right),
       std::clamp(std::min(w.bottom, w.top), limits.bottom, limits.top),
       std::clamp(std::max(w.left, w.right), limits.left, limits.right),
       std::clamp(std::max(w.bottom, w.top), limits.bottom, limits.top)};
  state.window = w;
  state.windowed = w.left > limits.left || w.bottom > limits.bottom || w.right < limits.right ||
                   w.top < limits.top;
  set_physical_window();
}

void Plotter::set_physical_window() {
  const Point a = turned({state.window.left, state.window.bottom}),
              b = turned({state.window.right, state.window.top});
  ink_ = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void Plotter::rotate(int degrees) {
  // The pen stays where it is on the sheet.
  const Point on_sheet = turned(state.pen);
  state.rotation = degrees;
  state.pen = unturned(on_sheet);
  const auto [p1, p2] = default_p1p2();
  set_p1p2(p1, p2);
  set_window(hard_clip());
}

void Plotter::select_pen(int pen) {
  lift();
  if (pen != state.pen_number) spend(member_.pen_change_s);
  state.pen_number = pen;
  state.speed = pen_speed_[std::size_t(pen)];
}

void Plotter::set_speed(double cm_s, int pen) {
  const double top = member_.top_speed_cm_s;
  const double v = cm_s <= 0 || cm_s > top ? top : cm_s;
  if (pen == 0)
    pen_speed_.fill(v);
  else
    pen_speed_[std::size_t(pen)] = v;
  state.speed = pen_speed_[std::size_t(state.pen_number)];
}

void Plotter::put_other(std::uint8_t c) {
  switch (read_) {
    case Read::idle:
      if (letter(c)) {
        // Programmed off, the plotter takes no instruction.
        if (off_) break;
        name_[0] = upper(c);
        read_ = Read::mnemonic;
      } else if (c == 0x1B) {
        read_ = Read::escape;
        put_other(c);
      } else if (c == '@' && member_.job_language) {
        read_ = Read::job_line;  // @PJL, to the end of its line
      }
      break;
    case Read::job_line:
      if (c == '\n') read_ = Read::idle;
      break;
    case Read::job:
      job_escape(c);
      break;
    case Read::encoded:
      if (c == ';' || c == 0x1B) {
        finish();
        if (c == 0x1B) put(c);
      } else if (current_ && current_->text) {
        current_->text(*this, c);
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
    case Read::escape: {
      // Device control in a stream with no line: acted on as far as it can
      // be, its answers dropped.
      StreamLine line(*this);
      const Control done = control(c, line);
      if (done == Control::more) break;
      read_ = Read::idle;
      if (done == Control::escape_and_data && member_.job_language) {
        // Not device control: a printer-language escape, read past.
        read_ = Read::job;
        job_len_ = 0;
        job_escape(c);
        break;
      }
      if (done == Control::data || done == Control::escape_and_data) put(c);
      break;
    }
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
          : current_->takes == Takes::encoded   ? Read::encoded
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
  if (read_ == Read::params || read_ == Read::character || read_ == Read::text ||
      read_ == Read::encoded) {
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
  auto add = [&](const std::string& name, std::uint32_t n) {
    if (!text.empty()) text += ", ";
    text += name + ' ' + std::to_string(n);
  };
  for (int i = 0; i < 26 * 26; ++i)
    if (unknown_[i]) add(std::string{char('A' + i / 26), char('A' + i % 26)}, unknown_[i]);
  for (std::size_t c = 0; c < unknown_escapes_.size(); ++c)
    if (unknown_escapes_[c]) {
      char name[16];
      if (c > ' ' && c < 127)
        std::snprintf(name, sizeof name, "ESC.%c", char(c));
      else
        std::snprintf(name, sizeof name, "ESC.%02X", unsigned(c));
      add(name, unknown_escapes_[c]);
    }
  for (std::size_t c = 0; c < unknown_jobs_.size(); ++c)
    if (unknown_jobs_[c]) add(std::string("ESC") + char(c), unknown_jobs_[c]);
  if (unknown_[index_of('L', 'B')] || unknown_[index_of('S', 'M')]) {
    const std::string why = font_trouble();
    if (!why.empty()) text += " (" + why + ")";
  }
  return text;
}

void Plotter::defaults() {
  const LabelState labels;
  const ShapeState shapes;
  state.relative = false;
  state.label_end = 0x03;
  state.labels = labels;
  state.shapes = shapes;
  state.scaled = false;
  state.x_min = state.y_min = 0;
  state.x_max = state.y_max = 1;
  rescale();
  set_window(hard_clip());
  if (member_.own_defaults) member_.own_defaults(*this);
}

void Plotter::initialise() {
  lift();
  state.rotation = 0;
  defaults();
  pen_speed_.fill(member_.top_speed_cm_s);
  state.speed = member_.top_speed_cm_s;
  state.error = Error::none;
  state.e_mask = 223;
  state.s_mask = state.p_mask = 0;
  state.digitising = false;
  const auto [p1, p2] = default_p1p2();
  state.p1 = p1;
  state.p2 = p2;
  rescale();
  state.status = status_initialised | status_ready;
}

inline bool Plotter::outside(double x, double y) const {
  return paper_ != Paper::none && (x < 0 || y < 0 || x > sheet_.clip_x || y > sheet_.clip_y);
}

bool Plotter::unwindowed(double x, double y) const {
  return outside(x, y) ||
         (state.windowed && (x < ink_.left || y < ink_.bottom || x > ink_.right || y > ink_.top));
}

void Plotter::lower() {
  if (!state.down && !sink) {
    if (state.pen_number > 0) dot_pending_ = true;  // ink at the point even without a move
    // Beyond the limits or the window the pen is lowered only where a move
    // comes back.
    const Point at = turned(state.pen);
    if (unwindowed(at.x, at.y))
      held_up_ = true;
    else
      spend(member_.pen_drop_s);
  }
  state.down = true;
}

void Plotter::pen_to(Point p) {
  if (sink) return line_to(p);
  if (state.down && dashed(state.shapes))
    dash_to(*this, p);
  else
    line_to(p);
}

void Plotter::carry(double length, bool pen_down) {
  const double per_mm = member_.units_per_mm;
  if (pen_down) {
    figures_.pen_down_m += length / per_mm / 1000.0;
    spend(length / (state.speed * 10 * per_mm));
  } else {
    figures_.pen_up_m += length / per_mm / 1000.0;
    spend(length / (member_.top_speed_cm_s * 10 * per_mm));
  }
}

void Plotter::line_to(Point to) {
  if (sink) {
    sink->move(*this, to, state.down && !state.shapes.in_gap);
    state.pen = to;
    return;
  }
  const Point a = turned(state.pen), b = turned(to);
  const double x = b.x, y = b.y;
  const double length = std::hypot(x - a.x, y - a.y);
  if (state.down) figures_.commanded_down_m += length / member_.units_per_mm / 1000.0;
  if (!state.down && length > 0) drawing_.travel(a.x, a.y, x, y);
  // Both ends inside the limits (a rectangle), no window, the pen where it
  // is sent: all of it is drawn as it is.
  if (!outside(a.x, a.y) && !outside(x, y) && !state.windowed && !held_up_) [[likely]] {
    carry(length, state.down);
    carriage_x_ = x;
    carriage_y_ = y;
    if (state.down && state.pen_number > 0) {
      if (!stroke_open_) {
        drawing_.stroke(state.pen_number, a.x, a.y);
        stroke_open_ = true;
      }
      drawing_.line_to(x, y);
      dot_pending_ = false;
    }
  } else {
    cut_move(a.x, a.y, x, y);
  }
  state.pen = to;
}

// The motion: the carriage goes to where the move enters the limits (pen
// up, from where it waits), then along the part inside them; the pen is
// down only inside the window. Where a pen-down move leaves the window or
// the limits the pen is lifted, and lowered again where one comes back.
void Plotter::cut_move(double ax, double ay, double x, double y) {
  double hax = ax, hay = ay, hbx = x, hby = y;
  const bool within =
      paper_ == Paper::none || clip(hax, hay, hbx, hby, 0, 0, sheet_.clip_x, sheet_.clip_y);
  double wax = hax, way = hay, wbx = hbx, wby = hby;
  const bool ink = within && (!state.windowed || clip(wax, way, wbx, wby, ink_.left, ink_.bottom,
                                                      ink_.right, ink_.top));
  if (within) {
    const bool there = hax == carriage_x_ && hay == carriage_y_;
    const double to_entry = there ? 0 : std::hypot(hax - carriage_x_, hay - carriage_y_);
    const double along = std::hypot(hbx - hax, hby - hay);
    if (!state.down) {
      carry(to_entry + along, false);
    } else {
      if (!there) carry(to_entry, false);
      if (!ink) {
        carry(along, false);
        if (!held_up_) spend(member_.pen_lift_s);
        held_up_ = true;
      } else {
        if (wax != hax || way != hay) {
          if (!held_up_) spend(member_.pen_lift_s);
          held_up_ = true;
          carry(std::hypot(wax - hax, way - hay), false);
        }
        if (held_up_) spend(member_.pen_drop_s);
        held_up_ = false;
        carry(std::hypot(wbx - wax, wby - way), true);
        if (wbx != x || wby != y) {
          spend(member_.pen_lift_s);
          held_up_ = true;
        }
        if (wbx != hbx || wby != hby) carry(std::hypot(hbx - wbx, hby - wby), false);
      }
    }
    carriage_x_ = hbx;
    carriage_y_ = hby;
  }
  if (state.down && state.pen_number > 0) {
    if (!ink) {
      // All of it beyond the limits or the window: the pen stays up there.
      ++figures_.clipped;
      stroke_open_ = false;
      dot_pending_ = false;
    } else {
      const bool cut_start = wax != ax || way != ay, cut_end = wbx != x || wby != y;
      if (cut_start) stroke_open_ = false;
      if (!stroke_open_) {
        drawing_.stroke(state.pen_number, wax, way);
        stroke_open_ = true;
      }
      drawing_.line_to(wbx, wby);
      dot_pending_ = false;
      if (cut_start || cut_end) ++figures_.clipped;
      if (cut_end) stroke_open_ = false;
    }
  }
}

void Plotter::close_stroke() {
  if (dot_pending_) {
    // Lowered and lifted in place: a dot of ink, unless beyond the limits
    // or the window.
    const Point at = turned(state.pen);
    if (unwindowed(at.x, at.y)) {
      ++figures_.clipped;
    } else {
      drawing_.stroke(state.pen_number, at.x, at.y);
      drawing_.line_to(at.x, at.y);
    }
    dot_pending_ = false;
  }
  stroke_open_ = false;
}

void Plotter::lift() {
  close_stroke();
  // A pen raised for a gap of the line type is up already.
  if (state.down && !held_up_ && !state.shapes.in_gap && !sink) spend(member_.pen_lift_s);
  held_up_ = false;
  state.shapes.in_gap = false;
  state.down = false;
}

// Device control: ESC . and a letter, some with parameters (decimal
// numbers apart by ';', up to ':').
namespace {

bool takes_parameters(std::uint8_t c) { return c && std::strchr("@HIMNST", c); }
bool known_escape(std::uint8_t c) { return c && std::strchr("()@ABEHIJKLMNORSTYZ", c); }
constexpr long max_escape_value = 1000000;

}  // namespace

Control Plotter::control(std::uint8_t c, DeviceLine& line) {
  switch (escape_len_) {
    case 0:
      escape_len_ = 1;  // the ESC
      return Control::more;
    case 1:
      if (c != '.') {
        escape_len_ = 0;
        return Control::escape_and_data;
      }
      escape_len_ = 2;
      return Control::more;
    case 2:
      escape_letter_ = c;
      escape_count_ = 0;
      escape_value_ = 0;
      escape_digits_ = false;
      if (!known_escape(c)) {
        escape_len_ = 0;
        extended_error_ = 11;
        ++unknown_escapes_[c & 0x7F];
        return Control::done;
      }
      if (takes_parameters(c)) {
        escape_len_ = 3;
        return Control::more;
      }
      return escape_done(line);
    default:
      if (c >= '0' && c <= '9') {
        escape_value_ = std::min(escape_value_ * 10 + (c - '0'), max_escape_value);
        escape_digits_ = true;
        return Control::more;
      }
      if (c == ';') {
        escape_number();
        return Control::more;
      }
      if (c == ':') {
        escape_number();
        return escape_done(line);
      }
      // Anything else ends the parameters: what came is taken, and the
      // byte is data.
      if (escape_digits_ || escape_count_ > 0) extended_error_ = 12;
      escape_number();
      escape_done(line);
      return Control::data;
  }
}

// A printer-language escape after its ESC: two bytes (ESC E), or a
// parameterised one (ESC % -12345 X, ESC & l 1 o 2 A) that an upper-case
// letter ends; W announces that many bytes of data, which are read past too.
// Those an HP-GL/2 plotter takes in a stream (reset, the universal exit,
// entering HP-GL/2 or PCL) are not counted; the others are.
void Plotter::job_escape(std::uint8_t c) {
  constexpr long max_value = 1L << 30;
  auto end = [&](bool known) {
    read_ = job_data_ > 0 ? Read::job : Read::idle;
    job_len_ = -1;
    if (!known) ++unknown_jobs_[job_first_ & 0x7F];
  };
  if (job_len_ < 0) {  // data after the escape
    if (--job_data_ <= 0) {
      job_data_ = 0;
      job_len_ = 0;
      read_ = Read::idle;
    }
    return;
  }
  if (job_len_ == 0) {
    job_first_ = c;
    job_len_ = 1;
    job_value_ = job_data_ = 0;
    job_fraction_ = false;
    if (c >= 0x21 && c <= 0x2F) return;
    if (c >= 0x30 && c <= 0x7E) {
      end(c == 'E');
      job_len_ = 0;
      return;
    }
    // Not an escape after all: the byte is data.
    read_ = Read::idle;
    job_len_ = 0;
    put(c);
    return;
  }
  ++job_len_;
  if (c >= '0' && c <= '9') {
    if (!job_fraction_) job_value_ = std::min(job_value_ * 10 + (c - '0'), max_value);
  } else if (c == '.') {
    job_fraction_ = true;
  } else if (c == '+' || c == '-') {
  } else if (c >= 0x60 && c <= 0x7E) {
    // A group's letter, or a parameter that another follows.
    if (c == 'w') job_data_ += job_value_;
    job_value_ = 0;
    job_fraction_ = false;
  } else if (c >= 0x40 && c <= 0x5E) {
    if (c == 'W') job_data_ += job_value_;
    const bool known = job_first_ == '%' && (c == 'A' || c == 'B' || c == 'X');
    end(known);
    if (job_data_ == 0) job_len_ = 0;
    return;
  } else {
    // Broken off: what came is read past, and the byte is data.
    end(false);
    job_len_ = 0;
    job_data_ = 0;
    read_ = Read::idle;
    put(c);
    return;
  }
  if (job_len_ > 64) {
    end(false);
    job_len_ = 0;
    job_data_ = 0;
    read_ = Read::idle;
  }
}

void Plotter::escape_number() {
  if (escape_count_ < max_escape_params) {
    escape_params_[escape_count_] = int(escape_value_);
    escape_given_[escape_count_] = escape_digits_;
    ++escape_count_;
  } else {
    extended_error_ = 14;
  }
  escape_value_ = 0;
  escape_digits_ = false;
}

Control Plotter::escape_done(DeviceLine& line) {
  escape_len_ = 0;
  auto given = [&](int i) { return i < escape_count_ && escape_given_[i]; };
  if (line.bytes_lost() != lost_seen_) {
    lost_seen_ = line.bytes_lost();
    extended_error_ = 16;
  }
  switch (escape_letter_) {
    case '(':
    case 'Y':
      off_ = false;
      line.set_on(true);
      break;
    case ')':
    case 'Z':
      off_ = true;
      line.set_on(false);
      break;
    case '@':
      // The buffer as configured: its size, within what the plotter has.
      if (given(0) && escape_params_[0] > 0) {
        if (std::size_t(escape_params_[0]) > member_.buffer) extended_error_ = 13;
        line.resize_buffer(std::min<std::size_t>(std::size_t(escape_params_[0]), member_.buffer));
      }
      break;
    case 'A':
      answer(member_.identity);
      break;
    case 'B':
      answer(std::to_string(line.free_bytes()));
      break;
    case 'E':
      answer(std::to_string(extended_error_));
      extended_error_ = 0;
      break;
    case 'J':
      // Device control given up: no answer of it is sent.
      answer_.clear();
      break;
    case 'K':
      // HP-GL given up: what waits in the buffer is not drawn.
      line.discard_buffer();
      break;
    case 'L':
      answer(std::to_string(line.buffer_size()));
      break;
    case 'M': {
      // The answers' frame: an output terminator (two bytes at most), an
      // initiator. Characters are 0 to 255; 0 or none leaves the default.
      for (int i = 0; i < escape_count_; ++i)
        if (escape_params_[i] > 255) {
          extended_error_ = 13;
          escape_given_[i] = false;
        }
      std::string end;
      if (given(3) && escape_params_[3]) end += char(escape_params_[3]);
      if (given(4) && escape_params_[4]) end += char(escape_params_[4]);
      output_end_ = end.empty() ? "\r" : end;
      output_start_.clear();
      if (given(5) && escape_params_[5]) output_start_ = char(escape_params_[5]);
      break;
    }
    case 'O':
      // Buffer empty (8); not ready would be 32 (the paper lever up).
      answer(line.buffer_empty() ? "8" : "0");
      break;
    case 'R':
      output_start_.clear();
      output_end_ = "\r";
      break;
    default:
      // H, I, N: handshakes of the line's own characters (Xon/Xoff,
      // enquire/acknowledge), S, T: the configuration: taken, and the
      // line's hardwired handshake goes on as it is.
      break;
  }
  return Control::done;
}

}  // namespace pc::hpgl
