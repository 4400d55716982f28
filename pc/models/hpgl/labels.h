// Labels: text drawn in the plotter's stroke font, and what sets its size,
// direction, slant and character sets. What they set is kept in the
// plotter's state.
#pragma once
#include <cstdint>
#include <string>

namespace pc::hpgl {

class Plotter;

struct LabelState {
  // The character's size: percent of P2-P1 (SR, the default), or centimetres (SI).
  bool relative_size = true;
  double width = 0.75, height = 1.5;
  // The direction of the baseline: run and rise (DI), or percent of P2-P1 (DR).
  bool relative_direction = false;
  double run = 1, rise = 0;
  double slant = 0;  // tangent of the angle from the vertical
  int standard = 0, alternate = 0;
  bool shifted = false;     // the alternate set is in use
  std::uint8_t symbol = 0;  // SM's character, 0 when off
  int origin = 1;           // LO (the 7550A)
  bool end_drawn = true;    // a printing terminator is drawn (HP-GL/2's DT mode 0)
  // Where a carriage return goes (it moves down with each line feed), and
  // where labels last left the pen: a pen moved since then starts a new one.
  double cr_x = 0, cr_y = 0, left_x = 0, left_y = 0;
  bool placed = false;
  // UC in progress: where it started, its place in the grid, a first coordinate.
  double uc_x = 0, uc_y = 0, grid_x = 0, grid_y = 0, uc_first = 0;
  bool uc_half = false, uc_was_down = false;
  // A label line held for LO, which places it by its length.
  std::string held;
};

// SM's symbol, centred on where a vector has just put the pen.
void symbol_at(Plotter& plotter);

// Why labels could not be drawn at all (the font is missing), or empty.
std::string font_trouble();
// The font is read from this .jhf file from now on (nullptr: the installed one).
void load_font(const char* path);

}  // namespace pc::hpgl
