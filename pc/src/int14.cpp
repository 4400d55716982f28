// INT 14h: the serial ports.
#include "machine_internal.h"
#include "pc/bios.h"

namespace pc {

void bios_serial(Regs& regs) { regs.x.ax = 0x8000; }  // no port: time-out
void serial_power_off() {}

}  // namespace pc
