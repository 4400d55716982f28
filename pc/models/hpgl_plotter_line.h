// The HP-GL plotter as the far end of a serial line, in modelled time: bytes
// take the line's byte time to arrive, wait in a buffer of a set size, and
// are taken from it as fast as the mechanics draw. The handshake line (seen
// by the computer as DSR and CTS) drops when the buffer is nearly full and
// rises again as the mechanics drain it; a byte that arrives while the buffer
// is full is lost, as on the real machine. Device-control instructions
// (ESC . letter) are acted on as they arrive, outside the buffer.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "hpgl_plotter.h"
#include "serial_line.h"

namespace pc::hpgl {

// Fewer free bytes than this drop the handshake (a quarter of a smaller buffer).
constexpr std::size_t handshake_margin = 80;

struct LineConfig {
  std::size_t buffer = 1024;  // bytes
  bool handshake = true;      // false: the line stays raised whatever the buffer holds
  Paper paper = Paper::a4;
};

// The bytes in the plotter's buffer, with the time each arrived: a ring of
// the buffer's size, taken from the front.
class ByteRing {
 public:
  struct Slot {
    double first;  // arrival time
    std::uint8_t second;
  };
  explicit ByteRing(std::size_t capacity) : capacity_(capacity ? capacity : 1), slots_(capacity_) {}
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Slot& front() const { return slots_[head_]; }
  // Only while size() is below the capacity.
  void emplace_back(double at, std::uint8_t byte) {
    std::size_t i = head_ + count_;
    if (i >= capacity_) i -= capacity_;
    slots_[i] = {at, byte};
    ++count_;
  }
  void pop_front() {
    if (++head_ == capacity_) head_ = 0;
    --count_;
  }

 private:
  std::size_t capacity_;
  std::vector<Slot> slots_;
  std::size_t head_ = 0, count_ = 0;
};

class SerialPlotter {
 public:
  // What the pen draws goes to drawing.
  SerialPlotter(const LineConfig& config, Drawing& drawing);

  // The line's speed and character format.
  void set_line(const SerialLine& line);

  // A byte from the computer, sent as soon as the line is free.
  void receive(std::uint8_t byte);
  // The handshake line now. Raised with room to spare even before the
  // mechanics take more, it stays so: only then is there more to work out.
  bool ready() { return surely_ready() || settle_line(); }
  bool surely_ready() const { return std::ptrdiff_t(buffer_.size()) <= surely_up_; }
  // The computer waits for the handshake: the modelled clock runs to the
  // moment it rises.
  void wait_until_ready();
  // The next byte the plotter sends back, waiting (modelled) for the
  // mechanics to reach an output instruction; -1 when none will come.
  int answer();
  // An answer has been sent and is not yet read (answer() then takes it
  // without waiting for the mechanics).
  bool answering() const { return !replies_.empty(); }

  // The end of the stream: the mechanics finish what the buffer holds.
  void end();
  Figures figures() const;  // plotting time from the first byte to the last movement
  Plotter& plotter() { return plotter_; }
  std::size_t low() const { return low_; }
  std::size_t high() const { return high_; }

 private:
  std::size_t free_bytes() const { return config_.buffer - buffer_.size(); }
  bool settle_line();  // ready() once the mechanics have caught up
  // The mechanics take every byte they can by then; the test that nothing
  // can be taken comes first.
  void catch_up(double now) {
    if (!buffer_.empty() && std::max(mechanics_, buffer_.front().first) <= now) drain(now);
  }
  void drain(double now);                    // catch_up() once the first can be taken
  bool take_next();                          // one more byte, whenever the mechanics get to it
  void place(double at, std::uint8_t byte);  // an arriving byte, to the mechanics or the buffer
  [[gnu::noinline]] void receive_after_drain(double at, std::uint8_t byte);
  void receive_escape(double at, std::uint8_t byte);
  [[gnu::noinline]] void take(double at, std::uint8_t byte);  // a byte the mechanics take at `at`
  void mechanics_take(double at, std::uint8_t byte);          // the same, in line
  void take_front(double at);                                 // the buffer's first, so
  void device_control(std::uint8_t byte);
  void send_back(const std::string& text, double at);
  [[gnu::noinline]] void pass_answer(double at);  // what the plotter answered, to the line

  LineConfig config_;
  Plotter plotter_;
  std::size_t low_, high_;
  double byte_time_ = 10.0 / 9600;
  double now_ = 0;        // the computer's side of the line
  double line_free_ = 0;  // when the next byte can start
  double mechanics_ = 0;  // when the mechanics are free for the next byte
  bool raised_ = true;
  // The most the buffer may hold with the line raised and room to spare
  // (-1 while it is down; without a handshake, any number).
  std::ptrdiff_t surely_up_ = 0;
  void set_surely_up() {
    surely_up_ = !config_.handshake ? PTRDIFF_MAX
                 : raised_          ? std::ptrdiff_t(config_.buffer - low_)
                                    : -1;
  }
  ByteRing buffer_;
  std::deque<std::pair<double, std::uint8_t>>
      replies_;     // the answer unread: time it is there, byte
  int escape_ = 0;  // place in a device-control instruction
  int escape_params_ = 0;
  std::uint64_t lost_ = 0;
  bool any_ = false;
};

}  // namespace pc::hpgl
