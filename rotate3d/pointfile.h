// The records of a point file: read as the C library's "%d %lf %lf %lf",
// written as printf's "%d %f %f %f\n", on the machine's text-file scanner.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "pc/scan_inline.h"

namespace pointfile {

struct Record {
  // The number as printf's "%d" writes it, of any size: in the reader's buffer
  // as read (until the next read), or made in `number`.
  std::string_view text;
  std::string number;
  double x = 0, y = 0, z = 0;
};

namespace detail {

// 0x80 in each byte of v that is not a decimal digit, 0 in each that is.
inline std::uint64_t not_digits(std::uint64_t v) {
  const std::uint64_t x = v ^ 0x3030303030303030u;  // digits become 0 to 9
  return ((x + 0x7676767676767676u) | x) & 0x8080808080808080u;
}

// A field as printf's "%f" writes an everyday coordinate: [-], one to seven
// digits, the point and six decimals. Its value as strtod gives it (m below
// 2^53 and 10^6 exact, one rounding), and the end of the six decimals; ok is
// cleared for any other form. Without a branch: the loads reach 16 bytes past
// p whatever the bytes are.
inline const char* written_fixed6(const char* p, double& value, bool& ok) {
  using pc::scan::detail::load8;
  const unsigned negative = *p == '-';
  const char* q = p + negative;
  const std::uint64_t w = load8(q) ^ 0x3030303030303030u;  // digits become 0 to 9
  // Digits before the first byte that is none, seven at most.
  const int whole = __builtin_ctzll((((w + 0x7676767676767676u) | w) & 0x8080808080808080u) |
                                    (std::uint64_t(1) << 63)) /
                    8;
  const std::uint64_t part = load8(q + whole + 1) ^ 0x3030303030303030u;
  ok &= (q[whole] == '.') & ((((part + 0x7676767676767676u) | part) & 0x808080808080u) == 0);
  // The digits at the end of their words, zeros in front (none at all for
  // ".123456", which scanf takes too).
  std::uint64_t whole_value, part_value;
  pc::scan::detail::digit_words_values((w << 1) << (63 - 8 * whole), part << 16, whole_value,
                                       part_value);
  const double v = double(std::int64_t(whole_value * 1000000 + part_value)) / 1e6;
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits |= std::uint64_t(negative) << 63;
  std::memcpy(&value, &bits, sizeof bits);
  return q + whole + 7;
}

// Any record, field by field as scanf reads it.
[[gnu::noinline]] inline bool read_any_record(pc::scan::Reader& in, Record& r) {
  using pc::scan::is_digit;
  using pc::scan::is_space;
  // Other everyday forms (signs, short and exponent forms, more white space)
  // when the record lies in the buffer: each field where it is.
  const char* p = in.data();
  const char* end = in.data_end();
  while (p < end && is_space(static_cast<unsigned char>(*p))) ++p;
  if (end - p >= 128) {
    // A number of one to sixteen digits with no zero in front, as "%d" writes it
    // less a plus sign.
    const char* digits = p + (*p == '-' || *p == '+');
    const char* q = digits;
    while (is_digit(*q) && q - digits <= 16) ++q;
    const char* number_end = q;
    double v[3];
    bool ok = *digits != '0' && q != digits && q - digits <= 16;
    for (int k = 0; ok && k < 3; ++k) {
      const char* field = q;
      while (q < end && is_space(static_cast<unsigned char>(*q))) ++q;
      std::size_t used = 0;
      if (q != field) {
        used = pc::scan::detail::plain_decimal(q, end, v[k]);
        if (!used) used = pc::scan::detail::long_plain_decimal(q, end, v[k]);
      }
      ok = used != 0;
      q += used;
    }
    if (ok) {
      const char* text = *p == '+' ? p + 1 : p;
      r.text = {text, std::size_t(number_end - text)};
      r.x = v[0], r.y = v[1], r.z = v[2];
      in.skip(std::size_t(q - in.data()));
      return true;
    }
  }
  if (!pc::scan::fast::scan_int(in, r.number)) return false;
  r.text = r.number;
  return pc::scan::fast::scan_double(in, r.x) && pc::scan::fast::scan_double(in, r.y) &&
         pc::scan::fast::scan_double(in, r.z);
}

}  // namespace detail

// One record: true only when all four fields convert. After a failure the
// reader stands where scanf would have left the stream.
inline bool read_record(pc::scan::Reader& in, Record& r) {
  // The record as rotate3d and icosagen write it ("%d %f %f %f" of everyday
  // values, after a line end or a blank), with room behind it in the buffer:
  // taken at once, its form checked once at its end.
  if (in.data_end() - in.data() < 128) in.look_ahead();
  const char* p = in.data();
  if (in.data_end() - p >= 128) [[likely]] {
    using detail::not_digits;
    using pc::scan::detail::load8;
    p += (*p == '\n') | (*p == ' ');  // the end of the record before
    // The number's digits, fifteen at most.
    const std::uint64_t first = not_digits(load8(p));
    const std::size_t digits =
        first ? std::size_t(__builtin_ctzll(first) / 8)
              : 8 + std::size_t(
                        __builtin_ctzll(not_digits(load8(p + 8)) | (std::uint64_t(1) << 63)) / 8);
    bool ok = (*p >= '1') & (*p <= '9') & (p[digits] == ' ');
    double x, y, z;
    const char* e = detail::written_fixed6(p + digits + 1, x, ok);
    ok &= *e == ' ';
    // A record of another form mostly shows it by here.
    if (!ok) [[unlikely]]
      return detail::read_any_record(in, r);
    e = detail::written_fixed6(e + 1, y, ok);
    ok &= *e == ' ';
    e = detail::written_fixed6(e + 1, z, ok);
    ok &= (*e == ' ') | (*e == '\n');
    if (ok) [[likely]] {
      r.text = {p, digits};
      r.x = x, r.y = y, r.z = z;
      in.skip(std::size_t(e - in.data()));
      return true;
    }
  }
  return detail::read_any_record(in, r);
}

// "%d %f %f %f\n" of a record, formatted in the writer's buffer.
inline void write_record(pc::scan::Writer& out, std::string_view number, double x, double y,
                         double z) {
  const std::size_t n = number.size();
  char* p = out.room(n + 3 * (pc::scan::fixed6_room + 1) + 1);
  const char* s = number.data();
  // The everyday numbers in two stores that may overlap, not a call.
  if (n >= 8 && n <= 16) {
    std::memcpy(p, s, 8);
    std::memcpy(p + n - 8, s + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(p, s, 4);
    std::memcpy(p + n - 4, s + n - 4, 4);
  } else if (n != 0 && n < 4) {
    p[0] = s[0];
    p[n / 2] = s[n / 2];
    p[n - 1] = s[n - 1];
  } else {
    std::memcpy(p, s, n);
  }
  p += n;
  *p++ = ' ';
  p = pc::scan::fast::format_fixed6(p, x);
  *p++ = ' ';
  p = pc::scan::fast::format_fixed6(p, y);
  *p++ = ' ';
  p = pc::scan::fast::format_fixed6(p, z);
  *p++ = '\n';
  out.commit(p);
}

}  // namespace pointfile
