// The printer's text: each character's dots on the page against the glyph of
// the installed console font, read again here with kbd's psfxtable, in every
// character table, national set, pitch and style; what it cannot print is
// said at the end; PC_LPT1_CHARSET through the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "escp_font.h"
#include "escp_printer.h"
#include "pc/cp866.h"
#include "printer.h"
#include "reference_font.h"
#include "run.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace testing_support::printer;
using pc::print::Charset;

namespace {

// A sheet as it left the printer, 360 pixels per inch.
struct Page {
  int width = 0, height = 0, stride = 0;
  std::vector<std::vector<std::uint8_t>> rows;
  bool black(long x, long y) const {
    if (x < 0 || y < 0 || x >= width || y >= height || rows[std::size_t(y)].empty()) return false;
    return rows[std::size_t(y)][std::size_t(x >> 3)] & (0x80 >> (x & 7));
  }
  long ink(long x0, long y0, long x1, long y1) const {
    long n = 0;
    for (long y = y0; y < y1; ++y)
      for (long x = x0; x < x1; ++x) n += black(x, y);
    return n;
  }
};

// A page the machine wrote.
Page read_page(const std::string& path) {
  GrayImage g = read_png_gray(path);
  Page page{g.width, g.height, (g.width + 7) / 8, {}};
  for (int y = 0; y < g.height; ++y) {
    std::vector<std::uint8_t> row(std::size_t(page.stride));
    for (int x = 0; x < g.width; ++x)
      if (g.black(x, y)) row[std::size_t(x >> 3)] |= std::uint8_t(0x80 >> (x & 7));
    page.rows.push_back(row);
  }
  return page;
}

struct Printed {
  std::vector<Page> pages;
  std::vector<std::string> remarks;
};

Printed print(const std::string& stream, Charset charset = Charset::cp866,
              const pc::escp::CharacterGenerator* draft = nullptr,
              const pc::escp::Head& head = pc::escp::k9Pin) {
  Printed out;
  pc::escp::Printer p(nullptr, nullptr, pc::print::kLetter, head);
  p.set_page_sink([&](int, const pc::print::Sheet& s) {
    Page page{s.width(), s.height(), s.stride(), {}};
    for (int y = 0; y < s.height(); ++y) {
      const std::uint8_t* row = s.row(y);
      page.rows.emplace_back(row ? std::vector<std::uint8_t>(row, row + s.stride())
                                 : std::vector<std::uint8_t>{});
    }
    out.pages.push_back(std::move(page));
    return true;
  });
  p.set_charset(charset);
  if (draft) p.use_fonts(draft, draft);
  for (unsigned char c : stream) p.put(c);
  p.finish();
  out.remarks = p.remarks();
  return out;
}

// The fonts in the order the printer takes them.
struct Fonts {
  std::vector<std::unique_ptr<ReferenceFont>> fonts;
  const ReferenceFont& of(char32_t c) const {
    for (const auto& f : fonts)
      if (f->has(c)) return *f;
    ADD_FAILURE() << "no font has U+" << std::hex << unsigned(c);
    return *fonts.front();
  }
};

const Fonts& draft() {
  static Fonts f = [] {
    Fonts f;
    f.fonts.push_back(std::make_unique<ReferenceFont>("cp865-8x8.psf.gz", "IBM865"));
    f.fonts.push_back(std::make_unique<ReferenceFont>("FullCyrSlav-VGA8.psf.gz"));
    f.fonts.push_back(std::make_unique<ReferenceFont>("Uni2-VGA8.psf.gz"));
    return f;
  }();
  return f;
}

const Fonts& nlq() {
  static Fonts f = [] {
    Fonts f;
    f.fonts.push_back(std::make_unique<ReferenceFont>("FullCyrSlav-Terminus24x12.psf.gz"));
    f.fonts.push_back(std::make_unique<ReferenceFont>("Uni2-Terminus24x12.psf.gz"));
    return f;
  }();
  return f;
}

// Pixels of head positions: x in 1/720 inch from the left margin (1/4 inch
// in), y in 1/216 inch from the top of the page.
long px(long x) { return (x + 180) / 2; }
long py(long y) { return y * 5 / 3; }

// The draft cell at character place `col` of a line whose top pin is at y
// (1/216 inch), `advance` 1/720 inch wide: each glyph dot sampled at the
// middle of its column and pin row is ink exactly where the font has a dot.
void expect_draft_cell(const Page& page, char32_t c, int col, long y, long advance = 72,
                       const ReferenceFont* font = nullptr) {
  SCOPED_TRACE(testing::Message() << "U+" << std::hex << unsigned(c) << std::dec << " at " << col);
  const ReferenceFont& f = font ? *font : draft().of(c);
  for (int r = 0; r < f.height(); ++r)
    for (int k = 0; k < f.width(); ++k) {
      long x0 = col * advance + k * advance / 8, x1 = col * advance + (k + 1) * advance / 8;
      long x = (px(x0) + px(x1) - 1) / 2, yy = py(y + 3 * r) + 2;
      EXPECT_EQ(page.black(x, yy), f.dot(c, k, r)) << "column " << k << " row " << r;
    }
}

std::string cp866(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char b = std::uint8_t(utf8[i]);
    char32_t c = b;
    int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : 3;
    if (len > 1) c = b & (len == 2 ? 0x1F : 0x0F);
    for (int k = 1; k < len; ++k) c = c << 6 | (std::uint8_t(utf8[i + std::size_t(k)]) & 0x3F);
    i += std::size_t(len);
    out += char(pc::cp866_from_unicode(c));
  }
  return out;
}

TEST(PrinterText, RussianFromCodePage866ReadsAsRussian) {
  Printed p = print(cp866("ПРИВЕТ") + "\r\n" + cp866("мир"));
  ASSERT_EQ(p.pages.size(), 1u);
  const std::u32string word = U"ПРИВЕТ", second = U"мир";
  // In console-setup's FullCyrSlav font, whose Cyrillic is drawn right.
  const ReferenceFont& cyrillic = *draft().fonts[1];
  for (std::size_t i = 0; i < word.size(); ++i)
    expect_draft_cell(p.pages[0], word[i], int(i), 0, 72, &cyrillic);
  for (std::size_t i = 0; i < second.size(); ++i)
    expect_draft_cell(p.pages[0], second[i], int(i), 36);  // the next line, 1/6 inch lower
  EXPECT_TRUE(p.remarks.empty());
}

// What ESC t and the switches' table make of a byte, and ESC R of 23h-7Eh.
TEST(PrinterText, CharacterTablesAndNationalSets) {
  struct Case {
    const char* name;
    Charset charset;
    std::string stream;  // ends with the byte printed at the first place
    char32_t shown;
  };
  const Case cases[] = {
      {"866: 8Fh", Charset::cp866, "\x8f", U'П'},
      {"866: box drawing", Charset::cp866, "\xce", U'╬'},
      {"866: block", Charset::cp866, "\xdf", U'▀'},
      {"866: F0h", Charset::cp866, "\xf0", U'Ё'},
      {"437: 8Fh", Charset::cp437, "\x8f", U'Å'},
      {"437: E0h", Charset::cp437, "\xe0", U'α'},
      {"437: box drawing", Charset::cp437, "\xc9", U'╔'},
      {"italic switches, ESC t 1: 866", Charset::italic, ESC + "t1\xa0", U'а'},
      // With the italic table the switches set ESC 7: 8Fh is SI, and A condensed.
      {"italic switches, ESC t 1, ESC 6", Charset::italic, ESC + "t1" + ESC + "6\x8f", U'П'},
      {"437 switches, ESC t 0, ESC t 1", Charset::cp437, ESC + "t" + char(0) + ESC + "t\x01\x8f",
       U'Å'},
      {"ESC @ back to the switches' table", Charset::cp866, ESC + "t0" + ESC + "@\xc1", U'┴'},
      {"USA #", Charset::cp866, "#", U'#'},
      {"UK #", Charset::cp866, ESC + "R\x03#", U'£'},
      {"Germany [", Charset::cp866, ESC + "R\x02[", U'Ä'},
      {"Germany ~", Charset::cp866, ESC + "R\x02~", U'ß'},
      {"France @", Charset::cp866, ESC + "R\x01@", U'à'},
      {"Sweden $", Charset::cp866, ESC + "R\x05$", U'¤'},
      {"Denmark I \\", Charset::cp866, ESC + "R\x04\\", U'Ø'},
      {"Japan \\", Charset::cp866, ESC + "R\x08\\", U'¥'},
      {"Spain I [", Charset::cp866, ESC + "R\x07[", U'¡'},
      {"Latin America `", Charset::cp866, ESC + "R\x0c`", U'ü'},
      {"legal @", Charset::cp866, ESC + "R@@", U'§'},
      {"a set it lacks keeps USA", Charset::cp866, ESC + "R\x20#", U'#'},
      {"ESC @ back to USA", Charset::cp866, ESC + "R\x03" + ESC + "@#", U'#'},
      {"UK in the graphics table's lower half only", Charset::cp866, ESC + "R\x03\xa3", U'г'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Printed p = print(c.stream, c.charset);
    ASSERT_EQ(p.pages.size(), 1u);
    expect_draft_cell(p.pages[0], c.shown, 0, 0);
  }
}

// Every character of both code pages has a glyph; code page 437's come from
// the IBM 8x8 font (console-setup's draw several wrong).
TEST(PrinterText, EveryCharacterOfTheCodePagesHasAGlyph) {
  std::string upper;
  for (int b = 0x80; b < 0x100; ++b) upper += char(b);
  for (Charset charset : {Charset::cp437, Charset::cp866}) {
    Printed p = print(upper, charset);
    EXPECT_TRUE(p.remarks.empty()) << (p.remarks.empty() ? "" : p.remarks.front());
  }
  const ReferenceFont& ibm = *draft().fonts.front();
  Printed greek = print("\xe0\xe3\xe4\xec\xef\xf0\xa9\x9e", Charset::cp437);
  const std::u32string shown = U"απΣ∞∩≡⌐₧";
  for (std::size_t i = 0; i < shown.size(); ++i)
    expect_draft_cell(greek.pages[0], shown[i], int(i), 0, 72, &ibm);
}

// The italic table's upper half is its lower half slanted, national set
// included; ESC 4 slants a graphics table's characters the same way.
TEST(PrinterText, ItalicTableIsTheLowerHalfSlanted) {
  struct Case {
    std::string upper, lower;
    char32_t shown;
  };
  for (const Case& c :
       std::vector<Case>{{ESC + "t0\xc1", ESC + "4A", U'A'},
                         {ESC + "t0" + ESC + "R\x03\xa3", ESC + "4" + ESC + "R\x03#", U'£'}}) {
    SCOPED_TRACE(c.lower);
    Printed a = print(c.upper), b = print(c.lower);
    ASSERT_EQ(a.pages.size(), 1u);
    ASSERT_EQ(b.pages.size(), 1u);
    EXPECT_EQ(a.pages[0].rows, b.pages[0].rows);
    const ReferenceFont& f = draft().of(c.shown);
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k) {
        // A column and a half from the bottom row to the top, centred on the cell.
        const long lean = (21 - 3 * r) * 13 / 21 - 13 / 2;
        EXPECT_EQ(a.pages[0].black(px(9 * k + 4 + lean), py(3 * r) + 2), f.dot(c.shown, k, r))
            << k << "," << r;
      }
  }
}

// Upper control codes: 80h-9Fh act as 00h-1Fh in the italic table and after
// ESC 7, and print as the graphics table's characters after ESC 6.
TEST(PrinterText, UpperControlCodes) {
  Printed controls = print(ESC + "7A\x8a" + "B");  // 8Ah: a line feed
  expect_draft_cell(controls.pages[0], U'A', 0, 0);
  expect_draft_cell(controls.pages[0], U'B', 0, 36);
  Printed italic = print(ESC + "t0A\x8d" + "B");  // 8Dh: a carriage return, B over A
  Printed over = print("A\rB");
  EXPECT_EQ(italic.pages[0].rows, over.pages[0].rows);
  Printed printable = print(ESC + "7" + ESC + "6\x8a");
  expect_draft_cell(printable.pages[0], U'К', 0, 0);
}

// Pitches and styles, each held at the dots the Epson manual gives it.
TEST(PrinterText, PitchesPlaceTheColumns) {
  struct Case {
    const char* name;
    std::string start;
    long advance;  // 1/720 inch a character
  };
  for (const Case& c : std::vector<Case>{{"pica", "", 72},
                                         {"elite", ESC + "M", 60},
                                         {"15 cpi", ESC + "g", 48},
                                         {"condensed", "\x0f", 42},
                                         {"condensed elite", ESC + "M\x0f", 36},
                                         {"double width", ESC + "W1", 144},
                                         {"SO: double width", "\x0e", 144},
                                         {"ESC SO", ESC + "\x0e", 144},
                                         {"ESC ! elite, double width", ESC + "!\x21", 120}}) {
    SCOPED_TRACE(c.name);
    Printed p = print(c.start + cp866("Жx"));
    ASSERT_EQ(p.pages.size(), 1u);
    expect_draft_cell(p.pages[0], U'Ж', 0, 0, c.advance);
    expect_draft_cell(p.pages[0], U'x', 1, 0, c.advance);
  }
  // ESC SP: 3/120 inch more after each character.
  Printed spaced = print(ESC + " \x03" + "AB");
  const ReferenceFont& f = draft().of(U'B');
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(spaced.pages[0].black(px(72 + 18 + 9 * k + 4), py(3 * r) + 2), f.dot(U'B', k, r));
  // DC4 ends the line's double width; a line feed too.
  Printed ended = print(
      "\x0e"
      "A\x14"
      "B\r\n\x0e"
      "C\nD");
  expect_draft_cell(ended.pages[0], U'A', 0, 0, 144);
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(ended.pages[0].black(px(144 + 9 * k + 4), py(3 * r) + 2), f.dot(U'B', k, r));
  expect_draft_cell(ended.pages[0], U'D', 0, 72);
}

TEST(PrinterText, StylesPlaceTheDots) {
  const char32_t c = U'Ш';
  const ReferenceFont& f = draft().of(c);
  const std::string ch = cp866("Ш");
  Printed plain = print(ch);
  const Page& base = plain.pages[0];
  auto column = [](int k) { return 9L * k; };
  // Emphasized: each dot again half a column (4/720 inch) right.
  for (const std::string& on : {ESC + "E", ESC + "!\x08"}) {
    Printed p = print(on + ch);
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 7; ++k) {
        // The left part of the next column is inked by this one's second dot.
        const long x = px(column(k + 1) + 1), y = py(3 * r) + 2;
        EXPECT_EQ(p.pages[0].black(x, y), f.dot(c, k, r) || f.dot(c, k + 1, r)) << k << "," << r;
        EXPECT_EQ(base.black(x, y), f.dot(c, k + 1, r));
      }
  }
  // Double-strike: the line again 1/216 inch lower, into the top of the next pin row.
  for (const std::string& on : {ESC + "G", ESC + "!\x10"}) {
    Printed p = print(on + ch);
    for (int r = 0; r < 7; ++r)
      for (int k = 0; k < 8; ++k) {
        const long x = px(column(k) + 4), y = py(3 * (r + 1));
        EXPECT_EQ(p.pages[0].black(x, y), f.dot(c, k, r) || f.dot(c, k, r + 1));
      }
  }
  // Underline: the ninth pin across the whole character, spaces too.
  for (const std::string& on : {ESC + "-1", ESC + "-\x01", ESC + "!\x80"}) {
    Printed p = print(on + " " + ch);
    EXPECT_EQ(p.pages[0].ink(px(0), py(24), px(144), py(27)),
              (px(144) - px(0)) * (py(27) - py(24)));
    EXPECT_EQ(base.ink(0, py(24), 3060, py(27)), 0);
    Printed off = print(on + ESC + "-0" + ch);
    EXPECT_EQ(off.pages[0].rows, base.rows);
  }
  // Double height: each row on two pins.
  Printed tall = print(ESC + "w1" + ch);
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k)
      for (int half : {0, 1})
        EXPECT_EQ(tall.pages[0].black(px(column(k) + 4), py(3 * (2 * r + half)) + 2),
                  f.dot(c, k, r));
  // Super- and subscript: the same half-height character on the upper or the lower pins.
  Printed super = print(ESC + "S0" + ch), sub = print(ESC + "S1" + ch);
  const Page &up = super.pages[0], &down = sub.pages[0];
  EXPECT_GT(up.ink(0, 0, 3060, py(12)), 0);
  EXPECT_EQ(up.ink(0, py(15), 3060, 3960), 0);
  EXPECT_EQ(down.ink(0, 0, 3060, py(12)), 0);
  for (long y = 0; y < py(15); ++y)
    for (long x = px(0); x < px(72); ++x) ASSERT_EQ(up.black(x, y), down.black(x, y + py(12)));
  Printed back = print(ESC + "S0" + ESC + "T" + ch);
  EXPECT_EQ(back.pages[0].rows, base.rows);
  // The styles end with ESC @ and with their own commands.
  for (const std::string& off : {ESC + "@", ESC + "F" + ESC + "H" + ESC + "5" + ESC + "w0"}) {
    Printed p = print(ESC + "E" + ESC + "G" + ESC + "4" + ESC + "w1" + off + ch);
    EXPECT_EQ(p.pages[0].rows, base.rows);
  }
}

// Proportional spacing: a character as wide as its dots and one column more,
// box drawing the whole cell so that its lines join.
TEST(PrinterText, ProportionalSpacingFollowsTheDots) {
  const ReferenceFont& f = draft().of(U'i');
  int first = 8, last = -1;
  for (int k = 0; k < 8; ++k)
    for (int r = 0; r < 8; ++r)
      if (f.dot(U'i', k, r)) first = std::min(first, k), last = std::max(last, k);
  ASSERT_LT(last, 7);
  for (const std::string& on : {ESC + "p1", ESC + "!\x02"}) {
    Printed p = print(on + "iW");
    const Page& page = p.pages[0];
    // i from its first inked column at the left margin, W right after it.
    for (int r = 0; r < 8; ++r)
      for (int k = first; k <= last; ++k)
        EXPECT_EQ(page.black(px(9 * (k - first) + 4), py(3 * r) + 2), f.dot(U'i', k, r));
    const long w = 9L * (last - first + 2);
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k)
        EXPECT_EQ(page.black(px(w + 9 * k + 4), py(3 * r) + 2), draft().of(U'W').dot(U'W', k, r))
            << k << "," << r;
  }
  Printed box = print(ESC + "p1" + cp866("══"));
  EXPECT_EQ(box.pages[0].ink(px(0), py(12), px(144), py(15)),
            (px(144) - px(0)) * (py(15) - py(12)));
  Printed off = print(ESC + "p1" + ESC + "p0" + "iW");
  expect_draft_cell(off.pages[0], U'W', 1, 0);
}

// NLQ: the 24-row font, rows 1/216 inch apart, columns 1/120 inch at pica.
TEST(PrinterText, NearLetterQualityTakesTheTallFont) {
  const std::u32string word = U"Жук";
  Printed p = print(ESC + "x1" + cp866("Жук"));
  ASSERT_EQ(p.pages.size(), 1u);
  for (std::size_t i = 0; i < word.size(); ++i) {
    const ReferenceFont& f = nlq().of(word[i]);
    ASSERT_EQ(f.height(), 24);
    for (int r = 0; r < 24; ++r)
      for (int k = 0; k < 12; ++k) {
        // A dot is 1/72 inch high: the top of row r is ink when it or either row above has a dot.
        bool want = false;
        for (int above = std::max(0, r - 2); above <= r; ++above)
          want = want || f.dot(word[i], k, above);
        EXPECT_EQ(p.pages[0].black(px(72 * long(i) + 6 * k + 3), py(r)), want)
            << i << " " << k << "," << r;
      }
  }
  Printed draft_again = print(ESC + "x1" + ESC + "x0" + cp866("Ж"));
  expect_draft_cell(draft_again.pages[0], U'Ж', 0, 0);
}

// The 24-pin printer prints draft text in the tall font too, one glyph row a
// pin, 1/180 inch apart and as high.
TEST(PrinterText, TwentyFourPinsPrintTheTallFontARowAPin) {
  const std::u32string word = U"Жук";
  Printed p = print(cp866("Жук"), Charset::cp866, nullptr, pc::escp::k24Pin);
  ASSERT_EQ(p.pages.size(), 1u);
  for (std::size_t i = 0; i < word.size(); ++i) {
    const ReferenceFont& f = nlq().of(word[i]);
    ASSERT_EQ(f.height(), 24);
    for (int r = 0; r < 24; ++r)
      for (int k = 0; k < 12; ++k)
        for (int half : {0, 1})  // 360 pixels an inch: two a pin row
          EXPECT_EQ(p.pages[0].black(px(72 * long(i) + 6 * k + 3), 2 * r + half),
                    f.dot(word[i], k, r))
              << i << " " << k << "," << r;
  }
}

// A character the fonts lack prints as a box and is counted; the report
// names the first one.
TEST(PrinterText, CharactersWithoutAGlyphAreCountedAndSaid) {
  Printed p = print(ESC + "R\x0d\\\\" + ESC + "R@}}", Charset::cp437);
  ASSERT_EQ(p.pages.size(), 1u);
  EXPECT_EQ(p.remarks, (std::vector<std::string>{
                           "4 characters without a glyph in the printer's font, printed as a box "
                           "(the first: U+20A9, 5Ch of the PC 437 table in national set 13)"}));
  // The box: the cell's outline from the top pin to the baseline, the same every time.
  const Page& page = p.pages[0];
  for (int col = 0; col < 4; ++col) {
    EXPECT_TRUE(page.black(px(72 * col + 4), py(9) + 2));
    EXPECT_TRUE(page.black(px(72 * col + 9 * 3 + 4), py(0) + 2));
    EXPECT_FALSE(page.black(px(72 * col + 9 * 3 + 4), py(9) + 2));
    EXPECT_FALSE(page.black(px(72 * col + 9 * 7 + 4), py(9) + 2));
  }
}

// A font that cannot be read is said once; its characters print as boxes.
TEST(PrinterText, MissingFontIsSaidOnceAndTextPrintsBoxes) {
  const std::string dir = temp_dir("nofont");
  pc::escp::CharacterGenerator none({dir + "/gone.psf.gz"}, 8);
  EXPECT_EQ(none.error(), dir + "/gone.psf.gz: No such file or directory");
  Printed p = print("AB\r\nC", Charset::cp866, &none);
  Printed boxes = print(ESC + "R\x0d\\\\\r\n\\");
  EXPECT_EQ(p.pages[0].rows, boxes.pages[0].rows);
  EXPECT_EQ(p.remarks, (std::vector<std::string>{
                           "the printer's font cannot be read: " + dir +
                               "/gone.psf.gz: No such file or directory (Debian's console-data "
                               "and console-setup-linux install the printer's fonts)",
                           "3 characters without a glyph in the printer's font, printed as a "
                           "box (the first: U+0041, 41h of the PC 866 table)"}));
  // One font of two missing is said though the other has the glyphs.
  pc::escp::CharacterGenerator half(
      {pc::escp::FontFile(dir + "/gone.psf.gz"),
       pc::escp::FontFile("/usr/share/consolefonts/Uni2-VGA8.psf.gz")},
      8);
  Printed q = print("A", Charset::cp866, &half);
  EXPECT_EQ(q.remarks,
            (std::vector<std::string>{"the printer's font cannot be read: " + dir +
                                      "/gone.psf.gz: No such file or directory (Debian's "
                                      "console-data and console-setup-linux install the "
                                      "printer's fonts)"}));
  // A file that is no font, and one cut short, are said as such.
  write_file(dir + "/text.psf", "not a font at all, just some words");
  write_file(dir + "/short.psf", std::string("\x36\x04\x00\x08", 4) + std::string(100, 'x'));
  write_file(dir + "/huge.psf", std::string("\x72\xb5\x4a\x86", 4) + std::string(28, '\xff'));
  for (const auto& [file, why] : std::vector<std::pair<std::string, std::string>>{
           {"text.psf", "not a PSF console font"},
           {"short.psf", "a PSF font of a size this printer cannot use, or cut short"},
           {"huge.psf", "a PSF font of a size this printer cannot use, or cut short"}}) {
    pc::escp::CharacterGenerator bad({dir + "/" + file}, 8);
    EXPECT_EQ(bad.error(), dir + "/" + file + ": " + why);
  }
  fs::remove_all(dir);
}

// What the printer takes and does not print is said at the end, each once with its count.
TEST(PrinterText, CommandsNotPrintedAreCounted) {
  Printed p = print(ESC + "%\x01" + ESC + "&" + bytes({0, 65, 65, 0}) + std::string(11, 'Z') + ESC +
                    "%\x01" + ESC + "t\x02" + ESC + "I\x01" + "A");
  EXPECT_EQ(p.remarks, (std::vector<std::string>{
                           "taken and not printed: ESC % (downloaded characters) 2 times, ESC & "
                           "(characters to download) once, ESC t of a table this printer lacks "
                           "once, ESC I (control codes printed as characters) once"}));
  expect_draft_cell(p.pages[0], U'A', 0, 0);
}

// PC_LPT1_CHARSET through the machine: the table at power-on, and a word it
// does not know refused with the default taken.
TEST(PrinterText, CharsetSettingChoosesTheTableAtPowerOn) {
  const std::string dir = temp_dir("charset");
  struct Case {
    std::string value;  // empty: unset
    char32_t shown;     // 80h
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {"", U'А', ""},
           {"cp866", U'А', ""},
           {"437", U'Ç', ""},
           {"cp437", U'Ç', ""},
           {"italic", U'\0', ""},
           {"koi8-r", U'А',
            "pc: PC_LPT1_CHARSET=koi8-r: unknown character table (cp866, cp437 or italic); "
            "using cp866\n"}}) {
    SCOPED_TRACE(c.value);
    RunOptions o;
    o.env = {{"PC_LPT1", dir + "/page.png"}};
    if (!c.value.empty()) o.env["PC_LPT1_CHARSET"] = c.value;
    o.args = {"stdin"};
    o.input =
        "\x80"
        "x";
    RunResult r = run("printer_script", o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    Page page = read_page(dir + "/page.png");
    if (c.shown) {
      expect_draft_cell(page, c.shown, 0, 0);
      expect_draft_cell(page, U'x', 1, 0);
    } else {  // italic: 80h is a control code (NUL), and x takes the first place
      expect_draft_cell(page, U'x', 0, 0);
    }
  }
  fs::remove_all(dir);
}

// The characters the fonts lack said on standard error by the machine.
TEST(PrinterText, MissingGlyphsAreSaidByTheMachine) {
  const std::string dir = temp_dir("glyphs");
  RunOptions o;
  o.env = {{"PC_LPT1", dir + "/page.png"}, {"PC_LPT1_CHARSET", "cp437"}};
  o.args = {"stdin"};
  o.input = ESC + "R\x0d\\" + ESC + "R@}}";
  RunResult r = run("printer_script", o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "pc: PC_LPT1: 3 characters without a glyph in the printer's font, printed as a box "
            "(the first: U+20A9, 5Ch of the PC 437 table in national set 13)\n");
  fs::remove_all(dir);
}

// escp_view takes the table from PC_LPT1_CHARSET as the machine does, says
// what it could not print, and refuses a table it does not know.
TEST(PrinterText, ViewerTakesTheCharsetAndSaysWhatItCouldNotPrint) {
  const std::string dir = temp_dir("view");
  write_file(dir + "/capture.prn", "\x80" + ESC + "R@}");
  RunResult r = run("escp_view", {.env = {{"PC_LPT1_CHARSET", "cp437"}},
                                  .args = {dir + "/capture.prn", dir + "/page.png"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, dir + "/page.png\n");
  EXPECT_EQ(r.err,
            "escp_view: 1 character without a glyph in the printer's font, printed as a box (the "
            "first: U+2020, 7Dh of the PC 437 table in national set 64)\n");
  Page page = read_page(dir + "/page.png");
  expect_draft_cell(page, U'Ç', 0, 0);
  RunResult refused = run("escp_view", {.env = {{"PC_LPT1_CHARSET", "ebcdic"}},
                                        .args = {dir + "/capture.prn", dir + "/other.png"}});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "escp_view: PC_LPT1_CHARSET=ebcdic: unknown character table (cp866, cp437 or "
            "italic)\n");
  EXPECT_FALSE(fs::exists(dir + "/other.png"));
  fs::remove_all(dir);
}

}  // namespace
