// The text-screen utilities on the card's text memory: offsets, attributes
// kept, the segment of each card, the blanked screen, the BIOS cursor, and the
// same text on a terminal.
#include <gtest/gtest.h>

#include <sstream>

#include "pty_run.h"
#include "run.h"

using namespace testing_support;

namespace {

RunResult script(const std::vector<std::string>& steps, const std::string& adapter) {
  return run("grlib_text_script", {.env = {{"PC_ADAPTER", adapter}}, .args = steps});
}

// The lines of standard output.
std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> v;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::string hex(int seg) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", seg);
  return b;
}

}  // namespace

TEST(TextWrite, OffsetsAttributesAndSegmentPerCard) {
  struct Case {
    std::string adapter;
    int seg;                  // where the text must land
    int other;                // the other text segment, which must stay as it was
    bool card;                // the card has a text screen to show (with graphics memory)
    std::string other_bytes;  // what the other segment holds afterwards
  };
  for (const Case& c :
       {Case{"ega", 0xB800, 0xB000, true, "FF FF FF FF"},
        Case{"cga", 0xB800, 0xB000, true, "FF FF FF FF"},
        Case{"hercules", 0xB000, 0xB800, true, "55 66 00 00"},
        // No graphics memory: B800h is chosen all the same, and nothing answers there.
        Case{"mono", 0xB800, 0xB000, false, "55 66 20 07"}}) {
    SCOPED_TRACE(c.adapter);
    const std::string S = hex(c.seg), O = hex(c.other);
    std::vector<std::string> steps;
    // Through a graphics period and back, so that every card shows its text page.
    if (c.card) steps = {"init", "text"};
    std::vector<std::string> rest = {
        "poke8",  S,   "1",   "0x70", "poke8",  S,   "3",   "0x70", "poke8",  S,   "5",   "0x70",
        "poke8",  O,   "0",   "0x55", "poke8",  O,   "1",   "0x66", "twrite", "0", "0",   "abc",
        "twrite", "2", "10",  "Жук",  "twrite", "0", "78",  "wxyz", "twrite", "3", "0",   "",
        "dump",   S,   "0",   "8",    "dump",   S,   "340", "6",    "dump",   S,   "156", "8",
        "dump",   S,   "480", "2",    "dump",   O,   "0",   "4",    "cells"};
    steps.insert(steps.end(), rest.begin(), rest.end());
    RunResult r = script(steps, c.adapter);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> l = lines(r.out);
    ASSERT_GE(l.size(), 6u);
    if (c.card) {
      EXPECT_EQ(l[0], "61 70 62 70 63 70 20 07");  // attributes 70h kept
      EXPECT_EQ(l[1], "86 07 E3 07 AA 07");        // row 2, column 10: offset 154h
      EXPECT_EQ(l[2], "77 07 78 07 79 07 7A 07");  // columns 78, 79, then row 1
      EXPECT_EQ(l[3], "20 07");                    // the empty string wrote nothing
    } else {
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(l[std::size_t(k)].find_first_not_of("F "), std::string::npos);
    }
    // Colour cards have nothing at B000h; the Hercules graphics page and the
    // mono text page keep the bytes poked there.
    EXPECT_EQ(l[4], c.other_bytes);
    // What the card shows on its screen.
    if (c.card) {
      ASSERT_EQ(l[5], "cells 80 25 text");
      ASSERT_EQ(l.size(), 31u);
      auto cell = [&](int row, int col) {
        return l[std::size_t(6 + row)].substr(std::size_t(5 * col), 4);
      };
      EXPECT_EQ(cell(0, 0), "7061");
      EXPECT_EQ(cell(0, 2), "7063");
      EXPECT_EQ(cell(2, 10), "0786");
      EXPECT_EQ(cell(0, 79), "0778");
      EXPECT_EQ(cell(1, 1), "077A");
    } else {
      ASSERT_EQ(l[5], "cells 80 25 text");  // the mono card's own page at B000h
      EXPECT_EQ(l.at(6).substr(0, 15), "6655 0720 0720 ");
    }
  }
}

TEST(TextClear, BlanksTheFirst4096BytesOnly) {
  for (const auto& [adapter, seg] : std::vector<std::pair<std::string, int>>{
           {"ega", 0xB800}, {"cga", 0xB800}, {"hercules", 0xB000}}) {
    SCOPED_TRACE(adapter);
    const std::string S = hex(seg);
    RunResult r = script(
        {"twrite", "10",   "10",    "hello", "poke8",  S,      "1",     "0x70",   "poke8",  S,
         "0x0FFF", "0x1E", "poke8", S,       "0x1000", "0x41", "poke8", S,        "0x1001", "0x1E",
         "tclear", "dump", S,       "0",     "4096",   "dump", S,       "0x1000", "2"},
        adapter);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 2u);
    std::string blank;
    for (int k = 0; k < 2048; ++k) blank += k ? " 20 07" : "20 07";
    EXPECT_TRUE(l[0] == blank);
    EXPECT_EQ(l[1], "41 1E");
  }
}

TEST(TextCursor, BiosCallWithPageZero) {
  RunResult r = script(
      {"tcursor", "24", "79", "regs", "bioscursor", "tcursor", "3", "0x10A", "regs", "bioscursor"},
      "ega");
  ASSERT_EQ(r.status, 0);
  // Only AH, BH and DX are set; the low 8 bits of row and column go in DH, DL.
  EXPECT_EQ(r.out,
            "AX 0200 BX 0000 CX 0000 DX 184F\ncursor 24 79\n"
            "AX 0200 BX 0000 CX 0000 DX 030A\ncursor 3 10\n");
}

// On a terminal the text screen is the terminal: the text appears at its row and
// column with the terminal cursor kept, a clear blanks it, the cursor follows.
TEST(TextScreenTerminal, MirroredOnThePty) {
  PtyResult r = run_pty("grlib_text_script",
                        {"say", "start", "twrite", "2", "10", "Привет", "say", "more", "tclear",
                         "twrite", "24", "78", "ok", "tcursor", "5", "7", "say", "here"},
                        {});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  const std::string want =
      "start\r\n\x1b"
      "7\x1b[3;11HПривет\x1b"
      "8more\r\n"
      "\x1b"
      "7\x1b[2J\x1b"
      "8"
      "\x1b"
      "7\x1b[25;79Hok\x1b"
      "8"
      "\x1b[6;8Hhere\r\n";
  EXPECT_NE(r.screen.find(want), std::string::npos) << r.screen;
}

// The terminal gets what changed in the shown text memory since the last console
// point, however it was written: each run of changed cells after one cursor move.
TEST(TextScreenTerminal, OnlyTheChangedCellsAreSent) {
  struct Case {
    std::string what;
    std::vector<std::string> steps;
    std::string want;
    std::string adapter = "ega";
  };
  const std::string save = "\0337", back = "\0338";  // ESC 7, ESC 8
  for (const Case& c : {
           Case{"stored without grlib",
                {"poke8", "0xB800", "160", "0x41", "poke8", "0xB800", "162", "0x42", "say", "x"},
                save + "\x1b[2;1HAB" + back + "x\r\n"},
           Case{
               "two runs in a row",
               {"twrite", "0", "0", "abcdef", "say", "x", "twrite", "0", "0", "abXdeY", "say", "y"},
               "x\r\n" + save + "\x1b[1;3HX\x1b[1;6HY" + back + "y\r\n"},
           Case{"the same text again",
                {"twrite", "0", "0", "abc", "say", "x", "twrite", "0", "0", "abc", "say", "y"},
                "x\r\ny\r\n"},
           Case{"a word blanked, as much text kept",
                {"twrite", "0", "0", "hello world", "say", "x", "twrite", "0", "5", "      ", "say",
                 "y"},
                "x\r\n" + save + "\x1b[1;7H     " + back + "y\r\n"},
           Case{"all the text blanked",
                {"twrite", "0", "0", "hello", "say", "x", "twrite", "0", "0", "     ", "say", "y"},
                "x\r\n" + save + "\x1b[2J" + back + "y\r\n"},
           Case{"a mode set clears the screen",
                {"twrite", "0", "0", "abc", "say", "x", "biosmode", "3", "say", "y"},
                "x\r\n" + save + "\x1b[2J" + back + "y\r\n"},
           // Page 1 shows what was stored there while page 0 was shown, and back.
           Case{"the Hercules page shown",
                {"outb", "0x3BF", "3", "poke8", "0xB800", "0", "0x48", "say", "a", "outb", "0x3B8",
                 "0xA8", "say", "b", "outb", "0x3B8", "0x28", "say", "c"},
                "a\r\n" + save + "\x1b[1;1HH" + back + "b\r\n" + save + "\x1b[2J" + back + "c\r\n",
                "hercules"},
       }) {
    SCOPED_TRACE(c.what);
    PtyResult r = run_pty("grlib_text_script", c.steps, {}, {{"PC_ADAPTER", c.adapter}});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find(c.want), std::string::npos) << r.screen;
  }
}

// While the terminal shows the graphics page, text memory is not on it.
TEST(TextScreenTerminal, NotMirroredOverTheGraphicsView) {
  PtyResult r = run_pty("grlib_text_script", {"init", "twrite", "0", "0", "abc", "text"}, {});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.screen.find("\x1b[?1049h"), std::string::npos);  // the graphics view was shown
  EXPECT_EQ(r.screen.find("\x1b"
                          "7"),
            std::string::npos)
      << r.screen;
  EXPECT_EQ(r.screen.find("abc"), std::string::npos);
}
