// The printer models on streams other programs made: Ghostscript's 9-pin and
// 24-pin drivers' pages (line art, a photograph, text), read by a decoder of
// the test's own and printed by the model of PC_LPT1_MODEL's word, dot for
// dot; where the driver sends its raster as it is, that is Ghostscript's own
// raster of the page. Then what each model does at the edge of its line and
// page format, and what it says of what it could not print.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printer.h"
#include "printer_model.h"
#include "run.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace testing_support::printer;
namespace print = pc::print;

namespace {

// Down in 1/1080 inch (both heads' steps are whole numbers of it), across in
// 1/720 inch; the paper is 360 pixels an inch, the head's first column 1/4
// inch in from its edge.
constexpr long kInch = 1080;
constexpr long kPage = 11 * kInch;  // letter

// A dot where the stream puts it, with its size: a column's pitch across, the
// pins' (or raster rows') pitch down.
struct Dot {
  long x, y;
  long w, h;
};

// What the drivers send, read as the manuals say, apart from any model.
struct Decoded {
  std::vector<Dot> dots;
  std::vector<std::string> unknown;
};

Decoded decode(const std::string& s, int pins) {
  Decoded d;
  const long step = pins == 24 ? 6 : 5;  // ESC 3 and J: 1/180 or 1/216 inch
  long x = 0, y = 0, spacing = kInch / 6, unit = 10, top = 0;
  bool unit_set = false;
  std::vector<long> tabs;
  std::size_t i = 0;
  auto byte = [&]() -> long { return i < s.size() ? std::uint8_t(s[i++]) : 0; };
  auto word = [&]() { return byte() + 256 * byte(); };
  auto in_units = [&](long n) { return n * unit * kInch / 3600; };
  while (i < s.size()) {
    const long c = byte();
    if (c == '\r') {
      x = 0;
    } else if (c == '\n') {
      x = 0, y += spacing;
    } else if (c == '\f') {
      x = 0, y = (y / kPage + 1) * kPage + top;
    } else if (c == '\t') {
      for (long t : tabs)
        if (t * 72 > x) {
          x = t * 72;  // columns of 1/10 inch
          break;
        }
    } else if (c == 0x11 || c == 0) {
      // selected, or a filler: nothing moves
    } else if (c != 0x1B) {
      d.unknown.push_back("text " + std::to_string(c));
    } else {
      const char k = char(byte());
      switch (k) {
        case '@':
          spacing = kInch / 6, unit = 10, unit_set = false, tabs.clear();
          break;
        case 'P':
          break;
        case 'l':
        case 'Q':
        case 'U':  // margins at column 0 and past the line; unidirectional
        case 'r':  // a colour: every dot is black here
          byte();
          break;
        case '+':
          spacing = byte() * 3;
          break;
        case '3':
          spacing = byte() * step;
          break;
        case 'J':
          y += byte() * step;
          break;
        case 'D':
          tabs.clear();
          for (long t; (t = byte()) != 0;) tabs.push_back(t);
          break;
        case '\\': {
          const long n = std::int16_t(word());
          x += n * (unit_set ? unit : pins == 24 ? 20 : 30) / 5;
          break;
        }
        case '*': {
          const long m = byte(), n = word();
          long pitch = 0, bytes = 1, pin = pins == 24 ? 18 : 15;
          for (auto [mode, p, b] : {std::tuple{0, 12, 1},
                                    {1, 6, 1},
                                    {2, 6, 1},
                                    {3, 3, 1},
                                    {4, 9, 1},
                                    {6, 8, 1},
                                    {32, 12, 3},
                                    {33, 6, 3},
                                    {38, 8, 3},
                                    {39, 4, 3},
                                    {40, 2, 3}})
            if (m == mode) pitch = p, bytes = b;
          if (pitch == 0) d.unknown.push_back("ESC * " + std::to_string(m));
          if (bytes == 3) pin = 6;
          for (long col = 0; col < n; ++col, x += pitch)
            for (long b = 0; b < bytes; ++b)
              for (long bits = byte(), k = 0; k < 8; ++k)
                if (bits & (0x80 >> k)) d.dots.push_back({x, y + (b * 8 + k) * pin, pitch, pin});
          break;
        }
        case '.': {
          const long compressed = byte(), v = byte(), h = byte(), rows = byte(), n = word();
          const long row_bytes = (n + 7) / 8;
          std::string data;
          while (long(data.size()) < rows * row_bytes && i < s.size()) {
            if (!compressed) {
              data += char(byte());
              continue;
            }
            const long count = byte();
            if (count < 128)
              for (long k = 0; k <= count; ++k) data += char(byte());
            else
              data.append(std::size_t(257 - count), char(byte()));
          }
          for (long r = 0; r < rows; ++r)
            for (long j = 0; j < n; ++j)
              if (std::uint8_t(data[std::size_t(r * row_bytes + j / 8)]) & (0x80 >> (j % 8)))
                d.dots.push_back(
                    {x + j * h / 5, y + r * v * kInch / 3600, h / 5, v * kInch / 3600});
          x += n * h / 5;
          break;
        }
        case '(': {
          const char what = char(byte());
          const long length = word();
          const std::size_t end = i + std::size_t(length);
          if (what == 'U') {
            unit = byte(), unit_set = true;
          } else if (what == 'c') {
            top = in_units(word());
            if (y < top) y = top;
          } else if (what == 'V') {
            y = y / kPage * kPage + top + in_units(word());
          } else if (what == 'v') {
            y += in_units(std::int16_t(word()));
          } else if (std::string_view("CGi").find(what) == std::string_view::npos) {
            d.unknown.push_back(std::string("ESC ( ") + what);
          }
          i = end;
          break;
        }
        default:
          d.unknown.push_back(std::string("ESC ") + k);
      }
    }
  }
  return d;
}

// Pages as bitmaps of 360 pixels an inch, 1 = a dot.
struct Page {
  int width = 0, height = 0;
  std::vector<std::uint8_t> ink;
  bool at(int x, int y) const { return ink[std::size_t(y) * width + x]; }
  long black() const {
    long n = 0;
    for (auto p : ink) n += p;
    return n;
  }
};

// The decoded dots on sheets of the paper, as a head would put them there.
std::vector<Page> lay_out(const std::vector<Dot>& dots, int width) {
  std::vector<Page> pages;
  for (const Dot& d : dots) {
    for (long py = d.y / 3; py < (d.y + d.h) / 3; ++py) {
      const std::size_t n = std::size_t(py / 3960);
      while (pages.size() <= n)
        pages.push_back({width, 3960, std::vector<std::uint8_t>(width * 3960)});
      for (long px = (d.x + 180) / 2; px < (d.x + d.w + 180) / 2; ++px)
        pages[n].ink[std::size_t(py % 3960) * width + px] = 1;
    }
  }
  return pages;
}

struct Printed {
  std::vector<Page> pages;
  std::vector<std::string> remarks;
};

// What the model of that word prints from a stream, on letter paper.
Printed print_with(std::string_view word, const std::string& stream) {
  Printed p;
  for (const print::ModelRow& row : print::models()) {
    if (word != row.word) continue;
    std::unique_ptr<print::Model> model = row.make(nullptr, {}, print::kLetter);
    model->set_page_sink([&](int number, const print::Sheet& sheet) {
      EXPECT_EQ(number, int(p.pages.size()) + 1);
      Page page{sheet.width(), sheet.height(),
                std::vector<std::uint8_t>(std::size_t(sheet.width()) * sheet.height())};
      for (int y = 0; y < sheet.height(); ++y)
        if (const std::uint8_t* r = sheet.row(y))
          for (int x = 0; x < sheet.width(); ++x)
            page.ink[std::size_t(y) * page.width + x] = (r[x >> 3] >> (7 - (x & 7))) & 1;
      p.pages.push_back(std::move(page));
      return true;
    });
    for (char c : stream) model->put(std::uint8_t(c));
    EXPECT_TRUE(model->finish());
    p.remarks = model->remarks();
    return p;
  }
  ADD_FAILURE() << "no printer model " << word;
  return p;
}

// The pixels where two pages differ.
long differences(const Page& a, const Page& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (std::size_t i = 0; i < a.ink.size(); ++i) n += a.ink[i] != b.ink[i];
  return n;
}

// Ghostscript as a person runs it, on a page of PostScript; the bytes it made.
std::string ghostscript(const std::string& dir, const std::string& page,
                        const std::vector<std::string>& device) {
  if (access("/usr/bin/gs", X_OK) != 0) {
    ADD_FAILURE() << "Ghostscript is not installed: scripts/setup-deps tests installs it";
    return {};
  }
  write_file(dir + "/page.ps", page);
  std::vector<std::string> args = {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sPAPERSIZE=letter"};
  args.insert(args.end(), device.begin(), device.end());
  args.insert(args.end(), {"-sOutputFile=" + dir + "/out", dir + "/page.ps"});
  RunResult r =
      run("/usr/bin/gs",
          {.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir}}, .args = args, .timeout = 60});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string made = read_file(dir + "/out");
  fs::remove(dir + "/out");
  return made;
}

// Ghostscript's own raster of a page (pbmraw, comments allowed): lit pixels.
std::set<std::pair<long, long>> raster(const std::string& pbm) {
  std::istringstream in(pbm);
  std::string magic;
  in >> magic;
  EXPECT_EQ(magic, "P4");
  auto number = [&] {
    in >> std::ws;
    while (in.peek() == '#') in.ignore(1 << 20, '\n') >> std::ws;
    long n = 0;
    in >> n;
    return n;
  };
  const long w = number(), h = number();
  in.get();
  const std::size_t start = std::size_t(in.tellg()), stride = std::size_t(w + 7) / 8;
  EXPECT_GE(pbm.size(), start + stride * std::size_t(h));
  std::set<std::pair<long, long>> lit;
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x)
      if (std::uint8_t(pbm[start + std::size_t(y) * stride + std::size_t(x) / 8]) &
          (0x80 >> (x % 8)))
        lit.insert({x, y});
  return lit;
}

const std::string kLineArt = R"(%!PS
/inch {72 mul} def
3 setlinewidth
newpath 1 inch 1 inch moveto 6 inch 1 inch lineto 6 inch 9 inch lineto 1 inch 9 inch lineto
closepath stroke
newpath 1 inch 1 inch moveto 6 inch 9 inch lineto stroke
newpath 3.5 inch 5 inch 2 inch 0 360 arc stroke
0.5 setlinewidth newpath 1.5 inch 2 inch moveto 5.5 inch 2.3 inch lineto stroke
2 inch 7 inch moveto 2.5 inch 7 inch lineto 2.5 inch 8 inch lineto 2 inch 8 inch lineto fill
showpage
)";

// A grey picture, halftoned by Ghostscript for either device alike.
const std::string kPhotograph = R"(%!PS
/inch {72 mul} def
/w 160 def /h 120 def
/s w h mul string def
0 1 h 1 sub { /y exch def
  0 1 w 1 sub { /x exch def
    s y w mul x add
    x 9 mul sin y 7 mul cos mul 100 mul 128 add x y add 3 div add cvi 0 max 255 min put
  } for
} for
gsave 1 inch 4 inch translate 5 inch 3.75 inch scale
w h 8 [w 0 0 h neg 0 h] {s} image grestore
showpage
)";

const std::string kText = R"(%!PS
/Times-Roman findfont 14 scalefont setfont
/y 700 def
[(A page of text, set by Ghostscript in Times.) (The quick brown fox jumps over the lazy dog.)
 (0123456789 !"#$%&'*+,-./:;<=>?@[]^_`{|}~) (Pack my box with five dozen liquor jugs.)]
{ 72 y moveto show /y y 20 sub def } forall
/Helvetica-Bold findfont 36 scalefont setfont 72 500 moveto (Large letters) show
showpage
)";

const struct {
  const char* name;
  const std::string& ps;
  bool halftoned;
} kPages[] = {
    {"line art", kLineArt, false}, {"a photograph", kPhotograph, true}, {"text", kText, false}};

struct Driver {
  const char* name;
  std::vector<std::string> device;  // Ghostscript's device and resolution
  const char* model;
  int pins;
  long xres, yres;  // its pixels an inch
  // Where the head's first column and the stream's first line are in
  // Ghostscript's raster of the page (its margins, in its pixels), when the
  // driver sends that raster as it is; -1 when it does not.
  long left, top;
  // It leaves out dots right beside a dot it prints (a pin cannot fire again so soon).
  bool thins = false;
};

// The page of every driver, decoded, is the model's page; and Ghostscript's
// own raster where the driver sends it unchanged and the page is not
// halftoned (a halftone's screen starts at the device's own origin).
void expect_printed_as_decoded(const Driver& drv, const std::string& name, const std::string& ps,
                               bool halftoned, const std::string& dir) {
  SCOPED_TRACE(std::string(drv.name) + ", " + name);
  const std::string stream = ghostscript(dir, ps, drv.device);
  ASSERT_FALSE(stream.empty());
  const Decoded d = decode(stream, drv.pins);
  EXPECT_EQ(d.unknown, std::vector<std::string>{});
  ASSERT_GT(d.dots.size(), 1000u);
  const Printed p = print_with(drv.model, stream);
  EXPECT_EQ(p.remarks, std::vector<std::string>{});
  const std::vector<Page> expected = lay_out(d.dots, 3060);
  ASSERT_EQ(p.pages.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    EXPECT_EQ(differences(p.pages[n], expected[n]), 0) << "page " << n + 1;
    EXPECT_GT(p.pages[n].black(), 1000);
  }
  if (drv.left < 0 || halftoned) return;
  std::vector<std::string> own = {"-sDEVICE=pbmraw",
                                  "-r" + std::to_string(drv.xres) + "x" + std::to_string(drv.yres)};
  const std::set<std::pair<long, long>> gs = raster(ghostscript(dir, ps, own));
  std::set<std::pair<long, long>> dots;
  for (const Dot& dot : d.dots)
    dots.insert({dot.x * drv.xres / 720 + drv.left, dot.y * drv.yres / kInch + drv.top});
  long missing = 0, extra = 0, beside = 0;
  for (const auto& px : gs) {
    missing += !dots.count(px);
    beside += !dots.count(px) &&
              (dots.count({px.first - 1, px.second}) || dots.count({px.first + 1, px.second}));
  }
  for (const auto& px : dots) extra += !gs.count(px);
  EXPECT_EQ(extra, 0);
  if (drv.thins) {
    EXPECT_GT(missing, 0);
    EXPECT_EQ(beside, missing);
  } else {
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(dots.size(), gs.size());
  }
}

class PrinterModels : public ::testing::Test {
 protected:
  void SetUp() override { dir = temp_dir("printer-models"); }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(PrinterModels, NinePinDriversPrintDotForDot) {
  const Driver drivers[] = {
      // 240 x 216 dpi in three passes a band, 1/216 inch apart; a left margin of 0.2 inch.
      {"eps9high", {"-sDEVICE=eps9high"}, "9-pin", 9, 240, 216, 48, 0},
      {"ibmpro", {"-sDEVICE=ibmpro"}, "9-pin", 9, 240, 72, 48, 0},
      // These change the raster on the way (epson sets the page a fraction of a
      // pixel off its own; eps9mid leaves out dots beside dots): decoded only.
      {"epson", {"-sDEVICE=epson"}, "9-pin", 9, 240, 72, -1, -1},
      {"eps9mid", {"-sDEVICE=eps9mid"}, "9-pin", 9, 240, 216, -1, -1},
  };
  for (const Driver& drv : drivers)
    for (const auto& [name, ps, halftoned] : kPages)
      expect_printed_as_decoded(drv, name, ps, halftoned, dir);
}

TEST_F(PrinterModels, TwentyFourPinDriversPrintDotForDot) {
  const Driver drivers[] = {
      // ESC/P2 raster rows, run-length data, page format in units of 1/360 inch.
      {"stcolor", {"-sDEVICE=stcolor"}, "24-pin", 24, 360, 360, 45, 0},
      {"st800", {"-sDEVICE=st800"}, "24-pin", 24, 360, 360, -1, -1},
      // 360 x 360 dpi bit images in two passes 1/360 inch apart, dots beside
      // dots left out: Ghostscript's raster less those.
      {"lq850", {"-sDEVICE=lq850"}, "24-pin", 24, 360, 360, 0, 0, true},
      // 24-pin bit images at 180, 120 and 60 dpi across (placed a fraction of a
      // pixel off Ghostscript's raster), and st800's raster, which it reworks:
      // decoded only.
      {"epson -r180", {"-sDEVICE=epson", "-r180x180"}, "24-pin", 24, 180, 180, -1, -1},
      {"epson -r120x180", {"-sDEVICE=epson", "-r120x180"}, "24-pin", 24, 120, 180, -1, -1},
      {"epson -r60x180", {"-sDEVICE=epson", "-r60x180"}, "24-pin", 24, 60, 180, -1, -1},
  };
  for (const Driver& drv : drivers)
    for (const auto& [name, ps, halftoned] : kPages)
      expect_printed_as_decoded(drv, name, ps, halftoned, dir);
}

}  // namespace

namespace {

// A drawing a little wider than the 8-inch line: Ghostscript's 9-pin rows
// reach 8.05 inches past the driver's 0.2-inch margin, so a bar at 8.05 to
// 8.25 inches on the page reaches past the line. The narrow carriage drops
// those dots and says so; the wide one prints them.
TEST_F(PrinterModels, DotsPastTheLineAreDroppedAndSaidAndTheWideCarriagePrintsThem) {
  const std::string ps = R"(%!PS
/inch {72 mul} def
1 inch 5 inch moveto 8.25 inch 5 inch lineto 8.25 inch 5.5 inch lineto 1 inch 5.5 inch lineto fill
showpage
)";
  const std::string stream = ghostscript(dir, ps, {"-sDEVICE=eps9high"});
  const Decoded d = decode(stream, 9);
  std::vector<Dot> on_line;
  long past = 0;
  const Dot* first = nullptr;
  for (const Dot& dot : d.dots) {
    if (dot.x + dot.w <= 5760) {
      on_line.push_back(dot);
    } else {
      ++past;
      if (!first) first = &dot;
    }
  }
  ASSERT_NE(first, nullptr);
  EXPECT_GT(past, 1000);

  const Printed narrow = print_with("9-pin", stream);
  ASSERT_EQ(narrow.pages.size(), 1u);
  EXPECT_EQ(differences(narrow.pages[0], lay_out(on_line, 3060)[0]), 0);
  char at[16];
  std::snprintf(at, sizeof at, "%.2f", double(first->y) / kInch);
  EXPECT_EQ(narrow.remarks, std::vector<std::string>{std::to_string(past) +
                                                     " dots past the 8-inch line dropped, the "
                                                     "first on page 1 at " +
                                                     at + " in from its top"});

  const Printed wide = print_with("9-pin-wide", stream);
  ASSERT_EQ(wide.pages.size(), 1u);
  EXPECT_EQ(wide.pages[0].width, 5355);  // 14 7/8 inches
  EXPECT_EQ(differences(wide.pages[0], lay_out(d.dots, 5355)[0]), 0);
  EXPECT_EQ(wide.remarks, std::vector<std::string>{});
}

// A stream of hand-made commands, and the extent of the ink on its first page.
struct Extent {
  int left = -1, top = -1, right = -1, bottom = -1;  // inclusive, -1: no ink
  bool operator==(const Extent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Extent& e) {
  return os << "(" << e.left << ", " << e.top << ") to (" << e.right << ", " << e.bottom << ")";
}
Extent extent(const Page& p) {
  Extent e;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.at(x, y)) {
        if (e.left < 0 || x < e.left) e.left = x;
        if (e.top < 0) e.top = y;
        e.right = std::max(e.right, x);
        e.bottom = y;
      }
  return e;
}

// The 24-pin head and ESC/P2's units, pixel by pixel: 360 an inch, the head's
// first column at 90.
TEST_F(PrinterModels, TwentyFourPinHeadAndUnits) {
  const std::string three_full = std::string(3, char(0xFF));
  const struct {
    const char* name;
    std::string stream;
    Extent ink;
  } cases[] = {
      // 24 pins 1/180 inch apart, 180 dpi: 48 rows, 2 pixels a column.
      {"ESC * 39", ESC + "*" + bytes({39, 2, 0}) + three_full + three_full, {90, 0, 93, 47}},
      // 360 dpi: a pixel a column.
      {"ESC * 38: 90 dpi", ESC + "*" + bytes({38, 1, 0}) + three_full, {90, 0, 93, 47}},
      {"ESC * 33: 120 dpi", ESC + "*" + bytes({33, 1, 0}) + three_full, {90, 0, 92, 47}},
      {"ESC * 32: 60 dpi", ESC + "*" + bytes({32, 1, 0}) + three_full, {90, 0, 95, 47}},
      {"ESC * 40",
       ESC + "*" + bytes({40, 3, 0}) + three_full + three_full + three_full,
       {90, 0, 92, 47}},
      // Eight pins of 24 are 1/60 inch apart: 48 rows too, 60 dpi columns 6 wide.
      {"ESC * 0", ESC + "*" + bytes({0, 1, 0, 0xFF}), {90, 0, 95, 47}},
      // ESC J n/180 inch, ESC 3 n/180, ESC + n/360, ESC A n/60.
      {"ESC J",
       ESC + "J" + char(90) + ESC + "*" + bytes({40, 1, 0, 0x80, 0, 0}),
       {90, 180, 90, 181}},
      {"ESC 3",
       ESC + "3" + char(45) + "\n" + ESC + "*" + bytes({40, 1, 0, 0x80, 0, 0}),
       {90, 90, 90, 91}},
      {"ESC +",
       ESC + "+" + char(45) + "\n" + ESC + "*" + bytes({40, 1, 0, 0x80, 0, 0}),
       {90, 45, 90, 46}},
      {"ESC A",
       ESC + "A" + char(6) + "\n" + ESC + "*" + bytes({40, 1, 0, 0x80, 0, 0}),
       {90, 36, 90, 37}},
      // Raster rows: 360 dpi, one pixel a dot, rows a pixel apart; 180 dpi two.
      {"ESC . 0 at 360 dpi",
       ESC + "." + bytes({0, 10, 10, 2, 9, 0, 0x80, 0x80, 0, 0x80}),
       {90, 0, 98, 1}},
      {"ESC . 0 at 180 dpi", ESC + "." + bytes({0, 20, 20, 1, 1, 0, 0x80}), {90, 0, 91, 1}},
      // Run-length: 3 bytes of FF, then 2 literal; 40 dots, 5 bytes.
      {"ESC . 1",
       ESC + "." + bytes({1, 10, 10, 1, 40, 0, 0xFE, 0xFF, 0x01, 0x00, 0x01}),
       {90, 0, 129, 0}},
      // ESC . moves the head past its dots: a second one goes on from there.
      {"ESC . then ESC .",
       ESC + "." + bytes({0, 10, 10, 1, 8, 0, 0}) + ESC + "." + bytes({0, 10, 10, 1, 1, 0, 0x80}),
       {98, 0, 98, 0}},
      // ESC ( U 1/180; ESC ( c: top margin 0.2 inch, ESC ( V 1 inch below it,
      // ESC ( v back 0.5 inch: 0.7 inch down.
      {"ESC ( U, c, V, v",
       ESC + "(U" + bytes({1, 0, 20}) + ESC + "(c" + bytes({4, 0, 36, 0, 0x08, 0x07}) + ESC + "(V" +
           bytes({2, 0, 180, 0}) + ESC + "(v" + bytes({2, 0, 0xA6, 0xFF}) + ESC + "." +
           bytes({0, 20, 20, 1, 1, 0, 0x80}),
       {90, 252, 91, 253}},
      // ESC \ in ESC ( U's unit once one is set (1/180 inch before: LQ's).
      {"ESC \\",
       ESC + "\\" + bytes({90, 0}) + ESC + "(U" + bytes({1, 0, 10}) + ESC + "\\" + bytes({90, 0}) +
           ESC + "." + bytes({0, 10, 10, 1, 1, 0, 0x80}),
       {360, 0, 360, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Printed p = print_with("24-pin", c.stream);
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(extent(p.pages[0]), c.ink);
    EXPECT_EQ(p.remarks, std::vector<std::string>{});
  }
}

// The page format of ESC ( c is the printable area: a raster band that runs
// past its bottom margin loses its lower rows, said once; a line feed past it
// goes on at the next page's top margin; ESC ( C sets the page's length.
TEST_F(PrinterModels, TwentyFourPinPageFormat) {
  // Top margin 1/2 inch, bottom 10 inches (1/360); a 24-row band at 9.95 inches.
  const std::string format = ESC + "(c" + bytes({4, 0, 180, 0, 0x10, 0x0E});
  const std::string band = ESC + "." + bytes({0, 10, 10, 24, 8, 0}) + std::string(24, char(0xFF));
  const Printed cut = print_with("24-pin", format + ESC + "(V" + bytes({2, 0, 0x4A, 0x0D}) + band);
  ASSERT_EQ(cut.pages.size(), 1u);
  EXPECT_EQ(extent(cut.pages[0]), (Extent{90, 3582, 97, 3599}));
  EXPECT_EQ(cut.remarks, std::vector<std::string>{"48 dots below the bottom margin dropped, the "
                                                  "first on page 1 at 10.00 in from its top"});

  // Past the bottom margin the paper goes on to the next page's top margin.
  const Printed next = print_with("24-pin", format + ESC + "(V" + bytes({2, 0, 0x4A, 0x0D}) + ESC +
                                                "+" + char(90) + "\n" + band);
  ASSERT_EQ(next.pages.size(), 2u);
  EXPECT_EQ(extent(next.pages[0]), Extent{});
  EXPECT_EQ(extent(next.pages[1]), (Extent{90, 180, 97, 203}));
  EXPECT_EQ(next.remarks, std::vector<std::string>{});

  // A place past the page's end is the next page's top margin, however far.
  const Printed far = print_with("24-pin", format + ESC + "(U" + bytes({1, 0, 60}) + ESC + "(V" +
                                               bytes({2, 0, 0xFF, 0xFF}) + band);
  ASSERT_EQ(far.pages.size(), 2u);
  EXPECT_EQ(extent(far.pages[1]), (Extent{90, 180, 97, 203}));

  // A new page length ends the page format: the band prints whole.
  const Printed unformatted =
      print_with("24-pin", format + ESC + "(V" + bytes({2, 0, 0x4A, 0x0D}) + ESC + "(C" +
                               bytes({2, 0, 0x78, 0x0F}) + band);
  ASSERT_EQ(unformatted.pages.size(), 1u);
  EXPECT_EQ(extent(unformatted.pages[0]), (Extent{90, 3582, 97, 3605}));
  EXPECT_EQ(unformatted.remarks, std::vector<std::string>{});

  // ESC ( C: a page 5.5 inches long (1/360), so a form feed goes on half way down the sheet.
  const Printed half = print_with("24-pin", ESC + "(C" + bytes({2, 0, 0xBC, 0x07}) + "\f" + band);
  ASSERT_EQ(half.pages.size(), 1u);
  EXPECT_EQ(extent(half.pages[0]), (Extent{90, 1980, 97, 2003}));
}

// What the 24-pin printer does not have is taken with its data, never
// printed as text, and said once with the first of its kind.
TEST_F(PrinterModels, TwentyFourPinSaysWhatItDoesNotUnderstand) {
  const std::string stream = ESC + "^" + bytes({0, 2, 0, 0xFF, 0x80, 0xFF, 0x80}) + ESC + "*" +
                             bytes({5, 2, 0, 0xFF, 0xFF}) + ESC + "." +
                             bytes({0, 40, 40, 1, 8, 0, 0xFF}) + ESC + "(B" + bytes({2, 0, 1, 2}) +
                             ESC + "(G" + bytes({1, 0, 1}) + ESC + "." +
                             bytes({0, 10, 10, 1, 1, 0, 0x80});
  const Printed p = print_with("24-pin", stream);
  ASSERT_EQ(p.pages.size(), 1u);
  EXPECT_EQ(extent(p.pages[0]), (Extent{90, 0, 90, 0}));
  EXPECT_EQ(p.remarks, std::vector<std::string>{"4 commands not understood (ESC ^ first, on page "
                                                "1), taken with their data and not printed"});
}

}  // namespace

namespace {

// Through the machine: PC_LPT1_MODEL chooses the printer on LPT1, and what it
// could not print is said once at the end, after the pages are written; the
// run still ends well, the page being what that printer makes.
TEST_F(PrinterModels, TheSettingChoosesTheModelAndWhatFellOffIsSaidOnce) {
  // 1700 columns at 60 dpi are 28.3 inches, 9.45 at 180 dpi.
  const std::string sixty = bit_image(std::string(1700, char(0x80)), 'K');
  const std::string raster =
      ESC + "." + bytes({0, 20, 20, 1, 1700 % 256, 1700 / 256}) + std::string(213, char(0xFF));
  const struct {
    const char* model;
    std::string stream, err;
    int width;
    Extent ink;
  } cases[] = {
      {"9-pin",
       sixty,
       "pc: PC_LPT1: 1220 dots past the 8-inch line dropped, the first on page 1 at 0.00 in from "
       "its top\n",
       3060,
       {90, 0, 2969, 4}},
      {"9-pin-wide",
       sixty,
       "pc: PC_LPT1: 884 dots past the 13.6-inch line dropped, the first on page 1 at 0.00 in "
       "from its top\n",
       5355,
       {90, 0, 4985, 4}},
      {"24-pin",
       raster,
       "pc: PC_LPT1: 260 dots past the 8-inch line dropped, the first on page 1 at 0.00 in from "
       "its top\n",
       3060,
       {90, 0, 2969, 1}},
      // Left out: the default, the 9-pin printer, which has no raster graphics.
      {nullptr,
       raster,
       "pc: PC_LPT1: 1 command not understood (ESC . first, on page 1), taken with its data and "
       "not printed\n",
       3060,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model ? c.model : "unset");
    std::map<std::string, std::string> env = {{"PC_LPT1", dir + "/page.png"}};
    if (c.model) env["PC_LPT1_MODEL"] = c.model;
    // A last column of its own, so the page is not blank.
    const std::string stream = c.stream + "\r\n" + bit_image("\x80");
    RunResult r = run("printer_script", {.input = stream, .env = env, .args = {"stdin"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "print 90x" + std::to_string(stream.size()) + "\n");
    EXPECT_EQ(r.err, c.err);
    const GrayImage png = read_png_gray(dir + "/page.png");
    ASSERT_EQ(png.width, c.width);
    Page page{png.width, png.height, std::vector<std::uint8_t>(png.gray.size())};
    for (std::size_t i = 0; i < png.gray.size(); ++i) page.ink[i] = png.gray[i] < 128;
    // The line above the last column's.
    for (int y = 40; y < 80; ++y)
      for (int x = 0; x < page.width; ++x) page.ink[std::size_t(y) * page.width + x] = 0;
    EXPECT_EQ(extent(page), c.ink);
    fs::remove(dir + "/page.png");
  }
}

}  // namespace

namespace {

// Any stream, every model: commands with parameters cut anywhere, raster and
// bit-image data of any length, places far off. Every sheet comes out whole,
// numbered without a gap, with no dot past the paper's edge (the sanitizers
// watch the memory).
TEST_F(PrinterModels, AnyStreamPrintsOnThePaperOnly) {
  const std::string pieces[] = {
      ESC + ".",
      ESC + "*",
      ESC + "(V" + bytes({2, 0}),
      ESC + "(v" + bytes({2, 0}),
      ESC + "(c" + bytes({4, 0}),
      ESC + "(C" + bytes({2, 0}),
      ESC + "(U" + bytes({1, 0}),
      ESC + "J",
      ESC + "3",
      ESC + "+",
      ESC + "^",
      ESC + "\\",
      ESC + "$",
      ESC + "Q",
      ESC + "N",
      ESC + "C",
      ESC + "@",
      "\f",
      "\n",
      "\r",
      "AB",
  };
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
  for (const print::ModelRow& row : print::models()) {
    SCOPED_TRACE(row.word);
    for (int run = 0; run < 60; ++run) {
      std::string stream;
      for (int n = int(next() % 150); n > 0; --n) {
        stream += pieces[next() % std::size(pieces)];
        for (int k = int(next() % 8); k > 0; --k) stream += char(next());
      }
      std::unique_ptr<print::Model> model = row.make(nullptr, {}, print::kLetter);
      int pages = 0;
      model->set_page_sink([&](int number, const print::Sheet& sheet) {
        EXPECT_EQ(number, ++pages);
        const int last = sheet.stride() - 1, spare = sheet.stride() * 8 - sheet.width();
        for (int y = 0; y < sheet.height(); ++y)
          if (const std::uint8_t* r = sheet.row(y)) {
            EXPECT_EQ(r[last] & ((1 << spare) - 1), 0);
          }
        return true;
      });
      for (char c : stream) model->put(std::uint8_t(c));
      EXPECT_TRUE(model->finish());
      EXPECT_EQ(model->pages_written(), pages);
      EXPECT_EQ(pages > 0, !stream.empty());
    }
  }
}

}  // namespace
