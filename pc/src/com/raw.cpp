// A serial port whose far end is a file or a device that is not a terminal:
// every byte sent goes to it unchanged, and it is always ready.
#include <memory>

#include "board/reports.h"
#include "com/ports.h"
#include "com/settings.h"
#include "host/raw_sink.h"

namespace pc::serial {

namespace {

class RawPort final : public SerialPort {
 public:
  explicit RawPort(std::unique_ptr<RawSink> sink) : sink_(std::move(sink)) {
    sink_->set_report([](const std::string& what) {
      report_setting(what + "; the serial port now reports time-out");
    });
    // A FIFO or device that stops taking bytes fails after the plotter's wait,
    // instead of holding the sender for ever.
    sink_->set_timeout(serial::wait_seconds());
  }
  std::uint16_t init(const SerialLine&) override { return status(); }
  std::uint16_t send(std::uint8_t byte) override {
    if (!sink_->failed()) sink_->put(byte);
    return status();
  }
  std::uint16_t status() override { return sink_->failed() ? time_out : always_ready; }
  void finish() override { sink_->flush(); }

 private:
  std::unique_ptr<RawSink> sink_;
};

}  // namespace

std::unique_ptr<SerialPort> open_raw(const std::string& path) {
  std::string error;
  auto sink = RawSink::open(path, error);
  if (!sink) {
    report_setting(error + "; no serial port there");
    return nullptr;
  }
  return std::make_unique<RawPort>(std::move(sink));
}

}  // namespace pc::serial
