#include "lpt/spooler.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/ctrl_break.h"
#include "host/loadable.h"
#include "lpt/cups_module.h"
#include "lpt/pdf_file.h"

namespace pc::lpt {

namespace {

const PlotsuiteCupsApi* load(std::string& error) {
  return host::module_api<PlotsuiteCupsApi>("plotsuite-cups.so", "plotsuite_cups_api",
                                            kCupsApiVersion, error);
}

// The document is made in memory (nothing is left behind on any way out)
// and handed over whole at the end.
class SpoolerJob final : public print::PageSink {
 public:
  SpoolerJob(const PlotsuiteCupsApi* api, std::string printer)
      : api_(api), printer_(std::move(printer)) {}
  ~SpoolerJob() override {
    writer_.reset();
    if (file_) std::fclose(file_);
  }
  bool page(int, const print::Sheet& sheet, std::string& error) override {
    if (!writer_) {
      int fd = ::memfd_create("plotsuite-lpt1", MFD_CLOEXEC);
      file_ = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
      if (!file_) {
        const int why = errno;
        if (fd >= 0) ::close(fd);
        return failed(error, std::strerror(why));
      }
      writer_ = PdfWriter::open(file_, error);
      if (!writer_) return failed(error, error);
    }
    return writer_->page(sheet, error) || failed(error, error);
  }
  bool finish(std::string& error) override {
    if (!writer_) return true;  // nothing printed: no job
    if (!writer_->end(error)) return failed(error, error);
    if (std::fflush(file_) != 0) return failed(error, std::strerror(errno));
    char why[512] = "";
    if (api_->print(printer_.c_str(), ::fileno(file_), program_invocation_short_name, why,
                    sizeof why) > 0)
      return true;
    error = "cups:" + printer_ + ": the print spooler did not take the job: " + why;
    return false;
  }

 private:
  bool failed(std::string& error, std::string why) {
    error = "cups:" + printer_ + ": cannot make the printed copy: " + why;
    return false;
  }
  const PlotsuiteCupsApi* api_;
  std::string printer_;  // the spooler's name for it
  std::FILE* file_ = nullptr;
  std::unique_ptr<PdfWriter> writer_;
};

}  // namespace

bool spooler_setting(const std::string& setting, std::string& printer) {
  if (setting.compare(0, 5, "cups:") != 0) return false;
  printer = setting.substr(5);
  return true;
}

std::unique_ptr<print::PageSink> spooler_job(const std::string& printer, std::string& error) {
  const PlotsuiteCupsApi* api = load(error);
  if (!api || !pdf_available(error)) return nullptr;
  char name[256] = "", why[512] = "";
  // A Ctrl-C typed while the spooler is asked ends the wait, and is acted on
  // at the program's next DOS point.
  int (*stopped)() = [] { return dos::ctrl_break::pending() ? 1 : 0; };
  if (!api->find(printer.empty() ? nullptr : printer.c_str(), name, sizeof name, why, sizeof why,
                 stopped)) {
    error = why;
    return nullptr;
  }
  return std::make_unique<SpoolerJob>(api, name);
}

}  // namespace pc::lpt
