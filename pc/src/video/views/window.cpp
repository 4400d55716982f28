// The window: SDL2, loaded on first use, on a thread that owns every SDL call.
// The drawing thread only copies video memory into `next` and wakes nobody:
// the window's thread looks for it each time its event wait times out.
#include "video/views/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "board/events.h"
#include "host/loadable.h"
#include "host/signals.h"
#include "pc/cp866.h"
#include "video/monitor.h"
#include "video/views/view.h"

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
  X(SDL_MapRGB) X(SDL_LockSurface) X(SDL_UnlockSurface) X(SDL_StartTextInput)          \
  X(SDL_EventState) X(SDL_GetWindowWMInfo) X(SDL_GetVersion)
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

enum class State { closed, opening, open, failed };

// What the drawing thread and the window's thread share, under `lock`.
struct Shared {
  std::mutex lock;
  std::condition_variable settled;  // the state is no longer opening
  State state = State::closed;
  std::string error;
  bool lost = false;       // failed after it was open: the desktop has gone
  bool abandoned = false;  // it did not open in time, and is not waited for
  bool parked = false;     // the thread will never end: it is not joined
  bool visible = false, stop = false;
  bool fresh = false;  // a page not yet shown
  Layout layout;
  std::unique_ptr<Segment> next = std::make_unique<Segment>();
  std::atomic<bool>* due = nullptr;  // the view's: a new page is wanted
};

// Never freed: a thread still opening the window at exit may use it to the end.
Shared& shared = *new Shared;
std::thread worker;
std::string title;

// Ctrl-Break, as Ctrl-C on the terminal gives it: the console's handler acts
// at the next DOS point.
void ctrl_break() { host::interrupt_program(); }

// Text typed in the window: each character the code page has is its key (a
// PC keyboard types no other).
void text_typed(std::string_view utf8) {
  while (!utf8.empty()) {
    const std::size_t len =
        std::min(std::size_t(utf8_length(static_cast<unsigned char>(utf8[0]))), utf8.size());
    bool lacking = false;
    const std::string k = utf8_to_cp866(utf8.substr(0, len), &lacking);
    if (k.size() == 1 && !lacking) key_typed(Key{std::uint8_t(k[0]), 0});
    utf8.remove_prefix(len);
  }
}

// The window has stopped working: the display shows the picture elsewhere, at
// the next DOS point or at once in a key wait.
void window_failed(const std::string& why, bool lost) {
  {
    std::lock_guard<std::mutex> g(shared.lock);
    if (shared.abandoned) return;  // nobody waits for it any more
    shared.state = State::failed;
    shared.error = why;
    shared.lost = lost;
    if (shared.due) shared.due->store(true, std::memory_order_relaxed);
  }
  shared.settled.notify_all();
  wake_keyboard();
}

// An X protocol error (a request about a window the server has just dropped)
// would end the program from the window's thread through Xlib's default
// handler, files half done: it costs at most a picture instead.
int ignore_x_error(void*, void*) { return 0; }

bool x_server_answers(const char* display);

// Whether an X server answers at the display, asked on a thread of its own:
// a server that takes the connection and never answers counts as gone after
// 5 seconds, as a desktop that does not answer when the window opens, rather
// than holding the caller. (One that has gone refuses at once; a busy one
// that still answers may take more than a moment.)
bool x_server_answers_soon(const char* display) {
  struct Answer {
    std::mutex lock;
    std::condition_variable given;
    std::optional<bool> answers;
  };
  auto answer = std::make_shared<Answer>();
  const std::string name = display;
  host::quiet_thread([answer, name] {
    const bool yes = x_server_answers(name.c_str());
    {
      std::lock_guard<std::mutex> g(answer->lock);
      answer->answers = yes;
    }
    answer->given.notify_all();
  }).detach();
  std::unique_lock<std::mutex> g(answer->lock);
  answer->given.wait_for(g, std::chrono::seconds(5), [&] { return answer->answers.has_value(); });
  return answer->answers.value_or(false);
}

// The connection to the X server has ended: Xlib's default handler would end
// the whole program from this thread. A server that still answers has ended
// this client alone (a window manager's kill, xkill): the window is gone as
// a destroyed one is, which is Ctrl-Break. Otherwise the server has gone and
// the window fails. This thread, deep in Xlib and never to return from it,
// sleeps to the end of the process.
int lost_x_server(void*) {
  {
    std::lock_guard<std::mutex> g(shared.lock);
    shared.parked = true;
  }
  const char* display = std::getenv("DISPLAY");
  if (display && *display && x_server_answers_soon(display))
    ctrl_break();
  else
    window_failed("the connection to the X server was lost", true);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void keep_x_errors_to_the_window() {
  using Handler = int (*)(void*, void*);
  using IoHandler = int (*)(void*);
  // Null when SDL runs on something else than X11.
  if (auto set = reinterpret_cast<Handler (*)(Handler)>(
          host::loaded_symbol("libX11.so.6", "XSetErrorHandler")))
    set(ignore_x_error);
  if (auto set = reinterpret_cast<IoHandler (*)(IoHandler)>(
          host::loaded_symbol("libX11.so.6", "XSetIOErrorHandler")))
    set(lost_x_server);
}

// Whether an X server answers at the display (true when libX11 cannot be
// loaded to ask: that is not the display's fault).
bool x_server_answers(const char* display) {
  void* (*open)(const char*) = nullptr;
  int (*close)(void*) = nullptr;
  std::string why;
  if (!host::load_library(
          "libX11.so.6", host::Where::system,
          {host::symbol("XOpenDisplay", open), host::symbol("XCloseDisplay", close)}, why))
    return true;
  void* dpy = open(display);
  if (dpy) close(dpy);
  return dpy != nullptr;
}

// The window's thread: everything SDL.
class Viewer {
 public:
  void run() {
    std::string why;
    if (!sdl.load(why) || !start(why)) {
      // A console waiting for a key hears of it, and shows the picture itself.
      window_failed(why, false);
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
    const bool x11 = !wayland || !*wayland;
    if (x11) sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0) {
      why = sdl.SDL_GetError();
      // SDL says "x11 not available" for a display nobody answers at too.
      const char* display = std::getenv("DISPLAY");
      if (x11 && display && *display && !x_server_answers(display))
        why = std::string("DISPLAY=") + display + ": no X server answers";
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
    keep_x_errors_to_the_window();  // again, over any handler of SDL's own
    sdl.SDL_StartTextInput();
    // SDL says nothing when another client destroys the window: X11 does.
    SDL_SysWMinfo info;
    sdl.SDL_GetVersion(&info.version);
    if (sdl.SDL_GetWindowWMInfo(win, &info) && info.subsystem == SDL_SYSWM_X11) {
      x_window = info.info.x11.window;
      sdl.SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    {
      std::lock_guard<std::mutex> g(shared.lock);
      if (!shared.abandoned) shared.state = State::open;
    }
    shared.settled.notify_all();
    return true;
  }

  // Until the window is closed, or was given up before it opened.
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
        if (shared.due) shared.due->store(true, std::memory_order_relaxed);
        last_due = now;
      }
      bool show, fresh;
      {
        std::lock_guard<std::mutex> g(shared.lock);
        if (shared.stop || shared.abandoned) return;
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
      if (shown && !gone && (redraw || fresh)) present(redraw);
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
        text_typed(e.text.text);
        return false;
      case SDL_SYSWMEVENT:
        // Destroyed by another client (xdotool windowclose): closed, as far
        // as the program can tell.
        if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 && !gone &&
            e.syswm.msg->msg.x11.event.type == DestroyNotify &&
            e.syswm.msg->msg.x11.event.xdestroywindow.window == x_window) {
          gone = true;
          ctrl_break();
        }
        return false;
      case SDL_KEYDOWN: {
        const int sym = e.key.keysym.sym, mod = e.key.keysym.mod;
        if ((mod & KMOD_CTRL) && (sym == SDLK_c || sym == SDLK_PAUSE)) {
          ctrl_break();
          return false;
        }
        if (const std::optional<Key> k = key_of(sym, mod)) key_typed(*k);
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
  // Each page row is decoded once, however many window rows repeat it; a
  // window smaller than the page shows each lit page pixel (video/monitor.h).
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
    std::vector<std::uint8_t> lit(std::size_t(fit.width));
    std::vector<Uint32> line(std::size_t(s->w), colour[0]);
    if (page && !monitor::same(scale, layout.width, layout.height, fit))
      scale = monitor::scale(layout.width, layout.height, fit);
    int decoded = -1;  // the first page row of the window row in `line`
    std::vector<SDL_Rect> rects;
    for (int y = 0; y < s->h; ++y) {
      const int py = y - y0;
      if (page && py >= 0 && py < fit.height) {
        const monitor::Span rows = scale.rows[std::size_t(py)];
        bool differs = all;
        for (int r = rows.from; r < rows.to && !differs; ++r) differs = changed[std::size_t(r)];
        if (!differs) continue;
        if (!all) {
          if (!rects.empty() && rects.back().y + rects.back().h == y)
            ++rects.back().h;
          else
            rects.push_back(SDL_Rect{x0, y, fit.width, 1});
        }
        if (rows.from != decoded) {
          for (int r = rows.from; r < rows.to; ++r) {
            decode_row(layout, memory->data(), r, src.data());
            monitor::line(scale, src.data(), lit.data(), r != rows.from);
          }
          for (int x = 0; x < fit.width; ++x)
            line[std::size_t(x0 + x)] = colour[lit[std::size_t(x)]];
          decoded = rows.from;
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
  ::Window x_window = 0;  // its X11 window, when SDL runs on X11
  bool gone = false;      // destroyed by another client: nothing to draw on
  monitor::Size size;
  bool shown = false;
  Layout layout;
  std::unique_ptr<Segment> page = std::make_unique<Segment>();    // taken from `shared`
  std::unique_ptr<Segment> memory = std::make_unique<Segment>();  // the page shown
  std::chrono::steady_clock::time_point last_due{};               // the view last told it is due
  Layout drawn_layout;                                            // of the picture in the window
  std::vector<bool> changed;  // page rows changed since it was drawn
  monitor::Scale scale;       // the page to the picture in the window
};

}  // namespace

std::optional<Key> key_of(int sym, int mod) {
  struct Extended {
    int sym;
    std::uint8_t scan;
  };
  static constexpr Extended extended[] = {
      {SDLK_UP, 0x48},     {SDLK_DOWN, 0x50},     {SDLK_RIGHT, 0x4D},  {SDLK_LEFT, 0x4B},
      {SDLK_HOME, 0x47},   {SDLK_END, 0x4F},      {SDLK_INSERT, 0x52}, {SDLK_DELETE, 0x53},
      {SDLK_PAGEUP, 0x49}, {SDLK_PAGEDOWN, 0x51}, {SDLK_F1, 0x3B},     {SDLK_F2, 0x3C},
      {SDLK_F3, 0x3D},     {SDLK_F4, 0x3E},       {SDLK_F5, 0x3F},     {SDLK_F6, 0x40},
      {SDLK_F7, 0x41},     {SDLK_F8, 0x42},       {SDLK_F9, 0x43},     {SDLK_F10, 0x44},
  };
  for (const Extended& k : extended)
    if (k.sym == sym) return Key{0, k.scan};
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key{0x0D, 0};
    case SDLK_BACKSPACE:
      return Key{0x08, 0};
    case SDLK_TAB:
      return Key{0x09, 0};
    case SDLK_ESCAPE:
      return Key{0x1B, 0};
    default:
      break;
  }
  // Ctrl with a letter is its control key; plain letters come as text.
  if ((mod & KMOD_CTRL) && sym >= SDLK_a && sym <= SDLK_z)
    return Key{std::uint8_t(sym - SDLK_a + 1), 0};
  return std::nullopt;
}

namespace {

void open(const std::string& name, std::atomic<bool>* due) {
  std::unique_lock<std::mutex> g(shared.lock);
  if (shared.state != State::closed) return;
  title = name;
  shared.due = due;
  shared.state = State::opening;
  g.unlock();
  worker = host::quiet_thread([] { Viewer().run(); });
}

State state() {
  std::lock_guard<std::mutex> g(shared.lock);
  return shared.state;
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

// How long a desktop may take to open the window: SDL and the X server answer
// in a fraction of a second; one that does not answer in this time never shows
// the picture, which the terminal shows then.
constexpr auto opening_time = std::chrono::seconds(5);

// Waits until the window is open or has failed, up to `until`; then one
// still opening is given up (its thread, somewhere in SDL, ends with the
// process) and has failed. Stops early at a Ctrl-C, for the break to act.
void settle(std::chrono::steady_clock::time_point until) {
  const int ctrl_c = host::ctrl_c_count();
  std::unique_lock<std::mutex> g(shared.lock);
  while (shared.state == State::opening) {
    if (host::ctrl_c_count() != ctrl_c) return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) {
      shared.state = State::failed;
      shared.error =
          "the desktop did not answer within " + std::to_string(opening_time.count()) + " s";
      shared.abandoned = true;
      if (shared.due) shared.due->store(true, std::memory_order_relaxed);
      g.unlock();
      if (worker.joinable()) worker.detach();
      return;
    }
    shared.settled.wait_for(g, std::min<std::chrono::steady_clock::duration>(
                                   until - now, std::chrono::milliseconds(50)));
  }
}

void close() {
  if (!worker.joinable()) return;
  bool opening, parked;
  {
    std::unique_lock<std::mutex> g(shared.lock);
    shared.stop = true;
    shared.visible = false;
    shared.due = nullptr;
    // A window still opening gets a second to say whether it can; a desktop
    // that takes longer to answer does not hold the end of the program: the
    // thread ends with the process, as one whose desktop has gone does.
    shared.settled.wait_for(g, std::chrono::seconds(1),
                            [] { return shared.state != State::opening; });
    opening = shared.state == State::opening;
    parked = shared.parked;
  }
  if (opening || parked)
    worker.detach();
  else
    worker.join();
}

class Window final : public View {
 public:
  ~Window() override { close(); }

  // The first page opens the window, at that page's size, and waits until it
  // is open or has failed (said at the next DOS point).
  bool show(const Layout& page) override {
    window::show(page, page_copy(page));
    due.store(false, std::memory_order_relaxed);
    if (!opened_) {
      opened_ = true;
      until_ = std::chrono::steady_clock::now() + opening_time;
      open(program_invocation_short_name, &due);
      settle(until_);
    }
    return true;
  }
  void hide() override { window::hide(); }
  bool refresh(const Layout& page, bool stored) override {
    if (!due.load(std::memory_order_relaxed)) return false;
    if (!stored) return false;
    due.store(false, std::memory_order_relaxed);
    show(page);
    return true;
  }
  bool failed(std::string& why) override {
    if (said_) return false;
    // Given up once its time has passed (a Ctrl-C cut the wait short).
    if (state() == State::opening && std::chrono::steady_clock::now() >= until_) settle(until_);
    if (state() != State::failed) return false;
    said_ = true;
    std::lock_guard<std::mutex> g(shared.lock);
    why = shared.error;
    return true;
  }
  bool lost() const override {
    std::lock_guard<std::mutex> g(shared.lock);
    return shared.lost;
  }
  void close() override { window::close(); }

 private:
  bool opened_ = false;
  std::chrono::steady_clock::time_point until_;  // open by then, or given up
  bool said_ = false;
};

}  // namespace

}  // namespace pc::display::window

namespace pc::display {

std::unique_ptr<View> make_window(std::string&) { return std::make_unique<window::Window>(); }

}  // namespace pc::display
