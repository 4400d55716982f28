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

// Cuts the segment to the rectangle (Liang and Barsky); false when nothing of
// it is inside. An end inside is left exactly as it was.
bool clip(double& x0, double& y0, double& x1, double& y1, double left, double bottom, double right,
          double top) {
  const double dx = x1 - x0, dy = y1 - y0;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - left, right - x0, y0 - bottom, top - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double t = q[i] / p[i];
    if (p[i] < 0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
  }
  const double sx = x0, sy = y0;
  if (t1 < 1) {
    x1 = sx + t1 * dx;
    y1 = sy + t1 * dy;
  }
  if (t0 > 0) {
    x0 = sx + t0 * dx;
    y0 = sy + t0 * dy;
  }
  return true;
}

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

std::string Figures::text() const {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "%llu instructions, %.3f m pen down, %.3f m pen up, %.3f s of plotting, %llu "
                "bytes lost, %llu moves clipped",
                static_cast<unsigned long long>(instructions), pen_down_m, pen_up_m, seconds,
                static_cast<unsigned long long>(bytes_lost),
                static_cast<unsigned long long>(clipped));
  return buf;
}

Plotter::Plotter(Paper paper) : paper_(paper), sheet_(sheet_of(paper)) {
  spool_ = std::tmpfile();
  travel_ = std::tmpfile();
  if (!spool_ || !travel_)
    error_ = std::string("no temporary file for the drawing: ") + std::strerror(errno);
}

Plotter::~Plotter() {
  if (spool_) std::fclose(spool_);
  if (travel_) std::fclose(travel_);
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
      ++figures_.instructions;
      if (name_[0] != 'O') instructed_ = true;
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
    if (!down_) {
      if (pen_ > 0) dot_pending_ = true;  // ink at the point even without a move
      spend(pen_drop_s);
    }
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
    speed_ = top_speed_cm_s;
    initialised_ = true;
  } else if (name == "VS") {
    // No number (or 0) is the fastest; the pen goes no faster than that.
    double v = numbers_.empty() ? 0 : numbers_[0];
    speed_ = v <= 0 || v > top_speed_cm_s ? top_speed_cm_s : v;
  } else if (name == "OI") {
    answer("7475A");
  } else if (name == "OS") {
    // Pen down (1), initialised since the last reading (8), ready for data (16).
    answer(std::to_string((down_ ? 1 : 0) | (initialised_ ? 8 : 0) | 16));
    initialised_ = false;
  } else if (name == "OH") {
    if (paper_ == Paper::none)
      answer("-32768,-32768,32767,32767");
    else
      answer("0,0," + integer(sheet_.clip_x) + "," + integer(sheet_.clip_y));
  } else if (name == "OA") {
    answer(integer(std::round(x_)) + "," + integer(std::round(y_)) + "," + (down_ ? "1" : "0"));
  } else if (name == "OE") {
    answer("0");
  } else if (name == "OF") {
    answer("40,40");
  } else if (name == "SP") {
    // The pen is lifted to be changed; SP0 (or no number) puts it away.
    pen_up();
    double n = numbers_.empty() ? 0 : numbers_[0];
    pen_ = n < 1 ? 0 : n > 255 ? 255 : int(n);
  }
  // Everything else is read past.
}

void Plotter::move_to(double x, double y) {
  const double length = std::hypot(x - x_, y - y_);
  const double metres = length / units_per_mm / 1000.0;
  if (down_) {
    figures_.pen_down_m += metres;
    spend(length / (speed_ * 10 * units_per_mm));
  } else {
    figures_.pen_up_m += metres;
    spend(length / (top_speed_cm_s * 10 * units_per_mm));
    if (length > 0) travel(x_, y_, x, y);
  }
  if (down_ && pen_ > 0) {
    double ax = x_, ay = y_, bx = x, by = y;
    const bool clipping = paper_ != Paper::none;
    if (clipping && !clip(ax, ay, bx, by, 0, 0, sheet_.clip_x, sheet_.clip_y)) {
      // All of it beyond the limits: the pen stays up there.
      ++figures_.clipped;
      stroke_open_ = false;
      dot_pending_ = false;
    } else {
      const bool cut_start = ax != x_ || ay != y_, cut_end = bx != x || by != y;
      if (cut_start) stroke_open_ = false;
      if (!stroke_open_) {
        ink(ax, ay);
        stroke_open_ = true;
      }
      spool(" L " + point(bx, by));
      dot_pending_ = false;
      if (bx < min_x_) min_x_ = bx;
      if (bx > max_x_) max_x_ = bx;
      if (by < min_y_) min_y_ = by;
      if (by > max_y_) max_y_ = by;
      if (cut_start || cut_end) ++figures_.clipped;
      if (cut_end) stroke_open_ = false;
    }
  }
  x_ = x;
  y_ = y;
}

// A pen-up move, kept as two points for the faint layer.
void Plotter::travel(double x0, double y0, double x1, double y1) {
  if (!travel_ || !ok()) return;
  const double v[4] = {x0, y0, x1, y1};
  if (std::fwrite(v, sizeof v, 1, travel_) != 1)
    error_ = std::string("cannot keep the drawing: ") + std::strerror(errno);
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
    // Lowered and lifted in place: a dot of ink, unless beyond the limits.
    if (paper_ != Paper::none && (x_ < 0 || y_ < 0 || x_ > sheet_.clip_x || y_ > sheet_.clip_y)) {
      ++figures_.clipped;
    } else {
      ink(x_, y_);
      spool(" L " + point(x_, y_));
    }
    dot_pending_ = false;
  }
  stroke_open_ = false;
}

void Plotter::pen_up() {
  close_stroke();
  if (down_) spend(pen_lift_s);
  down_ = false;
}

void Plotter::spool(const std::string& text) {
  if (!spool_ || !ok()) return;
  if (std::fwrite(text.data(), 1, text.size(), spool_) != text.size())
    error_ = std::string("cannot keep the drawing: ") + std::strerror(errno);
}

bool Plotter::write_svg(std::FILE* out, const std::string& metadata) {
  close_stroke();
  if (path_pen_ != 0) spool("\"/>\n");
  path_pen_ = 0;
  if (!ok()) return false;

  double x0 = -margin, x1 = margin, y0 = -margin, y1 = margin;
  std::string width, height;
  if (paper_ != Paper::none) {
    // The sheet, with the limits centred on it.
    const double w = sheet_.width_mm * units_per_mm, h = sheet_.height_mm * units_per_mm;
    x0 = -(w - sheet_.clip_x) / 2;
    x1 = x0 + w;
    y0 = -(h - sheet_.clip_y) / 2;
    y1 = y0 + h;
    width = number(sheet_.width_mm);
    height = number(sheet_.height_mm);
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
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      width + "mm\" height=\"" + height + "mm\" viewBox=\"" + number(x0) + " " + number(-y1) + " " +
      w + " " + h + "\">\n" + "<!-- HP-GL plot: 1 unit = 0.025 mm, plotter y negated -->\n";
  if (!metadata.empty()) head += "<metadata>" + metadata + "</metadata>\n";
  // The sheet's edge is drawn, so that it shows on a white page too.
  head += "<rect x=\"" + number(x0) + "\" y=\"" + number(-y1) + "\" width=\"" + w + "\" height=\"" +
          h + "\" fill=\"#ffffff\"" +
          (paper_ != Paper::none ? " stroke=\"#909090\" stroke-width=\"16\"" : "") + "/>\n";
  if (paper_ != Paper::none)
    head += "<rect id=\"hard-clip\" x=\"0\" y=\"" + number(-sheet_.clip_y) + "\" width=\"" +
            number(sheet_.clip_x) + "\" height=\"" + number(sheet_.clip_y) +
            "\" fill=\"none\" stroke=\"#6090d0\" stroke-width=\"6\" stroke-dasharray=\"60 40\"/>\n";
  std::fputs(head.c_str(), out);

  if (std::fflush(spool_) != 0 || std::fflush(travel_) != 0) {
    error_ = std::string("cannot keep the drawing: ") + std::strerror(errno);
    return false;
  }

  // The pen-up moves, cut where the pen must stop: at the limits, or at the
  // paper shown.
  const double left = paper_ != Paper::none ? 0 : x0, bottom = paper_ != Paper::none ? 0 : y0,
               right = paper_ != Paper::none ? sheet_.clip_x : x1,
               top = paper_ != Paper::none ? sheet_.clip_y : y1;
  std::rewind(travel_);
  bool open = false;
  double last_x = 0, last_y = 0;
  for (double v[4]; std::fread(v, sizeof v, 1, travel_) == 1;) {
    if (!clip(v[0], v[1], v[2], v[3], left, bottom, right, top)) continue;
    std::string step;
    if (!open) {
      step =
          "<g id=\"pen-up\" fill=\"none\" stroke=\"#3070d0\" stroke-opacity=\"0.45\" "
          "stroke-width=\"10\" stroke-dasharray=\"40 30\">\n<path d=\"M " +
          point(v[0], v[1]);
      open = true;
    } else if (v[0] != last_x || v[1] != last_y) {
      step = " M " + point(v[0], v[1]);
    }
    step += " L " + point(v[2], v[3]);
    std::fputs(step.c_str(), out);
    last_x = v[2];
    last_y = v[3];
  }
  if (std::ferror(travel_)) {
    error_ = "cannot read the drawing back";
    return false;
  }
  if (open) std::fputs("\"/>\n</g>\n", out);
  std::fseek(travel_, 0, SEEK_END);

  std::fputs(("<g fill=\"none\" stroke-width=\"" + number(pen_width) +
              "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n")
                 .c_str(),
             out);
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
