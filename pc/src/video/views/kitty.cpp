// The kitty graphics view: the page as a PNG image placed in the terminal, for
// terminals that speak kitty's graphics protocol (kitty, ghostty, WezTerm,
// Konsole). One image id, replaced in place at each refresh, so the terminal
// holds one image however long the program draws.
#include "video/views/kitty.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/png.h"
#include "host/terminal.h"
#include "video/views/view.h"

namespace pc::display::kitty {

namespace {

constexpr std::size_t chunk = 4096;  // base64 characters a command at most

std::string base64(const std::string& bytes) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned v = unsigned(std::uint8_t(bytes[i])) << 16;
    if (n > 1) v |= unsigned(std::uint8_t(bytes[i + 1])) << 8;
    if (n > 2) v |= unsigned(std::uint8_t(bytes[i + 2]));
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += n > 1 ? digits[(v >> 6) & 63] : '=';
    out += n > 2 ? digits[v & 63] : '=';
  }
  return out;
}

struct Scaled {
  const Frame* frame;
  monitor::Scale scale;
  std::vector<std::uint8_t> row;
};

const std::uint8_t* png_row(const void* image, int y, std::uint8_t* scratch) {
  auto& s = *static_cast<Scaled*>(const_cast<void*>(image));
  monitor::row(*s.frame, s.scale, y, s.row.data());
  const int width = s.scale.size.width;
  std::fill(scratch, scratch + (width + 7) / 8, 0);
  for (int x = 0; x < width; ++x)
    if (s.row[std::size_t(x)]) scratch[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
  return scratch;
}

// The picture as PNG bytes; empty when it cannot be made.
std::string png(const Frame& frame, monitor::Size size) {
  if (!frame.graphics || frame.width <= 0 || frame.height <= 0 || size.width <= 0 ||
      size.height <= 0)
    return {};
  // Made again only when the page or the picture changes its size.
  thread_local monitor::Scale scale;
  if (!monitor::same(scale, frame.width, frame.height, size))
    scale = monitor::scale(frame.width, frame.height, size);
  Scaled s{&frame, scale, std::vector<std::uint8_t>(std::size_t(size.width))};
  host::PngImage im;
  im.width = size.width;
  im.height = size.height;
  im.row = png_row;
  im.image = &s;
  char* data = nullptr;
  std::size_t length = 0;
  std::FILE* f = open_memstream(&data, &length);
  if (!f) return {};
  std::string error;
  const bool ok = host::write_png(f, im, error);
  const bool closed = std::fclose(f) == 0;
  std::string out;
  if (ok && closed && data) out.assign(data, length);
  std::free(data);
  return out;
}

// The PNG in chunks, the first with the keys.
std::string commands(const Frame& frame, monitor::Size size, const std::string& keys) {
  const std::string encoded = base64(png(frame, size));
  if (encoded.empty()) return {};
  std::string out;
  for (std::size_t at = 0; at < encoded.size(); at += chunk) {
    const bool last = at + chunk >= encoded.size();
    out += at == 0 ? "\x1b_G" + keys + ",m=" : std::string("\x1b_Gm=");
    out += last ? "0;" : "1;";
    out.append(encoded, at, chunk);
    out += "\x1b\\";
  }
  return out;
}

const std::uint32_t marks[] = {
#include "kitty_diacritics.inc"
};

void utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string image(const Frame& frame, monitor::Size size) {
  // PNG, our image and placement (a new one replaces them), no answers, the
  // cursor left where it is.
  return commands(frame, size, "a=T,f=100,i=" + std::to_string(image_id) + ",p=1,q=2,C=1");
}

std::string placeholder_image(const Frame& frame, monitor::Size size, int cols, int rows) {
  // A virtual placement of cols x rows cells: the terminal draws it where the
  // cells that stand for it are, and fits it into them at its own aspect.
  return commands(frame, size,
                  "a=T,f=100,i=" + std::to_string(image_id) + ",p=1,U=1,c=" + std::to_string(cols) +
                      ",r=" + std::to_string(rows) + ",q=2");
}

std::string placeholder_cells(int row0, int col0, int cols, int rows) {
  cols = std::clamp(cols, 0, most_cells);
  rows = std::clamp(rows, 0, most_cells);
  std::string out;
  for (int r = 0; r < rows; ++r) {
    out += host::terminal::cursor_to(row0 + r, col0);
    // The image's id in the foreground colour, one of the 256.
    out += "\x1b[38;5;" + std::to_string(image_id) + "m";
    for (int c = 0; c < cols; ++c) {
      utf8(out, placeholder);
      utf8(out, marks[r]);
      utf8(out, marks[c]);
    }
    out += "\x1b[39m";
  }
  return out;
}

std::uint32_t mark(int n) { return n >= 0 && n < most_cells ? marks[n] : 0; }

std::string remove() { return "\x1b_Ga=d,d=I,i=" + std::to_string(image_id) + ",q=2\x1b\\"; }

}  // namespace pc::display::kitty

namespace pc::display {

namespace {

class Kitty final : public TerminalPicture {
 public:
  // The image and its data go with the picture, however the program leaves it.
  Kitty() : TerminalPicture({.every_ms = 50, .whole_images = true}) {
    host::terminal::on_leaving(host::terminal::pass_through(kitty::remove()));
  }
  ~Kitty() override { host::terminal::on_leaving({}); }

 protected:
  void draw(const Layout& page) override {
    std::string out;
    place(out, page);
    if (!cells_) {
      send_image(out + place_, kitty::image(decode_now(page), picture_));
      return;
    }
    int cols = 0, rows = 0;
    if (cell_.width > 0 && cell_.height > 0) {
      cols = (picture_.width + cell_.width - 1) / cell_.width;
      rows = (picture_.height + cell_.height - 1) / cell_.height;
    } else {
      // No pixels said: 4:3 in cells twice as high as wide, above the last row.
      const int most_rows = std::max(size().rows - 1, 1);
      cols = size().cols;
      rows = std::max(cols * 3 / 8, 1);
      if (rows > most_rows) {
        rows = most_rows;
        cols = std::max(rows * 8 / 3, 1);
      }
    }
    cols = std::min(cols, kitty::most_cells);
    rows = std::min(rows, kitty::most_cells);
    // The screen cleared, the image, then its cells, so that they never
    // stand for nothing; the cells anew only when the screen was cleared (the
    // first drawing, a new size).
    if (!out.empty()) send(out);
    send(host::terminal::pass_through(
        kitty::placeholder_image(decode_now(page), picture_, cols, rows)));
    if (!out.empty()) send(kitty::placeholder_cells(place_at_.height, place_at_.width, cols, rows));
  }

 private:
  // Inside tmux, where the terminal has them: the image stands at cells of
  // text, which tmux keeps in the pane and moves with it.
  const bool cells_ = host::terminal::multiplexer() == host::terminal::Multiplexer::tmux &&
                      terminal_said().placeholders;
};

}  // namespace

std::unique_ptr<View> make_kitty(std::string& why) {
  // Its sizes, also when kitty graphics is named; nothing shows through a tmux
  // that holds images back.
  if (terminal_says().held_back) {
    why = held_back;
    return nullptr;
  }
  return std::make_unique<Kitty>();
}

}  // namespace pc::display
