// Epson-compatible dot-matrix printers: the ESC/P interpreter behind the
// printer models (printer_model.h) of a 9-pin head on an 8-inch or a 13.6-inch
// line, and of a 24-pin ESC/P2 head; each prints on paper (paper.h) and
// hands sheet by sheet to a sink.
//
// A 120 dpi bit-image dot is 3 pixels wide and a 9-pin row (1/72 inch) 5
// pixels high; a 24-pin row (1/180 inch) is 2 pixels. Printing starts 1/4
// inch from the left edge at the top of the form. Forms are as long as the
// paper until ESC C or ESC ( C says otherwise; the sheets are the paper's
// length, and its width unless the carriage takes wider paper.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "escp_font.h"
#include "printer_model.h"

namespace pc::escp {

// What sets a model apart: its head, its line and the paper its carriage takes.
struct Head {
  int pins;         // 9, or 24 for an ESC/P2 printer (raster graphics, units, page format)
  long line;        // the printable line in 1/720 inch
  int paper_width;  // the sheets' width in pixels at print::kDpi; 0: the paper's
};
inline constexpr Head k9Pin{9, 5760, 0};
// 13.6 inches on fanfold 14 7/8 inches wide.
inline constexpr Head k9PinWide{9, 9792, 5355};
inline constexpr Head k24Pin{24, 5760, 0};

class Printer final : public print::Model {
 public:
  Printer(std::unique_ptr<print::PageSink> sink, print::Report report,
          const print::PaperSize& paper = print::kLetter, const Head& head = k9Pin);
  ~Printer() override;

  void put(std::uint8_t byte) override;
  void initialise() override;  // as ESC @, also ends a command
  bool finish() override;
  void set_charset(print::Charset charset) override;
  std::vector<std::string> remarks() const override;
  // Text from these fonts instead of the installed ones (draft, then NLQ).
  void use_fonts(const CharacterGenerator* draft, const CharacterGenerator* nlq);

 private:
  using Sheet = print::Sheet;
  // A sheet still in the printer, and its place on the continuous paper.
  struct Held {
    Held(long at, const print::PaperSize& paper) : index(at), sheet(paper) {}
    long index;
    Sheet sheet;
  };
  void reset();
  void control(std::uint8_t c);
  void escape(std::uint8_t c);
  void command(std::uint8_t c);  // an ESC command with all its parameters
  void text(std::uint8_t c);
  void text_style(std::uint8_t c, long p0);  // the commands that set styles and tables
  void not_drawn(const char* command);
  void text_remarks(std::vector<std::string>& out) const;  // characters and commands not printed
  void start_graphics(int density, long columns);
  void graphics_byte(std::uint8_t b);
  void column(unsigned long pins, int pin_count);
  void start_raster(int compression, int v, int h, int rows, long dots);
  void raster_byte(std::uint8_t b);
  // A dot of the given size in 1/720 by 1/1080 inch; below a page format's
  // bottom margin it is dropped and counted.
  void dot(long x, int width, long y, long height = kPin);
  void drop_past_line(long dots, long y);
  void not_understood(const std::string& command);
  long steps(long units) const;  // ESC ( U units down, to the head's step
  void line_feed(long distance);
  void carriage_return() { x_ = left_; }
  void form_feed();
  void feed(long distance);  // forward, skipping to the next form past the bottom margin
  long form_top(long y) const;
  void set_form_length(long length);
  void extended(std::uint8_t c);  // ESC ( c with its data in params_
  void move_to(long y);
  void eject();  // the top page still in the printer leaves it
  Held& page(long index);
  [[gnu::noinline]] void add_pages(long index);  // up to the one at index
  int advance() const;

  // The 9-pin head's pin pitch, 1/72 inch in 1/1080.
  static constexpr long kPin = 15;

  Head head_;
  print::PaperSize paper_;
  long paper_length_;  // in 1/1080 inch
  // The head's step for ESC 3, J and j, for ESC A, and the finest it feeds,
  // all in 1/1080 inch: 1/216, 1/72, 1/216 on 9 pins; 1/180, 1/60, 1/360 on 24.
  long step_, a_step_, quantum_;
  bool received_ = false, finished_ = false;
  long next_page_ = 0;  // the first page still in the printer
  std::deque<Held> pages_;

  // Head position: x in 1/720 inch from the left margin, y in 1/1080 inch from
  // the top of the first page (the paper is continuous).
  long x_ = 0, y_ = 0;
  long spacing_ = 180;  // line spacing, 1/1080 inch
  // The form: its first top, its length, the top margin and where the bottom
  // margin begins (0: none, print over the perforation), all in 1/1080 inch.
  long tof_ = 0, form_length_ = 0, top_margin_ = 0, bottom_ = 0;
  // ESC ( c on a 24-pin printer: nothing prints below the bottom margin.
  bool page_format_ = false;
  long unit_ = 10;         // ESC ( U: 1/3600 inch a unit of the extended commands
  bool unit_set_ = false;  // ESC $ and ESC \ of ESC/P2 then count in it too
  long left_ = 0, right_ = 5760;
  bool elite_ = false, fifteen_ = false, condensed_ = false, wide_ = false, wide_line_ = false;
  int density_k_ = 0, density_l_ = 1, density_y_ = 2, density_z_ = 3;
  std::vector<long> tabs_;  // in columns of the current pitch

  // Character tables and text styles.
  print::Charset charset_ = print::Charset::cp866;
  Table table_ = Table::pc866;
  int national_ = 0;
  bool upper_printable_ = true;  // ESC 6: 80h-9Fh are characters of the graphics table
  bool emphasized_ = false, double_strike_ = false, italic_ = false, underline_ = false;
  bool double_height_ = false, nlq_ = false, proportional_ = false;
  int script_ = 0;        // 1 superscript, 2 subscript
  long extra_space_ = 0;  // ESC SP, in 1/720 inch after each character
  const CharacterGenerator* draft_ = nullptr;
  const CharacterGenerator* nlq_font_ = nullptr;
  // What could not be printed as asked, for the report at the end.
  long without_glyph_ = 0;
  std::string first_without_glyph_;
  std::string font_error_;
  std::vector<std::pair<std::string, long>> not_drawn_;

  // Parser.
  enum class State { text, escape, params, graphics, until_nul, skip, raster } state_ = State::text;
  std::uint8_t cmd_ = 0;
  std::uint8_t params_[12] = {};  // ESC ( commands keep their first data bytes here
  int have_ = 0, need_ = 0;
  long skip_ = 0;
  int rle_ = 0;  // ESC . run-length data: the bytes a run still takes (-1: a count comes)
  bool repeat_ = false;
  // Bit image in progress.
  long columns_left_ = 0;
  int col_pitch_ = 6, col_bytes_ = 1, col_pins_ = 8, col_have_ = 0;
  long col_pin_pitch_ = kPin;
  std::uint8_t col_[6] = {};
  // Raster graphics in progress (ESC .): dot rows of bytes, taken byte by byte.
  bool raster_prints_ = false;
  int raster_rows_ = 0, raster_h_ = 2;
  long raster_v_ = 3, raster_row_bytes_ = 0, raster_dots_ = 0, raster_got_ = 0;

  // What fell off and what was not understood, said once at the end.
  struct Lost {
    long count = 0;
    long page = 0, y = 0, x = 0;  // where the first one was
    long margin = 0;              // the right margin it was past
  };
  Lost past_line_, below_form_;
  long unknown_ = 0;
  std::string first_unknown_;
  long unknown_page_ = 0;
};

}  // namespace pc::escp
