#include "dos/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "dos/ctrl_break.h"
#include "dos/terminal_keys.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "pc/console.h"
#include "pc/cp866.h"

namespace pc::dos::keyboard {

namespace {

std::deque<char> bytes_ahead;  // read from standard input but not yet taken
bool at_eof = false;
int slot = -1;             // the one-key push-back slot
int pending_scan = -1;     // an extended key's scan code, for the key read after its 00h
timespec last_key_poll{};  // when the key-waiting test last asked the host; zero after a read

// Whether the key-waiting test must look: false from a look that found
// nothing until the ticker says, a millisecond later, that it is time to look
// again, or until anything was read. A program that tests per line drawn pays
// one load for it, and the host is asked at most about once a millisecond.
std::atomic<bool> look{true};
std::atomic<bool> asked{false};  // the ticker's next tick is asked for
enum class Ticker { none, running, failed } ticker = Ticker::none;

void ticks() {
  for (;;) {
    asked.wait(false, std::memory_order_acquire);
    asked.store(false, std::memory_order_relaxed);
    timespec ms{0, 1000000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ms, &ms) == EINTR) {
    }
    look.store(true, std::memory_order_release);
  }
}

// After a look that found nothing: the next comes at the ticker's word.
// Without a ticker (no thread could be made) every test looks, at most about
// once a millisecond by the clock.
bool look_later() {
  if (ticker == Ticker::none) {
    try {
      host::quiet_thread(ticks).detach();
      ticker = Ticker::running;
    } catch (const std::system_error&) {
      ticker = Ticker::failed;
    }
  }
  if (ticker == Ticker::failed) {
    look.store(true, std::memory_order_relaxed);
    return false;
  }
  asked.store(true, std::memory_order_release);
  asked.notify_one();
  return true;
}

// The keys the views typed, and a pipe that wakes a waiting console for them.
// A full queue drops the key, as the PC's keyboard buffer does.
constexpr std::size_t queue_size = 256;
std::mutex queue_lock;
std::deque<Key> queue;
std::atomic<std::size_t> queued_keys{0};
int queue_pipe[2] = {-1, -1};

void drain_queue_pipe() {
  char drain[64];
  while (queue_pipe[0] >= 0 && ::read(queue_pipe[0], drain, sizeof drain) > 0) {
  }
}

// The rest of a UTF-8 sequence begun by b, as one code page 866 key.
int decode_key(int b) {
  const int len = utf8_length(static_cast<unsigned char>(b));
  if (len == 1) return b;
  std::string seq(1, char(b));
  while (int(seq.size()) < len) {
    int c = raw_byte(-1);
    if (c < 0 || (c & 0xC0) != 0x80) {
      if (c >= 0) bytes_ahead.push_front(char(c));
      break;
    }
    seq += char(c);
  }
  std::string k = utf8_to_cp866(seq);
  if (k.size() == 1) return static_cast<unsigned char>(k[0]);
  bytes_ahead.insert(bytes_ahead.begin(), seq.begin() + 1,
                     seq.end());  // not a character of the code page: bytes as they are
  return b;
}

// How long the rest of a terminal's key sequence may take to follow its ESC;
// an ESC alone after that is the Esc key.
constexpr int escape_wait_ms = 50;

// A key from the keyboard (not the slot).
int keyboard_key() {
  read_began();
  dos_point(DosPoint::key_wait);
  if (pending_scan >= 0) {
    int k = pending_scan;
    pending_scan = -1;
    return k;
  }
  const bool tty_in = host::terminal::keys_from_terminal();
  for (;;) {
    if (ctrl_break::key_waiting()) {
      ctrl_break::drain();
      ctrl_break::take_key();
      return 0x03;
    }
    int b = raw_byte(-1);
    if (b == queued) {
      const Key k = take_queued();
      if (k.ch != 0) return k.ch;
      pending_scan = k.scan;
      return 0x00;
    }
    if (b == interrupted) {
      ctrl_break::take_key();
      return 0x03;  // Ctrl-C reads as its key; the break stays pending
    }
    if (b < 0) return end_of_input_key;
    if (b == '\n') return 0x0D;
    if (b == 0x1B && tty_in) {
      int k = terminal_key();
      if (k == esc_alone) return 0x1B;
      if (k == no_pc_key) continue;
      pending_scan = k;
      return 0x00;
    }
    if (b == 0x00 && tty_in) {  // Ctrl-@, which the PC gives as an extended key
      pending_scan = 0x03;
      return 0x00;
    }
    return decode_key(b);
  }
}

}  // namespace

void power_on() {
  if (queue_pipe[0] < 0 && ::pipe2(queue_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    queue_pipe[0] = queue_pipe[1] = -1;
  key_typed.subscribe(push);
  wake_keyboard.subscribe(wake);
  give_back_typed.subscribe(unread);
}

void push(Key key) {
  {
    std::lock_guard<std::mutex> g(queue_lock);
    if (queue.size() >= queue_size) return;
    queue.push_back(key);
    queued_keys.store(queue.size());
  }
  look.store(true, std::memory_order_release);
  wake();
}

void wake() {
  if (queue_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = ::write(queue_pipe[1], "k", 1);
  }
}

void unread(const std::string& bytes) {
  look.store(true, std::memory_order_relaxed);
  bytes_ahead.insert(bytes_ahead.end(), bytes.begin(), bytes.end());
}

Key take_queued() {
  std::lock_guard<std::mutex> g(queue_lock);
  if (queue.empty()) return {};
  const Key k = queue.front();
  queue.pop_front();
  queued_keys.store(queue.size());
  return k;
}

std::deque<char>& ahead() {
  look.store(true, std::memory_order_relaxed);  // what is taken from it may change it
  return bytes_ahead;
}
bool at_end() { return at_eof; }
void end_input() {
  look.store(true, std::memory_order_relaxed);
  at_eof = true;
  bytes_ahead.clear();
}

int raw_byte(int wait_ms) {
  // A read that waits: whatever it finds, the next test looks.
  if (wait_ms != 0) look.store(true, std::memory_order_relaxed);
  for (;;) {
    // Looked at each time round: a DOS point of the wait may give bytes back.
    if (!bytes_ahead.empty()) {
      int b = static_cast<unsigned char>(bytes_ahead.front());
      bytes_ahead.pop_front();
      return b;
    }
    if (queued_keys.load(std::memory_order_relaxed) > 0) return queued;
    if (at_eof) return -1;
    pollfd p[3] = {{0, POLLIN, 0}, {ctrl_break::wake_fd(), POLLIN, 0}, {queue_pipe[0], POLLIN, 0}};
    int r = poll(p, 3, wait_ms);
    const bool input = r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
    if (r > 0 && (p[1].revents & POLLIN)) {
      ctrl_break::drain();
      if (ctrl_break::pending() || ctrl_break::key_waiting()) return interrupted;
      if (!input && !(p[2].revents & POLLIN)) continue;
    }
    if (r > 0 && (p[2].revents & POLLIN)) {
      drain_queue_pipe();
      if (queued_keys.load() > 0) return queued;
      // Woken with no key: a view has news for the console's point.
      dos_point(DosPoint::woken);
      if (!input) continue;
    }
    if (r < 0) {
      // Only Ctrl-C counts; a stop and continue (poll is never restarted) does not,
      // but the picture comes back after it.
      if (errno == EINTR) {
        ctrl_break::drain();
        if (ctrl_break::pending() || ctrl_break::key_waiting()) return interrupted;
        dos_point(DosPoint::woken);
        continue;
      }
      at_eof = true;
      return -1;
    }
    if (r == 0) return none_now;
    char buf[4096];
    ssize_t k = ::read(0, buf, sizeof buf);
    if (k < 0) {
      if (errno == EINTR) {
        ctrl_break::drain();
        if (ctrl_break::pending() || ctrl_break::key_waiting()) return interrupted;
        continue;
      }
      if (errno == EAGAIN) continue;
      at_eof = true;
      return -1;
    }
    if (k == 0) {
      at_eof = true;
      return -1;
    }
    bytes_ahead.assign(buf + 1, buf + k);
    return static_cast<unsigned char>(buf[0]);
  }
}

namespace {

// How long the rest of what is surely a sequence may take to follow: a
// terminal's answer over a slow line comes in pieces.
constexpr int sequence_wait_ms = 1000;

// The rest of a terminal's string (its introducer read) is dropped as it
// comes, up to its ESC '\', in fixed memory. A byte that cannot be in it, or a
// pause, ends it unfinished: that byte is a key again, an ESC the start of
// what follows.
void drop_string() {
  for (;;) {
    const int c = raw_byte(sequence_wait_ms);
    if (c < 0) return;
    if (c == 0x1B) {
      const int d = raw_byte(sequence_wait_ms);
      if (d == '\\') return;
      if (d >= 0) bytes_ahead.push_front(char(d));
      bytes_ahead.push_front(char(c));
      return;
    }
    if (!keys::in_string(char(c))) {
      bytes_ahead.push_front(char(c));
      return;
    }
  }
}

}  // namespace

// No byte of a sequence is left to be read as a key of its own. A sequence
// longer than any key's is no key: the rest of it, up to its final byte, is
// dropped as it comes, in fixed memory and linear time.
int terminal_key() {
  constexpr std::size_t longest = 32;  // far beyond the longest key's sequence
  std::string seq;
  keys::AfterEscape k{};
  for (;;) {
    k = keys::after_escape(seq, false);
    if (k.kind != keys::AfterEscape::more) break;
    int c = raw_byte(k.under_way ? sequence_wait_ms : escape_wait_ms);
    if (c < 0) {  // a pause, the end, a key of a view, or Ctrl-C (its key follows)
      k = keys::after_escape(seq, true);
      break;
    }
    if (seq.size() == longest) {
      // Only a control sequence runs on: its parameter and intermediate
      // bytes, then one final byte.
      while (c >= 0x20 && c <= 0x3F) c = raw_byte(sequence_wait_ms);
      if (c >= 0 && (c < 0x40 || c > 0x7E)) bytes_ahead.push_front(char(c));
      return no_pc_key;
    }
    seq += char(c);
  }
  if (k.kind == keys::AfterEscape::string) {
    drop_string();
    return no_pc_key;
  }
  bytes_ahead.insert(bytes_ahead.begin(), seq.begin() + std::ptrdiff_t(k.used), seq.end());
  if (k.kind == keys::AfterEscape::key) return k.scan;
  return k.kind == keys::AfterEscape::esc ? esc_alone : no_pc_key;
}

int read_key() {
  if (slot >= 0) {
    int k = slot;
    slot = -1;
    return k;
  }
  return keyboard_key();
}

bool push_back_key(int key) {
  if (slot >= 0) return false;
  slot = key & 0xFF;
  return true;
}

bool must_look() { return look.load(std::memory_order_acquire); }

bool key_waiting() {
  if (pending_scan >= 0 || !bytes_ahead.empty() || at_eof ||
      queued_keys.load(std::memory_order_relaxed) > 0)
    return true;  // and the next test looks again
  look.store(false, std::memory_order_relaxed);
  if (!look_later()) {
    // Without the ticker, the coarse clock (a tick of a few milliseconds)
    // keeps a loop that tests per line from asking the host each time.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const long long since_us = (now.tv_sec - last_key_poll.tv_sec) * 1000000LL +
                               (now.tv_nsec - last_key_poll.tv_nsec) / 1000;
    if (since_us >= 0 && since_us < 1000) return false;
    last_key_poll = now;
  }
  int b = raw_byte(0);
  if (b == interrupted) {
    ctrl_break::check();
    return false;
  }
  if (b == none_now) return false;
  if (b >= 0) bytes_ahead.push_front(char(b));
  look.store(true, std::memory_order_relaxed);
  return true;  // a key, or the end of input, which reads as a key at once
}

void read_began() {
  last_key_poll = timespec{};
  look.store(true, std::memory_order_relaxed);
}

void fresh() {
  look.store(true, std::memory_order_relaxed);
  bytes_ahead.clear();
  at_eof = false;
  slot = -1;
  pending_scan = -1;
  std::lock_guard<std::mutex> g(queue_lock);
  queue.clear();
  queued_keys.store(0);
}

}  // namespace pc::dos::keyboard
