#include "host/raw_sink.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/signals.h"
#include "host/whole_file.h"

namespace pc {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;

volatile sig_atomic_t break_fd = -1;

// The ending signals are held while a file is made, but not while a device
// takes nothing.
using host::ending_signals;

// An ending signal that came while held (its handler ran in the wait, or has
// yet to): it ends the program now. A Ctrl-C taken as Ctrl-Break returns
// here, and the signals are held again.
void let_ending_signals_act() {
  sigset_t pending, act, old;
  if (sigpending(&pending) != 0) return;
  sigemptyset(&act);
  bool any = false;
  for (int sig : ending_signals)
    if (sigismember(&pending, sig) == 1) sigaddset(&act, sig), any = true;
  if (!any) return;
  pthread_sigmask(SIG_UNBLOCK, &act, &old);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

namespace host {

void break_waits_on(int fd) { break_fd = fd; }

std::string write_failure(int e) {
  if (e != ETIMEDOUT) return std::strerror(e ? e : EIO);
  char why[64];
  std::snprintf(why, sizeof why, "the reader took nothing for %g seconds", device_wait);
  return why;
}

Wait write_waiting(int fd, const void* data, std::size_t size, double timeout, bool ctrl_c_cuts) {
  using Clock = std::chrono::steady_clock;
  const auto* p = static_cast<const std::uint8_t*>(data);
  bool waiting = false;  // since the last byte that went out
  Clock::time_point deadline;
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waiting) {
        waiting = true;
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(std::max(timeout, 0.0)));
      } else {
        ::usleep(1000);  // a device without poll support says writable at once: do not spin
      }
      timespec wait{}, *bound = nullptr;
      if (timeout >= 0) {
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        const double s = std::min(std::max(left, 0.0), 1e9);
        wait.tv_sec = time_t(s);
        wait.tv_nsec = long((s - double(wait.tv_sec)) * 1e9);
        bound = &wait;
      }
      // Hang-ups and errors count as writable: the next write reports them.
      pollfd fds[2] = {{fd, POLLOUT, 0}, {break_fd, POLLIN, 0}};
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      for (int sig : ending_signals) sigdelset(&mask, sig);
      const int got = ::ppoll(fds, ctrl_c_cuts && break_fd >= 0 ? 2 : 1, bound, &mask);
      let_ending_signals_act();
      if (got > 0 && (fds[1].revents & POLLIN)) {
        errno = EINTR;
        return Wait::interrupted;
      }
      if (timeout < 0 || Clock::now() < deadline) continue;
      errno = ETIMEDOUT;
      return Wait::timed_out;
    }
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return Wait::failed;
    }
    waiting = false;
    p += n;
    size -= std::size_t(n);
  }
  return Wait::done;
}

}  // namespace host

std::unique_ptr<RawSink> RawSink::open(const std::string& path, std::string& error) {
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  // A name missing in /dev is a device that is absent, never a file to make.
  if (!exists && host::missing_device(path)) {
    error = path + ": no such device";
    return nullptr;
  }
  bool fifo = exists && S_ISFIFO(st.st_mode);
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  if (!exists || S_ISREG(st.st_mode)) flags |= O_CREAT | O_TRUNC;
  if (fifo) flags |= O_NONBLOCK;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    error = path + ": " + (fifo && errno == ENXIO ? "no reader on the FIFO" : std::strerror(errno));
    return nullptr;
  }
  if (::fstat(fd, &st) != 0) st.st_mode = 0;
  // A FIFO or device that stops taking bytes must not hang the machine for
  // ever: writes do not block, and write_all waits with a time-out instead.
  if (!S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<RawSink>(new RawSink(fd, path, S_ISREG(st.st_mode), fifo));
}

RawSink::RawSink(int fd, std::string path, bool buffered, bool fifo)
    : fd_(fd), path_(std::move(path)), buffered_(buffered), fifo_(fifo) {
  if (buffered_) buffer_.reserve(kBufferSize);
}

RawSink::~RawSink() {
  flush();
  ::close(fd_);
}

bool RawSink::put(std::uint8_t byte) {
  if (failed_) return false;
  if (!buffered_) return write_all(&byte, 1);
  buffer_.push_back(byte);
  if (buffer_.size() >= kBufferSize) return flush();
  return true;
}

bool RawSink::flush() {
  if (failed_) return false;
  if (buffer_.empty()) return true;
  bool ok = write_all(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool RawSink::write_all(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<host::BlockSigpipe> block;
  if (fifo_) block = std::make_unique<host::BlockSigpipe>();
  // A Ctrl-C is acted on after the byte, as a PC's BIOS call would finish.
  switch (host::write_waiting(fd_, data, size, timeout_, false)) {
    case host::Wait::done:
      return true;
    case host::Wait::timed_out: {
      timed_out_ = true;
      char why[80];
      std::snprintf(why, sizeof why, "took no data for %g s (time-out)", timeout_);
      fail(why);
      return false;
    }
    case host::Wait::interrupted:
    case host::Wait::failed:
      break;
  }
  fail(std::string("write error: ") + std::strerror(errno ? errno : EIO));
  return false;
}

void RawSink::fail(const std::string& why) {
  failed_ = true;
  buffer_.clear();
  if (report_) report_(path_ + ": " + why);
}

}  // namespace pc
