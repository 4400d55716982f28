// A raw byte stream to a file, FIFO or device: what a capture or a real
// printer on the far end of a port receives. Also used by the raw serial port.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pc {

namespace host {

// How long a FIFO or device may take no byte before a write to it fails: as
// long as a PC BIOS waits for a busy printer.
constexpr double device_wait = 20.0;

// How a write to a FIFO or device ended.
enum class Wait { done, failed, timed_out, interrupted };

// Writes all of data to fd, opened non-blocking; while it takes nothing, waits
// at most timeout seconds since the last byte went (negative: no bound). The
// signals that end the program act during the wait even where they are held.
// With ctrl_c_cuts, a Ctrl-C taken as Ctrl-Break cuts it short (interrupted),
// as it does every such wait until that Ctrl-C is acted on; without, the
// Ctrl-C waits for the DOS point after the write. errno is set unless done.
Wait write_waiting(int fd, const void* data, std::size_t size, double timeout, bool ctrl_c_cuts);

// What a failed write says, e: strerror's words, but a FIFO or device that
// took nothing for device_wait seconds (ETIMEDOUT from write_waiting) in the
// machine's, not as a network's time-out.
std::string write_failure(int e);

// The read end of the pipe a Ctrl-C taken as Ctrl-Break writes to (the
// console's, at power on): readable, it cuts every wait short.
void break_waits_on(int fd);

}  // namespace host

// Called with a one-line message the first time a device fails.
using Report = std::function<void(const std::string&)>;

class RawSink {
 public:
  // Opens (creates or truncates) path; null with error set when it cannot.
  // A FIFO without a reader counts as not openable rather than blocking.
  static std::unique_ptr<RawSink> open(const std::string& path, std::string& error);
  ~RawSink();
  RawSink(const RawSink&) = delete;
  RawSink& operator=(const RawSink&) = delete;

  // Regular files are buffered (flushed by flush() and when full); FIFOs and
  // devices get every byte at once, so a reader sees it as it comes.
  // False once a write has failed; the first failure goes to report.
  bool put(std::uint8_t byte);
  bool flush();
  bool failed() const { return failed_; }
  // The failure was a FIFO or device that took no byte for the whole time-out.
  bool timed_out() const { return timed_out_; }
  void set_report(Report report) { report_ = std::move(report); }
  // How long a FIFO or device may refuse a byte before the write fails;
  // negative (the default) waits for as long as it takes.
  void set_timeout(double seconds) { timeout_ = seconds; }

 private:
  RawSink(int fd, std::string path, bool buffered, bool fifo);
  bool write_all(const std::uint8_t* data, std::size_t size);
  void fail(const std::string& why);

  int fd_;
  std::string path_;
  bool buffered_, fifo_;
  bool failed_ = false, timed_out_ = false;
  double timeout_ = -1;
  std::vector<std::uint8_t> buffer_;
  Report report_;
};

}  // namespace pc
