// The printer's character generator: the character tables of its ROM (the
// italic table, the PC graphics tables of code pages 437 and 866, the
// national variants of ESC R) and the dot patterns of the characters, from
// the console fonts Debian installs, as tall as the head prints them.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pc::escp {

// A character's dots: rows from the top, each row's columns in its low
// `width` bits, the leftmost column the highest of them.
struct Glyph {
  int width = 0, height = 0;
  std::array<std::uint32_t, 32> rows{};
  bool dot(int column, int row) const { return rows[std::size_t(row)] >> (width - 1 - column) & 1; }
};

// A bitmap font in the PSF format of Linux's console (version 1 or 2), with
// its table of the Unicode characters each glyph shows; a font without one
// is in the order of a DOS code page, named as the C library's converter
// names it ("IBM865"), or of Unicode when none is named.
class PsfFont {
 public:
  // The font of a file, gzip-compressed or not; null and the reason when it
  // cannot be read or is no such font.
  static std::unique_ptr<PsfFont> load(const std::string& path, std::string& error,
                                       const char* code_page = nullptr);
  static std::unique_ptr<PsfFont> parse(std::span<const std::uint8_t> data, std::string& error,
                                        const char* code_page = nullptr);
  int width() const { return width_; }
  int height() const { return height_; }
  // The glyph that shows c; false when the font has none.
  bool find(char32_t c, Glyph& out) const;

 private:
  int width_ = 0, height_ = 0, row_bytes_ = 0;
  std::vector<std::uint8_t> bitmaps_;
  std::vector<std::pair<char32_t, std::uint32_t>> map_;  // sorted by character
};

// The fonts of one height, searched in turn: the draft font of a 9-pin head
// (8 rows on its upper 8 pins) or the letter-quality one (24 rows).
struct FontFile {
  FontFile(std::string p, const char* cp = nullptr) : path(std::move(p)), code_page(cp) {}
  std::string path;
  const char* code_page;  // for a font without a table of characters
};
class CharacterGenerator {
 public:
  CharacterGenerator(const std::vector<FontFile>& files, int rows);
  // The installed fonts for glyphs `rows` high: 8 (a 9-pin head's draft) or
  // 24 (a 24-pin head, and a 9-pin head's NLQ in three passes). Read once.
  static const CharacterGenerator& installed(int rows);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // c's glyph, rows() high and columns() wide; false, and the placeholder (an
  // empty box), when no font has one.
  bool glyph(char32_t c, Glyph& out) const;
  // Why a font could not be read; empty when every one was.
  const std::string& error() const { return error_; }

 private:
  std::vector<std::unique_ptr<PsfFont>> fonts_;
  int rows_, columns_;
  std::string error_;
};

// The character tables ESC t chooses from: the italic table (italic
// versions of 20h-7Eh in A0h-FEh) and the PC graphics tables.
enum class Table { italic, pc437, pc866 };
const char* table_name(Table t);

// ESC R's national character sets: 0 (USA) to 13, and 64 (legal).
bool national_set_exists(int n);
// The character of a printable code in a table and national set; 0 for a
// code the table has no character for.
char32_t character(Table table, int national, std::uint8_t code);

}  // namespace pc::escp
