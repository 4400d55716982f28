// The tests end what they start: an X server, a print spooler, a program on a
// pty. Each test program is run here as ctest runs it, with this process as
// the subreaper of whatever it leaves behind: a process still running once
// the test program has ended would be left on the machine by every run.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "run.h"

using namespace testing_support;

namespace {

// The children of this process still running after a grace of two seconds;
// they are ended here, so that a failure leaves nothing either.
std::vector<std::string> still_running() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) continue;   // one that has ended meanwhile
    if (pid < 0) return {};  // none left
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> names;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string pid, name, state;
      long ppid = 0;
      if (!(stat >> pid >> name >> state >> ppid) || ppid != getpid()) continue;
      names.push_back(name);
      kill(pid_t(std::stol(pid)), SIGKILL);
    }
    closedir(d);
  }
  while (waitpid(-1, nullptr, 0) > 0) {
  }
  return names;
}

}  // namespace

TEST(TestsEndWhatTheyStart, NoServerOrProgramOutlivesItsTest) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const struct {
    const char* program;
    const char* filter;
  } runs[] = {
      {"test_window", "Window.ShowsThePageAt4To3AndAKeyEndsTheWait"},  // its Xvfb
      {"test_spooler", "Spooler.SheetsGoAsOnePdfJob"},                 // its cupsd
      {"test_console", "Terminal.LineEditingEchoAndModesRestored"},    // a program on a pty
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.program);
    RunOptions o;
    o.args = {std::string("--gtest_filter=") + r.filter};
    o.timeout = 100;
    const RunResult result = run(r.program, o);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("1 test from 1 test suite ran"), std::string::npos) << result.out;
    for (const std::string& name : still_running()) ADD_FAILURE() << name << " outlived the test";
  }
}
