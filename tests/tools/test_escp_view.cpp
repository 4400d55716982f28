// escp_view: a captured ESC/P stream turned into the pages the emulated
// printer would print, and what it says when it cannot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "printer.h"
#include "run.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace testing_support::printer;

namespace {

using Paper = GrayImage;

// A page with something on it, and its form feed.
std::string inked_page() {
  std::string columns;
  for (int i = 0; i < 600; ++i) columns += char(i * 37 % 256);
  std::string page;
  for (int line = 0; line < 20; ++line) page += bit_image(columns) + "\r\n";
  return page + "\x0c";
}

bool temporary_in(const std::string& dir) {
  for (const std::string& name : files(dir))
    if (name.starts_with("~") && name.ends_with(".tmp")) return true;
  return false;
}

class EscpView : public ::testing::Test {
 protected:
  void SetUp() override { dir = temp_dir("printer"); }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(EscpView, RendersACaptureAsThePrinterPrintsIt) {
  std::string stream = ESC + "1" + "Text\r\n" + bit_image(bytes({0x7F, 0x41, 0x7F})) + "\n" +
                       "\x0c" + ESC + "K" + bytes({2, 0, 0xAA, 0x55}) + ESC + "@";
  print_png(dir, stream, "printed.png");
  write_file(dir + "/capture.prn", stream);
  RunResult r = run(bin_path("escp_view"), {.args = {dir + "/capture.prn", dir + "/view.png"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dir + "/view.png\n" + dir + "/view-2.png\n");
  for (auto [printed, viewed] : std::vector<std::pair<std::string, std::string>>{
           {"printed.png", "view.png"}, {"printed-2.png", "view-2.png"}}) {
    Paper a = read_png_gray(dir + "/" + printed), b = read_png_gray(dir + "/" + viewed);
    EXPECT_EQ(a.width, b.width);
    EXPECT_GT(b.black_pixels(), 0);
    EXPECT_TRUE(a.gray == b.gray) << viewed << " differs from " << printed;
  }
  // From standard input as well.
  r = run(bin_path("escp_view"), {.input = stream, .args = {"-", dir + "/stdin.png"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_png_gray(dir + "/stdin.png").gray == read_png_gray(dir + "/printed.png").gray);
}

// --model renders as that model prints: the machine's page of the same stream
// under PC_LPT1_MODEL, and what the printer could not print said the same way.
TEST_F(EscpView, TheModelIsChosenAsOnTheMachine) {
  const std::string stream = ESC + "." + bytes({0, 20, 20, 1, 0x20, 0x07}) +
                             std::string(228, char(0xFF)) + "\r\n" + bit_image("\x80");
  write_file(dir + "/capture.prn", stream);
  for (const char* model : {"24-pin", "9-pin-wide"}) {
    SCOPED_TRACE(model);
    RunResult m =
        run("printer_script", {.input = stream,
                               .env = {{"PC_LPT1", dir + "/printed.png"}, {"PC_LPT1_MODEL", model}},
                               .args = {"stdin"}});
    ASSERT_EQ(m.status, 0) << m.err;
    RunResult r = run(bin_path("escp_view"),
                      {.args = {"--model", model, dir + "/capture.prn", dir + "/view.png"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dir + "/view.png\n");
    // "pc: PC_LPT1: " on the machine, "escp_view: " here.
    ASSERT_TRUE(m.err.starts_with("pc: PC_LPT1: ")) << m.err;
    EXPECT_EQ(r.err, "escp_view: " + m.err.substr(13));
    EXPECT_TRUE(read_png_gray(dir + "/view.png").gray == read_png_gray(dir + "/printed.png").gray);
  }
}

TEST_F(EscpView, BadUseIsSaidAndWritesNothing) {
  write_file(dir + "/capture.prn", "x");
  write_file(dir + "/empty.prn", "");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{dir + "/capture.prn"},
            2,
            "usage: escp_view [--model MODEL] CAPTURE PAGE.png|COPY.pdf\n"},
           {{"--model", dir + "/capture.prn", dir + "/p.png"},
            2,
            "usage: escp_view [--model MODEL] CAPTURE PAGE.png|COPY.pdf\n"},
           {{"--model", "48-pin", dir + "/capture.prn", dir + "/p.png"},
            2,
            "escp_view: --model 48-pin: unknown printer model (9-pin, 9-pin-wide, 24-pin)\n"},
           {{dir + "/none.prn", dir + "/p.png"},
            1,
            "escp_view: " + dir + "/none.prn: No such file or directory\n"},
           {{dir + "/capture.prn", dir + "/no/p.png"},
            1,
            "escp_view: " + dir + "/no/p.png: No such file or directory\n"},
           {{dir + "/empty.prn", dir + "/p.png"},
            1,
            "escp_view: " + dir + "/empty.prn: nothing printed; no page written\n"}}) {
    RunResult r = run(bin_path("escp_view"), {.args = c.args});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(files(dir), (std::vector<std::string>{"capture.prn", "empty.prn"}));
}

// --help and --version answer on standard output and end; an answer that
// cannot be written is a failure.
TEST_F(EscpView, HelpAndVersion) {
  RunResult help = run(bin_path("escp_view"), {.args = {"--help"}});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: escp_view [--model MODEL] CAPTURE PAGE.png|COPY.pdf\n"))
      << help.out;
  for (const char* model : {"  9-pin: ", "  9-pin-wide: ", "  24-pin: "})
    EXPECT_NE(help.out.find(model), std::string::npos) << model;
  EXPECT_EQ(help.err, "");
  RunResult version = run(bin_path("escp_view"), {.args = {"--version"}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "escp_view 0.1\n");
  for (const char* arg : {"--help", "--version"}) {
    RunResult full = run(
        "/bin/sh", {.args = {"-c", "exec \"$0\" \"$1\" >/dev/full", bin_path("escp_view"), arg}});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "escp_view: write error: No space left on device\n");
  }
  EXPECT_EQ(files(dir), std::vector<std::string>{});
}

// Stopped by a signal while it writes a PDF (its capture, a FIFO, has sent
// one page and sends no more): the temporary goes with it, the old file stays.
TEST_F(EscpView, ASignalWhileItWritesAPdfLeavesTheOldFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string capture = dir + "/capture.prn", pdf = dir + "/copy.pdf";
    ASSERT_EQ(mkfifo(capture.c_str(), 0600), 0);
    write_file(pdf, "old");
    // Opened both ways, neither side waits in open() and the capture never ends.
    const int writer = open(capture.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string program = bin_path("escp_view");
    const pid_t pid = fork();
    if (pid == 0) {
      clear_machine_settings();
      execl(program.c_str(), program.c_str(), capture.c_str(), pdf.c_str(), nullptr);
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Carriage returns after the page fill the viewer's read of a whole block.
    const std::string page = inked_page() + std::string(70000, '\r');
    for (std::size_t sent = 0; sent < page.size() && std::chrono::steady_clock::now() < deadline;) {
      const ssize_t n = write(writer, page.data() + sent, page.size() - sent);
      if (n > 0)
        sent += std::size_t(n);
      else
        usleep(10000);
    }
    // The first page is in the temporary once it is there.
    while (!temporary_in(dir) && std::chrono::steady_clock::now() < deadline) usleep(10000);
    EXPECT_TRUE(temporary_in(dir));
    kill(pid, sig);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
      usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "escp_view did not end";
    }
    close(writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(files(dir), (std::vector<std::string>{"capture.prn", "copy.pdf"}));
    EXPECT_EQ(read_file(pdf), "old");
    fs::remove(capture);
  }
}

// A file-size limit, its signal as the shell left it: a write error, said,
// status 1, the old file kept and no temporary.
TEST_F(EscpView, AFileSizeLimitIsAWriteError) {
  write_file(dir + "/capture.prn", inked_page() + inked_page());
  for (const char* name : {"copy.pdf", "page.png"}) {
    SCOPED_TRACE(name);
    const std::string out = dir + "/" + name;
    write_file(out, "old");
    RunResult r =
        run(bin_path("escp_view"), {.args = {dir + "/capture.prn", out}, .file_size_limit = 1024});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(out), "old");
    EXPECT_FALSE(temporary_in(dir));
    fs::remove(out);
  }
}

}  // namespace
