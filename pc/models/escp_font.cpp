#include "escp_font.h"

#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pc::escp {

namespace {

// A console font is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxFontBytes = 4 << 20;

std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
}

// One UTF-8 character of a PSF 2 table at `at`; 0 for a malformed one.
char32_t utf8_at(std::span<const std::uint8_t> d, std::size_t& at, std::size_t end) {
  std::uint8_t b = d[at++];
  int more = b < 0x80             ? 0
             : (b & 0xE0) == 0xC0 ? 1
             : (b & 0xF0) == 0xE0 ? 2
             : (b & 0xF8) == 0xF0 ? 3
                                  : -1;
  if (more < 0) return 0;
  char32_t c = more == 0 ? b : b & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    if (at >= end || (d[at] & 0xC0) != 0x80) return 0;
    c = c << 6 | (d[at++] & 0x3F);
  }
  return c;
}

// The characters of a DOS code page's bytes as the C library's converter
// knows them; 0 where it has none (and 00h-1Fh, 7Fh, which it takes for
// control codes).
struct CodePage {
  char32_t chars[256] = {};
  explicit CodePage(const char* name) {
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == iconv_t(-1)) return;  // then no character has a place in it
    for (int b = 0x20; b < 0x100; ++b) {
      char in = char(b);
      std::uint8_t out[4] = {};
      char *ip = &in, *op = reinterpret_cast<char*>(out);
      std::size_t il = 1, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (b != 0x7F && iconv(cd, &ip, &il, &op, &ol) != std::size_t(-1) && ol == 0)
        chars[b] = out[0] | out[1] << 8 | out[2] << 16 | char32_t(out[3]) << 24;
    }
    iconv_close(cd);
  }
};

}  // namespace

std::unique_ptr<PsfFont> PsfFont::load(const std::string& path, std::string& error,
                                       const char* code_page) {
  gzFile f = gzopen(path.c_str(), "rb");  // reads a plain file as it is
  if (!f) {
    error = path + ": " + std::strerror(errno ? errno : ENOMEM);
    return nullptr;
  }
  std::vector<std::uint8_t> data;
  std::uint8_t buf[16384];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0 && data.size() <= kMaxFontBytes)
    data.insert(data.end(), buf, buf + n);
  int code = Z_OK;
  const char* why = n < 0 ? gzerror(f, &code) : nullptr;
  std::string reason = why ? why : "";
  if (code == Z_ERRNO) reason = std::strerror(errno);
  gzclose(f);
  if (n < 0) {
    error = path + ": " + reason;
    return nullptr;
  }
  if (data.size() > kMaxFontBytes) {
    error = path + ": too large for a console font";
    return nullptr;
  }
  auto font = parse(data, error, code_page);
  if (!font) error = path + ": " + error;
  return font;
}

std::unique_ptr<PsfFont> PsfFont::parse(std::span<const std::uint8_t> d, std::string& error,
                                        const char* code_page) {
  auto font = std::make_unique<PsfFont>();
  std::size_t header = 0, count = 0, glyph_bytes = 0;
  bool psf2 = false, table = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    header = 4;
    count = d[2] & 1 ? 512 : 256;
    table = d[2] & 6;
    font->height_ = d[3];
    font->width_ = 8;
  } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572) {
    psf2 = true;
    header = le32(d, 8);
    table = le32(d, 12) & 1;
    count = le32(d, 16);
    glyph_bytes = le32(d, 20);
    font->height_ = int(std::min<std::uint32_t>(le32(d, 24), 1000));
    font->width_ = int(std::min<std::uint32_t>(le32(d, 28), 1000));
  } else {
    error = "not a PSF console font";
    return nullptr;
  }
  font->row_bytes_ = (font->width_ + 7) / 8;
  if (!psf2) glyph_bytes = std::size_t(font->height_);
  if (font->width_ < 1 || font->width_ > 32 || font->height_ < 1 || font->height_ > 32 ||
      glyph_bytes != std::size_t(font->row_bytes_ * font->height_) || count > 65536 ||
      header > d.size() || (d.size() - header) / glyph_bytes < count) {
    error = "a PSF font of a size this printer cannot use, or cut short";
    return nullptr;
  }
  std::size_t end = header + count * glyph_bytes;
  font->bitmaps_.assign(d.begin() + long(header), d.begin() + long(end));
  if (!table && code_page) {  // the glyphs of a code page's bytes
    const CodePage page(code_page);
    for (std::size_t g = 0; g < std::min<std::size_t>(count, 256); ++g)
      if (page.chars[g]) font->map_.push_back({page.chars[g], std::uint32_t(g)});
  } else if (!table) {  // the glyphs are the characters of their places
    for (std::size_t g = 0; g < count; ++g) font->map_.push_back({char32_t(g), std::uint32_t(g)});
  } else {
    // Each glyph's characters up to its separator; sequences of combined
    // characters (after the sequence mark) show no single character.
    std::size_t at = end, g = 0;
    bool sequence = false;
    while (g < count && at < d.size()) {
      if (psf2) {
        std::uint8_t b = d[at];
        if (b == 0xFF || b == 0xFE) {
          ++at;
          if (b == 0xFF)
            ++g, sequence = false;
          else
            sequence = true;
          continue;
        }
        char32_t c = utf8_at(d, at, d.size());
        if (!sequence && c) font->map_.push_back({c, std::uint32_t(g)});
      } else {
        if (at + 2 > d.size()) break;
        char32_t c = d[at] | d[at + 1] << 8;
        at += 2;
        if (c == 0xFFFF)
          ++g, sequence = false;
        else if (c == 0xFFFE)
          sequence = true;
        else if (!sequence)
          font->map_.push_back({c, std::uint32_t(g)});
      }
    }
  }
  // The first glyph listed for a character is its glyph.
  std::stable_sort(font->map_.begin(), font->map_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return font;
}

bool PsfFont::find(char32_t c, Glyph& out) const {
  auto it = std::lower_bound(map_.begin(), map_.end(), c,
                             [](const auto& e, char32_t v) { return e.first < v; });
  if (it == map_.end() || it->first != c) return false;
  out = Glyph{};
  out.width = width_, out.height = height_;
  const std::uint8_t* g = bitmaps_.data() + std::size_t(it->second) * row_bytes_ * height_;
  for (int r = 0; r < height_; ++r) {
    std::uint32_t bits = 0;
    for (int b = 0; b < row_bytes_; ++b) bits = bits << 8 | g[r * row_bytes_ + b];
    out.rows[std::size_t(r)] = bits >> (row_bytes_ * 8 - width_);
  }
  return true;
}

namespace {

// The Linux console's fonts as Debian installs them, the DOS ones of
// console-data and console-setup's (console-setup-linux): 8-row fonts are the
// dot matrix of a 9-pin head's draft characters, console-setup's Terminus
// 24-row fonts that of letter quality. The IBM 8x8 font of code page 865
// (437 but for three Nordic letters) comes first: console-setup's VGA 8-row
// fonts draw П, π, the Greek letters and the mathematical signs as other
// characters or box-drawing pieces. FullCyrSlav-VGA8 adds the Cyrillic, and
// Uni2-VGA8 what is left (§, ¨ and the like).
constexpr const char* kFontDir = "/usr/share/consolefonts/";
std::vector<FontFile> installed_fonts(int rows) {
  std::string dir = kFontDir;
  if (rows == 24)
    return {dir + "FullCyrSlav-Terminus24x12.psf.gz", dir + "Uni2-Terminus24x12.psf.gz"};
  return {{dir + "cp865-8x8.psf.gz", "IBM865"},
          dir + "FullCyrSlav-VGA8.psf.gz",
          dir + "Uni2-VGA8.psf.gz"};
}

}  // namespace

CharacterGenerator::CharacterGenerator(const std::vector<FontFile>& files, int rows)
    : rows_(std::clamp(rows, 1, 32)), columns_(rows_ >= 16 ? 12 : 8) {
  for (const FontFile& file : files) {
    const std::string& path = file.path;
    std::string why;
    auto font = PsfFont::load(path, why, file.code_page);
    if (font && (font->height() != rows_ || font->width() != columns_)) {
      why = path + ": its glyphs are " + std::to_string(font->width()) + " by " +
            std::to_string(font->height()) + " dots, not " + std::to_string(columns_) + " by " +
            std::to_string(rows_);
      font.reset();
    }
    if (font)
      fonts_.push_back(std::move(font));
    else if (error_.empty())
      error_ = why;
  }
}

const CharacterGenerator& CharacterGenerator::installed(int rows) {
  static const CharacterGenerator draft(installed_fonts(8), 8);
  static const CharacterGenerator letter_quality(installed_fonts(24), 24);
  return rows == 24 ? letter_quality : draft;
}

bool CharacterGenerator::glyph(char32_t c, Glyph& out) const {
  for (const auto& font : fonts_)
    if (font->find(c, out)) return true;
  // The block elements the tall fonts lack are the short ones' blocks, scaled.
  Glyph small;
  if (rows_ == 24 && installed(8).glyph(c, small)) {
    out = Glyph{};
    out.width = columns_, out.height = rows_;
    for (int r = 0; r < rows_; ++r)
      for (int col = 0; col < columns_; ++col)
        if (small.dot(col * small.width / columns_, r * small.height / rows_))
          out.rows[std::size_t(r)] |= 1u << (columns_ - 1 - col);
    return true;
  }
  // The placeholder: a box inside the cell, from the top row to the baseline.
  out = Glyph{};
  out.width = columns_, out.height = rows_;
  int right = columns_ - 2, bottom = rows_ * 7 / 8 - 1;
  for (int r = 0; r <= bottom; ++r)
    for (int col = 0; col <= right; ++col)
      if (r == 0 || r == bottom || col == 0 || col == right)
        out.rows[std::size_t(r)] |= 1u << (columns_ - 1 - col);
  return false;
}

const char* table_name(Table t) {
  switch (t) {
    case Table::italic:
      return "italic table";
    case Table::pc437:
      return "PC 437 table";
    case Table::pc866:
      return "PC 866 table";
  }
  return "";
}

namespace {

// The places ESC R changes, and each set's characters there.
constexpr std::uint8_t kNationalCodes[12] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D,
                                             0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
struct NationalSet {
  int n;
  char32_t chars[12];
};
constexpr NationalSet kNational[] = {
    {0, {U'#', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},  // USA
    {1, {U'#', U'$', U'à', U'°', U'ç', U'§', U'^', U'`', U'é', U'ù', U'è', U'¨'}},   // France
    {2, {U'#', U'$', U'§', U'Ä', U'Ö', U'Ü', U'^', U'`', U'ä', U'ö', U'ü', U'ß'}},   // Germany
    {3, {U'£', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},  // UK
    {4, {U'#', U'$', U'@', U'Æ', U'Ø', U'Å', U'^', U'`', U'æ', U'ø', U'å', U'~'}},   // Denmark I
    {5, {U'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'é', U'ä', U'ö', U'å', U'ü'}},   // Sweden
    {6, {U'#', U'$', U'@', U'°', U'\\', U'é', U'^', U'ù', U'à', U'ò', U'è', U'ì'}},  // Italy
    {7, {U'₧', U'$', U'@', U'¡', U'Ñ', U'¿', U'^', U'`', U'¨', U'ñ', U'}', U'~'}},   // Spain I
    {8, {U'#', U'$', U'@', U'[', U'¥', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},   // Japan
    {9, {U'#', U'¤', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}},   // Norway
    {10, {U'#', U'$', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}},  // Denmark II
    {11, {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'`', U'í', U'ñ', U'ó', U'ú'}},  // Spain II
    {12,
     {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'ü', U'í', U'ñ', U'ó', U'ú'}},  // Latin America
    {13, {U'#', U'$', U'@', U'[', U'₩', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},   // Korea
    {64, {U'#', U'$', U'§', U'°', U'\'', U'"', U'¶', U'`', U'©', U'®', U'†', U'™'}},  // legal
};

const NationalSet* national(int n) {
  for (const NationalSet& s : kNational)
    if (s.n == n) return &s;
  return nullptr;
}

}  // namespace

bool national_set_exists(int n) { return national(n) != nullptr; }

char32_t character(Table table, int n, std::uint8_t code) {
  if (code >= 0x80) {
    if (table == Table::italic)  // the lower half's characters, which print slanted
      return code >= 0xA0 && code < 0xFF ? character(table, n, std::uint8_t(code - 0x80)) : 0;
    static const CodePage cp437("IBM437"), cp866("IBM866");  // an unknown one prints boxes
    char32_t c = (table == Table::pc437 ? cp437 : cp866).chars[code];
    return c == 0xA0 ? U' ' : c;
  }
  if (code < 0x20 || code == 0x7F) return 0;
  const NationalSet* set = national(n);
  if (set)
    for (int i = 0; i < 12; ++i)
      if (kNationalCodes[i] == code) return set->chars[i];
  return code;
}

}  // namespace pc::escp
