// The window: SDL2, loaded on first use, on a thread that owns every SDL call.
// The drawing thread only copies video memory into `next` and wakes nobody:
// the window's thread looks for it each time its event wait times out.
#include "video/window.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/loadable.h"
#include "video/monitor.h"

namespace pc::display::window {

namespace {

// The SDL functions used, looked up by name.
struct Sdl {
  // clang-format off
#define PC_SDL_FUNCTIONS(X)                                                               \
  X(SDL_Init) X(SDL_Quit) X(SDL_GetError) X(SDL_SetHint)                                  \
  X(SDL_CreateWindow) X(SDL_ShowWindow) X(SDL_HideWindow)                                 \
  X(SDL_RaiseWindow) X(SDL_SetWindowSize) X(SDL_GetWindowSurface)                         \
  X(SDL_UpdateWindowSurface) X(SDL_UpdateWindowSurfaceRects) X(SDL_WaitEventTimeout)      \
  X(SDL_MapRGB) X(SDL_LockSurface) X(SDL_UnlockSurface) X(SDL_StartTextInput)
  // clang-format on
#define PC_SDL_POINTER(f) decltype(&::f) f = nullptr;
  PC_SDL_FUNCTIONS(PC_SDL_POINTER)
#undef PC_SDL_POINTER

  // The library, or the reason it cannot be used.
  bool load(std::string& why) {
#define PC_SDL_SYMBOL(f) host::symbol(#f, f),
    return host::load_library("libSDL2-2.0.so.0", host::Where::system,
                              {PC_SDL_FUNCTIONS(PC_SDL_SYMBOL)}, why);
#undef PC_SDL_SYMBOL
  }
};

// What the drawing thread and the window's thread share, under `lock`.
struct Shared {
  std::mutex lock;
  std::condition_variable settled;  // the state is no longer opening
  State state = State::closed;
  std::string error;
  bool visible = false, stop = false;
  bool fresh = false;  // a page not yet shown
  Layout layout;
  std::unique_ptr<Segment> next = std::make_unique<Segment>();
  std::string keys;
};

// Never freed: a thread still opening the window at exit may use it to the end.
Shared& shared = *new Shared;
std::thread worker;
int key_pipe[2] = {-1, -1};
bool keys_of_terminal = false;
std::string title;

void key_typed(const std::string& bytes) {
  {
    std::lock_guard<std::mutex> g(shared.lock);
    shared.keys += bytes;
  }
  [[maybe_unused]] ssize_t n = ::write(key_pipe[1], "k", 1);
}

// Ctrl-Break, as Ctrl-C on the terminal gives it: the console's handler acts
// at the next DOS point.
void ctrl_break() { ::kill(::getpid(), SIGINT); }

// An X protocol error (a request about a window the server has just dropped)
// would end the program from the window's thread through Xlib's default
// handler, files half done: it costs at most a picture instead.
int ignore_x_error(void*, void*) { return 0; }

void keep_x_errors_to_the_window() {
  using Handler = int (*)(void*, void*);
  // Null when SDL runs on something else than X11.
  if (auto set = reinterpret_cast<Handler (*)(Handler)>(
          host::loaded_symbol("libX11.so.6", "XSetErrorHandler")))
    set(ignore_x_error);
}

// The window's thread: everything SDL.
class Viewer {
 public:
  void run() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);  // signals are the program's thread's
    std::string why;
    if (!sdl.load(why) || !start(why)) {
      {
        std::lock_guard<std::mutex> g(shared.lock);
        shared.state = State::failed;
        shared.error = why;
      }
      shared.settled.notify_all();
      // A console waiting for a key hears of it, and shows the picture itself.
      [[maybe_unused]] ssize_t n = ::write(key_pipe[1], "f", 1);
      return;
    }
    loop();
    // The window and SDL are left to the end of the process: SDL_Quit would
    // flush requests about the window it has just destroyed, an X error that
    // ends the program.
  }

 private:
  bool start(std::string& why) {
    // SDL's own SIGINT handler would take Ctrl-C away from the console.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_PING, "0");
    // The picture is made in memory: X11's own image transfer, no OpenGL.
    sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Without a Wayland desktop, X11 straight away (not a Wayland attempt that
    // says so on standard error).
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland) sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0) {
      why = sdl.SDL_GetError();
      return false;
    }
    keep_x_errors_to_the_window();
    Layout first;
    {
      std::lock_guard<std::mutex> g(shared.lock);
      first = shared.layout;
    }
    size = monitor::picture(std::max(first.width, 1), std::max(first.height, 1));
    win = sdl.SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               size.width, size.height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!win) {
      why = sdl.SDL_GetError();
      sdl.SDL_Quit();
      return false;
    }
    sdl.SDL_StartTextInput();
    {
      std::lock_guard<std::mutex> g(shared.lock);
      shared.state = State::open;
    }
    shared.settled.notify_all();
    return true;
  }

  void loop() {
    for (;;) {
      SDL_Event e;
      bool redraw = false;
      // Waits for an event 10 ms at most (a new page is looked for then), and
      // takes every event that came meanwhile.
      for (int wait = 10; sdl.SDL_WaitEventTimeout(&e, wait); wait = 0) redraw |= event(e);
      // The drawing hands over a new page at its next poll: 60 a second at most.
      const auto now = std::chrono::steady_clock::now();
      if (now - last_due >= std::chrono::milliseconds(16)) {
        display::refresh_due.store(true, std::memory_order_relaxed);
        last_due = now;
      }
      bool show, fresh;
      {
        std::lock_guard<std::mutex> g(shared.lock);
        if (shared.stop) return;
        show = shared.visible;
        fresh = shared.fresh;
        if (fresh) {
          std::swap(shared.next, page);
          layout = shared.layout;
          shared.fresh = false;
        }
      }
      if (show != shown) {
        shown = show;
        if (show) {
          sdl.SDL_ShowWindow(win);
          sdl.SDL_RaiseWindow(win);
        } else {
          sdl.SDL_HideWindow(win);
        }
        redraw = true;
      }
      if (fresh) {
        std::swap(page, memory);
        redraw |= !(layout == drawn_layout);
        changed = redraw ? all_rows() : changed_rows();
        const monitor::Size want = monitor::picture(layout.width, layout.height);
        if (layout.kind == Layout::graphics &&
            (want.width != size.width || want.height != size.height)) {
          size = want;  // a page of another shape: the window takes its size
          sdl.SDL_SetWindowSize(win, size.width, size.height);
        }
      }
      if (shown && (redraw || fresh)) present(redraw);
    }
  }

  // True when the picture must be drawn again.
  bool event(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        ctrl_break();
        return false;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) ctrl_break();
        return e.window.event == SDL_WINDOWEVENT_EXPOSED ||
               e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
               e.window.event == SDL_WINDOWEVENT_SHOWN;
      case SDL_TEXTINPUT:
        key_typed(e.text.text);
        return false;
      case SDL_KEYDOWN: {
        const int sym = e.key.keysym.sym, mod = e.key.keysym.mod;
        if ((mod & KMOD_CTRL) && (sym == SDLK_c || sym == SDLK_PAUSE)) {
          ctrl_break();
          return false;
        }
        std::string b = key_bytes(sym, mod, keys_of_terminal);
        if (!b.empty()) key_typed(b);
        return false;
      }
      default:
        return false;
    }
  }

  // The page rows that differ from the page shown before (`page` holds it now).
  std::vector<bool> changed_rows() {
    std::vector<bool> rows(std::size_t(std::max(layout.height, 0)));
    const unsigned bytes = unsigned(layout.width + 7) / 8;
    for (int y = 0; y < layout.height; ++y) {
      const unsigned off = layout.bank_size * unsigned(y % layout.banks) +
                           unsigned(layout.bytes_per_row) * unsigned(y / layout.banks);
      bool differs = false;
      for (unsigned b = 0; b < bytes && !differs; ++b) {
        const std::uint16_t at = std::uint16_t(off + b);
        differs = (*memory)[at] != (*page)[at];
      }
      rows[std::size_t(y)] = differs;
    }
    return rows;
  }
  std::vector<bool> all_rows() {
    return std::vector<bool>(std::size_t(std::max(layout.height, 0)), true);
  }

  // The page at 4:3, as large as the window holds, centred on black: the whole
  // window, or (all false) only the window rows that show a changed page row.
  // Each page row is decoded once, however many window rows repeat it.
  void present(bool all) {
    SDL_Surface* s = sdl.SDL_GetWindowSurface(win);
    if (!s || s->format->BytesPerPixel < 2) return;
    if (SDL_MUSTLOCK(s) && sdl.SDL_LockSurface(s) != 0) return;
    const int bpp = s->format->BytesPerPixel;
    const Uint32 colour[2] = {sdl.SDL_MapRGB(s->format, 0, 0, 0),
                              sdl.SDL_MapRGB(s->format, 255, 255, 255)};
    auto* base = static_cast<std::uint8_t*>(s->pixels);
    auto put = [bpp](std::uint8_t* p, Uint32 v) {
      if (bpp == 4)
        std::memcpy(p, &v, 4);
      else
        std::memcpy(p, &v, std::size_t(bpp));
    };
    const bool page = layout.kind == Layout::graphics && layout.width > 0 && layout.height > 0;
    const monitor::Size fit = monitor::fit(s->w, s->h);
    const int x0 = page ? (s->w - fit.width) / 2 : s->w, y0 = page ? (s->h - fit.height) / 2 : 0;
    std::vector<std::uint8_t> src(std::size_t(std::max(layout.width, 1)));
    std::vector<Uint32> line(std::size_t(s->w), colour[0]);
    const std::vector<int> cols = monitor::columns(std::max(layout.width, 1), fit.width);
    int decoded = -1;
    std::vector<SDL_Rect> rects;
    for (int y = 0; y < s->h; ++y) {
      const int py = y - y0;
      if (page && py >= 0 && py < fit.height) {
        const int sy = monitor::source(py, fit.height, layout.height);
        if (!all && !changed[std::size_t(sy)]) continue;
        if (!all) {
          if (!rects.empty() && rects.back().y + rects.back().h == y)
            ++rects.back().h;
          else
            rects.push_back(SDL_Rect{x0, y, fit.width, 1});
        }
        if (sy != decoded) {
          decode_row(layout, memory->data(), sy, src.data());
          for (int x = 0; x < fit.width; ++x)
            line[std::size_t(x0 + x)] = colour[src[std::size_t(cols[std::size_t(x)])]];
          decoded = sy;
        }
      } else if (!all) {
        continue;
      } else if (decoded != -2) {
        std::fill(line.begin(), line.end(), colour[0]);
        decoded = -2;
      }
      std::uint8_t* p = base + std::size_t(y) * s->pitch;
      if (bpp == 4)
        std::memcpy(p, line.data(), line.size() * 4);
      else
        for (int x = 0; x < s->w; ++x) put(p + std::size_t(x) * bpp, line[std::size_t(x)]);
    }
    if (SDL_MUSTLOCK(s)) sdl.SDL_UnlockSurface(s);
    drawn_layout = layout;
    if (all)
      sdl.SDL_UpdateWindowSurface(win);
    else if (!rects.empty())
      sdl.SDL_UpdateWindowSurfaceRects(win, rects.data(), int(rects.size()));
  }

  Sdl sdl;
  SDL_Window* win = nullptr;
  monitor::Size size;
  bool shown = false;
  Layout layout;
  std::unique_ptr<Segment> page = std::make_unique<Segment>();    // taken from `shared`
  std::unique_ptr<Segment> memory = std::make_unique<Segment>();  // the page shown
  std::chrono::steady_clock::time_point last_due{};               // refresh_due last set
  Layout drawn_layout;                                            // of the picture in the window
  std::vector<bool> changed;  // page rows changed since it was drawn
};

}  // namespace

std::string key_bytes(int sym, int mod, bool terminal) {
  struct Extended {
    int sym;
    const char* sequence;
    int scan;
  };
  static constexpr Extended extended[] = {
      {SDLK_UP, "\x1b[A", 0x48},      {SDLK_DOWN, "\x1b[B", 0x50},
      {SDLK_RIGHT, "\x1b[C", 0x4D},   {SDLK_LEFT, "\x1b[D", 0x4B},
      {SDLK_HOME, "\x1b[H", 0x47},    {SDLK_END, "\x1b[F", 0x4F},
      {SDLK_INSERT, "\x1b[2~", 0x52}, {SDLK_DELETE, "\x1b[3~", 0x53},
      {SDLK_PAGEUP, "\x1b[5~", 0x49}, {SDLK_PAGEDOWN, "\x1b[6~", 0x51},
      {SDLK_F1, "\x1bOP", 0x3B},      {SDLK_F2, "\x1bOQ", 0x3C},
      {SDLK_F3, "\x1bOR", 0x3D},      {SDLK_F4, "\x1bOS", 0x3E},
      {SDLK_F5, "\x1b[15~", 0x3F},    {SDLK_F6, "\x1b[17~", 0x40},
      {SDLK_F7, "\x1b[18~", 0x41},    {SDLK_F8, "\x1b[19~", 0x42},
      {SDLK_F9, "\x1b[20~", 0x43},    {SDLK_F10, "\x1b[21~", 0x44},
  };
  for (const Extended& k : extended)
    if (k.sym == sym) return terminal ? std::string(k.sequence) : std::string{'\0', char(k.scan)};
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return "\r";
    case SDLK_BACKSPACE:
      return "\x7f";
    case SDLK_TAB:
      return "\t";
    case SDLK_ESCAPE:
      return "\x1b";
    default:
      break;
  }
  // Ctrl with a letter is its control key; plain letters come as text.
  if ((mod & KMOD_CTRL) && sym >= SDLK_a && sym <= SDLK_z)
    return std::string(1, char(sym - SDLK_a + 1));
  return {};
}

void open(const std::string& name) {
  std::unique_lock<std::mutex> g(shared.lock);
  if (shared.state != State::closed) return;
  if (::pipe2(key_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    shared.state = State::failed;
    shared.error = std::strerror(errno);
    return;
  }
  keys_of_terminal = ::isatty(0);
  title = name;
  shared.state = State::opening;
  g.unlock();
  worker = std::thread([] { Viewer().run(); });
}

State state() {
  std::lock_guard<std::mutex> g(shared.lock);
  return shared.state;
}

std::string error() {
  std::lock_guard<std::mutex> g(shared.lock);
  return shared.error;
}

void show(const Layout& layout, const Segment& memory) {
  std::lock_guard<std::mutex> g(shared.lock);
  *shared.next = memory;
  shared.layout = layout;
  shared.fresh = true;
  shared.visible = true;
}

void hide() {
  std::lock_guard<std::mutex> g(shared.lock);
  shared.visible = false;
}

int key_fd() { return key_pipe[0]; }

std::string take_keys() {
  char drain[64];
  while (key_pipe[0] >= 0 && ::read(key_pipe[0], drain, sizeof drain) > 0) {
  }
  std::lock_guard<std::mutex> g(shared.lock);
  std::string k;
  k.swap(shared.keys);
  return k;
}

void close() {
  if (!worker.joinable()) return;
  bool opening;
  {
    std::unique_lock<std::mutex> g(shared.lock);
    shared.stop = true;
    shared.visible = false;
    // A window still opening gets a second to say whether it can; a desktop
    // that takes longer to answer does not hold the end of the program: the
    // thread ends with the process.
    shared.settled.wait_for(g, std::chrono::seconds(1),
                            [] { return shared.state != State::opening; });
    opening = shared.state == State::opening;
  }
  if (opening)
    worker.detach();
  else
    worker.join();
}

}  // namespace pc::display::window
