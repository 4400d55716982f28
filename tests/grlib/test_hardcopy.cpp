// The printed screen copy as the printer receives it: the exact byte stream,
// the bands of each adapter, a not-ready printer in graphics and in text mode,
// Ctrl-Break between bands, rectangles off the screen, and the printed page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "grlib/grlib.h"
#include "pc/cp866.h"
#include "run.h"

using namespace testing_support;

namespace {

struct Print {
  RunResult result;
  std::string stream;  // bytes the printer received
  Bitmap screen;
  std::string dir;
};

Print print(const std::vector<std::string>& steps, const std::string& adapter = "ega",
            bool printer = true) {
  Print p;
  p.dir = temp_dir("hardcopy");
  std::map<std::string, std::string> env{{"PC_ADAPTER", adapter},
                                         {"PC_SCREEN", p.dir + "/screen.pbm"}};
  if (printer) env["PC_LPT1"] = p.dir + "/lpt1.bin";
  p.result = run("grlib_text_script", {.input = " ", .env = env, .cwd = p.dir, .args = steps});
  p.stream = read_file(p.dir + "/lpt1.bin");
  p.screen = read_pbm(p.dir + "/screen.pbm");
  return p;
}

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += char(b);
  return s;
}

const std::string kStart = bytes({0x1B, 0x31}), kEnd = bytes({0x1B, 0x40});

// One band with dots: ESC L n, the column bytes, LF.
std::string band(const std::string& columns) {
  return bytes({0x1B, 0x4C, int(columns.size() % 256), int(columns.size() / 256)}) + columns + "\n";
}

std::string utf8(const char* s) { return pc::cp866_to_utf8(pc::utf8_to_cp866(s)); }

// The stream a whole-screen print of this picture must give, composed from
// what the card shows.
std::string expected_stream(const Bitmap& b) {
  std::string s = kStart;
  for (int top = 0; top < b.height; top += 7) {
    std::string cols;
    int last = -1;
    for (int x = 0; x < b.width; ++x) {
      int v = 0;
      for (int r = top; r < top + 7; ++r) v = v << 1 | (r < b.height ? b.at(x, r) : 0);
      cols += char(v);
      if (v) last = x;
    }
    s += last < 0 ? std::string("\n") : band(cols.substr(0, std::size_t(last + 1)));
  }
  return s + kEnd;
}

// Splits a stream between kStart and kEnd into its bands; ok says it has that form.
std::vector<std::string> bands_of(const std::string& s, bool& ok) {
  std::vector<std::string> v;
  ok = s.size() >= 4 && s.compare(0, 2, kStart) == 0 && s.compare(s.size() - 2, 2, kEnd) == 0;
  const std::size_t end = s.size() - 2;
  for (std::size_t i = 2; ok && i < end;) {
    if (s[i] == '\n') {
      v.push_back("\n");
      ++i;
      continue;
    }
    ok = i + 4 <= end && s.compare(i, 2, "\x1bL") == 0;
    if (!ok) break;
    const std::size_t e =
        i + 4 + static_cast<unsigned char>(s[i + 2]) + 256u * static_cast<unsigned char>(s[i + 3]);
    ok = e < end && s[e] == '\n';
    if (ok) v.push_back(s.substr(i, e + 1 - i));
    i = e + 1;
  }
  return v;
}

}  // namespace

TEST(Hardcopy, ExactStreamOfSmallRectangles) {
  // On an EGA: (0,0) top of band 0, (1,6) its bottom, column 2 lit in rows 0..6,
  // (3,9) in band 1, (4,10) below the last row, (5,0) right of the last column.
  const std::vector<std::string> picture = {"init", "put", "0",   "0", "put", "1",   "6",   "line",
                                            "2",    "0",   "2",   "6", "put", "3",   "9",   "put",
                                            "4",    "10",  "put", "5", "0",   "put", "300", "20"};
  struct Case {
    std::vector<int> rect;
    std::string stream;
  };
  const std::vector<Case> cases = {
      {{0, 4, 0, 9},
       kStart + band(bytes({0x40, 0x01, 0x7F})) + band(bytes({0, 0, 0, 0x10})) + kEnd},
      // The count runs from first_col; leading empty columns go out as 00h.
      {{2, 4, 0, 9}, kStart + band(bytes({0x7F})) + band(bytes({0, 0x10})) + kEnd},
      {{3, 5, 0, 6}, kStart + band(bytes({0, 0, 0x40})) + kEnd},
      // A band without a dot is a bare line feed; rows below last_row print white.
      {{0, 5, 7, 8}, kStart + "\n" + kEnd},
      {{0, 5, 9, 9}, kStart + band(bytes({0, 0, 0, 0x40})) + kEnd},
      // The only dot in column 300: 301 columns, 300 of them empty.
      {{0, 639, 20, 26}, kStart + band(std::string(300, '\0') + bytes({0x40})) + kEnd},
      // Empty rectangles.
      {{0, 639, 10, 9}, kStart + kEnd},
      {{5, 4, 0, 13}, kStart + "\n\n" + kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.rect));
    std::vector<std::string> steps = picture;
    steps.push_back("hard");
    for (int v : c.rect) steps.push_back(std::to_string(v));
    steps.insert(steps.end(), {"say", "after", "end"});
    Print p = print(steps);
    EXPECT_EQ(p.result.status, 0) << p.result.err;
    EXPECT_EQ(p.result.out, "after\n");
    EXPECT_EQ(p.stream, c.stream);
  }
}

// The whole screen of each card, as plotout prints it: the stream matches the
// card's picture, with the band count and last-column count of each screen.
TEST(Hardcopy, WholeScreenOfEachAdapter) {
  struct Case {
    std::string adapter;
    int width, height, bands;
    std::string last_count;  // nL nH of a band dotted up to the last column
  };
  for (const Case& c :
       {Case{"ega", 640, 350, 50, "\x80\x02"}, Case{"cga", 640, 200, 29, "\x80\x02"},
        Case{"hercules", 720, 348, 50, "\xD0\x02"}}) {
    SCOPED_TRACE(c.adapter);
    const std::string W = std::to_string(c.width - 1), H = std::to_string(c.height - 1);
    Print p =
        print({"init", "line", "0",      "0",  W,    H,     "line", "0", H, W,   H, "line", W, "0",
               W,      H,      "grtext", "40", "40", "Abc", "hard", "0", W, "0", H, "end"},
              c.adapter);
    ASSERT_EQ(p.result.status, 0) << p.result.err;
    ASSERT_EQ(p.screen.width, c.width);
    ASSERT_EQ(p.screen.height, c.height);
    EXPECT_TRUE(p.stream == expected_stream(p.screen));
    bool ok = false;
    std::vector<std::string> bands = bands_of(p.stream, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(int(bands.size()), c.bands);
    // The last band ends with the bottom row in bit (6 - rows below it in the band).
    const std::string& last = bands.back();
    EXPECT_EQ(last.substr(2, 2), c.last_count);
    const int bottom_bit = 1 << (6 - (c.height - 1) % 7);
    EXPECT_EQ(static_cast<unsigned char>(last[4]), bottom_bit);
  }
}

TEST(Hardcopy, PrinterNotReady) {
  // Nothing on LPT1: the status says I/O error. In graphics the message is on the
  // screen at the lower left and the run goes on to the key wait.
  for (const auto& [adapter, ymax] :
       std::vector<std::pair<std::string, int>>{{"ega", 349}, {"cga", 199}, {"hercules", 347}}) {
    SCOPED_TRACE(adapter);
    Print p = print({"init", "put", "300", "10", "hard", "0", "639", "0", std::to_string(ymax),
                     "say", "after", "end"},
                    adapter, false);
    EXPECT_EQ(p.result.status, 0);
    EXPECT_EQ(p.result.out, "after\n");
    ASSERT_GT(p.screen.width, 0);
    const std::string msg = pc::utf8_to_cp866("Принтер не готов");
    int lit = 0;
    for (int y = 0; y < p.screen.height; ++y)
      for (int x = 0; x < p.screen.width; ++x) {
        int want = x == 300 && y == 10;
        const int row = y - (ymax - 15);
        if (row >= 0 && row < 11 && x < 8 * int(msg.size()))
          want = grlib::font[11 * static_cast<unsigned char>(msg[std::size_t(x / 8)]) + row] >>
                     (7 - x % 8) &
                 1;
        ASSERT_EQ(p.screen.at(x, y), want) << x << "," << y;
        lit += want;
      }
    EXPECT_GT(lit, 100);
  }
  // In text mode the console says so, without a line end; nothing is read, so
  // the rectangle is not looked at (before initgr there is no screen yet).
  for (const auto& steps : std::vector<std::vector<std::string>>{
           {"hard", "0", "639", "0", "349", "say", "after"},
           {"init", "text", "hard", "0", "639", "0", "349", "say", "after"}}) {
    Print p = print(steps, "ega", false);
    EXPECT_EQ(p.result.status, 0);
    EXPECT_EQ(p.result.out, utf8("В текстовом режиме") + "after\n");
  }
}

// Only the status before the print counts: a printer that fails during it
// takes the rest of the stream without stopping the program.
TEST(Hardcopy, FailureDuringThePrintIsNotLookedAt) {
  RunResult r = run("grlib_text_script", {.input = " ",
                                          .env = {{"PC_LPT1", "/dev/full"}},
                                          .args = {"init", "fill", "0xFF", "hard", "0", "639", "0",
                                                   "349", "say", "after", "end"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "after\n");
  EXPECT_NE(r.err.find("PC_LPT1"), std::string::npos);
}

// Columns outside 0..X__max (and 0..719) or rows outside the screen are refused
// before the printer receives anything.
TEST(Hardcopy, RectangleOffTheScreenIsRefused) {
  struct Case {
    std::string adapter;
    std::vector<int> rect;
  };
  const std::vector<Case> cases = {
      {"ega", {0, 640, 0, 349}},      {"ega", {-1, 639, 0, 349}},
      {"ega", {0, 639, 0, 350}},      {"ega", {0, 639, -7, 349}},
      {"cga", {0, 639, 0, 200}},      {"hercules", {0, 720, 0, 347}},
      {"hercules", {700, 730, 0, 6}}, {"ega", {-32768, 32767, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter + " " + ::testing::PrintToString(c.rect));
    std::vector<std::string> steps{"init", "fill", "0xFF", "hard"};
    for (int v : c.rect) steps.push_back(std::to_string(v));
    steps.insert(steps.end(), {"say", "after"});
    Print p = print(steps, c.adapter);
    EXPECT_EQ(p.result.status, 1);
    EXPECT_EQ(p.result.out, utf8("Область печати hardcopy выходит за пределы экрана\n"));
    EXPECT_EQ(p.stream, "");
    EXPECT_GT(p.screen.width, 0);  // back in text mode: the page was left
  }
}

// Ctrl-Break typed while the printer is busy takes effect at the start of the
// next band: every band sent is complete, the reset at the end is not sent.
TEST(Hardcopy, CtrlBreakBetweenBands) {
  const std::string dir = temp_dir("hardcopy-break");
  const std::string fifo = dir + "/lpt1";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // A small pipe: the printer stops taking bytes after a few bands.
  ASSERT_EQ(::fcntl(fd, F_SETPIPE_SZ, 4096), 4096);
  const std::string pidfile = dir + "/pid";
  std::string got;
  // Once the pipe is full the printer is busy in the middle of a band: then
  // Ctrl-C, and the paper moves on.
  std::thread reader([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    bool signalled = false;
    while (std::chrono::steady_clock::now() < deadline) {
      int queued = 0;
      if (!signalled && ::ioctl(fd, FIONREAD, &queued) == 0 && queued >= 4096) {
        const int pid = std::atoi(read_file(pidfile).c_str());
        if (pid > 0) ::kill(pid, SIGINT);
        signalled = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      if (!signalled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 100);
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0)
        got.append(buf, std::size_t(n));
      else if (n == 0)
        break;  // the program has ended
    }
  });
  RunResult r = run("grlib_text_script",
                    {.env = {{"PC_LPT1", fifo}},
                     .args = {"pidfile", pidfile, "init", "fill", "0xFF", "say", "printing", "hard",
                              "0", "639", "0", "349", "say", "finished"}});
  reader.join();
  ::close(fd);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "printing\n");
  // Whole bands of 640 dotted columns, fewer than the 50 of the screen, and no reset.
  ASSERT_EQ(got.compare(0, 2, kStart), 0);
  const std::string full = band(std::string(640, '\x7F'));
  const std::size_t n = (got.size() - 2) / full.size();
  EXPECT_EQ(got.size(), 2 + n * full.size());
  EXPECT_GE(n, 1u);
  EXPECT_LT(n, 50u);
  for (std::size_t k = 0; k < n; ++k)
    EXPECT_TRUE(got.compare(2 + k * full.size(), full.size(), full) == 0);
}

// On the emulated Epson printer the drawing comes out dot for pixel: 1/120 inch
// across and 1/72 inch down, the page drawn at 360 pixels per inch.
TEST(Hardcopy, PrintedPageShowsTheScreenAtItsSize) {
  const std::string dir = temp_dir("hardcopy-png");
  const std::string shot = dir + "/screen.pbm", page = dir + "/page.png";
  RunResult r =
      run("grlib_text_script",
          {.input = " ",
           .env = {{"PC_LPT1", page}, {"PC_SCREEN", shot}},
           .cwd = dir,
           .args = {"init", "line", "100", "50",   "299", "50",  "line",   "299", "50",  "299",
                    "149",  "line", "299", "149",  "100", "149", "line",   "100", "149", "100",
                    "50",   "line", "100", "50",   "299", "149", "grtext", "120", "60",  "Abc",
                    "put",  "639",  "349", "hard", "0",   "639", "0",      "349", "end"}});
  ASSERT_EQ(r.status, 0) << r.err;
  Bitmap screen = read_pbm(shot);
  ASSERT_EQ(screen.width, 640);

  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, page.c_str())) << img.message;
  img.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> px(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) << img.message;
  const int w = int(img.width), h = int(img.height);
  auto dark = [&](int x, int y) { return px[std::size_t(y) * w + x] < 128; };

  // Where the upper left pixel of the drawing (100, 50) landed.
  int x0 = -1, y0 = -1;
  for (int y = 0; y < h && y0 < 0; ++y)
    for (int x = 0; x < w; ++x)
      if (dark(x, y)) {
        x0 = x;
        y0 = y;
        break;
      }
  ASSERT_GE(x0, 0) << "blank page";
  const int ox = x0 - 3 * 100, oy = y0 - 5 * 50;
  ASSERT_GE(ox, 0);
  ASSERT_GE(oy, 0);
  ASSERT_LE(ox + 3 * 640, w);
  ASSERT_LE(oy + 5 * 350, h);
  // Every page pixel is the screen pixel it lies in; outside the screen the paper is white.
  long wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = (x - ox) / 3, sy = (y - oy) / 5;
      const bool in = x >= ox && y >= oy && sx < 640 && sy < 350;
      wrong += dark(x, y) != (in && screen.at(sx, sy));
    }
  EXPECT_EQ(wrong, 0);
}
