// An Epson-compatible 9-pin dot-matrix printer that prints on paper kept as
// bitmaps and written as PNG files, one per page.
//
// The paper is 8.5 x 11 inch continuous stationery, drawn at 360 pixels per
// inch, so a 120 dpi bit-image dot is 3 pixels wide and a pin row (1/72 inch)
// 5 pixels high. Printing starts 1/4 inch from the left edge at the top of the
// form; the printable line is 8 inches. The first page goes to the given
// path, the following ones to name-2.png, name-3.png, ...
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pc::escp {

// Called with a one-line message the first time the paper cannot be written.
using Report = std::function<void(const std::string&)>;

constexpr int kDpi = 360;
constexpr int kPageWidth = 3060;   // 8.5 inch
constexpr int kPageHeight = 3960;  // 11 inch

// Where page n (1-based) of a print to base_path goes.
std::string page_path(const std::string& base_path, int n);

// Whether pages can be written there (the folder exists and takes files);
// error says why not.
bool can_print_to(const std::string& base_path, std::string& error);

class Printer {
 public:
  explicit Printer(std::string base_path, Report report = {});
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

  static constexpr int kStride = (kPageWidth + 7) / 8;  // bytes in a row of pixels

  // A sheet of paper, kept in bands of rows made as the head first inks them,
  // so a sheet costs what is printed on it.
  class Sheet {
   public:
    static constexpr int kBandRows = 40;  // one pass of the 8 pins
    static constexpr int kBands = kPageHeight / kBandRows;
    // Row y (0 <= y < kPageHeight): kStride bytes, MSB first, 1 = dot; null
    // where nothing was printed on its band.
    const std::uint8_t* row(int y) const {
      const auto& band = bands_[std::size_t(y / kBandRows)];
      return band ? band.get() + std::size_t(y % kBandRows) * kStride : nullptr;
    }
    bool blank() const { return !ink_; }

   private:
    friend class Printer;
    std::uint8_t* row_to_ink(int y);
    long index_ = 0;
    bool ink_ = false;
    std::array<std::unique_ptr<std::uint8_t[]>, kBands> bands_;
  };
  static_assert(kPageHeight % Sheet::kBandRows == 0);

  // Finished pages go to sink instead of PNG files (for checks of the paper
  // itself): the page number from 1 and the sheet. False counts as a failed page.
  using PageSink = std::function<bool(int number, const Sheet& sheet)>;
  void set_page_sink(PageSink sink) { sink_ = std::move(sink); }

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
  void move_to(long y);
  void eject();  // the top page still in the printer leaves it
  Sheet& page(long index);
  bool write_page(Sheet& p);
  int advance() const;

  std::string base_path_;
  Report report_;
  PageSink sink_;
  bool failed_ = false, received_ = false, finished_ = false;
  int pages_written_ = 0;
  long next_page_ = 0;  // the first page still in the printer
  std::deque<Sheet> pages_;

  // Head position: x in 1/720 inch from the left margin, y in 1/216 inch from
  // the top of the first page (the paper is continuous).
  long x_ = 0, y_ = 0;
  long spacing_ = 36;  // line spacing, 1/216 inch
  long left_ = 0, right_ = 5760;
  bool elite_ = false, fifteen_ = false, condensed_ = false, wide_ = false, wide_line_ = false;
  int density_k_ = 0, density_l_ = 1, density_y_ = 2, density_z_ = 3;
  std::vector<long> tabs_;  // in columns of the current pitch

  // Parser.
  enum class State { text, escape, params, graphics, until_nul, skip } state_ = State::text;
  std::uint8_t cmd_ = 0;
  std::uint8_t params_[4] = {};
  int have_ = 0, need_ = 0;
  long skip_ = 0;
  // Bit image in progress.
  long columns_left_ = 0;
  int col_pitch_ = 6, col_bytes_ = 1, col_pins_ = 8, col_have_ = 0;
  std::uint8_t col_[6] = {};
};

}  // namespace pc::escp
