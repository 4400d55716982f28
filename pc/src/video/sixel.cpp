#include "video/sixel.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/terminal.h"

namespace pc::display::sixel {

namespace {

// One band's pattern for one colour, run-length coded.
void put_runs(std::string& out, const std::vector<std::uint8_t>& bits) {
  for (std::size_t x = 0; x < bits.size();) {
    std::size_t n = 1;
    while (x + n < bits.size() && bits[x + n] == bits[x]) ++n;
    const char c = char(63 + bits[x]);
    if (n > 3)
      out += '!' + std::to_string(n) + c;
    else
      out.append(n, c);
    x += n;
  }
}

}  // namespace

std::string encode(const Frame& frame, monitor::Size size) {
  // P2 = 1: nothing is left to the terminal's background; both colours are painted.
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(size.width) + ";" +
                    std::to_string(size.height) + "#0;2;0;0;0#1;2;100;100;100";
  const std::vector<int> cols = monitor::columns(frame.width, size.width);
  std::vector<std::uint8_t> row(std::size_t(size.width));
  std::vector<std::uint8_t> lit(std::size_t(size.width)), dark(std::size_t(size.width));
  for (int band = 0; band * 6 < size.height; ++band) {
    std::fill(lit.begin(), lit.end(), 0);
    std::fill(dark.begin(), dark.end(), 0);
    for (int r = 0; r < 6 && band * 6 + r < size.height; ++r) {
      monitor::row(frame, cols, size.height, band * 6 + r, row.data());
      const std::uint8_t bit = std::uint8_t(1u << r);
      for (std::size_t x = 0; x < row.size(); ++x) (row[x] ? lit : dark)[x] |= bit;
    }
    if (band > 0) out += '-';
    out += "#0";
    put_runs(out, dark);
    if (std::any_of(lit.begin(), lit.end(), [](std::uint8_t b) { return b != 0; })) {
      out += "$#1";
      put_runs(out, lit);
    }
  }
  out += "\x1b\\";
  return out;
}

bool find_answer(std::string_view b, Answer& a) {
  for (std::size_t at = b.find("\x1b[?"); at != std::string_view::npos;
       at = b.find("\x1b[?", at + 1)) {
    std::size_t i = at + 3;
    bool sixel = false;
    int param = 0;
    bool digits = false;
    for (; i < b.size(); ++i) {
      const char c = b[i];
      if (c >= '0' && c <= '9') {
        param = param * 10 + (c - '0');
        digits = true;
        if (param > 9999) break;
      } else if (c == ';' || c == 'c') {
        sixel |= digits && param == 4;
        param = 0;
        digits = false;
        if (c == 'c') {
          a = {at, i + 1 - at, sixel};
          return true;
        }
      } else {
        break;
      }
    }
  }
  return false;
}

bool ask_terminal(int wait_ms, std::string& typed) {
  if (!host::write_terminal("\x1b[c")) return false;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    Answer a;
    if (find_answer(typed, a)) {
      typed.erase(a.at, a.length);
      return a.sixel;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (ms >= wait_ms) return false;
    pollfd p{0, POLLIN, 0};
    const int r = ::poll(&p, 1, int(wait_ms - ms));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || !(p.revents & POLLIN)) {
      if (r == 0) continue;
      return false;
    }
    char buf[256];
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    typed.append(buf, std::size_t(n));
  }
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
bool busy = false, ready = false, stopping = false;
Job job;
std::string image;

void run() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);  // signals are the program's thread's
  std::unique_lock<std::mutex> g(lock);
  for (;;) {
    // A terminal takes a whole image each time: 20 a second at most.
    if (!wake.wait_for(g, std::chrono::milliseconds(50),
                       [] { return stopping || (busy && !ready); })) {
      display::refresh_due.store(true, std::memory_order_relaxed);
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

void start() {
  std::lock_guard<std::mutex> g(lock);
  if (!worker.joinable() && !stopping) worker = std::thread(run);
}

bool idle() {
  std::lock_guard<std::mutex> g(lock);
  return !busy;
}

void submit(const Layout& layout, const Segment& memory, monitor::Size size) {
  std::lock_guard<std::mutex> g(lock);
  if (busy) return;
  if (!worker.joinable()) worker = std::thread(run);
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
