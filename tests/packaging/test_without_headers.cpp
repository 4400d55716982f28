// A build made where SDL2's and libcups's headers are missing, as the
// demonstration's install leaves a machine: the configure says so in one line,
// the window asked for says why it cannot open and the terminal shows the
// picture, a cups: printer is a missing module, no package is made of it, and
// a configure in the same folder once the headers are there builds both; its
// install prints through the prefix's own modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "faults.h"
#include "pty_run.h"
#include "run.h"
#include "texts.h"

using namespace testing_support;
using namespace plotout_texts;
namespace fs = std::filesystem;

namespace {

// How unshare makes a mount namespace here: as it is, or, in a chroot (whose
// root cannot be made private), with the mounts' propagation left unchanged.
const std::vector<std::string>& namespace_flags() {
  static const std::vector<std::string> flags = [] {
    for (std::vector<std::string> f :
         {std::vector<std::string>{"-m"}, {"-m", "--propagation", "unchanged"}}) {
      RunOptions o{.timeout = 10};
      o.args = f;
      o.args.push_back("true");
      if (run(UNSHARE, o).status == 0) return f;
    }
    return std::vector<std::string>{};
  }();
  return flags;
}

// The command, with the headers' folders under empty tmpfs mounts in a mount
// namespace of its own.
RunResult hidden(std::vector<std::string> command, double timeout) {
  RunOptions o{.timeout = timeout};
  o.args = namespace_flags();
  o.args.insert(
      o.args.end(),
      {"sh", "-c",
       "mount -t tmpfs none \"$1\" && mount -t tmpfs none \"$2\" && shift 2 && exec \"$@\"", "-",
       SDL2_HEADERS, CUPS_HEADERS});
  o.args.insert(o.args.end(), command.begin(), command.end());
  return run(UNSHARE, o);
}

std::vector<std::string> configure(const std::string& build) {
  return {CMAKE_COMMAND,
          "-S",
          SOURCE_DIR,
          "-B",
          build,
          "-G",
          "Ninja",
          "-DCMAKE_MAKE_PROGRAM=" MAKE_PROGRAM,
          "-DCMAKE_C_COMPILER=" C_COMPILER,
          "-DCMAKE_CXX_COMPILER=" CXX_COMPILER,
          "-DCMAKE_BUILD_TYPE=",
          "-DPLOTSUITE_BENCH=OFF"};
}

RunResult command(std::vector<std::string> words, double timeout) {
  const std::string name = words.front();
  RunOptions o{.timeout = timeout};
  o.args.assign(words.begin() + 1, words.end());
  return run(name, o);
}

const std::string braille = "\xe2\xa0", enter_alt = "\x1b[?1049h";
const std::string built_without =
    "pc: the window cannot be opened: built without SDL2's headers (libsdl2-dev); graphics is "
    "shown on the terminal";

// A braille cell with a dot lit, from `from` on.
bool lit_braille(const std::string& screen, std::size_t from) {
  for (std::size_t at = screen.find("\xe2", from);
       at != std::string::npos && at + 2 < screen.size(); at = screen.find("\xe2", at + 1)) {
    const unsigned char b1 = screen[at + 1], b2 = screen[at + 2];
    if (b1 >= 0xa0 && b1 <= 0xa3 && !(b1 == 0xa0 && b2 == 0x80)) return true;
  }
  return false;
}

// The words of a message that CMake wraps, on one line.
std::string words(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

TEST(BuiltWithoutHeaders, LeavesOutTheWindowAndTheSpoolerModuleUntilTheyCome) {
  // The one check of a build without those headers must run where the tests run.
  ASSERT_FALSE(namespace_flags().empty())
      << "unshare cannot make a mount namespace here, with or without --propagation unchanged";
  ASSERT_EQ(hidden({"true"}, 10).status, 0) << "the headers' folders cannot be hidden";
  const std::string dir = temp_dir("without-headers"), build = dir + "/build";
  write_file(dir + "/f.plt", "0 0 0\n9 6 1\n");

  const RunResult conf = hidden(configure(build), 120);
  ASSERT_EQ(conf.status, 0) << conf.out << conf.err;
  EXPECT_NE(conf.out.find("\n-- Not built: the window and the system's printer module (no "
                          "libsdl2-dev, libcups2-dev: scripts/setup-deps tests)\n"),
            std::string::npos)
      << conf.out;
  EXPECT_NE(conf.out.find("\n-- Tests not built: "), std::string::npos) << conf.out;
  const RunResult made =
      hidden({CMAKE_COMMAND, "--build", build, "--target", "plotout", "-j", "4"}, 240);
  ASSERT_EQ(made.status, 0) << made.out << made.err;

  // The window asked for by name, or by a desktop being there.
  for (const char* display : {"window", "auto"}) {
    SCOPED_TRACE(display);
    const std::vector<PtyStep> steps = {{.wait_for = q_name, .send = "f.plt\r"},
                                        {.wait_for = q_display, .send = "y"},
                                        {.wait_for = q_printer, .send = "y"},
                                        {.wait_for = faults::q_scale_end, .send = "1\r"},
                                        {.wait_for = braille, .send = " ", .delay_ms = 300},
                                        {.wait_for = q_plotter, .send = "n"}};
    const PtyResult r =
        run_pty(build + "/bin/plotout", {}, steps,
                {.env = {{"DISPLAY", ":9999"}, {"PC_DISPLAY", display}, {"PC_LPT1", "cups:"}},
                 .timeout = 30,
                 .cwd = dir});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.steps_done, steps.size()) << r.screen.substr(0, 2000);
    EXPECT_EQ(r.status, 0);
    const std::size_t said = r.screen.find(built_without);
    ASSERT_NE(said, std::string::npos) << r.screen.substr(0, 2000);
    EXPECT_EQ(r.screen.find(built_without, said + 1), std::string::npos);
    EXPECT_LT(said, r.screen.find(enter_alt));
    EXPECT_TRUE(lit_braille(r.screen, said)) << "no picture on the terminal";
    EXPECT_NE(r.screen.find("pc: PC_LPT1: the system's default printer: plotsuite-cups.so is in "
                            "none of " +
                            build + "/bin/../lib/plotsuite; no printer attached"),
              std::string::npos)
        << r.screen.substr(0, 2000);
  }

  const RunResult pack =
      command({CPACK_COMMAND, "--config", build + "/CPackConfig.cmake", "-B", dir + "/pkg"}, 60);
  EXPECT_NE(pack.status, 0);
  EXPECT_NE(words(pack.out + pack.err)
                .find("no package from this build: it was built without the window and the "
                      "system's printer module; install their headers (scripts/setup-deps "
                      "package) and configure again"),
            std::string::npos)
      << pack.out << pack.err;
  if (fs::exists(dir + "/pkg")) {
    for (const auto& f : fs::recursive_directory_iterator(dir + "/pkg"))
      EXPECT_NE(f.path().extension(), ".deb") << f.path();
  }

  // The headers there, the same folder configured again has both (and is
  // installed below, under the prefix it is configured for).
  const std::string prefix = dir + "/prefix";
  std::vector<std::string> reconfigure = configure(build);
  reconfigure.insert(reconfigure.end(),
                     {"-DCMAKE_INSTALL_PREFIX=" + prefix, "-DPLOTSUITE_TESTS=OFF"});
  const RunResult again = command(reconfigure, 120);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(again.out.find("Not built"), std::string::npos) << again.out;
  const RunResult remade = command({CMAKE_COMMAND, "--build", build, "-j", "4"}, 240);
  ASSERT_EQ(remade.status, 0) << remade.out << remade.err;
  EXPECT_TRUE(fs::exists(build + "/lib/plotsuite/plotsuite-cups.so"));
  const RunResult r = run(build + "/bin/plotout", {.input = "f.plt\nyy1\n n",
                                                   .env = {{"DISPLAY", ":9999"},
                                                           {"PC_DISPLAY", "window"},
                                                           {"PC_LPT1", "cups:"},
                                                           {"CUPS_SERVER", dir + "/no.sock"}},
                                                   .cwd = dir});
  EXPECT_NE(r.err.find("pc: the window cannot be opened: DISPLAY=:9999: no X server answers"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("plotsuite-cups.so"), std::string::npos) << r.err;

  // Installed where it was configured to be, the build's modules gone: the
  // programs print through the prefix's. One there that is no library is said
  // once, and escp_view then writes nothing and ends with 1.
  const RunResult installed = command({CMAKE_COMMAND, "--install", build}, 60);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  fs::rename(build + "/lib/plotsuite", build + "/lib/gone");
  write_file(dir + "/capture.prn", "\x1b@x\r\n");
  const std::string copy = dir + "/copy.pdf";
  RunResult v = run(prefix + "/bin/escp_view", {.args = {dir + "/capture.prn", copy}});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(read_file(copy).substr(0, 5), "%PDF-") << v.err;
  fs::remove(copy);
  const std::string module = prefix + "/lib/plotsuite/plotsuite-pdf.so";
  write_file(module, "not a library");
  v = run(prefix + "/bin/escp_view", {.args = {dir + "/capture.prn", copy}});
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.err.rfind("escp_view: " + copy + ": PDF cannot be written: " + module, 0), 0u)
      << v.err;
  EXPECT_EQ(std::count(v.err.begin(), v.err.end(), '\n'), 1) << v.err;
  EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
