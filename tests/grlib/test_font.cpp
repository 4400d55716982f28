// The built-in font: fixed glyphs, which codes are drawn, and the cell
// layout every glyph must keep (baseline, descenders, dark right column).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "grlib/grlib.h"
#include "pc/cp866.h"

namespace {

using pc::operator""_cp866;

constexpr int rows = 11;

int row(unsigned char code, int r) { return grlib::font[code * rows + r]; }

bool blank(unsigned char code) {
  for (int r = 0; r < rows; ++r)
    if (row(code, r) != 0) return false;
  return true;
}

std::string name(unsigned char code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", code);
  return buf;
}

std::string_view codes(const char* s) { return s; }

TEST(Font, SampleGlyphsByteForByte) {
  struct Sample {
    unsigned char code;
    std::array<int, rows> bytes;
  };
  const Sample samples[] = {
      {0x30, {0x38, 0x6C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x6C, 0x38, 0x00, 0x00}},  // 0
      {0x41, {0x10, 0x38, 0x6C, 0xC6, 0x82, 0x82, 0xFE, 0x82, 0x82, 0x00, 0x00}},  // A
      {0x67, {0x00, 0x00, 0x00, 0x7A, 0xCE, 0x82, 0x82, 0xC2, 0x7E, 0x06, 0x7C}},  // g
      {0x84, {0x1C, 0x24, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0xFE, 0x82, 0x00}},  // Д
      {0xA0, {0x00, 0x00, 0x00, 0x78, 0x04, 0x7C, 0x84, 0x84, 0x7A, 0x00, 0x00}},  // а
      {0xE0, {0x00, 0x00, 0x00, 0xF8, 0x84, 0x84, 0x84, 0x84, 0xF8, 0x80, 0x80}},  // р
      {0xE9, {0x00, 0x00, 0x00, 0x92, 0x92, 0x92, 0x92, 0x92, 0x7E, 0x03, 0x00}},  // щ
  };
  for (const Sample& s : samples)
    for (int r = 0; r < rows; ++r)
      EXPECT_EQ(row(s.code, r), s.bytes[r]) << name(s.code) << " row " << r;
}

TEST(Font, DrawnAndBlankCodes) {
  struct Range {
    int first, last;
    bool drawn;
  };
  const Range ranges[] = {
      {0x00, 0x1F, false},  // control codes
      {0x20, 0x20, false},  // space
      {0x21, 0x7E, true},   // printable ASCII
      {0x7F, 0x7F, false},  // delete
      {0x80, 0x9F, true},   // А .. Я
      {0xA0, 0xAF, true},   // а .. п
      {0xB0, 0xDF, false},  // box drawing and blocks
      {0xE0, 0xEF, true},   // р .. я
      {0xF0, 0xFF, false},  // Ё, ё and the rest
  };
  int next = 0, drawn = 0;
  for (const Range& range : ranges) {
    ASSERT_EQ(range.first, next);
    for (int c = range.first; c <= range.last; ++c) {
      EXPECT_EQ(!blank(c), range.drawn) << name(c);
      drawn += !blank(c);
    }
    next = range.last + 1;
  }
  ASSERT_EQ(next, 256);
  EXPECT_EQ(drawn, 158);
  EXPECT_TRUE(blank(0xF0)) << "Ё";
  EXPECT_TRUE(blank(0xF1)) << "ё";
}

// Rows 9 and 10 carry only the descenders, and each descender goes exactly
// as deep as listed.
TEST(Font, DescendersOnlyWhereListed) {
  struct Descenders {
    const char* letters;
    int lowest;
  };
  const Descenders table[] = {
      {",;Qgjpqy", 10},
      {"руф"_cp866, 10},
      {"ДЦЩцщ"_cp866, 9},
  };
  std::array<int, 256> lowest{};  // 0: no descender
  for (const Descenders& d : table)
    for (unsigned char c : codes(d.letters)) lowest[c] = d.lowest;
  int listed = 0;
  for (int c = 0; c < 256; ++c) {
    if (lowest[c] == 0) {
      EXPECT_EQ(row(c, 9), 0) << name(c);
      EXPECT_EQ(row(c, 10), 0) << name(c);
      continue;
    }
    ++listed;
    EXPECT_NE(row(c, 9), 0) << name(c);
    if (lowest[c] == 10)
      EXPECT_NE(row(c, 10), 0) << name(c);
    else
      EXPECT_EQ(row(c, 10), 0) << name(c);
  }
  EXPECT_EQ(listed, 16);
}

TEST(Font, RightmostColumnDarkExceptTailOfShcha) {
  const unsigned char shcha = 0xE9;
  for (int c = 0; c < 256; ++c)
    for (int r = 0; r < rows; ++r) {
      bool tail = c == shcha && r == 9;
      EXPECT_EQ((row(c, r) & 1) != 0, tail) << name(c) << " row " << r;
    }
}

// Capitals and digits stand on the baseline and reach the top row; rows 9
// and 10 are covered above.
TEST(Font, CapitalsAndDigitsFillRows0To8) {
  const char* sets[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0123456789",
                        "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"_cp866};
  for (const char* set : sets)
    for (unsigned char c : codes(set)) {
      EXPECT_NE(row(c, 0), 0) << name(c);
      EXPECT_NE(row(c, 8), 0) << name(c);
    }
}

// Small letters without ascenders, dots or a breve: the body runs from
// row 3 to the baseline, nothing above it.
TEST(Font, SmallLetterBodiesInRows3To8) {
  const char* sets[] = {"acegmnopqrsuvwxyz", "авгдежзиклмнопрстухцчшщъыьэюя"_cp866};
  for (const char* set : sets)
    for (unsigned char c : codes(set)) {
      for (int r = 0; r < 3; ++r) EXPECT_EQ(row(c, r), 0) << name(c) << " row " << r;
      EXPECT_NE(row(c, 3), 0) << name(c);
      EXPECT_NE(row(c, 8), 0) << name(c);
    }
}

// A glyph copied to the wrong code shows up as a twin; the only twins are
// the Latin and Cyrillic letters that look alike.
TEST(Font, GlyphsDistinctExceptLatinCyrillicTwins) {
  const std::string latin = "ABCEHKMOPTXaceopxy";
  const std::string cyrillic = "АВСЕНКМОРТХасеорху"_cp866;
  ASSERT_EQ(latin.size(), cyrillic.size());
  auto twins = [&](unsigned char a, unsigned char b) {
    for (std::size_t i = 0; i < latin.size(); ++i)
      if ((unsigned char)latin[i] == a && (unsigned char)cyrillic[i] == b) return true;
    return false;
  };
  auto same = [](unsigned char a, unsigned char b) {
    for (int r = 0; r < rows; ++r)
      if (row(a, r) != row(b, r)) return false;
    return true;
  };
  for (int a = 0; a < 256; ++a)
    for (int b = a + 1; b < 256; ++b) {
      if (blank(a) || blank(b)) continue;
      EXPECT_EQ(same(a, b), twins(a, b)) << name(a) << " and " << name(b);
    }
}

}  // namespace
