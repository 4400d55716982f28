// plotout's record reader against the C library: "%f %f %d" and one getc on
// the same DOS text file give the same records, values bit for bit, the same
// bad record and the same end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "check_plotfile.h"
#include "pc/textfile.h"
#include "plotout.h"
#include "run.h"

using namespace testing_support;

namespace {

// The reader and the C library's reading, held side by side by the one
// plot-file oracle (the fuzz target's check).
void expect_same(const std::string& dir, const std::string& content, const std::string& what) {
  EXPECT_EQ(fuzzcheck::check_plotfile(reinterpret_cast<const std::uint8_t*>(content.data()),
                                      content.size(), dir + "/p.plt"),
            "")
      << what;
}

}  // namespace

TEST(PlotFileReader, AgreesWithTheCLibraryOnChosenFiles) {
  std::string dir = temp_dir("plotfile");
  const char* const files[] = {
      "",
      " \n\t\n",
      "end\n",
      " 1.500 12.250 1\n 0.000  0.000 0\n",
      "1\n2\n1\n",
      "1.5-2.0 1\n",
      "1 2 1",
      "1 2 1 \n",
      "1 2 1.0\n",
      "1 2 2\n",
      "1 2 -1\n",
      "1 2 256\n",
      "1 2 65537\n",
      "1 2 -0\n",
      "1 2 +1\n",
      "1 2 0001\n",
      "1 2 99999999999999999999999\n",
      "1 2 1\r\n3 4 0\r\n\x1a junk",
      "1 2 1\n\x1a",
      "1 2 1\nend 3 4 1\n",
      "1 2\n",
      "1\n",
      "1e 2 1\n",
      "1e+ 2 1\n",
      "1.25e1 -2E-3 1\n",
      "+.5 -.5 0\n",
      ". 1 1\n",
      "- 1 1\n",
      "0x1p3 0X.8 1\n",
      "0x 1 1\n",
      "inf -INFINITY 1\n",
      "nan NAN(123) 0\n",
      "infx 1 1\n",
      "na 1 1\n",
      "1e40 -1e40 1\n",
      "1e-50 -1e-46 0\n",
      "16777217 16777219 1\n",
      "0.1 0.2 1\n0.3 0.7 0\n",
      "3.4028235677973366e38 3.4028236e38 1\n",
      "1.00000005960464477539062 1.0000000596046448 1\n",
      "123456789012345678901234567890 0.000000000000000000000000000001 1\n",
  };
  for (const char* content : files) expect_same(dir, content, content);
  // Records as the library writes them, and near misses of that shape, with
  // records after them, so that each is read with more of the file behind it.
  const std::string after = " 1.000  2.000 1\n 3.000  4.000 0\n 5.000  6.000 1\n";
  const char* const recorded[] = {
      "16777.216 -16777.216 1\n", "16777.217 -0.000 0\n", " 9999.999 99999.999 1\n",
      "-1.234 -12.345 0\n",       " 1.2345  2.000 1\n",   " 1.23  2.000 1\n",
      " 1.234  2.000 2\n",        " 1.234  2.000 1 \n",   " 1.234\t2.000 1\n",
      " 1.234  2.000 10\n",       "-.500 1.000 0\n",      " 1.234  2.000 1",
  };
  for (const char* line : recorded) expect_same(dir, after + line + after, line);
  // Blanks before a record that run past the end of what is read at once.
  expect_same(dir, after + std::string(70000, ' ') + after, "a run of 70,000 blanks");
}

// The record of sixteen places taken as one piece, with each place changed
// in turn to each character that could pass for another: every such record
// is read as the C library reads it, whatever shape it then has.
TEST(PlotFileReader, AgreesWithTheCLibraryOnEachPlaceOfTheShortRecordChanged) {
  std::string dir = temp_dir("plotfile");
  const std::string after = " 1.000  2.000 1\n 3.000  4.000 0\n";
  const std::string kinds = " -+.09/:\te\n12";
  for (const std::string record : {" 1.234  5.678 1\n", "-1.234 56.789 0\n", "99.999 -0.000 1\n"}) {
    for (std::size_t at = 0; at < record.size(); ++at) {
      for (char c : kinds) {
        std::string changed = record;
        changed[at] = c;
        expect_same(dir, after + changed + after, changed);
      }
    }
  }
}

// Every number the library records with three decimals up to 99999.999 in
// both signs, a record each: the shape read without a general parser, whose
// value must be the C library's one for one.
TEST(PlotFileReader, AgreesWithTheCLibraryOnEveryRecordedNumber) {
  std::string dir = temp_dir("plotfile");
  char line[64];
  for (std::uint32_t from = 0; from < 100000000; from += 2000000) {
    std::string content;
    // The values at the start of each span; in the first, all below 100.
    const std::uint32_t count = from == 0 ? 100000 : 5000;
    for (std::uint32_t m = from; m < from + count; ++m) {
      const double v = double(m) / 1000;
      content.append(line, std::size_t(std::snprintf(line, sizeof line, "%6.3f %6.3f %d\n", v, -v,
                                                     int(m & 1))));
    }
    expect_same(dir, content, "values from " + std::to_string(from));
  }
}

// Many records in the forms people and programs write, with ties and halfway
// values of single precision among them, crossing the reader's buffer size.
TEST(PlotFileReader, AgreesWithTheCLibraryOnGeneratedFiles) {
  std::string dir = temp_dir("plotfile");
  std::mt19937_64 rng(20261222);
  auto number = [&]() -> std::string {
    char b[64];
    switch (rng() % 8) {
      case 0:
        std::snprintf(b, sizeof b, "%6.3f", double(rng() % 200000) / 1000 - 100);
        break;
      case 1:
        std::snprintf(b, sizeof b, "%.9g",
                      std::ldexp(double(rng() % (1u << 25)) + 0.5, -int(rng() % 30)));
        break;
      case 2:
        std::snprintf(b, sizeof b, "%+.3e", double(int64_t(rng() % 2000001) - 1000000) / 7);
        break;
      case 3:
        std::snprintf(b, sizeof b, "%llu", (unsigned long long)(rng() % 100000000));
        break;
      case 4:
        std::snprintf(b, sizeof b, "-.%llu", (unsigned long long)(rng() % 100000));
        break;
      case 5:
        std::snprintf(b, sizeof b, "%.20f", double(rng() % 1000) / 1024);
        break;
      case 6:
        std::snprintf(b, sizeof b, "%a", double(rng() % 100000) / 64);
        break;
      default:
        std::snprintf(b, sizeof b, "%.17g", double(rng()) / double(rng() | 1));
        break;
    }
    return b;
  };
  const char* const gaps[] = {" ", "  ", "\t", "\n", " \r\n "};
  for (int file = 0; file < 20; ++file) {
    std::string content;
    while (content.size() < 150000) {
      content += number() + gaps[rng() % 5] + number() + gaps[rng() % 5] + (rng() % 2 ? "1" : "0");
      content += rng() % 3 ? "\n" : "\r\n";
    }
    // The last record's end decides; sometimes it is cut short or spoilt.
    switch (file % 4) {
      case 1:
        content += "1.5 2";
        break;
      case 2:
        content += "1 2 1 \n";
        break;
      case 3:
        content += "fin\n";
        break;
      default:
        break;
    }
    expect_same(dir, content, "generated file " + std::to_string(file));
  }
}

TEST(PlotterInstruction, AbsolutePlotAsSnprintfWritesItOverTheWholeRange) {
  char want[32], got[17];  // the longest: PA-32768,-32768;
  for (int x = -32768; x <= 32767; ++x) {
    // A spread of second values, signs mixed, and the longest pair first.
    const int y = x == -32768 ? -32768 : (x * 7919) % 32768;
    std::snprintf(want, sizeof want, "PA%04d,%04d;", x, y);
    char* end = plotout::format_pa(got, std::int16_t(x), std::int16_t(y));
    ASSERT_STREQ(got, want);
    ASSERT_EQ(end - got, std::ptrdiff_t(std::strlen(want)));
  }
}

// The fit factor for every scale factor typed with three decimals: with the
// library's default extent it is the factor itself (a point lands where the
// file puts it); with printer proportions (the EGA's 640 x 350 pixels at 120 x
// 72 dpi) it is the smaller of the two products taken in double precision,
// which for factors such as 0.03 or 0.19 differs from single-precision ones.
TEST(PlotFileOnScreen, FitFactorOfEveryTypedScale) {
  const float px = float(640 / 120.0), py = float(350 / 72.0);
  int single_differs = 0;
  for (int i = 1; i <= 9999; ++i) {
    char typed[16];
    std::snprintf(typed, sizeof typed, "%d.%03d", i / 1000, i % 1000);
    const float f = std::strtof(typed, nullptr);
    ASSERT_EQ(plotout::fit_factor(f, 10.0f, 7.0f), f) << typed;
    const float a = float(double(px) * double(f) / 10.0), b = float(double(py) * double(f) / 7.0);
    ASSERT_EQ(plotout::fit_factor(f, px, py), a < b ? a : b) << typed;
    if (float(px * f / 10.0) != a) ++single_differs;
  }
  EXPECT_GT(single_differs, 0);  // the case is one that tells the two apart
}
