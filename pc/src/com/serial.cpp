// Which back end a PC_COMn path gets, from one table of ends: the first
// whose test the path passes.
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

namespace {

// An end of the port: whether a path names it, and the port made for it
// (null when it cannot be opened, said once).
struct End {
  bool (*names)(const std::string& path);
  std::unique_ptr<SerialPort> (*open)(const std::string& path, Flow flow);
};
constexpr End kEnds[] = {
    // The emulated plotter's drawing.
    {[](const std::string& path) { return has_suffix(path, ".svg"); },
     [](const std::string& path, Flow) { return open_plotter(path); }},
    // A real serial port, set as the program sets the line.
    {is_tty_device, open_device},
    // Any other file or device: the raw byte stream.
    {[](const std::string&) { return true; },
     [](const std::string& path, Flow) { return open_raw(path); }},
};

}  // namespace

}  // namespace serial

std::unique_ptr<SerialPort> open_serial(const std::string& path, Flow flow) {
  if (path.empty()) return nullptr;
  for (const serial::End& end : serial::kEnds)
    if (end.names(path)) return end.open(path, flow);
  return nullptr;
}

}  // namespace pc
