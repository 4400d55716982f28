// Reading and writing point files quickly, with exactly the results of the C
// library: a record read is the conversion "%d %lf %lf %lf" of glibc's scanf
// (down to which characters a failed read consumes), a record written is
// printf's "%d %f %f %f\n". tests/test_pointio.cpp holds both against the C
// library.
#pragma once
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace pointio {

// Buffered input from a stream. A mark keeps the bytes of the field being read
// in the buffer while it is refilled, so a field is always one contiguous run.
class Reader {
 public:
  explicit Reader(std::FILE* file, std::size_t chunk = 1 << 16)
      : file_(file), buf_(chunk), p_(buf_.data()), end_(buf_.data()) {}

  // The next byte, or EOF; not consumed.
  int peek() {
    if (p_ == end_ && !refill()) return EOF;
    return static_cast<unsigned char>(*p_);
  }
  void advance() { ++p_; }

  // The bytes already in the buffer from the read position on, for fast paths
  // that take a whole field at once when it ends inside them.
  const char* data() const { return p_; }
  const char* data_end() const { return end_; }
  void skip(std::size_t n) { p_ += n; }

  void set_mark() { mark_ = std::size_t(p_ - buf_.data()); }
  void clear_mark() { mark_ = no_mark; }
  std::string_view marked() const {
    return {buf_.data() + mark_, std::size_t(p_ - (buf_.data() + mark_))};
  }

  // Hands the unread rest of the input to sink(data, size), chunk by chunk.
  template <class Sink>
  void drain(Sink&& sink) {
    clear_mark();
    while (p_ != end_ || refill()) {
      sink(p_, std::size_t(end_ - p_));
      p_ = end_;
    }
  }

  bool failed() const { return error_; }

 private:
  static constexpr std::size_t no_mark = std::size_t(-1);

  bool refill() {
    if (ended_) return false;
    char* base = buf_.data();
    char* keep = mark_ == no_mark ? p_ : base + mark_;
    std::size_t kept = std::size_t(end_ - keep);
    std::size_t offset = std::size_t(p_ - keep);
    if (keep != base) std::memmove(base, keep, kept);
    if (mark_ != no_mark) mark_ = 0;
    if (kept == buf_.size()) {  // a field longer than the buffer
      buf_.resize(buf_.size() * 2);
      base = buf_.data();
    }
    std::size_t got = std::fread(base + kept, 1, buf_.size() - kept, file_);
    p_ = base + offset;
    end_ = base + kept + got;
    if (got == 0) {
      ended_ = true;
      error_ = std::ferror(file_) != 0;
      return false;
    }
    return true;
  }

  std::FILE* file_;
  std::vector<char> buf_;
  char* p_;
  char* end_;
  std::size_t mark_ = no_mark;
  bool ended_ = false;
  bool error_ = false;
};

// White space of the C locale, as scanf skips it.
inline bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_xdigit(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int to_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

inline int skip_space(Reader& in) {
  int c = in.peek();
  while (is_space(c)) {
    in.advance();
    c = in.peek();
  }
  return c;
}

// "%d": white space, an optional sign, decimal digits. The number is kept as
// its text, reduced to the form printf's "%d" gives a number of that value (no
// plus sign, no leading zeros, "-0" as "0"), so a number of any size passes
// through as read; within the range of int this is exactly the C library's.
// On failure the same characters are consumed as by scanf.
namespace detail {

// A run of "%d" (sign and at least one digit) in the form printf's "%d" gives
// a number of that value.
inline void normal_int(std::string_view t, std::string& number) {
  bool negative = t[0] == '-';
  if (t[0] == '-' || t[0] == '+') t.remove_prefix(1);
  std::size_t zeros = t.find_first_not_of('0');
  if (zeros == std::string_view::npos) {
    number.assign(1, '0');
    return;
  }
  t.remove_prefix(zeros);
  number.clear();
  if (negative) number.push_back('-');
  number.append(t);
}

}  // namespace detail

inline bool scan_int(Reader& in, std::string& number) {
  int c = skip_space(in);
  if (c == EOF) return false;
  {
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
  }
  in.set_mark();
  if (c == '-' || c == '+') {
    in.advance();
    c = in.peek();
  }
  bool any = false;
  while (is_digit(c)) {
    any = true;
    in.advance();
    c = in.peek();
  }
  std::string_view t = in.marked();
  in.clear_mark();
  if (!any) return false;
  detail::normal_int(t, number);
  return true;
}

namespace detail {

// glibc takes "nan", "inf" and "infinity" letter by letter: a letter that does
// not fit is consumed and the field fails.
inline bool take_word(Reader& in, const char* word) {
  for (; *word; ++word) {
    int c = in.peek();
    if (c == EOF) return false;
    in.advance();
    if (to_lower(c) != *word) return false;
  }
  return true;
}

template <class T>
inline bool convert_with_strtod(std::string_view text, T& value) {
  std::string s(text);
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

// The everyday form "[sign]digits[.digits]" followed by white space, all in
// the buffer, with at most 19 digits: the digits make an exact integer m and
// the value is m / 10^k for k decimals. When m < 2^53 and k <= 22 both are
// exact doubles, so the one division rounds exactly as strtod does. Returns the
// length of the field, or 0 when the field is not of this form.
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

// The value of the first n (1 to 8) digits of v.
inline std::uint64_t digits_value(std::uint64_t v, int n) {
  v <<= 8 * (8 - n);  // zeros in front
  v = (v & 0x0F0F0F0F0F0F0F0Fu) * 2561 >> 8;
  v = (v & 0x00FF00FF00FF00FFu) * 6553601 >> 16;
  return (v & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32;
}

// For float the limits are m <= 2^24 and k <= 10, where m and 10^k are exact
// floats and the one float division rounds as strtof does.
template <class T>
inline std::size_t plain_decimal(const char* p, const char* end, T& value) {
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
  if (end - q >= 17 && (whole = leading_digits(load8(q))) < 8 &&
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
  if (!any || digits > 19 || q == end || !is_space(*q) ||
      m > (std::uint64_t(1) << (is_float ? 24 : 53)) || decimals > (is_float ? 10 : 22))
    return 0;
  const T v = T(m) / T(powers[decimals]);
  value = negative ? -v : v;
  return std::size_t(q - p);
}

}  // namespace detail

// "%lf" (T double) or "%f" (T float): white space, then the longest run that
// glibc's scanf collects for a floating-point field (sign, decimal or
// 0x-hexadecimal digits, one point, an exponent with its sign, or
// nan/inf/infinity), the first character after the run left unread; the run is
// converted as strtod (strtof) converts it, and the field fails when that finds
// no number at its start.
template <class T>
inline bool scan_real(Reader& in, T& value) {
  int c = skip_space(in);
  if (c == EOF) return false;
  if (std::size_t used = detail::plain_decimal(in.data(), in.data_end(), value)) {
    in.skip(used);
    return true;
  }
  in.set_mark();
  struct Unmark {
    Reader& in;
    ~Unmark() { in.clear_mark(); }
  } unmark{in};

  std::size_t sign = 0;
  if (c == '-' || c == '+') {
    sign = 1;
    in.advance();
    c = in.peek();
    if (c == EOF) return false;
  }
  if (to_lower(c) == 'n') {
    if (!detail::take_word(in, "nan")) return false;
    return detail::convert_with_strtod(in.marked(), value);
  }
  if (to_lower(c) == 'i') {
    if (!detail::take_word(in, "inf")) return false;
    c = in.peek();
    if (c != EOF && to_lower(c) == 'i' && !detail::take_word(in, "inity")) return false;
    return detail::convert_with_strtod(in.marked(), value);
  }

  bool hex = false, got_digit = false, got_dot = false, got_e = false;
  int exp_char = 'e';
  int last = 0;
  if (c == '0') {
    in.advance();
    c = in.peek();
    if (to_lower(c) == 'x') {
      hex = true;
      exp_char = 'p';
      in.advance();
      c = in.peek();
    } else {
      got_digit = true;
    }
  }
  while (c != EOF) {
    if (is_digit(c) || (hex && !got_e && is_xdigit(c))) {
      got_digit = true;
    } else if (got_e && last == exp_char && (c == '-' || c == '+')) {
    } else if (got_digit && !got_e && to_lower(c) == exp_char) {
      got_e = got_dot = true;
      c = exp_char;
    } else if (!got_dot && c == '.') {
      got_dot = true;
    } else {
      break;
    }
    last = c;
    in.advance();
    c = in.peek();
  }

  std::string_view t = in.marked();
  if (t.size() == sign || (hex && t.size() == sign + 2)) return false;
  if (hex) return detail::convert_with_strtod(t, value);
  // Decimal: from_chars rounds exactly as strtod does; it only leaves the
  // values out of range (overflow, underflow) to strtod.
  std::string_view d = t[0] == '+' ? t.substr(1) : t;
  T v;
  auto r = std::from_chars(d.data(), d.data() + d.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) return detail::convert_with_strtod(t, value);
  if (r.ec != std::errc()) return false;
  value = v;
  return true;
}

inline bool scan_double(Reader& in, double& value) { return scan_real(in, value); }
inline bool scan_float(Reader& in, float& value) { return scan_real(in, value); }

struct Record {
  std::string number;
  double x = 0, y = 0, z = 0;
};

// One record of "%d %lf %lf %lf": true only when all four fields convert.
// After a failure the reader stands where scanf would have left the stream.
inline bool read_record(Reader& in, Record& r) {
  return scan_int(in, r.number) && scan_double(in, r.x) && scan_double(in, r.y) &&
         scan_double(in, r.z);
}

namespace detail {

inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace detail

// printf's "%f" (six digits after the point, rounding the exact binary value
// half to even, a minus sign whenever the sign bit is set, inf and nan as
// printf writes them). Needs room for 330 characters; returns the end.
inline char* format_fixed6(char* out, double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const bool negative = bits >> 63;
  const int biased = int((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
  if (negative) *out++ = '-';
  if (biased == 0x7FF) {
    std::memcpy(out, fraction ? "nan" : "inf", 3);
    return out + 3;
  }
  const std::uint64_t m = biased ? fraction | (std::uint64_t(1) << 52) : fraction;
  const int e = biased ? biased - 1075 : -1074;  // |x| = m * 2^e
  if (e >= 0) {
    // Beyond 2^53 every double is whole; to_chars writes those exactly.
    double magnitude = negative ? -x : x;
    return std::to_chars(out, out + 330, magnitude, std::chars_format::fixed, 6).ptr;
  }
  // |x| * 10^6 = m * 10^6 / 2^k, rounded half to even in integers.
  const unsigned k = unsigned(-e);
  const unsigned __int128 n = static_cast<unsigned __int128>(m) * 1000000u;  // < 2^73
  unsigned __int128 q = 0;
  if (k < 74) {
    q = n >> k;
    const unsigned __int128 rest = n - (q << k);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (k - 1);
    // Without a branch: which way a value rounds is as good as random.
    q += unsigned(rest > half) | (unsigned(rest == half) & unsigned(q & 1));
  }  // else n < 2^73 <= 2^(k-1): below one half of the last place
  std::uint64_t whole, part;
  if (q >> 64) {  // |x| of 2^64 / 10^6 and more
    whole = static_cast<std::uint64_t>(q / 1000000u);
    part = static_cast<std::uint64_t>(q % 1000000u);
  } else {
    const std::uint64_t units = static_cast<std::uint64_t>(q);
    whole = units / 1000000u;
    part = units % 1000000u;
  }
  out = std::to_chars(out, out + 24, whole).ptr;
  *out++ = '.';
  // Two digits at a time: three independent short divisions instead of a chain of six.
  const unsigned six = unsigned(part);
  std::memcpy(out, detail::digit_pairs + 2 * (six / 10000), 2);
  std::memcpy(out + 2, detail::digit_pairs + 2 * (six / 100 % 100), 2);
  std::memcpy(out + 4, detail::digit_pairs + 2 * (six % 100), 2);
  return out + 6;
}

// Buffered output to a stream; remembers whether any write failed.
class Writer {
 public:
  explicit Writer(std::FILE* file, std::size_t size = 1 << 16)
      : file_(file), buf_(size < record_room ? record_room : size) {}
  ~Writer() { flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void write(const char* data, std::size_t size) {
    if (size > buf_.size() - used_) {
      flush();
      if (size > buf_.size()) {
        put(data, size);
        return;
      }
    }
    std::memcpy(buf_.data() + used_, data, size);
    used_ += size;
  }

  // "%d %f %f %f\n" of a record.
  void write_record(const std::string& number, double x, double y, double z) {
    write(number.data(), number.size());
    if (buf_.size() - used_ < record_room) flush();
    char* p = buf_.data() + used_;
    *p++ = ' ';
    p = format_fixed6(p, x);
    *p++ = ' ';
    p = format_fixed6(p, y);
    *p++ = ' ';
    p = format_fixed6(p, z);
    *p++ = '\n';
    used_ = std::size_t(p - buf_.data());
  }

  void flush() {
    if (used_ == 0) return;
    put(buf_.data(), used_);
    used_ = 0;
  }

  bool failed() const { return error_; }

 private:
  static constexpr std::size_t record_room = 3 * 331 + 1;  // three coordinates, line end

  void put(const char* data, std::size_t size) {
    if (!error_ && std::fwrite(data, 1, size, file_) != size) error_ = true;
  }

  std::FILE* file_;
  std::vector<char> buf_;
  std::size_t used_ = 0;
  bool error_ = false;
};

}  // namespace pointio
