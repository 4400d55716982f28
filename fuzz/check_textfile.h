// DOS text files (pc::dos::fopen) against a plain reference on the same bytes.
// Reading: the stream holds the file's bytes up to the first 1Ah with every
// carriage return dropped, read in chunks of any size or byte by byte, and it
// stays at its end (what follows 1Ah never shows, not even after clearerr).
// Formatted reads on it give what glibc's fscanf gives on a memory stream of
// those bytes: the plot-file record loop ("%f %f %d" and the character after
// the pen) and the plconfig.txt scan ("%d %d %d %d %d"). Writing: the file
// holds exactly the bytes written.
//
// Input layout: byte 0 chooses the way of reading (low two bits) and the chunk
// size (the rest); the following bytes are the file.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos_text.h"
#include "pc/textfile.h"

namespace fuzzcheck {

namespace textfile_detail {

inline std::string hex_bits(const void* p, std::size_t n) {
  std::string s;
  char h[4];
  for (std::size_t i = 0; i < n; ++i)
    std::snprintf(h, sizeof h, "%02x", static_cast<const unsigned char*>(p)[i]), s += h;
  return s;
}

// The plot-file reader's loop: records while all three fields convert, each
// with the character after the pen; then what is left.
inline std::string plot_records(std::FILE* f) {
  std::string t;
  for (;;) {
    float x = 0, y = 0;
    short pen = 0;
    int n = std::fscanf(f, "%f %f %hd", &x, &y, &pen);
    if (n < 3) {
      t += "end " + std::to_string(n) + "\n";
      break;
    }
    int after = std::fgetc(f);
    t += hex_bits(&x, 4) + " " + hex_bits(&y, 4) + " " + std::to_string(pen) + " " +
         std::to_string(after) + "\n";
  }
  return t;
}

inline std::string config_scan(std::FILE* f) {
  int v[5] = {-1, -1, -1, -1, -1};
  int n = std::fscanf(f, "%d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4]);
  std::string t = std::to_string(n);
  for (int x : v) t += " " + std::to_string(x);
  return t;
}

inline std::string rest(std::FILE* f) {
  std::string r;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) r += char(c);
  return r;
}

inline std::string read_raw(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::string r = rest(f);
  std::fclose(f);
  return r;
}

}  // namespace textfile_detail

// path: a file name of its own in a folder that exists; removed afterwards.
inline std::string check_textfile(const std::uint8_t* data, std::size_t size,
                                  const std::string& path) {
  using namespace textfile_detail;
  if (size == 0) return {};
  const int way = data[0] & 3;
  const std::size_t chunk = 1 + (data[0] >> 2);
  const std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string view = dos_view(raw);
  std::string fault;

  if (!write_raw(path, raw)) return "cannot write the test file";
  std::FILE* f = pc::dos::fopen(path.c_str(), "r");
  if (!f) {
    std::remove(path.c_str());
    return "dos::fopen refuses an existing file";
  }
  std::FILE* ref = open_memory(view);
  std::string got, want;
  switch (way) {
    case 0: {
      std::vector<char> buf(chunk);
      for (std::size_t n; (n = std::fread(buf.data(), 1, chunk, f)) > 0;) got.append(buf.data(), n);
      want = view;
      break;
    }
    case 1:
      got = rest(f);
      want = view;
      break;
    case 2:
      got = plot_records(f) + rest(f);
      want = plot_records(ref) + rest(ref);
      break;
    default:
      got = config_scan(f) + "|" + rest(f);
      want = config_scan(ref) + "|" + rest(ref);
      break;
  }
  if (got != want) fault = "read " + std::to_string(way) + " gives other bytes than the reference";
  std::clearerr(f);
  if (fault.empty() && std::fgetc(f) != EOF) fault = "bytes after the end of a text file";
  if (fault.empty() && std::ferror(f)) fault = "read error on a plain file";
  std::fclose(f);
  std::fclose(ref);

  // Writing: the stream's bytes go to the file as they are.
  if (fault.empty()) {
    std::FILE* w = pc::dos::fopen(path.c_str(), "w");
    if (!w) {
      fault = "dos::fopen cannot create a file";
    } else {
      std::size_t put = 0;
      for (std::size_t i = 0; i < raw.size(); i += chunk)
        put += std::fwrite(raw.data() + i, 1, std::min(chunk, raw.size() - i), w);
      if (std::fclose(w) != 0 || put != raw.size())
        fault = "write failed";
      else if (read_raw(path) != raw)
        fault = "the written file differs from the bytes written";
    }
  }
  std::remove(path.c_str());
  return fault;
}

}  // namespace fuzzcheck
