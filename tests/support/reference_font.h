// A console font of /usr/share/consolefonts as kbd reads it, for tests that
// hold the machine's own reading of the same fonts (the printer's text, the
// recording's text screen) against it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "run.h"

namespace testing_support {

// A console font as kbd reads it: its glyphs and its table of characters.
class ReferenceFont {
 public:
  // A font of a code page's order (one without a table) takes its characters
  // from the C library's iconv.
  explicit ReferenceFont(const std::string& name, const std::string& code_page = "") {
    const std::string dir = temp_dir("font");
    RunResult unzipped = run("/bin/gzip", {.args = {"-dc", "/usr/share/consolefonts/" + name}});
    EXPECT_EQ(unzipped.status, 0) << unzipped.err;
    write_file(dir + "/font.psf", unzipped.out);
    std::string raw = unzipped.out, listed;
    if (code_page.empty()) {
      RunResult r =
          run("/usr/bin/psfxtable",
              {.args = {"-i", dir + "/font.psf", "-o", dir + "/raw.psf", "-ot", dir + "/table"}});
      EXPECT_EQ(r.status, 0) << r.err;
      raw = read_file(dir + "/raw.psf");
      listed = read_file(dir + "/table");
    } else {
      std::string bytes;
      for (int b = 0x20; b < 0x100; ++b)
        if (b != 0x7F) bytes += char(b);
      RunResult r =
          run("/usr/bin/iconv", {.input = bytes, .args = {"-f", code_page, "-t", "UTF-32LE"}});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.size(), 4 * bytes.size());
      for (std::size_t i = 0; i < bytes.size() && 4 * i + 3 < r.out.size(); ++i) {
        char32_t c = 0;
        for (int k = 3; k >= 0; --k) c = c << 8 | std::uint8_t(r.out[4 * i + std::size_t(k)]);
        glyphs_.emplace(c, unsigned(std::uint8_t(bytes[i])));
      }
    }
    std::istringstream table(listed);
    std::filesystem::remove_all(dir);
    auto byte = [&](std::size_t i) { return unsigned(std::uint8_t(raw.at(i))); };
    auto word = [&](std::size_t i) { return byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16; };
    if (byte(0) == 0x36) {
      header_ = 4, height_ = int(byte(3)), width_ = 8;
    } else {
      header_ = word(8), height_ = int(word(24)), width_ = int(word(28));
    }
    for (std::string line; std::getline(table, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string index, code;
      fields >> index;
      while (fields >> code)
        if (code.rfind("U+", 0) == 0)
          glyphs_.emplace(char32_t(std::stoul(code.substr(2), nullptr, 16)),
                          unsigned(std::stoul(index, nullptr, 16)));
    }
    raw_ = raw;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  bool has(char32_t c) const { return glyphs_.count(c) > 0; }
  // Whether c's glyph has a dot at column k of row r.
  bool dot(char32_t c, int k, int r) const {
    const unsigned g = glyphs_.at(c);
    const std::size_t row_bytes = std::size_t(width_ + 7) / 8;
    const std::size_t at = header_ + (g * std::size_t(height_) + std::size_t(r)) * row_bytes;
    return std::uint8_t(raw_.at(at + std::size_t(k) / 8)) & (0x80 >> (k % 8));
  }

 private:
  std::string raw_;
  std::size_t header_ = 0;
  int width_ = 0, height_ = 0;
  std::map<char32_t, unsigned> glyphs_;  // the first glyph listed for each
};

}  // namespace testing_support
