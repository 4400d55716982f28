#include "record/text_screen.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "escp_font.h"
#include "pc/cp866.h"

namespace pc::record {

namespace {

// The IBM card's own shapes come from the IBM fonts of console-data (code page
// 865 is 437 but for three Nordic letters), the Cyrillic from console-setup's
// VGA fonts, and what is left from its Unicode one; 8 rows for the colour
// card, 14 for the EGA and the monochrome cards.
std::vector<escp::FontFile> card_fonts(int rows) {
  const std::string dir = "/usr/share/consolefonts/";
  const std::string size = rows == 8 ? "8" : "14";
  return {{dir + "cp865-8x" + size + ".psf.gz", "IBM865"},
          dir + "FullCyrSlav-VGA" + size + ".psf.gz",
          dir + "Uni2-VGA" + size + ".psf.gz"};
}

// The character the card's font shows for a byte: the pictures of the control
// codes too; 0 for a blank.
char32_t shown_character(std::uint8_t b) {
  if (b == 0 || b == 0x20 || b == 0xFF) return 0;
  if (b >= 0x20 && b != 0x7F) return cp866_to_unicode(b);
  const std::string utf8 = cp866_glyph(b);
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  char32_t c = s[0] & (utf8.size() == 2 ? 0x1F : utf8.size() == 3 ? 0x0F : 0x7F);
  for (std::size_t i = 1; i < utf8.size(); ++i) c = c << 6 | (s[i] & 0x3F);
  return c;
}

// Eight dots of a glyph's row (the leftmost the highest bit) as eight bytes in
// the picture's order, 0xFF where a dot is lit.
constexpr std::array<std::uint64_t, 256> dots = [] {
  std::array<std::uint64_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned x = 0; x < 8; ++x)
      if (b >> (7 - x) & 1)
        t[b] |= std::uint64_t(0xFF)
                << (std::endian::native == std::endian::little ? 8 * x : 56 - 8 * x);
  return t;
}();

}  // namespace

CardFont::CardFont(const std::string& card) {
  monochrome_ = card == "hercules" || card == "mono";
  height_ = card == "cga" ? 8 : 14;
  width_ = monochrome_ ? 9 : 8;
  const escp::CharacterGenerator generator(card_fonts(height_), height_);
  rows_.assign(256 * 16, 0);
  std::string missing;
  for (int b = 0; b < 256; ++b) {
    const char32_t c = shown_character(std::uint8_t(b));
    if (!c) continue;
    escp::Glyph g;
    // The fonts draw the pointers of 10h and 11h as the triangles beside them.
    const char32_t like = c == U'►' ? U'▶' : c == U'◄' ? U'◀' : 0;
    if (!generator.glyph(c, g) && !(like && generator.glyph(like, g))) {
      char hex[8];
      std::snprintf(hex, sizeof hex, " %02Xh", b);
      missing += hex;
    }
    for (int r = 0; r < height_ && r < g.height; ++r) {
      std::uint16_t bits = std::uint16_t(g.rows[std::size_t(r)] << (width_ - g.width));
      // The ninth dot of the line-drawing characters continues their line.
      if (width_ == 9 && b >= 0xC0 && b <= 0xDF && (bits & 2)) bits |= 1;
      rows_[std::size_t(b) * 16 + std::size_t(r)] = bits;
    }
  }
  if (!generator.error().empty())
    lacking_ = generator.error();
  else if (!missing.empty())
    lacking_ = "no glyph for" + missing;
}

TextScreen::TextScreen() { cells_.fill(0x0720); }

void TextScreen::line_feed() {
  col_ = 0;  // the terminal's output turns a line feed into a new line
  if (++row_ < lines) return;
  row_ = lines - 1;
  std::copy(cells_.begin() + columns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns, cells_.end(), std::uint16_t(0x0720));
  changed_ = ~0u;
}

void TextScreen::put(std::uint8_t ch) {
  if (col_ == columns) line_feed();
  cells_[std::size_t(row_ * columns + col_)] = std::uint16_t(0x0700 | ch);
  changed_ |= 1u << row_;
  ++col_;
}

void TextScreen::write(std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = std::uint8_t(c);
    switch (b) {
      case 0x07:
        continue;
      case 0x08:
        if (col_ > 0) --col_;
        continue;
      case 0x09:
        col_ = std::min(columns, (col_ / 8 + 1) * 8);
        continue;
      case 0x0A:
        line_feed();
        break;
      case 0x0D:
        col_ = 0;
        continue;
      default:
        put(b);
    }
  }
  ++version_;
}

void TextScreen::memory(const std::vector<std::uint16_t>& cells, int cols) {
  if (cols != seen_cols_ || seen_.size() != cells.size()) {
    // A screen of another shape: all of it is sent anew.
    seen_cols_ = cols;
    seen_.assign(cells.size(), 0x0720);
  }
  bool changed = false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] == seen_[i]) continue;
    seen_[i] = cells[i];
    const int row = int(i) / cols, col = int(i) % cols;
    if (row >= lines || col >= columns) continue;
    // Code 00h looks like a blank on the card.
    const std::uint16_t cell = (cells[i] & 0xFF) == 0 ? (cells[i] & 0xFF00) | 0x20 : cells[i];
    cells_[std::size_t(row * columns + col)] = cell;
    changed_ |= 1u << row;
    changed = true;
  }
  version_ += changed;
}

void TextScreen::cursor(int row, int col) {
  row_ = std::clamp(row, 0, lines - 1);
  col_ = std::clamp(col, 0, columns - 1);
}

std::uint32_t TextScreen::draw(const CardFont& font, std::vector<std::uint8_t>& pixels, bool all) {
  const int cw = font.cell_width(), ch = font.cell_height();
  const std::size_t width = std::size_t(cw) * columns;
  if (pixels.size() != width * std::size_t(ch) * lines) {
    pixels.assign(width * std::size_t(ch) * lines, 0);
    all = true;
  }
  const std::uint32_t rows = all ? (1u << lines) - 1 : changed_ & ((1u << lines) - 1);
  changed_ = 0;
  for (int row = 0; row < lines; ++row) {
    if (!(rows >> row & 1)) continue;
    for (int col = 0; col < columns; ++col) {
      const std::uint16_t cell = cells_[std::size_t(row * columns + col)];
      const auto c = std::uint8_t(cell), a = std::uint8_t(cell >> 8);
      std::uint8_t fg = a & 0x0F, bg = (a >> 4) & 7;
      int underline = -1;
      if (font.monochrome()) {
        // The monochrome card knows no colours: blank, reverse, or bright or
        // normal characters, underlined with attribute 1.
        if ((a & 0x77) == 0)
          fg = bg = 0;
        else if ((a & 0x77) == 0x70)
          fg = 0, bg = 7;
        else
          fg = a & 8 ? 15 : 7, bg = 0, underline = (a & 7) == 1 ? ch - 2 : -1;
      }
      const std::uint64_t fg8 = fg * 0x0101010101010101u, bg8 = bg * 0x0101010101010101u;
      for (int y = 0; y < ch; ++y) {
        std::uint8_t* out =
            pixels.data() + (std::size_t(row * ch + y)) * width + std::size_t(col * cw);
        const unsigned bits = y == underline ? ~0u : font.row(c, y);
        // The first eight dots at once, the ninth of a monochrome cell after them.
        const std::uint64_t lit = dots[(bits >> (cw - 8)) & 0xFF];
        const std::uint64_t eight = (lit & fg8) | (~lit & bg8);
        std::memcpy(out, &eight, 8);
        if (cw == 9) out[8] = bits & 1 ? fg : bg;
      }
    }
  }
  return rows;
}

}  // namespace pc::record
