// The emulated HP-GL plotter on a serial port: always ready, it draws what it
// is sent and hands over the drawing as an SVG file at power off. The file is
// prepared when the port is first used, so a path that cannot be written is
// found out before anything is sent.
#include "pc/machine.h"
#include "plotter_hpgl.h"
#include "serial_ports.h"

namespace pc::serial {

namespace {

class PlotterPort final : public SerialPort {
 public:
  PlotterPort(std::string path, std::unique_ptr<hpgl::AtomicFile> file)
      : path_(std::move(path)), file_(std::move(file)) {}

  std::uint16_t init(std::uint8_t) override { return status(); }
  std::uint16_t send(std::uint8_t byte) override {
    if (!failed_) plotter_.put(byte);
    return status();
  }
  std::uint16_t status() override {
    if (!failed_ && !plotter_.ok()) fail(plotter_.error());
    return failed_ ? time_out : always_ready;
  }
  void finish() override {
    if (failed_) return;
    plotter_.end();
    std::string error;
    if (!plotter_.write_svg(file_->stream()))
      report_setting(path_ + ": " + (plotter_.ok() ? "write error" : plotter_.error()) +
                     "; the drawing is lost");
    else if (!file_->commit(error))
      report_setting(error + "; the drawing is lost");
    file_.reset();  // an uncommitted drawing leaves nothing behind
  }

 private:
  void fail(const std::string& why) {
    failed_ = true;
    report_setting(path_ + ": plotter: " + why + "; the serial port now reports time-out");
  }

  std::string path_;
  std::unique_ptr<hpgl::AtomicFile> file_;
  hpgl::Plotter plotter_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<SerialPort> open_plotter(const std::string& path) {
  std::string error;
  auto file = hpgl::AtomicFile::create(path, error);
  if (!file) {
    report_setting(error + "; no plotter there");
    return nullptr;
  }
  return std::make_unique<PlotterPort>(path, std::move(file));
}

}  // namespace pc::serial
