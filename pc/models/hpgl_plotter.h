// An HP-GL pen plotter: interprets the instruction stream it is sent and
// hands what the pen puts on paper to a drawing (drawing.h). It also keeps
// the time its mechanics take and answers the output instructions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "drawing.h"

namespace pc::hpgl {

// Plotter units per millimetre (one unit is 0.025 mm).
constexpr double units_per_mm = 40.0;
// Paper shown around the ink on every side, in plotter units (10 mm), when
// no sheet is set.
constexpr double margin = 400.0;

// The mechanics of an HP 7475A: the fastest pen travel (also the default of
// VS and the speed of every pen-up move), and the time to lift or lower the pen.
constexpr double top_speed_cm_s = 38.1;
constexpr double pen_lift_s = 0.05;
constexpr double pen_drop_s = 0.05;

// The sheet in the plotter, landscape, and the hard-clip limits on it: the
// pen reaches 0 to clip_x by 0 to clip_y units, centred on the sheet.
enum class Paper { none, a4, a3, letter };
struct Sheet {
  double width_mm = 0, height_mm = 0;
  double clip_x = 0, clip_y = 0;  // plotter units
};
Sheet sheet_of(Paper paper);

// Cuts the segment to the rectangle; false when nothing of it is inside. An
// end inside is left exactly as it was.
bool clip(double& x0, double& y0, double& x1, double& y1, double left, double bottom, double right,
          double top);

// What a plot cost, for the report at the end.
struct Figures {
  std::uint64_t instructions = 0;
  // pen_down_m is ink: pen-down moves as far as they lie inside the hard-clip
  // limits; commanded_down_m is their whole length as sent. pen_up_m is the
  // carriage's travel with the pen up, there too.
  double pen_down_m = 0, commanded_down_m = 0, pen_up_m = 0;
  double seconds = 0;            // the mechanics alone here; the line's front adds its waits
  std::uint64_t clipped = 0;     // pen-down moves cut at the hard-clip limits
  std::uint64_t bytes_lost = 0;  // arrived while the buffer was full
  std::string text() const;      // one line, for standard error and the drawing's metadata
};

// Understands IN, PU, PD, PA, PR, SP, VS and the output instructions OI, OS,
// OH, OA, OE and OF (whose answers are collected for the line); every other
// instruction is read past, labels and escape sequences included.
// Coordinates are plotter units. The pen starts up at the origin, absolute,
// with pen 1 in the holder. The ink is cut at the sheet's hard-clip limits.
class Plotter {
 public:
  explicit Plotter(Drawing& drawing, Paper paper = Paper::none);
  Plotter(const Plotter&) = delete;
  Plotter& operator=(const Plotter&) = delete;

  // A parameter's digits first, before the states are told apart: most of
  // what comes is coordinates.
  void put(std::uint8_t byte) {
    if (state_ == State::params && ((byte >= '0' && byte <= '9') || byte == '.')) [[likely]] {
      if (token_size_ < max_token) {
        token_[token_size_++] = char(byte);
        if (byte == '.') {
          token_point_ = true;
        } else {
          token_digits_ = true;
          token_whole_ = token_whole_ * 10 + (byte - '0');
        }
      }
      return;
    }
    put_other(byte);
  }
  void end();  // end of the stream: the last instruction may lack its terminator

  // The time the mechanics took for the bytes put since the last call, in seconds.
  double take_time() {
    double t = time_;
    time_ = 0;
    return t;
  }
  // The answer the plotter has to send back (it ends in CR), taken from its
  // output buffer; empty when none came since the last call.
  std::string take_answer() { return std::exchange(answer_, {}); }
  bool answered() const { return !answer_.empty(); }
  bool pen_down() const { return down_; }
  // Whether any instruction but the output instructions came: a plotter only
  // asked questions has nothing to show.
  bool instructed() const { return instructed_; }
  const Figures& figures() const { return figures_; }

  Paper paper() const { return paper_; }
  // A dot of a pen lowered and not moved goes on paper now: called before
  // the drawing so far is written.
  void flush_ink() { close_stroke(); }

 private:
  enum class State { idle, mnemonic, params, quoted, label, char_param, escape, escape_params };
  [[gnu::noinline]] void put_other(std::uint8_t byte);  // every byte but a parameter's digit
  void begin();
  void execute();
  void finish_number();
  void move_to(double x, double y);
  void close_stroke();
  void pen_up();
  void carry(double length, bool pen_down);  // the carriage moves inside the limits
  bool outside(double x, double y) const;    // beyond the hard-clip limits
  // The output buffer holds one answer, as on HP's plotters: a new one
  // takes the place of one that was not taken.
  void answer(const std::string& text) { answer_ = text + "\r"; }
  void spend(double seconds) {
    time_ += seconds;
    figures_.seconds += seconds;
  }

  Drawing& drawing_;
  Paper paper_;
  Sheet sheet_;
  State state_ = State::idle;
  char name_[2] = {0, 0};
  // The number being read, as its characters (a sign, digits and points, up
  // to max_token of them) and, while it has no point, its digits' value.
  static constexpr std::size_t max_token = 40;
  char token_[max_token + 1];
  std::size_t token_size_ = 0;
  bool token_digits_ = false, token_point_ = false;
  std::uint64_t token_whole_ = 0;
  void clear_token() {
    token_size_ = 0;
    token_digits_ = token_point_ = false;
    token_whole_ = 0;
  }
  // The numbers of the instruction so far: a pair at most for those that
  // plot as they come, a few for the others.
  static constexpr std::size_t max_numbers = 8;
  double numbers_[max_numbers];
  std::size_t count_ = 0;
  bool point_list_ = false;        // the instruction takes coordinate pairs
  std::uint8_t label_end_ = 0x03;  // ETX ends a label unless DT sets another
  int escape_len_ = 0;

  double x_ = 0, y_ = 0;
  // Where the carriage is: the pen stays inside the limits, waiting where a
  // move left them, lifted while a pen-down move is beyond them.
  double carriage_x_ = 0, carriage_y_ = 0;
  bool held_up_ = false;
  bool down_ = false, relative_ = false;
  int pen_ = 1;
  double speed_ = top_speed_cm_s;  // pen-down speed set by VS
  bool stroke_open_ = false, dot_pending_ = false;
  bool initialised_ = true;  // status bit 3, until the status is read
  bool instructed_ = false;

  double time_ = 0;
  std::string answer_;
  Figures figures_;
};

}  // namespace pc::hpgl
