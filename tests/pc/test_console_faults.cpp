// Console faults: standard output that takes nothing, and a Ctrl-C that comes
// just before a key read. The promise of every fault run is in
// support/faults.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "faults.h"
#include "run.h"

using namespace testing_support;
using namespace testing_support::faults;
namespace fs = std::filesystem;

// Standard output that takes nothing (a full disk): each program still does
// its work, says so once on standard error and ends with status 1.
TEST(FaultOutputFiles, StandardOutputOnAFullDisk) {
  struct Case {
    std::string program, input;
  };
  for (const Case& c : {Case{"plotout", "f.plt\nnn"}, Case{"icosagen", ""},
                        Case{"rotate3d", "p.dat\nout.dat\n0 0 0\n0 0 1\n0\n"}}) {
    SCOPED_TRACE(c.program);
    std::string d = temp_dir("faults-stdout");
    write_file(d + "/f.plt", small_plot);
    write_file(d + "/p.dat", "1 1 2 3\n");
    RunResult r = run("/bin/sh", {.input = c.input,
                                  .cwd = d,
                                  .args = {"-c", "exec \"$0\" >/dev/full", bin_path(c.program)},
                                  .timeout = 10});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pc: standard output: write error: No space left on device\n");
    if (c.program == "rotate3d") {
      EXPECT_EQ(read_file(d + "/out.dat"), "1 1.000000 2.000000 3.000000\n");
    }
    fs::remove_all(d);
  }
}

// A Ctrl-C that comes while the program is busy, just before it waits for a
// key without echo (as at the end of a drawing): the wait returns the Ctrl-C
// key at once, as the PC's keyboard buffer would hold it, instead of waiting
// for ever with the break pending.
TEST(FaultSignals, CtrlCBeforeAKeyReadIsTheKey) {
  RunResult r = run("fault_break_key", {.input = "a", .timeout = 5});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "03 61\n");
}
