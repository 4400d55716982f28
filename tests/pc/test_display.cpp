// What each card shows, the screen images, and the terminal view.
//
// The machine's settings are read once per process, so the cases for another
// card or for PC_SCREEN run in a copy of this program started with those
// settings (suite DisplayMachines); run directly under other settings they skip.
// nested suites: DisplayCga.*:DisplayHercules.*:DisplayMono.*:DisplayScreen.*
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/terminal.h"
#include "pc/bios.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pty_run.h"
#include "run.h"
#include "video/cards/card.h"
#include "video/display.h"
#include "video/views/braille.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Pixels = std::vector<std::pair<int, int>>;

void set_mode(int mode) {
  pc::Regs r{};
  r.h.ah = 0x00;
  r.h.al = std::uint8_t(mode);
  pc::int86(0x10, r);
}

constexpr std::uint8_t herc_graph_crtc[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02,
                                              0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
constexpr std::uint8_t herc_text_crtc[12] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06,
                                             0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};

// Programs the Hercules card the way a program switches it: display off,
// CRTC, display on with the given mode control value.
void herc_program(std::uint8_t mode, const std::uint8_t (&crtc)[12]) {
  pc::outb(0x3BF, 0x03);
  pc::outb(0x3B8, mode & ~0x08);
  for (int r = 0; r < 12; ++r) {
    pc::outb(0x3B4, std::uint8_t(r));
    pc::outb(0x3B5, crtc[r]);
  }
  pc::outb(0x3B8, mode);
}

void clear(std::uint16_t seg, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) pc::poke(seg, std::uint16_t(i), 0);
}

Pixels lit(const pc::Frame& f) {
  Pixels p;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      if (f.pixels[std::size_t(y) * f.width + x]) p.emplace_back(x, y);
  return p;
}

Pixels lit(const Bitmap& b) {
  Pixels p;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y)) p.emplace_back(x, y);
  return p;
}

pc::Frame make_frame(int w, int h, const Pixels& on) {
  pc::Frame f;
  f.graphics = true;
  f.width = w;
  f.height = h;
  f.pixels.assign(std::size_t(w) * h, 0);
  for (auto [x, y] : on) f.pixels[std::size_t(y) * w + x] = 1;
  return f;
}

bool on_card(const std::string& a) { return pc::video::fitted_card() == a; }
#define REQUIRE_CARD(a)                      \
  if (!on_card(#a))                          \
  GTEST_SKIP() << "runs with PC_ADAPTER=" #a \
                  " (see "                   \
                  "DisplayMachines)"

// One lit bit at seg:offset must show as exactly the pixel (x, y).
struct PixelCase {
  int x, y;
  std::uint16_t offset;
  std::uint8_t bit;
};

void expect_pixels(std::uint16_t seg, unsigned page_bytes, int width, int height,
                   const std::vector<PixelCase>& cases) {
  for (const PixelCase& c : cases) {
    SCOPED_TRACE("pixel (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
    clear(seg, page_bytes);
    pc::poke(seg, c.offset, std::uint8_t(1u << c.bit));
    pc::Frame f = pc::current_frame();
    ASSERT_TRUE(f.graphics);
    ASSERT_EQ(f.width, width);
    ASSERT_EQ(f.height, height);
    EXPECT_EQ(lit(f), (Pixels{{c.x, c.y}}));
  }
}

// A text screen of 80 x 25 cells of 2 bytes, character then attribute.
void expect_text_at(std::uint16_t seg) {
  pc::poke(seg, 340, 'Z');  // row 2, column 10
  pc::poke(seg, 341, 0x70);
  pc::poke(seg, 342, 'y');
  pc::poke(seg, 343, 0x07);
  pc::poke(seg, 3998, 'q');  // row 24, column 79
  pc::poke(seg, 3999, 0x1F);
  pc::Frame f = pc::current_frame();
  ASSERT_FALSE(f.graphics);
  ASSERT_EQ(f.width, 80);
  ASSERT_EQ(f.height, 25);
  ASSERT_EQ(f.cells.size(), 2000u);
  EXPECT_EQ(f.cells[2 * 80 + 10], 'Z' | 0x70 << 8);
  EXPECT_EQ(f.cells[2 * 80 + 11], 'y' | 0x07 << 8);
  EXPECT_EQ(f.cells[1999], 'q' | 0x1F << 8);
  EXPECT_TRUE(f.pixels.empty());
}

// What the BIOS learns from the card: the video bits of the equipment word, the
// EGA BIOS's information byte, and the modes a mode set accepts (0Fh reads it back).
void expect_bios(std::uint16_t equipment_bits, std::uint8_t ega_info,
                 const std::vector<int>& modes) {
  pc::Regs r{};
  pc::int86(0x11, r);
  EXPECT_EQ(r.x.ax & 0x30, equipment_bits);
  EXPECT_EQ(pc::peek(0x0040, 0x0010) | pc::peek(0x0040, 0x0011) << 8, r.x.ax);
  EXPECT_EQ(pc::peek(0x0040, 0x0087), ega_info);
  std::vector<int> accepted;
  for (int m : {0, 1, 2, 3, 4, 5, 6, 7, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13}) {
    set_mode(m);
    r = {};
    r.h.ah = 0x0F;
    pc::int86(0x10, r);
    if (r.h.al == m) accepted.push_back(m);
    EXPECT_EQ(pc::peek(0x0040, 0x0049), r.h.al);
  }
  EXPECT_EQ(accepted, modes);
}

// ---- decoding, card by card ----

TEST(DisplayEga, BiosModesAndEquipment) {
  REQUIRE_CARD(ega);
  expect_bios(0x00, 0x60, {0, 1, 2, 3, 6, 0x10});
}

TEST(DisplayCga, BiosModesAndEquipment) {
  REQUIRE_CARD(cga);
  expect_bios(0x20, 0x00, {0, 1, 2, 3, 6});
}

TEST(DisplayMono, BiosModesAndEquipment) {
  REQUIRE_CARD(mono);
  expect_bios(0x30, 0x00, {7});
}

TEST(DisplayEga, Mode10hRowsOf80Bytes) {
  REQUIRE_CARD(ega);
  set_mode(0x10);
  expect_pixels(
      0xA000, 0x8000, 640, 350,
      {{0, 0, 0, 7}, {7, 0, 0, 0}, {8, 1, 81, 7}, {300, 200, 16037, 3}, {639, 349, 27999, 0}});
}

TEST(DisplayEga, Mode6HasTheCgaBanks) {
  REQUIRE_CARD(ega);
  set_mode(0x06);
  expect_pixels(0xB800, 0x4000, 640, 200,
                {{0, 0, 0, 7}, {0, 1, 0x2000, 7}, {0, 2, 80, 7}, {639, 199, 16191, 0}});
}

TEST(DisplayEga, Mode3TextCells) {
  REQUIRE_CARD(ega);
  set_mode(0x03);
  expect_text_at(0xB800);
}

TEST(DisplayCga, Mode6EvenAndOddBanks) {
  REQUIRE_CARD(cga);
  set_mode(0x06);
  expect_pixels(0xB800, 0x4000, 640, 200,
                {{0, 0, 0, 7},
                 {0, 1, 0x2000, 7},
                 {0, 2, 80, 7},
                 {9, 3, 0x2000 + 81, 6},
                 {639, 198, 99 * 80 + 79, 0},
                 {639, 199, 16191, 0}});
}

TEST(DisplayCga, Mode3TextCells) {
  REQUIRE_CARD(cga);
  set_mode(0x03);
  expect_text_at(0xB800);
}

// Runs first in its process: the card as the machine booted.
TEST(DisplayHercules, BootsShowingTheBlankTextScreen) {
  REQUIRE_CARD(hercules);
  pc::Frame f = pc::current_frame();
  EXPECT_FALSE(f.graphics);
  ASSERT_EQ(f.width, 80);
  ASSERT_EQ(f.height, 25);
  EXPECT_EQ(std::count(f.cells.begin(), f.cells.end(), 0x0720), 80 * 25);
}

TEST(DisplayHercules, BiosModesAndEquipment) {
  REQUIRE_CARD(hercules);
  expect_bios(0x30, 0x00, {7});
}

TEST(DisplayHercules, GraphicsPage1FromTheCrtc) {
  REQUIRE_CARD(hercules);
  herc_program(0x8A, herc_graph_crtc);
  expect_pixels(0xB800, 0x8000, 720, 348,
                {{0, 0, 0, 7},
                 {0, 1, 0x2000, 7},
                 {0, 3, 0x6000, 7},
                 {0, 4, 90, 7},
                 {0, 347, 32316, 7},
                 {719, 347, 32405, 0}});
}

TEST(DisplayHercules, GraphicsPage0) {
  REQUIRE_CARD(hercules);
  herc_program(0x0A, herc_graph_crtc);
  clear(0xB800, 0x8000);
  pc::poke(0xB800, 0, 0x80);  // page 1 is not shown
  expect_pixels(0xB000, 0x8000, 720, 348, {{0, 0, 0, 7}, {719, 347, 32405, 0}});
}

TEST(DisplayHercules, GeometryFollowsTheRegisters) {
  REQUIRE_CARD(hercules);
  // 40 characters of 16 pixels, 100 rows of 2 scan lines: 640 x 200, 80 bytes a row.
  const std::uint8_t crtc[12] = {0x35, 0x28, 0x2E, 0x07, 0x70, 0x02,
                                 0x64, 0x64, 0x02, 0x01, 0x00, 0x00};
  herc_program(0x8A, crtc);
  expect_pixels(0xB800, 0x8000, 640, 200,
                {{0, 1, 0x2000, 7}, {0, 2, 80, 7}, {639, 199, 0x2000 + 99 * 80 + 79, 0}});
  // Written while the page is shown, a register changes the picture at once.
  pc::outb(0x3B4, 1);
  pc::outb(0x3B5, 0x2D);
  EXPECT_EQ(pc::current_frame().width, 720);
  EXPECT_EQ(pc::current_frame().height, 200);
}

TEST(DisplayHercules, TextAndDisplayOff) {
  REQUIRE_CARD(hercules);
  herc_program(0x08, herc_text_crtc);
  expect_text_at(0xB000);
  // Display off: the monitor is dark.
  herc_program(0x0A, herc_graph_crtc);
  pc::outb(0x3B8, 0x02);
  pc::Frame f = pc::current_frame();
  EXPECT_FALSE(f.graphics);
  EXPECT_EQ(f.width, 0);
  EXPECT_TRUE(f.cells.empty());
  EXPECT_TRUE(f.pixels.empty());
  // Graphics not allowed by the configuration switch: the card stays in text.
  pc::outb(0x3BF, 0x00);
  pc::outb(0x3B8, 0x0A);
  EXPECT_FALSE(pc::current_frame().graphics);
  EXPECT_EQ(pc::current_frame().width, 80);
}

TEST(DisplayMono, TextCells) {
  REQUIRE_CARD(mono);
  expect_text_at(0xB000);
}

// ---- screen images ----

class DisplayImage : public ::testing::Test {
 protected:
  std::string dir = temp_dir("display");
  // 13 x 5 (rows not a whole number of bytes), corners and a diagonal lit.
  pc::Frame frame =
      make_frame(13, 5, {{0, 0}, {12, 0}, {1, 1}, {2, 2}, {8, 2}, {3, 3}, {0, 4}, {12, 4}});
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Grey values of a PNG as 8-bit, through libpng.
std::vector<unsigned char> read_png(const std::string& path, int& w, int& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) return {};
  w = int(image.width);
  h = int(image.height);
  return grey;
}

// The pixel shape a PNG records: pixels per unit across and down, and the unit.
struct Phys {
  unsigned x = 0, y = 0;
  int unit = -1;
};
Phys read_phys(const std::string& path) {
  const std::string b = read_file(path);
  Phys p;
  const std::size_t at = b.find("pHYs");
  if (at == std::string::npos || at + 13 > b.size()) return p;
  auto be32 = [&](std::size_t i) {
    return unsigned(std::uint8_t(b[i])) << 24 | unsigned(std::uint8_t(b[i + 1])) << 16 |
           unsigned(std::uint8_t(b[i + 2])) << 8 | unsigned(std::uint8_t(b[i + 3]));
  };
  p.x = be32(at + 4);
  p.y = be32(at + 8);
  p.unit = std::uint8_t(b[at + 12]);
  return p;
}

// The PNG is the screen as the monitor showed it: 4:3, columns repeated a whole
// number of times, rows repeated to the height; lit pixels white on black.
TEST_F(DisplayImage, PngIsThePageAtTheMonitorsAspect) {
  const struct {
    int w, h, width, height;
    unsigned phys_x, phys_y;  // 3 width : 4 height, reduced
  } cases[] = {
      {640, 350, 640, 480, 1, 1},  // EGA
      {640, 200, 640, 480, 1, 1},  // CGA
      {720, 348, 720, 540, 1, 1},  // Hercules
      {13, 5, 13, 10, 39, 40},     // a height rounded to whole pixels
      {4, 10, 16, 12, 1, 1},       // columns four times over to hold every row
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Pixels on = {{0, 0}, {c.w - 1, 0}, {0, c.h - 1}, {c.w - 1, c.h - 1}};
    for (int i = 1; i < std::min(c.w, c.h) - 1; i += 3) on.emplace_back(i, i);
    const pc::Frame f = make_frame(c.w, c.h, on);
    const std::string path = dir + "/screen.png";
    ASSERT_TRUE(pc::write_frame(f, path));
    int w = 0, h = 0;
    std::vector<unsigned char> grey = read_png(path, w, h);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int page = f.pixels[std::size_t(y * c.h / h) * c.w + std::size_t(x * c.w / w)];
        wrong += grey[std::size_t(y) * w + x] != (page ? 255 : 0);
      }
    EXPECT_EQ(wrong, 0);
    const Phys p = read_phys(path);
    EXPECT_EQ(p.x, c.phys_x);
    EXPECT_EQ(p.y, c.phys_y);
    EXPECT_EQ(p.unit, 0);  // the shape of a pixel, no size
  }
}

TEST_F(DisplayImage, OtherNamesAreNotWritten) {
  for (std::string name : {"screen.img", "screen", "screen.png.tmp"}) {
    EXPECT_FALSE(pc::write_frame(frame, dir + "/" + name)) << name;
  }
  EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(DisplayImage, PbmOneBitPerLitPixel) {
  std::string path = dir + "/screen.pbm";
  ASSERT_TRUE(pc::write_frame(frame, path));
  std::string bytes = read_file(path);
  // Header, then rows of two bytes, leftmost pixel in bit 7, 1 = lit.
  EXPECT_EQ(bytes.substr(0, 8), "P4\n13 5\n");
  EXPECT_EQ(bytes.size(), 8u + 5 * 2);
  EXPECT_EQ(std::uint8_t(bytes[8]), 0x80);
  EXPECT_EQ(std::uint8_t(bytes[9]), 0x08);
  Bitmap b = read_pbm(path);
  ASSERT_EQ(b.width, 13);
  ASSERT_EQ(b.height, 5);
  EXPECT_EQ(b.pixels, frame.pixels);
}

TEST_F(DisplayImage, ReplacesTheTargetWhole) {
  std::string path = dir + "/screen.pbm";
  write_file(path, "old contents that are longer than the new image");
  ASSERT_TRUE(pc::write_frame(frame, path));
  EXPECT_EQ(read_pbm(path).pixels, frame.pixels);
  EXPECT_EQ(files(), (std::vector<std::string>{"screen.pbm"}));  // no temporary left
}

TEST_F(DisplayImage, FailureWritesNothing) {
  // The rename fails onto a directory: the temporary file must go.
  fs::create_directory(dir + "/taken.png");
  EXPECT_FALSE(pc::write_frame(frame, dir + "/taken.png"));
  EXPECT_FALSE(pc::write_frame(frame, dir + "/missing/screen.png"));
  // A text screen is no image.
  pc::Frame text;
  text.width = 80;
  text.height = 25;
  text.cells.assign(2000, 0x0720);
  EXPECT_FALSE(pc::write_frame(text, dir + "/text.png"));
  EXPECT_EQ(files(), (std::vector<std::string>{"taken.png"}));
  EXPECT_TRUE(fs::is_empty(dir + "/taken.png"));
}

TEST_F(DisplayImage, DirectoryWithoutWritePermission) {
  fs::permissions(dir, fs::perms(0755));
  std::string ro = dir + "/ro";
  fs::create_directory(ro);
  fs::permissions(ro, fs::perms(0555));
  // Root writes anywhere, so the write is made as an ordinary user.
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    _exit(pc::write_frame(frame, ro + "/screen.png") ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: written, 2: could not drop root";
  EXPECT_TRUE(fs::is_empty(ro));
}

// ---- braille view ----

TEST(DisplayBraille, DotBitsOfACell) {
  // Unicode numbers the dots down the left column, down the right, then the bottom row.
  const struct {
    int x, y;
    std::uint8_t bit;
  } dots[] = {{0, 0, 0x01}, {0, 1, 0x02}, {0, 2, 0x04}, {1, 0, 0x08},
              {1, 1, 0x10}, {1, 2, 0x20}, {0, 3, 0x40}, {1, 3, 0x80}};
  for (auto d : dots) {
    auto cells = pc::display::view::braille(make_frame(2, 4, {{d.x, d.y}}), 2, 4);
    ASSERT_EQ(cells.cols, 1);
    ASSERT_EQ(cells.rows, 1);
    EXPECT_EQ(cells.at(0, 0), d.bit) << d.x << "," << d.y;
  }
  Pixels all;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x) all.emplace_back(x, y);
  auto full = pc::display::view::braille(make_frame(2, 4, all), 2, 4);
  std::string utf8;
  pc::display::view::append_utf8(utf8, full.at(0, 0));
  EXPECT_EQ(utf8, "\u28FF");
  utf8.clear();
  pc::display::view::append_utf8(utf8, 0);
  EXPECT_EQ(utf8, "\u2800");
}

// Lit dots of a reduced picture.
Pixels dots(const pc::display::view::Cells& c) {
  static constexpr std::uint8_t bit[4][2] = {
      {0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  Pixels p;
  for (int y = 0; y < c.rows * 4; ++y)
    for (int x = 0; x < c.cols * 2; ++x)
      if (c.at(x / 2, y / 4) & bit[y % 4][x % 2]) p.emplace_back(x, y);
  return p;
}

TEST(DisplayBraille, ThinLinesSurviveTheReduction) {
  // A Hercules page on 128 x 96 dots: one pixel, one row, one column each stay visible.
  EXPECT_EQ(dots(pc::display::view::braille(make_frame(720, 348, {{0, 0}}), 128, 96)),
            (Pixels{{0, 0}}));
  EXPECT_EQ(dots(pc::display::view::braille(make_frame(720, 348, {{719, 347}}), 128, 96)),
            (Pixels{{127, 95}}));
  EXPECT_EQ(dots(pc::display::view::braille(make_frame(720, 348, {{360, 174}}), 128, 96)),
            (Pixels{{64, 48}}));
  Pixels row, column;
  for (int x = 0; x < 720; ++x) row.emplace_back(x, 101);
  for (int y = 0; y < 348; ++y) column.emplace_back(333, y);
  Pixels r = dots(pc::display::view::braille(make_frame(720, 348, row), 128, 96));
  ASSERT_EQ(r.size(), 128u);
  for (auto [x, y] : r) EXPECT_EQ(y, r[0].second);
  Pixels c = dots(pc::display::view::braille(make_frame(720, 348, column), 128, 96));
  ASSERT_EQ(c.size(), 96u);
  for (auto [x, y] : c) EXPECT_EQ(x, c[0].first);
}

TEST(DisplayBraille, FitsA4To3PictureIntoTheWindow) {
  const struct {
    int cols, rows;
    int dot_w, dot_h, pic_cols, pic_rows, col0, row0;
  } cases[] = {
      {80, 24, 128, 96, 64, 24, 8, 0},      // wide window: full height, centred across
      {200, 50, 267, 200, 134, 50, 33, 0},  // rounded to the nearest dot
      {40, 60, 80, 60, 40, 15, 0, 22},      // tall window: full width, centred down
      {1, 1, 2, 2, 1, 1, 0, 0},
  };
  for (auto c : cases) {
    auto f = pc::display::view::fit(c.cols, c.rows);
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    EXPECT_EQ(f.dot_w, c.dot_w);
    EXPECT_EQ(f.dot_h, c.dot_h);
    EXPECT_EQ(f.cols, c.pic_cols);
    EXPECT_EQ(f.rows, c.pic_rows);
    EXPECT_EQ(f.col0, c.col0);
    EXPECT_EQ(f.row0, c.row0);
  }
}

// ---- the terminal ----

// Points standard output somewhere else for the life of the object.
struct StdoutTo {
  int saved;
  explicit StdoutTo(int fd) {
    std::fflush(stdout);
    saved = dup(1);
    dup2(fd, 1);
  }
  ~StdoutTo() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

TEST(DisplayTerminal, NothingWrittenWhenStdoutIsNoTerminal) {
  REQUIRE_CARD(ega);
  std::string path = temp_dir("display") + "/stdout";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    StdoutTo redirect(fd);
    set_mode(0x10);
    pc::poke(0xA000, 0, 0xFF);
    pc::display::poll();
    pc::display::key_wait();
    set_mode(0x03);
    pc::display::key_wait();
  }
  close(fd);
  EXPECT_EQ(read_file(path), "");
  EXPECT_EQ(pc::host::terminal::in_alternate_screen(), false);
  fs::remove_all(fs::path(path).parent_path());
}

TEST(DisplayTerminal, GraphicsInTheAlternateScreen) {
  REQUIRE_CARD(ega);
  // A picture of 53 x 40 dots: 27 cells across from column 7, 10 rows.
  PtyPair pty({.ws_row = 10, .ws_col = 40});
  ASSERT_TRUE(pty.ok());
  const int master = pty.master, slave = pty.slave;
  std::string shown;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, std::size_t(n));
  });
  {
    StdoutTo redirect(slave);
    set_mode(0x10);
    EXPECT_EQ(pc::host::terminal::in_alternate_screen(), true);
    pc::poke(0xA000, 0, 0x80);  // pixel (0, 0)
    pc::display::key_wait();
    pc::poke(0xA000, 80 * 349, 0x80);  // pixel (0, 349), drawn at the next poll
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // past the refresh limit
    pc::display::poll();
    set_mode(0x03);
    EXPECT_EQ(pc::host::terminal::in_alternate_screen(), false);
  }
  pty.close_slave();
  reader.join();
  pty.close_master();

  const std::string enter = "\x1b[?1049h\x1b[?25l", leave = "\x1b[?1049l\x1b[?25h";
  std::string blank_row, first_row = "\x1b[1;7H\u2801", last_row = "\x1b[10;7H\u2840";
  for (int i = 0; i < 27; ++i) blank_row += "\u2800";
  for (int i = 1; i < 27; ++i) first_row += "\u2800", last_row += "\u2800";
  ASSERT_EQ(shown.substr(0, enter.size() + 7), enter + "\x1b[H\x1b[2J");
  for (int row = 1; row <= 10; ++row)  // the blank page, row by row
    EXPECT_NE(shown.find("\x1b[" + std::to_string(row) + ";7H" + blank_row), std::string::npos)
        << row;
  // The key wait and the poll send only the row that changed, then text gives
  // the screen back.
  const std::string end = first_row + last_row + leave;
  ASSERT_GE(shown.size(), end.size());
  EXPECT_EQ(shown.substr(shown.size() - end.size()), end);
}

// ---- PC_SCREEN (run by DisplayMachines with PC_SCREEN set) ----

#define REQUIRE_SCREEN()                          \
  if (pc::screen_image_path().empty())            \
  GTEST_SKIP() << "runs with PC_SCREEN set (see " \
                  "DisplayMachines)"

TEST(DisplayScreen, WrittenWhenGraphicsIsLeft) {
  REQUIRE_SCREEN();
  REQUIRE_CARD(ega);
  const std::string& path = pc::screen_image_path();
  fs::remove(path);
  set_mode(0x03);
  set_mode(0x10);  // leaving text writes nothing
  EXPECT_FALSE(fs::exists(path));
  pc::poke(0xA000, 80 * 10 + 2, 0x20);  // pixel (18, 10)
  set_mode(0x03);
  Bitmap b = read_pbm(path);
  ASSERT_EQ(b.width, 640);
  ASSERT_EQ(b.height, 350);
  EXPECT_EQ(lit(b), (Pixels{{18, 10}}));
}

TEST(DisplayScreen, HerculesRewritingTheSameModeLeavesNothing) {
  REQUIRE_SCREEN();
  REQUIRE_CARD(hercules);
  const std::string& path = pc::screen_image_path();
  herc_program(0x08, herc_text_crtc);
  fs::remove(path);
  herc_program(0x8A, herc_graph_crtc);
  clear(0xB800, 0x8000);
  pc::poke(0xB800, 32405, 0x01);  // pixel (719, 347)
  pc::outb(0x3BF, 0x03);          // the same switch again: the page stays
  pc::outb(0x3B8, 0x8A);
  EXPECT_FALSE(fs::exists(path));
  herc_program(0x08, herc_text_crtc);  // display off, to text
  Bitmap b = read_pbm(path);
  ASSERT_EQ(b.width, 720);
  ASSERT_EQ(b.height, 348);
  EXPECT_EQ(lit(b), (Pixels{{719, 347}}));
}

TEST(DisplayScreen, LeftInGraphicsAtExit) {
  REQUIRE_SCREEN();
  REQUIRE_CARD(cga);
  set_mode(0x06);
  pc::poke(0xB800, 0x2000, 0x80);  // pixel (0, 1); the machine's exit writes the image
}

TEST(DisplayScreen, EachGraphicsPageLeft) {
  REQUIRE_SCREEN();
  REQUIRE_CARD(ega);
  for (int i = 0; i < 2; ++i) {  // fails each time; said once
    set_mode(0x10);
    set_mode(0x03);
  }
}

// ---- this program under other settings ----

std::string self() { return fs::read_symlink("/proc/self/exe"); }

// A run whose screen image is lost ends with 1 once its tests have passed.
void expect_ran(const RunResult& r, int status = 0) {
  std::smatch m;
  EXPECT_EQ(r.status, status) << r.out << r.err;
  EXPECT_TRUE(std::regex_search(r.out, m, std::regex(R"(\[  PASSED  \] [1-9]\d* test)"))) << r.out;
  EXPECT_EQ(r.out.find("[  SKIPPED ]"), std::string::npos) << r.out;
}

RunResult run_self(const std::string& filter, std::map<std::string, std::string> env) {
  RunOptions o;
  o.env = std::move(env);
  o.args = {"--gtest_filter=" + filter};
  return run(self(), o);
}

TEST(DisplayMachines, EachCardDecodesItsMemory) {
  for (const char* card : {"cga", "hercules", "mono"}) {
    SCOPED_TRACE(card);
    std::string suite = card == std::string("cga")        ? "DisplayCga.*"
                        : card == std::string("hercules") ? "DisplayHercules.*"
                                                          : "DisplayMono.*";
    expect_ran(run_self(suite, {{"PC_ADAPTER", card}}));
  }
}

TEST(DisplayMachines, ScreenImageOnLeavingGraphics) {
  std::string dir = temp_dir("display");
  expect_ran(run_self("DisplayScreen.WrittenWhenGraphicsIsLeft", {{"PC_SCREEN", dir + "/s.pbm"}}));
  expect_ran(run_self("DisplayScreen.HerculesRewritingTheSameModeLeavesNothing",
                      {{"PC_ADAPTER", "hercules"}, {"PC_SCREEN", dir + "/h.pbm"}}));
  // At exit in graphics; the extension is upper case.
  expect_ran(run_self("DisplayScreen.LeftInGraphicsAtExit",
                      {{"PC_ADAPTER", "cga"}, {"PC_SCREEN", dir + "/c.PBM"}}));
  Bitmap b = read_pbm(dir + "/c.PBM");
  ASSERT_EQ(b.width, 640);
  ASSERT_EQ(b.height, 200);
  EXPECT_EQ(lit(b), (Pixels{{0, 1}}));
  fs::remove_all(dir);
}

TEST(DisplayMachines, BadDisplaySettingsAreSaidOnce) {
  const struct {
    std::string name, value, said;
  } cases[] = {
      {"PC_DISPLAY", "sdl",
       "pc: PC_DISPLAY=sdl: not " + setting_words("PC_DISPLAY") + "; using auto\n"},
      {"PC_SCREEN", "screen.gif",
       "pc: PC_SCREEN=screen.gif: not a .png or .pbm name; no screen image is made\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = temp_dir("display");
    RunOptions o;
    o.env = {{c.name, c.value}};
    o.cwd = dir;
    o.input = " ";
    o.args = {"init", "end", "say", "done"};
    RunResult r = run("grlib_text_script", o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "done\n");
    EXPECT_EQ(r.err, c.said);
    EXPECT_TRUE(fs::is_empty(dir));
  }
}

TEST(DisplayMachines, UnwritableScreenReportedOnce) {
  std::string dir = temp_dir("display");
  RunResult r = run_self("DisplayScreen.EachGraphicsPageLeft", {{"PC_SCREEN", dir + "/no/s.png"}});
  expect_ran(r, 1);
  const std::string message = "pc: cannot write the screen image " + dir + "/no/s.png: ";
  std::size_t first = r.err.find(message);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(message, first + 1), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

}  // namespace
