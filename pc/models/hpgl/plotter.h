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
#include <span>
#include <string>
#include <utility>

#include "hpgl/hpgl2.h"
#include "hpgl/instruction.h"
#include "hpgl/labels.h"
#include "hpgl/shapes.h"
#include "plotter_model.h"

namespace pc::hpgl {

using plot::Control;
using plot::DeviceLine;
using plot::Figures;
using plot::Paper;
using plot::Sheet;

struct Point {
  double x = 0, y = 0;
};

// A sheet as a model takes it: its hard-clip limits and where IN puts P1
// and P2 on it (plotter units).
class Plotter;

struct SheetRow {
  Paper paper;
  Sheet sheet;
  Point p1, p2;
};

// A member of the family: what tells it from the others.
struct Member {
  const char* identity;   // the answer to OI
  std::uint8_t bit;       // its ModelBit
  double top_speed_cm_s;  // the fastest pen travel, the default of VS, every pen-up move
  double pen_lift_s, pen_drop_s;
  std::span<const SheetRow> sheets;  // the sheets it takes, its usual one first
  int pens;                          // stalls: SP takes 0 to this
  // To put one pen away and take another: a carousel's turn, or the 7470A's
  // carriage to the stall at the side.
  double pen_change_s;
  std::size_t buffer;   // bytes of its input buffer
  double units_per_mm;  // its unit, as OF gives it (the drawing's, 40 a mm)
  const char* options;  // the answer to OO
  bool speed_by_pen;    // VS takes a pen number
  // Reads past the printer-language escapes and job lines (ESC E, ESC %,
  // @PJL) that streams for HP-GL/2 plotters carry.
  bool job_language = false;
  // What DF and IN set of the model's own, as it starts too (or nothing).
  void (*own_defaults)(Plotter&) = nullptr;
};

extern const Member k7440A, k7470A, k7475A, k7550A;

// The 7475A's mechanics, as the line's tests know them.
constexpr double top_speed_cm_s = 38.1;
constexpr double pen_lift_s = 0.05;
constexpr double pen_drop_s = 0.05;

// The 7475A's hard-clip limits on each sheet, from its origin.
Sheet sheet_of(Paper paper);

// A rectangle in plotter units, left <= right and bottom <= top.
struct Box {
  double left = 0, bottom = 0, right = 0, top = 0;
};

// The status byte's bits (OS).
enum Status : std::uint8_t {
  status_pen_down = 1,
  status_p1p2_changed = 2,
  status_point_digitised = 4,
  status_initialised = 8,
  status_ready = 16,
  status_error = 32,
};

// Where moves go instead of the paper while a polygon is being gathered
// (HP-GL/2's polygon mode): each with whether the pen was down for it.
class Plotter;
class MoveSink {
 public:
  virtual ~MoveSink() = default;
  virtual void move(Plotter& plotter, Point to, bool down) = 0;
};

// What the instructions set, as IN leaves it; each group keeps its own part.
struct State {
  Point pen;     // plotter units, in the coordinate system as RO turns it
  Point p1, p2;  // the scaling points, plotter units
  bool down = false, relative = false;
  int pen_number = 1;
  double speed = top_speed_cm_s;  // pen-down speed set by VS, of the pen in hand
  std::uint8_t label_end = 0x03;  // ETX ends a label unless DT sets another
  Error error = Error::none;
  // Scaling (SC): the user units of P1 (x_min, y_min) and P2 (x_max, y_max).
  bool scaled = false;
  double x_min = 0, x_max = 1, y_min = 0, y_max = 1;
  Box window;             // IW: the soft-clip window, plotter units
  bool windowed = false;  // set by IW to less than the hard-clip limits
  int rotation = 0;       // RO: 0 or 90
  // IM: which errors set the status byte's error bit; the service-request
  // and parallel-poll masks are kept for what asks for them.
  std::uint8_t e_mask = 223, s_mask = 0, p_mask = 0;
  std::uint8_t status = status_initialised | status_ready;  // the kept bits of OS
  bool digitising = false;                                  // DP waits for a point to be entered
  Point digitised;                                          // the last point entered, plotter units
  bool digitised_down = false;
  LabelState labels;
  ShapeState shapes;
  Hpgl2State hpgl2;
};

class Plotter : public plot::Language {
 public:
  Plotter(const Member& member, Drawing& drawing, Paper paper);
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
  // Whether the bytes put since the time was taken cost the mechanics time
  // or gave an answer: until then the next byte is taken at the same moment.
  bool busy() const { return time_ != 0 || !answer_.empty(); }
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
  Control control(std::uint8_t byte, DeviceLine& line) override;
  std::size_t buffer_bytes() const override { return member_.buffer; }

  // What the instructions work with.
  State state;
  const Member& member() const { return member_; }
  Paper paper() const { return paper_; }
  // The plotter as IN leaves it: DF's defaults, the pen lifted, P1 and P2
  // where they start, the coordinate system unturned, no error.
  void initialise();
  // DF: the defaults of what the instructions set (not P1, P2 or RO).
  void defaults();
  // User units (SC) to plotter units and back; the same while not scaled.
  Point to_plotter(Point user) const {
    if (!state.scaled) return user;
    return {state.p1.x + (user.x - state.x_min) * scale_x_,
            state.p1.y + (user.y - state.y_min) * scale_y_};
  }
  Point to_user(Point plotter) const {
    if (!state.scaled) return plotter;
    return {state.x_min + (plotter.x - state.p1.x) / scale_x_,
            state.y_min + (plotter.y - state.p1.y) / scale_y_};
  }
  // Within the plotter's numbers (-32768 to 32767 units): a point beyond
  // them is position overflow (error 6) and not gone to.
  static bool reachable(Point p) {
    return p.x >= -32768 && p.x <= 32767 && p.y >= -32768 && p.y <= 32767;
  }
  // The scaling changed (SC, IP, RO): the factors follow.
  void rescale();
  // The hard-clip limits in the coordinate system as RO turns it; with no
  // sheet, none (the numbers' range).
  Box hard_clip() const;
  // P1 and P2 where IN puts them on this sheet, in the turned system.
  std::pair<Point, Point> default_p1p2() const;
  // P1 and P2 set, kept apart so that the scaling stays finite.
  void set_p1p2(Point p1, Point p2);
  void set_window(Box window);  // IW: cut to the hard-clip limits
  void rotate(int degrees);     // RO
  // The pen's place on the sheet (where the carriage is), in the turned system.
  Point actual() const { return unturned(Point{carriage_x_, carriage_y_}); }
  // SP: the pen put away and another taken, in the time that takes.
  void select_pen(int pen);
  // VS for one pen (1 to member().pens) or, with 0, all of them.
  void set_speed(double cm_s, int pen);
  // The pen: lifted, lowered, and moved to a point in plotter units as it
  // is; pen_to() draws with the line type, line_to() solid.
  void lift();
  void lower();
  void pen_to(Point p);
  void line_to(Point p);
  // The output buffer holds one answer, as on HP's plotters: a new one takes
  // the place of one that was not taken.
  void answer(const std::string& text) { answer_ = output_start_ + text + output_end_; }
  // An error: OE reports it; the status byte's error bit is set when the
  // E mask lets the error through.
  void fail(Error e) {
    state.error = e;
    const int n = int(e);
    if (n >= 1 && n <= 8 && (state.e_mask >> (n - 1) & 1)) state.status |= status_error;
  }
  std::uint8_t status_byte() const {
    return std::uint8_t(state.status | (state.down ? status_pen_down : 0));
  }
  // What a known instruction could not draw (a character without a glyph),
  // counted by its name with the instructions not known.
  void count_not_drawn(const char* name) { ++unknown_[(name[0] - 'A') * 26 + (name[1] - 'A')]; }
  // The width of the ink from here on (plotter units), for a drawing that shows it.
  void set_width(double units) {
    close_stroke();
    drawing_.width(units);
  }
  // Set: moves are gathered there, not drawn, and take no time.
  MoveSink* sink = nullptr;

 private:
  enum class Read {
    idle,
    mnemonic,
    params,
    quoted,
    text,
    character,
    escape,
    encoded,
    job,
    job_line
  };
  [[gnu::noinline]] void put_other(std::uint8_t byte);  // every byte but a parameter's digit
  static Read read_of(char a, char b);
  void named();
  void finish();
  void finish_number();
  void close_stroke();
  void carry(double length, bool pen_down);   // the carriage moves inside the limits
  bool outside(double x, double y) const;     // beyond the hard-clip limits
  bool unwindowed(double x, double y) const;  // beyond the limits or the window
  // A move cut at the limits or the window, or made where the pen is held up.
  void cut_move(double ax, double ay, double x, double y);
  // The turned coordinate system (RO) to the sheet's and back.
  Point turned(Point p) const { return state.rotation ? Point{turn_x_ - p.y, p.x} : p; }
  Point unturned(Point p) const { return state.rotation ? Point{p.y, turn_x_ - p.x} : p; }
  void set_physical_window();
  // Device control.
  class StreamLine;
  Control escape_done(DeviceLine& line);
  void escape_number();
  void job_escape(std::uint8_t byte);
  void spend(double seconds) {
    time_ += seconds;
    figures_.seconds += seconds;
  }

  const Member& member_;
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
  // The device-control instruction being read: its letter and parameters.
  int escape_len_ = 0;
  std::uint8_t escape_letter_ = 0;
  static constexpr int max_escape_params = 8;
  int escape_params_[max_escape_params];
  bool escape_given_[max_escape_params];
  int escape_count_ = 0;
  long escape_value_ = 0;
  bool escape_digits_ = false;
  int extended_error_ = 0;  // ESC . E
  // A printer-language escape being read past: its bytes so far, and the
  // bytes of data it announced that follow it.
  int job_len_ = 0;
  std::uint8_t job_first_ = 0;
  bool job_fraction_ = false;
  long job_value_ = 0, job_data_ = 0;
  std::array<std::uint32_t, 128> unknown_jobs_{};  // by the escape's first byte
  std::uint64_t lost_seen_ = 0;
  bool off_ = false;  // programmed off, in a stream with no line
  std::string output_start_, output_end_ = "\r";
  std::array<std::uint32_t, 128> unknown_escapes_{};
  double scale_x_ = 1, scale_y_ = 1;
  double turn_x_ = 0;  // the sheet's x extent, about which RO 90 turns
  Box ink_;            // the window on the sheet (unturned), where the window is set
  std::array<double, 9> pen_speed_{};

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

// A model of the family as the table makes it: the plotter with what tells that
// member from the others.
template <const Member& S>
class Model final : public Plotter {
 public:
  explicit Model(Drawing& drawing, Paper paper = Paper::none) : Plotter(S, drawing, paper) {}
};

using HP7440A = Model<k7440A>;
using HP7470A = Model<k7470A>;
using HP7475A = Model<k7475A>;
using HP7550A = Model<k7550A>;
// An HP-GL/2 plotter (hpgl2.cpp).
extern const Member kHPGL2;
using HPGL2 = Model<kHPGL2>;

}  // namespace pc::hpgl
