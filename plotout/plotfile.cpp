// Records of the plot file, read the same way for the screen and the plotter.
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/scan_inline.h"
#include "plotout.h"

using namespace pc;

namespace plotout {

struct PlotReader::State {
  scan::Reader in;
  std::string pen;  // the pen field as printf's "%d" would write its value
};

PlotReader::PlotReader(std::FILE* f) : state_(new State{scan::Reader(f), {}}) {}
PlotReader::~PlotReader() { delete state_; }

namespace {

bool space(char c) { return scan::is_space(static_cast<unsigned char>(c)); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// White space and a short decimal "[sign]digits[.digits]" of at most nine
// digits, followed by white space, all before end: its value as "%f" reads it
// (m and 10^k exact floats, one rounding in the division). The end of the
// number, or null for any other form (read the general way).
const char* short_float(const char* q, const char* end, float& v) {
  static constexpr float tens[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f};
  while (q < end && space(*q)) ++q;
  // Room for the longest such number and what follows it: no end test per digit.
  if (end - q < 16) return nullptr;
  const bool negative = *q == '-';
  q += *q == '-' || *q == '+';
  std::uint32_t m = 0;
  const char* first = q;
  // At most ten digits and the point are looked at: within the room.
  while (digit(*q) && q - first < 10) m = m * 10 + std::uint32_t(*q++ - '0');
  int digits = int(q - first), decimals = 0;
  if (digits > 9) return nullptr;
  if (*q == '.') {
    const char* after = ++q;
    while (digit(*q) && q - first < 11) m = m * 10 + std::uint32_t(*q++ - '0');
    decimals = int(q - after);
    digits += decimals;
  }
  if (digits == 0 || digits > 9 || !space(*q) || m > (1u << 24)) return nullptr;
  const float r = float(m) / tens[decimals];
  v = negative ? -r : r;
  return q;
}

// One number as the library records it ("%6.3f": one blank to a width of
// six, [-]digits, the point and three decimals), ending at q's blank or line
// end; its value as "%f" reads it: m / 1000 rounded once, which for every m
// up to 2^24 is m times 0.001 in double precision rounded to float (a
// multiply where a division would hold up all that follows the record).
// The end of the number, or null for any other form. q has room for the
// longest (12 bytes): more blanks are left to the general reader, which knows
// where the buffer ends.
[[gnu::always_inline]] inline const char* recorded_float(const char* q, float& v) {
  q += *q == ' ';
  const bool negative = *q == '-';
  q += negative;
  std::uint32_t m = std::uint32_t(q[0] - '0');
  if (m > 9) return nullptr;
  int i = 1;
  for (; i < 5; ++i) {
    const std::uint32_t d = std::uint32_t(q[i] - '0');
    if (d > 9) break;
    m = m * 10 + d;
  }
  const std::uint32_t a = std::uint32_t(q[i + 1] - '0'), b = std::uint32_t(q[i + 2] - '0'),
                      c = std::uint32_t(q[i + 3] - '0');
  if (q[i] != '.' || a > 9 || b > 9 || c > 9) return nullptr;
  m = m * 1000 + a * 100 + b * 10 + c;
  if (m > (1u << 24)) return nullptr;
  const float r = float(double(m) * 0.001);
  v = negative ? -r : r;
  return q + i + 4;
}

#if defined(__SSE2__)
// The commonest record of all, both numbers in (-10, 100) so that each is six
// places wide: " d.ddd  d.ddd p\n", with "dd.ddd" or "-d.ddd" for either
// number, as the 16 bytes at p. All its places are checked at once and both
// numbers made together: their digits weighted and summed, each sum times
// +-0.001 in double precision rounded to float, which for every sum up to
// 2^24 is the one rounding of the decimal value that "%f" gives.
bool record_of_16(const char* p, float& x, float& y, std::int16_t& pen) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  const __m128i fixed = _mm_setr_epi8(0, 0, '.', 0, 0, 0, ' ', 0, 0, '.', 0, 0, 0, ' ', 0, '\n');
  const unsigned digits = unsigned(_mm_movemask_epi8(is_digit));
  const unsigned in_place = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, fixed)));
  const unsigned minus = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
  const unsigned blank = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
  constexpr unsigned digit_places =
      1u << 1 | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 8 | 1u << 10 | 1u << 11 | 1u << 12 | 1u << 14;
  constexpr unsigned fixed_places = 1u << 2 | 1u << 6 | 1u << 9 | 1u << 13 | 1u << 15;
  constexpr unsigned first_places = 1u << 0 | 1u << 7;
  if (((digits & digit_places) != digit_places) | ((in_place & fixed_places) != fixed_places) |
      (((digits | minus | blank) & first_places) != first_places) | (p[14] > '1'))
    return false;
  // The digits' values, zero elsewhere; x's six places then y's side by side
  // as 16-bit lanes, weighted by their place value.
  const __m128i values = _mm_and_si128(d, is_digit);
  const __m128i both = _mm_unpacklo_epi64(values, _mm_srli_si128(values, 7));
  const __m128i weights = _mm_setr_epi16(10000, 1000, 0, 100, 10, 1, 0, 0);
  const __m128i zero = _mm_setzero_si128();
  const __m128i px = _mm_madd_epi16(_mm_unpacklo_epi8(both, zero), weights);
  const __m128i py = _mm_madd_epi16(_mm_unpackhi_epi8(both, zero), weights);
  __m128i sums = _mm_add_epi32(_mm_unpacklo_epi32(px, py), _mm_unpackhi_epi32(px, py));
  sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 8));
  static const double scale[4][2] = {
      {0.001, 0.001}, {-0.001, 0.001}, {0.001, -0.001}, {-0.001, -0.001}};
  const unsigned signs = (minus & 1) | (minus >> 6 & 2);
  const __m128 f = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(sums), _mm_loadu_pd(scale[signs])));
  x = _mm_cvtss_f32(f);
  y = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
  pen = std::int16_t(p[14] - '0');
  return true;
}
#endif

}  // namespace

Record PlotReader::next(float& x, float& y, std::int16_t& pen) {
#if defined(__SSE2__)
  scan::Reader& in = state_->in;
  if (in.data_end() - in.data() >= 16 && record_of_16(in.data(), x, y, pen)) {
    in.skip(16);
    return Record::ok;
  }
#endif
  return other(x, y, pen);
}

// Any other record, out of line so that the commonest costs no saving of
// registers.
Record PlotReader::other(float& x, float& y, std::int16_t& pen) {
  scan::Reader& in = state_->in;
  // The everyday record, short numbers, pen 0 or 1 and the line end, whole in
  // the buffer: taken at once.
  const char* p = in.data();
  const char* end = in.data_end();
  float fx, fy;
  // The record as the library writes it, with room in the buffer for the
  // longest such record: no end test on the way.
  if (end - p >= 48) {
    const char* q = recorded_float(p, fx);
    if (q && *q == ' ')
      q = recorded_float(q + 1, fy);
    else
      q = nullptr;
    if (q && q[0] == ' ' && (q[1] == '0' || q[1] == '1') && q[2] == '\n') {
      x = fx;
      y = fy;
      pen = std::int16_t(q[1] - '0');
      in.skip(std::size_t(q + 3 - p));
      return Record::ok;
    }
  }
  const char* q = short_float(p, end, fx);
  if (q) q = short_float(q, end, fy);
  if (q) {
    while (q < end && space(*q)) ++q;
    if (end - q >= 2 && (q[0] == '0' || q[0] == '1') && q[1] == '\n') {
      x = fx;
      y = fy;
      pen = std::int16_t(q[0] - '0');
      in.skip(std::size_t(q + 2 - p));
      return Record::ok;
    }
  }
  if (!scan::fast::scan_float(in, x) || !scan::fast::scan_float(in, y)) return Record::end;
  if (!scan::fast::scan_int(in, state_->pen)) return Record::end;
  int after = in.peek();
  if (after != EOF) in.advance();
  // Read in full, so that a pen such as 65537 does not pass for 1.
  const std::string& pn = state_->pen;
  if ((pn != "0" && pn != "1") || after != '\n') return Record::bad;
  pen = std::int16_t(pn[0] - '0');
  return Record::ok;
}

namespace {
// "%04d": at least four characters, zeros after any minus sign.
char* put_04d(char* p, int v) {
  // Four digits, as most coordinates on a sheet are: two pairs at once.
  if (v >= 0 && v < 10000) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    std::memcpy(p, pairs + 2 * (v / 100), 2);
    std::memcpy(p + 2, pairs + 2 * (v % 100), 2);
    return p + 4;
  }
  unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
  char digits[8];
  int n = 0;
  do {
    digits[n++] = char('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) *p++ = '-';
  for (int width = v < 0 ? 3 : 4; n < width; --width) *p++ = '0';
  while (n) *p++ = digits[--n];
  return p;
}
}  // namespace

char* format_pa(char* out, std::int16_t X, std::int16_t Y) {
  char* p = out;
  *p++ = 'P';
  *p++ = 'A';
  p = put_04d(p, X);
  *p++ = ',';
  p = put_04d(p, Y);
  *p++ = ';';
  *p = 0;
  return p;
}

void check_read(std::FILE* f, void (*before)()) {
  if (!std::ferror(f)) return;
  if (before) before();
  dos::printf("%s", "\nОшибка чтения входного файла\n"_cp866);
  dos::exit(1);
}

}  // namespace plotout
