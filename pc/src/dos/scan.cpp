// The text-file scanner's slow paths: refills, fields that cross a refill, and
// the forms of "%f" beyond plain decimals (exponents, hexadecimal, nan and inf).
#include "pc/scan.h"

#include <cstdlib>
#include <system_error>

namespace pc::scan {

bool Reader::refill() {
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
bool convert_with_strtod(std::string_view text, T& value) {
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

template <class T>
bool scan_real_marked(Reader& in, int c, T& value) {
  std::size_t sign = 0;
  if (c == '-' || c == '+') {
    sign = 1;
    in.advance();
    c = in.peek();
    if (c == EOF) return false;
  }
  if (to_lower(c) == 'n') {
    if (!take_word(in, "nan")) return false;
    return convert_with_strtod(in.marked(), value);
  }
  if (to_lower(c) == 'i') {
    if (!take_word(in, "inf")) return false;
    c = in.peek();
    if (c != EOF && to_lower(c) == 'i' && !take_word(in, "inity")) return false;
    return convert_with_strtod(in.marked(), value);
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
  if (hex) return convert_with_strtod(t, value);
  // Decimal: from_chars rounds exactly as strtod does; it only leaves the
  // values out of range (overflow, underflow) to strtod.
  std::string_view d = t[0] == '+' ? t.substr(1) : t;
  T v;
  auto r = std::from_chars(d.data(), d.data() + d.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) return convert_with_strtod(t, value);
  if (r.ec != std::errc()) return false;
  value = v;
  return true;
}

template <class T>
bool scan_real_any(Reader& in, int c, T& value) {
  in.set_mark();
  bool ok = scan_real_marked(in, c, value);
  in.clear_mark();
  return ok;
}

}  // namespace

bool scan_int_slow(Reader& in, int c, std::string& number) {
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
  normal_int(t, number);
  return true;
}

bool scan_real_slow(Reader& in, int c, double& value) { return scan_real_any(in, c, value); }
bool scan_real_slow(Reader& in, int c, float& value) { return scan_real_any(in, c, value); }

}  // namespace detail

}  // namespace pc::scan
