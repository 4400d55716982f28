// A device setting's file name says what is at the port: its suffix, in any
// case, chooses the emulated printer's PNG pages or PDF and the emulated
// plotter's SVG; any other name gets the raw bytes, however close it comes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

TEST(FileKinds, TheSuffixInAnyCaseChoosesTheDevice) {
  const std::string printed = "Hello\r\n";
  const std::string plotted = "IN;PU;PD400,400;PU;";
  struct Case {
    std::string setting, name;
    std::string begins;  // what the file made there begins with
  };
  const std::vector<Case> cases = {
      {"PC_LPT1", "Copy.PDF", "%PDF-"},
      {"PC_LPT1", "PAGE.Png", "\x89PNG\r\n\x1A\n"},
      {"PC_LPT1", "copy.pdf.prn", printed},
      {"PC_LPT1", "png", printed},
      {"PC_COM1", "Plot.sVg", "<?xml version=\"1.0\""},
      {"PC_COM1", "plot.svg~", plotted},
      {"PC_COM1", "svg", plotted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = temp_dir("file-kinds");
    const std::string path = dir + "/" + c.name;
    RunResult r = c.setting == "PC_LPT1"
                      ? run("printer_script",
                            {.input = printed, .env = {{"PC_LPT1", path}}, .args = {"stdin"}})
                      : run("serial_script", {.env = {{"PC_COM1", path}, {"PC_COM_WAIT", "1"}},
                                              .args = {"text", "0", plotted}});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(path)) << r.err;
    const std::string made = read_file(path);
    EXPECT_EQ(made.substr(0, c.begins.size()), c.begins);
    // The raw stream is the bytes sent and nothing more.
    if (c.begins == printed || c.begins == plotted) {
      EXPECT_EQ(made, c.begins);
    }
    fs::remove_all(dir);
  }
}

}  // namespace
