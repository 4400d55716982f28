// Screen images: PNG through libpng, or netpbm P4.
//
// PNG is the screen as a person saw it: 1-bit grey with lit pixels white on
// black, stretched to the monitor's 4:3 (video/monitor.h), the square pixels
// of the result recorded in pHYs. The PBM is the raw page, one pixel per
// pixel, for tools: a lit pixel is a 1 bit, which viewers draw black, the way
// the printed copy puts ink on lit pixels.
//
// An image is a whole file: a reader never sees it half-written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "board/reports.h"
#include "board/settings.h"
#include "host/png.h"
#include "host/raw_sink.h"
#include "host/signals.h"
#include "host/suffix.h"
#include "host/whole_file.h"
#include "video/display.h"
#include "video/monitor.h"

namespace pc {

bool screen_image_name(const std::string& path) {
  return has_suffix(path, ".pbm") || has_suffix(path, ".png");
}

namespace {
std::string screen_path;  // PC_SCREEN
}  // namespace

const std::string& screen_image_path() {
  read_settings();
  return screen_path;
}

std::span<const Setting> screen_settings() {
  static const std::vector<Setting> rows = {
      {.names = {"PC_SCREEN"},
       .kind = Setting::Kind::path,
       .help = "a .png or .pbm file that gets the graphics screen",
       .unset = "none",
       .fits = screen_image_name,
       .refusal = "not a .png or .pbm name",
       .instead = "no screen image is made",
       .take = [](std::size_t, const Setting::Value& v) { screen_path = v.text; }},
  };
  return rows;
}

namespace {

bool is_pbm(const std::string& path) { return has_suffix(path, ".pbm"); }

// Row y of the frame, eight pixels to a byte, leftmost pixel in bit 7.
void pack_row(const Frame& f, int y, std::uint8_t* row) {
  std::memset(row, 0, (std::size_t(f.width) + 7) / 8);
  const std::uint8_t* p = f.pixels.data() + std::size_t(y) * f.width;
  for (int x = 0; x < f.width; ++x)
    if (p[x]) row[std::size_t(x) >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
}

bool write_pbm(std::FILE* out, const Frame& f, std::string& error) {
  std::vector<std::uint8_t> row((std::size_t(f.width) + 7) / 8);
  if (std::fprintf(out, "P4\n%d %d\n", f.width, f.height) < 0) {
    error = host::write_failure(errno);
    return false;
  }
  for (int y = 0; y < f.height; ++y) {
    pack_row(f, y, row.data());
    if (std::fwrite(row.data(), 1, row.size(), out) != row.size()) {
      error = host::write_failure(errno);
      return false;
    }
  }
  return true;
}

// The frame at the monitor's aspect, row by row for the PNG writer.
struct Stretched {
  const Frame* frame;
  display::monitor::Scale scale;
  std::vector<std::uint8_t> row;
};

const std::uint8_t* png_row(const void* image, int y, std::uint8_t* scratch) {
  auto& s = *static_cast<Stretched*>(const_cast<void*>(image));
  display::monitor::row(*s.frame, s.scale, y, s.row.data());
  const int width = s.scale.size.width;
  std::memset(scratch, 0, (std::size_t(width) + 7) / 8);
  for (int x = 0; x < width; ++x)
    if (s.row[std::size_t(x)]) scratch[std::size_t(x) >> 3] |= std::uint8_t(0x80 >> (x & 7));
  return scratch;
}

unsigned gcd(unsigned a, unsigned b) { return b == 0 ? a : gcd(b, a % b); }

void report_failure(const std::string& path, const std::string& why) {
  static std::set<std::string> reported;
  if (reported.insert(path).second)
    report_lost("cannot write the screen image " + path + ": " + why);
}

}  // namespace

bool write_frame(const Frame& frame, const std::string& path) {
  if (!frame.graphics || frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() != std::size_t(frame.width) * std::size_t(frame.height)) {
    report_failure(path, "the screen is not showing a graphics page");
    return false;
  }
  if (!screen_image_name(path)) {
    report_failure(path, "only .png and .pbm images are made");
    return false;
  }
  if (host::missing_device(path)) {
    report_setting("PC_SCREEN: " + path + ": no such device; no screen image is made");
    return false;
  }
  host::HoldSignals hold;
  std::string error;
  auto file = host::WholeFile::create(path, error);
  if (!file) {
    report_failure(path, error);
    return false;
  }
  std::FILE* out = file->stream();
  bool ok = out != nullptr;
  if (!ok) {
    error = std::strerror(errno);
  } else if (is_pbm(path)) {
    ok = write_pbm(out, frame, error);
  } else {
    Stretched s{&frame,
                display::monitor::scale(frame.width, frame.height,
                                        display::monitor::picture(frame.width, frame.height)),
                {}};
    s.row.resize(std::size_t(s.scale.size.width));
    host::PngImage im;
    im.width = s.scale.size.width;
    im.height = s.scale.size.height;
    // Pixels per unit across : down = 3 width : 4 height makes the picture 4:3
    // in a viewer that honours the pixel's shape, even where the height was rounded.
    const unsigned ax = 3u * unsigned(im.width), ay = 4u * unsigned(im.height), g = gcd(ax, ay);
    im.aspect_x = ax / g;
    im.aspect_y = ay / g;
    im.row = png_row;
    im.image = &s;
    ok = host::write_png(out, im, error);
  }
  if (ok && !file->commit(error)) ok = false;
  if (!ok) {
    file->discard();
    report_failure(path, error.empty() ? "write error" : error);
  }
  return ok;
}

}  // namespace pc
