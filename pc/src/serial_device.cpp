// A real serial port (or any terminal device) driven through libserialport.
#include "pc/machine.h"
#include "serial_ports.h"

namespace pc::serial {

std::unique_ptr<SerialPort> open_device(const std::string& path) {
  report_setting(path + ": serial devices are not supported yet");
  return nullptr;
}

}  // namespace pc::serial
