// The conversions of pc/scan.h in line, for the loops that read and write
// millions of records (rotate3d's point records, plotout's plot records):
// the everyday field is taken without a call, the rest goes through scan.cpp.
// The results are scan.h's to the letter, its calls being these out of line;
// a program that reads a field now and then needs only scan.h.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/scan.h"

namespace pc::scan {

namespace detail {

inline void clamp_int(bool negative, std::string& number) {
  number.assign(negative ? "-9223372036854775808" : "9223372036854775807");
}

// A run of "%d" (sign and at least one digit) in the form printf's "%d" gives
// a number of that value.
inline void normal_int(std::string_view t, std::string& number) {
  if (t[0] > '0' && t.size() <= 16) {  // digits only, no zero in front: as they are
    number.assign(t.data(), t.size());
    return;
  }
  bool negative = t[0] == '-';
  if (t[0] == '-' || t[0] == '+') t.remove_prefix(1);
  std::size_t zeros = t.find_first_not_of('0');
  if (zeros == std::string_view::npos) {
    number.assign(1, '0');
    return;
  }
  t.remove_prefix(zeros);
  if (t.size() > int_digits_kept) return clamp_int(negative, number);
  number.clear();
  if (negative) number.push_back('-');
  number.append(t);
}

// The fields that the inline paths leave, byte by byte from the first
// character c after the white space (scan.cpp).
bool scan_int_slow(Reader& in, int c, std::string& number);
bool scan_real_slow(Reader& in, int c, double& value);
bool scan_real_slow(Reader& in, int c, float& value);

}  // namespace detail

namespace detail {

// The everyday form "[sign]digits[.digits][e[sign]digits]" followed by white
// space, all in the buffer, with at most 19 digits: the digits make an exact
// integer m and the value is m / 10^k for k decimals (less the exponent). When
// m < 2^53 and |k| <= 22 both are exact doubles, so the one division (or
// multiplication) rounds exactly as strtod does. Returns the length of the
// field, or 0 when the field is not of this form.
inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// How many of the eight bytes (first byte lowest) are decimal digits before
// the first one that is not. A carry out of a byte that is no digit only
// reaches later bytes, which do not count.
inline int leading_digits(std::uint64_t v) {
  const std::uint64_t x = v ^ 0x3030303030303030u;  // digits become 0 to 9
  const std::uint64_t stop = ((x + 0x7676767676767676u) | x) & 0x8080808080808080u;
  return stop ? __builtin_ctzll(stop) / 8 : 8;
}

// The value of the first n (1 to 8) digits of v (for n 0, any value).
inline std::uint64_t digits_value(std::uint64_t v, int n) {
  v <<= (64 - 8 * n) & 63;  // zeros in front
  v = (v & 0x0F0F0F0F0F0F0F0Fu) * 2561 >> 8;
  v = (v & 0x00FF00FF00FF00FFu) * 6553601 >> 16;
  return (v & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32;
}

#if defined(__SSE2__)
// c in each 16-bit lane, for a multiplication kept as one instruction (the
// compiler would make it shifts and adds, more instructions for the same time).
inline __m128i lanes16(short c) {
  __m128i v = _mm_set1_epi16(c);
  __asm__("" : "+x"(v));
  return v;
}
#endif

// The values of two words of eight digits, 0 to 9 in each byte, the first the
// most significant (digits_value's last three steps, for both at once with SSE2:
// pairs of bytes as first * 10 + second in 16-bit lanes, pairs of those as
// first * 100 + second in 32-bit lanes, then first * 10^4 + second).
inline void digit_words_values(std::uint64_t a, std::uint64_t b, std::uint64_t& va,
                               std::uint64_t& vb) {
#if defined(__SSE2__)
  __m128i x =
      _mm_unpacklo_epi64(_mm_cvtsi64_si128(std::int64_t(a)), _mm_cvtsi64_si128(std::int64_t(b)));
  x = _mm_srli_epi16(_mm_mullo_epi16(x, lanes16(2561)), 8);
  x = _mm_madd_epi16(x, _mm_set1_epi32(0x00010064));
  x = _mm_add_epi64(_mm_mul_epu32(x, _mm_set1_epi64x(10000)), _mm_srli_epi64(x, 32));
  va = std::uint64_t(_mm_cvtsi128_si64(x));
  vb = std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)));
#else
  va = digits_value(a, 8);
  vb = digits_value(b, 8);
#endif
}

// The rest of plain_decimal's form from its exponent letter at q: an exponent
// of one to three digits and then white space, where m * 10^j (j the exponent
// less the decimals) has 10^|j| exact too, so that the one multiplication or
// division rounds as strtod does (scan.cpp). The end of the field, or null.
const char* with_exponent(const char* q, const char* end, std::uint64_t m, int decimals,
                          bool negative, double& value);
const char* with_exponent(const char* q, const char* end, std::uint64_t m, int decimals,
                          bool negative, float& value);

// A field "[sign]digits[.digits]" of more digits than plain_decimal takes,
// followed by white space in the buffer, converted exactly (scan.cpp): its
// length, or 0 when it is of another form or its value needs the general
// conversion.
std::size_t long_plain_decimal(const char* p, const char* end, double& value);

// For float the limits are m <= 2^24 and k <= 10, where m and 10^k are exact
// floats and the one float division rounds as strtof does.
template <class T>
[[gnu::always_inline]] inline std::size_t plain_decimal(const char* p, const char* end, T& value) {
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, float>);
  constexpr bool is_float = std::is_same_v<T, float>;
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  static constexpr std::uint64_t scale[] = {1,      10,      100,      1000,     10000,
                                            100000, 1000000, 10000000, 100000000};
  const char* q = p;
  const bool negative = *q == '-';
  if (*q == '-' || *q == '+') ++q;
  std::uint64_t m = 0;
  int digits = 0, decimals = 0;
  bool any;
  int whole = 0, part = 0;
  // Eight bytes at a time pays for the long decimals of "%lf" fields; the
  // short ones of "%f" fields are quicker byte by byte.
  if (!is_float && end - q >= 17 && (whole = leading_digits(load8(q))) < 8 &&
      (q[whole] != '.' || (part = leading_digits(load8(q + whole + 1))) < 8)) {
    // Up to seven digits before and after the point, eight bytes at a time.
    if (whole) m = digits_value(load8(q), whole);
    q += whole;
    if (*q == '.') {
      ++q;
      if (part) m = m * scale[part] + digits_value(load8(q), part);
      q += part;
    }
    digits = whole + part;
    decimals = part;
    any = digits != 0;
  } else {
    const char* first = q;
    while (q < end && is_digit(*q)) {
      m = m * 10 + unsigned(*q++ - '0');
      ++digits;
    }
    any = q != first;
    if (q < end && *q == '.') {
      const char* after = ++q;
      while (q < end && is_digit(*q)) {
        m = m * 10 + unsigned(*q++ - '0');
        ++digits;
      }
      decimals = int(q - after);
      any = any || q != after;
    }
  }
  if (any && q < end && (*q == 'e' || *q == 'E')) {
    if (digits > 19 || m > (std::uint64_t(1) << (is_float ? 24 : 53))) return 0;
    const char* e = with_exponent(q, end, m, decimals, negative, value);
    return e ? std::size_t(e - p) : 0;
  }
  if (!any || digits > 19 || q == end || !is_space(*q) ||
      m > (std::uint64_t(1) << (is_float ? 24 : 53)) || decimals > (is_float ? 10 : 22))
    return 0;
  const T v = T(m) / T(powers[decimals]);
  value = negative ? -v : v;
  return std::size_t(q - p);
}

}  // namespace detail

namespace detail {

// The eight decimal digits of v (below 10^8) at once, each in a byte, the
// first in the lowest: v's halves of four digits in two 32-bit lanes, each
// split into hundreds and the rest in 16-bit lanes, then into tens and ones
// in bytes, the divisions by 100 and 10 as multiplications that are exact
// below 10^4 and 10^2.
inline std::uint64_t eight_digits(std::uint32_t v) {
  const std::uint64_t x = (v / 10000) | (std::uint64_t(v % 10000) << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Fu;
  const std::uint64_t y = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((y * 103) >> 10) & 0x000F000F000F000Fu;
  return tens | ((y - tens * 10) << 8);
}

}  // namespace detail

namespace detail {

// The point and six decimals (part below 10^6) in one word: the first two of
// its eight digits are zeros, and the point takes the place of one. Stores 8
// bytes; returns the end.
inline char* point_and_decimals(char* out, std::uint32_t part) {
  const std::uint64_t text = (eight_digits(part) >> 8) | 0x003030303030302Eu;
  std::memcpy(out, &text, 8);
  return out + 7;
}

// The eight digits of whole (below 10^8) and of part (below 10^6), as
// eight_digits gives them. With SSE2 both at once: each halved at 10^4 in
// 64-bit lanes, the four halves in 16-bit lanes split into hundreds and the
// rest (floor(v / 100) is (v * 5243) >> 19 below 10^4), those eight into tens
// and ones in bytes (floor(v / 10) is (v * 6554) >> 16 below 100).
inline void sixteen_digits(std::uint32_t whole, std::uint32_t part, std::uint64_t& whole_digits,
                           std::uint64_t& part_digits) {
#if defined(__SSE2__)
  const __m128i v = _mm_unpacklo_epi64(_mm_cvtsi32_si128(int(whole)), _mm_cvtsi32_si128(int(part)));
  // floor(v / 10^4) is (v * 109951163) >> 40 below 4.9 * 10^8.
  const __m128i high = _mm_srli_epi64(_mm_mul_epu32(v, _mm_set1_epi64x(109951163)), 40);
  const __m128i low = _mm_sub_epi32(v, _mm_mul_epu32(high, _mm_set1_epi64x(10000)));
  const __m128i halves =
      _mm_shuffle_epi32(_mm_or_si128(high, _mm_slli_epi64(low, 16)), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(halves, _mm_set1_epi16(5243)), 3);
  const __m128i pairs =
      _mm_unpacklo_epi16(hundreds, _mm_sub_epi16(halves, _mm_mullo_epi16(hundreds, lanes16(100))));
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  const __m128i digits = _mm_or_si128(
      tens, _mm_slli_epi16(_mm_sub_epi16(pairs, _mm_mullo_epi16(tens, lanes16(10))), 8));
  whole_digits = std::uint64_t(_mm_cvtsi128_si64(digits));
  part_digits = std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(digits, digits)));
#else
  whole_digits = eight_digits(whole);
  part_digits = eight_digits(part);
#endif
}

// "%f" of a whole part below 10^8 and six decimals, after the sign: the
// digits at once, less the zeros in front (ctz finds the first digit; the bit
// at 56 stops it at the ones for 0), then the point and the decimals in one
// word (the first two of part's eight digits are zeros, and the point takes
// the place of one). Stores 16 bytes from out; returns the end.
inline char* fixed6_digits(char* out, std::uint32_t whole, std::uint32_t part) {
  std::uint64_t d, decimals;
  sixteen_digits(whole, part, d, decimals);
  const int zeros = __builtin_ctzll(d | (std::uint64_t(1) << 56)) / 8;
  const std::uint64_t text = (d | 0x3030303030303030u) >> (8 * zeros);
  std::memcpy(out, &text, 8);
  out += 8 - zeros;
  decimals = (decimals >> 8) | 0x003030303030302Eu;
  std::memcpy(out, &decimals, 8);
  return out + 7;
}

// format_fixed6 of a magnitude (nan and inf included) from its exact binary
// value, for the values the quick rounding leaves (scan.cpp).
char* fixed6_exact(char* out, double magnitude);

}  // namespace detail

namespace fast {

inline int skip_space(Reader& in) {
  int c = in.peek();
  while (is_space(c)) {
    in.advance();
    c = in.peek();
  }
  return c;
}

// scan_int, scan_double, scan_float and format_fixed6 of pc/scan.h.
inline bool scan_int(Reader& in, std::string& number) {
  int c = skip_space(in);
  if (c == EOF) return false;
  // The whole field in the buffer, ended by a byte that is no digit.
  const char* p = in.data();
  const char* end = in.data_end();
  const char* q = p + (*p == '-' || *p == '+');
  const char* digits = q;
  while (q < end && is_digit(*q)) ++q;
  if (q < end && q != digits) {
    detail::normal_int({p, std::size_t(q - p)}, number);
    in.skip(std::size_t(q - p));
    return true;
  }
  return detail::scan_int_slow(in, c, number);
}

template <class T>
[[gnu::always_inline]] inline bool scan_real(Reader& in, T& value) {
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, float>);
  // White space and the field in the buffer, without a refill check per byte.
  const char* p = in.data();
  const char* end = in.data_end();
  while (p < end && is_space(static_cast<unsigned char>(*p))) ++p;
  in.skip(std::size_t(p - in.data()));
  int c = p < end ? static_cast<unsigned char>(*p) : skip_space(in);
  if (c == EOF) return false;
  if (std::size_t used = detail::plain_decimal(in.data(), in.data_end(), value)) {
    in.skip(used);
    return true;
  }
  return detail::scan_real_slow(in, c, value);
}

[[gnu::always_inline]] inline bool scan_double(Reader& in, double& value) {
  return scan_real(in, value);
}
[[gnu::always_inline]] inline bool scan_float(Reader& in, float& value) {
  return scan_real(in, value);
}

inline char* format_fixed6(char* out, double x) {
  *out = '-';
  out += std::signbit(x);
  const double a = std::fabs(x);
  // p = a * 10^6 rounded is within half its last place of the exact product,
  // and its fraction less one half, d, is exact and a whole number of those
  // places: where d is not 0, the exact product lies on d's side of the half
  // too. Only the values at a half, the large and the not finite are worked
  // out exactly.
  const double p = a * 1e6;
  if (p < 0x1p46) [[likely]] {
    const auto i = static_cast<std::int64_t>(p);
    const double d = (p - static_cast<double>(i)) - 0.5;
    if (d != 0) [[likely]] {
      const std::uint64_t units = std::uint64_t(i) + (d > 0);
      return detail::fixed6_digits(out, std::uint32_t(units / 1000000),
                                   std::uint32_t(units % 1000000));
    }
  }
  return detail::fixed6_exact(out, a);
}

}  // namespace fast

}  // namespace pc::scan
