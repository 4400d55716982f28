#include "hpgl_plotter.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pc::hpgl {

namespace {

constexpr double coordinate_limit = 1e9;  // beyond any plotter, keeps the SVG readable
constexpr double pen_width = 12.0;        // 0.3 mm
constexpr std::size_t max_token = 40;
constexpr std::size_t max_numbers = 8;  // kept for instructions other than plotting
constexpr int max_escape_params = 80;

bool letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(std::uint8_t c) { return char(c >= 'a' ? c - 'a' + 'A' : c); }

const char* colour(int pen) {
  static const char* const colours[] = {"#000000", "#d00000", "#008000", "#0000d0",
                                        "#c000c0", "#00a0a0", "#e08000", "#804000"};
  return colours[(pen - 1) % 8];
}

// Plotter units as SVG numbers: whole units as integers, otherwise at most
// three decimals; never "-0".
std::string number(double v) {
  double r = std::round(v * 1000.0) / 1000.0;
  if (r == 0) return "0";
  char buf[48];
  if (r == std::trunc(r)) {
    std::snprintf(buf, sizeof buf, "%.0f", r);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.3f", r);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  return s;
}

std::string point(double x, double y) { return number(x) + " " + number(-y); }

}  // namespace

Plotter::Plotter() {
  spool_ = std::tmpfile();
  if (!spool_) error_ = std::string("no temporary file for the drawing: ") + std::strerror(errno);
}

Plotter::~Plotter() {
  if (spool_) std::fclose(spool_);
}

void Plotter::put(std::uint8_t c) {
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
      numbers_.clear();
      token_.clear();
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
      } else if ((c >= '0' && c <= '9') || c == '.') {
        if (token_.size() < max_token) token_ += char(c);
      } else if (c == '+' || c == '-') {
        finish_number();
        token_ = char(c);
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
  if (token_.find_first_of("0123456789") != std::string::npos) {
    double v = std::strtod(token_.c_str(), nullptr);
    if (v > coordinate_limit) v = coordinate_limit;
    if (v < -coordinate_limit) v = -coordinate_limit;
    if (point_list_) {
      // Pairs are plotted as they come, so a list of any length takes no memory.
      numbers_.push_back(v);
      if (numbers_.size() == 2) {
        move_to(relative_ ? x_ + numbers_[0] : numbers_[0],
                relative_ ? y_ + numbers_[1] : numbers_[1]);
        numbers_.clear();
      }
    } else if (numbers_.size() < max_numbers) {
      numbers_.push_back(v);
    }
  }
  token_.clear();
}

// PU, PD, PA and PR act as soon as they are named; their coordinates follow.
void Plotter::begin() {
  const std::string name(name_, 2);
  point_list_ = true;
  if (name == "PU") {
    pen_up();
  } else if (name == "PD") {
    if (!down_ && pen_ > 0) dot_pending_ = true;  // ink at the point even without a move
    down_ = true;
  } else if (name == "PA") {
    relative_ = false;
  } else if (name == "PR") {
    relative_ = true;
  } else {
    point_list_ = false;
  }
}

void Plotter::execute() {
  const std::string name(name_, 2);
  point_list_ = false;
  if (name == "IN") {
    pen_up();
    relative_ = false;
    label_end_ = 0x03;
  } else if (name == "SP") {
    // The pen is lifted to be changed; SP0 (or no number) puts it away.
    pen_up();
    double n = numbers_.empty() ? 0 : numbers_[0];
    pen_ = n < 1 ? 0 : n > 255 ? 255 : int(n);
  }
  // VS (pen speed) changes nothing on paper; everything else is read past.
}

void Plotter::move_to(double x, double y) {
  if (down_ && pen_ > 0) {
    if (!stroke_open_) {
      ink(x_, y_);
      stroke_open_ = true;
    }
    spool(" L " + point(x, y));
    dot_pending_ = false;
    x_ = x;
    y_ = y;
    if (x < min_x_) min_x_ = x;
    if (x > max_x_) max_x_ = x;
    if (y < min_y_) min_y_ = y;
    if (y > max_y_) max_y_ = y;
  } else {
    x_ = x;
    y_ = y;
  }
}

// Starts a stroke at (x, y): a new <path> when the pen differs from the open one.
void Plotter::ink(double x, double y) {
  if (path_pen_ != pen_) {
    if (path_pen_ != 0) spool("\"/>\n");
    spool(std::string("<path stroke=\"") + colour(pen_) + "\" d=\"M " + point(x, y));
    path_pen_ = pen_;
  } else {
    spool(" M " + point(x, y));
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

void Plotter::close_stroke() {
  if (dot_pending_) {
    // Lowered and lifted in place: a dot of ink.
    ink(x_, y_);
    spool(" L " + point(x_, y_));
    dot_pending_ = false;
  }
  stroke_open_ = false;
}

void Plotter::pen_up() {
  close_stroke();
  down_ = false;
}

void Plotter::spool(const std::string& text) {
  if (!spool_ || !ok()) return;
  if (std::fwrite(text.data(), 1, text.size(), spool_) != text.size())
    error_ = std::string("cannot keep the drawing: ") + std::strerror(errno);
}

bool Plotter::write_svg(std::FILE* out) {
  close_stroke();
  if (path_pen_ != 0) spool("\"/>\n");
  path_pen_ = 0;
  if (!ok()) return false;

  double x0 = -margin, x1 = margin, y0 = -margin, y1 = margin;
  if (inked_) {
    // Whole units, so that the size in millimetres is exact.
    x0 = std::floor(min_x_ - margin);
    x1 = std::ceil(max_x_ + margin);
    y0 = std::floor(min_y_ - margin);
    y1 = std::ceil(max_y_ + margin);
  }
  const std::string w = number(x1 - x0), h = number(y1 - y0);
  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      number((x1 - x0) / units_per_mm) + "mm\" height=\"" + number((y1 - y0) / units_per_mm) +
      "mm\" viewBox=\"" + number(x0) + " " + number(-y1) + " " + w + " " + h + "\">\n" +
      "<!-- HP-GL plot: 1 unit = 0.025 mm, plotter y negated -->\n"
      "<rect x=\"" +
      number(x0) + "\" y=\"" + number(-y1) + "\" width=\"" + w + "\" height=\"" + h +
      "\" fill=\"#ffffff\"/>\n" + "<g fill=\"none\" stroke-width=\"" + number(pen_width) +
      "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
  std::fputs(head.c_str(), out);

  if (std::fflush(spool_) != 0) {
    error_ = std::string("cannot keep the drawing: ") + std::strerror(errno);
    return false;
  }
  std::rewind(spool_);
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, spool_)) > 0;)
    std::fwrite(buf, 1, n, out);
  if (std::ferror(spool_)) {
    error_ = "cannot read the drawing back";
    return false;
  }
  std::fseek(spool_, 0, SEEK_END);
  std::fputs("</g>\n</svg>\n", out);
  return std::ferror(out) == 0;
}

}  // namespace pc::hpgl
