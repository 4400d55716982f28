// Run at build time: writes the combining marks that number the rows and
// columns of kitty's image placeholders, as kitty takes them from Unicode
// 6.0's data: the nonspacing marks of class 230 without a decomposition of
// their own that no canonical decomposition uses, in code point order.
//   make_diacritics UnicodeData.txt DerivedAge.txt out
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream s(line);
  for (std::string x; std::getline(s, x, ';');) f.push_back(x);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_diacritics UnicodeData.txt DerivedAge.txt out\n";
    return 2;
  }
  std::ifstream data(argv[1]), ages(argv[2]);
  if (!data || !ages) {
    std::cerr << "make_diacritics: " << (data ? argv[2] : argv[1])
              << " cannot be read (the unicode-data package has it)\n";
    return 1;
  }
  // What Unicode 6.0 had: the ranges of the ages up to it.
  std::vector<std::pair<unsigned long, unsigned long>> old;
  for (std::string line; std::getline(ages, line);) {
    line = line.substr(0, line.find('#'));
    const auto f = fields(line);
    if (f.size() != 2) continue;
    const double age = std::stod(f[1]);
    if (age > 6.05) continue;
    const std::size_t dots = f[0].find("..");
    const unsigned long lo = std::stoul(f[0], nullptr, 16);
    const unsigned long hi =
        dots == std::string::npos ? lo : std::stoul(f[0].substr(dots + 2), nullptr, 16);
    old.emplace_back(lo, hi);
  }
  std::vector<unsigned long> marks;
  std::set<unsigned long> decomposing;
  for (std::string line; std::getline(data, line);) {
    const auto f = fields(line);
    if (f.size() < 6) continue;
    const unsigned long c = std::stoul(f[0], nullptr, 16);
    if (!f[5].empty() && f[5][0] != '<') {
      std::stringstream d(f[5]);
      for (std::string x; d >> x;) decomposing.insert(std::stoul(x, nullptr, 16));
    }
    if (f[2] == "Mn" && f[3] == "230" && f[4] == "NSM" && f[5].empty()) marks.push_back(c);
  }
  std::string out = "// Made at build time from Unicode's data.\n";
  int count = 0;
  for (const unsigned long c : marks) {
    if (decomposing.count(c)) continue;
    bool in_six = false;
    for (const auto& [lo, hi] : old) in_six = in_six || (c >= lo && c <= hi);
    if (!in_six) continue;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04lX,\n", c);
    out += hex;
    ++count;
  }
  // Fewer than kitty's 297 would number a different picture.
  if (count != 297) {
    std::cerr << "make_diacritics: " << count << " marks in " << argv[1] << ", not 297\n";
    return 1;
  }
  const std::string tmp = std::string(argv[3]) + ".tmp";
  std::ofstream o(tmp, std::ios::binary);
  o << out;
  o.close();
  if (!o || std::rename(tmp.c_str(), argv[3]) != 0) {
    std::cerr << "make_diacritics: " << argv[3] << " cannot be written\n";
    return 1;
  }
  return 0;
}
