// The records of a point file: read as the C library's "%d %lf %lf %lf",
// written as printf's "%d %f %f %f\n", on the machine's text-file scanner.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/scan.h"

namespace pointfile {

struct Record {
  // The number as printf's "%d" writes it, of any size: in the reader's buffer
  // as read (until the next read), or made in `number`.
  std::string_view text;
  std::string number;
  double x = 0, y = 0, z = 0;
};

namespace detail {

// A field as printf's "%f" writes an everyday coordinate: [-], one to seven
// digits, the point and six decimals, then a blank or the line end. Its value
// as strtod gives it (m below 2^53 and 10^6 exact, one rounding), and its end;
// null for any other form. p has room for the longest such field.
inline const char* written_fixed6(const char* p, double& value) {
  using namespace pc::scan::detail;
  const bool negative = *p == '-';
  const char* q = p + negative;
  const int whole = leading_digits(load8(q));
  if (whole == 0 || whole == 8 || q[whole] != '.') return nullptr;
  const std::uint64_t part = load8(q + whole + 1);
  if (leading_digits(part) != 6 || (q[whole + 7] != ' ' && q[whole + 7] != '\n')) return nullptr;
  const std::uint64_t m = digits_value(load8(q), whole) * 1000000 + digits_value(part, 6);
  const double v = double(m) / 1e6;
  value = negative ? -v : v;
  return q + whole + 7;
}

}  // namespace detail

// One record: true only when all four fields convert. After a failure the
// reader stands where scanf would have left the stream.
inline bool read_record(pc::scan::Reader& in, Record& r) {
  // The record as rotate3d and icosagen write it ("%d %f %f %f" of everyday
  // values), with room behind it in the buffer: taken at once.
  const char* p = in.data();
  const char* end = in.data_end();
  while (p < end && pc::scan::is_space(static_cast<unsigned char>(*p))) ++p;
  in.skip(std::size_t(p - in.data()));
  if (end - p >= 128 && *p >= '1' && *p <= '9') {
    const char* q = p;
    while (pc::scan::is_digit(*q) && q - p <= 16) ++q;
    if (q - p <= 16 && *q == ' ') {
      double x, y, z;
      const char* e = detail::written_fixed6(q + 1, x);
      if (e && *e == ' ')
        e = detail::written_fixed6(e + 1, y);
      else
        e = nullptr;
      if (e && *e == ' ')
        e = detail::written_fixed6(e + 1, z);
      else
        e = nullptr;
      if (e) {
        r.text = {p, std::size_t(q - p)};
        r.x = x, r.y = y, r.z = z;
        in.skip(std::size_t(e - p));
        return true;
      }
    }
  }
  if (!pc::scan::scan_int(in, r.number)) return false;
  r.text = r.number;
  return pc::scan::scan_double(in, r.x) && pc::scan::scan_double(in, r.y) &&
         pc::scan::scan_double(in, r.z);
}

// "%d %f %f %f\n" of a record, formatted in the writer's buffer.
inline void write_record(pc::scan::Writer& out, std::string_view number, double x, double y,
                         double z) {
  out.write(number.data(), number.size());
  char* p = out.room(3 * (pc::scan::fixed6_room + 1) + 1);
  *p++ = ' ';
  p = pc::scan::format_fixed6(p, x);
  *p++ = ' ';
  p = pc::scan::format_fixed6(p, y);
  *p++ = ' ';
  p = pc::scan::format_fixed6(p, z);
  *p++ = '\n';
  out.commit(p);
}

}  // namespace pointfile
