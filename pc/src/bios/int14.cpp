// INT 14h: the serial ports COM1 and COM2. Each port's device is opened from
// its setting on the port's first call, so a program that never uses a port
// leaves its file alone.
#include <memory>
#include <string>

#include "com/ports.h"
#include "machine_internal.h"
#include "pc/bios.h"
#include "pc/devices.h"
#include "pc/machine.h"

namespace pc {

namespace {

struct Com {
  bool opened = false;
  std::unique_ptr<SerialPort> device;  // null: no port
};
Com com[2];

SerialPort* port(unsigned index) {
  if (index > 1) return nullptr;
  Com& c = com[index];
  if (!c.opened) {
    c.opened = true;
    if (settings().com[index].empty()) {
      const std::string name = "PC_COM" + std::to_string(index + 1);
      report_setting(name + " is not set: no serial port (" + name +
                     "=plot.svg connects a plotter that draws)");
    }
    c.device = open_serial(settings().com[index]);
  }
  return c.device.get();
}

}  // namespace

void bios_serial(Regs& regs) {
  SerialPort* p = port(regs.x.dx);
  std::uint16_t status = serial::time_out;
  if (p) {
    switch (regs.h.ah) {
      case 0x00:
        status = p->init(regs.h.al);
        break;
      case 0x01:
        status = p->send(regs.h.al);
        break;
      case 0x03:
        status = p->status();
        break;
      default:
        break;  // no receiving: nothing ever arrives in time
    }
  }
  regs.x.ax = status;
}

void serial_power_off() {
  for (Com& c : com) {
    if (c.device) c.device->finish();
    c.device.reset();
  }
}

}  // namespace pc
