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

namespace pc {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

namespace {

// A path in the devices' folder (/dev, also through a link to it): a name
// there that is missing is a device that is absent (an adapter unplugged),
// never a file to make.
bool in_devices(const std::string& path) {
  std::string dir = path;
  for (;;) {
    const std::size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    char real[PATH_MAX];
    if (::realpath(dir.c_str(), real)) {
      const std::string r = real;
      return r == "/dev" || r.starts_with("/dev/");
    }
    if (dir == "/" || dir == ".") return false;
  }
}

}  // namespace

std::unique_ptr<RawSink> RawSink::open(const std::string& path, std::string& error) {
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && in_devices(path)) {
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
  using Clock = std::chrono::steady_clock;
  std::unique_ptr<host::BlockSigpipe> block;
  if (fifo_) block = std::make_unique<host::BlockSigpipe>();
  bool waiting = false;  // since the last byte that went out
  Clock::time_point deadline;
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waiting) {
        waiting = true;
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(std::max(timeout_, 0.0)));
      } else {
        ::usleep(1000);  // a device without poll support says writable at once: do not spin
      }
      int wait_ms = -1;
      if (timeout_ >= 0) {
        double left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
        wait_ms = left <= 0 ? 0 : int(std::min(std::ceil(left), 1e9));
      }
      // Hang-ups and errors count as writable: the next write reports them.
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, wait_ms);
      if (timeout_ < 0 || Clock::now() < deadline) continue;
      timed_out_ = true;
      char why[80];
      std::snprintf(why, sizeof why, "took no data for %g s (time-out)", timeout_);
      fail(why);
      return false;
    }
    if (n <= 0) {
      fail(std::string("write error: ") + std::strerror(n < 0 ? errno : EIO));
      return false;
    }
    waiting = false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

void RawSink::fail(const std::string& why) {
  failed_ = true;
  buffer_.clear();
  if (report_) report_(path_ + ": " + why);
}

}  // namespace pc
