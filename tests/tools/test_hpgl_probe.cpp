// hpgl_probe: the questions a person setting up a plotter asks, put to the
// emulated plotter, and the line it reads from plotout's plconfig.txt.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run.h"

using namespace testing_support;
namespace fs = std::filesystem;

// plconfig.txt is read as plotout reads it, a DOS text file: a carriage
// return is dropped wherever it stands, even inside a number.
TEST(PlotterProbe, ReadsTheStoredLineAsPlotoutDoes) {
  std::string dir = temp_dir("plotter-probe");
  write_file(dir + "/plconfig.txt", "2 12\r00 2 2 7\r\n");
  RunResult r = run("hpgl_probe",
                    {.env = {{"PC_COM2", dir + "/cap.hpgl"}, {"PC_COM_WAIT", "0.2"}}, .cwd = dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "COM2, 1200 baud, 7 data bits, even parity, 2 stop bits\n");
  EXPECT_EQ(r.err, "hpgl_probe: COM2: no answer to the identity query (OI;)\n");
  fs::remove_all(dir);
}

// The probe asks the emulated plotter what a person setting up a machine
// wants to know; asked only questions, the plotter leaves its file alone.
TEST(PlotterProbe, AsksTheEmulatedPlotter) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // PC_COMn is added
    std::string out;
  };
  const std::vector<Case> cases = {
      {{},
       {},
       "COM1, 9600 baud, 8 data bits, no parity, 1 stop bit\n"
       "identity:         7475A\n"
       "status:           24 (initialised, ready for data)\n"
       "hard-clip limits: 0,0,11040,7721 (276.000 x 193.025 mm)\n"
       "free buffer:      1024 of 1024 bytes\n"},
      {{"2", "4800"},
       {{"PC_PLOTTER_PAPER", "a3"}, {"PC_PLOTTER_BUFFER", "60"}},
       "COM2, 4800 baud, 8 data bits, no parity, 1 stop bit\n"
       "identity:         7475A\n"
       "status:           24 (initialised, ready for data)\n"
       "hard-clip limits: 0,0,16158,11040 (403.950 x 276.000 mm)\n"
       "free buffer:      60 of 60 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out.substr(0, 4));
    std::string dir = temp_dir("plotter-probe");
    write_file(dir + "/plot.svg", "earlier drawing");
    std::map<std::string, std::string> env = c.env;
    env[c.args.empty() ? "PC_COM1" : "PC_COM2"] = dir + "/plot.svg";
    RunResult r = run("hpgl_probe", {.env = env, .cwd = dir, .args = c.args});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir + "/plot.svg"), "earlier drawing");
    fs::remove_all(dir);
  }
  // The line stored by plotout is the probe's too; a port that answers
  // nothing, and arguments that make no line, are said so.
  std::string dir = temp_dir("plotter-probe");
  write_file(dir + "/plconfig.txt", "2 1200 2 2 7\n");
  RunResult r = run("hpgl_probe",
                    {.env = {{"PC_COM2", dir + "/cap.hpgl"}, {"PC_COM_WAIT", "0.2"}}, .cwd = dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "COM2, 1200 baud, 7 data bits, even parity, 2 stop bits\n");
  EXPECT_EQ(r.err, "hpgl_probe: COM2: no answer to the identity query (OI;)\n");
  EXPECT_EQ(read_file(dir + "/cap.hpgl"), "OI;");
  const std::string usage = "usage: hpgl_probe [--wake] [PORT [BAUD]]\n";
  struct Refused {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Refused& c : std::vector<Refused>{
           {{"3"}, "hpgl_probe: port 3: only 1 (COM1) or 2 (COM2)\n"},
           {{"1", "19200"},
            "hpgl_probe: 19200 baud: only 110, 150, 300, 600, 1200, 2400, 4800 or 9600\n"},
           {{"-h"}, usage},
           {{"1", "2", "3"}, usage}}) {
    r = run("hpgl_probe", {.env = {{"PC_COM1", dir + "/p.svg"}}, .cwd = dir, .args = c.args});
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(dir + "/p.svg"));
  }
  fs::remove_all(dir);
}
