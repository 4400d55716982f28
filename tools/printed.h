// What the viewers print on standard output for --help and --version: text
// that could not be written is a failure, as with the GNU tools.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tools {

inline int printed(const char* program, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(errno ? errno : EIO));
    return 1;
  }
  return 0;
}

}  // namespace tools
