// A plotter as the far end of a serial line, in modelled time, whichever
// model it is: bytes take the line's byte time to arrive, wait in a buffer
// of a set size, and are taken from it as fast as the mechanics draw. The
// handshake line (seen by the computer as DSR and CTS) drops when the buffer
// is nearly full and rises again as the mechanics drain it; a byte that
// arrives while the buffer is full is lost, as on the real machine.
// Device-control instructions (ESC . letter) are handed to the model as
// they arrive, outside the buffer. The line is made for its model
// (SerialPlotter), so that the model's byte-by-byte work is in line with the
// line's own.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "plotter_model.h"
#include "serial_line.h"

namespace pc::plot {

// Fewer free bytes than this drop the handshake (a quarter of a smaller buffer).
constexpr std::size_t handshake_margin = 80;

struct LineConfig {
  std::size_t buffer = 0;  // bytes; 0 is the model's own
  bool handshake = true;   // false: the line stays raised whatever the buffer holds
  Paper paper = Paper::a4;
};

// The bytes in the plotter's buffer, with the time each arrived: a ring of
// the buffer's size, taken from the front. Bytes and times are kept apart so
// that the mechanics can take a run of bytes as they lie.
class ByteRing {
 public:
  explicit ByteRing(std::size_t capacity)
      : capacity_(capacity ? capacity : 1), times_(capacity_), bytes_(capacity_) {}
  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return count_; }
  void clear() { head_ = tail_ = count_ = 0; }
  bool empty() const { return count_ == 0; }
  double front_time() const { return times_[head_]; }
  std::uint8_t front_byte() const { return bytes_[head_]; }
  const std::uint8_t* front_bytes() const { return &bytes_[head_]; }
  // How many bytes from the front, up to the ring's end and at most `most`,
  // had arrived by `at` (arrivals only grow). Not empty.
  std::size_t arrived_by(double at, std::size_t most) const {
    const double* first = &times_[head_];
    const std::size_t n = std::min({count_, capacity_ - head_, most});
    if (first[n - 1] <= at) return n;
    return std::size_t(std::upper_bound(first, first + n, at) - first);
  }
  // Only while size() is below the capacity.
  void emplace_back(double at, std::uint8_t byte) {
    times_[tail_] = at;
    bytes_[tail_] = byte;
    if (++tail_ == capacity_) tail_ = 0;
    ++count_;
  }
  void pop_front(std::size_t n = 1) {
    head_ += n;
    if (head_ >= capacity_) head_ -= capacity_;
    count_ -= n;
  }

 private:
  std::size_t capacity_;
  std::vector<double> times_;
  std::vector<std::uint8_t> bytes_;
  std::size_t head_ = 0, tail_ = 0, count_ = 0;  // tail_: where the next byte goes
};

// The line as the serial port sees it, with what does not depend on the model.
class Line : public DeviceLine {
 public:
  virtual ~Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // The line's speed and character format.
  void set_line(const SerialLine& line);

  // A byte from the computer, sent as soon as the line is free.
  virtual void receive(std::uint8_t byte) = 0;
  // The handshake line now. Raised with room to spare even before the
  // mechanics take more, it stays so: only then is there more to work out.
  bool ready() { return surely_ready() || settle_line(); }
  bool surely_ready() const { return std::ptrdiff_t(buffer_.size()) <= surely_up_; }
  // The computer waits for the handshake: the modelled clock runs to the
  // moment it rises.
  virtual void wait_until_ready() = 0;
  // The next byte the plotter sends back, waiting (modelled) for the
  // mechanics to reach an output instruction; -1 when none will come.
  virtual int answer() = 0;
  // An answer has been sent and is not yet read (answer() then takes it
  // without waiting for the mechanics).
  bool answering() const { return !replies_.empty(); }

  // The end of the stream: the mechanics finish what the buffer holds.
  virtual void end() = 0;
  virtual Figures figures() const = 0;  // plotting time from the first byte to the last movement
  virtual Language& language() = 0;
  std::size_t low() const { return low_; }
  std::size_t high() const { return high_; }

  // What the model's device control sees and sets.
  std::size_t free_bytes() const override { return config_.buffer - buffer_.size(); }
  std::size_t buffer_size() const override { return config_.buffer; }
  bool buffer_empty() const override { return buffer_.empty(); }
  std::uint64_t bytes_lost() const override { return lost_; }
  void resize_buffer(std::size_t bytes) override;
  void discard_buffer() override { buffer_.clear(); }
  void set_on(bool on) override {
    on_ = on;
    special_ = escape_ || !on_;
  }

 protected:
  explicit Line(const LineConfig& config);
  // The model's buffer, where the configuration leaves it to the model.
  void take_model_buffer(std::size_t bytes);
  virtual bool settle_line() = 0;  // ready() once the mechanics have caught up
  // A byte of device control, or one that arrives while the plotter is off.
  void receive_special(double at, std::uint8_t byte);
  void buffer_byte(double at, std::uint8_t byte) {
    if (buffer_.size() < config_.buffer)
      buffer_.emplace_back(at, byte);
    else
      ++lost_;
  }
  void set_thresholds();
  void send_back(const std::string& text, double at);
  // The figures of the plot, with the line's time and losses.
  Figures figures_of(const Language& model) const;

  LineConfig config_;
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
      replies_;           // the answer unread: time it is there, byte
  bool escape_ = false;   // inside a device-control instruction
  bool on_ = true;        // programmed on (ESC . ( and ESC . ) )
  bool special_ = false;  // either of the two asks for the slow path
  std::uint64_t lost_ = 0;
  bool any_ = false;
};

// The line with Model (a final Language) at its end, drawing on drawing.
template <class Model>
class SerialPlotter final : public Line {
 public:
  SerialPlotter(const LineConfig& config, Drawing& drawing)
      : Line(config), plotter_(drawing, config.paper) {
    if (config.buffer == 0) take_model_buffer(plotter_.buffer_bytes());
  }

  void receive(std::uint8_t byte) override;
  void wait_until_ready() override;
  int answer() override;
  void end() override;
  Figures figures() const override { return figures_of(plotter_); }
  Model& language() override { return plotter_; }

 private:
  bool settle_line() override;
  // The mechanics take every byte they can by then; the test that nothing
  // can be taken comes first.
  void catch_up(double now) {
    if (!buffer_.empty() && std::max(mechanics_, buffer_.front_time()) <= now) drain(now);
  }
  void drain(double now);                    // catch_up() once the first can be taken
  bool take_next();                          // one more byte, whenever the mechanics get to it
  void place(double at, std::uint8_t byte);  // an arriving byte, to the mechanics or the buffer
  [[gnu::noinline]] void receive_after_drain(double at, std::uint8_t byte);
  [[gnu::noinline]] void take(double at, std::uint8_t byte);  // a byte the mechanics take at `at`
  void mechanics_take(double at, std::uint8_t byte);          // the same, in line
  void take_front(double at);                     // the buffer's first, so, and what can go with it
  static constexpr std::size_t max_run = 64;      // bytes looked at for one run
  [[gnu::noinline]] void pass_answer(double at);  // what the plotter answered, to the line

  Model plotter_;
};

template <class Model>
void SerialPlotter<Model>::receive(std::uint8_t byte) {
  any_ = true;
  const double at = std::max(now_, line_free_) + byte_time_;
  line_free_ = now_ = at;
  // The mechanics take what they can by then, out of line, so that a byte
  // they need not wait for costs no more than its own place. Every byte in
  // the buffer arrived before this one: only the mechanics keep them waiting.
  if (!buffer_.empty() && mechanics_ <= at) return receive_after_drain(at, byte);
  place(at, byte);
}

template <class Model>
void SerialPlotter<Model>::receive_after_drain(double at, std::uint8_t byte) {
  drain(at);
  place(at, byte);
}

template <class Model>
inline void SerialPlotter<Model>::place(double at, std::uint8_t byte) {
  if (special_ || byte == 0x1B) [[unlikely]]
    return receive_special(at, byte);
  // The everyday byte: the buffer is empty and the mechanics are free, so
  // they take it as it arrives.
  if (buffer_.empty() && mechanics_ <= at) return take(at, byte);
  buffer_byte(at, byte);
}

// Inlined where the buffer drains; called where a byte arrives to free mechanics.
template <class Model>
[[gnu::always_inline]] inline void SerialPlotter<Model>::mechanics_take(double at,
                                                                        std::uint8_t byte) {
  plotter_.put(byte);
  mechanics_ = at + plotter_.take_time();
  if (plotter_.answered()) [[unlikely]]
    pass_answer(at);
}

template <class Model>
void SerialPlotter<Model>::take(double at, std::uint8_t byte) {
  mechanics_take(at, byte);
}

template <class Model>
void SerialPlotter<Model>::pass_answer(double at) {
  send_back(plotter_.take_answer(), at);
}

template <class Model>
inline void SerialPlotter<Model>::take_front(double at) {
  // Bytes that cost no time and give no answer leave the mechanics free at
  // `at`, so that the next, there by then, is taken at `at` too: such a run
  // goes to the model in one loop, up to and with the byte that costs time.
  if constexpr (requires { plotter_.busy(); }) {
    const std::uint8_t* bytes = buffer_.front_bytes();
    const std::size_t most = buffer_.arrived_by(at, max_run);
    std::size_t n = 0;
    do plotter_.put(bytes[n++]);
    while (n < most && !plotter_.busy());
    buffer_.pop_front(n);
    mechanics_ = at + plotter_.take_time();
    if (plotter_.answered()) [[unlikely]]
      pass_answer(at);
  } else {
    const std::uint8_t byte = buffer_.front_byte();
    buffer_.pop_front();
    mechanics_take(at, byte);
  }
}

template <class Model>
void SerialPlotter<Model>::drain(double now) {
  double at = std::max(mechanics_, buffer_.front_time());
  do {
    take_front(at);
    if (buffer_.empty()) return;
    at = std::max(mechanics_, buffer_.front_time());
  } while (at <= now);
}

template <class Model>
bool SerialPlotter<Model>::take_next() {
  if (buffer_.empty()) return false;
  const double at = std::max(mechanics_, buffer_.front_time());
  take_front(at);
  now_ = std::max(now_, at);
  return true;
}

template <class Model>
bool SerialPlotter<Model>::settle_line() {
  catch_up(now_);
  const std::size_t free = free_bytes();
  if (raised_ && free < low_)
    raised_ = false;
  else if (!raised_ && free >= high_)
    raised_ = true;
  set_surely_up();
  return raised_;
}

template <class Model>
void SerialPlotter<Model>::wait_until_ready() {
  while (!ready() && take_next()) {
  }
}

template <class Model>
int SerialPlotter<Model>::answer() {
  catch_up(now_);
  while (replies_.empty() && take_next()) {
  }
  if (replies_.empty()) {
    // Nothing came while the mechanics finished their work.
    now_ = std::max(now_, mechanics_);
    return -1;
  }
  auto [at, byte] = replies_.front();
  replies_.pop_front();
  now_ = std::max(now_, at);
  return byte;
}

template <class Model>
void SerialPlotter<Model>::end() {
  while (!buffer_.empty()) take_front(std::max(mechanics_, buffer_.front_time()));
  plotter_.end();
  mechanics_ += plotter_.take_time();
  plotter_.take_answer();
}

}  // namespace pc::plot
