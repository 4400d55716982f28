// Which back end a PC_COMn path gets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "com/ports.h"
#include "host/suffix.h"

namespace pc {

namespace serial {

bool is_tty_device(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // Non-blocking, so a modem line that is down cannot hold the open.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool tty = ::isatty(fd) == 1;
  ::close(fd);
  return tty;
}

SerialPort& no_port() {
  class NoPort final : public SerialPort {
   public:
    std::uint16_t init(const SerialLine&) override { return time_out; }
    std::uint16_t send(std::uint8_t) override { return time_out; }
    std::uint16_t status() override { return time_out; }
  };
  static NoPort none;
  return none;
}

}  // namespace serial

std::unique_ptr<SerialPort> open_serial(const std::string& path, Flow flow) {
  if (path.empty()) return nullptr;
  if (has_suffix(path, ".svg")) return serial::open_plotter(path);
  if (serial::is_tty_device(path)) return serial::open_device(path, flow);
  return serial::open_raw(path);
}

}  // namespace pc
