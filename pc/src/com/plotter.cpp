// The emulated HP-GL plotter on a serial port: always ready, it draws what it
// is sent and hands over the drawing as an SVG file at power off. Whether the
// file can be made is found out when the port is first used, before anything
// is sent; the file itself is made only at power off, so a program killed in
// the middle leaves no temporary file behind.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "com/ports.h"
#include "host/file_out.h"
#include "hpgl_plotter.h"
#include "pc/machine.h"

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
    file_out::HoldSignals hold;
    plotter_.end();
    std::string target = file_out::link_target(path_), error;
    if (file_out::is_special(target)) {
      std::FILE* f = std::fopen(target.c_str(), "w");
      bool ok = f && plotter_.write_svg(f);
      ok = ok && std::fflush(f) == 0 && !std::ferror(f);
      int err = errno;
      if (f && std::fclose(f) != 0 && ok) ok = false, err = errno;
      if (!ok)
        report_setting(path_ + ": " + (plotter_.ok() ? std::strerror(err) : plotter_.error()) +
                       "; the drawing is lost");
      return;
    }
    auto file = hpgl::AtomicFile::create(target, error);
    if (!file)
      report_setting(error + "; the drawing is lost");
    else if (!plotter_.write_svg(file->stream()))
      report_setting(path_ + ": " + (plotter_.ok() ? "write error" : plotter_.error()) +
                     "; the drawing is lost");
    else if (!file->commit(error))
      report_setting(error + "; the drawing is lost");
    // An uncommitted drawing leaves nothing behind.
  }

 private:
  void fail(const std::string& why) {
    failed_ = true;
    report_setting(path_ + ": plotter: " + why + "; the serial port now reports time-out");
  }

  std::string path_;
  hpgl::Plotter plotter_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<SerialPort> open_plotter(const std::string& path) {
  std::string target = file_out::link_target(path), error;
  if (file_out::is_special(target)) {
    if (::access(target.c_str(), W_OK) != 0) {
      report_setting(path + ": " + std::strerror(errno) + "; no plotter there");
      return nullptr;
    }
  } else if (!hpgl::AtomicFile::create(target, error)) {  // made and dropped: a probe
    report_setting(error + "; no plotter there");
    return nullptr;
  }
  return std::make_unique<PlotterPort>(path);
}

}  // namespace pc::serial
