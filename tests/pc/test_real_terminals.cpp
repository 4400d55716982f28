// The picture in the terminals people run, for real: xterm as a VT340 on an X
// server of the test's own (Xvfb), alone and with tmux inside it; what the
// person sees is read back from the server's root window and decoded here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "run.h"

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

[[noreturn]] void exec_quietly(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& env = {}) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test program that is killed takes it along
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// An X server for this test program; Xvfb says its display number when ready.
class XServer {
 public:
  XServer() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      exec_quietly({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1400x900x24",
                    "-nolisten", "tcp", "-noreset"});
    }
    close(ready[1]);
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (!number.empty()) name_ = ":" + number;
    if (!name_.empty()) dpy_ = XOpenDisplay(name_.c_str());
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XServer() {
    if (dpy_) XCloseDisplay(dpy_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }
  Display* dpy() const { return dpy_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* dpy_ = nullptr;
};

XServer& xserver() {
  static XServer x;
  return x;
}

// A program started by the test, ended with it.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    pid_ = fork();
    if (pid_ == 0) exec_quietly(argv, env);
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_ = -1;
};

// Runs a command to its end, its output kept; at most 10 seconds.
std::string output_of(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], 1);
    close(out[1]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    alarm(10);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

// The terminal's background, so that the picture's black stands out from it.
constexpr unsigned long background = 0x0000ff;

// What the root window shows in a rectangle: 1 white, 0 black, 3 the
// terminal's background, 2 anything else.
struct Shot {
  int width = 0, height = 0;
  std::vector<unsigned char> px;
  int at(int x, int y) const { return px[std::size_t(y) * width + x]; }
};

Shot shoot(Display* dpy, int x0, int y0, int w, int h) {
  Shot s;
  XImage* im =
      XGetImage(dpy, DefaultRootWindow(dpy), x0, y0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!im) return s;
  s.width = w;
  s.height = h;
  s.px.resize(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(im, x, y) & 0xffffff;
      s.px[std::size_t(y) * w + x] = p == 0xffffff ? 1 : p == 0 ? 0 : p == background ? 3 : 2;
    }
  XDestroyImage(im);
  return s;
}

// The picture: the smallest rectangle holding everything that is not the
// terminal's background, as a bitmap (1 lit, 0 dark, 2 other).
struct Found {
  int x = 0, y = 0;
  Bitmap picture;
};

Found picture_in(const Shot& s, int rows_from, int rows_to) {
  Found f;
  int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
  for (int y = rows_from; y < rows_to && y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.at(x, y) != 3) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return f;
  f.x = x0;
  f.y = y0;
  f.picture.width = x1 + 1 - x0;
  f.picture.height = y1 + 1 - y0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int v = s.at(x, y);
      f.picture.pixels.push_back(v == 3 ? 2 : std::uint8_t(v));
    }
  return f;
}

// The window of a class (xterm's by default): its place and size on the root
// window, once it is mapped.
bool xterm_window(Display* dpy, int& x, int& y, int& w, int& h, const char* of = "XTerm") {
  Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    XClassHint hint{};
    if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
    if (XGetClassHint(dpy, children[i], &hint)) {
      found = hint.res_class && std::string(hint.res_class) == of;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (found) {
      x = a.x + a.border_width;
      y = a.y + a.border_width;
      w = a.width;
      h = a.height;
    }
  }
  if (children) XFree(children);
  return found;
}

// The picture once it has been the same in two looks 300 ms apart, within 10 s.
Found still_picture(Display* dpy, int x, int y, int w, int h, int rows_to,
                    const std::function<bool(const Found&)>& whole) {
  Found last;
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Found now = picture_in(shoot(dpy, x, y, w, h), 0, rows_to);
    if (now.picture.width > 0 && whole(now) && now.picture.width == last.picture.width &&
        now.picture.pixels == last.picture.pixels)
      return now;
    last = std::move(now);
  }
  return {};
}

// The command that runs the program, drawing the grid and waiting for a key,
// with no desktop for it (it draws in the terminal); its pid in ./pid.
std::string command() {
  std::string s = "env -u DISPLAY PC_SCREEN=page.pbm sh -c 'echo $$ >pid; exec \"$0\" \"$@\"' '" +
                  bin_path("grlib_text_script") + "'";
  for (const std::string& a : grid_drawing(639, 349)) s += " '" + a + "'";
  return s;
}

// The same as a script for the terminal to run, then a while for a look.
std::string script(const std::string& dir) {
  write_file(dir + "/run.sh",
             "#!/bin/sh\ncd '" + dir + "'\n" + command() + "\necho \"status $?\"\nsleep 30\n");
  chmod((dir + "/run.sh").c_str(), 0755);
  return dir + "/run.sh";
}

// The page the program left (PC_SCREEN), within 5 s of the key.
Bitmap page_when_left(const std::string& dir) {
  const auto start = Clock::now();
  while (access((dir + "/page.pbm").c_str(), F_OK) != 0 &&
         Clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return read_pbm(dir + "/page.pbm");
}

std::vector<std::string> xterm(const std::string& geometry, const std::vector<std::string>& extra,
                               const std::vector<std::string>& command) {
  std::vector<std::string> argv = {"xterm", "-ti",  "vt340", "-geometry", geometry,
                                   "-bg",   "blue", "-fg",   "white",     "+sb"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("-e");
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

// xterm with its default limits (its largest sixel image 1000 x 1000): the
// whole picture at 4:3 in the window above its last row, every line of the
// page, at a size over the limit and at a small one whose kernel size holds a
// wide border; and through GNU screen, in pieces of its passthrough.
TEST(RealTerminal, XtermShowsTheWholePicture) {
  Display* dpy = xserver().dpy();
  ASSERT_TRUE(dpy) << "Xvfb could not be started";
  setenv("DISPLAY", xserver().name().c_str(), 1);  // for xdotool
  const struct {
    const char* what;
    std::string geometry;
    std::vector<std::string> extra;
    bool screen;
    int width, height;
  } cases[] = {
      {"1280 x 800", "213x61+0+0", {}, false, 1000, 750},
      {"320 x 240, a border of 10", "53x18+0+0", {"-b", "10"}, false, 295, 221},
      {"GNU screen", "80x24+0+0", {}, true, 399, 299},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = temp_dir("xterm");
    const std::string session = "plotsuite-" + std::to_string(getpid());
    std::vector<std::string> run = {script(dir)};
    if (c.screen) run.insert(run.begin(), {"screen", "-S", session});
    Child term(xterm(c.geometry, c.extra, run), {{"DISPLAY", xserver().name()}});
    struct Quit {
      bool screen;
      std::string session;
      ~Quit() {
        if (screen) output_of({"screen", "-S", session, "-X", "quit"});
      }
    } quit{c.screen, session};
    int x = 0, y = 0, w = 0, h = 0;
    const auto start = Clock::now();
    while (!xterm_window(dpy, x, y, w, h) && Clock::now() - start < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(w, 0) << "xterm did not start";
    const Found f = still_picture(dpy, x, y, w, h, h, [&](const Found& p) {
      return p.picture.width == c.width && p.picture.height == c.height;
    });
    ASSERT_EQ(f.picture.width, c.width);
    ASSERT_EQ(f.picture.height, c.height);
    // The page is written when it is left: compare after the key.
    output_of(
        {"xdotool", "mousemove", std::to_string(x + 5), std::to_string(y + 5), "key", "space"});
    const Bitmap left = page_when_left(dir);
    ASSERT_EQ(left.width, 640);
    if (c.width >= 640)
      EXPECT_TRUE(f.picture.pixels == monitor_view(left, c.width, c.height).pixels);
    else
      EXPECT_EQ(unseen_lines(left, f.picture), "");
  }
}

// Black pixels in a look: the picture's, as text here is white on blue.
long dark(const Shot& s) { return std::count(s.px.begin(), s.px.end(), 0); }

// tmux inside xterm, the program in its one pane (no status line), on a
// server of the test's own.
struct InTmux {
  // before: what the command runs under (env, as ssh leaves it).
  InTmux(const std::string& dir, bool passthrough, const std::string& before = "")
      : socket(dir + "/tmux.sock"),
        conf(write_conf(dir, passthrough)),
        term(xterm("80x24+0+0", {},
                   {"tmux", "-S", socket, "-f", conf, "new-session", "bash", "--norc", "-i"}),
             {{"DISPLAY", xserver().name()}, {"PS1", "$ "}}) {
    // Typed at the shell, which has job control: Ctrl-Z and fg as a person has them.
    const auto start = Clock::now();
    while (tmux({"capture-pane", "-p"}).find("$") == std::string::npos &&
           Clock::now() - start < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    type("cd '" + dir + "'");
    type(before + command());
  }
  ~InTmux() { tmux({"kill-server"}); }
  static std::string write_conf(const std::string& dir, bool passthrough) {
    write_file(dir + "/tmux.conf", std::string("set -g status off\nset -g allow-passthrough ") +
                                       (passthrough ? "on" : "off") + "\n");
    return dir + "/tmux.conf";
  }
  void type(const std::string& line) const {
    tmux({"send-keys", "-l", line});
    tmux({"send-keys", "Enter"});
  }
  std::string tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-S", socket});
    return output_of(args);
  }
  std::string socket, conf;
  Child term;
};

pid_t program_pid(const std::string& dir) {
  std::string text;
  const auto start = Clock::now();
  while (text.empty() && Clock::now() - start < std::chrono::seconds(5)) {
    text = read_file(dir + "/pid");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text.empty() ? -1 : pid_t(std::stol(text));
}

// With passthrough on, the picture reaches xterm through tmux, at 4:3, every
// line; a stop (Ctrl-Z, then continued as `fg` does), a resize and SIGTERM
// leave no image behind, and the picture comes back after the first two.
TEST(RealTerminal, TmuxLetsThePictureThrough) {
  Display* dpy = xserver().dpy();
  ASSERT_TRUE(dpy) << "Xvfb could not be started";
  const std::string dir = temp_dir("tmux-on");
  InTmux t(dir, true);
  int x = 0, y = 0, w = 0, h = 0;
  const auto start = Clock::now();
  while (!xterm_window(dpy, x, y, w, h) && Clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GT(w, 0) << "xterm did not start";
  // 80 x 24 cells of 6 x 13: 4:3 in the 23 rows above the last.
  const auto sized = [](int width, int height) {
    return [=](const Found& p) { return p.picture.width == width && p.picture.height == height; };
  };
  Found f = still_picture(dpy, x, y, w, h, h, sized(399, 299));
  ASSERT_EQ(f.picture.width, 399);
  ASSERT_EQ(f.picture.height, 299);
  const pid_t pid = program_pid(dir);
  ASSERT_GT(pid, 0);

  // Ctrl-Z, then fg.
  t.tmux({"send-keys", "C-z"});
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(dark(shoot(dpy, x, y, w, h)), 0);
  const std::string stopped = t.tmux({"capture-pane", "-p", "-S", "-"});
  EXPECT_NE(stopped.find("Stopped"), std::string::npos);
  t.tmux({"send-keys", "fg", "Enter"});
  f = still_picture(dpy, x, y, w, h, h, sized(399, 299));
  EXPECT_EQ(f.picture.width, 399);

  // A smaller window: the picture anew at its size, nothing of the old one.
  // The rest of the window is tmux's, outside the pane.
  t.tmux({"resize-window", "-x", "60", "-y", "20"});
  f = still_picture(dpy, x, y, 2 + 60 * 6, h, 2 + 20 * 13, sized(329, 247));
  EXPECT_EQ(f.picture.width, 329);
  EXPECT_EQ(f.picture.height, 247);
  EXPECT_EQ(dark(shoot(dpy, x + 2 + 60 * 6, y, w - 2 - 60 * 6, h)), 0);

  kill(pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(dark(shoot(dpy, x, y, w, h)), 0);
  t.type("echo \"status $?\"");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(t.tmux({"capture-pane", "-p"}).find("status 143"), std::string::npos);
}

// With passthrough off (tmux 3.3's default) the picture is braille in the
// pane, and one line says what lets images through.
TEST(RealTerminal, TmuxHoldingImagesBackGetsBrailleAndTheSetting) {
  Display* dpy = xserver().dpy();
  ASSERT_TRUE(dpy) << "Xvfb could not be started";
  const std::string dir = temp_dir("tmux-off");
  InTmux t(dir, false);
  std::string pane;
  const auto start = Clock::now();
  while (pane.find("\xe2\xa3\xbf") == std::string::npos &&
         Clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pane = t.tmux({"capture-pane", "-p"});
  }
  // The grid's lines fill whole braille cells.
  EXPECT_NE(pane.find("\xe2\xa3\xbf"), std::string::npos) << pane;
  t.tmux({"send-keys", "Space"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  t.type("echo \"status $?\"");
  const std::string hint =
      "pc: tmux lets no images through; `tmux set -g allow-passthrough on` lets them; graphics is "
      "shown in braille";
  for (const auto wait = Clock::now();
       pane.find("status 0") == std::string::npos && Clock::now() - wait < std::chrono::seconds(5);
       std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    pane = t.tmux({"capture-pane", "-p", "-J"});
  const std::size_t at = pane.find(hint);
  ASSERT_NE(at, std::string::npos) << pane;
  EXPECT_EQ(pane.find("pc: ", at + 1), std::string::npos);
  EXPECT_NE(pane.find("status 0", at), std::string::npos);
}

// tmux reached over ssh leaves no TMUX and says TERM=screen: the program asks
// it its name and passes the picture through tmux's way, and nothing of the
// questions put as screen takes them shows in the pane.
TEST(RealTerminal, TmuxOverSshIsToldFromScreen) {
  Display* dpy = xserver().dpy();
  ASSERT_TRUE(dpy) << "Xvfb could not be started";
  const std::string dir = temp_dir("tmux-ssh");
  InTmux t(dir, true, "env -u TMUX TERM=screen ");
  int x = 0, y = 0, w = 0, h = 0;
  const auto start = Clock::now();
  while (!xterm_window(dpy, x, y, w, h) && Clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GT(w, 0) << "xterm did not start";
  const Found f = still_picture(dpy, x, y, w, h, h, [](const Found& p) {
    return p.picture.width == 399 && p.picture.height == 299;
  });
  EXPECT_EQ(f.picture.width, 399);
  EXPECT_EQ(f.picture.height, 299);
  const std::string pane = t.tmux({"capture-pane", "-p"});
  for (const char* stray : {"2;1;0S", "14t", "AAAA", "tmux;"})
    EXPECT_EQ(pane.find(stray), std::string::npos) << pane;
  t.tmux({"send-keys", "Space"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  t.type("echo \"status $?\"");
  std::string after;
  for (const auto wait = Clock::now();
       after.find("status 0") == std::string::npos && Clock::now() - wait < std::chrono::seconds(5);
       std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    after = t.tmux({"capture-pane", "-p", "-J"});
  EXPECT_NE(after.find("status 0"), std::string::npos) << after;
  EXPECT_EQ(after.find("pc: "), std::string::npos) << after;
}

// kitty inside tmux (Debian's kitty, on software GL): the picture in the
// program's pane at 4:3, a split that keeps that pane drawn anew within it
// and nothing on the new pane, and no image left after the key. This kitty
// has no placeholders: it does not answer the query with U=1, so the picture
// is placed at the pane's cursor.
TEST(RealTerminal, KittyInsideTmuxKeepsThePictureInItsPane) {
  Display* dpy = xserver().dpy();
  ASSERT_TRUE(dpy) << "Xvfb could not be started";
  const std::string dir = temp_dir("kitty-tmux");
  const std::string socket = dir + "/tmux.sock", conf = InTmux::write_conf(dir, true);
  const auto tmux = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", socket});
    return output_of(args);
  };
  struct Quit {
    std::function<void()> f;
    ~Quit() { f(); }
  } quit{[&] { tmux({"kill-server"}); }};
  Child term({"kitty",
              "--config",
              "NONE",
              "-o",
              "background=#0000ff",
              "-o",
              "foreground=#ffffff",
              "-o",
              "initial_window_width=640",
              "-o",
              "initial_window_height=400",
              "-o",
              "remember_window_size=no",
              "-o",
              "cursor_blink_interval=0",
              "tmux",
              "-S",
              socket,
              "-f",
              conf,
              "new-session",
              script(dir)},
             {{"DISPLAY", xserver().name()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
  int x = 0, y = 0, w = 0, h = 0;
  const auto start = Clock::now();
  while (!xterm_window(dpy, x, y, w, h, "kitty") && Clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GT(w, 0) << "kitty did not start";
  const auto four_to_three = [](const Found& p) {
    return p.picture.width > 100 && std::abs(p.picture.width * 3 - p.picture.height * 4) <= 8;
  };
  Found f = still_picture(dpy, x, y, w, h, h, four_to_three);
  ASSERT_TRUE(four_to_three(f)) << f.picture.width << " x " << f.picture.height;
  const int whole = f.picture.width;

  // The new pane on the right; the program's stays the one tmux writes in.
  tmux({"split-window", "-h", "-d", "sleep 60"});
  const std::string panes = tmux({"list-panes", "-F", "#{pane_left} #{window_width}"});
  int right_left = 0, cols = 0;
  ASSERT_EQ(std::sscanf(panes.c_str(), "%*d %*d %d %d", &right_left, &cols), 2) << panes;
  const int cell = w / cols, border = (right_left - 1) * cell;
  f = still_picture(dpy, x, y, border, h, h,
                    [&](const Found& p) { return four_to_three(p) && p.picture.width < whole; });
  ASSERT_TRUE(four_to_three(f)) << f.picture.width << " x " << f.picture.height;
  EXPECT_LE(f.x + f.picture.width, border);
  EXPECT_EQ(dark(shoot(dpy, x + border + cell, y, w - border - cell, h)), 0);

  tmux({"send-keys", "-t", "0", "Space"});
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(dark(shoot(dpy, x, y, w, h)), 0);
  EXPECT_EQ(page_when_left(dir).width, 640);
}

}  // namespace
