// Makes a manual page from its template: the line "@ENVIRONMENT@" becomes the
// machine's settings, one entry a row of the settings table (so the page says
// what the parser takes), "@VERSION@" the version and "@DATE@" the build's date.
//   man_environment TEMPLATE OUTPUT VERSION DATE [SETTING...]
// With SETTING names, only their rows (for a tool that reads only those).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "board/settings.h"

namespace {

// Text as roff shows it as it is: backslashes and hyphens kept, no request.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// A text line broken at blanks so that none is longer than 80 bytes.
std::string wrapped(const std::string& line) {
  std::string out, rest = line;
  while (rest.size() > 80) {
    std::size_t cut = rest.rfind(' ', 80);
    if (cut == std::string::npos || cut == 0) cut = rest.find(' ');
    if (cut == std::string::npos) break;
    out += rest.substr(0, cut) + "\n";
    rest.erase(0, cut + 1);
    if (!rest.empty() && (rest[0] == '.' || rest[0] == '\'')) rest.insert(0, "\\&");
  }
  return out + rest;
}

std::string whole(double v) { return std::to_string((long long)v); }

std::string entry(const pc::Setting& row) {
  std::string tag = ".B ";
  for (std::size_t i = 0; i < row.names.size(); ++i) tag += (i ? ", " : "") + roff(row.names[i]);
  std::string text = roff(row.help);
  if (!row.words.empty()) {
    text += ":";
    for (std::size_t i = 0; i < row.words.size(); ++i)
      text += std::string(i == 0                      ? " "
                          : i + 1 == row.words.size() ? " or "
                                                      : ", ") +
              "\\fB" + roff(row.words[i]) + "\\fR";
  }
  if (row.whole) text += ", " + whole(row.low) + " to " + whole(row.high);
  text += ". Default: " + roff(row.default_text()) + ".";
  return ".TP\n" + tag + "\n" + wrapped(text) + "\n";
}

bool wanted(const pc::Setting& row, const std::vector<std::string>& names) {
  if (names.empty()) return true;
  return std::any_of(row.names.begin(), row.names.end(), [&](const char* n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: man_environment TEMPLATE OUTPUT VERSION DATE [SETTING...]\n";
    return 2;
  }
  std::vector<std::string> names(argv + 5, argv + argc);
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "man_environment: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream page;
  for (std::string line; std::getline(in, line);) {
    if (line == "@ENVIRONMENT@") {
      for (const pc::Setting& row : pc::setting_table())
        if (wanted(row, names)) page << entry(row);
      continue;
    }
    for (std::size_t at; (at = line.find("@VERSION@")) != std::string::npos;)
      line.replace(at, 9, argv[3]);
    for (std::size_t at; (at = line.find("@DATE@")) != std::string::npos;)
      line.replace(at, 6, argv[4]);
    page << line << "\n";
  }
  std::string out = argv[2], part = out + ".part";
  {
    std::ofstream f(part);
    f << page.str();
    if (!f.flush()) {
      std::cerr << "man_environment: cannot write " << part << "\n";
      return 1;
    }
  }
  if (std::rename(part.c_str(), out.c_str()) != 0) {
    std::perror(out.c_str());
    return 1;
  }
  return 0;
}
