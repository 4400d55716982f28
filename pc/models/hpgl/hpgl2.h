// HP-GL/2, the language of HP's later plotters, as a model of the family:
// what its own instructions set (pen widths, polygon mode, encoded
// polylines, Bézier curves, user line types), kept in the plotter's state.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc::hpgl {

// A move gathered in polygon mode, in plotter units; a pen-up move begins
// another ring of the polygon.
struct PolygonMove {
  double x = 0, y = 0;
  bool down = false;
};

struct Hpgl2State {
  // Pen widths (PW) in millimetres, each pen its own; WU1 gives them as a
  // percentage of the distance from P1 to P2, turned to millimetres then.
  bool relative_width = false;
  std::array<double, 9> width_mm{};
  int pens = 8;  // NP
  // Polygon mode (PM): the polygon buffer, from where the pen was when it
  // began, and where the ring being gathered began.
  bool polygon_mode = false;
  double ring_x = 0, ring_y = 0;
  std::vector<PolygonMove> polygon;
  // PE: the flag that applies to the next number, the next pair's, and the
  // numbers' form (base 32 in 7-bit mode, fractional bits).
  std::uint8_t pe_flag = 0;
  bool pe_up = false, pe_absolute = false, pe_seven_bit = false;
  int pe_fraction = 0;
  std::uint64_t pe_value = 0;
  int pe_digits = 0;
  bool pe_half = false;
  double pe_x = 0;
  // BZ and BR: the numbers of the curve being read.
  std::array<double, 6> curve{};
  int curve_count = 0;
  bool curve_relative = false;
  // UL: each line type's pattern, percentages of its length (up to 20 parts).
  std::array<std::array<double, 20>, 9> user_pattern{};
  std::array<int, 9> user_parts{};
  // LT as it was before the last LT (LT99 goes back to it).
  bool was_solid = true;
  int was_type = 0;
  double was_percent = 4;
};

}  // namespace pc::hpgl
