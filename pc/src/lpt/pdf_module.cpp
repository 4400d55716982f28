// The PDF module: pages made with cairo, each sheet a 1-bit stencil image
// at the printer's resolution, painted black without smoothing.
#include "lpt/pdf_module.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <bit>
#include <cstdio>
#include <cstring>

// One document between begin and end. The surface stays null until the first page, whose size it
// needs. write and closure are still used by the finish in end, so both must stay valid until
// then.
struct PlotsuitePdf {
  int (*write)(void*, const unsigned char*, unsigned) = nullptr;
  void* closure = nullptr;
  cairo_surface_t* surface = nullptr;
};

namespace {

cairo_status_t put(void* closure, const unsigned char* data, unsigned int length) {
  auto* doc = static_cast<PlotsuitePdf*>(closure);
  return doc->write(doc->closure, data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

int fail(cairo_status_t status, char* error, unsigned size) {
  std::snprintf(error, size, "%s", cairo_status_to_string(status));
  return 0;
}

// cairo's 1-bit pixels fill 32-bit words from the word's low bit on a
// little-endian machine, from its high bit on a big-endian one.
struct Reversed {
  unsigned char bits[256];
  // For instance 0xC0, the two leftmost dots, has bits 7 and 6 set and becomes 0x01 | 0x02 = 0x03.
  constexpr Reversed() : bits() {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) bits[b] |= static_cast<unsigned char>(0x80 >> i);
  }
};
constexpr Reversed kReversed;

int page(PlotsuitePdf* doc, int width, int height, int dpi,
         const unsigned char* (*row)(const void*, int), const void* image, char* error,
         unsigned error_size) {
  // At 360 dpi a pixel is 0.2 points, so a sheet 3060 pixels wide gives a page of 612 points, or
  // 8.5 inches.
  const double points = 72.0 / dpi;
  if (!doc->surface) {
    doc->surface = cairo_pdf_surface_create_for_stream(put, doc, width * points, height * points);
    cairo_pdf_surface_set_metadata(doc->surface, CAIRO_PDF_METADATA_CREATOR, "plotsuite");
  } else {
    // The size may change only while nothing is drawn on the current page, which holds here
    // because the page before ended with cairo_show_page.
    cairo_pdf_surface_set_size(doc->surface, width * points, height * points);
  }
  if (cairo_surface_status(doc->surface) != CAIRO_STATUS_SUCCESS)
    return fail(cairo_surface_status(doc->surface), error, error_size);

  // Made at the first row that has dots. A blank sheet leaves it null and still becomes a page,
  // just without an image.
  cairo_surface_t* dots = nullptr;
  const int bytes = (width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    const unsigned char* from = row(image, y);
    if (!from) continue;
    if (!dots) {
      dots = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
      if (cairo_surface_status(dots) != CAIRO_STATUS_SUCCESS) {
        cairo_status_t status = cairo_surface_status(dots);
        cairo_surface_destroy(dots);
        return fail(status, error, error_size);
      }
      cairo_surface_flush(dots);
      // Rows skipped below as null are never copied, so they have to read as no dots already.
      std::memset(cairo_image_surface_get_data(dots), 0,
                  std::size_t(cairo_image_surface_get_stride(dots)) * height);
    }
    // Rows are placed by cairo's stride, which is padded to whole 32-bit words: 10 pixels are 2
    // bytes from the sheet but take 4 here.
    unsigned char* to =
        cairo_image_surface_get_data(dots) + std::size_t(y) * cairo_image_surface_get_stride(dots);
    if constexpr (std::endian::native == std::endian::little)
      for (int i = 0; i < bytes; ++i) to[i] = kReversed.bits[from[i]];
    else
      std::memcpy(to, from, std::size_t(bytes));
  }

  cairo_t* cr = cairo_create(doc->surface);
  if (dots) {
    // The pixels were written directly, so cairo must be told before it reads them.
    cairo_surface_mark_dirty(dots);
    // From here one unit is one pixel, which lets the mask be painted at its own size from the
    // origin.
    cairo_scale(cr, points, points);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(dots);
    cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
  }
  cairo_show_page(cr);
  // Read before the context is destroyed. Drawing errors show up here, while a write refused by
  // put is kept by the surface, hence the second look below.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (dots) cairo_surface_destroy(dots);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(doc->surface);
  return status == CAIRO_STATUS_SUCCESS ? 1 : fail(status, error, error_size);
}

PlotsuitePdf* begin(int (*write)(void*, const unsigned char*, unsigned), void* closure) {
  auto* doc = new PlotsuitePdf;
  doc->write = write;
  doc->closure = closure;
  return doc;
}

int end(PlotsuitePdf* doc, char* error, unsigned error_size) {
  int ok = 1;
  if (doc->surface) {
    // Finishing writes the rest of the document through put, so the status counts only after it
    // and must be read before the surface is released.
    cairo_surface_finish(doc->surface);
    cairo_status_t status = cairo_surface_status(doc->surface);
    if (status != CAIRO_STATUS_SUCCESS) ok = fail(status, error, error_size);
    cairo_surface_destroy(doc->surface);
  }
  delete doc;
  return ok;
}

constexpr PlotsuitePdfApi kApi{kPdfApiVersion, begin, page, end};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PlotsuitePdfApi* plotsuite_pdf_api(void) {
  return &kApi;
}
