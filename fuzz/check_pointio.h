// rotate3d's point-file records on the machine's text-file scanner against
// glibc on the same bytes: the record loop of fscanf "%d %lf %lf %lf" with each
// record printed by snprintf "%d %f %f %f\n", then the rest of the input byte
// by byte.
//
// Input layout: byte 0 chooses the buffer sizes of the reader and the writer
// (small ones make fields cross refills), the rest is the point file. Up to
// eight doubles taken from the raw bytes also go through the formatter alone.
#pragma once
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../rotate3d/pointfile.h"
#include "pc/scan.h"

namespace fuzzcheck {

namespace pointio_detail {

inline std::FILE* open_bytes(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return std::fopen("/dev/null", "r");
  return fmemopen(const_cast<std::uint8_t*>(data), size, "r");
}

inline std::string rest_of(std::FILE* f) {
  std::string r;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) r += char(c);
  return r;
}

// The text printf's "%d" gives for the number whose digits scanf consumed:
// glibc's own value within int; beyond it the exact value (what rotate3d keeps),
// up to the digits rotate3d keeps.
inline std::string number_text(const std::string& taken, int scanned) {
  std::size_t i = 0;
  bool negative = false;
  if (taken[i] == '+' || taken[i] == '-') negative = taken[i++] == '-';
  while (i + 1 < taken.size() && taken[i] == '0') ++i;
  std::string digits = taken.substr(i);
  errno = 0;
  long long v = std::strtoll(taken.c_str(), nullptr, 10);
  if (errno == 0 && v >= INT_MIN && v <= INT_MAX) return std::to_string(scanned);
  if (digits.size() > pc::scan::int_digits_kept)
    return negative ? "-9223372036854775808" : "9223372036854775807";
  return (negative && digits != "0" ? "-" : "") + digits;
}

struct Loop {
  std::string out;
  long records = 0;
};

inline Loop reference(const std::uint8_t* data, std::size_t size) {
  Loop r;
  std::FILE* in = open_bytes(data, size);
  int n = 0, from = 0, to = 0;
  double x, y, z;
  char line[1200];
  for (;;) {
    long start = std::ftell(in);
    if (std::fscanf(in, " %n%d%n %lf %lf %lf", &from, &n, &to, &x, &y, &z) != 4) break;
    std::string taken(reinterpret_cast<const char*>(data) + start + from, std::size_t(to - from));
    r.out += number_text(taken, n);
    std::snprintf(line, sizeof line, " %f %f %f\n", x, y, z);
    r.out += line;
    ++r.records;
  }
  r.out += rest_of(in);
  std::fclose(in);
  return r;
}

inline Loop fast(const std::uint8_t* data, std::size_t size, std::size_t chunk,
                 std::size_t out_size, bool& failed) {
  Loop r;
  std::FILE* in = open_bytes(data, size);
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  {
    pc::scan::Reader reader(in, chunk);
    pc::scan::Writer writer(out, out_size);
    pointfile::Record rec;
    while (pointfile::read_record(reader, rec)) {
      pointfile::write_record(writer, rec.text, rec.x, rec.y, rec.z);
      ++r.records;
    }
    reader.drain([&](const char* p, std::size_t n) {
      writer.write(p, n);
      return !writer.failed();
    });
    writer.flush();
    failed = reader.failed() || writer.failed();
  }
  std::fclose(out);
  r.out.assign(text, length);
  std::free(text);
  std::fclose(in);
  return r;
}

inline std::string printable(const std::string& s) {
  std::string q;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      q += char(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      q += b;
    }
  }
  return q;
}

}  // namespace pointio_detail

// Empty when the reader and writer agree with glibc; otherwise what differs.
inline std::string check_pointio(const std::uint8_t* data, std::size_t size) {
  using namespace pointio_detail;
  if (size == 0) return {};
  static const std::size_t chunks[8] = {1, 2, 3, 5, 16, 64, 4096, 1 << 16};
  const std::size_t chunk = chunks[data[0] & 7];
  const std::size_t out_size = (data[0] & 8) ? 1 : 1 << 16;
  const std::uint8_t* file = data + 1;
  const std::size_t file_size = size - 1;

  for (std::size_t i = 0; i + 8 <= file_size && i < 64; i += 8) {
    double v;
    std::memcpy(&v, file + i, sizeof v);
    char want[400], got[400];
    std::snprintf(want, sizeof want, "%f", v);
    *pc::scan::format_fixed6(got, v) = 0;
    if (std::strcmp(want, got) != 0)
      return std::string("format_fixed6: printf gives ") + want + ", pointio gives " + got;
  }

  Loop want = reference(file, file_size);
  bool failed = false;
  Loop got = fast(file, file_size, chunk, out_size, failed);
  if (failed) return "reader or writer reports a stream error on memory streams";
  if (want.records != got.records)
    return "records: glibc " + std::to_string(want.records) + ", pointio " +
           std::to_string(got.records) + " (chunk " + std::to_string(chunk) + ")";
  if (want.out != got.out)
    return "output differs (chunk " + std::to_string(chunk) + ")\nglibc:   \"" +
           printable(want.out) + "\"\npointio: \"" + printable(got.out) + "\"";
  return {};
}

}  // namespace fuzzcheck
