/*
 * Turns printed sheets into one PDF, drawn by a C module that is loaded at run time. The first
 * page creates the output file and a PdfWriter on its stream; the module then hands its bytes back
 * through a write callback into that stream. The first failing errno is remembered and takes
 * precedence over the module's own reason. Finishing ends the document before committing the file,
 * since the closing bytes must be in the stream first.
 */
#include "lpt/pdf_file.h"

#include <cerrno>
#include <cstring>

#include "host/loadable.h"
#include "host/raw_sink.h"
#include "host/signals.h"
#include "host/whole_file.h"
#include "lpt/pdf_module.h"

namespace pc::lpt {

namespace {

const PlotsuitePdfApi* load(std::string& error) {
  return host::module_api<PlotsuitePdfApi>("plotsuite-pdf.so", "plotsuite_pdf_api", kPdfApiVersion,
                                           error);
}

const unsigned char* sheet_row(const void* sheet, int y) {
  return static_cast<const print::Sheet*>(sheet)->row(y);
}

class PdfFile final : public print::PageSink {
 public:
  explicit PdfFile(std::string path) : path_(std::move(path)) {}
  bool page(int, const print::Sheet& sheet, std::string& error) override {
    // Nothing is created until a page arrives; if opening fails, writer_ stays null, so a further
    // page tries again.
    if (!writer_) {
      host::HoldSignals hold;
      file_ = host::WholeFile::create(path_, error);
      std::FILE* f = file_ ? file_->stream() : nullptr;
      if (file_ && !f) error = std::strerror(errno ? errno : EIO);
      if (f) writer_ = PdfWriter::open(f, error);
      if (!writer_) return failed(error);
    }
    return writer_->page(sheet, error) || failed(error);
  }
  bool finish(std::string& error) override {
    if (!writer_) return true;  // nothing printed: no document
    host::HoldSignals hold;
    return (writer_->end(error) && file_->commit(error)) || failed(error);
  }

 private:
  bool failed(std::string& error) {
    error = path_ + ": cannot write the printed copy: " + error;
    return false;
  }
  std::string path_;
  std::unique_ptr<host::WholeFile> file_;  // dropped unless committed
  // Declared after file_ so that it is destroyed first: its destructor may still write the
  // document's end to file_'s stream.
  std::unique_ptr<PdfWriter> writer_;
};

}  // namespace

bool pdf_available(std::string& error) { return load(error) != nullptr; }

std::unique_ptr<PdfWriter> PdfWriter::open(std::FILE* out, std::string& error) {
  const PlotsuitePdfApi* api = load(error);
  if (!api) return nullptr;
  return std::unique_ptr<PdfWriter>(new PdfWriter(api, out));
}

PdfWriter::PdfWriter(const PlotsuitePdfApi* api, std::FILE* out) : api_(api), out_(out) {
  doc_ = api_->begin(write, this);
}

PdfWriter::~PdfWriter() {
  char ignored[8];
  if (doc_) api_->end(doc_, ignored, sizeof ignored);
}

int PdfWriter::write(void* self, const unsigned char* data, unsigned length) {
  auto* w = static_cast<PdfWriter*>(self);
  // Once a write has failed, later ones are refused, so no bytes land after a gap.
  if (w->errno_) return 0;
  errno = 0;
  if (std::fwrite(data, 1, length, w->out_) == length) return 1;
  w->errno_ = errno ? errno : EIO;
  return 0;
}

bool PdfWriter::failed(std::string& error, const char* why) {
  error = errno_ ? host::write_failure(errno_) : why;
  return false;
}

bool PdfWriter::page(const print::Sheet& sheet, std::string& error) {
  char why[128] = "";
  if (!doc_ || !api_->page(doc_, sheet.width(), sheet.height(), print::kDpi, sheet_row, &sheet, why,
                           sizeof why))
    return failed(error, why);
  ++pages_;
  return true;
}

bool PdfWriter::end(std::string& error) {
  char why[128] = "";
  PlotsuitePdf* doc = doc_;
  // Cleared before the call because the module's end frees the document; the destructor would
  // otherwise end it a second time.
  doc_ = nullptr;
  if (!doc || !api_->end(doc, why, sizeof why)) return failed(error, why);
  return errno_ == 0 || failed(error, why);
}

std::unique_ptr<print::PageSink> pdf_file(std::string path) {
  return std::make_unique<PdfFile>(std::move(path));
}

}  // namespace pc::lpt
