// The system's printer (PC_LPT1=cups: or cups:NAME) against a CUPS server
// the test starts itself: its own configuration and socket in a temporary
// folder, raw queues whose device is a file. What lands in that file is the
// PDF job; turned back into pixels it is the PNG page dot for dot.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const std::string ESC = "\x1b";

// Two sheets: a band of dots and text, then a line on the next page.
const std::string kStream = ESC + "1" + ESC + "L" + char(3) + char(0) + "\x7F\x41\x7F" + "\n" +
                            "Spooled\r\n\x0c" + ESC + "K" + char(4) + char(0) + "\xFF\x00\xFF\x81";

using Picture = GrayImage;

bool black_and_white_equal(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.gray.size() != b.gray.size()) return false;
  for (std::size_t i = 0; i < a.gray.size(); ++i)
    if ((a.gray[i] < 128) != (b.gray[i] < 128)) return false;
  return true;
}

RunResult print(const std::string& lpt1, const std::string& server) {
  return run("printer_script", {.input = kStream,
                                .env = {{"PC_LPT1", lpt1}, {"CUPS_SERVER", server}},
                                .args = {"status", "stdin", "status"}});
}

// The spooler's reasons are its own words: the messages up to them are ours.
const std::string kPrinted =
    "status 90\nprint 90x" + std::to_string(kStream.size()) + "\nstatus 90\n";
const std::string kNotThere =
    "status 08\nprint 08x" + std::to_string(kStream.size()) + "\nstatus 08\n";

// A port on the loopback that refuses every connection: bound, never listening.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), size), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size), 0);
    port = std::to_string(ntohs(a.sin_port));
  }
  ~RefusingPort() { ::close(fd_); }
  std::string port;

 private:
  int fd_ = -1;
};

// No spooler at all: the printer is missing, said once, with the server as
// given (a socket, or a host and its port).
TEST(SpoolerAbsent, PrinterSaysIoErrorAndWhy) {
  std::string dir = temp_dir("no-spooler");
  RefusingPort refusing;
  const struct {
    std::string server, said;
  } servers[] = {
      {dir + "/cups.sock", dir + "/cups.sock"},
      {"127.0.0.1:" + refusing.port, "127.0.0.1:" + refusing.port},
      {"127.0.0.1:" + refusing.port + "/version=1.1", "127.0.0.1:" + refusing.port},
      {"[::1]:" + refusing.port, "[::1]:" + refusing.port},
  };
  for (const auto& server : servers) {
    for (std::string lpt1 : {"cups:", "cups:office"}) {
      SCOPED_TRACE(server.server + " " + lpt1);
      RunResult r = print(lpt1, server.server);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, kNotThere);
      std::string who =
          lpt1 == "cups:" ? "the system's default printer" : "the system's printer office";
      EXPECT_EQ(r.err, "pc: PC_LPT1: " + who + ": no print spooler answers at " + server.said +
                           "; no printer attached\n");
    }
  }
  fs::remove_all(dir);
}

// A spooler that takes every connection and never answers: a socket of the
// test's own, named as the server. When asked, each program that connects
// gets a Ctrl-C (SIGINT) as soon as it is taken, while it waits for an answer.
class SilentSpooler {
 public:
  explicit SilentSpooler(bool interrupt = false) : interrupt_(interrupt) {
    dir_ = temp_dir("silent-spooler");
    socket = dir_ + "/cups.sock";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    socket.copy(a.sun_path, sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener_, 16), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentSpooler() {
    stop_ = true;
    thread_.join();
    for (int fd : taken_) ::close(fd);
    ::close(listener_);
    fs::remove_all(dir_);
  }
  int connections() const { return connections_; }
  std::string socket;

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      taken_.push_back(fd);
      ++connections_;
      ucred peer{};
      socklen_t size = sizeof peer;
      if (interrupt_ && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
        ::kill(peer.pid, SIGINT);
    }
  }
  bool interrupt_;
  std::string dir_;
  int listener_ = -1;
  std::vector<int> taken_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A spooler that takes the connection and never answers is one that does not
// answer: said so after a short wait, not libcups's minute for each question.
TEST(SpoolerSilent, IsSaidNotToAnswerAfterAShortWait) {
  SilentSpooler spooler;
  for (std::string lpt1 : {"cups:", "cups:office"}) {
    SCOPED_TRACE(lpt1);
    RunResult r = print(lpt1, spooler.socket);
    EXPECT_EQ(r.status, 0);  // not killed at the run's time-out
    EXPECT_EQ(r.out, kNotThere);
    std::string who =
        lpt1 == "cups:" ? "the system's default printer" : "the system's printer office";
    EXPECT_EQ(r.err, "pc: PC_LPT1: " + who + ": no print spooler answers at " + spooler.socket +
                         "; no printer attached\n");
  }
  EXPECT_GE(spooler.connections(), 2);
}

// Ctrl-C typed while plotout waits for the spooler, before its printed copy,
// ends the wait at once: the printer counts as missing, and the Ctrl-Break
// handler of the screen output ends the run.
TEST(SpoolerSilent, CtrlCEndsTheWait) {
  SilentSpooler spooler(true);
  std::string dir = temp_dir("silent-spooler");
  write_file(dir + "/f.plt", "1 1 1\n");
  RunResult r =
      run("plotout",
          {.input = "f.plt\nyy1\n n",
           .env = {{"PC_LPT1", "cups:"}, {"CUPS_SERVER", spooler.socket}, {"PC_DISPLAY", "none"}},
           .cwd = dir,
           .timeout = 20});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "pc: PC_LPT1: the system's default printer: the wait for the print spooler at " +
                       spooler.socket + " was stopped by Ctrl-C; no printer attached\n");
  EXPECT_EQ(spooler.connections(), 1);
  fs::remove_all(dir);
}

class Spooler : public ::testing::Test {
 protected:
  void SetUp() override {
    // cupsd runs as root and gives its backends to the user lp.
    if (geteuid() != 0) GTEST_SKIP() << "a CUPS server of the test's own needs root";
    dir = temp_dir("spooler");
    ::chmod(dir.c_str(), 0755);
    out = dir + "/out";
    for (const char* d :
         {"/out", "/bin", "/bin/backend", "/spool", "/cache", "/state", "/tmp", "/log"})
      fs::create_directory(dir + d);
    ::chmod(out.c_str(), 0777);  // the backend writes here as lp
    fs::create_directory_symlink("/usr/lib/cups/daemon", dir + "/bin/daemon");
    fs::create_directory_symlink("/usr/lib/cups/filter", dir + "/bin/filter");
    // A device that is a file: the backend copies the job there.
    write_file(dir + "/bin/backend/tofile",
               "#!/bin/sh\n"
               "[ $# -eq 0 ] && { echo 'direct tofile \"Unknown\" \"A file\"'; exit 0; }\n"
               "out=\"${DEVICE_URI#tofile:}\"\n"
               "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
               "mv \"$out.part\" \"$out\"\n");
    ::chmod((dir + "/bin/backend/tofile").c_str(), 0755);
    socket = dir + "/cups.sock";
    write_file(dir + "/cupsd.conf", "Listen " + socket +
                                        "\nLogLevel warn\nBrowsing No\nDefaultAuthType None\n"
                                        "<Location />\n  Order allow,deny\n  Allow all\n"
                                        "</Location>\n<Policy default>\n  <Limit All>\n"
                                        "    Order allow,deny\n    Allow all\n  </Limit>\n"
                                        "</Policy>\n");
    write_file(dir + "/cups-files.conf",
               "ServerRoot " + dir + "\nServerBin " + dir + "/bin\nRequestRoot " + dir +
                   "/spool\nCacheDir " + dir + "/cache\nStateDir " + dir + "/state\nTempDir " +
                   dir + "/tmp\nErrorLog " + dir + "/log/error_log\nAccessLog " + dir +
                   "/log/access_log\nPageLog " + dir +
                   "/log/page_log\nUser lp\nGroup lp\nSystemGroup root\n");
    // Raw queues (no PPD): the office's default one, and one that takes no job.
    write_file(dir + "/printers.conf", "<DefaultPrinter office>\nDeviceURI tofile:" + out +
                                           "/office.pdf\nState Idle\nAccepting Yes\n"
                                           "</DefaultPrinter>\n<Printer closed>\n"
                                           "DeviceURI tofile:" +
                                           out +
                                           "/closed.pdf\nState Idle\nAccepting No\n</Printer>\n");
    pid = fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
      int log = ::open((dir + "/log/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(log, 1);
      dup2(log, 2);
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir + "/cupsd.conf").c_str(), "-s",
            (dir + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_server())
        << read_file(dir + "/log/cupsd.out") << read_file(dir + "/log/error_log");
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
    }
    if (!dir.empty()) fs::remove_all(dir);
  }

  bool wait_for_server() {
    for (int i = 0; i < 200; ++i) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      socket.copy(a.sun_path, sizeof a.sun_path - 1);
      bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(fd);
      if (up) return true;
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The file the queue's device got, once the backend has put it whole.
  std::string printed(const std::string& name) {
    for (int i = 0; i < 200 && !fs::exists(out + "/" + name); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_file(out + "/" + name);
  }

  std::string dir, out, socket;
  pid_t pid = -1;
};

TEST_F(Spooler, SheetsGoAsOnePdfJob) {
  // The PNG pages of the same stream, to hold the job against.
  RunResult r = run("printer_script",
                    {.input = kStream, .env = {{"PC_LPT1", dir + "/page.png"}}, .args = {"stdin"}});
  ASSERT_EQ(r.status, 0) << r.err;
  for (std::string lpt1 : {"cups:", "cups:office"}) {
    SCOPED_TRACE(lpt1);
    fs::remove(out + "/office.pdf");
    r = print(lpt1, socket);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPrinted);
    EXPECT_EQ(r.err, "");
    std::string job = printed("office.pdf");
    ASSERT_EQ(job.compare(0, 5, "%PDF-"), 0) << job.substr(0, 64);
    EXPECT_NE(job.rfind("%%EOF"), std::string::npos);
    write_file(dir + "/job.pdf", job);
    RunResult p = run("/usr/bin/pdftocairo", {.args = {"-antialias", "none", "-r", "360", "-gray",
                                                       "-png", dir + "/job.pdf", dir + "/job"}});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_TRUE(
        black_and_white_equal(read_png_gray(dir + "/job-1.png"), read_png_gray(dir + "/page.png")));
    EXPECT_TRUE(black_and_white_equal(read_png_gray(dir + "/job-2.png"),
                                      read_png_gray(dir + "/page-2.png")));
    EXPECT_FALSE(fs::exists(dir + "/job-3.png"));
  }
  EXPECT_FALSE(fs::exists(out + "/closed.pdf"));
}

// A printer the spooler does not know, or one that takes no jobs, is
// missing from the start. A spooler gone by the end loses the copy, and
// the run says so.
TEST_F(Spooler, PrinterThatIsNotThereOrRefusesIsReported) {
  struct Case {
    std::string lpt1, why;
  };
  for (const Case& c : std::vector<Case>{{"nosuch", "The printer or class does not exist"},
                                         {"closed", "the printer takes no jobs"}}) {
    SCOPED_TRACE(c.lpt1);
    RunResult r = print("cups:" + c.lpt1, socket);
    EXPECT_EQ(r.out, kNotThere);
    EXPECT_EQ(r.err, "pc: PC_LPT1: the system's printer " + c.lpt1 + ": " + c.why +
                         "; no printer attached\n");
  }

  // The socket goes before the program ends: no spooler to take the job.
  RunResult r = run("printer_script", {.input = kStream,
                                       .env = {{"PC_LPT1", "cups:office"}, {"CUPS_SERVER", socket}},
                                       .args = {"status", "stdin", "remove", socket, "status"}});
  EXPECT_EQ(r.out, kPrinted);
  const std::string said = "pc: PC_LPT1: cups:office: the print spooler did not take the job: ";
  EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
