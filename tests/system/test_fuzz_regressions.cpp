// Inputs of the fuzz targets, replayed through the same checks in the normal
// build: every input that once found a fault (tests/fuzz_regressions/TARGET/)
// and the seed corpus (fuzz/corpus/TARGET/). Each check compares the code with
// its reference on the same bytes; see fuzz/check_*.h.
// nested suites: FuzzPlconfigChild.*
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board/power.h"
#include "check_console.h"
#include "check_epson.h"
#include "check_plconfig.h"
#include "check_plotfile.h"
#include "check_plotter.h"
#include "check_pointio.h"
#include "check_textfile.h"
#include "plotout.h"
#include "run.h"
#include "terminal.h"

namespace {

namespace fs = std::filesystem;

struct Input {
  std::string name;
  std::string bytes;
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }
};

std::vector<Input> inputs(const std::string& target) {
  std::vector<Input> all;
  for (const char* dir : {"/tests/fuzz_regressions/", "/fuzz/corpus/"}) {
    fs::path p = std::string(SOURCE_DIR) + dir + target;
    if (!fs::is_directory(p)) continue;
    for (const auto& e : fs::directory_iterator(p))
      if (e.is_regular_file())
        all.push_back({e.path().string(), testing_support::read_file(e.path().string())});
  }
  return all;
}

// The report of check() run in a child process, which ends with it; a child
// that does not finish within 20 seconds (a console waiting for keys that
// never come) or ends otherwise is a fault too.
template <class Check>
std::string in_child(Check check) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fd[0]);
    alarm(20);
    std::string report = check();
    if (write(pipe_fd[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipe_fd[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = read(pipe_fd[0], buf, sizeof buf)) > 0;) report.append(buf, std::size_t(n));
  close(pipe_fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child ended with status " + std::to_string(status) + "\n" + report;
  return report;
}

// The console reads file descriptor 0 and keeps its state for the process, so
// each input runs in a child whose standard input is a file of its bytes.
std::string console_fault(const Input& in, const std::string& dir) {
  std::string input = fuzzcheck::console_input(in.data(), in.bytes.size());
  std::string stdin_path = dir + "/stdin";
  testing_support::write_file(stdin_path, input);
  return in_child([&] {
    std::FILE* f = std::fopen(stdin_path.c_str(), "rb");
    if (!f || dup2(fileno(f), 0) < 0) _exit(2);
    // What the console echoes goes to a file of its own.
    std::string out_path = dir + "/stdout";
    std::FILE* out = std::fopen(out_path.c_str(), "w+b");
    if (!out || dup2(fileno(out), 1) < 0) _exit(2);
    return fuzzcheck::console_fault(in.data(), in.bytes.size(),
                                    [&] { return testing_support::read_file(out_path); });
  });
}

// The same on a terminal: the child's console powers on with a new
// pseudo-terminal as its standard input and output.
std::string console_terminal_fault(const Input& in) {
  return in_child([&] {
    return fuzzcheck::console_terminal_fault(in.data(), in.bytes.size(),
                                             [](const std::string& keys, bool usual, auto body) {
                                               return fuzzcheck::on_terminal(
                                                   keys, usual, [] { pc::power_on(); }, body);
                                             });
  });
}

}  // namespace

TEST(FuzzRegressions, PointFileReaderAndWriterMatchScanfAndPrintf) {
  auto all = inputs("pointio");
  ASSERT_FALSE(all.empty());
  for (const Input& in : all)
    EXPECT_EQ("", fuzzcheck::check_pointio(in.data(), in.bytes.size())) << in.name;
}

TEST(FuzzRegressions, ConsoleLineInputMatchesScanf) {
  auto all = inputs("console");
  ASSERT_FALSE(all.empty());
  std::string dir = testing_support::temp_dir("fuzz-console");
  for (const Input& in : all) EXPECT_EQ("", console_fault(in, dir)) << in.name;
  fs::remove_all(dir);
}

TEST(FuzzRegressions, ConsoleLineEditingOnATerminalMatchesScanf) {
  auto all = inputs("console_tty");
  ASSERT_FALSE(all.empty());
  for (const Input& in : all) EXPECT_EQ("", console_terminal_fault(in)) << in.name;
}

TEST(FuzzRegressions, EpsonPrinterTakesAnyBytesAndPrintsWholePages) {
  auto all = inputs("epson");
  ASSERT_FALSE(all.empty());
  std::string dir = testing_support::temp_dir("fuzz-epson");
  for (const Input& in : all)
    EXPECT_EQ("", fuzzcheck::check_epson(in.data(), in.bytes.size(), dir)) << in.name;
  fs::remove_all(dir);
}

TEST(FuzzRegressions, DosTextFilesMatchTheirPlainReading) {
  auto all = inputs("textfile");
  ASSERT_FALSE(all.empty());
  std::string dir = testing_support::temp_dir("fuzz-textfile");
  for (const Input& in : all)
    EXPECT_EQ("", fuzzcheck::check_textfile(in.data(), in.bytes.size(), dir + "/file.txt"))
        << in.name;
  fs::remove_all(dir);
}

TEST(FuzzRegressions, PlotterTakesAnyBytesAndDrawsOnItsPaper) {
  auto all = inputs("plotter");
  ASSERT_FALSE(all.empty());
  for (const Input& in : all)
    EXPECT_EQ("", fuzzcheck::check_plotter(in.data(), in.bytes.size())) << in.name;
}

TEST(FuzzRegressions, PlotFileRecordsFollowTheRecordRule) {
  auto all = inputs("plotfile");
  ASSERT_FALSE(all.empty());
  std::string dir = testing_support::temp_dir("fuzz-plotfile");
  for (const Input& in : all)
    EXPECT_EQ("", fuzzcheck::check_plotfile(in.data(), in.bytes.size(), dir + "/plot.plt"))
        << in.name;
  fs::remove_all(dir);
}

// Run in a copy of this program (the machine's settings are read at start), in
// a folder that holds the case's plconfig.txt, with its keys on standard input:
// the set-up's output goes to out.txt, and when it returns, the port and the
// initialisation byte to result.txt.
TEST(FuzzPlconfigChild, SetUpThePort) {
  const char* com1 = std::getenv("PC_COM1");
  if (!com1 || std::string(com1) != "/dev/null")
    GTEST_SKIP() << "run by SerialSetUpTakesAnyPlconfigAndReplies";
  std::fflush(stdout);
  int saved = dup(1);
  int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  dup2(out, 1);
  close(out);
  plotout::setup_port();
  dup2(saved, 1);
  close(saved);
  testing_support::write_file("result.txt", std::to_string(plotout::com_port) + " " +
                                                std::to_string(int(plotout::com_init)));
}

TEST(FuzzRegressions, SerialSetUpTakesAnyPlconfigAndReplies) {
  auto all = inputs("plconfig");
  ASSERT_FALSE(all.empty());
  const std::string self = fs::read_symlink("/proc/self/exe");
  for (const Input& in : all) {
    fuzzcheck::PlconfigCase c = fuzzcheck::plconfig_case(in.data(), in.bytes.size());
    std::string dir = testing_support::temp_dir("fuzz-plconfig");
    if (c.has_file) testing_support::write_file(dir + "/plconfig.txt", c.file);
    testing_support::RunOptions o;
    o.input = c.keys;
    o.env = {{"PC_COM1", "/dev/null"}, {"PC_COM2", "/dev/null"}};
    o.cwd = dir;
    o.args = {"--gtest_filter=FuzzPlconfigChild.*"};
    testing_support::RunResult r = testing_support::run(self, o);

    fuzzcheck::PlconfigOutcome outcome;
    outcome.out = testing_support::read_file(dir + "/out.txt");
    outcome.file_after = fs::exists(dir + "/plconfig.txt");
    if (outcome.file_after)
      outcome.config_after = testing_support::read_file(dir + "/plconfig.txt");
    if (fs::exists(dir + "/result.txt")) {
      EXPECT_EQ(r.status, 0) << in.name << "\n" << r.out << r.err;
      std::sscanf(testing_support::read_file(dir + "/result.txt").c_str(), "%d %d",
                  &outcome.com_port, &outcome.com_init);
    } else {
      outcome.status = r.status;
    }
    EXPECT_EQ("", fuzzcheck::judge_plconfig(c, outcome)) << in.name << "\n" << r.err;
    fs::remove_all(dir);
  }
}
