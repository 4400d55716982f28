// An Epson-compatible 9-pin dot-matrix printer: the ESC/P interpreter, the
// first printer model (printer_model.h), which prints on paper (paper.h) and
// hands sheet by sheet to a sink.
//
// A 120 dpi bit-image dot is 3 pixels wide and a pin row (1/72 inch) 5
// pixels high. Printing starts 1/4 inch from the left edge at the top of the
// form; the printable line is 8 inches. Forms are as long as the paper until
// ESC C says otherwise; the sheets are the paper's.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "escp_font.h"
#include "printer_model.h"

namespace pc::escp {

class Printer final : public print::Model {
 public:
  Printer(std::unique_ptr<print::PageSink> sink, print::Report report,
          const print::PaperSize& paper = print::kLetter);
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
  void column(unsigned pins, int pin_count);
  void dot(long x, int width, long y);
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

  print::PaperSize paper_;
  long paper_length_;  // in 1/216 inch
  bool received_ = false, finished_ = false;
  long next_page_ = 0;  // the first page still in the printer
  std::deque<Held> pages_;

  // Head position: x in 1/720 inch from the left margin, y in 1/216 inch from
  // the top of the first page (the paper is continuous).
  long x_ = 0, y_ = 0;
  long spacing_ = 36;  // line spacing, 1/216 inch
  // The form: its first top, its length, the top margin and where the bottom
  // margin begins (0: none, print over the perforation), all in 1/216 inch.
  long tof_ = 0, form_length_ = 0, top_margin_ = 0, bottom_ = 0;
  long unit_ = 10;  // ESC ( U: 1/3600 inch a unit of the extended commands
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
  std::uint8_t col_[6] = {};
};

}  // namespace pc::escp
