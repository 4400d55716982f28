#include "plotter_line.h"

#include <cstring>

namespace pc::plot {

Line::Line(const LineConfig& config)
    : config_(config), buffer_(std::max<std::size_t>(1, config.buffer)) {
  if (config_.buffer < 1) config_.buffer = 1;
  low_ = std::min(handshake_margin, std::max<std::size_t>(1, config_.buffer / 4));
  // Raised again once half the buffer is free, so that the line is not
  // dropped and raised for every byte.
  high_ = std::min(config_.buffer, std::max(low_, config_.buffer / 2));
  set_surely_up();
}

void Line::set_line(const SerialLine& line) {
  if (line.baud > 0) byte_time_ = double(line.bits_per_character()) / line.baud;
}

// A byte of a device-control instruction, or the one after an escape that
// turned out not to begin one.
void Line::receive_escape(double at, std::uint8_t byte) {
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

void Line::device_control(std::uint8_t byte) {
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
void Line::send_back(const std::string& text, double at) {
  replies_.clear();
  double t = at;
  for (char c : text) {
    t += byte_time_;
    replies_.emplace_back(t, std::uint8_t(c));
  }
}

Figures Line::figures_of(const Language& model) const {
  Figures f = model.figures();
  f.seconds = any_ ? std::max(line_free_, mechanics_) : 0;
  f.bytes_lost = lost_;
  return f;
}

}  // namespace pc::plot
