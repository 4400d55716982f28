// The picture on a terminal, as a person at one sees it: a pty that answers the
// attributes query as a sixel terminal (the image decoded with libsixel), one
// that does not answer (braille, soon), reports kept until the picture goes,
// and the picture back after a stop or a resize.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sixel/sixel.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pty_run.h"
#include "run.h"
#include "texts.h"
#include "video/views/kitty.h"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

const std::string query = "\x1b[c", enter_alt = "\x1b[?1049h", leave_alt = "\x1b[?1049l";
const std::string sixel_answer = "\x1b[?62;4;6;22c", plain_answer = "\x1b[?62;6;22c";

struct Screen {
  std::string bytes;  // all the program wrote
  int status = -1;
  double answer_s = -1;  // from the query to the first picture (braille or sixel)
};

// The program on a pty of the given size, which answers the query with `answer`
// (empty: says nothing). Once the screen has been still for 300 ms with
// `ready` true, `act` is called with the pty's master, then a space is typed,
// and again until the program ends.
Screen on_pty(const std::vector<std::string>& args, winsize ws, const std::string& answer,
              const std::map<std::string, std::string>& env, const std::string& dir,
              const std::function<bool(const std::string&)>& ready,
              const std::function<void(int master, pid_t pid)>& act = {}) {
  Screen s;
  PtyPair pty(ws);
  if (!pty.ok()) return s;
  const int master = pty.master;
  const std::string path = bin_path("grlib_text_script");
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    exec_on_terminal(pty.slave, path, args, env, dir);
  }
  pty.close_slave();
  const auto start = Clock::now();
  auto last_output = start;
  Clock::time_point asked{};
  bool answered = false, acted = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buf[65536];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // the program has gone
      s.bytes.append(buf, std::size_t(n));
      last_output = Clock::now();
    }
    // Through screen the query comes in pieces, each ESC ending one.
    if (!answered && (s.bytes.find(query) != std::string::npos ||
                      s.bytes.find("\x1bP[c\x1b\\") != std::string::npos)) {
      answered = true;
      asked = Clock::now();
      if (!answer.empty()) [[maybe_unused]]
        ssize_t w = write(master, answer.data(), answer.size());
    }
    if (answered && s.answer_s < 0 &&
        (s.bytes.find("\x1bP", s.bytes.find(query)) != std::string::npos ||
         s.bytes.find("\x1b_Ga=T", s.bytes.find(query)) != std::string::npos ||
         s.bytes.find("\xe2\xa0", s.bytes.find(query)) != std::string::npos))
      s.answer_s = std::chrono::duration<double>(Clock::now() - asked).count();
    const auto now = Clock::now();
    if (now - start > std::chrono::seconds(15)) {
      kill(pid, SIGKILL);
      break;
    }
    if (now - last_output > std::chrono::milliseconds(300) && ready(s.bytes)) {
      if (act && !acted) {
        acted = true;
        act(master, pid);
        last_output = Clock::now();
        continue;
      }
      [[maybe_unused]] ssize_t w = write(master, " ", 1);
      last_output = Clock::now();
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  s.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  pty.close_master();
  return s;
}

// The last whole sixel image on the screen, decoded: 1 white, 0 black, 2 other.
using Picture = Bitmap;

Picture last_sixel(const std::string& screen, std::size_t* where = nullptr) {
  Picture pic;
  const std::size_t at = screen.rfind("\x1bP");
  if (at == std::string::npos) return pic;
  const std::size_t end = screen.find("\x1b\\", at);
  if (end == std::string::npos) return pic;
  if (where) *where = at;
  std::string image = screen.substr(at, end + 2 - at);
  unsigned char *pixels = nullptr, *palette = nullptr;
  int w = 0, h = 0, colours = 0;
  if (sixel_decode_raw(reinterpret_cast<unsigned char*>(image.data()), int(image.size()), &pixels,
                       &w, &h, &palette, &colours, nullptr) != SIXEL_OK)
    return pic;
  pic.width = w;
  pic.height = h;
  pic.pixels.resize(std::size_t(w) * h);
  for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
    const unsigned char* rgb = palette + 3 * pixels[i];
    pic.pixels[i] = rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255 ? 1
                    : rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0     ? 0
                                                                    : 2;
  }
  free(pixels);
  free(palette);
  return pic;
}

bool has_sixel(const std::string& s) {
  const std::size_t at = s.rfind("\x1bP");
  return at != std::string::npos && s.find("\x1b\\", at) != std::string::npos;
}

bool has_braille(const std::string& s) { return s.find("\xe2\xa0") != std::string::npos; }

const std::string kitty_ok = "\x1b_Gi=31;OK\x1b\\";
const std::string kitty_image = "\x1b_Ga=T,f=100,i=1,p=1,q=2,C=1,";

bool has_kitty(const std::string& s) { return s.find(kitty_image) != std::string::npos; }

std::string from_base64(const std::string& text) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (const char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = c ? std::strchr(digits, c) : nullptr;
    if (!at) continue;  // '=' and anything else
    v = v << 6 | unsigned(at - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((v >> bits) & 0xFF);
    }
  }
  return out;
}

// The last whole kitty image before `end`, its chunks joined and its PNG
// decoded: 1 white, 0 black, 2 other. `chunks` gets how many commands it took.
Picture last_kitty(const std::string& screen, const std::string& dir, std::size_t* where = nullptr,
                   int* chunks = nullptr) {
  Picture pic;
  const std::size_t at = screen.rfind(kitty_image);
  if (at == std::string::npos) return pic;
  if (where) *where = at;
  std::string payload;
  int n = 0;
  for (std::size_t p = at;;) {
    const std::size_t semi = screen.find(';', p), end = screen.find("\x1b\\", p);
    if (semi == std::string::npos || end == std::string::npos || semi > end) return pic;
    const std::string keys = screen.substr(p, semi - p);
    payload += screen.substr(semi + 1, end - semi - 1);
    ++n;
    EXPECT_LE(end - semi - 1, 4096u);
    if (keys.find("m=1") == std::string::npos) break;
    p = end + 2;
    if (screen.compare(p, 5, "\x1b_Gm=") != 0) return pic;
  }
  if (chunks) *chunks = n;
  write_file(dir + "/kitty.png", from_base64(payload));
  const GrayImage g = read_png_gray(dir + "/kitty.png");
  pic.width = g.width;
  pic.height = g.height;
  for (const std::uint8_t v : g.gray) pic.pixels.push_back(v == 255 ? 1 : v == 0 ? 0 : 2);
  return pic;
}

TEST(TerminalView, SixelTerminalGetsThePageAt4To3) {
  const struct {
    const char* adapter;
    int xmax, ymax;
    unsigned short rows, ypixel;  // 80 columns of 10 pixels, rows of 20
    int width, height;
    std::string place;  // centred on whole cells above the last row
  } cards[] = {
      {"ega", 639, 349, 25, 500, 640, 480, "\x1b[1;9H"},
      {"cga", 639, 199, 26, 520, 667, 500, "\x1b[1;7H"},  // fitted, not the smallest 4:3
      {"hercules", 719, 347, 28, 560, 720, 540, "\x1b[1;5H"},
  };
  for (auto c : cards) {
    SCOPED_TRACE(c.adapter);
    const std::string dir = temp_dir("sixel");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = c.rows;
    ws.ws_xpixel = 800;
    ws.ws_ypixel = c.ypixel;
    Screen s = on_pty(page_drawing(c.xmax, c.ymax), ws, sixel_answer,
                      {{"PC_ADAPTER", c.adapter}, {"PC_SCREEN", "page.pbm"}}, dir, has_sixel);
    EXPECT_EQ(s.status, 0);
    const std::size_t alt = s.bytes.find(enter_alt), left = s.bytes.rfind(leave_alt);
    ASSERT_NE(alt, std::string::npos);
    ASSERT_NE(left, std::string::npos);
    EXPECT_LT(s.bytes.find(query), alt);  // asked once, before the picture
    EXPECT_EQ(s.bytes.find(query, s.bytes.find(query) + 1), std::string::npos);
    EXPECT_FALSE(has_braille(s.bytes));
    std::size_t at = 0;
    Picture shown = last_sixel(s.bytes.substr(0, left), &at);
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    EXPECT_GT(at, alt);
    EXPECT_EQ(s.bytes.substr(at - c.place.size(), c.place.size()), c.place);
    Bitmap page = read_pbm(dir + "/page.pbm");
    ASSERT_EQ(page.width, c.xmax + 1);
    EXPECT_TRUE(shown.pixels == monitor_view(page, c.width, c.height).pixels);
    EXPECT_NE(s.bytes.find("after the wait", left), std::string::npos);
  }
}

// A sixel picture smaller than the page, in one direction or both, still shows
// every line of one pixel: the frame's right and bottom edges, the grid, "HI".
TEST(TerminalView, SmallerSixelPicturesShowEveryLine) {
  const struct {
    const char* adapter;
    int xmax, ymax;
    unsigned short cols, rows;  // cells of 10 x 20 pixels, the last row left free
    int width, height;
  } cases[] = {
      {"ega", 639, 349, 60, 21, 533, 400}, {"hercules", 719, 347, 60, 21, 533, 400},
      {"ega", 639, 349, 40, 16, 400, 300}, {"hercules", 719, 347, 40, 16, 400, 300},
      {"cga", 639, 199, 60, 21, 533, 400},
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::string(c.adapter) + " in " + std::to_string(c.width));
    const std::string dir = temp_dir("sixel");
    winsize ws{};
    ws.ws_col = c.cols;
    ws.ws_row = c.rows;
    ws.ws_xpixel = std::uint16_t(10 * c.cols);
    ws.ws_ypixel = std::uint16_t(20 * c.rows);
    Screen s = on_pty(grid_drawing(c.xmax, c.ymax), ws, sixel_answer,
                      {{"PC_ADAPTER", c.adapter}, {"PC_SCREEN", "page.pbm"}}, dir, has_sixel);
    EXPECT_EQ(s.status, 0);
    const Picture shown = last_sixel(s.bytes.substr(0, s.bytes.rfind(leave_alt)));
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    const Bitmap page = read_pbm(dir + "/page.pbm");
    ASSERT_EQ(page.width, c.xmax + 1);
    EXPECT_EQ(unseen_lines(page, shown), "");
  }
}

// A terminal that answers the kitty query gets the page as one PNG image at
// 4:3, placed where a sixel one would be, replaced in place (one image id) and
// deleted before the normal screen comes back.
TEST(TerminalView, KittyTerminalGetsThePageAt4To3) {
  const struct {
    const char* adapter;
    int xmax, ymax;
    unsigned short cols, rows, xpixel, ypixel;
    int width, height;
    std::string place;
  } cases[] = {
      {"ega", 639, 349, 80, 25, 800, 500, 640, 480, "\x1b[1;9H"},
      {"hercules", 719, 347, 80, 28, 800, 560, 720, 540, "\x1b[1;5H"},
      {"ega", 639, 349, 60, 21, 600, 420, 533, 400, "\x1b[1;4H"},  // smaller than the page
      {"hercules", 719, 347, 40, 16, 400, 320, 400, 300, "\x1b[1;1H"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::string(c.adapter) + " in " + std::to_string(c.width));
    const std::string dir = temp_dir("kitty");
    winsize ws{};
    ws.ws_col = c.cols;
    ws.ws_row = c.rows;
    ws.ws_xpixel = c.xpixel;
    ws.ws_ypixel = c.ypixel;
    Screen s = on_pty(grid_drawing(c.xmax, c.ymax), ws, kitty_ok + plain_answer,
                      {{"PC_ADAPTER", c.adapter}, {"PC_SCREEN", "page.pbm"}}, dir, has_kitty);
    EXPECT_EQ(s.status, 0);
    const std::size_t alt = s.bytes.find(enter_alt), left = s.bytes.rfind(leave_alt);
    ASSERT_NE(alt, std::string::npos);
    ASSERT_NE(left, std::string::npos);
    EXPECT_EQ(s.bytes.find(query, s.bytes.find(query) + 1), std::string::npos);
    EXPECT_FALSE(has_braille(s.bytes));
    EXPECT_EQ(s.bytes.find("\x1bP"), std::string::npos);
    std::size_t at = 0;
    int chunks = 0;
    const Picture shown = last_kitty(s.bytes.substr(0, left), dir, &at, &chunks);
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    EXPECT_GT(at, alt);
    EXPECT_EQ(s.bytes.substr(at - c.place.size(), c.place.size()), c.place);
    const Bitmap page = read_pbm(dir + "/page.pbm");
    ASSERT_EQ(page.width, c.xmax + 1);
    if (c.width >= page.width)
      EXPECT_TRUE(shown.pixels == monitor_view(page, c.width, c.height).pixels);
    else
      EXPECT_EQ(unseen_lines(page, shown), "");
    // Every image is the one image; it is deleted, data and all, before the
    // alternate screen is left.
    const std::string drawn = s.bytes.substr(alt, left - alt);
    EXPECT_EQ(drawn.find("\x1b_Ga=T,"), drawn.find(kitty_image));
    const std::size_t deleted = s.bytes.rfind("\x1b_Ga=d,d=I,i=1,q=2\x1b\\", left);
    ASSERT_NE(deleted, std::string::npos);
    EXPECT_GT(deleted, at);
    EXPECT_NE(s.bytes.find("after the wait", left), std::string::npos);
  }
}

// One exchange asks for both: kitty is preferred when both answer, sixel is
// taken when only it does, and a terminal that answers neither, or says the
// kitty query failed, gets braille, the silent one within half a second.
TEST(TerminalView, TheTerminalsAnswerChoosesTheView) {
  const struct {
    const char* what;
    std::string answer;
    bool kitty, sixel, braille;
  } cases[] = {
      {"both", kitty_ok + sixel_answer, true, false, false},
      {"kitty only", kitty_ok + plain_answer, true, false, false},
      {"sixel only", sixel_answer, false, true, false},
      {"a kitty error", "\x1b_Gi=31;EINVAL:bad\x1b\\" + plain_answer, false, false, true},
      {"neither", plain_answer, false, false, true},
      {"silent", "", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = temp_dir("kitty");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ws.ws_xpixel = 800;
    ws.ws_ypixel = 500;
    Screen s = on_pty(page_drawing(639, 349), ws, c.answer, {}, dir, [](const std::string& b) {
      return has_kitty(b) || has_sixel(b) || has_braille(b);
    });
    EXPECT_EQ(s.status, 0);
    // The two questions, together, once.
    const std::string asked = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\" + query;
    EXPECT_NE(s.bytes.find(asked), std::string::npos);
    EXPECT_EQ(s.bytes.find(query, s.bytes.find(query) + 1), std::string::npos);
    EXPECT_EQ(has_kitty(s.bytes), c.kitty);
    EXPECT_EQ(has_sixel(s.bytes), c.sixel);
    EXPECT_EQ(has_braille(s.bytes), c.braille);
    if (c.answer.empty()) {
      EXPECT_GE(s.answer_s, 0);
      EXPECT_LT(s.answer_s, 0.5);
    }
    EXPECT_NE(s.bytes.find("after the wait"), std::string::npos);
  }
}

// A terminal without sixel graphics, or one that says nothing, gets braille;
// the silent one within a fraction of a second.
TEST(TerminalView, OtherTerminalsGetBraille) {
  for (const std::string& answer : {plain_answer, std::string()}) {
    SCOPED_TRACE(answer.empty() ? "silent" : "no sixel");
    const std::string dir = temp_dir("sixel");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    Screen s = on_pty(page_drawing(639, 349), ws, answer, {}, dir, has_braille);
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(has_braille(s.bytes));
    EXPECT_EQ(s.bytes.find("\x1bP"), std::string::npos);
    EXPECT_GE(s.answer_s, 0);
    EXPECT_LT(s.answer_s, 0.5);
    EXPECT_NE(s.bytes.find("after the wait"), std::string::npos);
  }
}

// A libsixel that cannot be loaded is said once, before the picture, with what
// is shown instead: braille, or blocks on the Linux console; on a terminal that
// says it shows sixel, and when told so.
TEST(TerminalView, WithoutLibsixelTheNextViewIsShownAndSaid) {
  const std::string dir = temp_dir("sixel");
  std::filesystem::create_directory(dir + "/lib");
  write_file(dir + "/lib/libsixel.so.1", "not a library");
  const struct {
    const char* setting;
    const char* term;
    std::string shown, picture;  // the words, and a cell of the picture
  } cases[] = {
      {"auto", "xterm", "braille", "\xe2\xa0"},
      {"sixel", "xterm", "braille", "\xe2\xa0"},
      {"sixel", "linux", "blocks", "\u2580"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " on " + c.term);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ws.ws_xpixel = 800;
    ws.ws_ypixel = 500;
    Screen s =
        on_pty(page_drawing(639, 349), ws, sixel_answer,
               {{"PC_DISPLAY", c.setting}, {"TERM", c.term}, {"LD_LIBRARY_PATH", dir + "/lib"}},
               dir, [&](const std::string& b) { return b.find(c.picture) != std::string::npos; });
    EXPECT_EQ(s.status, 0);
    const std::string said = "pc: sixel graphics cannot be shown: " + dir + "/lib/libsixel.so.1";
    const std::size_t at = s.bytes.find(said), alt = s.bytes.find(enter_alt);
    ASSERT_NE(at, std::string::npos) << s.bytes.substr(0, 400);
    EXPECT_NE(s.bytes.find("; graphics is shown in " + c.shown + "\r\n", at), std::string::npos);
    EXPECT_EQ(s.bytes.find("pc: ", at + 1), std::string::npos);
    EXPECT_LT(at, alt);
    EXPECT_NE(s.bytes.find(c.picture, alt), std::string::npos);
    EXPECT_EQ(s.bytes.find("\x1bP"), std::string::npos);
    EXPECT_NE(s.bytes.find("after the wait", s.bytes.rfind(leave_alt)), std::string::npos);
  }
}

// What the console writes while a braille picture is up is read as text in the
// terminal lines under the picture, row by row as on the page; the picture
// keeps the lines above them.
TEST(TerminalView, BrailleShowsTheConsolesWordsUnderThePicture) {
  struct Case {
    const char* what;
    std::vector<std::string> text;   // "print" steps
    std::vector<std::string> lines;  // the lines under the picture, top to bottom
  };
  std::vector<Case> cases = {
      {"two lines",
       {"Неверный формат файла\r\n", "строка 2"},
       {"Неверный формат файла", "строка 2"}},
      {"a carriage return and a tab", {"xxxxxxxxxx\rab\tc"}, {"ab      cx"}},
      {"wrapped at the 80th column", {std::string(85, 'a')}, {std::string(80, 'a'), "aaaaa"}},
  };
  // 27 lines: the screen scrolls twice, and the picture keeps half the terminal.
  Case many{"scrolled", {}, {}};
  for (int i = 1; i <= 27; ++i) {
    many.text.push_back("line " + std::to_string(i) + (i < 27 ? "\r\n" : ""));
    if (i >= 16) many.lines.push_back("line " + std::to_string(i));
  }
  cases.push_back(many);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = temp_dir("braille");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    std::vector<std::string> steps = {"init", "line", "0", "0", "639", "349"};
    for (const std::string& t : c.text) steps.insert(steps.end(), {"print", t});
    steps.insert(steps.end(), {"end", "say", "after the wait"});
    Screen s = on_pty(steps, ws, "", {{"PC_DISPLAY", "braille"}}, dir, has_braille);
    EXPECT_EQ(s.status, 0);
    const std::size_t left = s.bytes.rfind(leave_alt);
    ASSERT_NE(left, std::string::npos);
    // The last drawing, whole: the screen cleared, then the words and the picture.
    const std::size_t drawn = s.bytes.rfind("\x1b[H\x1b[2J", left);
    ASSERT_NE(drawn, std::string::npos);
    const std::string last = s.bytes.substr(drawn, left - drawn);
    const int first_row = 25 - int(c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const std::string at = "\x1b[" + std::to_string(first_row + int(i) + 1) + ";1H";
      EXPECT_NE(last.find(at + c.lines[i] + "\x1b["), std::string::npos) << c.lines[i];
    }
    // The picture above them, on every line above.
    for (int row = 1; row <= 25; ++row) {
      const std::string place = "\x1b[" + std::to_string(row) + ";";
      const std::size_t at = last.find(place);
      const bool braille_there = at != std::string::npos && last.find(";", at) + 3 < last.size() &&
                                 last.compare(last.find('H', at) + 1, 2, "\xe2\xa0") == 0;
      EXPECT_EQ(braille_there, row <= first_row) << "row " << row;
    }
    // Standard output's bytes as the console wrote them, before the drawing.
    EXPECT_NE(s.bytes.find(c.text[0].substr(0, 4)), std::string::npos);
    EXPECT_NE(s.bytes.find("after the wait", left), std::string::npos);
  }
}

// What a program draws with the library's font (plotout's word on a bad record)
// is read as text under a braille picture too, in the row and column it stands
// at on the page, the drawing above it; the text screen after the key is the
// card's own.
TEST(TerminalView, BrailleShowsTheWordsDrawnWithTheFont) {
  using namespace plotout_texts;
  const std::string q_scale_end = q_scale.substr(q_scale.rfind('\n') + 1);
  const struct {
    const char* adapter;
    int columns_before;  // the text's column on the 80-column screen
  } cases[] = {{"ega", 5}, {"hercules", 4}, {"cga", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adapter);
    const std::string dir = temp_dir("braille-font");
    write_file(dir + "/bad.plt", "1 1 0\n9 6 1\n5 1 7\n");
    const std::vector<PtyStep> steps = {{.wait_for = q_name, .send = "bad.plt\r"},
                                        {.wait_for = q_display, .send = "y"},
                                        {.wait_for = q_printer, .send = "n"},
                                        {.wait_for = q_scale_end, .send = "1\r"},
                                        {.wait_for = "\xe2\xa0", .send = " ", .delay_ms = 500}};
    PtyResult r = run_pty("plotout", {}, steps,
                          {.env = {{"PC_DISPLAY", "braille"}, {"PC_ADAPTER", c.adapter}},
                           .cwd = dir,
                           .size = {.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0}});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    const std::size_t left = r.screen.rfind(leave_alt);
    ASSERT_NE(left, std::string::npos);
    const std::size_t drawn = r.screen.rfind("\x1b[H\x1b[2J", left);
    ASSERT_NE(drawn, std::string::npos);
    const std::string last = r.screen.substr(drawn, left - drawn);
    // On the terminal's last line, under the picture.
    const std::string line =
        "\x1b[24;1H" + std::string(std::size_t(c.columns_before), ' ') + "Неверный формат файла";
    EXPECT_NE(last.find(line + "\x1b["), std::string::npos);
    EXPECT_NE(last.find("\x1b[23;"), std::string::npos);  // the picture reaches the line above
    // It was not printed on standard output: that line is its first appearance.
    EXPECT_EQ(r.screen.find("Неверный"), r.screen.find(line) + line.rfind("Неверный"));
  }
}

// A key typed while the terminal is being asked is not lost.
TEST(TerminalView, KeysTypedDuringTheQueryAreKept) {
  const std::string dir = temp_dir("sixel");
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  // The key comes before the answer, or an arrow key between two answers: it
  // ends the wait.
  for (const std::string& answer :
       {"x" + sixel_answer, "\x1b[?2;0;1000;793S\x1b[A\x1b[4;500;800t" + sixel_answer}) {
    SCOPED_TRACE(testing::PrintToString(answer));
    Screen s = on_pty({"init", "end", "say", "after the wait"}, ws, answer, {}, dir,
                      [](const std::string&) { return false; });
    EXPECT_EQ(s.status, 0);
    EXPECT_NE(s.bytes.find("after the wait"), std::string::npos);
    EXPECT_TRUE(has_sixel(s.bytes));
  }
}

// The terminal's answers that come after the wait for them (a slow line), at
// the picture's key wait: no key, so the picture stays until a key is typed,
// and the next question gets the key typed, not a piece of an answer.
TEST(TerminalView, LateAnswersAreNoKeys) {
  const std::string dir = temp_dir("late");
  write_file(dir + "/f.plt", "0 0 0\n5 5 1\n9 1 1\n");
  PtyResult r = run_pty("plotout", {},
                        {{"файла : ", "f.plt\r"},
                         {"(Y/N)      : ", "y"},
                         {"(Y/N) : ", "n"},
                         {") : ", "1\r"},
                         {"\xe2\xa0", kitty_ok + sixel_answer},
                         {"", " ", 0, 600},
                         {"HP? (Y/N)        : ", "n"}},
                        {}, 10, dir);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.screen.find("HP? (Y/N)        : n"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("i=31;OK"), std::string::npos);
  EXPECT_EQ(r.screen.find("62;4;6;22c"), std::string::npos);
}

// Inside tmux the image waits until tmux has taken what came before it, by a
// question tmux answers itself. Its answer after the wait, at the picture's
// key wait, is no key: the picture stays until a key is typed (the cursor's
// report, CSI 1;2R at the top left, is a Shift-F3).
TEST(TerminalView, ALateAnswerOfTmuxIsNoKey) {
  const std::string dir = temp_dir("late");
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ws.ws_xpixel = 800;
  ws.ws_ypixel = 500;
  std::string seen;
  bool acted = false, left_before_key = true;
  Screen s = on_pty(
      page_drawing(639, 349), ws, kitty_ok + plain_answer, {{"TMUX", "/tmp/tmux-0/default,1,0"}},
      dir,
      [&](const std::string& b) {
        seen = b;
        if (acted) left_before_key = b.find(leave_alt) != std::string::npos;
        return b.find("_Ga=T,") != std::string::npos;
      },
      [&](int master, pid_t) {
        acted = true;
        // tmux's answer to the question asked after the first exchange.
        const std::size_t first = seen.find(query);
        std::string answer;
        if (seen.find("\x1b[6n", first) != std::string::npos) answer = "\x1b[1;2R";
        const std::size_t again = seen.find("\x1b[c", seen.find("\x1b\\", first));
        if (again != std::string::npos && seen[again - 1] != '\x1b') answer = "\x1b[?1;2c";
        ASSERT_FALSE(answer.empty()) << "no question before the image";
        [[maybe_unused]] ssize_t w = write(master, answer.data(), answer.size());
      });
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(acted);
  EXPECT_FALSE(left_before_key);
  EXPECT_NE(s.bytes.find("after the wait", s.bytes.rfind(leave_alt)), std::string::npos);
}

// A report made while the picture is up (here: no printer) shows once the
// normal screen is back, not over the picture: after the key, or after the
// signal that ends the program.
TEST(TerminalView, ReportsWaitForTheNormalScreen) {
  const struct {
    const char* what;
    std::string answer;
    int signal, status;
  } cases[] = {
      {"sixel", sixel_answer, 0, 0},
      {"braille", "", 0, 0},
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = temp_dir("sixel");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    std::function<void(int, pid_t)> act;
    if (c.signal) act = [&](int, pid_t pid) { kill(pid, c.signal); };
    Screen s = on_pty(
        {"init", "prn", "65", "end", "say", "after the wait"}, ws, c.answer, {}, dir,
        [](const std::string& b) { return has_sixel(b) || has_braille(b); }, act);
    EXPECT_EQ(s.status, c.status);
    const std::string said = "pc: PC_LPT1 is not set";
    const std::size_t left = s.bytes.find(leave_alt), at = s.bytes.find(said);
    ASSERT_NE(left, std::string::npos);
    ASSERT_NE(at, std::string::npos) << s.bytes;
    EXPECT_GT(at, left);
    EXPECT_EQ(s.bytes.find(said, at + 1), std::string::npos);
  }
}

// After Ctrl-Z (the terminal given back to the shell) and after a resize, the
// picture is drawn again at once, while the program waits for its key.
TEST(TerminalView, PictureComesBackAfterAStopOrAResize) {
  const struct {
    const char* what;
    std::string answer;
    std::function<void(int, pid_t)> act;
    std::string again;  // what the terminal must get after the act
  } cases[] = {
      {"Ctrl-Z, braille", "", [](int, pid_t pid) { kill(pid, SIGTSTP); }, "\xe2\xa0"},
      {"Ctrl-Z, sixel", sixel_answer, [](int, pid_t pid) { kill(pid, SIGTSTP); }, "\x1bP"},
      {"Ctrl-Z, kitty", kitty_ok + plain_answer, [](int, pid_t pid) { kill(pid, SIGTSTP); },
       kitty_image},
      {"resize, kitty", kitty_ok + plain_answer,
       [](int master, pid_t) {
         winsize ws{};
         ws.ws_col = 100;
         ws.ws_row = 30;
         ws.ws_xpixel = 1000;
         ws.ws_ypixel = 600;
         set_size(master, ws);
       },
       kitty_image},
      {"resize, braille", "",
       [](int master, pid_t) {
         winsize ws{};
         ws.ws_col = 100;
         ws.ws_row = 30;
         set_size(master, ws);
       },
       "\xe2\xa0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = temp_dir("sixel");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    std::size_t mark = std::string::npos;
    std::string* seen = nullptr;
    Screen s = on_pty(
        page_drawing(639, 349), ws, c.answer, {}, dir,
        [&](const std::string& b) {
          seen = const_cast<std::string*>(&b);
          return has_sixel(b) || has_braille(b) || has_kitty(b);
        },
        [&](int master, pid_t pid) {
          mark = seen->size();
          c.act(master, pid);
        });
    EXPECT_EQ(s.status, 0);
    ASSERT_NE(mark, std::string::npos);
    const std::string after = s.bytes.substr(mark);
    const std::size_t cleared = after.find("\x1b[H\x1b[2J"), drawn = after.find(c.again, cleared),
                      key = after.find(leave_alt, drawn);
    ASSERT_NE(cleared, std::string::npos) << c.what;
    EXPECT_NE(drawn, std::string::npos);
    EXPECT_NE(key, std::string::npos);
    EXPECT_NE(after.find("after the wait"), std::string::npos);
  }
}

// Each setting on a terminal that would answer as a sixel terminal: the
// views of images ask it for its sizes even when named.
TEST(TerminalView, EachDisplaySetting) {
  const struct {
    const char* setting;
    bool asks, sixel, braille, alternate;
  } cases[] = {
      {"auto", true, true, false, true},
      {"sixel", true, true, false, true},
      {"braille", false, false, true, true},
      {"none", false, false, false, false},
      {"kitty", true, false, false, true},
      {"window", true, true, false, true},  // no desktop: said once, then as auto
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.setting);
    const std::string dir = temp_dir("sixel");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    std::map<std::string, std::string> env = {{"PC_DISPLAY", c.setting}};
    if (c.setting == std::string("window")) {
      env["DISPLAY"] = ":9999";
      // Under the leak checker, what SDL2 keeps to the end is not the program's.
      env["LSAN_OPTIONS"] = "suppressions=" SOURCE_DIR "/tests/support/lsan-libraries.supp";
    }
    Screen s = on_pty({"init", "end", "say", "after the wait"}, ws, sixel_answer, env, dir,
                      [](const std::string&) { return true; });
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.bytes.find(query) != std::string::npos, c.asks);
    EXPECT_EQ(has_sixel(s.bytes), c.sixel);
    EXPECT_EQ(has_braille(s.bytes), c.braille);
    EXPECT_EQ(has_kitty(s.bytes), c.setting == std::string("kitty"));
    EXPECT_EQ(s.bytes.find(enter_alt) != std::string::npos, c.alternate);
    EXPECT_NE(s.bytes.find("after the wait"), std::string::npos);
  }
}

// The kitty image and its data go with the picture however the program leaves
// it: the key, a signal that ends it, a stop (the picture is sent again after).
TEST(TerminalView, TheKittyImageGoesWithThePicture) {
  using namespace plotout_texts;
  const std::string q_scale_end = q_scale.substr(q_scale.rfind('\n') + 1);
  const std::string removed = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";
  const struct {
    const char* how;
    int signal;
    int status;
  } cases[] = {{"the key", 0, 0},
               {"SIGTERM", SIGTERM, 128 + SIGTERM},
               {"SIGHUP", SIGHUP, 128 + SIGHUP},
               {"Ctrl-Z", SIGTSTP, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string dir = temp_dir("kitty-gone");
    write_file(dir + "/f.plt", "1 1 0\n9 6 1\n");
    std::vector<PtyStep> steps = {{.wait_for = q_name, .send = "f.plt\r"},
                                  {.wait_for = q_display, .send = "y"},
                                  {.wait_for = q_printer, .send = "n"},
                                  {.wait_for = q_scale_end, .send = "1\r"},
                                  {.wait_for = kitty_image, .delay_ms = 300}};
    if (c.signal == SIGTSTP) {
      steps.push_back({.signal = SIGTSTP, .delay_ms = 200});
      steps.push_back({.signal = SIGCONT, .delay_ms = 300});
    } else if (c.signal) {
      steps.push_back({.signal = c.signal});
    }
    if (c.signal == 0 || c.signal == SIGTSTP) {
      steps.push_back({.send = " ", .delay_ms = 300});
      steps.push_back({.wait_for = q_plotter, .send = "n"});
    }
    PtyResult r =
        run_pty("plotout", {}, steps,
                {.env = {{"PC_DISPLAY", "kitty"}},
                 .cwd = dir,
                 .size = {.ws_row = 30, .ws_col = 80, .ws_xpixel = 640, .ws_ypixel = 480}});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.steps_done, steps.size());
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.modes_back);
    // Each time the alternate screen is left, the image goes just before.
    std::size_t images = 0, left = 0;
    for (std::size_t at = 0; (at = r.screen.find(leave_alt, at)) != std::string::npos;
         at += leave_alt.size()) {
      ++left;
      EXPECT_EQ(r.screen.compare(at - removed.size(), removed.size(), removed), 0)
          << "leaving " << left;
    }
    for (std::size_t at = 0; (at = r.screen.find(kitty_image, at)) != std::string::npos; ++at)
      ++images;
    EXPECT_EQ(left, c.signal == SIGTSTP ? 2u : 1u);
    // After a stop the picture is sent again.
    if (c.signal == SIGTSTP) {
      EXPECT_NE(r.screen.find(kitty_image, r.screen.find(leave_alt)), std::string::npos);
    }
    EXPECT_GE(images, 1u);
  }
}

// A terminal that says it is 65535 x 65535 cells (and pixels) gets the picture
// of the largest monitor, 7680 x 4320 pixels or braille dots at 4:3, centred:
// drawn in bounded memory, and a Ctrl-C during the drawing acts at once.
TEST(TerminalView, AHugeTerminalGetsTheLargestMonitorsPicture) {
  using namespace plotout_texts;
  const std::string q_scale_end = q_scale.substr(q_scale.rfind('\n') + 1);
  const struct {
    const char* display;
    int signal;
    std::string place;  // where the picture starts
  } cases[] = {
      {"braille", 0, "\x1b[32228;31328H"},  // 2880 x 1080 cells of 5760 x 4320 dots
      {"sixel", 0, "\x1b[30608;29888H"},    // 5760 x 4320 pixels
      {"kitty", 0, "\x1b[30608;29888H"},    // the same, in many chunks
      {"kitty", SIGINT, ""},
      {"braille", SIGINT, ""},
      {"sixel", SIGINT, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.display) + (c.signal ? ", Ctrl-C" : ""));
    const std::string dir = temp_dir("huge");
    std::string plot;
    for (int i = 0; i < 300; ++i)
      plot += std::to_string(i % 10) + " " + std::to_string(i % 7) + " " + (i ? "1\n" : "0\n");
    write_file(dir + "/f.plt", plot);
    std::vector<PtyStep> steps = {{.wait_for = q_name, .send = "f.plt\r"},
                                  {.wait_for = q_display, .send = "y"},
                                  {.wait_for = q_printer, .send = "n"},
                                  {.wait_for = q_scale_end, .send = "1\r"}};
    if (c.signal) {
      steps.push_back({.wait_for = enter_alt, .signal = c.signal});
    } else {
      steps.push_back({.wait_for = enter_alt, .send = " ", .delay_ms = 1000});
      steps.push_back({.wait_for = q_plotter, .send = "n"});
    }
    PtyResult r = run_pty("plotout", {}, steps,
                          {.env = {{"PC_DISPLAY", c.display}},
                           .timeout = 30,
                           .cwd = dir,
                           .size = {65535, 65535, 65535, 65535},
                           .memory_kb = 1 << 20});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.steps_done, steps.size());
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.peak_kb, 400 << 10);
    EXPECT_TRUE(r.modes_back);
    if (c.signal) {
      EXPECT_GE(r.signal_to_end, 0);
      EXPECT_LE(r.signal_to_end, 2);
      EXPECT_EQ(r.screen.find(q_plotter), std::string::npos);
      continue;
    }
    const std::size_t at = r.screen.find(c.place);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) continue;
    const std::string after = r.screen.substr(at + c.place.size(), 8 * 1024 * 1024);
    if (c.display == std::string("braille")) {
      // A row of 2880 cells, then the next row's place.
      std::size_t cells = 0;
      while (after.compare(3 * cells, 2, "\xe2\xa0") == 0 ||
             after.compare(3 * cells, 2, "\xe2\xa1") == 0 ||
             after.compare(3 * cells, 2, "\xe2\xa2") == 0 ||
             after.compare(3 * cells, 2, "\xe2\xa3") == 0)
        ++cells;
      EXPECT_EQ(cells, 2880u);
      const std::string next_row = "\x1b[32229;31328H";
      EXPECT_EQ(after.substr(3 * cells, next_row.size()), next_row);
    } else if (c.display == std::string("kitty")) {
      int chunks = 0;
      const Picture shown = last_kitty(after, dir, nullptr, &chunks);
      EXPECT_EQ(shown.width, 5760);
      EXPECT_EQ(shown.height, 4320);
      EXPECT_GT(chunks, 1);
      EXPECT_GT(std::count(shown.pixels.begin(), shown.pixels.end(), 1), 1000);
    } else {
      const Picture shown = last_sixel(after);
      EXPECT_EQ(shown.width, 5760);
      EXPECT_EQ(shown.height, 4320);
      EXPECT_GT(std::count(shown.pixels.begin(), shown.pixels.end(), 1), 1000);
    }
    EXPECT_NE(r.screen.find(q_plotter), std::string::npos);
  }
}

}  // namespace

namespace {

using testing_support::Bitmap;

// What a multiplexer's passthrough held, unwrapped: tmux's strings with each
// ESC doubled, screen's pieces joined.
std::string unwrapped(const std::string& screen) {
  std::string out;
  for (std::size_t at = 0; at < screen.size();) {
    if (screen.compare(at, 7, "\x1bPtmux;") == 0) {
      std::size_t i = at + 7;
      for (; i + 1 < screen.size(); ++i) {
        if (screen[i] == '\x1b' && screen[i + 1] == '\x1b') {
          out += '\x1b';
          ++i;
        } else if (screen[i] == '\x1b' && screen[i + 1] == '\\') {
          break;
        } else {
          out += screen[i];
        }
      }
      at = i + 2;
    } else {
      out += screen[at++];
    }
  }
  return out;
}

std::string screen_unwrapped(const std::string& screen) {
  std::string out;
  for (std::size_t at = 0; at < screen.size();) {
    if (screen.compare(at, 2, "\x1bP") == 0) {
      const std::size_t end = screen.find("\x1b\\", at + 2);
      if (end == std::string::npos) break;
      out.append(screen, at + 2, end - at - 2);
      at = end + 2;
    } else {
      out += screen[at++];
    }
  }
  return out;
}

// The picture fits what the terminal will really draw, at 4:3, above its last
// row: the cell it says where the kernel gives no pixels, the sixel area where
// the kernel's pixels hold a border, the largest sixel image it takes.
TEST(TerminalView, ThePictureFitsWhatTheTerminalDraws) {
  const struct {
    const char* what;
    unsigned short cols, rows, xpixel, ypixel;  // as the kernel says
    std::string answer;
    int width, height;
    std::string place;
  } cases[] = {
      {"no pixels from the kernel, the cell asked", 80, 25, 0, 0,
       "\x1b[4;500;800t\x1b[6;20;10t\x1b[8;25;80t", 640, 480, "\x1b[1;9H"},
      {"no pixels from the kernel, the text area asked", 80, 25, 0, 0,
       "\x1b[4;500;800t\x1b[8;25;80t", 640, 480, "\x1b[1;9H"},
      {"xterm at 1280 x 800, its largest image 1000 wide", 213, 61, 1282, 797,
       "\x1b[?2;0;1000;793S", 1000, 750, "\x1b[2;24H"},
      {"a border in the kernel's pixels, the cell 15 high", 40, 15, 320, 240, "\x1b[?2;0;320;225S",
       280, 210, "\x1b[1;3H"},
      {"the smallest, 160 x 120 in cells of 8 x 12", 20, 11, 160, 132, "\x1b[?2;0;160;132S", 160,
       120, "\x1b[1;1H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = temp_dir("fit");
    winsize ws{};
    ws.ws_col = c.cols;
    ws.ws_row = c.rows;
    ws.ws_xpixel = c.xpixel;
    ws.ws_ypixel = c.ypixel;
    Screen s = on_pty(grid_drawing(639, 349), ws, c.answer + sixel_answer,
                      {{"PC_SCREEN", "page.pbm"}}, dir, has_sixel);
    EXPECT_EQ(s.status, 0);
    // Asked in the one exchange, before the picture.
    EXPECT_NE(s.bytes.find("\x1b[?2;1;0S\x1b[14t\x1b[16t\x1b[18t\x1b[?2026$p\x1b_Gi=31,"),
              std::string::npos);
    const std::size_t left = s.bytes.rfind(leave_alt);
    std::size_t at = 0;
    const Picture shown = last_sixel(s.bytes.substr(0, left), &at);
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    EXPECT_EQ(s.bytes.substr(at - c.place.size(), c.place.size()), c.place);
    EXPECT_EQ(unseen_lines(read_pbm(dir + "/page.pbm"), shown), "");
  }
}

// Inside tmux or screen the questions and the images go through the
// multiplexer to the terminal outside it; a tmux that lets nothing through
// gets braille and one line saying how to let images through.
TEST(TerminalView, ImagesPassThroughTmuxAndScreen) {
  const std::string held =
      "tmux lets no images through; `tmux set -g allow-passthrough on` lets them; graphics is "
      "shown in braille\r\n";
  const std::map<std::string, std::string> tmux = {{"TMUX", "/tmp/tmux-0/default,1,0"}};
  std::map<std::string, std::string> tmux_sixel = tmux;
  tmux_sixel["PC_DISPLAY"] = "sixel";
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    std::string answer;
    bool tmux, sixel, kitty, braille;
    std::string said;  // the one line said before the picture
  } cases[] = {
      {"tmux, sixel", tmux, sixel_answer, true, true, false, false, ""},
      {"tmux, kitty", tmux, kitty_ok + plain_answer, true, false, true, false, ""},
      {"tmux by its TERM", {{"TERM", "tmux-256color"}}, sixel_answer, true, true, false, false, ""},
      {"tmux holding images back", tmux, "", true, false, false, true, "pc: " + held},
      {"tmux holding images back, sixel named", tmux_sixel, "", true, false, false, true,
       "pc: sixel graphics cannot be shown: " + held},
      {"screen, sixel",
       {{"STY", "1.pts-0.host"}, {"TERM", "screen"}},
       sixel_answer,
       false,
       true,
       false,
       false,
       ""},
      // Without STY only TERM says screen (tmux over ssh says so too): screen
      // says its name first.
      {"screen by its TERM, asked its name",
       {{"TERM", "screen"}},
       "\x1b[>83;40900;0c" + sixel_answer,
       false,
       true,
       false,
       false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = temp_dir("passthrough");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ws.ws_xpixel = 800;
    ws.ws_ypixel = 500;
    std::map<std::string, std::string> env = c.env;
    env["PC_SCREEN"] = "page.pbm";
    Screen s = on_pty(grid_drawing(639, 349), ws, c.answer, env, dir, [](const std::string& b) {
      return b.find("_Ga=T") != std::string::npos || b.find("Pq\"") != std::string::npos ||
             has_braille(b);
    });
    EXPECT_EQ(s.status, 0);
    const std::size_t left = s.bytes.rfind(leave_alt);
    ASSERT_NE(left, std::string::npos);
    const std::string drawn = s.bytes.substr(0, left);
    // Nothing of an image reaches the multiplexer unwrapped.
    const std::string shown = c.tmux ? unwrapped(drawn) : screen_unwrapped(drawn);
    if (c.tmux) {
      EXPECT_NE(s.bytes.find("\x1bPtmux;\x1b\x1b[?2;1;0S"), std::string::npos);
      for (const std::string image : {"\x1bPq", "\x1b_Ga=T"})
        for (std::size_t at = drawn.find(image); at != std::string::npos;
             at = drawn.find(image, at + 1))
          EXPECT_EQ(drawn[at - 1], '\x1b');
    } else {
      if (!c.env.count("STY")) {
        EXPECT_EQ(s.bytes.find("\x1b[>c\x1bP\x1b\x1b\\"), 0u);
      }
      // Each ESC ends a piece, so that none holds the ESC \ that ends screen's.
      EXPECT_NE(s.bytes.find("\x1bP\x1b\x1b\\\x1bP[?2;1;0S"), std::string::npos);
      for (std::size_t at = drawn.find("\x1bP"); at != std::string::npos;
           at = drawn.find("\x1bP", at + 1))
        EXPECT_LE(drawn.find("\x1b\\", at) - at, 2u + 512u);
    }
    const Bitmap page = read_pbm(dir + "/page.pbm");
    if (c.sixel) {
      const Picture p = last_sixel(shown);
      ASSERT_EQ(p.width, 640);
      EXPECT_EQ(unseen_lines(page, p), "");
    }
    if (c.kitty) {
      const Picture p = last_kitty(shown, dir);
      ASSERT_EQ(p.width, 640);
      EXPECT_EQ(unseen_lines(page, p), "");
      // Deleted through the multiplexer too, just before the normal screen.
      const std::string removed = "\x1bPtmux;\x1b\x1b_Ga=d,d=I,i=1,q=2\x1b\x1b\\\x1b\\";
      EXPECT_EQ(s.bytes.compare(left - removed.size(), removed.size(), removed), 0);
    }
    EXPECT_EQ(has_braille(s.bytes), c.braille);
    const std::size_t said = s.bytes.find("pc: ");
    if (c.said.empty()) {
      EXPECT_EQ(said, std::string::npos);
    } else {
      EXPECT_EQ(s.bytes.find(c.said), said);
      EXPECT_LT(said, s.bytes.find(enter_alt));
      EXPECT_EQ(s.bytes.find("pc: ", said + 1), std::string::npos);
    }
  }
}

// The cells of kitty's placeholders on a screen: where each stands, the
// image id in its foreground colour and the row and column its marks say.
struct Placeholder {
  int row, col, id, image_row, image_col;
};

std::vector<Placeholder> placeholders(const std::string& screen) {
  std::map<std::uint32_t, int> index;
  for (int n = 0; n < pc::display::kitty::most_cells; ++n) index[pc::display::kitty::mark(n)] = n;
  std::vector<Placeholder> out;
  int row = 0, col = 0, fg = -1;
  std::vector<std::uint32_t> text;  // the code points at the cursor since the last move
  const auto next = [&](std::size_t& i) {
    const unsigned char c = screen[i];
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t v = n == 1 ? c : c & (0xFF >> (n + 1));
    for (int k = 1; k < n && i + k < screen.size(); ++k) v = v << 6 | (screen[i + k] & 0x3F);
    i += n;
    return v;
  };
  for (std::size_t i = 0; i < screen.size();) {
    if (screen.compare(i, 2, "\x1bP") == 0) {  // a passthrough, not the screen's text
      std::size_t end = screen.find("\x1b\\", i + 2);
      while (end != std::string::npos && screen[end - 1] == '\x1b')
        end = screen.find("\x1b\\", end + 2);
      i = end == std::string::npos ? screen.size() : end + 2;
      continue;
    }
    if (screen.compare(i, 2, "\x1b[") == 0) {
      std::size_t j = i + 2;
      while (j < screen.size() &&
             (std::isdigit(static_cast<unsigned char>(screen[j])) || screen[j] == ';'))
        ++j;
      const std::string params = screen.substr(i + 2, j - i - 2);
      if (j < screen.size() && screen[j] == 'H') {
        int r = 1, c = 1;
        std::sscanf(params.c_str(), "%d;%d", &r, &c);
        row = r - 1;
        col = c - 1;
      } else if (j < screen.size() && screen[j] == 'm') {
        int n = -1;
        if (params == "39")
          fg = -1;
        else if (std::sscanf(params.c_str(), "38;5;%d", &n) == 1)
          fg = n;
      }
      i = j + 1;
      continue;
    }
    const std::uint32_t v = next(i);
    if (v == pc::display::kitty::placeholder) {
      Placeholder p{row, col, fg, -1, -1};
      std::size_t k = i;
      const std::uint32_t r = k < screen.size() ? next(k) : 0;
      const std::uint32_t c = k < screen.size() ? next(k) : 0;
      if (index.count(r) && index.count(c)) {
        p.image_row = index[r];
        p.image_col = index[c];
        i = k;
      }
      out.push_back(p);
      ++col;
    } else if (v >= 0x20 && !index.count(v)) {
      ++col;
    }
  }
  return out;
}

// Inside tmux, with a terminal that places images by cells of text, the
// picture stands at placeholder cells that tmux keeps in the pane: the image
// as a virtual placement of as many cells as the 4:3 picture covers, then a
// cell for each, its row and column in its marks; anew at a new size.
TEST(TerminalView, KittyInTmuxStandsAtCellsOfText) {
  const std::string placeholders_ok = "\x1b_Gi=32;OK\x1b\\";
  const struct {
    const char* what;
    unsigned short cols, rows, xpixel, ypixel;
    winsize resized;  // then this size (none: 0 columns)
    int width, height, image_cols, image_rows, row0, col0;
  } cases[] = {
      {"cells of 10 x 20", 80, 25, 800, 500, {}, 640, 480, 64, 24, 0, 8},
      {"cells of 10 x 20, 28 rows", 80, 28, 800, 560, {}, 720, 540, 72, 27, 0, 4},
      {"no pixels said", 80, 25, 0, 0, {}, 640, 480, 64, 24, 0, 0},
      {"resized", 80, 25, 800, 500, {21, 60, 600, 420}, 533, 400, 54, 20, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = temp_dir("cells");
    winsize ws{};
    ws.ws_col = c.cols;
    ws.ws_row = c.rows;
    ws.ws_xpixel = c.xpixel;
    ws.ws_ypixel = c.ypixel;
    Screen s = on_pty(
        grid_drawing(639, 349), ws, kitty_ok + placeholders_ok + plain_answer,
        {{"TMUX", "/tmp/tmux-0/default,1,0"}, {"PC_SCREEN", "page.pbm"}}, dir,
        [](const std::string& b) { return b.find("_Ga=T") != std::string::npos; },
        [&](int master, pid_t) {
          if (c.resized.ws_col) set_size(master, c.resized);
        });
    EXPECT_EQ(s.status, 0);
    const std::size_t left = s.bytes.rfind(leave_alt);
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(unwrapped(s.bytes).find("\x1b_Gi=32,s=1,v=1,a=q,t=d,f=24,U=1;AAAA\x1b\\\x1b[c"),
              std::string::npos);
    // The last drawing: from the last clearing of the screen.
    const std::size_t drawing = s.bytes.rfind("\x1b[H\x1b[2J", left);
    ASSERT_NE(drawing, std::string::npos);
    const std::string drawn = unwrapped(s.bytes.substr(drawing, left - drawing));
    const std::string keys = "\x1b_Ga=T,f=100,i=1,p=1,U=1,c=" + std::to_string(c.image_cols) +
                             ",r=" + std::to_string(c.image_rows) + ",q=2,";
    const std::size_t image = drawn.rfind(keys);
    ASSERT_NE(image, std::string::npos) << testing::PrintToString(drawn.substr(0, 200));
    // Nothing of it but through tmux.
    for (std::size_t at = s.bytes.find("\x1b_Ga=T"); at != std::string::npos;
         at = s.bytes.find("\x1b_Ga=T", at + 1))
      EXPECT_EQ(s.bytes[at - 1], '\x1b');
    // The PNG: the picture at 4:3, every line of the page.
    std::string png = drawn.substr(image);
    png.replace(0, keys.size(), "\x1b_Ga=T,f=100,i=1,p=1,q=2,C=1,");
    const Picture p = last_kitty(png, dir);
    ASSERT_EQ(p.width, c.width);
    ASSERT_EQ(p.height, c.height);
    EXPECT_EQ(unseen_lines(read_pbm(dir + "/page.pbm"), p), "");
    // The cells, after the image: each once, in its place, with its marks.
    const std::vector<Placeholder> cells = placeholders(s.bytes.substr(drawing, left - drawing));
    ASSERT_EQ(cells.size(), std::size_t(c.image_cols * c.image_rows));
    std::string wrong;
    for (const Placeholder& q : cells) {
      if (q.id != pc::display::kitty::image_id || q.image_row != q.row - c.row0 ||
          q.image_col != q.col - c.col0 || q.image_row < 0 || q.image_row >= c.image_rows ||
          q.image_col < 0 || q.image_col >= c.image_cols)
        wrong += " (" + std::to_string(q.row) + "," + std::to_string(q.col) + ": id " +
                 std::to_string(q.id) + ", " + std::to_string(q.image_row) + "," +
                 std::to_string(q.image_col) + ")";
    }
    EXPECT_EQ(wrong, "");
    const std::size_t first_cell = s.bytes.find("\xf4\x8e\xbb\xae", drawing);
    EXPECT_LT(s.bytes.find("\x1b\x1b_Ga=T", drawing), first_cell);
    // The cells hold no more than the picture and stay above the last row.
    EXPECT_LT(c.row0 + c.image_rows, int(c.resized.ws_row ? c.resized.ws_row : c.rows));
    // Deleted through tmux just before the normal screen.
    const std::string removed = "\x1bPtmux;\x1b\x1b_Ga=d,d=I,i=1,q=2\x1b\x1b\\\x1b\\";
    EXPECT_EQ(s.bytes.compare(left - removed.size(), removed.size(), removed), 0);
  }
}

// The marks are kitty's: Unicode 6.0's combining marks above, in code point
// order, from U+0305 to U+1D244.
TEST(TerminalView, ThePlaceholderMarksAreKittys) {
  using pc::display::kitty::mark;
  EXPECT_EQ(mark(0), 0x0305u);
  EXPECT_EQ(mark(1), 0x030Du);
  EXPECT_EQ(mark(2), 0x030Eu);
  EXPECT_EQ(mark(3), 0x0310u);
  EXPECT_EQ(mark(4), 0x0312u);
  EXPECT_EQ(mark(5), 0x033Du);
  EXPECT_EQ(mark(296), 0x1D244u);
  EXPECT_EQ(mark(297), 0u);
  for (int n = 1; n < pc::display::kitty::most_cells; ++n) EXPECT_LT(mark(n - 1), mark(n)) << n;
}

// A terminal with synchronized output gets each drawing whole between the
// mode's set and reset; one without it never sees them.
TEST(TerminalView, SynchronizedOutputAroundEachDrawing) {
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "mode 2026" : "without");
    const std::string dir = temp_dir("sync");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ws.ws_xpixel = 800;
    ws.ws_ypixel = 500;
    const std::string answer = sync ? "\x1b[?2026;2$y" : "\x1b[?2026;0$y";
    Screen s = on_pty(grid_drawing(639, 349), ws, answer + sixel_answer, {}, dir, has_sixel);
    EXPECT_EQ(s.status, 0);
    const std::string set = "\x1b[?2026h", reset = "\x1b[?2026l";
    std::size_t images = 0;
    for (std::size_t at = s.bytes.find("\x1bPq"); at != std::string::npos;
         at = s.bytes.find("\x1bPq", at + 1)) {
      ++images;
      const std::size_t end = s.bytes.find("\x1b\\", at);
      const std::size_t before = s.bytes.rfind(set, at), opened = s.bytes.rfind(reset, at);
      if (sync) {
        ASSERT_NE(before, std::string::npos);
        EXPECT_TRUE(opened == std::string::npos || opened < before);
        EXPECT_EQ(s.bytes.find(reset, end),
                  s.bytes.find(set, end) == std::string::npos
                      ? s.bytes.find(reset, end)
                      : std::min(s.bytes.find(reset, end), s.bytes.find(set, end)));
      }
    }
    EXPECT_GE(images, 1u);
    EXPECT_EQ(s.bytes.find(set) != std::string::npos, sync);
  }
}

// The finished page is shown once before the text screen comes back, though
// the key came before the drawing ended (here typed with the terminal's
// answer, so that the key wait finds it already there).
TEST(TerminalView, TheFinishedPictureIsShownOnce) {
  const struct {
    const char* what;
    std::string answer;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"sixel", sixel_answer, {}},
      {"kitty", kitty_ok + plain_answer, {}},
      {"braille", plain_answer, {}},
      {"blocks", plain_answer, {{"TERM", "linux"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = temp_dir("finished");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ws.ws_xpixel = 800;
    ws.ws_ypixel = 500;
    std::map<std::string, std::string> env = c.env;
    env["PC_SCREEN"] = "page.pbm";
    // The whole frame of the page, drawn after the key is there.
    Screen s = on_pty({"init", "line", "0",   "0",    "639", "0",   "line", "639",
                       "0",    "639",  "349", "line", "639", "349", "0",    "349",
                       "line", "0",    "349", "0",    "0",   "end", "say",  "after the wait"},
                      ws, c.answer + " ", env, dir, [](const std::string&) { return false; });
    EXPECT_EQ(s.status, 0);
    const std::size_t left = s.bytes.rfind(leave_alt);
    ASSERT_NE(left, std::string::npos);
    const std::string drawn = s.bytes.substr(0, left);
    const Bitmap page = read_pbm(dir + "/page.pbm");
    const std::string what = c.what;
    if (what == "sixel" || what == "kitty") {
      const Picture p = what == "sixel" ? last_sixel(drawn) : last_kitty(drawn, dir);
      ASSERT_EQ(p.width, 640);
      EXPECT_TRUE(p.pixels == monitor_view(page, 640, 480).pixels);
    } else {
      // The last row of the picture is the frame's bottom line: full cells
      // all along it (braille's two lower dots, a lower half block).
      const std::string cell = what == "braille" ? "\xe2\xa3\x80" : "\xe2\x96\x84";
      EXPECT_NE(drawn.find(cell + cell + cell + cell + cell + cell + cell + cell),
                std::string::npos);
      EXPECT_EQ(has_braille(drawn), what == "braille");
    }
    EXPECT_NE(s.bytes.find("after the wait", left), std::string::npos);
  }
}

}  // namespace
