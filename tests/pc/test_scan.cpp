// The machine's text-file scanner and the point-file records on it against the C
// library, on the same bytes: scanf's "%d" and "%lf" (value, success, and where
// the next read starts) and printf's "%f", over many generated inputs.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "check_pointio.h"
#include "pc/scan.h"
#include "pointfile.h"

namespace {

std::uint64_t bits_of(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

double from_bits(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

std::string c_format(double x) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%f", x);
  return buf;
}

std::string fast_format(double x) {
  char buf[400];
  return std::string(buf, pc::scan::format_fixed6(buf, x));
}

std::FILE* open_bytes(const std::string& s) {
  // fmemopen refuses a size of 0 in some versions; an empty stream is a pipe-less tmpfile.
  if (s.empty()) return std::tmpfile();
  return fmemopen(const_cast<char*>(s.data()), s.size(), "r");
}

std::string rest_of(std::FILE* f) {
  std::string r;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) r += char(c);
  return r;
}

std::string rest_of(pc::scan::Reader& in) {
  std::string r;
  in.drain([&](const char* p, std::size_t n) {
    r.append(p, n);
    return true;
  });
  return r;
}

struct FieldResult {
  bool ok = false;
  std::uint64_t bits = 0;
  std::string rest;
};

FieldResult c_scan_double(const std::string& s) {
  FieldResult r;
  std::FILE* f = open_bytes(s);
  double d = 0;
  r.ok = std::fscanf(f, "%lf", &d) == 1;
  if (r.ok) r.bits = bits_of(d);
  r.rest = rest_of(f);
  std::fclose(f);
  return r;
}

FieldResult fast_scan_double(const std::string& s, std::size_t chunk) {
  FieldResult r;
  std::FILE* f = open_bytes(s);
  pc::scan::Reader in(f, chunk);
  double d = 0;
  r.ok = pc::scan::scan_double(in, d);
  if (r.ok) r.bits = bits_of(d);
  r.rest = rest_of(in);
  std::fclose(f);
  return r;
}

// Compares one input, with a large buffer and with tiny ones (fields across refills).
void expect_same_double(const std::string& s) {
  FieldResult c = c_scan_double(s);
  for (std::size_t chunk : {std::size_t(1) << 16, std::size_t(1), std::size_t(3)}) {
    FieldResult m = fast_scan_double(s, chunk);
    ASSERT_EQ(c.ok, m.ok) << "input \"" << s << "\" chunk " << chunk;
    ASSERT_EQ(c.bits, m.bits) << "input \"" << s << "\" chunk " << chunk;
    ASSERT_EQ(c.rest, m.rest) << "input \"" << s << "\" chunk " << chunk;
  }
}

// Random text shaped like numbers, and like the ways numbers go wrong.
class Shapes {
 public:
  explicit Shapes(unsigned seed) : rng_(seed) {}

  int pick(int n) { return int(rng_() % unsigned(n)); }
  bool chance(int percent) { return pick(100) < percent; }

  std::string digits(int max_len, bool hex = false) {
    std::string d;
    int n = pick(max_len + 1);
    if (chance(3)) n = 300 + pick(500);  // long mantissas
    for (int i = 0; i < n; ++i) {
      const char* set = hex ? "0123456789abcdefABCDEF" : "0123456789";
      d += set[pick(hex ? 22 : 10)];
    }
    if (!d.empty() && chance(30)) d[0] = '0';
    return d;
  }

  std::string real() {
    std::string s;
    if (chance(40)) s += "+-"[pick(2)];
    if (chance(8)) return s + word();
    bool hex = chance(15);
    if (hex) s += chance(50) ? "0x" : "0X";
    s += digits(hex ? 14 : 20, hex);
    if (chance(60)) s += '.' + digits(hex ? 14 : 20, hex);
    if (chance(45)) {
      s += hex ? "pP"[pick(2)] : "eE"[pick(2)];
      if (chance(50)) s += "+-"[pick(2)];
      s += chance(10) ? std::to_string(280 + pick(60)) : digits(3);
    }
    return s;
  }

  std::string word() {
    static const char* const words[] = {"nan", "inf", "infinity", "nan(1)", "na", "in", "infin"};
    std::string w = words[pick(7)];
    for (char& c : w)
      if (chance(30)) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (chance(20) && !w.empty()) w[std::size_t(pick(int(w.size())))] = "xq0."[pick(4)];
    return w;
  }

  std::string junk() {
    static const char alphabet[] = "0123456789+-.eExXpPinfatyINF() \t\nz,";
    std::string s;
    int n = pick(9);
    for (int i = 0; i < n; ++i) s += alphabet[pick(int(sizeof alphabet - 1))];
    return s;
  }

  std::string space() {
    static const char* const spaces[] = {"", " ", "\n", "\t", "  \n\n ", "\v\f\r", "\n\n"};
    return spaces[pick(7)];
  }

  std::string integer() {
    std::string s;
    if (chance(30)) s += "+-"[pick(2)];
    s += chance(10) ? digits(25) : std::to_string(pick(40000));
    return s;
  }

  std::mt19937 rng_;
};

}  // namespace

TEST(PointioFormat, AgreesWithPrintfOnChosenValues) {
  const double values[] = {0.0,
                           -0.0,
                           0.0078125,  // ties: half to even at the sixth digit
                           0.0234375,
                           -0.0078125,
                           1.0000005,
                           0.0000005,
                           -0.0000004,  // rounds to zero but keeps its sign
                           -1e-300,
                           4.9406564584124654e-324,
                           -4.9406564584124654e-324,
                           DBL_MIN,
                           0.5,
                           1.5,
                           2.5,
                           999999.9999995,
                           9999999.9999995,  // a carry into the eighth whole digit
                           9.9999995,
                           0x1p46 / 1e6,  // where the rounding in doubles hands over
                           std::nextafter(0x1p46 / 1e6, 0.0),
                           std::nextafter(0x1p46 / 1e6, 1e300),
                           123456789.123456789,
                           0x1p52 - 0.5,
                           0x1p52,
                           0x1p53 - 1,
                           0x1p53,
                           0x1p64 / 1e6,
                           18446744073709.551615,
                           1e15 + 0.0625,
                           1e22,
                           1e300,
                           DBL_MAX,
                           -DBL_MAX,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN(),
                           from_bits(0x7FF0000000000001),
                           from_bits(0xFFF8000000000123)};
  for (double v : values) EXPECT_EQ(c_format(v), fast_format(v)) << "bits " << bits_of(v);
}

TEST(PointioFormat, AgreesWithPrintfOnGeneratedValues) {
  std::mt19937_64 rng(20240501);
  std::uniform_real_distribution<double> near(-2000.0, 2000.0);
  for (int i = 0; i < 400000; ++i) {
    double v;
    switch (i % 5) {
      case 0:  // any double at all
        v = from_bits(rng());
        break;
      case 1:  // coordinates of everyday size
        v = near(rng);
        break;
      case 2: {  // dyadic values with seven or more decimals: exact ties and near ties
        std::int64_t n = std::int64_t(rng() % 2000000001) - 1000000000;
        v = std::ldexp(double(n), -int(rng() % 30));
        if (rng() % 3 == 0) v = std::nextafter(v, rng() % 2 ? 1e300 : -1e300);
        break;
      }
      case 3: {  // around the rounding boundaries k + 1/2 of the sixth decimal
        double k = double(std::int64_t(rng() % 20000000) - 10000000);
        v = (k + 0.5) / 1e6;
        for (unsigned s = unsigned(rng() % 4); s > 0; --s) v = std::nextafter(v, 0.0);
        break;
      }
      default:  // every magnitude, from subnormal to huge
        v = std::ldexp(double(rng() % (std::uint64_t(1) << 53)), int(rng() % 2100) - 1100);
        if (rng() % 2) v = -v;
        break;
    }
    ASSERT_EQ(c_format(v), fast_format(v)) << "bits " << bits_of(v);
  }
}

TEST(PointioScan, DoubleFieldsAgreeWithScanfOnChosenInputs) {
  // Forms scanf accepts in full, in part (the rest stays unread or is lost), or not at all.
  const char* const inputs[] = {
      "", "   ", "\n\t 1.5", "0.0078125", "+.5", "-.5e-3", "1e+x", "1e", "1ex", "1e+-5", "1e5e",
      "1e5.", "1.2.3", "1..", "-", "+", "-x", "+-1", ".", "..", "-.", "-.e", ".e1", "e5", "0x",
      "0X", "0xg", "0x.", "0x..", "0x.8p1", "0x.p1", "0x1p", "0x1p+", "0x1p-", "0x1pa", "0x1p1.",
      "0x1.8p3", "0X1P-2z", "0xe+5", "0x1e+5", "0xp1", "0xP1", "0x-1", "-0x", "+0x", "-0x.", "00x1",
      "0e5", "0e", "0e+", "0.e", "1.e5", "inf", "infx", "infi", "infinx", "infinit", "infinity",
      "INFINITYz", "iNfInItY", "in", "inx", "i", "-i", "-in", "nan", "nanx", "nAN", "na", "n",
      "nan(123)", "-nan", "+inf", "-infinity", "1,5", "5e-400", "1e400", "-1e400",
      "2.4703282292062327e-324", "2.4703282292062328e-324", "4.9406564584124654e-324",
      "2.2250738585072011e-308", "1.7976931348623158e308", "1.7976931348623159e308",
      "1.00000000000000011102230246251565404236316680908203125",
      "1.00000000000000011102230246251565404236316680908203124", "0xfffffffffffffffffffffffffp0",
      "0x1.fffffffffffff8p1023", "0x1p-1075", "0x1.8p-1074", "123456789012345678901234567890",
      "1e-7", "-0", "-0.0e0",
      "\xff"
      "5",
      "5\xff",
      // the plain decimal form and the edges of its shortcut
      "9007199254740992", "9007199254740993", "1234567890123456789", "12345678901234567890",
      "0.1234567890123456789", "0.12345678901234567890", "0.0000000000000000000001234",
      "00000000000000000001.5", "123456.1234567", "-0.000000", "5.", "-.5", "+7",
      "4503599627370497.5", "0.30000000000000004",
      // many digits, as "%.17g", "%.20f" and "%.15f" write them
      "-123.45678901234567", "9.87654321098765432109", "-123456.789012345678901",
      "0.00000000000000000001", "999999999999999999.5", "-0.99999999999999999999",
      "1.0000000000000002220446049250313080847263336181640625"};
  // Each also followed by white space, as fields in a file are, with more
  // (which a fast path needs to look ahead) and without.
  for (const char* s : inputs) {
    expect_same_double(s);
    expect_same_double(std::string(s) + " 12345678901234567890");
    expect_same_double(std::string(s) + "\n");
  }
}

TEST(PointioScan, DoubleFieldsAgreeWithScanfOnGeneratedInputs) {
  Shapes g(7);
  for (int i = 0; i < 120000; ++i) {
    std::string s;
    switch (i % 3) {
      case 0:
        s = g.space() + g.real() + g.junk();
        break;
      case 1:
        s = g.junk() + g.junk();
        break;
      default:
        s = g.space() + g.real() + g.space() + g.real();
        break;
    }
    expect_same_double(s);
    if (HasFatalFailure()) return;
  }
}

// Fields far longer than the reader's buffer keep the C library's exact value:
// only the first significant digits and whether any later one is non-zero count.
TEST(PointioScan, LongFieldsKeepTheExactValue) {
  const std::string many_zeros(20000, '0'), many_nines(20000, '9');
  // Halfway between 1 and the next double: a 1 far behind it rounds up.
  const std::string halfway = "1.00000000000000011102230246251565404236316680908203125";
  const std::string inputs[] = {
      many_zeros + "1.5 ",
      "0." + many_zeros + "125e20003 ",
      "1" + many_zeros + "e-20000 ",
      "1" + many_zeros + " ",
      "0x1" + many_zeros + "p-80000 ",
      "0x." + many_zeros + "8p80003 ",
      many_nines + "e-20000 ",
      "0." + many_nines + " ",
      halfway + " ",
      halfway + many_zeros + " ",
      halfway + many_zeros + "1 ",
      "-" + halfway + many_zeros + "1e0 ",
      halfway.substr(0, 2) + many_zeros + halfway.substr(2) + many_zeros + "1e20001 ",
      "1e" + many_zeros + "5 ",
      "1e-" + many_nines + " ",
      "1." + many_zeros + "e" + many_nines + " ",
      "." + many_zeros + " ",
      "-0x" + many_zeros + " "};
  for (const std::string& s : inputs) {
    expect_same_double(s);
    if (HasFatalFailure()) return;
  }
}

// A point number is kept as read up to 4096 digits; a longer one stands for the
// nearest 64-bit value, at any buffer size.
TEST(PointioScan, NumbersBeyondTheKeptLengthClamp) {
  const std::string kept(4096, '7');
  const struct {
    std::string input, text;
  } cases[] = {{kept + " ", kept},
               {"-" + std::string(9000, '0') + kept + "x", "-" + kept},
               {"1" + std::string(4096, '0') + " ", "9223372036854775807"},
               {"-" + std::string(100000, '9') + " ", "-9223372036854775808"},
               {"+" + std::string(100000, '0') + " ", "0"}};
  for (const auto& c : cases)
    for (std::size_t chunk : {std::size_t(1), std::size_t(5), std::size_t(1) << 16}) {
      std::FILE* f = open_bytes(c.input);
      pc::scan::Reader in(f, chunk);
      std::string text;
      EXPECT_TRUE(pc::scan::scan_int(in, text));
      EXPECT_EQ(text, c.text) << "chunk " << chunk;
      EXPECT_EQ(rest_of(in), c.input.substr(c.input.find_last_of("0123456789") + 1));
      std::fclose(f);
    }
}

TEST(PointioScan, IntFieldsAgreeWithScanf) {
  Shapes g(11);
  std::vector<std::string> inputs = {"",
                                     " ",
                                     "-",
                                     "+",
                                     "-x",
                                     "+5",
                                     "-0",
                                     "007",
                                     "12a",
                                     "\n\n  -32768",
                                     "32767",
                                     "2147483647",
                                     "-2147483648",
                                     "0x10",
                                     "1.5",
                                     "--1",
                                     "+-1",
                                     "999999999999999999",
                                     "-" + std::string(5000, '0') + "12",
                                     std::string(4096, '7') + "x"};
  for (int i = 0; i < 60000; ++i) inputs.push_back(g.space() + g.integer() + g.junk());
  for (const std::string& s : inputs) {
    std::FILE* f = open_bytes(s);
    int c_value = 0;
    bool c_ok = std::fscanf(f, "%d", &c_value) == 1;
    std::string c_rest = rest_of(f);
    std::fclose(f);

    // A tiny buffer (the field across refills) and a large one (the whole field at once).
    std::string text, rest;
    bool ok = false;
    for (std::size_t chunk : {std::size_t(2), std::size_t(1) << 16}) {
      f = open_bytes(s);
      pc::scan::Reader in(f, chunk);
      std::string chunk_text;
      bool chunk_ok = pc::scan::scan_int(in, chunk_text);
      std::string chunk_rest = rest_of(in);
      std::fclose(f);
      if (chunk != 2) {
        ASSERT_EQ(chunk_ok, ok) << "input \"" << s << "\"";
        ASSERT_EQ(chunk_rest, rest) << "input \"" << s << "\"";
        if (ok) {
          ASSERT_EQ(chunk_text, text) << "input \"" << s << "\"";
        }
      }
      text = chunk_text;
      rest = chunk_rest;
      ok = chunk_ok;
    }

    ASSERT_EQ(c_ok, ok) << "input \"" << s << "\"";
    ASSERT_EQ(c_rest, rest) << "input \"" << s << "\"";
    if (!ok) continue;
    // What was consumed, as strtoll reads it: within int it is printf's "%d" of
    // scanf's value; beyond it the text keeps the exact value.
    std::string taken = s.substr(0, s.size() - rest.size());
    errno = 0;
    long long exact = std::strtoll(taken.c_str(), nullptr, 10);
    if (errno == ERANGE) {
      EXPECT_GT(text.size(), 18u) << taken;
      std::string digits = taken.substr(taken.find_first_of("0123456789"));
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
      EXPECT_EQ(text.substr(text[0] == '-'), digits) << taken;
      continue;
    }
    EXPECT_EQ(std::to_string(exact), text) << "input \"" << s << "\"";
    if (exact >= INT_MIN && exact <= INT_MAX) {
      EXPECT_EQ(std::to_string(c_value), text);
    }
  }
}

// The point loop against the C library's, through the one point-file oracle
// (the fuzz target's check), with the reader's buffer large and tiny.
TEST(PointioRecords, PointLoopAgreesWithScanfAndPrintf) {
  Shapes g(3);
  for (int i = 0; i < 20000; ++i) {
    std::string input;
    int records = g.pick(6);
    for (int k = 0; k < records; ++k) {
      input += g.space() + std::to_string(g.pick(70000) - 100) + " ";
      for (int c = 0; c < 3; ++c)
        input +=
            (g.chance(85) ? std::to_string(g.pick(4000) / 7.0 - 200) : g.real()) + g.space() + " ";
      input += "\n";
    }
    switch (g.pick(5)) {  // how the point section ends
      case 0:
        break;
      case 1:
        input += "\n\nFaces = \x83\xe0\xa0\xad\xa8:\n1 2 3.\n";
        break;
      case 2:
        input += "1 2 3.\n4 5 6.\n";
        break;
      case 3:
        input +=
            std::to_string(g.pick(70000)) + " " + g.real() + g.junk() + " " + g.real() + g.junk();
        break;
      default:
        input += g.junk() + g.real() + g.space() + g.junk();
        break;
    }
    for (char buffers : {'\x07', '\x03'}) {  // buffers of 64 KB, then of 5 bytes
      const std::string bytes = buffers + input;
      ASSERT_EQ(fuzzcheck::check_pointio(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size()),
                "")
          << "input \"" << input << "\"";
    }
  }
}

// Numbers of every length pass into the written record whole: the short ones
// are copied in pieces that overlap, the long ones as they are.
TEST(PointioRecords, NumbersOfEveryLengthAreWrittenWhole) {
  for (std::size_t length : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 40u, 5000u}) {
    std::string number;
    for (std::size_t i = 0; i < length; ++i) number += char('1' + i % 9);
    for (const std::string& n : {number, "-" + number}) {
      const std::string input = "\x07" + n + " 1.500000 -2.250000 3.125000\n" + n + " 1 2 3\n";
      EXPECT_EQ(fuzzcheck::check_pointio(reinterpret_cast<const std::uint8_t*>(input.data()),
                                         input.size()),
                "")
          << "number of " << n.size() << " characters";
    }
  }
}

// Records at the edges of the form rotate3d writes, each with more records
// behind it (the fast path needs room in the buffer) and alone.
TEST(PointioRecords, EdgesOfTheWrittenFormAgreeWithScanf) {
  const char* const records[] = {
      "1 .123456 -.000001 -0.000000\n",                 // no whole digits, a negative zero
      "2 1234567.000001 -9999999.999999 .999999\n",     // seven whole digits
      "3 12345678.000001 1.500000 2.000000\n",          // eight
      "4 1.000000 2.0000000 3.000000\n",                // seven decimals
      "5 1.000000 2.00000 3.000000\n",                  // five
      "6 1.000000 2.000000 3.000000x\n",                // no blank or line end after
      "7 1.000000 2.000000 3.000000\t8 1.0 2.0 3.0\n",  // a tab after
      "07 1.000000 2.000000 3.000000\n",                // a zero in front of the number
      "123456789012345 1.000000 2.000000 3.000000\n",   // fifteen digits
      "1234567890123456 -1.000000 -2.000000 -3.000000\n",
      "\n\n9 1.000000 -2.000000 3.000000 10 4.000000 5.000000 6.000000\n"};
  std::string behind;
  for (int i = 0; i < 8; ++i) behind += "11 1.250000 -2.500000 3.750000\n";
  for (const char* record : records)
    for (const std::string& file : {std::string(record), record + behind})
      for (char buffers : {'\x07', '\x05'}) {  // buffers of 64 KB, then of 64 bytes
        const std::string bytes = buffers + file;
        EXPECT_EQ(fuzzcheck::check_pointio(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size()),
                  "")
            << "record \"" << record << "\"";
      }
}
