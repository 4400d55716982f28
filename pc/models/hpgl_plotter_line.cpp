#include "hpgl_plotter_line.h"

#include <algorithm>
#include <cstring>

namespace pc::hpgl {

SerialPlotter::SerialPlotter(const LineConfig& config, Drawing& drawing)
    : config_(config),
      plotter_(drawing, config.paper),
      buffer_(std::max<std::size_t>(1, config.buffer)) {
  if (config_.buffer < 1) config_.buffer = 1;
  low_ = std::min(handshake_margin, std::max<std::size_t>(1, config_.buffer / 4));
  // Raised again once half the buffer is free, so that the line is not
  // dropped and raised for every byte.
  high_ = std::min(config_.buffer, std::max(low_, config_.buffer / 2));
  set_surely_up();
}

void SerialPlotter::set_line(const SerialLine& line) {
  if (line.baud > 0) byte_time_ = double(line.bits_per_character()) / line.baud;
}

void SerialPlotter::receive(std::uint8_t byte) {
  any_ = true;
  const double at = std::max(now_, line_free_) + byte_time_;
  line_free_ = now_ = at;
  // The mechanics take what they can by then, out of line, so that a byte
  // they need not wait for costs no more than its own place.
  if (!buffer_.empty() && std::max(mechanics_, buffer_.front().first) <= at)
    return receive_after_drain(at, byte);
  place(at, byte);
}

void SerialPlotter::receive_after_drain(double at, std::uint8_t byte) {
  drain(at);
  place(at, byte);
}

inline void SerialPlotter::place(double at, std::uint8_t byte) {
  if (escape_ != 0 || byte == 0x1B) [[unlikely]]
    return receive_escape(at, byte);
  // The everyday byte: the buffer is empty and the mechanics are free, so
  // they take it as it arrives.
  if (buffer_.empty() && mechanics_ <= at) return take(at, byte);
  if (buffer_.size() < config_.buffer)
    buffer_.emplace_back(at, byte);
  else
    ++lost_;
}

// A byte of a device-control instruction, or the one after an escape that
// turned out not to begin one.
void SerialPlotter::receive_escape(double at, std::uint8_t byte) {
  if (escape_ == 1 && byte != '.') {
    // Not a device-control instruction: the escape goes to the buffer as it came.
    escape_ = 0;
    if (buffer_.size() < config_.buffer)
      buffer_.emplace_back(at, 0x1B);
    else
      ++lost_;
  }
  if (escape_ != 0 || byte == 0x1B) {
    device_control(byte);
    return;
  }
  if (buffer_.size() < config_.buffer)
    buffer_.emplace_back(at, byte);
  else
    ++lost_;
}

void SerialPlotter::device_control(std::uint8_t byte) {
  switch (escape_) {
    case 0:
      escape_ = 1;  // ESC
      return;
    case 1:
      escape_ = 2;  // ESC .
      return;
    case 2:
      escape_ = 0;
      if (byte == 'B')
        send_back(std::to_string(free_bytes()) + "\r", now_);
      else if (byte == 'L')
        send_back(std::to_string(config_.buffer) + "\r", now_);
      else if (byte == 'O')
        send_back(buffer_.empty() ? "8\r" : "0\r", now_);
      else if (byte == 'E')
        send_back("0\r", now_);
      else if (byte && std::strchr("@HIMNST", byte)) {
        escape_ = 3;  // parameters up to ':'
        escape_params_ = 0;
      }
      return;
    default:
      if (byte == ':' || ++escape_params_ > 80) escape_ = 0;
      return;
  }
}

// The plotter's output buffer holds one answer until the computer has read
// it; a new answer takes the place of what is left unread of the last one.
void SerialPlotter::send_back(const std::string& text, double at) {
  replies_.clear();
  double t = at;
  for (char c : text) {
    t += byte_time_;
    replies_.emplace_back(t, std::uint8_t(c));
  }
}

// Inlined where the buffer drains; called where a byte arrives to free mechanics.
[[gnu::always_inline]] inline void SerialPlotter::mechanics_take(double at, std::uint8_t byte) {
  plotter_.put(byte);
  mechanics_ = at + plotter_.take_time();
  if (plotter_.answered()) [[unlikely]]
    pass_answer(at);
}

void SerialPlotter::take(double at, std::uint8_t byte) { mechanics_take(at, byte); }

void SerialPlotter::pass_answer(double at) { send_back(plotter_.take_answer(), at); }

inline void SerialPlotter::take_front(double at) {
  const std::uint8_t byte = buffer_.front().second;
  buffer_.pop_front();
  mechanics_take(at, byte);
}

void SerialPlotter::drain(double now) {
  double at = std::max(mechanics_, buffer_.front().first);
  do {
    take_front(at);
    if (buffer_.empty()) return;
    at = std::max(mechanics_, buffer_.front().first);
  } while (at <= now);
}

bool SerialPlotter::take_next() {
  if (buffer_.empty()) return false;
  const double at = std::max(mechanics_, buffer_.front().first);
  take_front(at);
  now_ = std::max(now_, at);
  return true;
}

bool SerialPlotter::settle_line() {
  catch_up(now_);
  const std::size_t free = free_bytes();
  if (raised_ && free < low_)
    raised_ = false;
  else if (!raised_ && free >= high_)
    raised_ = true;
  set_surely_up();
  return raised_;
}

void SerialPlotter::wait_until_ready() {
  while (!ready() && take_next()) {
  }
}

int SerialPlotter::answer() {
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

void SerialPlotter::end() {
  while (!buffer_.empty()) take_front(std::max(mechanics_, buffer_.front().first));
  plotter_.end();
  mechanics_ += plotter_.take_time();
  plotter_.take_answer();
}

Figures SerialPlotter::figures() const {
  Figures f = plotter_.figures();
  f.seconds = any_ ? std::max(line_free_, mechanics_) : 0;
  f.bytes_lost = lost_;
  return f;
}

}  // namespace pc::hpgl
