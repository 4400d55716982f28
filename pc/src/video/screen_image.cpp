// Screen images: PNG through libpng, or netpbm P4.
//
// PNG is 1-bit grey with lit pixels white on black, as the monitor shows them.
// In the PBM a lit pixel is a 1 bit, which viewers draw black: the PBM is the
// negative of the screen, the way the printed copy puts ink on lit pixels.
//
// An image is written to a temporary file next to the target and renamed over
// it, so that a reader never sees it half-written.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/file_out.h"
#include "pc/machine.h"
#include "video/display.h"

namespace pc {
namespace {

bool is_pbm(const std::string& path) {
  return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".pbm") == 0;
}

// Row y of the frame, eight pixels to a byte, leftmost pixel in bit 7.
void pack_row(const Frame& f, int y, std::vector<unsigned char>& row) {
  std::fill(row.begin(), row.end(), 0);
  const std::uint8_t* p = f.pixels.data() + std::size_t(y) * f.width;
  for (int x = 0; x < f.width; ++x)
    if (p[x]) row[std::size_t(x) >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
}

bool write_pbm(std::FILE* out, const Frame& f, std::string& error) {
  std::vector<unsigned char> row((std::size_t(f.width) + 7) / 8);
  if (std::fprintf(out, "P4\n%d %d\n", f.width, f.height) < 0) {
    error = std::strerror(errno);
    return false;
  }
  for (int y = 0; y < f.height; ++y) {
    pack_row(f, y, row);
    if (std::fwrite(row.data(), 1, row.size(), out) != row.size()) {
      error = std::strerror(errno);
      return false;
    }
  }
  return true;
}

[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// libpng leaves this by longjmp on error: it holds no object with a
// destructor and reads no local changed after setjmp once it has jumped.
bool png_body(png_structp png, png_infop info, std::FILE* out, const Frame& f,
              std::vector<unsigned char>& row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, out);
  png_set_IHDR(png, info, png_uint_32(f.width), png_uint_32(f.height), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < f.height; ++y) {
    pack_row(f, y, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  return true;
}

bool write_png(std::FILE* out, const Frame& f, std::string& error) {
  std::vector<unsigned char> row((std::size_t(f.width) + 7) / 8);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_failed, png_warned);
  if (!png) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  bool ok = png_body(png, info, out, f, row);
  png_destroy_write_struct(&png, &info);
  return ok;
}

// Creates a new file next to path; the umask applies as for any new file.
int create_temporary(const std::string& path, std::string& temp) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void report_failure(const std::string& path, const std::string& why) {
  static std::set<std::string> reported;
  if (reported.insert(path).second)
    report_setting("cannot write the screen image " + path + ": " + why);
}

}  // namespace

bool write_frame(const Frame& frame, const std::string& path) {
  if (!frame.graphics || frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() != std::size_t(frame.width) * std::size_t(frame.height)) {
    report_failure(path, "the screen is not showing a graphics page");
    return false;
  }
  file_out::HoldSignals hold;
  // The file a link points to is the one replaced, so the link stays; a
  // device or FIFO is written in place, as it cannot be renamed over.
  std::string target = file_out::link_target(path), temp;
  bool in_place = file_out::is_special(target);
  int fd = in_place ? ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY)
                    : create_temporary(target, temp);
  if (fd < 0) {
    report_failure(path, std::strerror(errno));
    return false;
  }
  std::FILE* out = fdopen(fd, "wb");
  if (!out) {
    report_failure(path, std::strerror(errno));
    ::close(fd);
    if (!in_place) ::unlink(temp.c_str());
    return false;
  }
  std::string error;
  bool ok = is_pbm(path) ? write_pbm(out, frame, error) : write_png(out, frame, error);
  if (ok && std::fflush(out) != 0) ok = false, error = std::strerror(errno);
  if (std::fclose(out) != 0 && ok) ok = false, error = std::strerror(errno);
  if (ok && !in_place && std::rename(temp.c_str(), target.c_str()) != 0)
    ok = false, error = std::strerror(errno);
  if (!ok) {
    if (!in_place) ::unlink(temp.c_str());
    report_failure(path, error.empty() ? "write error" : error);
  }
  return ok;
}

}  // namespace pc
