// The text-file scanner: the C library's scanf conversions "%d", "%f" and
// "%lf" on a buffered reader, and printf's "%f" into a buffered writer, with
// exactly glibc's results (down to which characters a failed conversion
// consumes) and fast enough for files of millions of records.
// tests/pc/test_scan.cpp and the fuzz target pointio hold them against the C
// library. The conversions here are calls; a loop over millions of records
// takes the same ones in line from pc/scan_inline.h.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pc::scan {

// Buffered input from a stream, in a buffer of a fixed size: a field that
// crosses a refill is taken byte by byte, keeping only what its value needs.
class Reader {
 public:
  explicit Reader(std::FILE* file, std::size_t chunk = 1 << 16)
      : file_(file), buf_(chunk ? chunk : 1), p_(buf_.data()), end_(buf_.data()) {}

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

  // Brings the unread bytes to the front of the buffer and reads behind them,
  // so that a fast path finds whole fields in it and not only up to a refill.
  void look_ahead();

  // Hands the unread rest of the input to sink(data, size), chunk by chunk.
  template <class Sink>
  // A sink that returns false (it can take no more) ends the copy at once.
  void drain(Sink&& sink) {
    while (p_ != end_ || refill()) {
      const bool more = sink(p_, std::size_t(end_ - p_));
      p_ = end_;
      if (!more) return;
    }
  }

  // Whether reading stopped on an error of the stream rather than its end.
  bool failed() const { return error_; }

 private:
  bool refill();

  std::FILE* file_;
  std::vector<char> buf_;
  char* p_;
  char* end_;
  bool ended_ = false;
  bool error_ = false;
};

// Point numbers are kept as read up to this many digits. A longer one is no
// number any program writes, and keeping it whole would take memory without
// bound: it stands for the nearest 64-bit value, as strtoll clamps.
inline constexpr std::size_t int_digits_kept = 4096;

// White space of the C locale, as scanf skips it.
inline bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// "%d": white space, an optional sign, decimal digits. The number is kept as
// its text, reduced to the form printf's "%d" gives a number of that value (no
// plus sign, no leading zeros, "-0" as "0"), so a number of any practical size
// passes through as read; within the range of int this is exactly the C
// library's.
// On failure the same characters are consumed as by scanf.
bool scan_int(Reader& in, std::string& number);

// "%lf" (scan_double) or "%f" (scan_float): white space, then the longest run that
// glibc's scanf collects for a floating-point field (sign, decimal or
// 0x-hexadecimal digits, one point, an exponent with its sign, or
// nan/inf/infinity), the first character after the run left unread; the run is
// converted as strtod (strtof) converts it, and the field fails when that finds
// no number at its start.
bool scan_double(Reader& in, double& value);
bool scan_float(Reader& in, float& value);

// The most characters format_fixed6 writes ("-", 309 digits, ".", 6 digits, with room to spare).
inline constexpr std::size_t fixed6_room = 330;

// printf's "%f" (six digits after the point, rounding the exact binary value
// half to even, a minus sign whenever the sign bit is set, inf and nan as
// printf writes them). Needs fixed6_room characters (it may store a few bytes
// past the end it returns); returns the end.
char* format_fixed6(char* out, double x);

// Buffered output to a stream; remembers whether any write failed.
class Writer {
 public:
  explicit Writer(std::FILE* file, std::size_t size = 1 << 16)
      : file_(file), buf_(size ? size : 1) {}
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

  // Room for n more bytes in the buffer, for a caller that formats in place
  // (with format_fixed6, say) and then hands the end of its text to commit().
  char* room(std::size_t n) {
    if (buf_.size() - used_ < n) make_room(n);
    return buf_.data() + used_;
  }
  void commit(char* end) { used_ = std::size_t(end - buf_.data()); }

  void flush() {
    if (used_ == 0) return;
    put(buf_.data(), used_);
    used_ = 0;
  }

  bool failed() const { return error_; }

 private:
  void make_room(std::size_t n);
  void put(const char* data, std::size_t size);

  std::FILE* file_;
  std::vector<char> buf_;
  std::size_t used_ = 0;
  bool error_ = false;
};

}  // namespace pc::scan
