// Labels in the stroke font. Each character sits in a cell 1.5 widths
// across and 2 heights up, its origin the cell's lower left corner; the pen
// moves from cell to cell lifted, and each glyph is drawn solid. The glyphs
// are Hershey's Roman simplex, read from the installed font file and fitted
// to the plotter's fixed cell: cap height to the character height, ink to
// the character width.
#include "hpgl/labels.h"

extern "C" {  // the header declares C functions without saying so
#include <hersheyfont.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "hpgl/plotter.h"

namespace pc::hpgl {

namespace {

constexpr const char* installed_font = "/usr/share/hershey-fonts/rowmans.jhf";
constexpr double cap = 21;             // the font's cap height, in its units
constexpr double body = 14;            // the ink of a capital H across
constexpr double x_height = 14;        // the top of a small x
constexpr std::size_t max_held = 512;  // a line placed by LO, at most

// The font, loaded on first use. The ink of each glyph fits it to the cell.
struct Ink {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  double centre() const { return (x0 + x1) / 2; }
};
struct Font {
  hershey_font* glyphs = nullptr;
  std::array<Ink, 128> ink{};
  std::string trouble;
  ~Font() {
    if (glyphs) hershey_font_free(glyphs);
  }
};

std::mutex font_lock;
std::unique_ptr<Font> loaded;
std::string font_path = installed_font;

const Font& font() {
  std::lock_guard<std::mutex> hold(font_lock);
  if (loaded) return *loaded;
  loaded = std::make_unique<Font>();
  errno = 0;
  loaded->glyphs = hershey_jhf_font_load(font_path.c_str());
  const int why = errno;
  if (!loaded->glyphs) {
    loaded->trouble = "no stroke font: " + font_path + ": " +
                      (why ? std::strerror(why) : "not a Hershey font file");
    return *loaded;
  }
  bool any = false;
  for (int c = 33; c < 127; ++c) {
    const hershey_glyph* g = hershey_font_glyph(loaded->glyphs, std::uint8_t(c));
    Ink& k = loaded->ink[c];
    bool first = true;
    for (const hershey_path* h = g->paths; h; h = h->next)
      for (int i = 0; i < h->nverts; ++i) {
        const double x = h->verts[i].x, y = h->verts[i].y;
        if (first) k = {x, x, y, y};
        k = {std::min(k.x0, x), std::max(k.x1, x), std::min(k.y0, y), std::max(k.y1, y)};
        first = false;
        any = true;
      }
  }
  if (!any) loaded->trouble = "no stroke font: " + font_path + ": it holds no glyphs";
  return *loaded;
}

const hershey_glyph* glyph_of(const Font& f, char c) {
  return f.glyphs ? hershey_font_glyph(f.glyphs, std::uint8_t(c)) : nullptr;
}

// The characters beyond ASCII that the sets hold, drawn as an ASCII glyph
// with a mark made of another glyph.
enum class Accent : std::uint8_t {
  none,
  diaeresis,
  acute,
  grave,
  circumflex,
  tilde,
  ring,
  cedilla,
  stroke,
  turned,    // the glyph upside down
  overline,  // the mark alone, above the cap
  degree,    // the mark alone, raised
};
struct Composed {
  char16_t code;
  char base;  // 0: the mark alone
  Accent accent;
};
constexpr Composed composed[] = {
    {u'Ä', 'A', Accent::diaeresis},  {u'Ö', 'O', Accent::diaeresis}, {u'Ü', 'U', Accent::diaeresis},
    {u'ä', 'a', Accent::diaeresis},  {u'ö', 'o', Accent::diaeresis}, {u'ü', 'u', Accent::diaeresis},
    {u'¨', 0, Accent::diaeresis},    {u'É', 'E', Accent::acute},     {u'é', 'e', Accent::acute},
    {u'à', 'a', Accent::grave},      {u'è', 'e', Accent::grave},     {u'ì', 'i', Accent::grave},
    {u'ò', 'o', Accent::grave},      {u'ù', 'u', Accent::grave},     {u'Å', 'A', Accent::ring},
    {u'å', 'a', Accent::ring},       {u'Ç', 'C', Accent::cedilla},   {u'ç', 'c', Accent::cedilla},
    {u'Ñ', 'N', Accent::tilde},      {u'ñ', 'n', Accent::tilde},     {u'Ã', 'A', Accent::tilde},
    {u'ã', 'a', Accent::tilde},      {u'Õ', 'O', Accent::tilde},     {u'õ', 'o', Accent::tilde},
    {u'Ø', 'O', Accent::stroke},     {u'ø', 'o', Accent::stroke},    {u'¡', '!', Accent::turned},
    {u'¿', '?', Accent::turned},     {u'‾', 0, Accent::overline},    {u'°', 0, Accent::degree},
    {u'ê', 'e', Accent::circumflex},
};

// The character sets: what each holds at the twelve places where ISO 646's
// national sets differ from ASCII. A set whose table is not known here says
// so at those places (unknown), one that is all foreign at every place.
constexpr char variant_places[] = "#$@[\\]^`{|}~";
constexpr char16_t ascii = 0, unknown = 0xFFFF;
struct CharSet {
  int number;
  std::uint8_t models;
  bool foreign;  // every printing character outside ASCII and without a glyph
  std::array<char16_t, 12> at;
};
constexpr std::uint8_t later = m7475A | m7550A;
constexpr auto U = unknown;
constexpr CharSet sets[] = {
    {0, all_models | mHPGL2, false, {}},
    {1, all_models, false, {U, U, U, U, U, U, U, U, U, U, U, U}},
    {2, all_models, false, {U, U, U, U, U, U, U, U, U, U, U, U}},
    {3, all_models, false, {U, U, U, U, U, U, U, U, U, U, U, U}},
    {4, all_models, false, {U, U, U, U, U, U, U, U, U, U, U, U}},
    {5, later, true, {}},
    {6, later, false, {0, 0, 0, 0, u'¥', 0, 0, 0, 0, 0, 0, u'‾'}},
    {7, later, true, {}},
    {8, later, true, {}},
    {9, later, false, {0, u'¤', 0, 0, 0, 0, 0, 0, 0, 0, 0, u'‾'}},
    {30, later, false, {0, u'¤', 0, u'Ä', u'Ö', u'Å', 0, 0, u'ä', u'ö', u'å', u'‾'}},
    {31, later, false, {0, u'¤', u'É', u'Ä', u'Ö', u'Å', u'Ü', u'é', u'ä', u'ö', u'å', u'ü'}},
    {32, later, false, {0, 0, 0, u'Æ', u'Ø', u'Å', 0, 0, u'æ', u'ø', u'å', u'‾'}},
    {33, later, false, {0, 0, u'§', u'Ä', u'Ö', u'Ü', 0, 0, u'ä', u'ö', u'ü', u'ß'}},
    {34, later, false, {u'£', 0, u'à', u'°', u'ç', u'§', 0, u'µ', u'é', u'ù', u'è', u'¨'}},
    {35, later, false, {u'£', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, u'‾'}},
    {36, later, false, {u'£', 0, u'§', u'°', u'ç', u'é', 0, u'ù', u'à', u'ò', u'è', u'ì'}},
    {37, later, false, {u'£', 0, u'§', u'¡', u'Ñ', u'¿', 0, 0, u'°', u'ñ', u'ç', 0}},
    {38, later, false, {0, 0, u'§', u'Ã', u'Ç', u'Õ', 0, 0, u'ã', u'ç', u'õ', u'°'}},
    {39, later, false, {u'§', 0, 0, u'Æ', u'Ø', u'Å', 0, 0, u'æ', u'ø', u'å', u'|'}},
};

const CharSet* set_of(const Plotter& p, int number) {
  for (const CharSet& s : sets)
    if (s.number == number && (s.models & p.member().bit)) return &s;
  return nullptr;
}

// What a printing byte is in a set: its ASCII self, a character beyond
// ASCII, or unknown.
char16_t code_of(const CharSet& s, std::uint8_t c) {
  if (s.foreign) return unknown;
  if (const char* at = std::strchr(variant_places, c); at && c) {
    const char16_t v = s.at[std::size_t(at - variant_places)];
    if (v != ascii) return v;
  }
  return c;
}

// The pen's frame for a character: its origin, the baseline's direction, its size.
struct Frame {
  double x, y;    // origin
  double dx, dy;  // unit vector along the baseline
  double w, h;    // character width and height, plotter units
  double slant;
  Point at(double u, double v) const {
    u += v * slant;
    return {x + u * dx - v * dy, y + u * dy + v * dx};
  }
};

Point span(const Plotter& p) { return {p.state.p2.x - p.state.p1.x, p.state.p2.y - p.state.p1.y}; }

Frame frame_of(const Plotter& p) {
  const LabelState& l = p.state.labels;
  const Point s = span(p);
  Frame f{p.state.pen.x, p.state.pen.y, 1, 0, 0, 0, l.slant};
  const double per_cm = 10 * p.member().units_per_mm;
  if (l.relative_size) {
    f.w = l.width / 100 * s.x;
    f.h = l.height / 100 * s.y;
  } else {
    f.w = l.width * per_cm;
    f.h = l.height * per_cm;
  }
  double run = l.run, rise = l.rise;
  if (l.relative_direction) {
    run = run / 100 * s.x;
    rise = rise / 100 * s.y;
  }
  const double length = std::hypot(run, rise);
  if (length > 0 && std::isfinite(length)) {
    f.dx = run / length;
    f.dy = rise / length;
  }
  return f;
}

// The pen to a point of a label, where the plotter's numbers reach it;
// beyond them it is position overflow and the pen stays.
void go(Plotter& p, Point q) {
  if (Plotter::reachable(q))
    p.line_to(q);
  else
    p.fail(Error::overflow);
}

// A pen-up move in the character frame, from the frame's origin.
void move(Plotter& p, const Frame& f, double u, double v) {
  p.lift();
  go(p, f.at(u, v));
}

// One glyph's strokes, its font units placed by a scale and a shift (x' =
// sx*x + bx, y' = sy*y + by) into the cell's font units, and those into the
// character frame.
struct Place {
  double sx, bx, sy, by;
};
// Paths wholly above `above` are left out (the dot of an i under its accent).
void draw_glyph(Plotter& p, const Frame& f, const hershey_glyph* g, Place at, double ux, double cx,
                bool first_path_only = false, double above = cap * 2) {
  // Cell font units to the frame: the base's ink centred in the width.
  const double uy = f.h / cap;
  for (const hershey_path* h = g->paths; h; h = h->next) {
    bool high = h->nverts > 0;
    for (int i = 0; i < h->nverts; ++i) high = high && h->verts[i].y > above;
    if (high) continue;
    for (int i = 0; i < h->nverts; ++i) {
      const double fx = at.sx * h->verts[i].x + at.bx, fy = at.sy * h->verts[i].y + at.by;
      const Point q = f.at(f.w / 2 + (fx - cx) * ux, fy * uy);
      if (i == 0) {
        p.lift();
        go(p, q);
        p.lower();
      } else {
        go(p, q);
      }
    }
    p.lift();
    if (first_path_only) break;
  }
}

// Draws a character at the frame's origin; false when it has no glyph.
bool draw_character(Plotter& p, const Frame& f, char16_t code) {
  const Font& font_now = font();
  if (!font_now.glyphs) return false;
  char base = 0;
  Accent accent = Accent::none;
  if (code > 32 && code < 127) {
    base = char(code);
  } else {
    const Composed* c = std::find_if(std::begin(composed), std::end(composed),
                                     [code](const Composed& k) { return k.code == code; });
    if (c == std::end(composed)) return false;
    base = c->base;
    accent = c->accent;
  }
  const Ink none{0, body, 0, cap};
  const Ink& b = base ? font_now.ink[std::uint8_t(base)] : none;
  const hershey_glyph* bg = base ? glyph_of(font_now, base) : nullptr;
  if (base && (!bg || !bg->paths)) return false;
  const double cx = b.centre();
  const double ux = f.w / std::max(body, b.x1 - b.x0);
  const bool dotless = base == 'i' && accent != Accent::none;
  if (bg) {
    if (accent == Accent::turned)
      draw_glyph(p, f, bg, {-1, b.x0 + b.x1, -1, b.y0 + b.y1 - 7}, ux, cx);
    else
      draw_glyph(p, f, bg, {1, 0, 1, 0}, ux, cx, false, dotless ? x_height : cap * 2);
  }
  // The mark: a glyph scaled by s, its ink centred at cx and its foot at y.
  auto mark = [&](char m, double s, double x, double y, bool first_only = false) {
    const hershey_glyph* g = glyph_of(font_now, m);
    if (!g) return;
    const Ink& k = font_now.ink[std::uint8_t(m)];
    draw_glyph(p, f, g, {s, x - k.centre() * s, s, y - k.y0 * s}, ux, cx, first_only);
  };
  const double top = (dotless ? x_height : b.y1) + 3;
  switch (accent) {
    case Accent::diaeresis:
      mark('.', 1, cx - 3, base ? top : 16);
      mark('.', 1, cx + 3, base ? top : 16);
      break;
    case Accent::acute:
      mark('/', 0.25, cx, top);
      break;
    case Accent::grave:
      mark('\\', 0.3, cx, top);
      break;
    case Accent::circumflex:
      mark('^', 1.2, cx, top - 18, true);
      break;
    case Accent::tilde:
      mark('~', 0.5, cx, top);
      break;
    case Accent::ring:
      mark('o', 0.4, cx, top - 1);
      break;
    case Accent::cedilla:
      mark(',', 1, cx, -5);
      break;
    case Accent::stroke:
      mark('/', (b.y1 - b.y0 + 4) / 32, cx, b.y0 - 2);
      break;
    case Accent::overline:
      mark('_', 1, cx, cap + 2);
      break;
    case Accent::degree:
      mark('o', 0.5, cx, 13);
      break;
    case Accent::none:
    case Accent::turned:
      break;
  }
  return true;
}

// The pen moves by cells and lines along the frame.
void step(Plotter& p, const Frame& f, double cells, double lines) {
  move(p, f, cells * 1.5 * f.w, lines * 2 * f.h);
}

void line_feed(Plotter& p, const Frame& f, double lines) {
  LabelState& l = p.state.labels;
  const double dx = lines * 2 * f.h * -f.dy, dy = lines * 2 * f.h * f.dx;
  l.cr_x += dx;
  l.cr_y += dy;
  step(p, f, 0, lines);
}

void carriage_return(Plotter& p) {
  p.lift();
  p.line_to({p.state.labels.cr_x, p.state.labels.cr_y});
}

// A character of the current set at the pen, and the pen to the next cell.
void character(Plotter& p, std::uint8_t c, const char* name) {
  LabelState& l = p.state.labels;
  const Frame f = frame_of(p);
  const CharSet* s = set_of(p, l.shifted ? l.alternate : l.standard);
  const char16_t code = c >= 0x80 || !s ? unknown : code_of(*s, c);
  if (code == unknown || !draw_character(p, f, code)) p.count_not_drawn(name);
  step(p, f, 1, 0);
}

// The label's origin in the cell by LO: the line, as many cells long,
// placed around the pen.
Point origin_shift(const Plotter& p, const Frame& f, std::size_t cells) {
  const int o = p.state.labels.origin;
  const int pos = o > 10 ? o - 10 : o;
  const double away = o > 10 ? 0.5 : 0;
  const double length = cells ? cells * 1.5 * f.w - 0.5 * f.w : 0;
  double u = 0, v = 0;
  switch ((pos - 1) / 3) {
    case 0:
      u = away * f.w;
      break;
    case 1:
      u = -length / 2;
      break;
    default:
      u = -length - away * f.w;
      break;
  }
  switch ((pos - 1) % 3) {
    case 0:
      v = away * f.h;
      break;
    case 1:
      v = -f.h / 2;
      break;
    default:
      v = -f.h - away * f.h;
      break;
  }
  return {u, v};
}

bool held_origin(const Plotter& p) { return p.state.labels.origin != 1; }

void byte(Plotter& p, std::uint8_t c);

// A line held for LO goes on paper, placed by its length.
void place_held(Plotter& p) {
  LabelState& l = p.state.labels;
  if (l.held.empty()) return;
  std::string line = std::exchange(l.held, {});
  std::size_t cells = 0;
  for (unsigned char c : line) {
    if (c == 8)
      cells -= cells > 0;
    else if (c >= 32 && c != 127)
      ++cells;
  }
  const Frame f = frame_of(p);
  const Point shift = origin_shift(p, f, cells);
  const Point start = p.state.pen;
  move(p, f, shift.x, shift.y);
  const int keep = l.origin;
  l.origin = 1;
  for (unsigned char c : line) byte(p, c);
  l.origin = keep;
  // Placed left of the pen, the next label goes on from here; else from where it began.
  const int pos = keep > 10 ? keep - 10 : keep;
  if (pos > 3) {
    p.lift();
    p.line_to(start);
  } else {
    const Frame g = frame_of(p);
    move(p, g, -shift.x, -shift.y);
  }
}

// One byte of a label: a character of the current set, or a control character.
void byte(Plotter& p, std::uint8_t c) {
  LabelState& l = p.state.labels;
  const bool placing = c == 10 || c == 13;
  if (held_origin(p)) {
    if (!placing) {
      if (l.held.size() >= max_held) place_held(p);
      l.held += char(c);
      return;
    }
    place_held(p);
  }
  switch (c) {
    case 8:  // BS
      step(p, frame_of(p), -1, 0);
      break;
    case 10:  // LF
      line_feed(p, frame_of(p), -1);
      break;
    case 13:  // CR
      carriage_return(p);
      break;
    case 14:  // SO
      l.shifted = true;
      break;
    case 15:  // SI
      l.shifted = false;
      break;
    case 32:
      step(p, frame_of(p), 1, 0);
      break;
    default:
      if (c > 32 && c != 127)
        character(p, c, "LB");
      else
        p.count_not_drawn("LB");
      break;
  }
}

void label_begin(Plotter& p) {
  LabelState& l = p.state.labels;
  if (!l.placed || l.left_x != p.state.pen.x || l.left_y != p.state.pen.y) {
    l.cr_x = p.state.pen.x;
    l.cr_y = p.state.pen.y;
  }
  l.placed = true;
  l.uc_was_down = p.state.down;
  p.lift();
}

void label_text(Plotter& p, std::uint8_t c) {
  // ETX only ends the label; another terminator also acts or is drawn.
  if (c == p.state.label_end && (c == 0x03 || !p.state.labels.end_drawn)) return;
  byte(p, c);
}

void label_end(Plotter& p, const Params&) {
  LabelState& l = p.state.labels;
  place_held(p);
  p.lift();
  l.left_x = p.state.pen.x;
  l.left_y = p.state.pen.y;
  if (l.uc_was_down) p.lower();
}

// The carriage-return point follows the pen where the direction changes.
void new_direction(Plotter& p) {
  LabelState& l = p.state.labels;
  l.cr_x = l.left_x = p.state.pen.x;
  l.cr_y = l.left_y = p.state.pen.y;
  l.placed = true;
}

bool pair_or_none(Plotter& p, const Params& n) {
  if (n.count == 0) return false;
  if (n.count != 2 || n.too_many) {
    p.fail(Error::wrong_count);
    return false;
  }
  return true;
}

bool in_range(Plotter& p, double v, double limit) {
  if (std::fabs(v) <= limit) return true;
  p.fail(Error::out_of_range);
  return false;
}

void select_set(Plotter& p, const Params& n, int LabelState::*which) {
  if (n.too_many || n.count > 1) {
    p.fail(Error::wrong_count);
    return;
  }
  const int number = n.count ? int(std::trunc(n[0])) : 0;
  // The 7470A takes a set it lacks as a parameter out of range (error 3).
  if (!set_of(p, number)) {
    p.fail(p.member().bit == m7470A ? Error::out_of_range : Error::unknown_set);
    return;
  }
  p.state.labels.*which = number;
}

void size(Plotter& p, const Params& n, bool relative) {
  LabelState& l = p.state.labels;
  if (!pair_or_none(p, n)) {
    if (n.count) return;
    l.relative_size = relative;
    if (relative) {
      l.width = 0.75;
      l.height = 1.5;
    } else {
      // The default on the paper: the relative size on the usual scaling
      // points, larger on the large sheets (A3 and B).
      const bool large = p.paper() == Paper::a3 || p.paper() == Paper::tabloid;
      l.width = large ? 0.285 : 0.187;
      l.height = large ? 0.375 : 0.269;
    }
    return;
  }
  if (!in_range(p, n[0], 128) || !in_range(p, n[1], 128)) return;
  l.relative_size = relative;
  l.width = n[0];
  l.height = n[1];
}

void direction(Plotter& p, const Params& n, bool relative) {
  LabelState& l = p.state.labels;
  double run = 1, rise = 0;
  if (pair_or_none(p, n)) {
    run = n[0];
    rise = n[1];
    if (run == 0 && rise == 0) {
      p.fail(Error::out_of_range);
      return;
    }
  } else if (n.count) {
    return;
  }
  l.relative_direction = relative;
  l.run = run;
  l.rise = rise;
  new_direction(p);
}

// UC: pen control values and moves on the character's grid (4 across the
// width, 8 up the height), then the pen to the next cell.
void uc_begin(Plotter& p) {
  LabelState& l = p.state.labels;
  l.uc_was_down = p.state.down;
  l.uc_x = p.state.pen.x;
  l.uc_y = p.state.pen.y;
  l.grid_x = l.grid_y = 0;
  l.uc_half = false;
  p.lift();
}

Frame uc_frame(const Plotter& p) {
  Frame f = frame_of(p);
  f.x = p.state.labels.uc_x;
  f.y = p.state.labels.uc_y;
  return f;
}

void uc_number(Plotter& p, double v) {
  LabelState& l = p.state.labels;
  if (std::fabs(v) >= 99) {
    if (std::fabs(v) >= 128) {
      p.fail(Error::out_of_range);
      return;
    }
    l.uc_half = false;
    if (v > 0)
      p.lower();
    else
      p.lift();
    return;
  }
  if (!l.uc_half) {
    l.uc_first = v;
    l.uc_half = true;
    return;
  }
  l.uc_half = false;
  l.grid_x += l.uc_first;
  l.grid_y += v;
  const Frame f = uc_frame(p);
  go(p, f.at(l.grid_x * f.w / 4, l.grid_y * f.h / 8));
}

void uc_end(Plotter& p, const Params&) {
  LabelState& l = p.state.labels;
  if (l.uc_half) p.fail(Error::wrong_count);
  const Frame f = uc_frame(p);
  move(p, f, 1.5 * f.w, 0);
  if (l.uc_was_down) p.lower();
}

void character_plot(Plotter& p, const Params& n) {
  const Frame f = frame_of(p);
  const bool was_down = p.state.down;
  if (n.count == 0) {
    carriage_return(p);
    line_feed(p, frame_of(p), -1);
  } else if (n.count != 2 || n.too_many) {
    p.fail(Error::wrong_count);
    return;
  } else {
    if (!in_range(p, n[0], 32768) || !in_range(p, n[1], 32768)) return;
    line_feed(p, f, n[1]);
    step(p, frame_of(p), n[0], 0);
  }
  if (was_down) p.lower();
}

constexpr Instruction rows[] = {
    // The label terminator: ETX unless another character is given.
    // NUL and ESC cannot end a label: the old terminator stays.
    {"DT", all_models, Takes::character,
     [](Plotter& p, const Params& n) {
       const std::uint8_t c = n.has_character ? n.character : 0x03;
       if (c == 0 || c == 0x1B) return p.fail(Error::out_of_range);
       p.state.label_end = c;
     }},
    {"LB", all_models, Takes::text, label_end, label_begin, nullptr, nullptr, label_text},
    {"CS", all_models, Takes::numbers,
     [](Plotter& p, const Params& n) { select_set(p, n, &LabelState::standard); }},
    {"CA", all_models, Takes::numbers,
     [](Plotter& p, const Params& n) { select_set(p, n, &LabelState::alternate); }},
    {"SS", all_models, Takes::numbers,
     [](Plotter& p, const Params&) { p.state.labels.shifted = false; }},
    {"SA", all_models, Takes::numbers,
     [](Plotter& p, const Params&) { p.state.labels.shifted = true; }},
    {"SI", all_models, Takes::numbers, [](Plotter& p, const Params& n) { size(p, n, false); }},
    {"SR", all_models, Takes::numbers, [](Plotter& p, const Params& n) { size(p, n, true); }},
    {"SL", all_models, Takes::numbers,
     [](Plotter& p, const Params& n) {
       if (n.count > 1 || n.too_many) return p.fail(Error::wrong_count);
       const double t = n.count ? n[0] : 0;
       if (in_range(p, t, 128)) p.state.labels.slant = t;
     }},
    {"DI", all_models, Takes::numbers, [](Plotter& p, const Params& n) { direction(p, n, false); }},
    {"DR", all_models, Takes::numbers, [](Plotter& p, const Params& n) { direction(p, n, true); }},
    {"CP", all_models, Takes::numbers, character_plot},
    {"UC", all_models, Takes::stream, uc_end, uc_begin, nullptr, uc_number},
    // SM: a printing character (not ;) draws at each point; none turns it off.
    {"SM", all_models, Takes::character,
     [](Plotter& p, const Params& n) {
       const std::uint8_t c = n.has_character ? n.character : 0;
       p.state.labels.symbol = c > 32 && c < 127 ? c : 0;
     }},
    // LO: where the label lies around the pen, on the 7550A.
    {"LO", m7550A, Takes::numbers,
     [](Plotter& p, const Params& n) {
       if (n.count > 1 || n.too_many) return p.fail(Error::wrong_count);
       const int o = n.count ? int(std::trunc(n[0])) : 1;
       if ((o >= 1 && o <= 9) || (o >= 11 && o <= 19))
         p.state.labels.origin = o;
       else
         p.fail(Error::out_of_range);
     }},
};

}  // namespace

void symbol_at(Plotter& p) {
  LabelState& l = p.state.labels;
  if (!l.symbol) return;
  const Point at = p.state.pen;
  const bool was_down = p.state.down;
  Frame f = frame_of(p);
  // The character's middle on the point.
  p.lift();
  const Frame centre = f;
  f.x = centre.at(-f.w / 2, -f.h / 2).x;
  f.y = centre.at(-f.w / 2, -f.h / 2).y;
  const CharSet* s = set_of(p, l.shifted ? l.alternate : l.standard);
  const char16_t code = s ? code_of(*s, l.symbol) : unknown;
  if (code == unknown || !draw_character(p, f, code)) p.count_not_drawn("SM");
  p.lift();
  p.line_to(at);
  if (was_down) p.lower();
}

std::string font_trouble() {
  const Font& f = font();
  return f.trouble;
}

void load_font(const char* path) {
  std::lock_guard<std::mutex> hold(font_lock);
  loaded.reset();
  font_path = path ? path : installed_font;
}

std::span<const Instruction> label_instructions() { return rows; }

}  // namespace pc::hpgl
