/*
 * Writes each printed sheet as a PNG file of its own, numbered from the second page on. A page is
 * filled through the stream of a WholeFile and committed before page() returns, so pages already
 * written stay when a later one fails, and an uncommitted one is discarded with its file object.
 * Blank sheets are copied from a PNG kept in memory instead of being encoded each time.
 */
#include "lpt/png_pages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/png.h"
#include "host/raw_sink.h"
#include "host/signals.h"
#include "host/whole_file.h"

namespace pc::lpt {

using print::Sheet;

namespace {

const std::uint8_t* sheet_row(const void* image, int y, std::uint8_t*) {
  return static_cast<const Sheet*>(image)->row(y);
}

// One page, 1 bit per pixel with 1 = dot on white paper, at its true size.
bool encode_png(std::FILE* f, const Sheet& sheet, std::string& error) {
  host::PngImage im;
  im.width = sheet.width();
  im.height = sheet.height();
  im.one_is_white = false;
  im.dots_per_inch = print::kDpi;
  im.row = sheet_row;
  im.image = &sheet;
  return host::write_png(f, im, error);
}

// The PNG file of a blank sheet of this size, made once; empty if it could
// not be made.
std::string blank_png(const Sheet& like) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* m = open_memstream(&buf, &len);
  std::string error;
  bool ok = m && encode_png(m, Sheet({like.width(), like.height()}), error);
  // Closing completes buf and len, so both are read only afterwards; fclose stands first in the
  // condition so that the stream is closed even when encoding failed.
  if (m) ok = std::fclose(m) == 0 && ok;
  std::string png = ok ? std::string(buf, len) : std::string();
  std::free(buf);
  return png;
}

class PngPages final : public print::PageSink {
 public:
  explicit PngPages(std::string base_path) : base_path_(std::move(base_path)) {}
  bool page(int number, const Sheet& sheet, std::string& error) override;
  bool finish(std::string&) override { return true; }

 private:
  std::string base_path_;
  std::string blank_;  // a blank sheet is the same file every time
  int blank_width_ = 0;
};

bool PngPages::page(int number, const Sheet& sheet, std::string& error) {
  host::HoldSignals hold;
  std::string path = page_path(base_path_, number);
  auto file = host::WholeFile::create(path, error);
  bool ok = file != nullptr;
  if (ok) {
    std::FILE* f = file->stream();
    if (sheet.blank() && blank_width_ != sheet.width())
      blank_ = blank_png(sheet), blank_width_ = sheet.width();
    // An empty blank_ means that PNG could not be made; the sheet is then encoded like any other.
    const std::string* blank = sheet.blank() && !blank_.empty() ? &blank_ : nullptr;
    errno = 0;
    if (!f)
      ok = false, error = std::strerror(errno);
    else if (blank && std::fwrite(blank->data(), 1, blank->size(), f) != blank->size())
      ok = false, error = errno ? host::write_failure(errno) : "short write";
    else if (!blank && !encode_png(f, sheet, error))
      ok = false, error = std::ferror(f) && errno ? host::write_failure(errno) : error;
    ok = ok && file->commit(error);
  }
  if (!ok) error = path + ": cannot write the printed page: " + error;
  return ok;
}

}  // namespace

std::unique_ptr<print::PageSink> png_pages(std::string base_path) {
  return std::make_unique<PngPages>(std::move(base_path));
}

// Page 1 keeps the base path; for page 3, out/a.png becomes out/a-3.png.
std::string page_path(const std::string& base_path, int n) {
  if (n <= 1) return base_path;
  std::string stem = base_path, ext;
  auto slash = base_path.rfind('/');
  auto dot = base_path.rfind('.');
  // A dot starts an extension only after the last slash: run.d/page gives run.d/page-2, not
  // run-2.d/page.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    stem = base_path.substr(0, dot);
    ext = base_path.substr(dot);
  }
  return stem + "-" + std::to_string(n) + ext;
}

// Probes just the name of page 1; the names of later pages are first tried when those are printed.
bool can_print_to(const std::string& base_path, std::string& error) {
  if (host::can_create(base_path, error)) return true;
  error = base_path + ": " + error;
  return false;
}

}  // namespace pc::lpt
