// The DOS console and text files as a program sees them, through piped
// keystrokes and on a terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "dos/terminal_keys.h"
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

// A file written is whole or absent: what a run leaves in its folder for
// each way the program ends with the file still open or closed. A replaced
// file keeps its permissions, and no temporary stays beside it.
TEST(TextFiles, WrittenFilesAreKeptByAClosingOrAnExitUnlessAbandoned) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string out;
    bool old_file;      // out.txt holds "old" before the run
    std::string after;  // what out.txt holds afterwards ("" = no file)
  };
  const std::vector<Case> cases = {
      {"closed", {"open", "out.txt", "put", "new\n", "close"}, "opened\nclosed 0\n", true, "new\n"},
      {"closed, a new file",
       {"open", "out.txt", "put", "new\n", "close"},
       "opened\nclosed 0\n",
       false,
       "new\n"},
      {"open at exit 0",
       {"open", "out.txt", "put", "new\n", "exit", "0"},
       "opened\n",
       true,
       "new\n"},
      // As C's exit: any status closes the open streams, and so keeps them.
      {"open at exit 1",
       {"open", "out.txt", "put", "new\n", "exit", "1"},
       "opened\n",
       true,
       "new\n"},
      {"open at exit 1, a new file",
       {"open", "out.txt", "put", "new\n", "exit", "1"},
       "opened\n",
       false,
       "new\n"},
      {"open at a return from main",
       {"open", "out.txt", "put", "new\n"},
       "opened\n",
       true,
       "new\n"},
      // A program that wants its output gone abandons it.
      {"abandoned, then exit 1",
       {"open", "out.txt", "put", "new\n", "abandon", "exit", "1"},
       "opened\nabandoned 0\n",
       true,
       "old"},
      {"abandoned, a new file",
       {"open", "out.txt", "put", "new\n", "abandon", "exit", "0"},
       "opened\nabandoned 0\n",
       false,
       ""},
      {"open at Ctrl-Break", {"open", "out.txt", "put", "new\n", "break"}, "opened\n", true, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = temp_dir("textfiles");
    if (c.old_file) {
      write_file(dir + "/out.txt", "old");
      chmod((dir + "/out.txt").c_str(), 0640);
    }
    RunResult r = console(c.steps, "", dir);
    EXPECT_EQ(r.out, c.out);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      names.push_back(e.path().filename());
    EXPECT_EQ(names,
              c.after.empty() ? std::vector<std::string>{} : std::vector<std::string>{"out.txt"});
    if (!c.after.empty()) {
      EXPECT_EQ(read_file(dir + "/out.txt"), c.after);
      struct stat st {};
      ASSERT_EQ(stat((dir + "/out.txt").c_str(), &st), 0);
      if (c.old_file) {
        EXPECT_EQ(st.st_mode & 0777, 0640u);
      }
    }
  }
}

// A file with another hard link keeps it (both names show the new contents),
// and a replaced file keeps its owner where the new one can be given it
// (here: root replacing another user's file).
TEST(TextFiles, ReplacedFilesKeepTheirLinksAndOwner) {
  std::string dir = temp_dir("textfiles");
  write_file(dir + "/a.txt", "old");
  ASSERT_EQ(link((dir + "/a.txt").c_str(), (dir + "/b.txt").c_str()), 0);
  RunResult r = console({"write", "a.txt", "new"}, "", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir + "/b.txt"), "new");
  struct stat a {
  }, b{};
  ASSERT_EQ(stat((dir + "/a.txt").c_str(), &a), 0);
  ASSERT_EQ(stat((dir + "/b.txt").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            2);
  if (geteuid() == 0) {
    write_file(dir + "/c.txt", "old");
    ASSERT_EQ(chown((dir + "/c.txt").c_str(), 65534, 65534), 0);
    r = console({"write", "c.txt", "new"}, "", dir);
    EXPECT_EQ(read_file(dir + "/c.txt"), "new");
    struct stat c {};
    ASSERT_EQ(stat((dir + "/c.txt").c_str(), &c), 0);
    EXPECT_EQ(c.st_uid, 65534u);
    EXPECT_EQ(c.st_gid, 65534u);
  }
}

// A file the user may not write is not opened for writing, and one behind a
// link is replaced with the link left in place.
TEST(TextFiles, WriteProtectedFilesAndLinks) {
  std::string dir = temp_dir("textfiles");
  write_file(dir + "/target.txt", "old");
  ASSERT_EQ(symlink("target.txt", (dir + "/link.txt").c_str()), 0);
  RunResult r = console({"write", "link.txt", "new"}, "", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir + "/target.txt"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.txt"));
  if (geteuid() != 0) {  // root may write any file
    chmod((dir + "/target.txt").c_str(), 0444);
    r = console({"open", "target.txt"}, "", dir);
    EXPECT_EQ(r.out, "cannot open\n");
    EXPECT_EQ(read_file(dir + "/target.txt"), "new");
  }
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

// A typed line holds 4096 characters; the keys past it ring the bell and are
// not taken, as DOS's line input did, while Backspace and Enter still work.
TEST(Terminal, AFullLineTakesNoMoreCharacters) {
  PtyResult r = run_pty("console_script", {"say", "ready", "word"},
                        {{"ready", std::string(4098, 'b') + "\x7f" + "c\r"}, {"word 1", ""}});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.screen.find(std::string(4096, 'b') + "\a\a\b \bc\r"), std::string::npos);
  std::string hex;
  for (int i = 0; i < 4095; ++i) hex += "62";
  EXPECT_NE(r.screen.find("word 1 " + hex + "63\r\n"), std::string::npos);
}

// Bytes that make no character, and characters the terminal would act on, are
// echoed as the card draws what the line holds, never raw; Backspace takes
// back one such byte at a time.
TEST(Terminal, LineEditingNeverEchoesRawControlBytes) {
  PtyResult r = run_pty("console_script", {"say", "ready", "word"},
                        {{"ready", "\xc2\x9b\r"},
                         {"повторите ввод", "a\x9b\xc3\xe2\x94(\x7f\xd0\x96\r"},
                         {"word 1", ""}});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  // U+009B (a CSI to some terminals) is no character of code page 866: its
  // two bytes are shown as pictures and the line is asked for again.
  EXPECT_NE(r.screen.find("┬Ы\r"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("aЫ├тФ(\b \bЖ\r"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(r.screen.find("a\x9b"), std::string::npos);
  EXPECT_NE(r.screen.find("word 1 619BC3E29486"), std::string::npos) << r.screen;
}

// The sequences terminals send for the keys of a PC keyboard, each as the
// extended key DOS gives for it; what follows an ESC that is no sequence.
TEST(TerminalKeys, SequencesAreThePcKeys) {
  using pc::dos::keys::after_escape;
  using pc::dos::keys::AfterEscape;
  struct Case {
    std::string after_esc;
    int scan;
  };
  const std::vector<Case> keys = {
      {"[A", 0x48},   {"[B", 0x50},   {"[C", 0x4D},    {"[D", 0x4B},    {"OA", 0x48},
      {"OD", 0x4B},   {"[H", 0x47},   {"[F", 0x4F},    {"OH", 0x47},    {"OF", 0x4F},
      {"[1~", 0x47},  {"[7~", 0x47},  {"[4~", 0x4F},   {"[8~", 0x4F},   {"[2~", 0x52},
      {"[3~", 0x53},  {"[5~", 0x49},  {"[6~", 0x51},   {"OP", 0x3B},    {"OQ", 0x3C},
      {"OR", 0x3D},   {"OS", 0x3E},   {"[11~", 0x3B},  {"[14~", 0x3E},  {"[15~", 0x3F},
      {"[17~", 0x40}, {"[18~", 0x41}, {"[19~", 0x42},  {"[20~", 0x43},  {"[21~", 0x44},
      {"[[A", 0x3B},  {"[[E", 0x3F},  {"[1;5C", 0x4D}, {"[3;2~", 0x53}, {"[Z", 0x0F},
  };
  for (const Case& c : keys) {
    SCOPED_TRACE(c.after_esc);
    AfterEscape k = after_escape(c.after_esc + "x", false);
    EXPECT_EQ(k.kind, AfterEscape::key);
    EXPECT_EQ(k.scan, c.scan);
    EXPECT_EQ(k.used, c.after_esc.size());  // the x after it is a key of its own
    // Each shorter piece waits for the rest.
    for (std::size_t n = 0; n < c.after_esc.size(); ++n)
      EXPECT_EQ(after_escape(c.after_esc.substr(0, n), false).kind, AfterEscape::more) << n;
  }
  struct Other {
    std::string after_esc;
    bool complete;
    AfterEscape::Kind kind;
    std::size_t used;
  };
  const std::vector<Other> others = {
      {"", true, AfterEscape::esc, 0},        // Esc alone
      {"x", false, AfterEscape::esc, 0},      // Esc, then x
      {"[", true, AfterEscape::esc, 0},       // Esc, then [
      {"O", true, AfterEscape::esc, 0},       // Esc, then O
      {"[24~", false, AfterEscape::none, 4},  // F12: no key of the PC's
      {"[?1;2c", false, AfterEscape::none, 6},
      {"[12", true, AfterEscape::none, 3},    // cut short
      {"[1\n", false, AfterEscape::none, 2},  // broken off: Enter is a key again
      {"[[x", false, AfterEscape::none, 2},
      {"[%D", false, AfterEscape::none, 3},  // a parameter byte of no key's
      {"[?1;0;4S", false, AfterEscape::none, 8},
      {"_Gi=31;OK", false, AfterEscape::string, 2},  // kitty graphics' answer
      {"_", true, AfterEscape::esc, 0},
      {"_x", false, AfterEscape::esc, 0},
  };
  for (const Other& o : others) {
    SCOPED_TRACE(o.after_esc);
    AfterEscape k = after_escape(o.after_esc, o.complete);
    EXPECT_EQ(k.kind, o.kind);
    EXPECT_EQ(k.used, o.used);
  }
}

// Typed on a terminal: a key read gets 00h and then the scan code, a lone Esc
// is 1Bh (echoed as the card's arrow, not as an ESC); at a key read with echo
// no piece of a sequence shows; line input takes Left as Backspace and
// ignores the other extended keys.
TEST(Terminal, PcKeysFromTerminalSequences) {
  PtyResult r = run_pty("console_script",
                        {"say", "ready", "key", "key", "key", "key", "say", "esc", "keyecho", "key",
                         "say", "line", "word", "keyecho", "keyecho", "say", "end"},
                        {{"ready", "\x1b[A\x1b[21~"},
                         {"key 68", "\x1b", 0, 0},
                         {"esc", "z", 0, 200},
                         {"line", "ab\x1b[Dc\x1b[Ad\x1bOP\r\x1b[B"}});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  for (const char* want : {"key 0\r\nkey 72\r\nkey 0\r\nkey 68\r\n", "← key 27\r\nkey 122\r\n",
                           "ab\b \bcd\r", "word 1 616364\r\n", " key 0\r\nP key 80\r\n"})
    EXPECT_NE(r.screen.find(want), std::string::npos) << want << "\n" << r.screen;
  // Nothing of a sequence reached the screen.
  EXPECT_EQ(r.screen.find("[A"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("[D"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("\x1b"), std::string::npos) << r.screen;
}

// A sequence far longer than any key's is no key and is dropped as it comes,
// in linear time: the key typed after it is read at once.
TEST(Terminal, AnEndlessSequenceIsDroppedInLinearTime) {
  const std::string endless = "\x1b[" + std::string(300000, '1') + "A";
  PtyResult r = run_pty("console_script", {"say", "ready", "key", "say", "end"},
                        {{"ready", endless + "x"}, {"end", ""}}, {}, 10);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.screen.find("ready\r\nkey 120\r\nend\r\n"), std::string::npos) << r.screen;
}

// Sequences with parameter or intermediate bytes that no key's sequence has
// (anything but one or two numbers of at most two digits) are no key, however
// long: dropped whole, at a key read and in a line, never a key or a rub-out.
TEST(Terminal, SequencesOfNoKeyAreDroppedWhole) {
  const std::vector<std::string> sequences = {
      "\x1b[%D",
      "\x1b[" + std::string(30, '%') + "D",
      "\x1b[" + std::string(31, '%') + "D",
      "\x1b[" + std::string(40, '4') + "D",
      "\x1b[ D",             // an intermediate byte
      "\x1b[2$~",            // Ins, but for the '$'
      "\x1b[3:1~",           // Del, but for the sub-parameter
      "\x1b[1;2;3A",         // a third number
      "\x1b[>1;5D",          // a private parameter
      "\x1b[?2;0;800;600S",  // the graphics size, not F4
      "\x1b[?1;3;4096S",     // the same for sixel's colours
  };
  for (const std::string& seq : sequences) {
    SCOPED_TRACE(seq.substr(1));
    PtyResult r = run_pty("console_script",
                          {"say", "ready", "key", "key", "say", "line", "word", "say", "end"},
                          {{"ready", "a" + seq + "b"}, {"line", "x" + seq + "y\r"}, {"end", ""}});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find("ready\r\nkey 97\r\nkey 98\r\nline\r\nxy\r\r\nword 1 7879\r\nend\r\n"),
              std::string::npos)
        << r.screen;
  }
}

// The terminal's answers to the display's questions (kitty graphics, device
// attributes, sizes, graphics sizes) that come after the wait for them, as
// over a slow line: between typed keys, in pieces and very long, they are no
// keys and none of their bytes is read; a long one in fixed memory.
TEST(Terminal, LateAnswersOfTheTerminalAreNoKeys) {
  auto typed = [](std::size_t long_size) {
    const std::string long_kitty = "\x1b_Gi=31;" + std::string(long_size, 'E') + "\x1b\\";
    std::string long_attributes = "\x1b[?";
    while (long_attributes.size() < long_size) long_attributes += "62;";
    long_attributes += "4c";
    return std::vector<PtyStep>{{"ready", "a\x1b_Gi=31;OK\x1b\\b\x1b[?62;4;22cc\x1b[4;600;800t"},
                                {"key 99", "\x1b_Gi=31;"},
                                {"", "OK\x1b\\d", 0, 300},
                                {"key 100", "\x1b[?62;"},
                                {"", "4;22ce", 0, 300},
                                {"key 101", "\x1b[8;40;"},
                                {"", "120tf\x1b[6;20;10t\x1b[?2;0;800;600Sg", 0, 300},
                                {"key 103", "\x1b_Gi=31;OK\x1b"},
                                {"", "\\h", 0, 300},
                                {"key 104", long_kitty + "i" + long_attributes + "j"},
                                {"line", "ab\x1b_Gi=31;OK\x1b\\c\x1b[?62;4c\r"},
                                {"end", ""}};
  };
  std::vector<std::string> args = {"say", "ready"};
  for (int i = 0; i < 10; ++i) args.push_back("key");
  args.insert(args.end(), {"say", "line", "word", "peak", "say", "end"});
  std::string keys;
  for (int k = 'a'; k <= 'j'; ++k) keys += "key " + std::to_string(k) + "\r\n";
  // Under the address sanitizer freed memory is held back, and would count.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::map<std::string, std::string> env = {
      {"ASAN_OPTIONS",
       std::string(asan ? asan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}};
  long peak[2] = {};
  const std::size_t sizes[2] = {1000, 1 << 20};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(sizes[i]);
    PtyResult r = run_pty("console_script", args, typed(sizes[i]), env, 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    const std::string want = "ready\r\n" + keys + "line\r\nabc\r\r\nword 1 616263\r\npeak ";
    const std::size_t at = r.screen.find(want);
    ASSERT_NE(at, std::string::npos) << r.screen;
    peak[i] = std::atol(r.screen.c_str() + at + want.size());
  }
  EXPECT_GT(peak[0], 0);
  EXPECT_LT(peak[1], peak[0] + 512);  // a megabyte of answer kept would show
}

// Every sequence of the list typed on a pseudo-terminal in one go: each key
// read gives 00h and then the key's scan code, in the order typed.
TEST(Terminal, EveryKeySequenceReadsAsItsPcKey) {
  const std::vector<std::pair<std::string, int>> keys = {
      {"[A", 0x48},   {"[B", 0x50},   {"[C", 0x4D},   {"[D", 0x4B},   {"OA", 0x48},
      {"OB", 0x50},   {"OC", 0x4D},   {"OD", 0x4B},   {"[H", 0x47},   {"[F", 0x4F},
      {"OH", 0x47},   {"OF", 0x4F},   {"[1~", 0x47},  {"[4~", 0x4F},  {"[7~", 0x47},
      {"[8~", 0x4F},  {"[5~", 0x49},  {"[6~", 0x51},  {"[2~", 0x52},  {"[3~", 0x53},
      {"OP", 0x3B},   {"OQ", 0x3C},   {"OR", 0x3D},   {"OS", 0x3E},   {"[11~", 0x3B},
      {"[12~", 0x3C}, {"[13~", 0x3D}, {"[14~", 0x3E}, {"[15~", 0x3F}, {"[17~", 0x40},
      {"[18~", 0x41}, {"[19~", 0x42}, {"[20~", 0x43}, {"[21~", 0x44}, {"[[A", 0x3B},
      {"[[B", 0x3C},  {"[[C", 0x3D},  {"[[D", 0x3E},  {"[[E", 0x3F},
  };
  std::vector<std::string> args = {"say", "ready"};
  std::string typed, want;
  for (const auto& [seq, scan] : keys) {
    typed += "\x1b" + seq;
    want += "key 0\r\nkey " + std::to_string(scan) + "\r\n";
    args.insert(args.end(), {"key", "key"});
  }
  args.insert(args.end(), {"say", "end"});
  PtyResult r = run_pty("console_script", args, {{"ready", typed}, {"end", ""}});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.screen.find("ready\r\n" + want + "end\r\n"), std::string::npos) << r.screen;
}

// A typed line with a character that code page 866 lacks would become another
// name: it is refused, and the question is asked again.
TEST(Terminal, TextOutsideCodePage866IsAskedForAgain) {
  std::string dir = temp_dir("console-cp866");
  write_file(dir + "/в.dat", "1 1 2 3\n");
  PtyResult r = run_pty("rotate3d", {},
                        {{"Входной файл: ", "€.dat\r"},
                         {"повторите ввод", "в.dat\r"},
                         {"Выходной файл: ", "у.dat\r0 0 0\r0 0 1\r0\r"},
                         {"Готово!", ""}},
                        {}, 10, dir);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  // (The terminal shows each line end the console sends, CR LF, as CR CR LF.)
  EXPECT_NE(r.screen.find("€.dat\r\r\nСимвол не из кодовой страницы 866, повторите ввод\r\r\n"
                          "Входной файл: в.dat\r\r\n"),
            std::string::npos)
      << r.screen;
  EXPECT_EQ(read_file(dir + "/у.dat"), "1 1.000000 2.000000 3.000000\n");
}

// A program that aborts (as an uncaught exception ends one) gives the terminal
// back and takes its temporary with it, and still ends by the signal.
TEST(Terminal, AnAbortRestoresTheTerminalAndRemovesTemporaries) {
  std::string dir = temp_dir("console-abort");
  PtyResult r = run_pty("console_script", {"open", "out.txt", "put", "x", "say", "ready", "abort"},
                        {{"ready", ""}}, {}, 10, dir);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 128 + SIGABRT);
  EXPECT_TRUE(r.modes_back);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            0);
}

TEST(Terminal, CtrlCBeforeAnyHandlerEndsTheProgramAndRestoresTheTerminal) {
  PtyResult r = run_pty("console_script", {"say", "ready", "key"}, {{"ready", "", SIGINT}});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_TRUE(r.canonical_after);
}

namespace {

// Reads fd into out until it holds text (true) or seconds pass.
bool read_until(int fd, std::string& out, const std::string& text, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (out.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, std::size_t(n));
  }
  return true;
}

}  // namespace

// Ctrl-Z under a job-control shell, here a small one: the program runs in a
// process group of its own in the foreground of a new terminal; when it stops
// the shell notes the terminal's settings, puts its own back (as a shell does)
// and lets the program go on in the foreground.
TEST(Terminal, CtrlZGivesTheTerminalBackAndTheConsoleModeReturnsOnContinue) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const int master = pty.master, slave = pty.slave;
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  std::string path = bin_path("console_script");
  pid_t shell = fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    close(master);
    close(report[0]);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      tcsetpgrp(slave, getpid());
      signal(SIGTTOU, SIG_DFL);
      for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
      close(slave);
      execl(path.c_str(), path.c_str(), "say", "ready", "key", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(job, job);
    auto say = [&](const std::string& line) { (void)!write(report[1], line.data(), line.size()); };
    for (int st = 0; waitpid(job, &st, WUNTRACED) == job;) {
      if (WIFSTOPPED(st)) {
        termios t{};
        tcgetattr(slave, &t);
        say(same_modes(t, before) ? "stopped, settings as before\n"
                                  : "stopped, settings not back\n");
        tcsetattr(slave, TCSANOW, &before);
        tcsetpgrp(slave, job);
        kill(job, SIGCONT);
        continue;
      }
      say("ended " + std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st)) + "\n");
      break;
    }
    _exit(0);
  }
  pty.close_slave();
  close(report[1]);
  std::string screen, said;
  EXPECT_TRUE(read_until(master, screen, "ready", 10)) << screen;
  usleep(50000);
  ASSERT_EQ(write(master, "\x1a", 1), 1);  // Ctrl-Z: SIGTSTP from the terminal
  EXPECT_TRUE(read_until(report[0], said, "stopped", 10)) << said;
  // Once it goes on, the program puts its mode back over the shell's settings.
  termios now{};
  for (int i = 0; i < 500 && tcgetattr(master, &now) == 0 && (now.c_lflag & ICANON); ++i)
    usleep(20000);
  ASSERT_EQ(write(master, "q", 1), 1);  // one key, no Enter
  EXPECT_TRUE(read_until(master, screen, "key 113", 10)) << screen;
  EXPECT_TRUE(read_until(report[0], said, "ended", 10)) << said;
  EXPECT_EQ(said, "stopped, settings as before\nended 0\n");
  EXPECT_EQ(screen.find('q'), std::string::npos) << "the terminal echoed the key: " << screen;
  termios after{};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_TRUE(same_modes(after, before));
  if (said.find("ended") == std::string::npos) kill(shell, SIGKILL);
  waitpid(shell, nullptr, 0);
  pty.close_master();
  close(report[0]);
}
