// What PC_LPT1 names: the emulated Epson printer for a .png path (a page a
// file) or a .pdf path (one document), the system's printer for cups: or
// cups:NAME, the raw byte stream for anything else.
#include <memory>

#include "board/devices.h"
#include "board/reports.h"
#include "escp_printer.h"
#include "host/raw_sink.h"
#include "host/suffix.h"
#include "lpt/pdf_file.h"
#include "lpt/png_pages.h"
#include "lpt/settings.h"
#include "lpt/spooler.h"

namespace pc {

namespace {

constexpr std::uint8_t kReady = 0x90;    // not busy, selected
constexpr std::uint8_t kIoError = 0x08;  // the status from the first failure on
constexpr std::uint8_t kTimeOut = 0x01;
// As long as a PC BIOS waits for a busy printer before it gives up.
constexpr double kBusyTimeout = 20.0;

// A raw stream that fails is the printer's failure; paper that cannot be
// written is output lost.
void report_failure(const std::string& what) {
  report_device("PC_LPT1: " + what + "; the printer reports an I/O error from now on");
}
// While the program runs, it sees the failure in the status; at the end
// the message alone says what was lost.
bool paper_out = false;
void report_lost_page(const std::string& what) {
  report_lost("PC_LPT1: " + what +
              (paper_out ? "" : "; the printer reports an I/O error from now on"));
}

class RawPrinter final : public Printer {
 public:
  explicit RawPrinter(std::unique_ptr<RawSink> sink) : sink_(std::move(sink)) {
    sink_->set_report(report_failure);
    sink_->set_timeout(kBusyTimeout);
  }
  // A status read also pushes out what is buffered, so a full disk shows in it.
  std::uint8_t status() override {
    sink_->flush();
    return state();
  }
  std::uint8_t print(std::uint8_t byte) override {
    sink_->put(byte);
    return state();
  }
  // The INIT line resets the printer; it puts no byte on the data lines.
  std::uint8_t initialise() override { return status(); }
  void finish() override { sink_->flush(); }

 private:
  std::uint8_t state() const {
    if (!sink_->failed()) return kReady;
    return sink_->timed_out() ? kIoError | kTimeOut : kIoError;
  }
  std::unique_ptr<RawSink> sink_;
};

escp::PaperSize paper_size() { return lpt::paper(); }

class EpsonPrinter final : public Printer {
 public:
  explicit EpsonPrinter(std::unique_ptr<escp::PageSink> output)
      : paper_(std::move(output), report_lost_page, paper_size()) {}
  std::uint8_t status() override { return paper_.failed() ? kIoError : kReady; }
  std::uint8_t print(std::uint8_t byte) override {
    paper_.put(byte);
    return status();
  }
  std::uint8_t initialise() override {
    paper_.initialise();
    return status();
  }
  void finish() override {
    paper_out = true;
    paper_.finish();
  }

 private:
  escp::Printer paper_;
};

}  // namespace

std::unique_ptr<Printer> open_printer(const std::string& path) {
  if (path.empty()) return nullptr;
  std::string error, spooler_printer;
  if (lpt::spooler_setting(path, spooler_printer)) {
    auto job = lpt::spooler_job(spooler_printer, error);
    if (!job) {
      std::string who = spooler_printer.empty() ? "the system's default printer"
                                                : "the system's printer " + spooler_printer;
      report_device("PC_LPT1: " + who + ": " + error + "; no printer attached");
      return nullptr;
    }
    return std::make_unique<EpsonPrinter>(std::move(job));
  }
  if (has_suffix(path, ".png")) {
    if (!lpt::can_print_to(path, error)) {
      report_lost("PC_LPT1: " + error + "; no printer attached");
      return nullptr;
    }
    return std::make_unique<EpsonPrinter>(lpt::png_pages(path));
  }
  if (has_suffix(path, ".pdf")) {
    if (!lpt::can_print_to(path, error)) {
      report_lost("PC_LPT1: " + error + "; no printer attached");
      return nullptr;
    }
    if (!lpt::pdf_available(error)) {
      report_lost("PC_LPT1: " + path + ": PDF cannot be written: " + error +
                  "; no printer attached");
      return nullptr;
    }
    return std::make_unique<EpsonPrinter>(lpt::pdf_file(path));
  }
  auto sink = RawSink::open(path, error);
  if (!sink) {
    report_device("PC_LPT1: " + error + "; no printer attached");
    return nullptr;
  }
  return std::make_unique<RawPrinter>(std::move(sink));
}

}  // namespace pc
