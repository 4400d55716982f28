// The window on a desktop, for real: an X server of the test's own (Xvfb), the
// program's window read back from the server, keys typed with xdotool, the
// window closed as a window manager's close button does.
#include <SDL2/SDL_keycode.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dos/terminal_keys.h"
#include "host/png.h"
#include "pty_run.h"
#include "run.h"
#include "texts.h"
#include "video/views/window.h"

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Clock = std::chrono::steady_clock;

// An X server for this test program; Xvfb says its display number when ready.
class XServer {
 public:
  XServer() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test program that is killed takes it along
      close(ready[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (!number.empty()) name_ = ":" + number;
    if (!name_.empty()) dpy_ = XOpenDisplay(name_.c_str());
    // A window read while it changes its size fails that read, and is read again.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XServer() { end(); }
  // The server goes, as one that crashes does, for its clients.
  void end() {
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  const std::string& name() const { return name_; }
  Display* dpy() const { return dpy_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* dpy_ = nullptr;
};

// One for the whole test program, ended with it.
XServer& xserver() {
  static XServer x;
  return x;
}

#define REQUIRE_X()                                                  \
  if (!xserver().dpy()) GTEST_FAIL() << "Xvfb could not be started"; \
  Display* dpy = xserver().dpy()

// A viewable top-level window of that name, or 0.
Window find_window(Display* dpy, const std::string& title) {
  Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    if (XFetchName(dpy, children[i], &name) && name && title == name &&
        XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

// The window's contents: 1 white, 0 black, 2 anything else.
using Shot = Bitmap;

Shot screenshot(Display* dpy, Window w) {
  Shot s;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return s;
  XImage* im = XGetImage(dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!im) return s;
  s.width = a.width;
  s.height = a.height;
  s.pixels.resize(std::size_t(s.width) * s.height);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      unsigned long p = XGetPixel(im, x, y) & 0xFFFFFF;
      s.pixels[std::size_t(y) * s.width + x] = p == 0xFFFFFF ? 1 : p == 0 ? 0 : 2;
    }
  XDestroyImage(im);
  return s;
}

// Saved beside the test's files when a comparison fails, to be looked at.
void save_png(const Shot& s, const std::string& path) {
  pc::host::PngImage im;
  im.width = s.width;
  im.height = s.height;
  im.bits = 8;
  std::vector<unsigned char> rgb;
  im.image = &s;
  im.row = [](const void* p, int y, std::uint8_t* scratch) -> const std::uint8_t* {
    const Shot& s = *static_cast<const Shot*>(p);
    for (int x = 0; x < s.width; ++x) {
      const int v = s.at(x, y);
      scratch[3 * x] = scratch[3 * x + 1] = v == 1 ? 255 : 0;
      scratch[3 * x + 2] = v == 2 ? 255 : v == 1 ? 255 : 0;
    }
    return scratch;
  };
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::string error;
  if (f) pc::host::write_png(f, im, error), std::fclose(f);
}

// Polls until the condition holds, for at most `seconds`.
bool eventually(const std::function<bool()>& ok, double seconds = 10) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!ok()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Under the leak checker, what SDL2 keeps to the end is not the program's.
const std::string lsan =
    "LSAN_OPTIONS=suppressions=" SOURCE_DIR "/tests/support/lsan-libraries.supp";

// A program on the test's desktop, its standard input a pipe that stays open
// (no end of input to answer its key waits).
class OnDesktop {
 public:
  OnDesktop(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& dir, const std::string& program = "grlib_text_script",
            const std::string& input = "") {
    out_ = dir + "/stdout";
    err_ = dir + "/stderr";
    int in[2];
    if (pipe(in) != 0) return;
    std::string path = bin_path(program);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      for (const char* v : {"PC_ADAPTER", "PC_SCREEN", "PC_LPT1", "PC_COM1", "PC_COM2",
                            "PC_COM_WAIT", "PC_DISPLAY", "DISPLAY", "WAYLAND_DISPLAY"})
        unsetenv(v);
      for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
      putenv(const_cast<char*>(lsan.c_str()));
      if (chdir(dir.c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(path.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    keys_ = in[1];
    if (!input.empty() && write(keys_, input.data(), input.size()) < 0) end_input();
  }
  void end_input() {
    if (keys_ >= 0) close(keys_);
    keys_ = -1;
  }
  ~OnDesktop() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (keys_ >= 0) close(keys_);
  }
  // The exit status, or -1 if it did not end within the time.
  int wait(double seconds = 10) {
    eventually(
        [&] {
          int st;
          if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
          status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return true;
        },
        seconds);
    return status_;
  }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  pid_t pid_ = -1;
  int keys_ = -1, status_ = -1;
  std::string out_, err_;
};

const std::string title = "grlib_text_script";

void send_close(Display* dpy, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &e);
  XFlush(dpy);
}

int xdotool(const std::string& display, const std::vector<std::string>& args) {
  RunOptions o;
  o.env = {{"DISPLAY", display}};
  o.args = args;
  o.timeout = 10;
  return run("/usr/bin/xdotool", o).status;
}

// ---- the page in the window ----

TEST(Window, ShowsThePageAt4To3AndAKeyEndsTheWait) {
  REQUIRE_X();
  const struct {
    const char* adapter;
    int xmax, ymax, width, height;
  } cards[] = {
      {"ega", 639, 349, 640, 480},
      {"cga", 639, 199, 640, 480},
      {"hercules", 719, 347, 720, 540},
  };
  for (auto c : cards) {
    SCOPED_TRACE(c.adapter);
    const std::string dir = temp_dir("window");
    OnDesktop prog(page_drawing(c.xmax, c.ymax),
                   {"DISPLAY=" + xserver().name(), "PC_DISPLAY=window",
                    std::string("PC_ADAPTER=") + c.adapter, "PC_SCREEN=page.pbm"},
                   dir);
    Window w = 0;
    ASSERT_TRUE(eventually([&] { return (w = find_window(dpy, title)) != 0; })) << prog.err();
    // Drawn, and waiting for a key: the picture stays as it is.
    Shot shot;
    ASSERT_TRUE(eventually([&] {
      shot = screenshot(dpy, w);
      return shot.width == c.width && shot.height == c.height &&
             std::count(shot.pixels.begin(), shot.pixels.end(), 1) > 1000;
    })) << shot.width
        << "x" << shot.height;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    shot = screenshot(dpy, w);
    ASSERT_EQ(xdotool(xserver().name(), {"windowfocus", "--sync", std::to_string(w)}), 0);
    ASSERT_EQ(xdotool(xserver().name(), {"key", "space"}), 0);
    EXPECT_EQ(prog.wait(), 0) << prog.err();
    EXPECT_NE(prog.out().find("after the wait"), std::string::npos);
    // The page the card showed is the one PC_SCREEN got when graphics was left.
    Bitmap page = read_pbm(dir + "/page.pbm");
    ASSERT_EQ(page.width, c.xmax + 1);
    ASSERT_EQ(page.height, c.ymax + 1);
    const Shot want = monitor_view(page, c.width, c.height);
    if (shot.pixels != want.pixels) save_png(shot, dir + "/window.png");
    EXPECT_TRUE(shot.pixels == want.pixels) << "see " << dir << "/window.png";
  }
}

// Closing the window, destroying it, killing its client (XKillClient: the X
// server ends the connection, and goes on), or Ctrl-C typed in it, is Ctrl-Break.
TEST(Window, ClosingItOrCtrlCIsCtrlBreak) {
  REQUIRE_X();
  const struct {
    const char* what;
    std::function<void(Window)> act;
  } cases[] = {
      {"closed", [&](Window w) { send_close(dpy, w); }},
      {"destroyed by another client",
       [&](Window w) {
         ASSERT_EQ(xdotool(xserver().name(), {"windowclose", std::to_string(w)}), 0);
       }},
      {"its client killed, as a window manager kills it",
       [&](Window w) {
         RunOptions o;
         o.env = {{"DISPLAY", xserver().name()}};
         o.args = {"-id", std::to_string(w)};
         o.timeout = 10;
         ASSERT_EQ(run("/usr/bin/xkill", o).status, 0);
       }},
      {"Ctrl-C",
       [&](Window w) {
         ASSERT_EQ(xdotool(xserver().name(), {"windowfocus", "--sync", std::to_string(w)}), 0);
         ASSERT_EQ(xdotool(xserver().name(), {"key", "ctrl+c"}), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = temp_dir("window");
    OnDesktop prog(page_drawing(639, 349),
                   {"DISPLAY=" + xserver().name(), "PC_DISPLAY=window", "PC_SCREEN=page.pbm"}, dir);
    Window w = 0;
    ASSERT_TRUE(eventually([&] { return (w = find_window(dpy, title)) != 0; })) << prog.err();
    c.act(w);
    // grlib's Ctrl-Break handler: text mode back (the page left is written), status 0,
    // nothing after the wait.
    EXPECT_EQ(prog.wait(), 0) << prog.err();
    EXPECT_EQ(prog.out().find("after the wait"), std::string::npos);
    Bitmap page = read_pbm(dir + "/page.pbm");
    ASSERT_EQ(page.width, 640);
    EXPECT_EQ(page.at(0, 349), 1);
    EXPECT_EQ(prog.err(), "");
  }
}

TEST(Window, ResizedItShowsThePageAt4To3Centred) {
  REQUIRE_X();
  const std::string dir = temp_dir("window");
  OnDesktop prog(page_drawing(639, 349),
                 {"DISPLAY=" + xserver().name(), "PC_DISPLAY=window", "PC_SCREEN=page.pbm"}, dir);
  Window w = 0;
  ASSERT_TRUE(eventually([&] { return (w = find_window(dpy, title)) != 0; })) << prog.err();
  // 1000 x 500: a 667 x 500 picture with 166 columns of black on the left.
  XMoveResizeWindow(dpy, w, 0, 0, 1000, 500);  // all of it on the screen, to be read
  XFlush(dpy);
  Shot shot;
  ASSERT_TRUE(eventually([&] {
    shot = screenshot(dpy, w);
    return shot.width == 1000 && shot.height == 500 && shot.at(166, 499) == 1;
  })) << shot.width
      << "x" << shot.height;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  shot = screenshot(dpy, w);
  send_close(dpy, w);
  EXPECT_EQ(prog.wait(), 0);
  const Shot picture = monitor_view(read_pbm(dir + "/page.pbm"), 667, 500);
  Shot want;
  want.width = 1000;
  want.height = 500;
  want.pixels.assign(1000 * 500, 0);
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 667; ++x) want.pixels[std::size_t(y) * 1000 + 166 + x] = picture.at(x, y);
  if (shot.pixels != want.pixels) save_png(shot, dir + "/window.png");
  EXPECT_TRUE(shot.pixels == want.pixels) << "see " << dir << "/window.png";
}

// Made smaller than the page, it still shows every line of one pixel.
TEST(Window, SmallerThanThePageItShowsEveryLine) {
  REQUIRE_X();
  const struct {
    const char* adapter;
    int xmax, ymax;
  } cards[] = {{"ega", 639, 349}, {"hercules", 719, 347}};
  for (auto c : cards) {
    SCOPED_TRACE(c.adapter);
    const std::string dir = temp_dir("window");
    OnDesktop prog(grid_drawing(c.xmax, c.ymax),
                   {"DISPLAY=" + xserver().name(), "PC_DISPLAY=window",
                    std::string("PC_ADAPTER=") + c.adapter, "PC_SCREEN=page.pbm"},
                   dir);
    Window w = 0;
    ASSERT_TRUE(eventually([&] { return (w = find_window(dpy, title)) != 0; })) << prog.err();
    XMoveResizeWindow(dpy, w, 0, 0, 400, 300);
    XFlush(dpy);
    Shot shot;
    ASSERT_TRUE(eventually([&] {
      shot = screenshot(dpy, w);
      return shot.width == 400 && shot.height == 300 &&
             std::count(shot.pixels.begin(), shot.pixels.end(), 1) > 1000;
    })) << shot.width
        << "x" << shot.height;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    shot = screenshot(dpy, w);
    send_close(dpy, w);
    EXPECT_EQ(prog.wait(), 0) << prog.err();
    const std::string unseen = unseen_lines(read_pbm(dir + "/page.pbm"), shot);
    if (!unseen.empty()) save_png(shot, dir + "/window.png");
    EXPECT_EQ(unseen, "") << "see " << dir << "/window.png";
  }
}

// A window that cannot be opened is said once; the program goes on.
TEST(Window, ThatCannotBeOpenedIsReportedOnce) {
  const std::string dir = temp_dir("window");
  fs::create_directory(dir + "/lib");
  write_file(dir + "/lib/libSDL2-2.0.so.0", "not a library");
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    std::string said;
  } cases[] = {
      {"no X server there",
       {{"DISPLAY", ":9999"}},
       "pc: the window cannot be opened: DISPLAY=:9999: no X server answers; "},
      {"no usable SDL2",
       {{"DISPLAY", ":9999"}, {"LD_LIBRARY_PATH", dir + "/lib"}},
       "pc: the window cannot be opened: " + dir + "/lib/libSDL2-2.0.so.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions o;
    o.env = c.env;
    o.env["PC_DISPLAY"] = "window";
    o.env["LSAN_OPTIONS"] = lsan.substr(lsan.find('=') + 1);
    o.input = "  ";
    o.cwd = dir;
    o.args = {"init", "end", "init", "line", "0", "0", "9", "9", "end", "say", "done"};
    RunResult r = run("grlib_text_script", o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "done\n");
    const std::size_t at = r.err.find(c.said);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("pc: ", at + 1), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; graphics is shown on the terminal\n"), std::string::npos) << r.err;
  }
}

// A line typed in the window is edited as on the keyboard: Backspace and Left
// take back a character, a Cyrillic letter is its code page 866 character,
// Enter ends the line.
TEST(Window, ALineTypedInTheWindowIsEdited) {
  REQUIRE_X();
  const std::string dir = temp_dir("window");
  std::vector<std::string> steps = page_drawing(639, 349);
  steps.insert(steps.end() - 3, "ask");  // asked while the page is shown
  OnDesktop prog(steps, {"DISPLAY=" + xserver().name(), "PC_DISPLAY=window"}, dir);
  Window w = 0;
  ASSERT_TRUE(eventually([&] { return (w = find_window(dpy, title)) != 0; })) << prog.err();
  ASSERT_TRUE(eventually([&] { return screenshot(dpy, w).width == 640; }));
  ASSERT_EQ(xdotool(xserver().name(), {"windowfocus", "--sync", std::to_string(w)}), 0);
  ASSERT_EQ(xdotool(xserver().name(), {"type", "abx"}), 0);
  ASSERT_EQ(xdotool(xserver().name(), {"key", "BackSpace", "Left", "c", "Cyrillic_ya", "Return"}),
            0);
  ASSERT_EQ(xdotool(xserver().name(), {"key", "space"}), 0);  // the wait after it
  EXPECT_EQ(prog.wait(), 0) << prog.err();
  EXPECT_NE(prog.out().find("got [acя]"), std::string::npos) << prog.out();
}

// A key in the window is the PC key the terminal's sequence for it decodes to:
// an extended key, 00h and its scan code; the other keys their PC codes.
TEST(Window, ExtendedKeysAreThoseOfTheTerminal) {
  const struct {
    int sym;
    const char* sequence;  // as xterm sends it
  } keys[] = {
      {SDLK_UP, "[A"},      {SDLK_DOWN, "[B"},      {SDLK_LEFT, "[D"},    {SDLK_RIGHT, "[C"},
      {SDLK_HOME, "[H"},    {SDLK_END, "[F"},       {SDLK_INSERT, "[2~"}, {SDLK_DELETE, "[3~"},
      {SDLK_PAGEUP, "[5~"}, {SDLK_PAGEDOWN, "[6~"}, {SDLK_F1, "OP"},      {SDLK_F2, "OQ"},
      {SDLK_F3, "OR"},      {SDLK_F4, "OS"},        {SDLK_F5, "[15~"},    {SDLK_F6, "[17~"},
      {SDLK_F7, "[18~"},    {SDLK_F8, "[19~"},      {SDLK_F9, "[20~"},    {SDLK_F10, "[21~"}};
  const int scans[] = {0x48, 0x50, 0x4B, 0x4D, 0x47, 0x4F, 0x52, 0x53, 0x49, 0x51,
                       0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    SCOPED_TRACE(i);
    const auto k = pc::dos::keys::after_escape(keys[i].sequence, true);
    ASSERT_EQ(k.kind, pc::dos::keys::AfterEscape::key);
    EXPECT_EQ(k.scan, scans[i]);
    const auto w = pc::display::window::key_of(keys[i].sym, 0);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->ch, 0);
    EXPECT_EQ(w->scan, scans[i]);
  }
  const struct {
    int sym, mod, ch;
  } plain[] = {{SDLK_RETURN, 0, 0x0D},  {SDLK_ESCAPE, 0, 0x1B},     {SDLK_BACKSPACE, 0, 0x08},
               {SDLK_TAB, 0, 0x09},     {SDLK_a, KMOD_LCTRL, 0x01}, {SDLK_z, KMOD_RCTRL, 0x1A},
               {SDLK_KP_ENTER, 0, 0x0D}};
  for (const auto& p : plain) {
    const auto w = pc::display::window::key_of(p.sym, p.mod);
    ASSERT_TRUE(w.has_value()) << p.sym;
    EXPECT_EQ(w->ch, p.ch);
    EXPECT_EQ(w->scan, 0);
  }
  EXPECT_FALSE(pc::display::window::key_of(SDLK_a, 0).has_value());  // a letter alone comes as text
}

// plotout drawing many lines: the window follows the drawing with the rows that
// changed, and ends showing the page exactly.
TEST(Window, FollowsALongDrawing) {
  REQUIRE_X();
  const std::string dir = temp_dir("window");
  {
    std::FILE* f = std::fopen((dir + "/many.plt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    unsigned seed = 12345;
    auto next = [&](double top) {
      seed = seed * 1103515245u + 12345u;
      return top * double((seed >> 8) % 10000) / 10000.0;
    };
    for (int i = 0; i < 100000; ++i)
      std::fprintf(f, "%.3f %.3f %d\n", next(10), next(7), i % 50 == 0 ? 0 : 1);
    std::fclose(f);
  }
  OnDesktop prog({}, {"DISPLAY=" + xserver().name(), "PC_DISPLAY=window", "PC_SCREEN=page.pbm"},
                 dir, "plotout", "many.plt\nyn1\n");
  Window w = 0;
  ASSERT_TRUE(eventually([&] { return (w = find_window(dpy, "plotout")) != 0; })) << prog.err();
  // Drawn when two looks a quarter of a second apart see the same picture.
  Shot shot, before;
  ASSERT_TRUE(eventually(
      [&] {
        before = shot;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        shot = screenshot(dpy, w);
        return shot.width == 640 && shot.pixels == before.pixels &&
               std::count(shot.pixels.begin(), shot.pixels.end(), 1) > 10000;
      },
      60));
  ASSERT_EQ(xdotool(xserver().name(), {"windowfocus", "--sync", std::to_string(w)}), 0);
  ASSERT_EQ(xdotool(xserver().name(), {"key", "space"}), 0);
  ASSERT_TRUE(eventually([&] { return prog.out().find("HP?") != std::string::npos; }));
  // Text mode puts the window away while the console asks on.
  EXPECT_TRUE(eventually([&] { return find_window(dpy, "plotout") == 0; }, 5));
  prog.end_input();  // no to the plotter
  EXPECT_EQ(prog.wait(), 0) << prog.err();
  const Shot want = monitor_view(read_pbm(dir + "/page.pbm"), 640, 480);
  if (shot.pixels != want.pixels) save_png(shot, dir + "/window.png");
  EXPECT_TRUE(shot.pixels == want.pixels) << "see " << dir << "/window.png";
}

// ---- a desktop that fails the window ----

using namespace plotout_texts;
const std::string q_scale_end = q_scale.substr(q_scale.rfind('\n') + 1);
const std::string braille = "\xe2\xa0", enter_alt = "\x1b[?1049h";

std::vector<PtyStep> to_the_picture(char printer) {
  return {{.wait_for = q_name, .send = "f.plt\r"},
          {.wait_for = q_display, .send = "y"},
          {.wait_for = q_printer, .send = std::string(1, printer)},
          {.wait_for = q_scale_end, .send = "1\r"}};
}

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The X server dies while the window shows the picture: the window has gone,
// said once, the terminal shows the picture, and the run ends as it would
// have, with its screen image and its printed page.
TEST(Window, WhoseXServerDiesGivesWayToTheTerminal) {
  XServer own;
  ASSERT_TRUE(own.dpy()) << "Xvfb could not be started";
  const std::string dir = temp_dir("window");
  write_file(dir + "/f.plt", "0 0 0\n9 6 1\n9 0 1\n");
  std::vector<PtyStep> steps = to_the_picture('y');
  steps.push_back({.action = [&] {
    ASSERT_TRUE(eventually([&] { return find_window(own.dpy(), "plotout") != 0; }));
    own.end();
  }});
  steps.push_back({.wait_for = braille, .send = " ", .delay_ms = 300});
  steps.push_back({.wait_for = q_plotter, .send = "n"});
  const PtyResult r = run_pty("plotout", {}, steps,
                              {.env = {{"DISPLAY", own.name()},
                                       {"PC_DISPLAY", "window"},
                                       {"PC_SCREEN", "screen.pbm"},
                                       {"PC_LPT1", "print.pdf"},
                                       {"LSAN_OPTIONS", lsan.substr(lsan.find('=') + 1)}},
                               .timeout = 30,
                               .cwd = dir});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.steps_done, steps.size());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.modes_back);
  const std::string said =
      "pc: the window has gone: the connection to the X server was lost; graphics is shown on "
      "the terminal";
  EXPECT_EQ(count(r.screen, said), 1u) << r.screen.substr(0, 2000);
  EXPECT_EQ(count(r.screen, "pc: "), 1u);
  EXPECT_LT(r.screen.find(said), r.screen.find(braille));
  const Bitmap page = read_pbm(dir + "/screen.pbm");
  EXPECT_EQ(page.width, 640);
  EXPECT_EQ(page.height, 350);
  EXPECT_EQ(read_file(dir + "/print.pdf").substr(0, 5), "%PDF-");
}

// An SDL that faults on the window's thread ends the program as a fault does,
// with the terminal given back; one whose SDL_Init never returns is given up
// after a bound, said once, and the terminal shows the picture.
TEST(Window, WhoseSdlFaultsOrNeverAnswers) {
  const struct {
    const char* kind;
    std::string said;  // empty: the program ends by the fault
  } cases[] = {
      {"fault", ""},
      {"hang",
       "pc: the window cannot be opened: the desktop did not answer within 5 s; graphics is "
       "shown on the terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string dir = temp_dir("window");
    write_file(dir + "/f.plt", "0 0 0\n9 6 1\n");
    std::vector<PtyStep> steps = to_the_picture('n');
    if (!c.said.empty()) {
      steps.push_back({.wait_for = braille, .send = " ", .delay_ms = 300});
      steps.push_back({.wait_for = q_plotter, .send = "n"});
    }
    const PtyResult r = run_pty("plotout", {}, steps,
                                {.env = {{"DISPLAY", ":9999"},
                                         {"PC_DISPLAY", "window"},
                                         {"LD_LIBRARY_PATH", std::string(FAKE_SDL) + c.kind},
                                         {"LSAN_OPTIONS", lsan.substr(lsan.find('=') + 1)}},
                                 .timeout = 20,
                                 .cwd = dir});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.steps_done, steps.size());
    EXPECT_TRUE(r.modes_back) << "terminal settings not restored";
    if (c.said.empty()) {
      EXPECT_NE(r.status, 0);
      EXPECT_EQ(r.screen.find(q_plotter), std::string::npos);
      continue;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count(r.screen, c.said), 1u) << r.screen.substr(0, 2000);
    EXPECT_LT(r.screen.find(c.said), r.screen.find(enter_alt));
  }
}

}  // namespace
