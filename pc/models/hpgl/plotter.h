// An HP-GL pen plotter of HP's 7440A, 7470A, 7475A and 7550A family
// (plotter_model.h): it reads the instruction stream it is sent, looks each
// instruction up in the rows its model knows (instruction.h) and hands what
// the pen puts on paper to a drawing (drawing.h). It also keeps the time
// its mechanics take and answers the output instructions. An instruction
// the model does not know is counted and otherwise ignored, as the plotter
// does.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "hpgl/instruction.h"
#include "hpgl/labels.h"
#include "hpgl/shapes.h"
#include "plotter_model.h"

namespace pc::hpgl {

using plot::Figures;
using plot::Paper;
using plot::Sheet;
using plot::units_per_mm;

// A member of the family: what tells it from the others.
struct Spec {
  const char* identity;   // the answer to OI
  std::uint8_t bit;       // its ModelBit
  double top_speed_cm_s;  // the fastest pen travel, the default of VS, every pen-up move
  double pen_lift_s, pen_drop_s;
  Sheet (*sheet_of)(Paper);  // its hard-clip limits on each sheet
};

extern const Spec k7475A;

// The 7475A's mechanics, as the line's tests know them.
constexpr double top_speed_cm_s = 38.1;
constexpr double pen_lift_s = 0.05;
constexpr double pen_drop_s = 0.05;

// The 7475A's hard-clip limits on each sheet, centred on it.
Sheet sheet_of(Paper paper);

struct Point {
  double x = 0, y = 0;
};

// What the instructions set, as IN leaves it; each group keeps its own part.
struct State {
  Point pen;     // plotter units
  Point p1, p2;  // the scaling points, plotter units
  bool down = false, relative = false;
  int pen_number = 1;
  double speed = top_speed_cm_s;  // pen-down speed set by VS
  std::uint8_t label_end = 0x03;  // ETX ends a label unless DT sets another
  Error error = Error::none;
  LabelState labels;
  ShapeState shapes;
};

class Plotter : public plot::Language {
 public:
  Plotter(const Spec& spec, Drawing& drawing, Paper paper);
  Plotter(const Plotter&) = delete;
  Plotter& operator=(const Plotter&) = delete;

  // A parameter's digits first, before the states are told apart: most of
  // what comes is coordinates.
  void put(std::uint8_t byte) override {
    if (read_ == Read::params && ((byte >= '0' && byte <= '9') || byte == '.')) [[likely]] {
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
  bool pen_down() const { return state.down; }
  bool instructed() const override { return instructed_; }
  const Figures& figures() const override { return figures_; }
  std::string not_drawn() const override;

  const Sheet& sheet() const override { return sheet_; }
  void flush_ink() override { close_stroke(); }

  // What the instructions work with.
  State state;
  const Spec& spec() const { return spec_; }
  Paper paper() const { return paper_; }
  // The plotter as IN leaves it.
  void initialise();
  // User units (SC) to plotter units and back; the same while not scaled.
  Point to_plotter(Point user) const { return user; }
  Point to_user(Point plotter) const { return plotter; }
  // The pen: lifted, lowered, and moved to a point in plotter units as it
  // is; pen_to() draws with the line type, line_to() solid.
  void lift();
  void lower();
  void pen_to(Point p);
  void line_to(Point p);
  // The output buffer holds one answer, as on HP's plotters: a new one takes
  // the place of one that was not taken.
  void answer(const std::string& text) { answer_ = text + "\r"; }
  void fail(Error e) { state.error = e; }
  // What a known instruction could not draw (a character without a glyph),
  // counted by its name with the instructions not known.
  void count_not_drawn(const char* name) { ++unknown_[(name[0] - 'A') * 26 + (name[1] - 'A')]; }
  bool initialised_since_status = true;  // status bit 3, until the status is read

 private:
  enum class Read { idle, mnemonic, params, quoted, text, character, escape, escape_params };
  [[gnu::noinline]] void put_other(std::uint8_t byte);  // every byte but a parameter's digit
  static Read read_of(char a, char b);
  void named();
  void finish();
  void finish_number();
  void close_stroke();
  void carry(double length, bool pen_down);  // the carriage moves inside the limits
  bool outside(double x, double y) const;    // beyond the hard-clip limits
  void spend(double seconds) {
    time_ += seconds;
    figures_.seconds += seconds;
  }

  const Spec& spec_;
  Drawing& drawing_;
  Paper paper_;
  Sheet sheet_;
  // The instructions this model knows, by their letters.
  const std::array<const Instruction*, 26 * 26>& known_;
  const Instruction* current_ = nullptr;
  // What came but was not drawn, by its letters.
  std::array<std::uint32_t, 26 * 26> unknown_{};

  Read read_ = Read::idle;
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
  Params params_;
  double pair_first_ = 0;
  bool pair_half_ = false;
  int escape_len_ = 0;

  // Where the carriage is: the pen stays inside the limits, waiting where a
  // move left them, lifted while a pen-down move is beyond them.
  double carriage_x_ = 0, carriage_y_ = 0;
  bool held_up_ = false;
  bool stroke_open_ = false, dot_pending_ = false;
  bool instructed_ = false;

  double time_ = 0;
  std::string answer_;
  Figures figures_;
};

// A model of the family as the table makes it: the plotter with its spec.
template <const Spec& S>
class Model final : public Plotter {
 public:
  explicit Model(Drawing& drawing, Paper paper = Paper::none) : Plotter(S, drawing, paper) {}
};

using HP7475A = Model<k7475A>;

}  // namespace pc::hpgl
