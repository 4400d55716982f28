// An Epson-compatible 9-pin dot-matrix printer: the ESC/P interpreter, which
// prints on paper (escp_sheet.h) and hands sheet by sheet to a sink.
//
// A 120 dpi bit-image dot is 3 pixels wide and a pin row (1/72 inch) 5
// pixels high. Printing starts 1/4 inch from the left edge at the top of the
// form; the printable line is 8 inches. Forms are as long as the paper until
// ESC C says otherwise; the sheets are the paper's.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "escp_sheet.h"

namespace pc::escp {

// Called with a one-line message the first time the paper cannot be written.
using Report = std::function<void(const std::string&)>;

class Printer {
 public:
  Printer(std::unique_ptr<PageSink> sink, Report report, const PaperSize& paper = kLetter);
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  void put(std::uint8_t byte);
  void put(const std::string& bytes) {
    for (unsigned char c : bytes) put(c);
  }
  void initialise();  // the INIT line of the port: as ESC @, also ends a command
  // Writes the pages still held; the paper is then taken out. True when every
  // page was written.
  bool finish();
  bool failed() const { return failed_; }
  int pages_written() const { return pages_written_; }

  static constexpr int kStride = (kPageWidth + 7) / 8;  // bytes in a row of letter paper
  using Sheet = escp::Sheet;

  // Finished pages go to check instead of the sink (for checks of the paper
  // itself): the page number from 1 and the sheet. False counts as a failed page.
  using PageCheck = std::function<bool(int number, const Sheet& sheet)>;
  void set_page_sink(PageCheck check);

 private:
  void reset();
  void control(std::uint8_t c);
  void escape(std::uint8_t c);
  void command(std::uint8_t c);  // an ESC command with all its parameters
  void text(std::uint8_t c);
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
  Sheet& page(long index);
  bool write_page(Sheet& p);
  int advance() const;

  Report report_;
  PaperSize paper_;
  std::unique_ptr<PageSink> sink_;
  bool failed_ = false, received_ = false, finished_ = false;
  int pages_written_ = 0;
  long next_page_ = 0;  // the first page still in the printer
  std::deque<Sheet> pages_;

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
