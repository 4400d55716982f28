// An HP-GL pen plotter: interprets the instruction stream it is sent and
// draws what the pen would put on paper as an SVG document at true size.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pc::hpgl {

// Plotter units per millimetre (one unit is 0.025 mm).
constexpr double units_per_mm = 40.0;
// Paper shown around the ink on every side, in plotter units (10 mm).
constexpr double margin = 400.0;

// Understands IN, PU, PD, PA, PR, SP and VS (speed, which changes nothing on
// paper); every other instruction is read past, labels and escape sequences
// included. Coordinates are plotter units. The pen starts up at the origin,
// absolute, with pen 1 in the holder.
class Plotter {
 public:
  Plotter();
  ~Plotter();
  Plotter(const Plotter&) = delete;
  Plotter& operator=(const Plotter&) = delete;

  void put(std::uint8_t byte);
  void end();  // end of the stream: the last instruction may lack its terminator

  // The drawing so far, spooled to an anonymous temporary file so that memory
  // stays flat. False (with the reason in error()) once spooling has failed.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The whole SVG document: the paper is the bounding box of the ink with
  // the margin around it, widened to whole units (a margin around the origin
  // when nothing was drawn);
  // SVG's y runs down, so y is negated. False when out or the spool fails.
  bool write_svg(std::FILE* out);

 private:
  enum class State { idle, mnemonic, params, quoted, label, char_param, escape, escape_params };
  void begin();
  void execute();
  void finish_number();
  void move_to(double x, double y);
  void close_stroke();
  void pen_up();
  void ink(double x, double y);
  void spool(const std::string& text);

  State state_ = State::idle;
  char name_[2] = {0, 0};
  std::string token_;
  std::vector<double> numbers_;
  bool point_list_ = false;        // the instruction takes coordinate pairs
  std::uint8_t label_end_ = 0x03;  // ETX ends a label unless DT sets another
  int escape_len_ = 0;

  double x_ = 0, y_ = 0;
  bool down_ = false, relative_ = false;
  int pen_ = 1;
  bool stroke_open_ = false, dot_pending_ = false;
  int path_pen_ = 0;  // pen of the open <path> element, 0 = none open

  bool inked_ = false;
  double min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;

  std::FILE* spool_ = nullptr;
  std::string error_;
};

}  // namespace pc::hpgl
