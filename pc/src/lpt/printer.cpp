// What PC_LPT1 names, its end chosen from one table by the path: an emulated
// printer whose pages go to PNG files for a .png path (a page a file), to one
// document for a .pdf path, to the system's printer for cups: or cups:NAME;
// the raw byte stream for anything else. Which model prints, the ends never know.
#include "lpt/printer.h"

#include <memory>

#include "board/reports.h"
#include "host/raw_sink.h"
#include "host/suffix.h"
#include "host/whole_file.h"
#include "lpt/pdf_file.h"
#include "lpt/png_pages.h"
#include "lpt/settings.h"
#include "lpt/spooler.h"
#include "printer_model.h"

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

print::PaperSize paper_size() { return lpt::paper(); }

// The model that prints: the table's first until a setting chooses one.
const print::ModelRow& printer_model() { return print::models().front(); }

class EmulatedPrinter final : public Printer {
 public:
  explicit EmulatedPrinter(std::unique_ptr<print::PageSink> output)
      : model_(printer_model().make(std::move(output), report_lost_page, paper_size())) {
    model_->set_charset(lpt::charset());
  }
  std::uint8_t status() override { return model_->failed() ? kIoError : kReady; }
  std::uint8_t print(std::uint8_t byte) override {
    model_->put(byte);
    return status();
  }
  std::uint8_t initialise() override {
    model_->initialise();
    return status();
  }
  void finish() override {
    paper_out = true;
    model_->finish();
    // What fell off the paper or was not understood, once, after the pages.
    for (const std::string& remark : model_->remarks()) report_device("PC_LPT1: " + remark);
  }

 private:
  std::unique_ptr<print::Model> model_;
};

// The system's printer: cups: or cups:NAME.
bool names_spooler(const std::string& path) {
  std::string printer;
  return lpt::spooler_setting(path, printer);
}
std::unique_ptr<Printer> open_spooler(const std::string& path) {
  std::string error, printer;
  lpt::spooler_setting(path, printer);
  auto job = lpt::spooler_job(printer, error);
  if (!job) {
    std::string who =
        printer.empty() ? "the system's default printer" : "the system's printer " + printer;
    report_device("PC_LPT1: " + who + ": " + error + "; no printer attached");
    return nullptr;
  }
  return std::make_unique<EmulatedPrinter>(std::move(job));
}

// Whether pages may go to the file: a name missing in /dev is a printer that
// is absent, and no file is made there; one that cannot be made is output lost.
bool pages_may_go_to(const std::string& path, std::string& error) {
  if (host::missing_device(path)) {
    report_setting("PC_LPT1: " + path + ": no such device; no printer attached");
    return false;
  }
  if (!lpt::can_print_to(path, error)) {
    report_lost("PC_LPT1: " + error + "; no printer attached");
    return false;
  }
  return true;
}

bool names_png(const std::string& path) { return has_suffix(path, ".png"); }
std::unique_ptr<Printer> open_png(const std::string& path) {
  std::string error;
  if (!pages_may_go_to(path, error)) return nullptr;
  return std::make_unique<EmulatedPrinter>(lpt::png_pages(path));
}

bool names_pdf(const std::string& path) { return has_suffix(path, ".pdf"); }
std::unique_ptr<Printer> open_pdf(const std::string& path) {
  std::string error;
  if (!pages_may_go_to(path, error)) return nullptr;
  if (!lpt::pdf_available(error)) {
    report_lost("PC_LPT1: " + path + ": PDF cannot be written: " + error + "; no printer attached");
    return nullptr;
  }
  return std::make_unique<EmulatedPrinter>(lpt::pdf_file(path));
}

// A file, or a device such as a USB printer.
bool names_any(const std::string&) { return true; }
std::unique_ptr<Printer> open_raw(const std::string& path) {
  std::string error;
  auto sink = RawSink::open(path, error);
  if (!sink) {
    report_device("PC_LPT1: " + error + "; no printer attached");
    return nullptr;
  }
  return std::make_unique<RawPrinter>(std::move(sink));
}

// The ends of the port, each a test of the path and the printer made for it
// (null when it cannot be opened, said once); the first whose test passes.
struct End {
  bool (*names)(const std::string& path);
  std::unique_ptr<Printer> (*open)(const std::string& path);
};
constexpr End kEnds[] = {
    {names_spooler, open_spooler},
    {names_png, open_png},
    {names_pdf, open_pdf},
    {names_any, open_raw},
};

}  // namespace

std::unique_ptr<Printer> open_printer(const std::string& path) {
  if (path.empty()) return nullptr;
  for (const End& end : kEnds)
    if (end.names(path)) return end.open(path);
  return nullptr;
}

}  // namespace pc
