// A serial device that goes away in the middle of a plot, and a capture FIFO
// whose reader stalls: plotout says the plotter is not ready and ends, and
// its inputs are untouched. The promise of every fault run is in
// support/faults.h.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "faults.h"
#include "pty_run.h"
#include "run.h"
#include "texts.h"

using namespace testing_support;
using namespace testing_support::faults;
namespace fs = std::filesystem;
using namespace testing_support::plotout_texts;

TEST(FaultSerial, DeviceGoneDuringThePlot) {
  // Not handed to the program: closing the master here must end the line.
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const int master = pty.master;
  const std::string name = pty.name;
  set_raw(pty.slave);
  // A byte from the plotter waits in the line: data ready, as initialisation wants.
  ASSERT_EQ(write(master, "x", 1), 1);
  std::string d = temp_dir("faults-serial");
  const std::string plot = long_plot(3000);
  write_file(d + "/f.plt", plot);
  write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
  std::string got;
  std::thread far_end([&] {
    // Take some of the plot, then the device goes away.
    read_up_to(master, got, 600, 5000);
    pty.close_master();
  });
  RunResult r = run("plotout", {.input = to_plotter,
                                .env = {{"PC_COM1", name}, {"PC_COM_WAIT", "0.3"}},
                                .cwd = d,
                                .timeout = 15});
  far_end.join();
  pty.close_slave();
  EXPECT_GE(got.size(), 600u);
  EXPECT_EQ(got.substr(0, 6), "IN;PU;");
  EXPECT_EQ(r.status, 1) << r.out;
  ASSERT_GE(r.out.size(), not_ready.size());
  EXPECT_EQ(r.out.substr(r.out.size() - not_ready.size()), not_ready);
  EXPECT_EQ(r.out.find(points_word), std::string::npos);
  EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
  EXPECT_EQ(read_file(d + "/f.plt"), plot);
  EXPECT_EQ(read_file(d + "/plconfig.txt"), "1 9600 0 1 8\n");
  fs::remove_all(d);
}

// A capture FIFO whose reader stops taking bytes: the plot does not hang.
TEST(FaultSerial, StalledCaptureDoesNotHangThePlot) {
  std::string d = temp_dir("faults-fifo");
  write_file(d + "/f.plt", long_plot(20000));
  write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
  std::string fifo = d + "/com1.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  RunResult r = run("plotout", {.input = to_plotter,
                                .env = {{"PC_COM1", fifo}, {"PC_COM_WAIT", "0.3"}},
                                .cwd = d,
                                .timeout = 8});
  close(reader);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  ASSERT_GE(r.out.size(), not_ready.size());
  EXPECT_EQ(r.out.substr(r.out.size() - not_ready.size()), not_ready);
  EXPECT_EQ(r.out.find(points_word), std::string::npos);
  fs::remove_all(d);
}

// A device path that is missing (an adapter unplugged, a by-id link gone) is
// an absent device: said once, the port answers time-out, and nothing is made
// in the devices' folder. The printer's raw path is the same.
TEST(FaultSerial, MissingDeviceIsAbsentAndNothingIsMade) {
  std::string d = temp_dir("faults-serial");
  write_file(d + "/f.plt", small_plot);
  write_file(d + "/plconfig.txt", "1 9600 0 1 8\n");
  fs::create_directory_symlink("/dev", d + "/devices");
  const std::string tag = "plotsuite-missing-" + std::to_string(getpid());
  struct Case {
    std::string setting, path, input, said_before, said_after, out_tail;
  };
  const std::vector<Case> cases = {
      {"PC_COM1", "/dev/ttyUSB-" + tag, to_plotter, "", "; no serial port there\n",
       "\nОшибка инициализации : AH = 80H\n"},
      {"PC_COM1", "/dev/serial/by-id/" + tag, to_plotter, "", "; no serial port there\n",
       "\nОшибка инициализации : AH = 80H\n"},
      {"PC_COM1", d + "/devices/" + tag, to_plotter, "", "; no serial port there\n",
       "\nОшибка инициализации : AH = 80H\n"},
      {"PC_LPT1", "/dev/usb/lp-" + tag, to_screen('y'), "PC_LPT1: ", "; no printer attached\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RunResult r =
        run("plotout",
            {.input = c.input, .env = {{c.setting, c.path}, {"PC_COM_WAIT", "0.2"}}, .cwd = d});
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.path)));
    EXPECT_FALSE(fs::exists(fs::symlink_status("/dev/" + tag)));
    EXPECT_EQ(r.err, "pc: " + c.said_before + c.path + ": no such device" + c.said_after);
    EXPECT_TRUE(r.out.ends_with(c.out_tail)) << r.out;
  }
  fs::remove_all(d);
}
