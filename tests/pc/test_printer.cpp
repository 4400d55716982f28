// The printer on LPT1: INT 17h in the driver printer_script, run with PC_LPT1
// set, and what arrives at the far end — raw bytes, or the emulated Epson
// printer's pages read back from their PNG files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/raw_sink.h"
#include "printer.h"
#include "run.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace testing_support::printer;

namespace {

// A printed page read back: 360 pixels per inch both ways, so a 120 dpi dot
// is 3 pixels wide and a pin row (1/72 inch) 5 high; the head's column 0 is
// 1/4 inch (90 pixels) in from the paper's edge.
using Paper = GrayImage;

// Dots as (column at 120 dpi, row at 72 dpi from the top of the page).
using Dots = std::set<std::pair<int, int>>;

// Every 120 dpi dot position whose cell is inked, sampled at its centre.
Dots dots(const Paper& p) {
  Dots d;
  for (int row = 0; row * 5 + 2 < p.height; ++row)
    for (int col = 0; 90 + col * 3 + 1 < p.width; ++col)
      if (p.black(90 + col * 3 + 1, row * 5 + 2)) d.insert({col, row});
  return d;
}

// The dots a run of column bytes makes with its top pin on row top.
void add_columns(Dots& d, int top, const std::string& columns, int first_col = 0) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    for (int pin = 0; pin < 8; ++pin)
      if (std::uint8_t(columns[i]) & (0x80 >> pin)) d.insert({first_col + int(i), top + pin});
}

// The page holds exactly these 120 dpi dots, each a whole 3 x 5 block, and
// no other ink.
void expect_page(const std::string& path, const Dots& expected) {
  SCOPED_TRACE(path);
  Paper p = read_png_gray(path);
  ASSERT_EQ(p.width, 3060);   // 8.5 inch
  ASSERT_EQ(p.height, 3960);  // 11 inch
  EXPECT_EQ(dots(p), expected);
  EXPECT_EQ(p.black_pixels(), 15 * long(expected.size()));
}

class EpsonPrinter : public ::testing::Test {
 protected:
  void SetUp() override { dir = temp_dir("printer"); }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

// The stream of a screen copy: 7/72 inch spacing, bands of seven rows on the
// lower pins, LF alone between them, ESC @ at the end.
TEST_F(EpsonPrinter, BitImageBandsLandOnTheirDots) {
  std::string band1 = bytes({0x40, 0x01, 0x7F, 0x00, 0xFF});
  std::string band2 = bytes({0x80, 0x00, 0x01});
  std::string band4 = std::string(300, '\0') + bytes({0x40});  // 1Bh 4Ch 2Dh 01h ...
  print_png(dir, ESC + "1" + bit_image(band1) + "\n" + bit_image(band2) + "\n" + "\n" +
                     bit_image(band4) + "\n" + ESC + "@");
  Dots expected;
  add_columns(expected, 0, band1);
  add_columns(expected, 7, band2);
  add_columns(expected, 21, band4);
  expect_page(dir + "/page.png", expected);
  // Column 0's dot starts a quarter inch in: pixel 90.
  Paper p = read_png_gray(dir + "/page.png");
  EXPECT_FALSE(p.black(89, 7));
  EXPECT_TRUE(p.black(90, 7));
  EXPECT_EQ(files(dir), std::vector<std::string>{"page.png"});
}

TEST_F(EpsonPrinter, DensitiesSpaceTheColumns) {
  struct Case {
    std::string name, start;  // the command up to its column count
    int pitch;                // pixels a column
  };
  const std::string cols = bytes({0xFF, 0x00, 0xFF});
  for (const Case& c :
       std::vector<Case>{{"ESC K", ESC + "K", 6},
                         {"ESC L", ESC + "L", 3},
                         {"ESC Y", ESC + "Y", 3},
                         {"ESC * 0", ESC + "*" + char(0), 6},
                         {"ESC * 1", ESC + "*" + char(1), 3},
                         {"ESC ? K 1, ESC K", ESC + "?K" + char(1) + ESC + "K", 3}}) {
    SCOPED_TRACE(c.name);
    print_png(dir, c.start + char(3) + char(0) + cols, "d.png");
    Paper p = read_png_gray(dir + "/d.png");
    ASSERT_EQ(p.width, 3060);
    // Pin rows 0 to 7 are inked across columns 0 and 2, nothing else.
    for (int y : {0, 39}) {
      std::vector<int> inked;
      for (int x = 0; x < 200; ++x)
        if (p.black(x, y)) inked.push_back(x);
      std::vector<int> want;
      for (int x = 90; x < 90 + c.pitch; ++x) want.push_back(x);
      for (int x = 90 + 2 * c.pitch; x < 90 + 3 * c.pitch; ++x) want.push_back(x);
      EXPECT_EQ(inked, want) << "pixel row " << y;
    }
    EXPECT_EQ(p.black_pixels(), 2L * c.pitch * 40);
  }
}

// After the spacing command: a dot on the top pin, LF, another. LF also
// brings the head back to column 0 (no CR is ever sent by a screen copy).
TEST_F(EpsonPrinter, LineSpacingMovesThePaper) {
  struct Case {
    std::string name, command;
    int rows;  // 1/72 inch
  };
  for (const Case& c : std::vector<Case>{{"default 1/6 inch", "", 12},
                                         {"ESC 1: 7/72 inch", ESC + "1", 7},
                                         {"ESC 0: 1/8 inch", ESC + "0", 9},
                                         {"ESC 2: 1/6 inch", ESC + "1" + ESC + "2", 12},
                                         {"ESC A 10: 10/72 inch", ESC + "A" + char(10), 10},
                                         {"ESC 3 27: 27/216 inch", ESC + "3" + char(27), 9},
                                         {"ESC + 50: 50/360 inch", ESC + "+" + char(50), 10},
                                         {"ESC 3 then ESC 1", ESC + "3" + char(99) + ESC + "1", 7},
                                         {"ESC @ back to 1/6 inch", ESC + "1" + ESC + "@", 12}}) {
    SCOPED_TRACE(c.name);
    std::string dot = bit_image("\x80");
    print_png(dir, c.command + dot + "\n" + dot + "\n" + dot, "s.png");
    expect_page(dir + "/s.png", {{0, 0}, {0, c.rows}, {0, 2 * c.rows}});
  }
}

// Every bit-image density of ESC *: one inch of columns is one inch of
// paper, and column k starts k/dpi inch from the margin.
TEST_F(EpsonPrinter, EveryDensityPrintsAtItsTrueWidth) {
  struct Case {
    int m, dpi;
  };
  for (Case c : std::vector<Case>{
           {0, 60}, {1, 120}, {2, 120}, {3, 240}, {4, 80}, {5, 72}, {6, 90}, {7, 144}}) {
    SCOPED_TRACE("ESC * " + std::to_string(c.m));
    std::string marks, full(std::size_t(c.dpi), '\xFF');
    for (int k = 0; k < c.dpi; ++k) marks += char(k % 10 == 0 ? 0x80 : 0);
    const std::string start = ESC + "*" + char(c.m) + char(c.dpi % 256) + char(c.dpi / 256);
    print_png(dir, start + marks + "\n" + start + full, "d.png");
    Paper p = read_png_gray(dir + "/d.png");
    ASSERT_EQ(p.width, 3060);
    auto inked = [&](int y) {
      std::vector<int> xs;
      for (int x = 0; x < p.width; ++x)
        if (p.black(x, y)) xs.push_back(x);
      return xs;
    };
    std::vector<int> want;
    for (int k = 0; k < c.dpi; k += 10)
      for (int x = 90 + k * 360 / c.dpi; x < 90 + (k + 1) * 360 / c.dpi; ++x) want.push_back(x);
    EXPECT_EQ(inked(2), want);
    // The next line, 1/6 inch (60 pixels) down, all eight pins: from the
    // margin to one inch on, pixel rows 60 to 99.
    want.clear();
    for (int x = 90; x < 450; ++x) want.push_back(x);
    EXPECT_EQ(inked(60), want);
    EXPECT_EQ(inked(99), want);
    EXPECT_EQ(inked(100), std::vector<int>{});
    EXPECT_EQ(p.black_pixels(), 360L * 40 + 5L * long(inked(2).size()));
  }
}

// Line spacing in its own steps: ESC 3 n in 1/216 inch, ESC A n in 1/72;
// the dot after the line feed starts at n/216 (n/72) inch, to the pixel.
TEST_F(EpsonPrinter, LineSpacingInFineSteps) {
  struct Case {
    char command;
    int n, top;  // the second dot's first pixel row: n * 360/216 or n * 360/72
  };
  for (Case c : std::vector<Case>{{'3', 1, 1},
                                  {'3', 2, 3},
                                  {'3', 5, 8},
                                  {'3', 13, 21},
                                  {'3', 100, 166},
                                  {'3', 255, 425},
                                  {'A', 1, 5},
                                  {'A', 13, 65},
                                  {'A', 85, 425}}) {
    SCOPED_TRACE(std::string("ESC ") + c.command + " " + std::to_string(c.n));
    print_png(dir, ESC + c.command + char(c.n) + bit_image("\x80") + "\n" + bit_image({0, '\x80'}),
              "s.png");
    Paper p = read_png_gray(dir + "/s.png");
    std::vector<int> first, second, want_first{0, 1, 2, 3, 4}, want_second;
    for (int y = 0; y < 600; ++y) {
      if (p.black(91, y)) first.push_back(y);
      if (p.black(94, y)) second.push_back(y);
    }
    for (int y = c.top; y < c.top + 5; ++y) want_second.push_back(y);
    EXPECT_EQ(first, want_first);
    EXPECT_EQ(second, want_second);
  }
}

// Forms: their length (ESC C), the bottom margin of skip-over-perforation
// (ESC N, ended by ESC O), margins from the top of the form (ESC ( c), each
// as the dots of the pages it gives.
TEST_F(EpsonPrinter, FormsMarginsAndSkipOverPerforation) {
  const std::string dot = bit_image("\x80");
  auto lines = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += dot + "\n";
    return s;
  };
  auto rows = [](int first, int step, int count) {
    Dots d;
    for (int i = 0; i < count; ++i) d.insert({0, first + i * step});
    return d;
  };
  // ESC ( c: top 1 inch, bottom 10 inches from the top of the form, in
  // 1/360 inch; or in 1/60 inch after ESC ( U 60.
  const std::string margins = ESC + "(c" + bytes({4, 0, 0x68, 0x01, 0x10, 0x0E});
  const std::string sixtieths =
      ESC + "(U" + bytes({1, 0, 60}) + ESC + "(c" + bytes({4, 0, 60, 0, 88, 2});
  struct Case {
    std::string name, stream;
    std::vector<Dots> pages;
  };
  for (const Case& c :
       std::vector<Case>{{"ESC N 6: 60 of the 66 lines",
                          ESC + "N" + char(6) + lines(62),
                          {rows(0, 12, 60), rows(0, 12, 2)}},
                         {"ESC O: over the perforation",
                          ESC + "N" + char(6) + ESC + "O" + lines(67),
                          {rows(0, 12, 66), rows(0, 12, 1)}},
                         {"ESC C ends the skip",
                          ESC + "N" + char(6) + ESC + "C" + char(66) + lines(62),
                          {rows(0, 12, 62)}},
                         {"ESC C 22: three forms a sheet",
                          ESC + "C" + char(22) + dot + "\x0c" + dot + "\x0c\x0c" + dot,
                          {rows(0, 264, 2), rows(0, 0, 1)}},
                         {"ESC C 0 4 on the fourth line: the top of form there",
                          "\n\n\n" + ESC + "C" + char(0) + char(4) + dot + "\x0c" + dot,
                          {rows(36, 288, 2)}},
                         {"ESC @ gives the sheet's length back",
                          ESC + "C" + char(22) + ESC + "@" + dot + "\x0c" + dot,
                          {rows(0, 0, 1), rows(0, 0, 1)}},
                         {"ESC ( c: printing starts at the top margin, skips at the bottom one",
                          margins + ESC + "A" + char(72) + lines(11),
                          {rows(72, 72, 9), rows(72, 72, 2)}},
                         {"ESC ( U, ESC ( c: a form feed goes to the top margin",
                          sixtieths + "\x0c" + dot,
                          {Dots{}, rows(72, 0, 1)}}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directory(dir);
    print_png(dir, c.stream);
    std::vector<std::string> names;
    for (std::size_t n = 1; n <= c.pages.size(); ++n) {
      names.push_back(n == 1 ? "page.png" : "page-" + std::to_string(n) + ".png");
      expect_page(dir + "/" + names.back(), c.pages[n - 1]);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(files(dir), names);
  }
}

// Whatever a command is, its parameters and data are never taken for text
// or dots, and a command cut short ends nothing.
TEST_F(EpsonPrinter, UnknownAndShortCommandsAreSkipped) {
  struct Case {
    std::string name, stream;
  };
  for (const Case& c : std::vector<Case>{
           {"ESC SP: space between letters", ESC + " A"},
           {"ESC . 0: raster data", ESC + "." + bytes({0, 10, 10, 2, 16, 0}) + "ABCD"},
           {"ESC . 1: run-length raster data",
            ESC + "." + bytes({1, 10, 10, 1, 32, 0}) + "\x01" + "AB" + "\xFF" + "C"},
           {"ESC ( with data of its own", ESC + "(Z" + bytes({3, 0}) + "ABC"},
           {"ESC ( c of another length: no margins",
            ESC + "(c" + bytes({6, 0, 0x68, 1, 0x10, 14}) + "AA"},
           {"ESC * of an unknown density", ESC + "*" + bytes({9, 2, 0}) + "AB"},
           {"an unknown ESC", ESC + "y"}}) {
    SCOPED_TRACE(c.name);
    print_png(dir, c.stream + "\x0c" + bit_image("\x80"));
    expect_page(dir + "/page.png", {});
    expect_page(dir + "/page-2.png", {{0, 0}});
  }
  // Cut short by the end of the stream: what came is printed, the run goes on.
  print_png(dir, bit_image("\x80") + "\n" + ESC + "*" + bytes({1, 10, 0}) + "\xFF\xFF", "cut.png");
  Dots d{{0, 0}};
  add_columns(d, 12, "\xFF\xFF");
  expect_page(dir + "/cut.png", d);
}

TEST_F(EpsonPrinter, CarriageReturnAndFormFeed) {
  // CR goes back along the same line; FF starts the next page at its top.
  // The extension in upper case names the Epson printer too.
  print_png(dir,
            bit_image("\x80\x80") + "\r" + bit_image("\x01") + "\x0c" + bit_image(bytes({0, 0x40})),
            "PAGE.PNG");
  expect_page(dir + "/PAGE.PNG", {{0, 0}, {1, 0}, {0, 7}});
  expect_page(dir + "/PAGE-2.PNG", {{1, 1}});
  EXPECT_EQ(files(dir), (std::vector<std::string>{"PAGE-2.PNG", "PAGE.PNG"}));
}

TEST_F(EpsonPrinter, FullPageGoesOnOnTheNext) {
  // 113 lines of 7/72 inch bring the head to row 791 of the 792 on a page:
  // its top pin prints there, the seven below on the next page.
  print_png(dir, ESC + "1" + std::string(113, '\n') + bit_image("\xFF") + "\n" +
                     bit_image(bytes({0, 0x80})));
  expect_page(dir + "/page.png", {{0, 791}});
  Dots second;
  add_columns(second, -1, "\xFF");
  second.erase({0, -1});
  second.insert({1, 6});
  expect_page(dir + "/page-2.png", second);
  EXPECT_EQ(files(dir), (std::vector<std::string>{"page-2.png", "page.png"}));
}

TEST_F(EpsonPrinter, FormFeedsMakeBlankPagesAndNothingAfterTheLastOne) {
  print_png(dir, bit_image("\x80") + "\x0c\x0c" + bit_image("\x80") + "\x0c");
  expect_page(dir + "/page.png", {{0, 0}});
  expect_page(dir + "/page-2.png", {});
  expect_page(dir + "/page-3.png", {{0, 0}});
  EXPECT_EQ(files(dir), (std::vector<std::string>{"page-2.png", "page-3.png", "page.png"}));
}

TEST_F(EpsonPrinter, CommandsThatPrintNothingTakeTheirParameters) {
  // Each parameter here would show as ink if it were taken for text or data.
  std::string stream = ESC + "x1" + ESC + "E" + ESC + "!" + char(0x21) + ESC + "D" + "AB" +
                       char(0) + ESC + "(t" + bytes({3, 0}) + "xyz" + ESC + "&" + char(0) + "AA" +
                       std::string(12, 'Z') + ESC + "*" + char(39) + bytes({2, 0}) +
                       std::string(6, '\xFF') + ESC + "?" + "L" + char(1) + ESC + "W0" +
                       bytes({0x00, 0x07, 0x11, 0x12, 0x13, 0x18, 0x7F}) + ESC + "P";
  stream += "\x0c" + bit_image("\x80");
  RunResult r = lpt1(dir + "/page.png", {"stdin"}, stream);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "print 90x" + std::to_string(stream.size()) + "\n");
  // The downloaded characters are said, once, at the end.
  EXPECT_EQ(r.err, "pc: PC_LPT1: taken and not printed: ESC & (characters to download) once\n");
  expect_page(dir + "/page.png", {});
  expect_page(dir + "/page-2.png", {{0, 0}});
}

TEST_F(EpsonPrinter, TextPrintsAndNeverFails) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (b != 0x1B && b != 0x0C) all += char(b);
  // Long lines wrap, every byte value, pitches and widths switched on the way.
  std::string stream = "Hello, printer!\r\n" + all + all + ESC + "M" + all + "\x0f" + all + ESC +
                       "W1" + all + "\r\n" + ESC + "@" + "done\r\n";
  print_png(dir, stream);
  Paper p = read_png_gray(dir + "/page.png");
  ASSERT_EQ(p.height, 3960);
  EXPECT_GT(p.black_pixels(), 1000);
  // Text stays inside the printed 8 inch line.
  for (int y = 0; y < p.height; ++y) {
    ASSERT_FALSE(p.black(89, y)) << y;
    ASSERT_FALSE(p.black(90 + 2880, y)) << y;
  }
  EXPECT_EQ(files(dir), std::vector<std::string>{"page.png"});
}

// INT 17h function 01h resets the printer as ESC @ does, in the middle of a
// command as well.
TEST_F(EpsonPrinter, InitialiseResetsThePrinter) {
  RunResult r = lpt1(dir + "/page.png", {"hex", "1B", "31", "1B", "4C",   "01",  "00", "80", "0A",
                                         "1B",  "4C", "05", "00", "init", "hex", "1B", "4C", "01",
                                         "00",  "80", "0A", "1B", "4C",   "01",  "00", "80"});
  EXPECT_EQ(r.out, "print 90x12\ninit 90\nprint 90x11\n");
  EXPECT_EQ(r.status, 0) << r.err;
  expect_page(dir + "/page.png", {{0, 0}, {0, 7}, {0, 19}});
}

TEST_F(EpsonPrinter, UnusedPrinterLeavesNoPage) {
  RunResult r = lpt1(dir + "/page.png", {"status"});
  EXPECT_EQ(r.out, "status 90\n");
  EXPECT_TRUE(fs::is_empty(dir));
}

// A page that cannot be written is an I/O error from then on, reported once;
// a page already there is left as it was and no piece of the new one stays.
TEST_F(EpsonPrinter, PageThatCannotBeWrittenIsAnIoError) {
  write_file(dir + "/page.png", "old page");
  std::string dense;
  for (int i = 0; i < 960; ++i) dense += char(i * 37 % 256);
  std::string line = bit_image(dense, 'L') + "\n";
  std::vector<std::string> args{"limit", "1000", "hex"};
  for (unsigned char c : line) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", c);
    args.push_back(h);
  }
  for (const char* a : {"0C", "0C", "41", "status"}) args.push_back(a);
  RunResult r = lpt1(dir + "/page.png", args);
  EXPECT_EQ(r.status, 1);  // the page is lost
  EXPECT_EQ(r.out, "print 90x" + std::to_string(line.size()) + " 08x3\nstatus 08\n");
  const std::string message = "pc: PC_LPT1: " + dir + "/page.png: cannot write the printed page: ";
  ASSERT_EQ(r.err.rfind(message, 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(read_file(dir + "/page.png"), "old page");
  EXPECT_EQ(files(dir), std::vector<std::string>{"page.png"});
}

TEST_F(EpsonPrinter, PageWrittenWhenItsFolderIsGoneIsReportedOnce) {
  fs::create_directory(dir + "/out");
  RunResult r = lpt1(dir + "/out/page.png",
                     {"hex", "0C", "remove", dir + "/out", "hex", "0C", "0C", "status"});
  EXPECT_EQ(r.out, "print 90x1\nprint 08x2\nstatus 08\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(dir + "/out/page-2.png: cannot write the printed page"), std::string::npos)
      << r.err;
}

// ---- the raw byte stream ----

class RawPrinter : public EpsonPrinter {};

TEST_F(RawPrinter, GetsTheStreamByteForByte) {
  // Every byte value, more than the file's write buffer holds, and the INIT
  // line in the middle, which puts no byte on the wire.
  std::string stream;
  for (int i = 0; i < 300; ++i)
    for (int b = 0; b < 256; ++b) stream += char(b);
  std::string path = dir + "/capture.prn";
  RunResult r = lpt1(path, {"status", "hex", "1B", "40", "init", "stdin", "status"}, stream);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "status 90\nprint 90x2\ninit 90\nprint 90x76800\nstatus 90\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file(path) == "\x1b@" + stream);
  // A capture that exists is replaced, and ".png" inside a name is no page.
  write_file(dir + "/x.png.prn", "old capture, longer than the new one");
  r = lpt1(dir + "/x.png.prn", {"hex", "41", "42"});
  EXPECT_EQ(read_file(dir + "/x.png.prn"), "AB");
}

TEST_F(RawPrinter, FifoReaderGetsEachByteAsItComes) {
  std::string fifo = dir + "/lpt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  RunResult r;
  std::thread driver([&] {
    r = lpt1(fifo, {"hex", "41", "42", "43", "pause", "3", "hex", "44", "status"});
    done = true;
  });
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < 3 && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 100);
    char buf[16];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, std::size_t(n));
  }
  EXPECT_EQ(got, "ABC");
  EXPECT_FALSE(done) << "the bytes came only at exit";
  driver.join();
  char buf[16];
  ssize_t n = ::read(fd, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, std::size_t(std::max<ssize_t>(n, 0))), "D");
  ::close(fd);
  EXPECT_EQ(r.out, "print 90x3\nprint 90x1\nstatus 90\n");
}

TEST_F(RawPrinter, FifoWhoseReaderLeftIsAnIoError) {
  std::string fifo = dir + "/lpt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  RunResult r;
  std::thread driver([&] {
    r = lpt1(fifo, {"hex", "41", "pause", "2", "hex", "42", "43", "status"});
  });
  // Once the first byte is in, the reader goes away.
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.empty() && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 100);
    char buf[16];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, std::size_t(n));
  }
  ::close(fd);
  driver.join();
  EXPECT_EQ(got, "A");
  // Not killed by SIGPIPE: the printer says I/O error and the program goes on.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "print 90x1\nprint 08x2\nstatus 08\n");
  EXPECT_EQ(r.err,
            "pc: PC_LPT1: " + fifo +
                ": write error: Broken pipe; the printer reports an I/O error from now on\n");
}

// A device that takes no byte for the whole time-out fails instead of hanging.
TEST_F(RawPrinter, StalledFifoTimesOut) {
  std::string fifo = dir + "/lpt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a reader that never reads
  ASSERT_GE(fd, 0);
  std::string error, reported;
  auto sink = pc::RawSink::open(fifo, error);
  ASSERT_TRUE(sink) << error;
  sink->set_timeout(0.3);
  sink->set_report([&](const std::string& what) { reported += what + "\n"; });
  auto start = std::chrono::steady_clock::now();
  long taken = 0;
  while (taken < 1 << 22 && sink->put('x')) ++taken;
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(sink->failed());
  EXPECT_TRUE(sink->timed_out());
  EXPECT_GE(taken, 4096);  // what the pipe holds went through
  EXPECT_GE(waited, 0.3);
  EXPECT_LT(waited, 10.0);
  EXPECT_FALSE(sink->put('y'));
  EXPECT_EQ(reported, fifo + ": took no data for 0.3 s (time-out)\n");
  ::close(fd);
}

// A write that fails is an I/O error from then on, reported once; never a
// silent success.
TEST_F(RawPrinter, WriteFailureIsAnIoError) {
  struct Case {
    std::string name, path;
    std::vector<std::string> args;
    std::string out, reason;
  };
  std::string file = dir + "/capture.prn";
  for (const Case& c :
       std::vector<Case>{{"device full",
                          "/dev/full",
                          {"status", "hex", "41", "42", "status"},
                          "status 90\nprint 08x2\nstatus 08\n",
                          "/dev/full: write error: No space left on device"},
                         // A regular file is buffered: the failure shows when the buffer fills...
                         {"buffer fills",
                          file,
                          {"limit", "1000", "repeat", "70000", "41", "status"},
                          "print 90x65535 08x4465\nstatus 08\n",
                          file + ": write error: File too large"},
                         // ... or at the next status read, whichever comes first.
                         {"status read",
                          file,
                          {"limit", "10", "repeat", "20", "41", "status", "repeat", "2", "41"},
                          "print 90x20\nstatus 08\nprint 08x2\n",
                          file + ": write error: File too large"}}) {
    SCOPED_TRACE(c.name);
    RunResult r = lpt1(c.path, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err,
              "pc: PC_LPT1: " + c.reason + "; the printer reports an I/O error from now on\n");
  }
}

// No printer: every call answers 08h (I/O error) and nothing is written.
// A setting that cannot be opened is said once; no setting is no message.
TEST_F(RawPrinter, NoPrinterAnswersIoError) {
  std::string fifo = dir + "/lpt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir + "/folder");
  struct Case {
    std::string name, path, prefix, reason;
    int status = 0;  // 1 where the pages or the PDF named are lost
  };
  for (const Case& c : std::vector<Case>{
           {"unset", "", "", ""},
           {"missing folder", dir + "/none/x.prn", "", "No such file or directory"},
           {"missing folder for pages", dir + "/none/page.png", "", "No such file or directory", 1},
           {"missing folder for a PDF", dir + "/none/copy.pdf", "", "No such file or directory", 1},
           {"a folder", dir + "/folder", "", "Is a directory"},
           {"a folder named .png", dir + "/folder.png", "", "Is a directory", 1},
           {"FIFO without a reader", fifo, "", "no reader on the FIFO"},
           {"second printer", dir + "/lpt2.prn", "1", ""}}) {
    SCOPED_TRACE(c.name);
    if (c.name == "a folder named .png") fs::create_directory(c.path);
    std::vector<std::string> args{"status", "hex", "41", "42", "init", "status"};
    if (!c.prefix.empty()) args.insert(args.begin(), {"dx", c.prefix});
    RunResult r = lpt1(c.path, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "status 08\nprint 08x2\ninit 08\nstatus 08\n");
    if (c.name == "unset")  // the one line that says how to connect it
      EXPECT_EQ(r.err,
                "pc: PC_LPT1 is not set: no printer attached (PC_LPT1=page.png prints on paper)\n");
    else if (c.reason.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_EQ(r.err, "pc: PC_LPT1: " + c.path + ": " + c.reason + "; no printer attached\n");
  }
  EXPECT_FALSE(fs::exists(dir + "/lpt2.prn"));
  EXPECT_FALSE(fs::exists(dir + "/none"));
}

}  // namespace
