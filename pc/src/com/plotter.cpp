// The emulated plotter on a serial port, the model PC_PLOTTER_MODEL names: a
// real one in modelled time (its buffer, handshake, line speed and
// mechanics), which draws what it is sent and hands over the drawing as an
// SVG file at power off, with a report on standard error of what the plot
// cost and of what it did not draw. Whether the file can be made is found out
// when the port is first used, before anything is sent; the file itself is
// made only at power off, so a program killed in the middle leaves no
// temporary file behind.
#include <cerrno>
#include <cstring>

#include "board/power.h"
#include "board/reports.h"
#include "com/plotter_settings.h"
#include "com/ports.h"
#include "com/svg_drawing.h"
#include "host/raw_sink.h"
#include "host/signals.h"
#include "host/whole_file.h"
#include "plotter_line.h"

namespace pc::serial {

namespace {

plot::LineConfig line_config() { return plotter_line(); }

class PlotterPort final : public SerialPort {
 public:
  explicit PlotterPort(std::string path)
      : path_(std::move(path)), plotter_(plotter_model().make_line(line_config(), drawing_)) {}

  std::uint16_t init(const SerialLine& line) override {
    plotter_->set_line(line);
    return status();
  }
  std::uint16_t send(std::uint8_t byte) override {
    if (failed_) return time_out;
    plotter_->receive(byte);
    return word();
  }
  std::uint16_t status() override {
    // The everyday answer: the line up with room to spare, nothing to wait for.
    if (!failed_ && !found_down_ && drawing_.ok() && plotter_->surely_ready()) {
      detail::modelled_wait = false;
      return shift_empty | holding_empty | data_ready | dsr | cts;
    }
    return status_otherwise();
  }
  std::uint16_t receive() override {
    if (failed_) return time_out;
    int byte = plotter_->answer();
    return byte < 0 ? time_out : std::uint16_t(byte);
  }
  void finish() override {
    if (failed_) return;
    host::HoldSignals hold;
    plotter_->end();
    // Only asked questions (by a probe): nothing drawn, an earlier drawing kept.
    plot::Language& model = plotter_->language();
    if (!model.instructed()) return;
    // The report and the drawing's metadata: what the plot cost up to its end.
    const std::string figures = plotter_->figures().text();
    report_setting(path_ + ": plotter: " + figures);
    // What the model does not know is said as hpgl_view says it.
    if (const std::string skipped = model.not_drawn(); !skipped.empty())
      report_device(path_ + ": plotter: not drawn: " + skipped);
    std::string error;
    auto file = host::WholeFile::create(path_, error);
    if (!file) {
      report_lost(path_ + ": " + error + "; the drawing is lost");
      return;
    }
    std::FILE* out = file->stream();
    model.flush_ink();
    if (!out || !drawing_.write(out, model.sheet(), figures)) {
      error = drawing_.ok() ? host::write_failure(errno) : drawing_.error();
      report_lost(path_ + ": " + error + "; the drawing is lost");
    } else if (!file->commit(error)) {
      report_lost(path_ + ": write error: " + error + "; the drawing is lost");
    }
    // An uncommitted drawing leaves nothing behind.
  }

 private:
  // A sender that found the handshake down and asks again has waited: in
  // modelled time, as long as the mechanics took to drain the buffer.
  [[gnu::noinline]] std::uint16_t status_otherwise() {
    if (failed_) {
      found_down_ = detail::modelled_wait = false;
      return time_out;
    }
    if (found_down_) plotter_->wait_until_ready();
    std::uint16_t w = word();
    found_down_ = !failed_ && (w & (dsr | cts)) == 0;
    detail::modelled_wait = found_down_;
    return w;
  }
  // Always data ready, as the programs expect of a plotter that is switched
  // on. Called while the port has not failed.
  std::uint16_t word() {
    if (!drawing_.ok()) [[unlikely]] {
      fail(drawing_.error());
      return time_out;
    }
    return std::uint16_t(shift_empty | holding_empty | data_ready |
                         (plotter_->ready() ? dsr | cts : 0));
  }
  // Out of the way of the calls made for every byte.
  [[gnu::cold, gnu::noinline]] void fail(const std::string& why) {
    failed_ = true;
    report_lost(path_ + ": plotter: " + why + "; the serial port now reports time-out");
  }

  std::string path_;
  SvgDrawing drawing_;  // before the plotter that draws on it
  std::unique_ptr<plot::Line> plotter_;
  bool failed_ = false;
  bool found_down_ = false;
};

}  // namespace

std::unique_ptr<SerialPort> open_plotter(const std::string& path) {
  std::string error;
  if (host::missing_device(path)) {
    report_setting(path + ": no such device; no plotter there");
    return nullptr;
  }
  if (!host::can_create(path, error)) {
    const bool dangling = error == host::not_through_dangling;
    report_lost(path + ": " +
                (dangling ? "" : "cannot create a file in " + host::folder_of(path) + ": ") +
                error + "; no plotter there");
    return nullptr;
  }
  return std::make_unique<PlotterPort>(path);
}

}  // namespace pc::serial
