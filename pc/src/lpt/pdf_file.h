// The printer's sheets as one PDF document: each page the paper at its true
// size, the dots a 1-bit image at the printer's 360 pixels per inch, shown
// without smoothing. The PDF library is loaded on first use, through the
// module plotsuite-pdf.so (lpt/pdf_module.cpp).
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "paper.h"

struct PlotsuitePdf;
struct PlotsuitePdfApi;

namespace pc::lpt {

class PdfWriter {
 public:
  // A document written to out; null when the PDF library cannot be loaded
  // (error says why).
  static std::unique_ptr<PdfWriter> open(std::FILE* out, std::string& error);
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  bool page(const print::Sheet& sheet, std::string& error);
  // The end of the document; out then holds all of it (not yet flushed).
  bool end(std::string& error);
  int pages() const { return pages_; }

 private:
  PdfWriter(const PlotsuitePdfApi* api, std::FILE* out);
  static int write(void* self, const unsigned char* data, unsigned length);
  bool failed(std::string& error, const char* why);
  const PlotsuitePdfApi* api_;
  std::FILE* out_;
  PlotsuitePdf* doc_ = nullptr;
  int errno_ = 0;  // of the first write that failed
  int pages_ = 0;
};

// Checks that the PDF library can be loaded; error says why not.
bool pdf_available(std::string& error);

// All sheets of the run as one PDF file at path, made beside it and given
// its name when the printer finishes; nothing at all if a page failed or
// nothing was printed. Reasons name the path.
std::unique_ptr<print::PageSink> pdf_file(std::string path);

}  // namespace pc::lpt
