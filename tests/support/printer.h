// The Epson printer on LPT1 as the printer and viewer tests drive it: the
// bytes of a stream, and a run of printer_script that prints them.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "run.h"

namespace testing_support::printer {

inline const std::string ESC = "\x1b";

inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

// ESC L: 120 dpi bit image, one byte a column, bit 7 the top pin.
inline std::string bit_image(const std::string& columns, char command = 'L') {
  return ESC + command + char(columns.size() % 256) + char(columns.size() / 256) + columns;
}

inline RunResult lpt1(const std::string& path, std::vector<std::string> args,
                      std::string input = {}) {
  RunOptions o;
  o.env = {{"PC_LPT1", path}};
  o.args = std::move(args);
  o.input = std::move(input);
  return run("printer_script", o);
}

// Prints stream through INT 17h to dir/name; every byte must be taken with 90h,
// and the printer says err at the end.
inline void print_png(const std::string& dir, const std::string& stream,
                      const std::string& name = "page.png", const std::string& err = "") {
  RunResult r = lpt1(dir + "/" + name, {"stdin"}, stream);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "print 90x" + std::to_string(stream.size()) + "\n");
  EXPECT_EQ(r.err, err);
}

// The names in a folder, sorted.
inline std::vector<std::string> files(const std::string& dir) {
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return {names.begin(), names.end()};
}

}  // namespace testing_support::printer
