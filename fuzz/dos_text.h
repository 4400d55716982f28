// The reference side of the text-file checks: the bytes as a DOS text file
// shows them, read back through glibc on memory.
#pragma once
#include <cstdio>
#include <string>

namespace fuzzcheck {

// Carriage returns dropped, the end at the first 1Ah.
inline std::string dos_view(const std::string& raw) {
  std::string out;
  for (char c : raw) {
    if (c == '\x1A') break;
    if (c != '\r') out += c;
  }
  return out;
}

// A read stream of the bytes of view (fmemopen takes no empty buffer).
inline std::FILE* open_memory(const std::string& view) {
  return view.empty() ? std::fopen("/dev/null", "r")
                      : fmemopen(const_cast<char*>(view.data()), view.size(), "r");
}

// The bytes as a plain file; false when that fails.
inline bool write_raw(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace fuzzcheck
