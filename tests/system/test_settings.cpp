// The machine's settings: what a bad one says, which values each takes, and
// how the README and every program's --help describe them.
#include <gtest/gtest.h>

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
       "PC_ADAPTER=bogus: unknown adapter (ega, cga, hercules or mono); no graphics adapter "
       "fitted"},
      {"PC_ADAPTER", "EGA",
       "PC_ADAPTER=EGA: unknown adapter (ega, cga, hercules or mono); no graphics adapter fitted"},
      {"PC_ADAPTER", "hercules", ""},
      {"PC_ADAPTER", "", ""},
      {"PC_SCREEN", "screen.gif",
       "PC_SCREEN=screen.gif: not a .png or .pbm name; no screen image is made"},
      {"PC_SCREEN", "screen.PNG", ""},
      {"PC_DISPLAY", "sdl", "PC_DISPLAY=sdl: not auto, window, sixel, braille or none; using auto"},
      {"PC_DISPLAY", "none", ""},
      {"PC_LPT1_PAPER", "legal", "PC_LPT1_PAPER=legal: unknown paper (letter or a4); using letter"},
      {"PC_LPT1_PAPER", "A4", ""},
      {"PC_LPT1_PAPER", "Letter",
       "PC_LPT1_PAPER=Letter: unknown paper (letter or a4); using letter"},
      {"PC_COM_WAIT", "x", "PC_COM_WAIT=x: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "0", "PC_COM_WAIT=0: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "1e6", "PC_COM_WAIT=1e6: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "2s", "PC_COM_WAIT=2s: not a positive number of seconds; using 10"},
      {"PC_COM_WAIT", "0.3", ""},
      {"PC_COM_WAIT", " 999999.5", ""},
      {"PC_PLOTTER_BUFFER", "0",
       "PC_PLOTTER_BUFFER=0: not a number of bytes from 1 to 1000000; using 1024"},
      {"PC_PLOTTER_BUFFER", "1000001",
       "PC_PLOTTER_BUFFER=1000001: not a number of bytes from 1 to 1000000; using 1024"},
      {"PC_PLOTTER_BUFFER", "+60",
       "PC_PLOTTER_BUFFER=+60: not a number of bytes from 1 to 1000000; using 1024"},
      {"PC_PLOTTER_BUFFER", " 60",
       "PC_PLOTTER_BUFFER= 60: not a number of bytes from 1 to 1000000; using 1024"},
      {"PC_PLOTTER_BUFFER", "60.0",
       "PC_PLOTTER_BUFFER=60.0: not a number of bytes from 1 to 1000000; using 1024"},
      {"PC_PLOTTER_BUFFER", "1", ""},
      {"PC_PLOTTER_BUFFER", "1000000", ""},
      {"PC_PLOTTER_PAPER", "A4",
       "PC_PLOTTER_PAPER=A4: unknown paper (a4, a3, letter or none); using a4"},
      {"PC_PLOTTER_PAPER", "none", ""},
      {"PC_PLOTTER_HANDSHAKE", "off", "PC_PLOTTER_HANDSHAKE=off: kept or ignored; using kept"},
      {"PC_PLOTTER_HANDSHAKE", "ignored", ""},
      {"PC_COM1_FLOW", "xon-xoff", ""},
      {"PC_COM2_FLOW", "rts",
       "PC_COM2_FLOW=rts: unknown flow (dsr-cts, xon-xoff, rts-cts or none); using dsr-cts"},
      // A value is shown safely, whatever bytes it holds.
      {"PC_DISPLAY", "\x1B[2J\x7F",
       "PC_DISPLAY=\\x1B[2J\\x7F: not auto, window, sixel, braille or none; using auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "=" + c.value);
    RunResult r = with_settings({{c.name, c.value}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.said.empty() ? "" : "pc: " + c.said + "\n");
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
                               {"PC_COM_WAIT", "x"},
                               {"PC_LPT1_PAPER", "x"},
                               {"PC_SCREEN", "x"},
                               {"PC_ADAPTER", "x"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "pc: PC_ADAPTER=x: unknown adapter (ega, cga, hercules or mono); no graphics adapter "
            "fitted\n"
            "pc: PC_SCREEN=x: not a .png or .pbm name; no screen image is made\n"
            "pc: PC_LPT1_PAPER=x: unknown paper (letter or a4); using letter\n"
            "pc: PC_COM_WAIT=x: not a positive number of seconds; using 10\n"
            "pc: PC_PLOTTER_BUFFER=x: not a number of bytes from 1 to 1000000; using 1024\n"
            "pc: PC_PLOTTER_PAPER=x: unknown paper (a4, a3, letter or none); using a4\n"
            "pc: PC_PLOTTER_HANDSHAKE=x: kept or ignored; using kept\n"
            "pc: PC_COM1_FLOW=x: unknown flow (dsr-cts, xon-xoff, rts-cts or none); using dsr-cts\n"
            "pc: PC_COM2_FLOW=x: unknown flow (dsr-cts, xon-xoff, rts-cts or none); using dsr-cts\n"
            "pc: PC_DISPLAY=x: not auto, window, sixel, braille or none; using auto\n");
}

}  // namespace
