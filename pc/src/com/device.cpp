// A serial device on a serial port: a real port through libserialport, or a
// terminal that libserialport does not take (a pseudo-terminal, a virtual
// port) through its terminal settings. The line's settings (INT 14h's
// initialisation byte) give speed, parity, stop bits and word length. The
// port's flow setting says how the plotter holds the computer back: on DSR
// and CTS, which the program waits
// for itself (the driver's flow control off); by XOFF and XON, which the
// driver obeys (DSR and CTS then read as raised); on CTS, which the driver
// obeys (DSR reads as raised); or not at all (both read as raised), for
// adapters without those lines; or by its free buffer, which the driver asks
// for (ESC . B) before each block it sends, for adapters whose lines or
// XON/XOFF cannot be trusted (DSR and CTS read as raised). A terminal without
// modem lines answers DSR and CTS raised, so it can stand for a plotter that
// is always ready; under dsr-cts that is said once, since nothing then holds
// the computer back.
#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include "board/reports.h"
#include "com/ports.h"
#include "com/settings.h"

namespace pc::serial {

namespace {

// How long one byte may take to be written and to leave the port; and,
// past a line held back, its own time at 110 baud with room to spare.
constexpr int byte_timeout_ms = 2000, held_byte_ms = 250;

std::string errno_text() { return std::strerror(errno); }

// Hung up, unplugged, or the other end of a pseudo-terminal closed.
bool gone(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

class Line {
 public:
  virtual ~Line() = default;
  // Each false result leaves the reason in why.
  virtual bool configure(const SerialLine& s, std::string& why) = 0;
  // Waits at most timeout_ms for the line to take the byte.
  virtual bool write_byte(std::uint8_t byte, int timeout_ms, std::string& why) = 0;
  // A byte from the far end within timeout_ms: 1, none: 0, failure: -1.
  virtual int read_byte(std::uint8_t& byte, int timeout_ms, std::string& why) = 0;
  virtual bool drained() = 0;
  virtual bool input_waiting() = 0;
  // Modem status bits 7-4 (DCD, RI, DSR, CTS).
  virtual bool modem(std::uint8_t& lines, std::string& why) = 0;
  // False when the device answers no modem-status request at all.
  virtual bool has_modem_lines() const { return true; }
  virtual int fd() = 0;
};

class SpLine final : public Line {
 public:
  SpLine(sp_port* port, Flow flow) : port_(port), flow_(flow) {}
  ~SpLine() override {
    sp_close(port_);
    sp_free_port(port_);
  }

  bool configure(const SerialLine& s, std::string& why) override {
    sp_port_config* config = nullptr;
    if (sp_new_config(&config) != SP_OK) return fail("no memory", why);
    sp_set_config_baudrate(config, s.baud);
    sp_set_config_bits(config, s.data_bits);
    sp_set_config_parity(config, s.parity == Parity::odd    ? SP_PARITY_ODD
                                 : s.parity == Parity::even ? SP_PARITY_EVEN
                                                            : SP_PARITY_NONE);
    sp_set_config_stopbits(config, s.stop_bits);
    set_handshake(config, flow_);
    bool ok = sp_set_config(port_, config) == SP_OK;
    sp_free_config(config);
    return ok || fail(last_error(), why);
  }

  bool write_byte(std::uint8_t byte, int timeout_ms, std::string& why) override {
    sp_return r = sp_blocking_write(port_, &byte, 1, unsigned(timeout_ms));
    if (r == 1) return true;
    return fail(r < 0 ? last_error() : "the device takes no more bytes", why);
  }
  int read_byte(std::uint8_t& byte, int timeout_ms, std::string& why) override {
    sp_return r = sp_blocking_read(port_, &byte, 1, unsigned(timeout_ms));
    if (r < 0) {
      why = last_error();
      return -1;
    }
    return r == 1 ? 1 : 0;
  }
  bool drained() override { return sp_output_waiting(port_) <= 0; }
  bool input_waiting() override { return sp_input_waiting(port_) > 0; }

  bool modem(std::uint8_t& lines, std::string& why) override {
    sp_signal s{};
    if (sp_get_signals(port_, &s) != SP_OK) return fail(last_error(), why);
    lines = std::uint8_t((s & SP_SIG_DCD ? 0x80 : 0) | (s & SP_SIG_RI ? 0x40 : 0) |
                         (s & SP_SIG_DSR ? 0x20 : 0) | (s & SP_SIG_CTS ? 0x10 : 0));
    return true;
  }

  int fd() override {
    int fd = -1;
    sp_get_port_handle(port_, &fd);
    return fd;
  }

  // DTR and RTS raised to tell the far end the computer is there, as the
  // BIOS does; DSR never looked at by the driver. The driver pauses on XOFF
  // or on CTS when the flow setting says so.
  static void set_handshake(sp_port_config* config, Flow flow) {
    sp_set_config_flowcontrol(config, SP_FLOWCONTROL_NONE);
    sp_set_config_dsr(config, SP_DSR_IGNORE);
    sp_set_config_dtr(config, SP_DTR_ON);
    sp_set_config_rts(config, SP_RTS_ON);
    if (flow == Flow::xon_xoff) sp_set_config_xon_xoff(config, SP_XONXOFF_OUT);
    if (flow == Flow::rts_cts) {
      sp_set_config_rts(config, SP_RTS_FLOW_CONTROL);
      sp_set_config_cts(config, SP_CTS_FLOW_CONTROL);
    }
  }
  bool prepare(std::string& why) {
    sp_port_config* config = nullptr;
    if (sp_new_config(&config) != SP_OK) return fail("no memory", why);
    set_handshake(config, flow_);
    bool ok = sp_set_config(port_, config) == SP_OK;
    sp_free_config(config);
    return ok || fail(last_error(), why);
  }

 private:
  static std::string last_error() {
    char* m = sp_last_error_message();
    std::string s = m ? m : "error";
    sp_free_error_message(m);
    return s;
  }
  static bool fail(const std::string& text, std::string& why) {
    why = text;
    return false;
  }
  sp_port* port_;
  Flow flow_;
};

// A terminal that libserialport does not take, set through termios; its
// modem lines where it has them.
class TermiosLine final : public Line {
 public:
  TermiosLine(int fd, Flow flow) : fd_(fd), flow_(flow) {}
  // The line keeps its settings after the program, as with stty.
  ~TermiosLine() override { ::close(fd_); }

  // Raw bytes both ways, no waiting for a carrier; the driver pauses on
  // XOFF or on CTS only when the flow setting says so.
  static void make_raw(termios& t, Flow flow) {
    ::cfmakeraw(&t);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    t.c_cflag &= ~tcflag_t(CRTSCTS);
    if (flow == Flow::xon_xoff) {
      t.c_iflag |= IXON;
      t.c_cc[VSTART] = 0x11;
      t.c_cc[VSTOP] = 0x13;
    }
    if (flow == Flow::rts_cts) t.c_cflag |= CRTSCTS;
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
  }
  bool prepare(std::string& why) {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return fail(why);
    make_raw(t, flow_);
    return ::tcsetattr(fd_, TCSANOW, &t) == 0 || fail(why);
  }

  bool configure(const SerialLine& s, std::string& why) override {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return fail(why);
    make_raw(t, flow_);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB);
    static const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[s.data_bits - 5];
    if (s.parity != Parity::none) t.c_cflag |= PARENB;
    if (s.parity == Parity::odd) t.c_cflag |= PARODD;
    if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
    speed_t speed = s.baud == 110    ? B110
                    : s.baud == 150  ? B150
                    : s.baud == 300  ? B300
                    : s.baud == 600  ? B600
                    : s.baud == 1200 ? B1200
                    : s.baud == 2400 ? B2400
                    : s.baud == 4800 ? B4800
                                     : B9600;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0 ||
        ::tcsetattr(fd_, TCSANOW, &t) != 0)
      return fail(why);
    return true;
  }

  bool write_byte(std::uint8_t byte, int timeout_ms, std::string& why) override {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      ssize_t n = ::write(fd_, &byte, 1);
      if (n == 1) return true;
      if (n < 0 && errno != EAGAIN && errno != EINTR) return fail(why);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      end - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) {
        why = "the device takes no more bytes";
        return false;
      }
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, int(left));
    }
  }
  int read_byte(std::uint8_t& byte, int timeout_ms, std::string& why) override {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      ssize_t n = ::read(fd_, &byte, 1);
      if (n == 1) return 1;
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        why = errno_text();
        return -1;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      end - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return 0;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, int(left));
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return 0;
    }
  }
  bool drained() override {
    int n = 0;
    return ::ioctl(fd_, TIOCOUTQ, &n) != 0 || n <= 0;
  }
  bool input_waiting() override {
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0;
  }
  bool modem(std::uint8_t& lines, std::string& why) override {
    int bits = 0;
    if (!no_lines_ && ::ioctl(fd_, TIOCMGET, &bits) != 0) {
      // A pseudo-terminal, a virtual port: no modem lines at all.
      if (errno != ENOTTY && errno != EINVAL) return fail(why);
      no_lines_ = true;
    }
    if (no_lines_) {
      lines = 0x30;  // DSR and CTS count as raised
      return true;
    }
    lines = std::uint8_t((bits & TIOCM_CAR ? 0x80 : 0) | (bits & TIOCM_RNG ? 0x40 : 0) |
                         (bits & TIOCM_DSR ? 0x20 : 0) | (bits & TIOCM_CTS ? 0x10 : 0));
    return true;
  }
  bool has_modem_lines() const override { return !no_lines_; }
  int fd() override { return fd_; }

 private:
  static bool fail(std::string& why) {
    why = errno_text();
    return false;
  }
  int fd_;
  Flow flow_;
  bool no_lines_ = false;
};

// The setting that names the device, for advice on its flow.
std::string setting_of(const std::string& path, Flow flow) {
  for (unsigned port = 0; port < 2; ++port)
    if (serial::device_path(port) == path && serial::flow(port) == flow)
      return "PC_COM" + std::to_string(port + 1);
  return "PC_COMn";
}

class DevicePort final : public SerialPort {
 public:
  DevicePort(std::string path, std::unique_ptr<Line> line, Flow flow)
      : path_(std::move(path)), line_(std::move(line)), flow_(flow) {
    // A line the driver may hold back waits as long as a sender waits for
    // the plotter's DSR and CTS, and the byte's own time on the slowest line.
    if (flow_ == Flow::xon_xoff || flow_ == Flow::rts_cts)
      byte_timeout_ms_ = int(serial::wait_seconds() * 1000) + held_byte_ms;
    std::string why;
    if (!modem(last_modem_, why)) {
      fail(why);
    } else if (flow_ == Flow::dsr_cts && !line_->has_modem_lines()) {
      const std::string setting = setting_of(path_, flow_);
      report_setting(setting + ": " + path_ +
                     " has no modem lines: DSR and CTS cannot hold the computer back; " + setting +
                     "_FLOW=xon-xoff fits a plotter that sends XOFF, poll one that answers "
                     "ESC . B");
    }
  }

  std::uint16_t init(const SerialLine& s) override {
    if (failed_) return timed_out();
    std::string why;
    if (!line_->configure(s, why)) {
      fail("cannot set " + std::to_string(s.baud) + " baud, " + std::to_string(s.data_bits) +
           char(s.parity) + std::to_string(s.stop_bits) + ": " + why);
      return timed_out();
    }
    char_seconds_ = double(s.bits_per_character()) / double(s.baud);
    return status();
  }

  std::uint16_t send(std::uint8_t byte) override {
    std::uint16_t now = status();
    if (failed_) return timed_out();
    // As the BIOS does: nothing goes out while the far end holds DSR or CTS down.
    if ((now & (dsr | cts)) != (dsr | cts)) return now | time_out;
    if (flow_ == Flow::poll && credit_ == 0 && !ask_free()) return timed_out();
    if (!put(byte)) return timed_out();
    if (flow_ == Flow::poll) --credit_;
    return status();
  }

  std::uint16_t status() override {
    if (failed_) return timed_out();
    if (gone(line_->fd())) {
      fail("the device has gone");
      return timed_out();
    }
    std::uint8_t lines = 0;
    std::string why;
    if (!modem(lines, why)) {
      fail(why);
      return timed_out();
    }
    // Change flags as the UART keeps them: since the last reading.
    std::uint8_t changed = lines ^ last_modem_;
    std::uint8_t deltas =
        std::uint8_t((changed & 0x10 ? 0x01 : 0) | (changed & 0x20 ? 0x02 : 0) |
                     (changed & last_modem_ & 0x40 ? 0x04 : 0) | (changed & 0x80 ? 0x08 : 0));
    last_modem_ = lines;
    std::uint16_t line_status = 0;
    if (line_->drained()) line_status |= shift_empty | holding_empty;
    if (!held_.empty() || line_->input_waiting()) line_status |= data_ready;
    return std::uint16_t(line_status | lines | deltas);
  }

  // The BIOS waits for a byte as long as it waits for the plotter.
  std::uint16_t receive() override {
    if (failed_) return time_out;
    if (!held_.empty()) {
      std::uint8_t byte = held_.front();
      held_.pop_front();
      return byte;
    }
    std::uint8_t byte = 0;
    std::string why;
    // At least a millisecond: libserialport takes no time-out as none at all.
    int got = line_->read_byte(byte, std::max(1, int(serial::wait_seconds() * 1000)), why);
    if (got < 0) {
      fail(why);
      return time_out;
    }
    return got == 1 ? byte : time_out;
  }

 private:
  // The lines the flow setting does not use read as raised.
  std::uint8_t unused_lines() const {
    return flow_ == Flow::xon_xoff || flow_ == Flow::none || flow_ == Flow::poll ? dsr | cts
           : flow_ == Flow::rts_cts                                              ? dsr
                                                                                 : 0;
  }
  bool modem(std::uint8_t& lines, std::string& why) {
    if (!line_->modem(lines, why)) return false;
    lines |= unused_lines();
    return true;
  }
  // A failed port's answer keeps those lines raised too, so that a program
  // blames the plotter's time-out, not DSR and CTS.
  std::uint16_t timed_out() const { return time_out | unused_lines(); }
  // One byte out, and gone from the port, as with a UART's holding register,
  // before the next handshake is looked at.
  bool put(std::uint8_t byte) {
    std::string why;
    if (!line_->write_byte(byte, byte_timeout_ms_, why)) {
      fail(why);
      return false;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(byte_timeout_ms_);
    while (!line_->drained()) {
      if (std::chrono::steady_clock::now() > end) {
        fail("the device sends nothing out");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  // poll: asks the plotter for its free buffer until it has room, for up to
  // PC_COM_WAIT in all, as a sender waits for DSR and CTS; while it is full,
  // asked again at the line's pace, not back to back. Answers to the
  // program's own questions that come meanwhile are kept for it. A plotter
  // that does not answer, or has no room for that long, fails the port.
  bool ask_free() {
    using clock = std::chrono::steady_clock;
    const auto wait = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(serial::wait_seconds()));
    const auto end = clock::now() + wait;
    for (bool answered = false;; answered = true) {
      const auto asked = clock::now();
      keep_for_program();
      if (!put(0x1B) || !put('.') || !put('B')) return false;
      std::size_t carried = 3;  // bytes the line carries for the question and its answer
      // The first answer may take PC_COM_WAIT; the later ones, what is left of it.
      const long free = read_free(answered ? end : asked + wait, carried);
      if (failed_) return false;
      if (free < 0 && !answered) {
        fail("the plotter does not answer ESC . B (its free buffer) within PC_COM_WAIT");
        return false;
      }
      if (free > 0) {
        credit_ = std::size_t(free);
        return true;
      }
      const auto next = asked + std::chrono::duration_cast<clock::duration>(
                                    std::chrono::duration<double>(carried * char_seconds_));
      if (free < 0 || next >= end) {
        std::this_thread::sleep_until(end);
        fail("the plotter's buffer has stayed full for PC_COM_WAIT (ESC . B answers 0)");
        return false;
      }
      std::this_thread::sleep_until(next);
    }
  }
  // The plotter's answer to ESC . B by the deadline; -1 when none came (or
  // the port failed). Counts the bytes read in carried.
  long read_free(std::chrono::steady_clock::time_point answer_by, std::size_t& carried) {
    std::string text;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          answer_by - std::chrono::steady_clock::now());
      std::uint8_t c = 0;
      std::string why;
      // A device that sends on and on without the answer does not hold the port either.
      int got = left.count() > 0 ? line_->read_byte(c, int(left.count()), why) : 0;
      if (got < 0) {
        fail(why);
        return -1;
      }
      if (got == 0) return -1;
      ++carried;
      if (c == '\n' && text.empty()) continue;
      if (c != '\r') {
        // No answer of a plotter is this long: the program's, or noise.
        if (text.size() < longest_answer) text += char(c);
        continue;
      }
      if (!text.empty() && text.size() <= 7 &&
          text.find_first_not_of("0123456789") == std::string::npos)
        return std::atol(text.c_str());
      hold(text + '\r');
      text.clear();
    }
  }
  // What the plotter sent before the driver's question answers the program's.
  void keep_for_program() {
    std::uint8_t c = 0;
    std::string why;
    while (line_->input_waiting() && line_->read_byte(c, 1, why) == 1)
      hold(std::string(1, char(c)));
  }
  // As much as a plotter's output buffer holds: the newest kept.
  void hold(const std::string& bytes) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    while (held_.size() > held_bytes) held_.pop_front();
  }

  void fail(const std::string& why) {
    failed_ = true;
    report_setting(path_ + ": " + why + "; the serial port now reports time-out");
  }

  std::string path_;
  std::unique_ptr<Line> line_;
  Flow flow_;
  int byte_timeout_ms_ = byte_timeout_ms;
  std::uint8_t last_modem_ = 0;
  bool failed_ = false;
  // poll: bytes the plotter has room for before it is asked again, and its
  // answers to the program read past while asking.
  static constexpr std::size_t longest_answer = 80, held_bytes = 256;
  std::size_t credit_ = 0;
  std::deque<std::uint8_t> held_;
  // A character's time on the line, as the program set it (9600 8N1 until then).
  double char_seconds_ = 10.0 / 9600;
};

}  // namespace

std::unique_ptr<SerialPort> open_device(const std::string& path, Flow flow) {
  // libserialport knows a port by its own name, not by a link to it.
  char* real = ::realpath(path.c_str(), nullptr);
  std::string name = real ? real : path;
  std::free(real);

  // Until the program sets the line: raw, at the speed it has.
  std::string why;
  sp_port* port = nullptr;
  if (sp_get_port_by_name(name.c_str(), &port) == SP_OK) {
    if (sp_open(port, SP_MODE_READ_WRITE) == SP_OK) {
      auto line = std::make_unique<SpLine>(port, flow);
      if (!line->prepare(why)) {
        report_setting(path + ": " + why + "; no serial port there");
        return nullptr;
      }
      return std::make_unique<DevicePort>(path, std::move(line), flow);
    }
    sp_free_port(port);
  }

  // Not a port libserialport drives: a terminal without modem lines.
  int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    report_setting(path + ": " + errno_text() + "; no serial port there");
    return nullptr;
  }
  auto line = std::make_unique<TermiosLine>(fd, flow);
  if (!line->prepare(why)) {
    report_setting(path + ": " + why + "; no serial port there");
    return nullptr;
  }
  return std::make_unique<DevicePort>(path, std::move(line), flow);
}

}  // namespace pc::serial
