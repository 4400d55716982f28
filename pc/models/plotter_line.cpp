#include "plotter_line.h"

#include <cstring>

namespace pc::plot {

Line::Line(const LineConfig& config)
    : config_(config), buffer_(std::max<std::size_t>(1, config.buffer)) {
  if (config_.buffer < 1) config_.buffer = 1;
  set_thresholds();
}

void Line::set_thresholds() {
  low_ = std::min(handshake_margin, std::max<std::size_t>(1, config_.buffer / 4));
  // Raised again once half the buffer is free, so that the line is not
  // dropped and raised for every byte.
  high_ = std::min(config_.buffer, std::max(low_, config_.buffer / 2));
  set_surely_up();
}

void Line::take_model_buffer(std::size_t bytes) {
  config_.buffer = std::max<std::size_t>(1, bytes);
  buffer_ = ByteRing(config_.buffer);
  set_thresholds();
}

void Line::resize_buffer(std::size_t bytes) {
  config_.buffer = std::clamp(bytes, std::max<std::size_t>(1, buffer_.size()), buffer_.capacity());
  set_thresholds();
}

void Line::set_line(const SerialLine& line) {
  if (line.baud > 0) byte_time_ = double(line.bits_per_character()) / line.baud;
}

void Line::receive_special(double at, std::uint8_t byte) {
  if (!escape_ && byte != 0x1B) {
    // Programmed off: HP-GL is not taken.
    return;
  }
  escape_ = true;
  Language& model = language();
  const Control c = model.control(byte, *this);
  if (model.answered()) send_back(model.take_answer(), now_);
  if (c != Control::more) escape_ = false;
  special_ = escape_ || !on_;
  if (c == Control::escape_and_data && on_) buffer_byte(at, 0x1B);
  if (c == Control::data || c == Control::escape_and_data) {
    // The byte that ended it may begin the next one.
    if (byte == 0x1B || !on_)
      receive_special(at, byte);
    else
      buffer_byte(at, byte);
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
