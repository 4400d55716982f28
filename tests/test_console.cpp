// The DOS console and text files as a program sees them, through piped
// keystrokes and on a terminal.
#include <gtest/gtest.h>

#include "pc/cp866.h"
#include "pty_run.h"
#include "run.h"

using namespace testing_support;
using pc::operator""_cp866;

namespace {
RunResult console(const std::vector<std::string>& steps, const std::string& input,
                  const std::string& cwd = "") {
  return run("console_script", {.input = input, .cwd = cwd, .args = steps, .timeout = 10});
}
}  // namespace

TEST(Console, LineInputAndKeysShareTheKeyboardInOrder) {
  struct Case {
    std::vector<std::string> steps;
    std::string input, out;
  };
  const std::vector<Case> cases = {
      // The line end after the word stays in the line buffer; the key read takes the next key.
      {{"word", "keyecho", "char"}, "demo.plt\ny", "word 1 64656D6F2E706C74\ny key 121\nchar 10\n"},
      // Enter as a key is 0Dh, as on the PC.
      {{"key"}, "\n", "key 13\n"},
      // A number over several lines: the line buffer is refilled a line at a time.
      {{"int", "char", "int"}, "\n\n  42\n-7x\n", "int 1 42\nchar 10\nint 1 -7\n"},
      // What the conversion leaves stays for the next one.
      {{"float", "char", "word"}, "2.5 x\n", "float 1 2.5\nchar 32\nword 1 78\n"},
      {{"int", "word"}, "abc\n", "int 0 -999\nword 1 616263\n"},
      // Typed UTF-8 reaches the program as code page 866, keys and lines alike.
      {{"keyecho", "word"}, "дфайл\n", "д key 164\nword 1 E4A0A9AB\n"},
      // End of input: conversions fail, every key read gets 1Ah at once.
      {{"int", "word", "key", "keyecho", "waiting"},
       "",
       "int -1 -999\nword -1 \nkey 26\n key 26\nwaiting 1\n"},
      {{"waiting", "key", "waiting"}, "z", "waiting 1\nkey 122\nwaiting 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps[0] + " with " + c.input);
    RunResult r = console(c.steps, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Console, Cp866TextIsShownAsUtf8) {
  RunResult r = console({"say", "Готово! Ёё №"_cp866}, "");
  EXPECT_EQ(r.out, "Готово! Ёё №\n");
}

TEST(TextFiles, ReadingDropsCarriageReturnsAndStopsAtCtrlZ) {
  std::string dir = temp_dir("text");
  write_file(dir + "/a.txt", "one\r\ntwo\r\n\rthree\x1Ahidden\n");
  write_file(dir + "/файл.txt", "name\n");
  RunResult r = console({"file", "a.txt", "file", "файл.txt"_cp866, "file", "missing.txt", "write",
                         "w.txt", "line\nnext\n"},
                        "", dir);
  EXPECT_EQ(r.out, "file [one\ntwo\nthree]\nfile [name\n]\ncannot open\n");
  EXPECT_EQ(read_file(dir + "/w.txt"), "line\nnext\n");  // bare line feeds
}

TEST(Terminal, LineEditingEchoAndModesRestored) {
  // On a terminal, a line is echoed as typed and can be corrected with backspace.
  PtyResult r = run_pty("console_script", {"say", "ready", "word", "keyecho"},
                        {{"ready",
                          "abx\x7f"
                          "c\r"},
                         {"word 1", "q"}});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.canonical_after);
  EXPECT_NE(r.screen.find("abx\b \bc\r"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("word 1 616263"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("q key 113"), std::string::npos) << r.screen;
}

TEST(Terminal, CtrlCBeforeAnyHandlerEndsTheProgramAndRestoresTheTerminal) {
  PtyResult r = run_pty("console_script", {"say", "ready", "key"}, {{"ready", "", SIGINT}});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_TRUE(r.canonical_after);
}
