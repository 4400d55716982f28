// The machine's settings: what a bad one says, which values each takes, and
// how the README and every program's --help describe them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "board/settings.h"
#include "run.h"

using namespace testing_support;

namespace {

// What a run says on standard error about its settings. icosagen reads them
// and uses no device, so the reports are all it says there.
RunResult with_settings(const std::map<std::string, std::string>& env) {
  return run("icosagen", {.env = env, .cwd = temp_dir("settings")});
}

TEST(Settings, BadValuesAreSaidOnceAndTheGoodOnesQuietly) {
  const struct {
    std::string name, value, said;
  } cases[] = {
      {"PC_ADAPTER", "bogus",
       "PC_ADAPTER=bogus: unknown adapter (" + setting_words("PC_ADAPTER") +
           "); no graphics adapter "
           "fitted"},
      {"PC_ADAPTER", "EGA",
       "PC_ADAPTER=EGA: unknown adapter (" + setting_words("PC_ADAPTER") +
           "); no graphics adapter fitted"},
      {"PC_ADAPTER", "hercules", ""},
      {"PC_ADAPTER", "", ""},
      {"PC_SCREEN", "screen.gif",
       "PC_SCREEN=screen.gif: not a .png or .pbm name; no screen image is made"},
      {"PC_SCREEN", "screen.PNG", ""},
      {"PC_DISPLAY", "sdl", "PC_DISPLAY=sdl: not " + setting_words("PC_DISPLAY") + "; using auto"},
      {"PC_DISPLAY", "none", ""},
      {"PC_LPT1_PAPER", "legal",
       "PC_LPT1_PAPER=legal: unknown paper (" + setting_words("PC_LPT1_PAPER") + "); using letter"},
      {"PC_LPT1_PAPER", "A4", ""},
      {"PC_LPT1_MODEL", "48-pin",
       "PC_LPT1_MODEL=48-pin: unknown printer model (" + setting_words("PC_LPT1_MODEL") +
           "); using 9-pin"},
      {"PC_LPT1_MODEL", "24-pin", ""},
      {"PC_LPT1_PAPER", "Letter",
       "PC_LPT1_PAPER=Letter: unknown paper (" + setting_words("PC_LPT1_PAPER") +
           "); using letter"},
      {"PC_COM_WAIT", "x", "PC_COM_WAIT=x: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "0", "PC_COM_WAIT=0: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "1e6", "PC_COM_WAIT=1e6: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "2s", "PC_COM_WAIT=2s: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "0x10", "PC_COM_WAIT=0x10: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "1e-310", "PC_COM_WAIT=1e-310: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "inf", "PC_COM_WAIT=inf: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "nan", "PC_COM_WAIT=nan: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "-5", "PC_COM_WAIT=-5: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "+5", "PC_COM_WAIT=+5: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "5 ", "PC_COM_WAIT=5 : not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "5.5.5", "PC_COM_WAIT=5.5.5: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "1e", "PC_COM_WAIT=1e: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "e5", "PC_COM_WAIT=e5: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", ".", "PC_COM_WAIT=.: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "5e+", "PC_COM_WAIT=5e+: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "0.3", ""},
      {"PC_COM_WAIT", "999999.5", ""},
      {"PC_COM_WAIT", " 999999.5", ""},
      {"PC_COM_WAIT", ".5", ""},
      {"PC_COM_WAIT", "7.", ""},
      {"PC_COM_WAIT", "25E-1", ""},
      {"PC_COM_WAIT", "1e+2", ""},
      {"PC_COM_WAIT", "1e-300", ""},
      {"PC_PLOTTER_BUFFER", "0",
       "PC_PLOTTER_BUFFER=0: not a number of bytes from 1 to 1000000; using the model's own"},
      {"PC_PLOTTER_BUFFER", "1000001",
       "PC_PLOTTER_BUFFER=1000001: not a number of bytes from 1 to 1000000; using the model's own"},
      {"PC_PLOTTER_BUFFER", "+60",
       "PC_PLOTTER_BUFFER=+60: not a number of bytes from 1 to 1000000; using the model's own"},
      {"PC_PLOTTER_BUFFER", " 60",
       "PC_PLOTTER_BUFFER= 60: not a number of bytes from 1 to 1000000; using the model's own"},
      {"PC_PLOTTER_BUFFER", "60.0",
       "PC_PLOTTER_BUFFER=60.0: not a number of bytes from 1 to 1000000; using the model's own"},
      {"PC_PLOTTER_BUFFER", "1", ""},
      {"PC_PLOTTER_BUFFER", "1000000", ""},
      {"PC_PLOTTER_MODEL", "7475",
       "PC_PLOTTER_MODEL=7475: unknown plotter model (" + setting_words("PC_PLOTTER_MODEL") +
           "); using 7475A"},
      {"PC_PLOTTER_MODEL", "7475A", ""},
      {"PC_PLOTTER_PAPER", "A4",
       "PC_PLOTTER_PAPER=A4: unknown paper (" + setting_words("PC_PLOTTER_PAPER") +
           "); using the model's usual sheet"},
      {"PC_PLOTTER_PAPER", "none", ""},
      {"PC_PLOTTER_HANDSHAKE", "off",
       "PC_PLOTTER_HANDSHAKE=off: " + setting_words("PC_PLOTTER_HANDSHAKE") + "; using kept"},
      {"PC_PLOTTER_HANDSHAKE", "ignored", ""},
      {"PC_COM1_FLOW", "xon-xoff", ""},
      {"PC_COM2_FLOW", "rts",
       "PC_COM2_FLOW=rts: unknown flow (" + setting_words("PC_COM1_FLOW") + "); using dsr-cts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "=" + c.value);
    RunResult r = with_settings({{c.name, c.value}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.said.empty() ? "" : "pc: " + c.said + "\n");
  }
}

// A value is shown safely, whatever bytes it holds: the C0 and C1 controls
// (the latter as UTF-8 too), DEL, the bidirectional controls and what is not
// UTF-8 escaped byte by byte, the printable rest as it is.
TEST(Settings, ValuesAreShownWithTheirControlsAndInvalidBytesEscaped) {
  const struct {
    std::string value, shown;
  } cases[] = {
      {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},                                      // C0 and DEL
      {"\xC2\x9B?25l", "\\xC2\\x9B?25l"},                                    // CSI as UTF-8
      {std::string("\xC2\x9D") + "0;t\xC2\x9C", "\\xC2\\x9D0;t\\xC2\\x9C"},  // OSC ... ST
      {"\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F"},                          // the C1 range's ends
      {"\x9B?25l", "\\x9B?25l"},                                             // C1 as a bare byte
      {"a\xFF\xFE", "a\\xFF\\xFE"},                                          // never in UTF-8
      {"\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},                 // overlong forms
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                                   // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},                          // past U+10FFFF
      {"x\xE2\x82", "x\\xE2\\x82"},                                          // cut short at the end
      {"\xE2\x82x", "\\xE2\\x82x"},  // cut short by a letter
      // The bidirectional controls, which would reorder what is shown.
      {"a\xE2\x80\xAEgnp.", "a\\xE2\\x80\\xAEgnp."},                   // U+202E
      {"\xE2\x80\xAA\xE2\x80\xAD", "\\xE2\\x80\\xAA\\xE2\\x80\\xAD"},  // U+202A, U+202D
      {"\xE2\x81\xA6\xE2\x81\xA9", "\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},  // U+2066, U+2069
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C",
       "\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xD8\\x9C"},  // LRM, RLM, ALM
      {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B",
       "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B"},              // their neighbours
      {"\xD0\x9F\xD0\xBB\xD0\xBE\xD1\x82", "\xD0\x9F\xD0\xBB\xD0\xBE\xD1\x82"},  // Плот
      {"\xC2\xA0\xE2\x82\xAC\xF0\x9F\x96\x8A",
       "\xC2\xA0\xE2\x82\xAC\xF0\x9F\x96\x8A"},  // NBSP € 🖊
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    RunResult r = with_settings({{"PC_DISPLAY", c.value}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "pc: PC_DISPLAY=" + c.shown + ": not " + setting_words("PC_DISPLAY") +
                         "; using auto\n");
  }
}

// Each bad setting is said in its own line, in the order the machine reads them.
TEST(Settings, SeveralBadOnesAreEachSaidInTheMachinesOrder) {
  RunResult r = with_settings({{"PC_DISPLAY", "x"},
                               {"PC_COM2_FLOW", "x"},
                               {"PC_COM1_FLOW", "x"},
                               {"PC_PLOTTER_HANDSHAKE", "x"},
                               {"PC_PLOTTER_PAPER", "x"},
                               {"PC_PLOTTER_BUFFER", "x"},
                               {"PC_PLOTTER_MODEL", "x"},
                               {"PC_COM_WAIT", "x"},
                               {"PC_LPT1_PAPER", "x"},
                               {"PC_SCREEN", "x"},
                               {"PC_ADAPTER", "x"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "pc: PC_ADAPTER=x: unknown adapter (" + setting_words("PC_ADAPTER") +
                       "); no graphics adapter "
                       "fitted\n"
                       "pc: PC_SCREEN=x: not a .png or .pbm name; no screen image is made\n"
                       "pc: PC_LPT1_PAPER=x: unknown paper (" +
                       setting_words("PC_LPT1_PAPER") +
                       "); using letter\n"
                       "pc: PC_COM_WAIT=x: not a positive number of seconds; using 10\n"
                       "pc: PC_PLOTTER_MODEL=x: unknown plotter model (" +
                       setting_words("PC_PLOTTER_MODEL") +
                       "); using 7475A\n"
                       "pc: PC_PLOTTER_BUFFER=x: not a number of bytes from 1 to 1000000; using "
                       "the model's own\n"
                       "pc: PC_PLOTTER_PAPER=x: unknown paper (" +
                       setting_words("PC_PLOTTER_PAPER") +
                       "); using the model's usual sheet\n"
                       "pc: PC_PLOTTER_HANDSHAKE=x: " +
                       setting_words("PC_PLOTTER_HANDSHAKE") +
                       "; using kept\n"
                       "pc: PC_COM1_FLOW=x: unknown flow (" +
                       setting_words("PC_COM1_FLOW") +
                       "); using dsr-cts\n"
                       "pc: PC_COM2_FLOW=x: unknown flow (" +
                       setting_words("PC_COM1_FLOW") +
                       "); using dsr-cts\n"
                       "pc: PC_DISPLAY=x: not " +
                       setting_words("PC_DISPLAY") + "; using auto\n");
}

// The README's table of settings: the names of each row and its default.
struct Row {
  std::vector<std::string> names;
  std::string default_text;
  bool operator==(const Row&) const = default;
};

std::vector<Row> readme_rows() {
  std::vector<Row> rows;
  std::istringstream readme(read_file(std::string(SOURCE_DIR) + "/README.md"));
  const std::regex name("`(PC_[A-Z0-9_]+)`");
  for (std::string line; std::getline(readme, line);) {
    if (!line.starts_with("| `PC_")) continue;
    // | names | values | default |
    const std::size_t first = line.find(" | "), last = line.rfind(" | ");
    Row row;
    const std::string names = line.substr(2, first - 2);
    for (std::sregex_iterator m(names.begin(), names.end(), name), end; m != end; ++m)
      row.names.push_back((*m)[1]);
    row.default_text = line.substr(last + 3, line.size() - last - 5);
    if (row.default_text.size() > 1 && row.default_text.front() == '`' &&
        row.default_text.back() == '`')
      row.default_text = row.default_text.substr(1, row.default_text.size() - 2);
    rows.push_back(row);
  }
  return rows;
}

TEST(Settings, TheReadmeTableIsTheMachines) {
  std::vector<Row> machine;
  for (const pc::Setting& s : pc::setting_table())
    machine.push_back({{s.names.begin(), s.names.end()}, s.default_text()});
  const std::vector<Row> readme = readme_rows();
  ASSERT_EQ(readme.size(), machine.size());
  for (std::size_t i = 0; i < readme.size(); ++i) {
    SCOPED_TRACE(machine[i].names.front());
    EXPECT_EQ(readme[i].names, machine[i].names);
    EXPECT_EQ(readme[i].default_text, machine[i].default_text);
  }
}

// Every program that runs on the machine ends its --help with the same
// section, which names every setting of the README with its default; asking
// for it touches nothing.
TEST(Settings, EveryHelpDescribesEverySetting) {
  std::string section;
  for (const std::string program : {"plotout", "rotate3d", "icosagen", "hpgl_probe"}) {
    SCOPED_TRACE(program);
    const std::string dir = temp_dir("settings");
    RunResult r =
        run(program, {.env = {{"PC_COM1", dir + "/p.svg"}}, .cwd = dir, .args = {"--help"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    const std::size_t at = r.out.find("The machine it runs on is described by the environment:\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    if (section.empty()) section = r.out.substr(at);
    EXPECT_EQ(r.out.substr(at), section);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  }
  // Read as one line, each setting's names are followed by its help and its default.
  const std::string flat = std::regex_replace(section, std::regex("\\s+"), " ");
  for (const Row& row : readme_rows()) {
    std::string names;
    for (const std::string& n : row.names) names += (names.empty() ? "" : ", ") + n;
    SCOPED_TRACE(names);
    const std::size_t at = flat.find(" " + names + " ");
    ASSERT_NE(at, std::string::npos) << flat;
    const std::size_t next = flat.find(" PC_", at + names.size() + 2);
    EXPECT_NE(flat.substr(at, next - at).find("(default " + row.default_text + ")"),
              std::string::npos)
        << flat.substr(at, next - at);
  }
}

// --help, --version and a refused argument answer before the machine is
// switched on: even bad settings are not read, so not said.
TEST(Settings, NoneIsReadForHelpVersionOrARefusedArgument) {
  const std::map<std::string, std::string> bad = {
      {"PC_ADAPTER", "bogus"}, {"PC_DISPLAY", "bogus"}, {"PC_COM_WAIT", "x"}};
  for (const std::string program : {"plotout", "rotate3d", "icosagen"}) {
    for (const std::string arg : {"--version", "--help", "-x"}) {
      SCOPED_TRACE(program + " " + arg);
      RunResult r = run(program, {.env = bad, .cwd = temp_dir("settings"), .args = {arg}});
      EXPECT_EQ(r.status, arg == "-x" ? 2 : 0);
      if (arg == "--version") {
        EXPECT_EQ(r.out, program + " 0.1\n");
        EXPECT_EQ(r.err, "");
      } else if (arg == "--help") {
        EXPECT_TRUE(r.out.starts_with(program + ": ")) << r.out;
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.err,
                  program + ": takes no arguments (" + program + " --help says what it asks)\n");
      }
    }
  }
  RunResult r = run("hpgl_probe", {.env = bad, .cwd = temp_dir("settings"), .args = {"--help"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
