// plotout's plot-file reader (plotout::PlotReader on a DOS text file) against
// the record rule read with glibc on a memory stream of the bytes as a DOS
// text file shows them (carriage returns dropped, the end at 1Ah): records
// "%f %f %d" while all three convert; a record is bad unless its pen is exactly
// 0 or 1 and the character right after the pen is a line end; reading stops at
// the first record that does not convert (end) or is bad.
//
// Input layout: the whole input is the plot file.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "../plotout/plotout.h"
#include "dos_text.h"
#include "pc/textfile.h"

namespace fuzzcheck {

namespace plotfile_detail {

inline std::string record_text(float x, float y, long pen) {
  std::uint32_t bx, by;
  std::memcpy(&bx, &x, 4);
  std::memcpy(&by, &y, 4);
  return std::to_string(bx) + " " + std::to_string(by) + " " + std::to_string(pen) + "\n";
}

inline std::string reference(const std::string& view) {
  std::FILE* f = open_memory(view);
  std::string t;
  for (;;) {
    float x = 0, y = 0;
    int from = 0, to = 0;
    if (std::fscanf(f, "%f %f %n%*d%n", &x, &y, &from, &to) < 2 || to == 0) {
      t += "end\n";
      break;
    }
    // The pen's exact value from its digits: 0 or 1 whatever the zeros and sign.
    long pos = std::ftell(f);
    std::string digits = view.substr(std::size_t(pos - (to - from)), std::size_t(to - from));
    bool negative = digits[0] == '-';
    if (digits[0] == '+' || digits[0] == '-') digits.erase(0, 1);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    int next = std::fgetc(f);
    if (!(digits == "0" || (digits == "1" && !negative)) || next != '\n') {
      t += "bad\n";
      break;
    }
    t += record_text(x, y, digits == "1" ? 1 : 0);
  }
  std::fclose(f);
  return t;
}

}  // namespace plotfile_detail

// path: a file name of its own in a folder that exists; removed afterwards.
inline std::string check_plotfile(const std::uint8_t* data, std::size_t size,
                                  const std::string& path) {
  using namespace plotfile_detail;
  const std::string raw(reinterpret_cast<const char*>(data), size);
  if (!write_raw(path, raw)) return "cannot write the test file";

  std::FILE* f = pc::dos::fopen(path.c_str(), "r");
  if (!f) return "dos::fopen refuses an existing file";
  std::string got;
  {
    plotout::PlotReader records(f);
    for (;;) {
      float x = 0, y = 0;
      std::int16_t pen = -7;
      plotout::Record r = records.next(x, y, pen);
      if (r == plotout::Record::end) {
        got += "end\n";
        break;
      }
      if (r == plotout::Record::bad) {
        got += "bad\n";
        break;
      }
      got += record_text(x, y, pen);
    }
  }
  bool error = std::ferror(f) != 0;
  std::fclose(f);
  std::remove(path.c_str());
  if (error) return "read error on a plain file";
  std::string want = reference(dos_view(raw));
  if (got != want) return "records differ\nreference:\n" + want + "plotout:\n" + got;
  return {};
}

}  // namespace fuzzcheck
