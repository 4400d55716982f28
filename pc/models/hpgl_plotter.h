// An HP-GL pen plotter, the HP 7475A: the first plotter model
// (plotter_model.h). It interprets the instruction stream it is sent and
// hands what the pen puts on paper to a drawing (drawing.h). It also keeps
// the time its mechanics take and answers the output instructions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "plotter_model.h"

namespace pc::hpgl {

using plot::Figures;
using plot::Paper;
using plot::Sheet;
using plot::units_per_mm;

// The mechanics of an HP 7475A: the fastest pen travel (also the default of
// VS and the speed of every pen-up move), and the time to lift or lower the pen.
constexpr double top_speed_cm_s = 38.1;
constexpr double pen_lift_s = 0.05;
constexpr double pen_drop_s = 0.05;

// The 7475A's hard-clip limits on each sheet, centred on it.
Sheet sheet_of(Paper paper);

// Understands IN, PU, PD, PA, PR, SP, VS and the output instructions OI, OS,
// OH, OA, OE and OF (whose answers are collected for the line); every other
// instruction is read past, labels and escape sequences included.
// Coordinates are plotter units. The pen starts up at the origin, absolute,
// with pen 1 in the holder. The ink is cut at the sheet's hard-clip limits.
class Plotter final : public plot::Language {
 public:
  explicit Plotter(Drawing& drawing, Paper paper = Paper::none);
  Plotter(const Plotter&) = delete;
  Plotter& operator=(const Plotter&) = delete;

  // A parameter's digits first, before the states are told apart: most of
  // what comes is coordinates.
  void put(std::uint8_t byte) override {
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
  void put(const std::uint8_t* bytes, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) put(bytes[i]);
  }
  void end() override;

  double take_time() override {
    double t = time_;
    time_ = 0;
    return t;
  }
  std::string take_answer() override { return std::exchange(answer_, {}); }
  bool answered() const override { return !answer_.empty(); }
  bool pen_down() const { return down_; }
  bool instructed() const override { return instructed_; }
  const Figures& figures() const override { return figures_; }

  const Sheet& sheet() const override { return sheet_; }
  void flush_ink() override { close_stroke(); }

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
