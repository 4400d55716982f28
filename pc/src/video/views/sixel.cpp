#include "video/views/sixel.h"

#include <sixel/sixel.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/loadable.h"
#include "host/signals.h"
#include "video/views/view.h"

namespace pc::display::sixel {

namespace {

// libsixel, looked up by name when the sixel view is first chosen: a program
// that never shows sixel graphics never loads it.
struct Library {
  // clang-format off
#define PC_SIXEL_FUNCTIONS(X)                                                              \
  X(sixel_output_new) X(sixel_output_unref) X(sixel_output_set_8bit_availability)         \
  X(sixel_output_set_palette_type) X(sixel_output_set_encode_policy)                      \
  X(sixel_output_set_gri_arg_limit)                                                       \
  X(sixel_dither_new) X(sixel_dither_unref) X(sixel_dither_set_palette)                   \
  X(sixel_dither_set_pixelformat) X(sixel_dither_set_diffusion_type) X(sixel_encode)
  // clang-format on
#define PC_SIXEL_POINTER(f) decltype(&::f) f = nullptr;
  PC_SIXEL_FUNCTIONS(PC_SIXEL_POINTER)
#undef PC_SIXEL_POINTER
  std::string error;  // why it cannot be used; empty when it can
};

constexpr const char* library_file = "libsixel.so.1";

Library load() {
  Library lib;
#define PC_SIXEL_SYMBOL(f) host::symbol(#f, lib.f),
  host::load_library(library_file, host::Where::system, {PC_SIXEL_FUNCTIONS(PC_SIXEL_SYMBOL)},
                     lib.error);
#undef PC_SIXEL_SYMBOL
  return lib;
}

// Loaded once, from whichever thread makes the first image.
const Library& library() {
  static const Library lib = load();
  return lib;
}

// Where libsixel writes the image. A callback of C code must not throw.
struct Sink {
  std::string bytes;
  bool failed = false;
};

int append(char* data, int size, void* priv) {
  Sink& sink = *static_cast<Sink*>(priv);
  try {
    sink.bytes.append(data, std::size_t(size));
  } catch (...) {
    sink.failed = true;
    return -1;
  }
  return size;
}

}  // namespace

bool available(std::string& why) {
  why = library().error;
  return why.empty();
}

std::string encode(const Frame& frame, monitor::Size size) {
  const Library& lib = library();
  if (!lib.error.empty()) return {};
  // One palette index a pixel, 0 dark and 1 lit, taken as they are: with a
  // palette of ours and no diffusion libsixel changes no pixel.
  const std::size_t width = std::size_t(size.width);
  std::vector<unsigned char> pixels(width * std::size_t(size.height));
  // Made again only when the page or the picture changes its size.
  thread_local monitor::Scale scale;
  if (!monitor::same(scale, frame.width, frame.height, size))
    scale = monitor::scale(frame.width, frame.height, size);
  for (int y = 0; y < size.height; ++y)
    monitor::row(frame, scale, y, pixels.data() + std::size_t(y) * width);
  unsigned char palette[] = {0, 0, 0, 255, 255, 255};

  Sink sink;
  sixel_dither_t* dither = nullptr;
  sixel_output_t* output = nullptr;
  bool ok = SIXEL_SUCCEEDED(lib.sixel_dither_new(&dither, 2, nullptr)) &&
            SIXEL_SUCCEEDED(lib.sixel_output_new(&output, append, &sink, nullptr));
  if (ok) {
    lib.sixel_dither_set_palette(dither, palette);
    lib.sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    lib.sixel_dither_set_diffusion_type(dither, SIXEL_DIFFUSE_NONE);
    // 7-bit controls (ESC P, ESC \): C1 bytes would be taken as UTF-8 by most terminals.
    lib.sixel_output_set_8bit_availability(output, 0);
    lib.sixel_output_set_palette_type(output, SIXEL_PALETTETYPE_RGB);
    // A terminal takes a whole image each time: the fewest bytes, in no more
    // time. Repeats are left whole, not cut at 255 (a limit of old terminals).
    lib.sixel_output_set_encode_policy(output, SIXEL_ENCODEPOLICY_SIZE);
    lib.sixel_output_set_gri_arg_limit(output, 0);
    ok = SIXEL_SUCCEEDED(
        lib.sixel_encode(pixels.data(), size.width, size.height, 8, dither, output));
  }
  if (output) lib.sixel_output_unref(output);
  if (dither) lib.sixel_dither_unref(dither);
  // Half an image would leave the terminal inside its DCS: none at all instead.
  if (!ok || sink.failed) return {};
  return std::move(sink.bytes);
}

namespace encoder {

namespace {

struct Job {
  Layout layout;
  std::unique_ptr<Segment> memory = std::make_unique<Segment>();
  monitor::Size size;
};

std::mutex lock;
std::condition_variable wake;
std::thread worker;
std::atomic<bool>* due_flag = nullptr;
long long every_ms = 0;
bool busy = false, ready = false, stopping = false;
Job job;
std::string image;

void run() {
  std::unique_lock<std::mutex> g(lock);
  for (;;) {
    if (!wake.wait_for(g, std::chrono::milliseconds(every_ms),
                       [] { return stopping || (busy && !ready); })) {
      if (due_flag) due_flag->store(true, std::memory_order_relaxed);
      continue;
    }
    if (stopping) return;
    const Job& j = job;
    g.unlock();
    std::string out = encode(decode_page(j.layout, j.memory->data()), j.size);
    g.lock();
    image.swap(out);
    ready = true;
  }
}

}  // namespace

void start(std::atomic<bool>* due, long long pace_ms) {
  std::lock_guard<std::mutex> g(lock);
  due_flag = due;
  every_ms = pace_ms;
  if (!worker.joinable() && !stopping) worker = host::quiet_thread(run);
}

bool idle() {
  std::lock_guard<std::mutex> g(lock);
  return !busy;
}

void submit(const Layout& layout, const Segment& memory, monitor::Size size) {
  std::lock_guard<std::mutex> g(lock);
  if (busy) return;
  if (!worker.joinable()) worker = host::quiet_thread(run);
  job.layout = layout;
  *job.memory = memory;
  job.size = size;
  busy = true;
  ready = false;
  wake.notify_one();
}

bool take(std::string& out) {
  std::lock_guard<std::mutex> g(lock);
  if (!ready) return false;
  out.swap(image);
  image.clear();
  ready = busy = false;
  return true;
}

void stop() {
  {
    std::lock_guard<std::mutex> g(lock);
    stopping = true;
    wake.notify_one();
  }
  if (worker.joinable()) worker.join();
}

}  // namespace encoder

}  // namespace pc::display::sixel

namespace pc::display {

namespace {

// A terminal takes a whole image each time: 20 a second at most, kept by the
// encoder's thread.
constexpr TerminalPicture::Pace pace{.every_ms = 50, .whole_images = true, .made_elsewhere = true};

class Sixel final : public TerminalPicture {
 public:
  Sixel() : TerminalPicture(pace) { sixel::encoder::start(&due, pace.every_ms); }
  void close() override {
    TerminalPicture::close();
    sixel::encoder::stop();
  }

 protected:
  void draw(const Layout& page) override {
    std::string out;
    place(out, page, terminal_said().sixel_cap);
    send_image(out + place_, sixel::encode(decode_now(page), picture_));
    stale_ = !sixel::encoder::idle();
  }

  // The page is handed to the encoder once it has finished the last.
  bool update(const Layout& page) override {
    if (!sixel::encoder::idle()) return false;
    std::string cleared;
    place(cleared, page, terminal_said().sixel_cap);
    if (!cleared.empty()) send(cleared);
    sixel::encoder::submit(page, page_copy(page), picture_);
    return true;
  }

  // An image of a page older than the last whole drawing is dropped.
  void made(std::string& image) override {
    if (sixel::encoder::take(image) && stale_) {
      image.clear();
      stale_ = false;
    }
  }

 private:
  bool stale_ = false;  // the image being encoded is of an older page
};

}  // namespace

// libsixel is loaded here, just before the first image: one that cannot be
// used is said, and the display shows the picture otherwise.
std::unique_ptr<View> make_sixel(std::string& why) {
  if (!sixel::available(why)) return nullptr;
  // Its sizes, also when sixel graphics is named; nothing shows through a tmux
  // that holds images back.
  if (terminal_says().held_back) {
    why = held_back;
    return nullptr;
  }
  return std::make_unique<Sixel>();
}

}  // namespace pc::display
