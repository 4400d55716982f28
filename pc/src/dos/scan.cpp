// The text-file scanner's slow paths: refills, fields that cross a refill, the
// forms of "%f" beyond plain decimals (exponents, hexadecimal, nan and inf), and
// printf's "%f" of the values that its quick rounding leaves; and the
// conversions of scan.h, out of line.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "pc/scan_inline.h"

namespace pc::scan {

bool Reader::refill() {
  if (ended_) return false;
  char* base = buf_.data();
  std::size_t got = std::fread(base, 1, buf_.size(), file_);
  p_ = base;
  end_ = base + got;
  if (got == 0) {
    ended_ = true;
    error_ = std::ferror(file_) != 0;
    return false;
  }
  return true;
}

void Reader::look_ahead() {
  if (ended_) return;
  char* base = buf_.data();
  const std::size_t rest = std::size_t(end_ - p_);
  if (rest > buf_.size() / 2) return;
  std::memmove(base, p_, rest);
  std::size_t got = std::fread(base + rest, 1, buf_.size() - rest, file_);
  p_ = base;
  end_ = base + rest + got;
  if (got == 0) {
    ended_ = true;
    error_ = std::ferror(file_) != 0;
  }
}

void Writer::make_room(std::size_t n) {
  flush();
  if (buf_.size() < n) buf_.resize(n);
}

void Writer::put(const char* data, std::size_t size) {
  if (!error_ && std::fwrite(data, 1, size, file_) != size) error_ = true;
}

namespace detail {

namespace {

inline bool is_xdigit(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int to_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// glibc takes "nan", "inf" and "infinity" letter by letter: a letter that does
// not fit is consumed and the field fails.
bool take_word(Reader& in, const char* word) {
  for (; *word; ++word) {
    int c = in.peek();
    if (c == EOF) return false;
    in.advance();
    if (to_lower(c) != *word) return false;
  }
  return true;
}

template <class T>
bool convert_with_strtod(const std::string& s, T& value) {
  char* end = nullptr;
  T v;
  if constexpr (std::is_same_v<T, float>)
    v = std::strtof(s.c_str(), &end);
  else
    v = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return false;
  value = v;
  return true;
}

// n / d and its remainder where the quotient fits in 64 bits: one instruction
// on x86-64.
std::uint64_t divide(unsigned __int128 n, std::uint64_t d, std::uint64_t& rest) {
#if defined(__x86_64__)
  std::uint64_t q, high = std::uint64_t(n >> 64), low = std::uint64_t(n);
  __asm__("divq %4" : "=a"(q), "=d"(rest) : "a"(low), "d"(high), "r"(d));
  return q;
#else
  rest = std::uint64_t(n % d);
  return std::uint64_t(n / d);
#endif
}

// m / 10^k rounded to nearest, ties to even, for 1 <= m < 2^64 and 1 <= k <= 19:
// the quotient scaled to 63 or 64 bits by one division, its bits past the
// 53rd and the remainder deciding the rounding.
double divided_by_power_of_ten(std::uint64_t m, int k) {
  static constexpr std::uint64_t powers[] = {1,
                                             10,
                                             100,
                                             1000,
                                             10000,
                                             100000,
                                             1000000,
                                             10000000,
                                             100000000,
                                             1000000000,
                                             10000000000,
                                             100000000000,
                                             1000000000000,
                                             10000000000000,
                                             100000000000000,
                                             1000000000000000,
                                             10000000000000000,
                                             100000000000000000,
                                             1000000000000000000,
                                             10000000000000000000u};
  const std::uint64_t d = powers[k];
  // m * 2^s / d lies in [2^62, 2^64), so the quotient fits in 64 bits; m << s
  // stays below 2^127.
  const int s = 63 - (64 - __builtin_clzll(m)) + (64 - __builtin_clzll(d));
  std::uint64_t rest;
  const std::uint64_t q = divide(static_cast<unsigned __int128>(m) << s, d, rest);
  const int past = 10 + int(q >> 63);  // the bits below the 53 kept
  std::uint64_t top = q >> past;
  const std::uint64_t low = q & ((std::uint64_t(1) << past) - 1);
  const std::uint64_t half = std::uint64_t(1) << (past - 1);
  if (low > half || (low == half && (rest != 0 || (top & 1)))) ++top;
  int exponent = 1023 + 52 + past - s;
  if (top >> 53) {
    top >>= 1;
    ++exponent;
  }
  const std::uint64_t bits =
      (std::uint64_t(exponent) << 52) | (top & ((std::uint64_t(1) << 52) - 1));
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// A plain decimal of many digits ("[-]digits[.digits]", no exponent) whose
// first nineteen significant digits m and the decimals k past them give
// m / 10^k with 1 <= k <= 19: the value, taken from m and from m + 1 when
// digits were dropped (when both round alike, so does the field). False for
// any other form.
bool long_decimal(const char* p, const char* end, double& value) {
  const bool negative = *p == '-';
  if (negative) ++p;
  std::uint64_t m = 0;
  int significant = 0, k = 0;
  bool point = false, dropped = false, any = false;
  for (; p < end; ++p) {
    if (*p == '.' && !point) {
      point = true;
      continue;
    }
    if (!is_digit(*p)) return false;
    any = true;
    const unsigned digit = unsigned(*p - '0');
    if (significant == 0 && digit == 0) {
      k += point;
      continue;
    }
    if (significant < 19) {
      m = m * 10 + digit;
      ++significant;
      k += point;
    } else {
      dropped = dropped || digit != 0;
      k -= !point;
    }
  }
  if (!any || m == 0 || k < 1 || k > 19) return false;
  const double v = divided_by_power_of_ten(m, k);
  if (dropped && divided_by_power_of_ten(m + 1, k) != v) return false;
  value = negative ? -v : v;
  return true;
}

}  // namespace

std::size_t long_plain_decimal(const char* p, const char* end, double& value) {
  static constexpr std::uint64_t scale[] = {1,      10,      100,      1000,     10000,
                                            100000, 1000000, 10000000, 100000000};
  const bool negative = *p == '-';
  const char* q = p + (*p == '-' || *p == '+');
  // The end of the run of digits from r, eight bytes at a time; null where
  // the buffer ends first.
  auto run = [end](const char* r) -> const char* {
    for (;;) {
      if (end - r < 8) return nullptr;
      const int n = leading_digits(load8(r));
      r += n;
      if (n < 8) return r;
    }
  };
  const char* whole_end = run(q);
  if (!whole_end) return 0;
  const char* part = whole_end;
  const char* part_end = whole_end;
  if (*whole_end == '.') {
    part = whole_end + 1;
    part_end = run(part);
    if (!part_end) return 0;
  }
  // Room for eight bytes from every digit, and white space after the field.
  if (end - part_end < 8 || !is_space(static_cast<unsigned char>(*part_end))) return 0;
  // The first nineteen significant digits, whole digits first, eight at a time.
  const char* a = q;
  while (a < whole_end && *a == '0') ++a;
  const char* b = part;
  int k = 0;
  if (a == whole_end) {
    while (b < part_end && *b == '0') ++b;
    k = int(b - part);
  }
  std::uint64_t m = 0;
  int taken = 0;
  auto take = [&](const char*& r, const char* stop) {
    while (taken < 19 && r < stop) {
      const int n = int(std::min<std::ptrdiff_t>({8, 19 - taken, stop - r}));
      m = m * scale[n] + digits_value(load8(r), n);
      r += n;
      taken += n;
    }
  };
  take(a, whole_end);
  const char* from = b;
  take(b, part_end);
  k += int(b - from) - int(whole_end - a);
  if (m == 0 || k < 1 || k > 19) return 0;
  // Whether any digit left out is not a zero.
  bool dropped = false;
  for (const char* r = a; r < whole_end; ++r) dropped = dropped || *r != '0';
  for (const char* r = b; r < part_end; ++r) dropped = dropped || *r != '0';
  const double v = divided_by_power_of_ten(m, k);
  if (dropped && divided_by_power_of_ten(m + 1, k) != v) return 0;
  value = negative ? -v : v;
  return std::size_t(part_end - p);
}

namespace {

// A decimal number in the form from_chars reads (no plus sign): from_chars
// rounds exactly as strtod does and leaves only the values out of range
// (overflow, underflow) to strtod.
template <class T>
bool convert_decimal(const char* p, const char* end, T& value) {
  if constexpr (std::is_same_v<T, double>)
    if (long_decimal(p, end, value)) return true;
  T v;
  auto r = std::from_chars(p, end, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range)
    return convert_with_strtod(std::string(p, end), value);
  if (r.ec != std::errc()) return false;
  value = v;
  return true;
}

// Which characters glibc's scanf takes into a field of "%f" after its sign and
// after a leading "0x": digits (hexadecimal ones before the exponent of a
// hexadecimal number), one point, an exponent letter after a digit, and a sign
// right after that letter.
struct RealRun {
  bool hex = false, got_digit = false, got_dot = false, got_e = false;
  int exp_char = 'e';
  int last = 0;

  enum Kind { none, digit, point, exponent, exponent_sign, exponent_digit };

  Kind take(int c) {
    Kind k;
    if (is_digit(c) || (hex && !got_e && is_xdigit(c))) {
      got_digit = true;
      k = got_e ? exponent_digit : digit;
    } else if (got_e && last == exp_char && (c == '-' || c == '+')) {
      k = exponent_sign;
    } else if (got_digit && !got_e && to_lower(c) == exp_char) {
      got_e = got_dot = true;
      c = exp_char;
      k = exponent;
    } else if (!got_dot && c == '.') {
      got_dot = true;
      k = point;
    } else {
      return none;
    }
    last = c;
    return k;
  }
};

// The value of a field taken byte by byte, built as its characters come: only
// the first significant digits are kept, enough for every rounding decision
// (a halfway point between two doubles has at most 767 significant digits,
// 14 hexadecimal ones), with a last digit 1 standing for any non-zero digits
// dropped, so memory stays bounded however long the field is.
class Number {
 public:
  explicit Number(bool hex) : hex_(hex) {}

  void digit(char ch, bool after_point) {
    if (digits_.empty() && ch == '0') {
      if (after_point) --shift_;
      return;
    }
    if (digits_.size() < (hex_ ? 40u : 800u)) {
      digits_.push_back(ch);
      if (after_point) --shift_;
    } else {
      if (!after_point) ++shift_;
      if (ch != '0') sticky_ = true;
    }
  }
  void exponent_sign(int c) { exp_negative_ = c == '-'; }
  void exponent_digit(int c) {
    // Far beyond any exponent that leaves a finite non-zero value.
    exp_ = exp_ < 100000000000000000 ? exp_ * 10 + (c - '0') : 1000000000000000000;
    exp_digits_ = true;
  }

  // The same value, written for from_chars (decimal) or strtod (hexadecimal).
  std::string text(bool negative) const {
    std::string t;
    if (negative) t.push_back('-');
    if (hex_) t += "0x";
    t += digits_.empty() ? "0" : digits_;
    if (sticky_) t.push_back('1');
    long long e = shift_ - (sticky_ ? 1 : 0);
    if (hex_) e *= 4;
    if (exp_digits_) e += exp_negative_ ? -exp_ : exp_;
    t.push_back(hex_ ? 'p' : 'e');
    t += std::to_string(e);
    return t;
  }

 private:
  bool hex_;
  std::string digits_;
  long long shift_ = 0;  // the value is digits_ * base^shift_ before the exponent
  bool sticky_ = false;
  long long exp_ = 0;
  bool exp_negative_ = false;
  bool exp_digits_ = false;
};

template <class T>
bool scan_real_stream(Reader& in, int c, T& value) {
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    in.advance();
    c = in.peek();
    if (c == EOF) return false;
  }
  if (to_lower(c) == 'n') {
    if (!take_word(in, "nan")) return false;
    value = negative ? -std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::quiet_NaN();
    return true;
  }
  if (to_lower(c) == 'i') {
    if (!take_word(in, "inf")) return false;
    c = in.peek();
    if (c != EOF && to_lower(c) == 'i' && !take_word(in, "inity")) return false;
    value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }

  RealRun run;
  bool zero_taken = false;
  if (c == '0') {
    in.advance();
    c = in.peek();
    if (to_lower(c) == 'x') {
      run.hex = true;
      run.exp_char = 'p';
      in.advance();
      c = in.peek();
    } else {
      run.got_digit = zero_taken = true;
    }
  }
  Number number(run.hex);
  bool any_digit = zero_taken, any_after_x = false;
  while (c != EOF) {
    const RealRun::Kind k = run.take(c);
    if (k == RealRun::none) break;
    any_after_x = true;
    if (k == RealRun::digit) {
      number.digit(char(c), run.got_dot);
      any_digit = true;
    } else if (k == RealRun::exponent_digit) {
      number.exponent_digit(c);
    } else if (k == RealRun::exponent_sign) {
      number.exponent_sign(c);
    }
    in.advance();
    c = in.peek();
  }
  // strtod reads "0x" followed by no digit as the number 0; "0x" alone fails,
  // as a field with no digit does.
  if (run.hex ? !any_after_x : !any_digit) return false;
  const std::string t = number.text(negative);
  if (run.hex) return convert_with_strtod(t, value);
  return convert_decimal(t.data(), t.data() + t.size(), value);
}

// A decimal field that ends inside the buffer is converted where it lies.
// Returns false when the field must be taken byte by byte instead.
template <class T>
bool scan_real_in_buffer(Reader& in, T& value, bool& ok) {
  const char* p = in.data();
  const char* end = in.data_end();
  const char* q = p;
  if (*q == '-' || *q == '+') ++q;
  if (q == end || !(is_digit(*q) || *q == '.') ||
      (q[0] == '0' && q + 1 < end && to_lower(q[1]) == 'x'))
    return false;
  RealRun run;
  bool any_digit = false;
  for (; q < end; ++q) {
    const RealRun::Kind k = run.take(static_cast<unsigned char>(*q));
    if (k == RealRun::none) break;
    if (k == RealRun::digit) any_digit = true;
  }
  if (q == end) return false;
  const char* from = *p == '+' ? p + 1 : p;
  ok = any_digit && convert_decimal(from, q, value);
  in.skip(std::size_t(q - p));
  return true;
}

template <class T>
bool scan_real_any(Reader& in, int c, T& value) {
  bool ok = false;
  if (scan_real_in_buffer(in, value, ok)) return ok;
  return scan_real_stream(in, c, value);
}

}  // namespace

namespace {

template <class T>
const char* exponent_form(const char* q, const char* end, std::uint64_t m, int decimals,
                          bool negative, T& value) {
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int exact = std::is_same_v<T, float> ? 10 : 22;
  const char* e = q + 1;
  const bool below = e < end && *e == '-';
  if (e < end && (*e == '-' || *e == '+')) ++e;
  const char* first = e;
  int exponent = 0;
  while (e < end && is_digit(*e) && e - first < 4) exponent = exponent * 10 + (*e++ - '0');
  if (e == first || e - first > 3 || e == end || !is_space(*e)) return nullptr;
  const int j = (below ? -exponent : exponent) - decimals;
  if (j < -exact || j > exact) return nullptr;
  const T v = j < 0 ? T(m) / T(powers[-j]) : T(m) * T(powers[j]);
  value = negative ? -v : v;
  return e;
}

}  // namespace

const char* with_exponent(const char* q, const char* end, std::uint64_t m, int decimals,
                          bool negative, double& value) {
  return exponent_form(q, end, m, decimals, negative, value);
}
const char* with_exponent(const char* q, const char* end, std::uint64_t m, int decimals,
                          bool negative, float& value) {
  return exponent_form(q, end, m, decimals, negative, value);
}

bool scan_int_slow(Reader& in, int c, std::string& number) {
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    in.advance();
    c = in.peek();
  }
  bool any = false;
  std::size_t length = 0;  // significant digits, kept up to int_digits_kept
  number.clear();
  if (negative) number.push_back('-');
  while (is_digit(c)) {
    any = true;
    if (c != '0' || length) {
      if (length <= int_digits_kept) {
        number.push_back(char(c));
        ++length;
      }
    }
    in.advance();
    c = in.peek();
  }
  if (!any) return false;
  if (length == 0)
    number.assign(1, '0');
  else if (length > int_digits_kept)
    clamp_int(negative, number);
  return true;
}

char* fixed6_exact(char* out, double magnitude) {
  std::uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int biased = int((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
  if (biased == 0x7FF) {
    std::memcpy(out, fraction ? "nan" : "inf", 3);
    return out + 3;
  }
  const std::uint64_t m = biased ? fraction | (std::uint64_t(1) << 52) : fraction;
  const int e = biased ? biased - 1075 : -1074;  // magnitude = m * 2^e
  // Beyond 2^53 every double is whole; to_chars writes those exactly.
  if (e >= 0)
    return std::to_chars(out, out + fixed6_room, magnitude, std::chars_format::fixed, 6).ptr;
  // magnitude * 10^6 = m * 10^6 / 2^k, rounded half to even in integers.
  const unsigned k = unsigned(-e);
  const unsigned __int128 n = static_cast<unsigned __int128>(m) * 1000000u;  // < 2^73
  unsigned __int128 q = 0;
  if (k < 74) {
    q = n >> k;
    const unsigned __int128 rest = n - (q << k);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (k - 1);
    q += unsigned(rest > half) | (unsigned(rest == half) & unsigned(q & 1));
  }  // else n < 2^73 <= 2^(k-1): below one half of the last place
  const unsigned __int128 whole = q / 1000000u;
  const auto part = static_cast<std::uint32_t>(q % 1000000u);
  if (whole < 100000000) return fixed6_digits(out, std::uint32_t(whole), part);
  out = std::to_chars(out, out + 24, static_cast<std::uint64_t>(whole)).ptr;  // below 2^64
  return point_and_decimals(out, part);
}

bool scan_real_slow(Reader& in, int c, double& value) { return scan_real_any(in, c, value); }
bool scan_real_slow(Reader& in, int c, float& value) { return scan_real_any(in, c, value); }

}  // namespace detail

bool scan_int(Reader& in, std::string& number) { return fast::scan_int(in, number); }
bool scan_double(Reader& in, double& value) { return fast::scan_double(in, value); }
bool scan_float(Reader& in, float& value) { return fast::scan_float(in, value); }
char* format_fixed6(char* out, double x) { return fast::format_fixed6(out, x); }

}  // namespace pc::scan
