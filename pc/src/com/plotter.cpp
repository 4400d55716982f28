// The emulated HP-GL plotter on a serial port: always ready, it draws what it
// is sent and hands over the drawing as an SVG file at power off. Whether the
// file can be made is found out when the port is first used, before anything
// is sent; the file itself is made only at power off, so a program killed in
// the middle leaves no temporary file behind.
#include <cerrno>
#include <cstring>

#include "com/ports.h"
#include "host/signals.h"
#include "host/whole_file.h"
#include "hpgl_plotter.h"
#include "machine.h"

namespace pc::serial {

namespace {

class PlotterPort final : public SerialPort {
 public:
  explicit PlotterPort(std::string path) : path_(std::move(path)) {}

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
    host::HoldSignals hold;
    plotter_.end();
    std::string error;
    auto file = host::WholeFile::create(path_, error);
    if (!file) {
      report_lost(path_ + ": " + error + "; the drawing is lost");
      return;
    }
    std::FILE* out = file->stream();
    if (!out || !plotter_.write_svg(out)) {
      error = plotter_.ok() ? std::strerror(errno ? errno : EIO) : plotter_.error();
      report_lost(path_ + ": " + error + "; the drawing is lost");
    } else if (!file->commit(error)) {
      report_lost(path_ + ": write error: " + error + "; the drawing is lost");
    }
    // An uncommitted drawing leaves nothing behind.
  }

 private:
  void fail(const std::string& why) {
    failed_ = true;
    report_lost(path_ + ": plotter: " + why + "; the serial port now reports time-out");
  }

  std::string path_;
  hpgl::Plotter plotter_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<SerialPort> open_plotter(const std::string& path) {
  std::string error;
  if (!host::can_create(path, error)) {
    report_lost(path + ": cannot create a file in " + host::folder_of(path) + ": " + error +
                "; no plotter there");
    return nullptr;
  }
  return std::make_unique<PlotterPort>(path);
}

}  // namespace pc::serial
