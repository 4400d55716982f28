// What the PDF module (plotsuite-pdf.so, built against cairo) offers: the
// sheets of the printer as the pages of one PDF document. Plain C types, so
// that the module and its user need agree on nothing else.
#pragma once

extern "C" {

struct PlotsuitePdf;

struct PlotsuitePdfApi {
  int version;  // kPdfApiVersion
  // A document whose bytes go to write, which returns 0 when they could not
  // be written.
  PlotsuitePdf* (*begin)(int (*write)(void* closure, const unsigned char* data, unsigned length),
                         void* closure);
  // A page of width x height pixels at dpi: row(image, y) gives row y, bit 7
  // of the first byte the leftmost pixel, 1 a dot; null for a row without one.
  int (*page)(PlotsuitePdf* doc, int width, int height, int dpi,
              const unsigned char* (*row)(const void* image, int y), const void* image, char* error,
              unsigned error_size);
  // Writes the end of the document and frees it; 0 with the reason when the
  // document is not whole.
  int (*end)(PlotsuitePdf* doc, char* error, unsigned error_size);
};

const PlotsuitePdfApi* plotsuite_pdf_api(void);
}

constexpr int kPdfApiVersion = 1;
