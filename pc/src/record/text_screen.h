// The text screen as the terminal showed it, for the recording: the console's
// output put at the cursor as the terminal puts it (CR, LF, BS and tabs acting,
// wrapping and scrolling at the edges), and the cells a program stores in text
// memory drawn over it where they change; drawn with the card's character font.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::record {

// The card's character generator: a glyph for each byte of code page 866,
// cell_width x cell_height dots (a 9-dot cell repeats the eighth column of the
// line-drawing characters C0h-DFh, as the monochrome card does).
class CardFont {
 public:
  // The font of the card named by PC_ADAPTER's word.
  explicit CardFont(const std::string& card);
  int cell_width() const { return width_; }
  int cell_height() const { return height_; }
  // Row `row` of ch's glyph, the leftmost dot the highest of cell_width bits.
  unsigned row(std::uint8_t ch, int row) const {
    return rows_[std::size_t(ch) * 16 + std::size_t(row)];
  }
  // Why the font could not be read, or the bytes that it lacks a glyph for;
  // empty when it has them all.
  const std::string& lacking() const { return lacking_; }
  // A monochrome card's attributes (intensity, underline, reverse), not colours.
  bool monochrome() const { return monochrome_; }

 private:
  int width_ = 8, height_ = 14;
  bool monochrome_ = false;
  std::vector<std::uint16_t> rows_;  // 16 a glyph, the leftmost dot highest
  std::string lacking_;
};

class TextScreen {
 public:
  static constexpr int columns = 80, lines = 25;
  TextScreen();
  // Code page 866 bytes the console wrote.
  void write(std::string_view bytes);
  // Text memory now (character | attribute << 8, cols x 25): the cells that
  // changed since the last look are drawn over the screen, as the terminal is sent
  // them.
  void memory(const std::vector<std::uint16_t>& cells, int cols);
  // The BIOS cursor as the program set it.
  void cursor(int row, int col);
  // Changes with every cell that may show otherwise.
  unsigned version() const { return version_; }
  // The rows that changed since the last draw, one bit a row; all of them with
  // `all`, into pixels (colour indices, cell_width * columns x cell_height * 25,
  // made that size when it is not). Returns the rows drawn.
  std::uint32_t draw(const CardFont& font, std::vector<std::uint8_t>& pixels, bool all);

 private:
  void put(std::uint8_t ch);
  void line_feed();
  std::array<std::uint16_t, columns * lines> cells_;
  std::vector<std::uint16_t> seen_;  // text memory at the last look
  int seen_cols_ = 0;
  int row_ = 0, col_ = 0;
  unsigned version_ = 0;
  std::uint32_t changed_ = ~0u;  // rows not drawn since they changed
};

}  // namespace pc::record
